# SPDX-License-Identifier: LGPL-2.1-or-later
"""What the emulator's benches share: a private bus with kiv-emulator on it
(the camera's data and the daemon's, as the tests give them), its
parameters set over the bus, and a process's CPU time."""
import os
import shutil
import subprocess
import tempfile

import gi

gi.require_version('Gio', '2.0')
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))


def cpu_seconds(pid):
    """User and system time of a process and its threads so far."""
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def connect(address):
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)


class Camera:
    """kiv-emulator of BUILD on a private bus; streams on a free port for the
    user admin (password 'bench') unless streams is False."""

    def __init__(self, build, streams=True):
        self.dir = tempfile.TemporaryDirectory(prefix='kiv-bench-')
        self.bus = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--print-address=1'],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.bus.stdout.readline().strip()
        data = os.path.join(self.dir.name, 'camera.conf')
        with open(data, 'w') as out:
            for part in ('emulator/data/camera.conf', 'daemon/camera-extra.conf'):
                with open(os.path.join(SOURCE, part)) as f:
                    out.write(f.read() + '\n')
        users = os.path.join(self.dir.name, 'users.conf')
        fd = os.open(users, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, 'w') as f:
            f.write('[users]\nadmin=bench\n')
        args = [os.path.join(build, 'emulator', 'kiv-emulator'), '--data', data, '--address', self.address]
        args += ['--rtsp-port', '0', '--rtsp-users', users] if streams else ['--no-rtsp']
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        if 'serving' not in self.process.stdout.readline():
            self.stop()
            raise RuntimeError('kiv-emulator did not start')
        self.port = None
        if streams:
            self.port = int(self.process.stdout.readline().split(' port ')[1].split()[0])
        self.connection = connect(self.address)

    def set_parameter(self, name, value):
        self.connection.call_sync('com.zemb.PolicyKitDurvik', '/com/zemb/PolicyKitDurvik',
                                  'com.zemb.PolicyKitDurvik', 'SetParameter', GLib.Variant('(ss)', (name, value)),
                                  None, Gio.DBusCallFlags.NONE, 5000, None)

    def stop(self):
        for p in (self.process, self.bus):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.dir.cleanup()


def tool(name):
    path = shutil.which(name)
    if path is None:
        raise SystemExit(f'{name} is needed (Debian package ffmpeg)')
    return path
