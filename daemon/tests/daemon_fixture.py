# SPDX-License-Identifier: LGPL-2.1-or-later
"""Starts the ONVIF daemon on loopback for the end-to-end tests and stops
it again, checking that it stopped cleanly and logged no warning."""
import atexit
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.environ['KIV_SOURCE_ROOT'], 'examples', 'client'))
import onvif_client  # noqa: E402

BUILD = os.environ['KIV_BUILD_ROOT']
SOURCE = os.environ['KIV_SOURCE_ROOT']
DAEMON = os.path.join(BUILD, 'daemon', 'kiv-onvif-daemon')
EMULATOR = os.path.join(BUILD, 'emulator', 'kiv-emulator')
CAMERA_DATA = [os.path.join(SOURCE, 'emulator', 'data', 'camera.conf'),
               os.path.join(SOURCE, 'daemon', 'camera-extra.conf')]

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>kiv-e2e</type>
  <listen>unix:path=@DIR@/bus</listen>
  <auth>EXTERNAL</auth>
  <auth>ANONYMOUS</auth>
  <allow_anonymous/>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
"""


def daemon_lines(option):
    """What kiv-onvif-daemon prints for a listing option (--services,
    --operations): its lines, split at the tabs."""
    out = subprocess.run([DAEMON, option], capture_output=True, text=True, check=True, timeout=30).stdout
    return [line.split('\t') for line in out.splitlines()]


def service_namespaces():
    """The namespaces of the services the daemon is built with, as it
    lists them (--services)."""
    return {ns for ns, *_ in daemon_lines('--services')}


# The SOAP 1.2 fault codes the daemon answers with.
SENDER = (onvif_client.NS['s'], 'Sender')
RECEIVER = (onvif_client.NS['s'], 'Receiver')

# The cameras and daemons of this process that have not been stopped; what a
# test left running (it failed between a start and the stop) is stopped when
# the process ends.
RUNNING = set()


def end(processes):
    """Kills those of processes (None among them) that still run."""
    for p in processes:
        if p is not None and p.poll() is None:
            p.kill()
            p.wait()


@atexit.register
def end_what_runs():
    for thing in list(RUNNING):
        end(thing.processes())


PARAMETER_PATH = '/com/zemb/PolicyKitDurvik'
PARAMETER_METHOD = 'com.zemb.PolicyKitDurvik.GetParameter'


class Camera:
    """A private dbus-daemon (its socket in a directory only we can enter)
    and the emulated camera on it, with the daemon's extra parameters."""

    def __init__(self, rtsp_users=None, rtsp_users_file=None):
        """rtsp_users: name -> password of those who may watch the streams
        (nobody when None); rtsp_users_file: a users file the streams follow
        instead (the daemon's, which may appear later). What started is
        stopped again when the camera cannot start."""
        self.dir = tempfile.TemporaryDirectory(prefix='kiv-e2e-bus-')
        self.bus = self.emulator = None
        RUNNING.add(self)
        try:
            self._start(rtsp_users, rtsp_users_file)
        except BaseException:
            self.stop()
            raise

    def _start(self, rtsp_users, rtsp_users_file):
        os.chmod(self.dir.name, 0o700)
        config = os.path.join(self.dir.name, 'bus.conf')
        with open(config, 'w') as f:
            f.write(BUS_CONFIG.replace('@DIR@', self.dir.name))
        self.bus = subprocess.Popen(['dbus-daemon', '--config-file=' + config, '--nofork', '--print-address=1'],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.bus.stdout.readline().strip()
        if not self.address:
            raise RuntimeError('dbus-daemon printed no address')
        self.data = os.path.join(self.dir.name, 'camera.conf')
        with open(self.data, 'w') as out:
            for part in CAMERA_DATA:
                with open(part) as f:
                    out.write(f.read() + '\n')
        self.env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address, DBUS_SESSION_BUS_ADDRESS=self.address)
        args = [EMULATOR, '--data', self.data, '--address', self.address]
        if rtsp_users:
            users = os.path.join(self.dir.name, 'rtsp-users.conf')
            fd = os.open(users, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            with os.fdopen(fd, 'w') as f:
                f.write('[users]\n' + ''.join(f'{u}={p}\n' for u, p in rtsp_users.items()))
            args += ['--rtsp-users', users, '--rtsp-port', '0']
        elif rtsp_users_file:
            args += ['--rtsp-users', rtsp_users_file, '--rtsp-port', '0']
        self.emulator = subprocess.Popen(args,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=self.env)
        line = self.emulator.stdout.readline()
        if 'serving' not in line:
            self.emulator.kill()
            raise RuntimeError('kiv-emulator did not start: ' + line + self.emulator.stderr.read())

    def parameter(self, name):
        """A parameter as the camera holds it, read over the bus directly."""
        out = subprocess.run(['gdbus', 'call', '--address', self.address, '--dest', 'com.zemb.PolicyKitDurvik',
                              '--object-path', PARAMETER_PATH, '--method', PARAMETER_METHOD, name],
                             capture_output=True, text=True, env=self.env, timeout=30)
        if out.returncode != 0:
            raise RuntimeError(out.stderr)
        m = re.fullmatch(r"\('(.*)',\)", out.stdout.strip())
        return m.group(1) if m else out.stdout.strip()

    def set_parameter(self, name, value):
        """Changes a parameter in the camera, over the bus directly."""
        out = subprocess.run(['gdbus', 'call', '--address', self.address, '--dest', 'com.zemb.PolicyKitDurvik',
                              '--object-path', PARAMETER_PATH, '--method',
                              'com.zemb.PolicyKitDurvik.SetParameter', '--', name, value],
                             capture_output=True, text=True, env=self.env, timeout=30)
        if out.returncode != 0:
            raise RuntimeError(out.stderr)

    def watch(self, match):
        """A dbus-monitor on the camera's bus for messages matching the rule."""
        monitor = subprocess.Popen(['dbus-monitor', '--address', self.address, match], stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, env=self.env)
        # It is a monitor once the bus has taken its name away again.
        for line in monitor.stdout:
            if 'member=NameLost' in line:
                monitor.stdout.readline()
                break
        return monitor

    def stop_emulator(self):
        self.emulator.terminate()
        self.emulator.wait(timeout=30)

    def processes(self):
        return self.emulator, self.bus

    def stop(self):
        """Stops what runs of the camera; once is enough, more does nothing."""
        RUNNING.discard(self)
        for p in (self.emulator, self.bus):
            if p is None or p.returncode is not None:
                continue
            p.terminate()
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        for p in (self.emulator, self.bus):
            for stream in (p.stdout, p.stderr) if p is not None else ():
                if stream is not None:
                    stream.close()
        self.dir.cleanup()


MEDIA_CONF = os.path.join(SOURCE, 'emulator', 'data', 'media.conf')
LIBRARY_CONF = os.path.join(SOURCE, 'emulator', 'data', 'libkivutil.conf')

# Runs a program inside a mount namespace of its own: an empty /run, and
# /etc overlaid with a directory of ours that holds the media configuration.
ISOLATED = os.path.join(SOURCE, 'scripts', 'lib', 'isolated')


def isolated(argv, root):
    """argv run in a mount namespace of its own (a user namespace too when
    not root), so that what the library writes below /var/run and reads below
    /etc stays out of the machine's directories. root: a directory for the
    overlay of /etc."""
    media = os.path.join(root, 'upper', 'ws', 'onvif', 'media')
    os.makedirs(media)
    os.makedirs(os.path.join(root, 'work'))
    with open(MEDIA_CONF) as src, open(os.path.join(media, 'media.conf'), 'w') as dst:
        dst.write(src.read())
    sysconfig = os.path.join(root, 'upper', 'sysconfig')
    os.makedirs(sysconfig)
    with open(LIBRARY_CONF) as src, open(os.path.join(sysconfig, 'libkivutil.conf'), 'w') as dst:
        dst.write(src.read())
    return [ISOLATED, root] + argv


# The users of a daemon started without users of the test's own: one of each
# level, as the default access policy needs.
LEVELS = {'admin': 'Administrator', 'operator': 'Operator', 'user': 'User'}


class Daemon:
    def __init__(self, users=None, camera=None, levels=None, launcher=(), **settings):
        """users: name -> password; levels: name -> level ([levels] of the
        configuration, absent names get the default level); launcher: the
        command the daemon runs under (taskset -c 0-2)."""
        if users is None:
            users = {name: 'e2e-' + os.urandom(6).hex() for name in LEVELS}
            levels = LEVELS if levels is None else levels
        self.users, self.levels = users, levels or {}
        self.dir = tempfile.TemporaryDirectory(prefix='kiv-e2e-')
        # The daemon's state (its scopes, its discovery mode) under its own
        # directory, unless the test keeps it across daemons.
        settings.setdefault('state_dir', os.path.join(self.dir.name, 'state'))
        self.state_dir = settings['state_dir']
        self.config = os.path.join(self.dir.name, 'daemon.conf')
        settings.setdefault('state_dir', os.path.join(self.dir.name, 'state'))
        self.state_dir = settings['state_dir']
        lines = ['[daemon]', 'port=0'] + [f'{k}={v}' for k, v in settings.items()]
        lines += ['[users]'] + [f'{u}={p}' for u, p in self.users.items()]
        lines += ['[levels]'] + [f'{u}={level}' for u, level in self.levels.items()]
        fd = os.open(self.config, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, 'w') as f:
            f.write('\n'.join(lines) + '\n')
        self.stderr_path = os.path.join(self.dir.name, 'stderr')
        self.stderr = open(self.stderr_path, 'w+')
        env = camera.env if camera is not None else dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS='unix:path=/nonexistent')
        self.proc = subprocess.Popen(list(launcher) + isolated([DAEMON, '--config', self.config],
                                                               os.path.join(self.dir.name, 'etc')), stdout=subprocess.PIPE,
                                     stderr=self.stderr, text=True, env=env)
        RUNNING.add(self)
        # What the library logs before (a camera it cannot reach) comes first.
        line = self.proc.stdout.readline()
        while line and not line.startswith('serving '):
            line = self.proc.stdout.readline()
        m = re.match(r'serving (http://[0-9.]+:(\d+))/onvif/device_service$', line.strip())
        if m is None:
            RUNNING.discard(self)
            self.proc.kill()
            self.proc.wait()
            self.proc.stdout.close()
            log = self.log()
            self.stderr.close()
            self.dir.cleanup()
            raise RuntimeError(f'daemon did not start: {line!r} {log}')
        self.base, self.port = m.group(1), int(m.group(2))
        self.device_url = self.base + '/onvif/device_service'

    def processes(self):
        return self.proc,

    def client(self, user='admin', password=None):
        password = self.users.get(user) if password is None else password
        return onvif_client.Client(self.device_url, user, password)

    def log(self):
        self.stderr.flush()
        with open(self.stderr_path) as f:
            return f.read()

    def stop(self, sig=signal.SIGTERM):
        """Signals the daemon; returns its exit code and what it logged."""
        RUNNING.discard(self)
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise
        self.proc.stdout.close()
        log = self.log()
        self.stderr.close()
        self.dir.cleanup()
        return self.proc.returncode, log


def warnings_in(log):
    """The lines at WARNING or CRITICAL level (GLib's default format)."""
    return [l for l in log.splitlines() if re.search(r'\b(WARNING|CRITICAL|ERROR)\b', l)]


def stop_cleanly(daemon, camera):
    """Stops the daemon, then the camera (whatever the daemon's end); asserts
    that the daemon exited with 0 and logged no warning."""
    try:
        rc, log = daemon.stop()
    finally:
        camera.stop()
    assert rc == 0, f'daemon exited with {rc}: {log}'
    assert not warnings_in(log), log


class CameraTest(unittest.TestCase):
    """A camera shared by the tests of a class, stopped after them. Whatever
    a class's set-up started is stopped on every path, a set-up that fails
    half-way included: each start registers its stop as a class clean-up,
    and unittest runs those after a failed setUpClass too.

    rtsp_viewer: the camera's streams admit the user 'viewer' with the
    password cls.rtsp_password; rtsp_daemon_users: they follow the users
    file in cls.state_dir, the daemon's state directory (as on the device)."""
    rtsp_viewer = False
    rtsp_daemon_users = False

    @classmethod
    def setUpClass(cls):
        rtsp_users = None
        rtsp_users_file = None
        if cls.rtsp_viewer:
            cls.rtsp_password = 'e2e-' + os.urandom(6).hex()
            rtsp_users = {'viewer': cls.rtsp_password}
        if cls.rtsp_daemon_users:
            state = tempfile.TemporaryDirectory(prefix='kiv-e2e-state-')
            cls.addClassCleanup(state.cleanup)
            cls.state_dir = os.path.join(state.name, 'state')
            rtsp_users_file = os.path.join(cls.state_dir, 'users')
        cls.camera = Camera(rtsp_users=rtsp_users, rtsp_users_file=rtsp_users_file)
        cls.addClassCleanup(cls.camera.stop)


class CameraDaemonTest(CameraTest):
    """A camera and a daemon on it, shared by the tests of a class, and a
    client of the daemon for each test. After the class the daemon must have
    exited with 0 and logged no warning but the expected ones.

    daemon_settings: the [daemon] keys of the daemon's configuration;
    expected_warnings: substrings of the warnings that tests provoke on
    purpose; path: where call() sends a body (None: the device service)."""
    daemon_settings = {}
    expected_warnings = ()
    path = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.prepare()
        settings = dict(cls.daemon_settings)
        if cls.rtsp_daemon_users:
            settings['state_dir'] = cls.state_dir
        cls.daemon = Daemon(camera=cls.camera, **settings)
        cls.addClassCleanup(cls.stop_daemon)

    @classmethod
    def prepare(cls):
        """Runs between the camera's start and the daemon's (a change to the
        camera, a listener for the daemon's first words); what it starts it
        registers as a class clean-up."""

    @classmethod
    def stop_daemon(cls):
        rc, log = cls.daemon.stop()
        assert rc == 0, f'daemon exited with {rc}: {log}'
        unexpected = [line for line in warnings_in(log) if not any(w in line for w in cls.expected_warnings)]
        assert not unexpected, log

    def setUp(self):
        self.client = self.daemon.client()

    def tearDown(self):
        self.client.close()

    def call(self, body, client=None, **kwargs):
        """body sent by client (this test's client when None); kwargs: those
        of onvif_client.Client.call, the path self.path unless given."""
        kwargs.setdefault('path', self.path)
        return (client or self.client).call(body, **kwargs)

    def assertFault(self, request, code, subcodes, client=None, **kwargs):
        """Asserts that the request is answered with the fault (code,
        subcodes) and returns the fault. request: a body, sent as call()
        sends it, or a function that sends a request of its own."""
        with self.assertRaises(onvif_client.Fault) as cm:
            if callable(request):
                request()
            else:
                self.call(request, client, **kwargs)
        f = cm.exception
        self.assertEqual((f.code, f.subcodes), (code, subcodes), f'reason {f.reason!r}, detail {f.detail!r}')
        return f


def rss_kb(pid):
    """The resident memory of process pid, in KiB."""
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    raise RuntimeError('no VmRSS')
