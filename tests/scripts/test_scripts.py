#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The entry points' arguments and messages, and their install routine, on
a copy of scripts/ in a scratch tree: dpkg-query, apt-get and sudo are
stand-ins on PATH, so nothing is installed and nothing is built. Cases as
root run in a user namespace when the suite is not root; cases as an
ordinary user run as nobody when it is."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.environ.get('KIV_SOURCE_ROOT', os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))

# dpkg-query: the packages named in KIV_TEST_INSTALLED ("all" for every
# one) are installed. apt-get: records each call in KIV_TEST_APT_LOG and
# exits with the next status of KIV_TEST_APT_RESULTS (0 when none is
# left). sudo: there, but it needs a password.
STUBS = {
    'dpkg-query': '''#!/bin/sh
for p; do :; done
case " $KIV_TEST_INSTALLED " in *" all "* | *" $p "*) printf 'install ok installed' ;; *) exit 1 ;; esac
''',
    'apt-get': '''#!/bin/sh
echo "$*" >> "$KIV_TEST_APT_LOG"
n=$(wc -l < "$KIV_TEST_APT_LOG")
rc=$(echo "$KIV_TEST_APT_RESULTS" | awk -v n="$n" '{ print $n }')
exit "${rc:-0}"
''',
    'sudo': '''#!/bin/sh
echo "sudo: a password is required" >&2
exit 1
''',
}


class Tree:
    """A scratch copy of scripts/ (and the fuzz targets' names), readable
    by nobody, with the stand-ins in stubs/."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix='kiv-scripts-')
        os.chmod(self.dir, 0o777)
        shutil.copytree(os.path.join(SOURCE, 'scripts'), os.path.join(self.dir, 'scripts'))
        for target in os.listdir(os.path.join(SOURCE, 'fuzz', 'corpus')):
            os.makedirs(os.path.join(self.dir, 'fuzz', 'corpus', target))
        stubs = os.path.join(self.dir, 'stubs')
        os.mkdir(stubs)
        for name, text in STUBS.items():
            with open(os.path.join(stubs, name), 'w') as f:
                f.write(text)
            os.chmod(os.path.join(stubs, name), 0o755)
        self.apt_log = os.path.join(self.dir, 'apt.log')
        for top, dirs, files in os.walk(self.dir):
            for d in dirs:
                os.chmod(os.path.join(top, d), 0o777)
            for f in files:
                os.chmod(os.path.join(top, f), os.stat(os.path.join(top, f)).st_mode | 0o444)

    def run(self, argv, root, installed='all', apt_results=''):
        """argv run in the tree as root or as an ordinary user; returns the
        exit status, stdout, stderr and the calls apt-get got."""
        open(self.apt_log, 'w').close()
        os.chmod(self.apt_log, 0o666)
        env = {'PATH': os.path.join(self.dir, 'stubs') + ':/usr/sbin:/usr/bin:/sbin:/bin', 'HOME': self.dir,
               'LC_ALL': 'C', 'KIV_TEST_INSTALLED': installed, 'KIV_TEST_APT_LOG': self.apt_log,
               'KIV_TEST_APT_RESULTS': apt_results}
        prefix = []
        if root and os.geteuid() != 0:
            prefix = ['unshare', '-r']
        elif not root and os.geteuid() == 0:
            prefix = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups']
        p = subprocess.run(prefix + argv, cwd=self.dir, env=env, capture_output=True, text=True, timeout=60)
        with open(self.apt_log) as f:
            calls = f.read().splitlines()
        return p.returncode, p.stdout, p.stderr, calls

    def cleanup(self):
        shutil.rmtree(self.dir)


def unprivileged_port_start():
    with open('/proc/sys/net/ipv4/ip_unprivileged_port_start') as f:
        return int(f.read())


class ScriptsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tree = Tree()

    @classmethod
    def tearDownClass(cls):
        cls.tree.cleanup()

    def check(self, cases):
        for script, argv, root, installed, rc, stream, text in cases:
            with self.subTest(script=script, argv=argv, root=root):
                got_rc, out, err, calls = self.tree.run(['scripts/' + script] + argv, root, installed)
                self.assertEqual(got_rc, rc, out + err)
                self.assertIn(text, out if stream == 'out' else err)
                # Refused arguments and missing rights install and build nothing.
                self.assertEqual(calls, [])
                self.assertFalse(os.path.exists(os.path.join(self.tree.dir, 'build-demo')))

    def test_arguments_and_messages(self):
        usage_hint = 'scripts/demo --help says what each option does'
        cases = [
            # (script, arguments, as root, installed packages, exit status, stream, text in it)
            ('demo', ['--help'], True, 'all', 0, 'out', '--address ADDR  listen on ADDR'),
            ('demo', ['--port'], True, 'all', 2, 'err', 'scripts/demo: --port needs a value (a port number from 0'),
            ('demo', ['--port', '--check'], True, 'all', 2, 'err', '--port needs a value'),
            ('demo', ['--port', 'x'], True, 'all', 2, 'err', '--port must be a number from 0 to 65535, not x\n'),
            ('demo', ['--port', '70000'], True, 'all', 2, 'err', '--port must be a number from 0 to 65535, not 70000'),
            ('demo', ['--port=-1'], True, 'all', 2, 'err', '--port must be a number from 0 to 65535, not -1'),
            # A privileged port is no refusal for root: the address is checked next.
            ('demo', ['--port', '80', '--address', '0'], True, 'all', 2, 'err', 'must be an IPv4 address'),
            ('demo', ['--address'], True, 'all', 2, 'err', '--address needs a value (an IPv4 address)'),
            ('demo', ['--address', 'camera.local'], True, 'all', 2, 'err',
             '--address must be an IPv4 address (one of this machine\'s, or 0.0.0.0), not camera.local'),
            ('demo', ['--address', '256.1.2.3'], True, 'all', 2, 'err', 'must be an IPv4 address'),
            ('demo', ['--address', '203.0.113.77'], True, 'all', 2, 'err',
             'no interface of this machine has the address 203.0.113.77; it has:\n    127.0.0.1 lo\n'),
            ('demo', ['--bogus'], True, 'all', 2, 'err', 'scripts/demo: unknown argument --bogus\n' + usage_hint),
            # Nothing installed, as an ordinary user without sudo: the line to run
            # as root (the routine's own cases check the list).
            ('demo', ['--check'], False, '', 1, 'err', 'run as root:\n    apt-get install -y dbus-daemon g++ gsoap'),
            ('test', ['--help'], True, 'all', 0, 'out', '--asan      every suite under AddressSanitizer'),
            ('test', ['--bogus'], True, 'all', 2, 'err', 'scripts/test: unknown option --bogus\nusage: scripts/test'),
            ('test', ['--plain', '--lint'], True, 'all', 2, 'err', 'scripts/test: one option at most'),
            ('test', ['--plain'], False, '', 1, 'err', 'run as root:\n    apt-get install -y '),
            ('fuzz', ['--help'], True, 'all', 0, 'out', 'TARGET   one of: daemon datetime'),
            ('fuzz', ['nosuch'], True, 'all', 2, 'err', 'scripts/fuzz: no target nosuch (have: daemon'),
            ('fuzz', ['pem', 'soon'], True, 'all', 2, 'err', 'scripts/fuzz: SECONDS must be a number, not soon'),
        ]
        # A port below the machine's first unprivileged one, as an ordinary user.
        start = unprivileged_port_start()
        if start > 1:
            cases.append(('demo', ['--port', str(start - 1)], False, 'all', 2, 'err',
                          f'port {start - 1} is privileged (below {start}): only root may listen on it'))
        self.check(cases)

    def test_addresses_passwords_and_a_busy_port_before_installing(self):
        # Nothing is installed: each case is decided before apt-get would run.
        listener = socket.socket()
        listener.bind(('127.0.0.1', 0))
        listener.listen()
        self.addCleanup(listener.close)
        busy = str(listener.getsockname()[1])
        cases = [
            # (script, arguments, as root, installed packages, exit status, stream, text in it)
            ('demo', ['--address', 'fe80::1%eth0'], True, '', 2, 'err', 'must be an IPv4 address'),
            ('demo', ['--address', '1:2:3'], True, '', 2, 'err', 'must be an IPv4 address'),
            ('demo', ['--address', '2001:db8::77'], True, '', 2, 'err',
             'no interface of this machine has the address 2001:db8::77; it has:\n    127.0.0.1 lo\n'),
            ('demo', ['--password'], True, '', 2, 'err', 'scripts/demo: --password needs a value'),
            ('demo', ['--password', 'two words'], True, '', 2, 'err',
             '--password takes printable characters without spaces'),
            ('demo', ['--port', busy], True, '', 1, 'err',
             f'scripts/demo: port {busy} is busy on 127.0.0.1; run scripts/demo --port 0 to take any free port'),
        ]
        self.check(cases)
        # ::1 (written either way) passes the checks: the run goes on to install.
        for address in ('::1', '0:0::1'):
            with self.subTest(address=address):
                rc, out, err, calls = self.tree.run(['scripts/demo', '--address', address, '--check'], True, '',
                                                    apt_results='100 100')
                self.assertEqual(rc, 1, out + err)
                self.assertIn('scripts/demo: could not install', err)
                self.assertNotEqual(calls, [])

    def test_dead_runs_go_and_a_failed_configure_shows_meson(self):
        # Run directories as a demo leaves them, the overlay's work directory
        # with mode 000: dead (its demo is gone, or it lost demo.pid a while
        # ago) or alive (its demo runs, or it was made a moment ago).
        cases = [
            # (name, demo.pid, age in seconds, removed)
            ('demo gone', 'gone', 0, True),
            ('no demo.pid, old', None, 300, True),
            ('no demo.pid, just made', None, 0, False),
            ('demo running', 'running', 300, False),
            ('a link to such a directory', 'link', 300, False),
        ]
        gone = subprocess.Popen(['true'])
        gone.wait()
        made = {}
        for name, pid, age, removed in cases:
            run = tempfile.mkdtemp(prefix='kiv-demo-', dir='/tmp')
            if pid == 'link':
                # Someone else's directory behind /tmp/kiv-demo-*: neither
                # it nor what it holds is touched.
                made['target'] = tempfile.mkdtemp(prefix='kiv-other-', dir='/tmp')
                os.rmdir(run)
                os.symlink(made['target'], run)
                os.utime(run, (os.path.getmtime(made['target']) - age,) * 2, follow_symlinks=False)
                made[name] = run
                run = made['target']
            elif pid is not None:
                with open(os.path.join(run, 'demo.pid'), 'w') as f:
                    f.write(str(gone.pid if pid == 'gone' else os.getpid()))
            work = os.path.join(run, 'etc', 'work', 'work')
            os.makedirs(os.path.join(work, 'inside'))
            os.chmod(work, 0)
            os.utime(run, (os.path.getmtime(run) - age,) * 2)
            made.setdefault(name, run)
        try:
            rc, out, err, _ = self.tree.run(['scripts/demo', '--check'], root=os.geteuid() == 0)
            # The scratch tree has no meson.build: meson's own message shows.
            self.assertEqual(rc, 1, out + err)
            self.assertIn('ERROR: Neither directory contains a build file meson.build.', err)
            self.assertIn('scripts/demo: configuring build-demo/ failed (meson\'s messages are above)', err)
            self.assertFalse(os.path.exists(os.path.join(self.tree.dir, 'build-demo')))
            for name, _, _, removed in cases:
                with self.subTest(name):
                    self.assertEqual(not os.path.lexists(made[name]), removed)
            self.assertEqual(os.stat(os.path.join(made['target'], 'etc', 'work', 'work')).st_mode & 0o777, 0)
        finally:
            for run in made.values():
                if os.path.islink(run):
                    os.remove(run)
                    continue
                subprocess.run(['chmod', '-R', 'u+rwx', run], check=False)
                shutil.rmtree(run, ignore_errors=True)

    def test_install_routine(self):
        routine = ['bash', '-c', '. scripts/lib/packages.sh; install_packages NAME "$@"; echo done', 'sh',
                   'pkg-a', 'pkg-b', 'pkg-c', 'pkg-b']
        apt = 'DPkg::Lock::Timeout=300 -y -q '
        cases = [
            # (name, as root, installed, apt-get results, exit status, output, apt-get calls)
            ('nothing missing', True, 'pkg-a pkg-b pkg-c', '', 0, 'done', []),
            ('one install', True, 'pkg-a', '', 0, 'NAME: installing pkg-b pkg-c\ndone',
             ['install pkg-b pkg-c']),
            ('old package lists', True, 'pkg-a', '100', 0, 'NAME: updating the package lists, then trying again',
             ['install pkg-b pkg-c', 'update', 'install pkg-b pkg-c']),
            ('cannot install', True, '', '100 0 100', 1, 'NAME: could not install pkg-a pkg-b pkg-c',
             ['install pkg-a pkg-b pkg-c', 'update', 'install pkg-a pkg-b pkg-c']),
            ('no update either', True, '', '100 100', 1, 'NAME: could not install pkg-a pkg-b pkg-c',
             ['install pkg-a pkg-b pkg-c', 'update']),
            ('not root, no sudo without password', False, 'pkg-c', '', 1,
             'NAME: these Debian packages are missing: pkg-a pkg-b\n'
             'NAME: they can only be installed as root; run as root:\n'
             '    apt-get install -y pkg-a pkg-b\n', []),
        ]
        for name, root, installed, results, rc, text, calls in cases:
            with self.subTest(name):
                got_rc, out, err, got_calls = self.tree.run(routine, root, installed, results)
                self.assertEqual(got_rc, rc, out + err)
                self.assertIn(text, out + err)
                self.assertEqual([c.split(apt, 1)[-1] for c in got_calls], calls)
                # A package's recommends are never brought in.
                self.assertTrue(all(c.startswith('--no-install-recommends ') for c in got_calls), got_calls)
                self.assertEqual('done' in out, rc == 0)


class LeftoversTest(unittest.TestCase):
    def test_what_carries_the_mark_is_found(self):
        # scripts/test marks what it starts; what still runs at the end is
        # listed. One marked process, one with another mark, one unmarked.
        mark = 'kiv-test-' + os.urandom(4).hex()
        procs = [subprocess.Popen(['sleep', str(n)], env=dict(os.environ, **extra))
                 for n, extra in ((301, {'KIV_TEST_RUN': mark}), (302, {'KIV_TEST_RUN': mark + 'x'}), (303, {}))]
        for p in procs:
            self.addCleanup(p.wait)
            self.addCleanup(p.kill)
        out = subprocess.run(['bash', '-c', '. "$1"/scripts/lib/leftovers.sh; left_running "$2"', 'sh', SOURCE, mark],
                             capture_output=True, text=True, timeout=60, env=dict(os.environ, KIV_TEST_RUN=mark))
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stdout, f'{procs[0].pid} sleep 301 \n')


# A root that is no mount point, as a plain chroot has it: a directory of a
# tmpfs (shared or private, as asked) with /usr, /proc and the launcher
# bound in. The launcher runs there as root, in a namespace of the test's
# own (a user namespace when the suite is not root), and prints /run's and
# /etc's mounts as the program sees them; then the probe's leftovers.
CHROOT = r"""set -e
top=$(mktemp -d)
mount -t tmpfs chroot-test "$top"
mount --make-$1 "$top"
root=$top/root
mkdir -p "$root/usr" "$root/proc" "$root/etc" "$root/run" "$root/tmp/ov/upper" "$root/tmp/ov/work"
mount --rbind /usr "$root/usr"
mount --rbind /proc "$root/proc"
for l in bin sbin lib lib32 lib64; do [ ! -e "/$l" ] || ln -s "usr/$l" "$root/$l"; done
cp "$2" "$root/isolated"
rc=0
chroot "$root" /isolated /tmp/ov /bin/sh -c 'grep -Eo " /(run|etc) [^ ]* - [a-z]*" /proc/self/mountinfo' || rc=$?
echo "rc=$rc"
mountpoint -q "$root/tmp/ov/propagation-probe" && echo "probe mounted" || true
[ ! -e "$root/tmp/ov/propagation-probe" ] || echo "probe left"
"""


class IsolatedTest(unittest.TestCase):
    """scripts/lib/isolated, which the demo and the end-to-end suites run the
    daemon under, as root where / is no mount point (a plain chroot)."""

    def test_chroot_root_without_mount_point(self):
        launcher = os.path.join(SOURCE, 'scripts', 'lib', 'isolated')
        # The test's own namespace is the launcher's too, so that the suite
        # runs in a chroot as well.
        outer = tempfile.mkdtemp(prefix='kiv-isolated-')
        self.addCleanup(shutil.rmtree, outer)
        # The overlay leaves its work directory with mode 000.
        self.addCleanup(subprocess.run, ['chmod', '-R', 'u+rwx', outer], check=False)
        for d in ('upper', 'work'):
            os.mkdir(os.path.join(outer, d))
        prefix = [launcher, outer]
        cases = [
            # (propagation of the mount that holds the root, output)
            ('private', ' /run rw,relatime - tmpfs\n /etc rw,relatime - overlay\nrc=0\n'),
            # What the namespace would mount reaches the outer one: refused,
            # and the probe leaves nothing behind.
            ('shared', 'rc=1\n'),
        ]
        for propagation, out in cases:
            with self.subTest(propagation):
                p = subprocess.run(prefix + ['sh', '-c', CHROOT, 'sh', propagation, launcher],
                                   capture_output=True, text=True, timeout=60)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stdout, out, p.stderr)
                if propagation == 'shared':
                    self.assertIn('/ is no mount point here (a chroot?) and what a mount namespace mounts reaches '
                                  'this one; make the root a mount point first', p.stderr)


if __name__ == '__main__':
    unittest.main(verbosity=2)
