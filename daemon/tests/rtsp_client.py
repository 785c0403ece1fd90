# SPDX-License-Identifier: LGPL-2.1-or-later
"""A raw RTSP connection to the emulated camera for the end-to-end tests:
requests written as given, answers read with their headers, interleaved
packets of a stream played over the connection counted, and HTTP Digest
answers (RFC 7616, and RFC 2069's form) made for a challenge."""
import hashlib
import os
import re
import socket
import time


def challenges(headers):
    """The Digest challenges among the WWW-Authenticate headers, in order,
    as dicts of their parameters."""
    out = []
    for value in headers.get('www-authenticate', []):
        scheme, _, rest = value.partition(' ')
        if scheme.lower() == 'digest':
            out.append(dict((k.lower(), v.strip('"')) for k, v in re.findall(r'(\w+)=("[^"]*"|[^,\s]+)', rest)))
    return out


def digest(ch, user, password, method, uri, nc=1, qop='auth', algorithm=None, cnonce=None):
    """An Authorization header answering challenge ch for method and uri."""
    algorithm = algorithm or ch.get('algorithm', 'MD5')
    hash_name = 'sha256' if algorithm.upper() == 'SHA-256' else 'md5'

    def h(s):
        return hashlib.new(hash_name, s.encode()).hexdigest()
    cnonce = cnonce or os.urandom(8).hex()
    ncs = f'{nc:08x}'
    ha1, ha2 = h(f'{user}:{ch["realm"]}:{password}'), h(f'{method}:{uri}')
    response = h(f'{ha1}:{ch["nonce"]}:{ncs}:{cnonce}:{qop}:{ha2}' if qop else f'{ha1}:{ch["nonce"]}:{ha2}')
    out = (f'Digest username="{user}", realm="{ch["realm"]}", nonce="{ch["nonce"]}", uri="{uri}", '
           f'response="{response}", algorithm={algorithm}')
    if qop:
        out += f', qop={qop}, nc={ncs}, cnonce="{cnonce}"'
    return out


class Answer:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def header(self, name):
        values = self.headers.get(name.lower())
        return values[0] if values else None


class Rtsp:
    """One connection to the camera's RTSP port."""

    def __init__(self, port, timeout=20):
        self.port = port
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=timeout)
        self.buf = b''
        self.cseq = 0
        self.session = None
        self.packets = 0
        self.challenge = None  # the last challenge taken, and its nonce count
        self.nc = 0

    def uri(self, path):
        return f'rtsp://127.0.0.1:{self.port}{path}'

    def send(self, method, target, headers=()):
        """Writes a request (the session's header added) and reads its answer."""
        self.cseq += 1
        lines = [f'{method} {target} RTSP/1.0', f'CSeq: {self.cseq}']
        if self.session:
            lines.append(f'Session: {self.session}')
        lines += list(headers)
        self.sock.sendall(('\r\n'.join(lines) + '\r\n\r\n').encode())
        a = self.answer()
        if a.header('session'):
            self.session = a.header('session').split(';')[0]
        return a

    def authorized(self, method, target, user, password, headers=(), algorithm='MD5'):
        """The request as a client does it: answering the challenge of the
        algorithm this connection was given (asked for first when there is
        none), with qop=auth and the next nonce count where the challenge
        offers qop; the answer."""
        if self.challenge is None:
            first = self.send(method, target, headers)
            if first.status != 401:
                return first
            self.challenge = next(c for c in challenges(first.headers)
                                  if c.get('algorithm', 'MD5').upper() == algorithm)
        self.nc += 1
        qop = 'auth' if 'auth' in self.challenge.get('qop', '').split(',') else None
        return self.send(method, target, list(headers) + [
            'Authorization: ' + digest(self.challenge, user, password, method, target, nc=self.nc, qop=qop,
                                       algorithm=algorithm)])

    def fill(self, n):
        while len(self.buf) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError('the camera closed the connection')
            self.buf += chunk

    def answer(self):
        while True:
            self.fill(4)
            if self.buf[:1] == b'$':
                self.fill(4 + int.from_bytes(self.buf[2:4], 'big'))
                self.buf = self.buf[4 + int.from_bytes(self.buf[2:4], 'big'):]
                self.packets += 1
                continue
            while b'\r\n\r\n' not in self.buf:
                self.fill(len(self.buf) + 1)
            head, _, self.buf = self.buf.partition(b'\r\n\r\n')
            lines = head.decode().split('\r\n')
            headers = {}
            for line in lines[1:]:
                name, _, value = line.partition(':')
                headers.setdefault(name.strip().lower(), []).append(value.strip())
            length = int(headers.get('content-length', ['0'])[0])
            self.fill(length)
            body, self.buf = self.buf[:length], self.buf[length:]
            return Answer(int(lines[0].split()[1]), headers, body)

    def packet(self):
        """Reads until the next interleaved packet; False when the camera
        closed the connection instead (a read that times out raises)."""
        try:
            while True:
                self.fill(4)
                if self.buf[:1] == b'$':
                    n = int.from_bytes(self.buf[2:4], 'big')
                    self.fill(4 + n)
                    self.buf = self.buf[4 + n:]
                    self.packets += 1
                    return True
                self.answer()
        except (ConnectionError, BrokenPipeError):
            return False

    def stops_within(self, seconds, quiet=2):
        """Whether the camera stops sending on the connection (closes it, or
        sends nothing for quiet seconds) within seconds; what it sends
        meanwhile is read and dropped."""
        deadline = time.monotonic() + seconds
        try:
            while time.monotonic() < deadline:
                self.sock.settimeout(quiet)
                if not self.sock.recv(65536):
                    return True
        except (ConnectionError, BrokenPipeError, socket.timeout):
            return True
        return False

    def play_over_tcp(self, path, user, password):
        """DESCRIBE, SETUP interleaved and PLAY of path; the statuses."""
        d = self.authorized('DESCRIBE', self.uri(path), user, password, ['Accept: application/sdp'])
        control = re.search(rb'a=control:(\S+)', d.body.split(b'm=video', 1)[-1]) if d.status == 200 else None
        track = control.group(1).decode() if control else 'stream=0'
        if not track.startswith('rtsp://'):
            track = self.uri(path).rstrip('/') + '/' + track
        s = self.authorized('SETUP', track, user, password, ['Transport: RTP/AVP/TCP;unicast;interleaved=0-1'])
        p = self.authorized('PLAY', self.uri(path), user, password, ['Range: npt=0.000-'])
        return d.status, s.status, p.status

    def close(self):
        self.sock.close()
