#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The daemon's layers as its includes show them: each folder includes its
own layer's headers and those of the layers below (core and security, then
the camera model, then discovery, then the services), never one above; and
every daemon header is named by its path from the daemon's root."""
import os
import re
import sys
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))
DAEMON = os.path.join(ROOT, 'daemon')
# Headers from outside the daemon: the library's, the holders and peers of
# src/common, the records' rows, and the generated bindings.
OUTSIDE = [os.path.join(ROOT, d) for d in ('include', 'src', 'src/common', 'onvif', 'tests/support', 'emulator')]
GENERATED = re.compile(r'^(onvifd(H|Stub)\.h|services/service_list\.h)$')
INCLUDE = re.compile(r'^#include "([^"]+)"', re.M)
# The layers from the bottom up, by first folder; the daemon's own
# programs (main.cpp, its tests) stand above them all.
LAYERS = {'core': 0, 'security': 0, 'camera': 1, 'discovery': 2, 'services': 3}
TOP = max(LAYERS.values()) + 1


def layer(rel):
    return LAYERS.get(rel.split('/')[0], TOP)


def sources():
    for d, dirs, names in os.walk(DAEMON):
        dirs[:] = [x for x in dirs if x not in ('node', 'onvif', 'node_modules')]
        for n in sorted(names):
            if n.endswith(('.cpp', '.h')):
                with open(os.path.join(d, n), encoding='utf-8') as f:
                    yield os.path.relpath(f.name, DAEMON), f.read()


def findings():
    """What breaks the layers: (file, include, reason), in file order."""
    daemon_names = {n for _, _, names in os.walk(DAEMON) for n in names if n.endswith('.h')}
    found = []
    for rel, text in sources():
        for name in INCLUDE.findall(text):
            if os.path.isfile(os.path.join(DAEMON, name)):
                if layer(name) > layer(rel):
                    found.append((rel, name, 'a layer above'))
            elif GENERATED.match(name) or any(os.path.isfile(os.path.join(d, name)) for d in OUTSIDE):
                continue
            elif os.path.basename(name) in daemon_names:
                found.append((rel, name, 'not named by its path from the daemon root'))
            else:
                found.append((rel, name, 'not found'))
    return found


class LayersTest(unittest.TestCase):
    def test_every_include_names_a_header_of_its_layer_or_below(self):
        self.assertEqual([], ['%s: "%s": %s' % f for f in findings()])

    def test_the_check_sees_every_layer(self):
        # A walk that found no file of a layer would pass anything.
        seen = {rel.split('/')[0] for rel, _ in sources()}
        self.assertLessEqual(set(LAYERS), seen)


if __name__ == '__main__':
    unittest.main()
