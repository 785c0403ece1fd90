#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: the daemon as a system service. Under a stand-in for the
service manager (systemd's notification protocol, sd_notify(3)): it says
when it is ready, feeds the watchdog, reloads its configuration on SIGHUP
and says when it stops; it takes its state directory from
STATE_DIRECTORY, and a first start without users makes one administrator
whose password is kept, never logged. Then installed into a scratch root
(meson install --destdir) and run from the installed unit's ExecStart line
with the installed configuration, on the installed emulated camera."""
import json
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import daemon_fixture  # noqa: E402
from daemon_fixture import BUILD, DAEMON, ISOLATED, Camera, CameraTest, onvif_client  # noqa: E402


def journal_child(config, password):
    """Run inside a mount namespace of its own (an empty /run): the journal's
    sockets as systemd has them, the daemon with its standard error on the
    journal's stream, one login with a wrong password; prints each entry the
    daemon sent to the journal as a JSON object, a line each."""
    os.makedirs('/run/systemd/journal')
    journal = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    journal.bind('/run/systemd/journal/socket')
    streams = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    streams.bind('/run/systemd/journal/stdout')
    streams.listen()
    stderr = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    stderr.connect('/run/systemd/journal/stdout')
    daemon = subprocess.Popen([DAEMON, '--config', config], stdout=subprocess.PIPE, stderr=stderr, text=True)
    line = daemon.stdout.readline()
    while line and not line.startswith('serving '):
        line = daemon.stdout.readline()
    client = onvif_client.Client(line.split()[1], 'admin', password + '-wrong')
    try:
        client.call('<tds:GetDeviceInformation/>')
    except onvif_client.Fault:
        pass
    client.close()
    daemon.terminate()
    daemon.wait(timeout=30)
    journal.settimeout(1)
    try:
        while True:
            entry = journal.recv(65536).decode()
            print(json.dumps(dict(f.split('=', 1) for f in entry.splitlines() if '=' in f)))
    except socket.timeout:
        pass


if __name__ == '__main__' and sys.argv[1:2] == ['--journal-child']:
    journal_child(sys.argv[2], sys.argv[3])
    sys.exit(0)


class ServiceManager:
    """The notification socket of a service manager: what the daemon sends."""

    def __init__(self, directory):
        self.path = os.path.join(directory, 'notify')
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(self.path)

    def expect(self, state, within=30):
        """Waits (at most within seconds) for a datagram holding every line
        of state; returns the messages that came before it."""
        wanted = set(state.split('\n'))
        before = []
        deadline = time.monotonic() + within
        while time.monotonic() < deadline:
            self.sock.settimeout(max(deadline - time.monotonic(), 0.01))
            try:
                got = self.sock.recv(4096).decode()
            except socket.timeout:
                break
            if wanted <= set(got.split('\n')):
                return before
            before.append(got)
        raise AssertionError(f'no {state!r} from the daemon; got {before!r}')

    def close(self):
        self.sock.close()


class Service:
    """The daemon started as systemd starts the unit: its ExecStart command,
    NOTIFY_SOCKET, WATCHDOG_USEC and STATE_DIRECTORY in its environment,
    its log on standard error."""

    def __init__(self, argv, camera, state_dir, etc, env=None):
        self.dir = tempfile.TemporaryDirectory(prefix='kiv-service-')
        self.manager = ServiceManager(self.dir.name)
        self.log_path = os.path.join(self.dir.name, 'log')
        self.stderr = open(self.log_path, 'w')
        env = dict(camera.env, NOTIFY_SOCKET=self.manager.path, WATCHDOG_USEC='500000',
                   STATE_DIRECTORY=state_dir, **(env or {}))
        self.proc = subprocess.Popen([ISOLATED, etc] + argv, stdout=subprocess.PIPE, stderr=self.stderr,
                                     text=True, env=env)
        line = self.proc.stdout.readline()
        if not line.startswith('serving '):
            self.stop()
            raise RuntimeError(f'daemon did not start: {line!r} {self.log()}')
        self.url = line.split()[1]
        # READY=1 comes with the address it serves.
        self.manager.expect('READY=1\nSTATUS=serving ' + self.url)

    def log(self):
        self.stderr.flush()
        with open(self.log_path) as f:
            return f.read()

    def stop(self):
        """SIGTERM; returns the exit status and the log."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise
        self.proc.stdout.close()
        log = self.log()
        self.stderr.close()
        self.manager.close()
        self.dir.cleanup()
        return self.proc.returncode, log


def overlay(directory, media_conf, library_conf):
    """The /etc overlay of the daemon's namespace, with the platform's media
    and library configurations."""
    etc = os.path.join(directory, 'etc')
    for sub, src in (('ws/onvif/media', media_conf), ('sysconfig', library_conf)):
        os.makedirs(os.path.join(etc, 'upper', sub))
        shutil.copy(src, os.path.join(etc, 'upper', sub))
    os.makedirs(os.path.join(etc, 'work'))
    return etc


def log_lines(log):
    """(level, text) of each line in GLib's format (its log domain left out):
    Message or WARNING."""
    out = []
    for line in log.splitlines():
        m = re.match(r'(?:\*\* )?(?:\(.*?\): )?(?:[\w-]+-)?(Message|WARNING)(?: \*\*)?: [0-9:.]+: (.*)$', line)
        if m:
            out.append((m.group(1), m.group(2)))
    return out


def device_information(url, password):
    c = onvif_client.Client(url, 'admin', password)
    try:
        return onvif_client.text(c.call('<tds:GetDeviceInformation/>'), 'tds:Model')
    finally:
        c.close()


class UnderServiceManagerTest(CameraTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.dir = tempfile.TemporaryDirectory(prefix='kiv-service-')
        cls.addClassCleanup(cls.dir.cleanup)
        cls.state = os.path.join(cls.dir.name, 'state')
        cls.config = os.path.join(cls.dir.name, 'daemon.conf')
        # No [users]: the state directory is empty, so the first start makes
        # the administrator.
        cls.write_config('[daemon]\nport=0\n')
        cls.etc = overlay(cls.dir.name, daemon_fixture.MEDIA_CONF, daemon_fixture.LIBRARY_CONF)

    @classmethod
    def write_config(cls, text):
        fd = os.open(cls.config, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, 'w') as f:
            f.write(text)

    def start(self):
        service = Service([DAEMON, '--config', self.config], self.camera, self.state, self.etc)
        self.addCleanup(lambda: service.proc.poll() is not None or service.stop())
        return service

    def test_first_start_watchdog_reload_and_stop(self):
        service = self.start()
        # The state directory is STATE_DIRECTORY's; the first administrator's
        # password is kept there for the operator only, and not logged.
        password_file = os.path.join(self.state, 'initial-password')
        self.assertEqual(os.stat(password_file).st_mode & 0o777, 0o600)
        self.assertEqual(os.stat(self.state).st_mode & 0o777, 0o700)
        with open(password_file) as f:
            password = f.read().strip()
        self.assertGreaterEqual(len(password), 20)
        self.assertEqual(device_information(service.url, password), 'EMU-1')
        with self.assertRaises(onvif_client.Fault):
            device_information(service.url, password + 'x')
        service.manager.expect('WATCHDOG=1')

        # SIGHUP: RELOADING=1, then READY=1 again, and a line that says what
        # was done; the daemon serves on throughout.
        cases = [
            # (configuration, level and text of the line in the log)
            ('[daemon]\nport=0\nworkers=4\ntimezone_refresh=30\n',
             ('Message', 'configuration reloaded; changed, taking effect at the next start: workers')),
            # Back to what runs: nothing waits for the next start.
            ('[daemon]\nport=0\n', ('Message', 'configuration reloaded')),
            ('[daemon]\nport=0\naddress=127.0.0.2\nhttp_digest=false\n',
             ('Message', 'configuration reloaded; changed, taking effect at the next start: address, http_digest')),
            ('[daemon]\nport=0\nworkers=0\n',
             ('WARNING', 'configuration not reloaded: [daemon] workers must be an integer from 1 to 1024; '
              'the running settings stay')),
            ('[daemon]\nport=0\n[users]\nsomeone=a-password\n',
             ('Message', 'configuration reloaded: [users] and [levels] seed the first start only; the users are '
              f'those of {self.state}/users, changed over ONVIF')),
        ]
        for text, line in cases:
            with self.subTest(line[1]):
                self.write_config(text)
                before = len(service.log())
                service.proc.send_signal(signal.SIGHUP)
                service.manager.expect('RELOADING=1')
                service.manager.expect('READY=1')
                self.assertIn(line, log_lines(service.log()[before:]), service.log())
                self.assertEqual(device_information(service.url, password), 'EMU-1')
        self.write_config('[daemon]\nport=0\n')
        service.proc.send_signal(signal.SIGTERM)
        service.manager.expect('STOPPING=1')
        rc, log = service.stop()
        self.assertEqual(rc, 0, log)
        self.assertIn('no users yet: the administrator "admin" is created; its password is in ' + password_file, log)
        self.assertNotIn(password, log)

        # Started again on the same state directory: the administrator is
        # the users file's now, with the same password.
        again = self.start()
        self.assertEqual(device_information(again.url, password), 'EMU-1')
        rc, log = again.stop()
        self.assertEqual(rc, 0, log)
        self.assertNotIn('no users yet', log)


class JournalTest(unittest.TestCase):
    def test_a_wrong_password_is_one_entry_with_peer_user_and_operation(self):
        # Under systemd GLib hands each line to the journal, with the fields
        # the operator filters by (journalctl PEER=...).
        root = tempfile.mkdtemp(prefix='kiv-journal-')
        self.addCleanup(shutil.rmtree, root)
        password = 'e2e-' + os.urandom(6).hex()
        config = os.path.join(root, 'daemon.conf')
        fd = os.open(config, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, 'w') as f:
            f.write(f'[daemon]\nport=0\nstate_dir={root}/state\n[users]\nadmin={password}\n'
                    '[levels]\nadmin=Administrator\n')
        etc = overlay(root, daemon_fixture.MEDIA_CONF, daemon_fixture.LIBRARY_CONF)
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS='unix:path=/nonexistent')
        r = subprocess.run([ISOLATED, etc, sys.executable, os.path.abspath(__file__), '--journal-child', config,
                            password], capture_output=True, text=True, env=env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        entries = [json.loads(l) for l in r.stdout.splitlines()]
        refused = [e for e in entries if e.get('MESSAGE', '').startswith('login refused')]
        self.assertEqual(refused, [{
            'MESSAGE': 'login refused: wrong password digest (from 127.0.0.1, user "admin", '
                       'operation GetDeviceInformation)',
            'GLIB_DOMAIN': 'kivd-core', 'PRIORITY': '5', 'PEER': '127.0.0.1', 'USER': 'admin',
            'OPERATION': 'GetDeviceInformation'}], entries)
        self.assertNotIn(password, r.stdout)


class InstalledTest(unittest.TestCase):
    """meson install into a scratch root; the installed unit's ExecStart
    line run with the installed configuration, as systemd would run it
    (paths moved into the scratch root, and on any free port, as the
    installed configuration's 8080 may be taken here)."""

    def test_installed_unit_serves_the_emulated_camera(self):
        root = tempfile.mkdtemp(prefix='kiv-install-')
        self.addCleanup(shutil.rmtree, root)
        dest = os.path.join(root, 'dest')
        r = subprocess.run(['meson', 'install', '-C', BUILD, '--destdir', dest, '--no-rebuild', '--quiet'],
                           capture_output=True, text=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        installed = {}
        for top, _, files in os.walk(dest):
            for name in files:
                installed.setdefault(name, os.path.join(top, name))
        unit = installed['kiv-onvif-daemon.service']
        with open(unit) as f:
            exec_start = [l.split('=', 1)[1] for l in f.read().splitlines() if l.startswith('ExecStart=')]
        self.assertEqual(len(exec_start), 1)
        argv = [dest + a if a.startswith('/') else a for a in shlex.split(exec_start[0])]
        config = argv[argv.index('--config') + 1]
        self.assertTrue(config.endswith('/kiv-onvif/daemon.conf'), argv)
        # The configuration holds passwords once set: installed for its
        # owner only.
        self.assertEqual(os.stat(config).st_mode & 0o777, 0o600)
        for name in ('kiv-onvif-daemon.8', 'kiv-emulator.1', 'kiv-emulator'):
            self.assertIn(name, installed)

        # The installed emulated camera, with the installed data files.
        data = os.path.dirname(installed['media.conf'])
        libdir = os.path.dirname(installed['libkivutil.so.0'])
        saved = daemon_fixture.EMULATOR, daemon_fixture.CAMERA_DATA
        daemon_fixture.EMULATOR, daemon_fixture.CAMERA_DATA = installed['kiv-emulator'], [
            os.path.join(data, 'camera.conf')]
        try:
            camera = Camera()
        finally:
            daemon_fixture.EMULATOR, daemon_fixture.CAMERA_DATA = saved
        self.addCleanup(camera.stop)
        etc = overlay(root, installed['media.conf'], installed['libkivutil.conf'])
        state = os.path.join(root, 'state')
        service = Service(argv + ['--port', '0'], camera, state, etc, env={'LD_LIBRARY_PATH': libdir})
        try:
            with open(os.path.join(state, 'initial-password')) as f:
                password = f.read().strip()
            c = onvif_client.Client(service.url, 'admin', password)
            self.assertEqual(onvif_client.text(c.call('<tds:GetDeviceInformation/>'), 'tds:Manufacturer'),
                             'Emulated')
            profiles = c.call('<trt:GetProfiles/>', path='/onvif/services').findall('trt:Profiles',
                                                                                      onvif_client.NS)
            self.assertEqual([p.get('token') for p in profiles], ['Profile_1', 'Profile_2'])
            c.close()
        finally:
            rc, log = service.stop()
        self.assertEqual(rc, 0, log)
        self.assertFalse(daemon_fixture.warnings_in(log), log)


if __name__ == '__main__':
    unittest.main(verbosity=2)
