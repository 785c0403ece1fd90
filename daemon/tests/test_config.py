#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: the daemon's configuration file as the daemon takes it at
start: a misspelt key stops the start, with its line and the key meant,
instead of leaving the limit at its default without a word."""
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import DAEMON, Daemon  # noqa: E402


class ConfigurationTest(unittest.TestCase):
    def test_a_misspelt_key_stops_the_start(self):
        with self.assertRaises(RuntimeError) as cm:
            Daemon(max_conections=5)
        # [daemon], port=0, then the key.
        self.assertRegex(str(cm.exception), r"unknown key 'max_conections' at /\S+/daemon\.conf:3; "
                                            r"did you mean 'max_connections'\?")

    def test_print_config_lists_every_key_with_its_default(self):
        out = subprocess.run([DAEMON, '--print-config'], capture_output=True, text=True, timeout=30, check=True).stdout
        keys = dict(re.findall(r'^#([a-z_]+)=(.*)$', out, re.M))
        self.assertEqual((keys['port'], keys['max_connections'], keys['http_digest']), ('8080', '1024', 'true'))
        self.assertIn('# 4 to 1000000; default 1024\n#max_connections=1024\n', out)


if __name__ == '__main__':
    unittest.main()
