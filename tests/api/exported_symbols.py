#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The library exports exactly what its header declares and its version
script lists: no more, no less."""
import re
import subprocess
import sys

header, mapfile, library, nm = sys.argv[1:5]

text = open(header).read()
text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
text = re.sub(r'^\s*#.*$', '', text, flags=re.M)
declared = set()
for decl in re.findall(r'\bKIV_EXPORT\b([^;{]*)', text):
    m = re.search(r'(\w+)\s*\(', decl)          # a function
    if m is None:
        m = re.search(r'(\w+)\s*(\[[^\]]*\])?\s*$', decl)  # data
    if m is None:
        sys.exit('cannot read declaration: KIV_EXPORT' + decl)
    declared.add(m.group(1))

maptext = re.sub(r'#.*', '', open(mapfile).read())
glob = maptext.split('global:')[1].split('local:')[0]
listed = {s.strip() for s in glob.split(';') if s.strip()}

out = subprocess.run([nm, '-D', '--defined-only', library], check=True,
                     capture_output=True, text=True).stdout
exported = set()
for line in out.splitlines():
    parts = line.split()
    if len(parts) == 3 and parts[1] in 'TtDdBbRrVvWwGgSsiu':
        name = parts[2].split('@')[0]
        if name != 'KIVUTIL_0':
            exported.add(name)

ok = True
for what, a, b in (('declared but not exported', declared, exported),
                   ('exported but not declared', exported, declared),
                   ('declared but not in the version script', declared, listed),
                   ('in the version script but not declared', listed, declared)):
    diff = sorted(a - b)
    if diff:
        ok = False
        print(what + ': ' + ', '.join(diff))
print('%d symbols declared, %d exported' % (len(declared), len(exported)))
sys.exit(0 if ok else 1)
