"""Starts the example daemon on loopback for the end-to-end tests and stops
it again, checking that it stopped cleanly and logged no warning."""
import os
import re
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.environ['KIV_SOURCE_ROOT'], 'examples', 'client'))
import onvif_client  # noqa: E402

DAEMON = os.path.join(os.environ['KIV_BUILD_ROOT'], 'examples', 'daemon', 'kiv-onvif-daemon')


def isolated(argv):
    """argv run in a mount namespace of its own with an empty /run, so that
    the service registration files the library writes below /var/run stay
    out of the machine's run directory (a user namespace too when not root)."""
    flags = '-m' if os.geteuid() == 0 else '-rm'
    return ['unshare', flags, 'sh', '-c', 'mount -t tmpfs tmpfs /run && exec "$0" "$@"'] + argv


class Daemon:
    def __init__(self, users=None, **settings):
        self.users = users or {'admin': 'e2e-' + os.urandom(6).hex()}
        self.dir = tempfile.TemporaryDirectory(prefix='kiv-e2e-')
        self.config = os.path.join(self.dir.name, 'daemon.conf')
        lines = ['[daemon]', 'port=0'] + [f'{k}={v}' for k, v in settings.items()]
        lines += ['[users]'] + [f'{u}={p}' for u, p in self.users.items()]
        fd = os.open(self.config, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, 'w') as f:
            f.write('\n'.join(lines) + '\n')
        self.stderr_path = os.path.join(self.dir.name, 'stderr')
        self.stderr = open(self.stderr_path, 'w+')
        self.proc = subprocess.Popen(isolated([DAEMON, '--config', self.config]), stdout=subprocess.PIPE,
                                     stderr=self.stderr, text=True)
        line = self.proc.stdout.readline()
        m = re.match(r'serving (http://127\.0\.0\.1:(\d+))/onvif/device_service$', line.strip())
        if m is None:
            self.proc.kill()
            raise RuntimeError(f'daemon did not start: {line!r} {self.log()}')
        self.base, self.port = m.group(1), int(m.group(2))
        self.device_url = self.base + '/onvif/device_service'

    def client(self, user='admin', password=None):
        password = self.users.get(user) if password is None else password
        return onvif_client.Client(self.device_url, user, password)

    def log(self):
        self.stderr.flush()
        with open(self.stderr_path) as f:
            return f.read()

    def stop(self, sig=signal.SIGTERM):
        """Signals the daemon; returns its exit code and what it logged."""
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
