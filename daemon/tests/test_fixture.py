#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The end-to-end fixture itself: a class whose set-up fails at any step
leaves no process behind (no dbus-daemon, no kiv-emulator, no daemon)."""
import os
import subprocess
import sys
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import daemon_fixture  # noqa: E402
from daemon_fixture import CameraDaemonTest  # noqa: E402


def children():
    """(pid, command name) of each process this one started and has not
    reaped yet."""
    me, out = os.getpid(), []
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open(f'/proc/{pid}/stat') as f:
                stat = f.read()
        except OSError:
            continue
        name, rest = stat[stat.index('(') + 1:stat.rindex(')')], stat[stat.rindex(')') + 2:].split()
        if int(rest[1]) == me:
            out.append((int(pid), name))
    return out


def running(pid):
    """Whether process pid runs (a zombie has ended)."""
    try:
        with open(f'/proc/{pid}/stat') as f:
            stat = f.read()
    except FileNotFoundError:
        return False
    return stat[stat.rindex(')') + 2] != 'Z'


# Starts a camera and a daemon, prints the processes' ids and ends without
# stopping them, as a test that fails between a start and its stop does.
ABANDONED = """
import sys
sys.path.insert(0, sys.argv[1])
from daemon_fixture import Camera, Daemon
camera = Camera()
daemon = Daemon(camera=camera)
print(camera.bus.pid, camera.emulator.pid, daemon.proc.pid, flush=True)
raise SystemExit(1)
"""


class FailedSetUpTest(unittest.TestCase):
    def run_class(self, cls):
        """Runs the tests of cls; returns the errors of the run."""
        result = unittest.TestResult()
        unittest.defaultTestLoader.loadTestsFromTestCase(cls).run(result)
        self.assertEqual(result.testsRun, 0, 'the set-up was meant to fail')
        return [text for _, text in result.errors]

    def test_a_failed_set_up_leaves_no_process(self):
        class DaemonRefusesItsConfiguration(CameraDaemonTest):
            daemon_settings = {'workers': 0}

            def test_nothing(self):
                pass

        class ClassSetUpFailsAfterTheDaemon(CameraDaemonTest):
            @classmethod
            def setUpClass(cls):
                super().setUpClass()
                raise RuntimeError('the class could not prepare its tests')

            def test_nothing(self):
                pass

        class CameraDoesNotStart(CameraDaemonTest):
            def test_nothing(self):
                pass

        cases = [
            ('the daemon does not start', DaemonRefusesItsConfiguration, daemon_fixture.EMULATOR,
             'daemon did not start'),
            ('the class fails after the daemon started', ClassSetUpFailsAfterTheDaemon, daemon_fixture.EMULATOR,
             'the class could not prepare its tests'),
            ('the emulated camera does not start', CameraDoesNotStart, '/bin/false', 'kiv-emulator did not start'),
        ]
        self.assertEqual(children(), [])
        for name, cls, emulator, why in cases:
            with self.subTest(name), mock.patch.object(daemon_fixture, 'EMULATOR', emulator):
                errors = self.run_class(cls)
                self.assertEqual(len(errors), 1, errors)
                self.assertIn(why, errors[0])
                self.assertEqual(children(), [])

    def test_what_a_test_abandons_is_stopped_when_its_process_ends(self):
        out = subprocess.run(['/usr/bin/python3', '-c', ABANDONED, os.path.dirname(os.path.abspath(__file__))],
                             capture_output=True, text=True, timeout=120)
        pids = [int(p) for p in out.stdout.split()]
        self.assertEqual((out.returncode, len(pids)), (1, 3), out.stderr)
        self.assertEqual([p for p in pids if running(p)], [])


if __name__ == '__main__':
    unittest.main()
