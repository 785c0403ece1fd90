#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: the daemon on a hostile network. Idle and slow connections,
pipelined requests, complete but bad requests, a busy user, faults that
could leak what the client sent, expensive markup."""
import base64
import datetime
import hashlib
import os
import resource
import select
import shutil
import socket
import sys
import threading
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import CameraDaemonTest, Daemon, rss_kb, warnings_in  # noqa: E402
import onvif_client  # noqa: E402
from onvif_client import NS, Fault, envelope, text, username_token  # noqa: E402

SENDER = (NS['s'], 'Sender')
# A client's bound on how long a liveness answer may take: far above what
# the daemon needs, far below its request time-outs (set long below), so an
# answer that only comes after a time-out fails.
PATIENCE = 20
SERVICES = '<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>'


# Under AddressSanitizer freed memory waits in a quarantine, which would
# read as growth: the daemon hands it back at once instead.
os.environ['ASAN_OPTIONS'] = (os.environ.get('ASAN_OPTIONS', '') +
                              ':quarantine_size_mb=0:thread_local_quarantine_size_kb=0').lstrip(':')


def ter(name):
    return (NS['ter'], name)


def raise_fd_limit(n):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < n:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(n, hard), hard))


def http_request(body, path='/onvif/device_service', extra='', version='1.1', method='POST'):
    head = (f'{method} {path} HTTP/{version}\r\nHost: 127.0.0.1\r\n'
            'Content-Type: application/soap+xml; charset=utf-8\r\n' + extra)
    return (head + f'Content-Length: {len(body)}\r\n\r\n').encode() + body


class Answers:
    """Reads HTTP answers one after the other from a raw socket."""

    def __init__(self, sock):
        self.sock, self.buf = sock, b''

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError
        self.buf += chunk

    def next(self, head_only=False):
        """(status, headers with lower-case names, body); EOFError when the
        daemon closed the connection first."""
        while b'\r\n\r\n' not in self.buf:
            self._fill()
        head, self.buf = self.buf.split(b'\r\n\r\n', 1)
        lines = head.decode('latin-1').split('\r\n')
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            k, _, v = line.partition(':')
            headers[k.strip().lower()] = v.strip()
        length = 0 if head_only or status in (100, 204) else int(headers.get('content-length', 0))
        while len(self.buf) < length:
            self._fill()
        body, self.buf = self.buf[:length], self.buf[length:]
        return status, headers, body

    def closed(self):
        """True when the daemon closes the connection with nothing more sent."""
        try:
            return self.buf == b'' and self.sock.recv(65536) == b''
        except ConnectionResetError:
            return True


def exchange(port, data, timeout=PATIENCE, head_only=False):
    """Sends data on a new connection (left open) and reads one answer."""
    with socket.create_connection(('127.0.0.1', port), timeout=timeout) as s:
        s.sendall(data)
        return Answers(s).next(head_only)


def connect(port, source='127.0.0.1', rcvbuf=None, timeout=PATIENCE):
    """A connection to the daemon from one of the loopback addresses; rcvbuf:
    a small receive buffer (set before connecting, so the window stays small)."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf is not None:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(('127.0.0.1', port))
    return s


def probe_from(port, source):
    """GetSystemDateAndTime on a new connection from source: its HTTP status."""
    with connect(port, source) as s:
        s.sendall(http_request(envelope('<tds:GetSystemDateAndTime/>')))
        return Answers(s).next()[0]


def pipeline_unread(socks, data, seconds=3):
    """Sends data on each socket without reading an answer, for as long as
    the daemon takes it (at most seconds); the bytes each one sent."""
    sent = [0] * len(socks)
    for s in socks:
        s.setblocking(False)
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pending = [i for i, n in enumerate(sent) if n < len(data)]
        if not pending:
            break
        _, writable, _ = select.select([], [socks[i] for i in pending], [], 0.5)
        if not writable:
            break  # the daemon reads none of them any more
        for i in pending:
            if socks[i] in writable:
                try:
                    sent[i] += socks[i].send(data[sent[i]:sent[i] + 65536])
                except BlockingIOError:
                    pass
    return sent


def fault_of(status, body):
    with unittest.TestCase().assertRaises(Fault) as cm:
        onvif_client.parse_answer(status, body)
    return cm.exception


class HostileTest(CameraDaemonTest):
    # Long time-outs: whatever the daemon answers within PATIENCE it
    # answered because the request was complete, not because it gave up.
    daemon_settings = dict(recv_timeout=60, transfer_timeout=120, send_timeout=60, idle_timeout=300,
                           max_connections=2000, max_connections_per_address=2000)

    @classmethod
    def setUpClass(cls):
        raise_fd_limit(4096)
        super().setUpClass()
        cls.port = cls.daemon.port

    def probe(self):
        c = onvif_client.Client(self.daemon.device_url, timeout=PATIENCE)
        try:
            r = c.call('<tds:GetSystemDateAndTime/>', auth=False)
            self.assertEqual(r.tag, '{%s}GetSystemDateAndTimeResponse' % NS['tds'])
        finally:
            c.close()

    def test_idle_and_slow_connections_cost_no_worker(self):
        # 1,000 connections open and silent, 200 sending a header byte now
        # and then; the daemon has 32 workers.
        idle = [socket.create_connection(('127.0.0.1', self.port)) for _ in range(1000)]
        slow = [socket.create_connection(('127.0.0.1', self.port)) for _ in range(200)]
        stop = threading.Event()

        def slowloris():
            for s in slow:
                s.sendall(b'POST /onvif/device_service HTTP/1.1\r\nHost: x\r\n')
            while not stop.wait(0.2):
                for s in slow:
                    try:
                        s.sendall(b'X')
                    except OSError:
                        pass

        t = threading.Thread(target=slowloris)
        t.start()
        try:
            time.sleep(1)
            for _ in range(10):
                started = time.monotonic()
                self.probe()
                # The liveness bound of a camera: answered within a second
                # (here with a wide margin for a loaded machine).
                self.assertLess(time.monotonic() - started, 5)
            # The idle connections are still there and still served.
            idle[0].sendall(http_request(envelope('<tds:GetSystemDateAndTime/>')))
            idle[0].settimeout(PATIENCE)
            self.assertEqual(Answers(idle[0]).next()[0], 200)
        finally:
            stop.set()
            t.join()
            for s in idle + slow:
                s.close()

    def test_pipelined_requests_are_answered_in_order(self):
        user, password = 'admin', self.daemon.users['admin']
        old = self.camera.parameter('root.Network.HostName')
        ops = []
        for i in range(50):
            if i == 20:
                ops.append(('SetHostnameResponse', '<tds:SetHostname><tds:Name>piped-20</tds:Name></tds:SetHostname>'))
            elif i % 2:
                ops.append(('GetHostnameResponse', '<tds:GetHostname/>'))
            else:
                ops.append(('GetSystemDateAndTimeResponse', '<tds:GetSystemDateAndTime/>'))
        data = b''.join(http_request(envelope(body, username_token(user, password))) for _, body in ops)
        try:
            with socket.create_connection(('127.0.0.1', self.port), timeout=PATIENCE) as s:
                s.sendall(data)  # one write
                answers = Answers(s)
                names = []
                for i, (want, _) in enumerate(ops):
                    status, _, body = answers.next()
                    r = onvif_client.parse_answer(status, body)
                    names.append(r.tag.split('}')[1])
                    if want == 'GetHostnameResponse':
                        name = text(r, 'tds:HostnameInformation/tt:Name')
                        # Before the SetHostname in the pipeline the old name, after it the new one.
                        self.assertEqual(name, old if i < 20 else 'piped-20', i)
                self.assertEqual(names, [w for w, _ in ops])
            self.assertEqual(self.camera.parameter('root.Network.HostName'), 'piped-20')
        finally:
            c = onvif_client.Client(self.daemon.device_url, user, password)
            c.call(f'<tds:SetHostname><tds:Name>{old}</tds:Name></tds:SetHostname>')
            c.close()

    def test_http_as_clients_speak_it(self):
        body = envelope('<tds:GetSystemDateAndTime/>')
        req = http_request(body)
        with self.subTest('Connection: close'):
            with socket.create_connection(('127.0.0.1', self.port), timeout=PATIENCE) as s:
                s.sendall(http_request(body, extra='Connection: close\r\n') + req)
                a = Answers(s)
                status, headers, _ = a.next()
                self.assertEqual((status, headers.get('connection')), (200, 'close'))
                self.assertTrue(a.closed(), 'nothing after the answer to Connection: close')
        with self.subTest('HTTP/1.0'):
            with socket.create_connection(('127.0.0.1', self.port), timeout=PATIENCE) as s:
                s.sendall(http_request(body, version='1.0'))
                a = Answers(s)
                self.assertEqual(a.next()[0], 200)
                self.assertTrue(a.closed())
        with self.subTest('HTTP/1.0 with keep-alive'):
            with socket.create_connection(('127.0.0.1', self.port), timeout=PATIENCE) as s:
                keep = http_request(body, version='1.0', extra='Connection: keep-alive\r\n')
                s.sendall(keep + keep)
                a = Answers(s)
                self.assertEqual([a.next()[0], a.next()[0]], [200, 200])
        with self.subTest('chunked and Expect: 100-continue'):
            with socket.create_connection(('127.0.0.1', self.port), timeout=PATIENCE) as s:
                s.sendall(b'POST /onvif/device_service HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n'
                          b'Content-Type: application/soap+xml\r\nExpect: 100-continue\r\n\r\n')
                a = Answers(s)
                self.assertEqual(a.next()[0], 100)
                s.sendall(b''.join(b'%x\r\n%s\r\n' % (len(body[i:i + 100]), body[i:i + 100])
                                   for i in range(0, len(body), 100)) + b'0\r\n\r\n')
                status, _, answer = a.next()
                self.assertEqual(onvif_client.parse_answer(status, answer).tag,
                                 '{%s}GetSystemDateAndTimeResponse' % NS['tds'])
        # A line that only looks blank ends no header section: the request is
        # refused and what its body holds is never read as a request.
        for name, line in (('spaces', b' '), ('a tab', b'\t'), ('CR CR', b'\r')):
            with self.subTest('header line of ' + name):
                with socket.create_connection(('127.0.0.1', self.port), timeout=PATIENCE) as s:
                    s.sendall(b'POST /onvif/device_service HTTP/1.1\r\nHost: x\r\n' + line + b'\r\n'
                              b'Content-Length: 40\r\n\r\nOPTIONS /smuggled HTTP/1.1\r\nHost: x\r\n\r\n')
                    a = Answers(s)
                    self.assertEqual(a.next()[0], 400)
                    self.assertTrue(a.closed(), 'nothing answered after the refused request')
        # Methods other than POST, each answered, pipelined on one connection.
        with socket.create_connection(('127.0.0.1', self.port), timeout=PATIENCE) as s:
            s.sendall(b'OPTIONS /onvif/device_service HTTP/1.1\r\nHost: x\r\n\r\n'
                      b'HEAD /onvif/device_service HTTP/1.1\r\nHost: x\r\n\r\n'
                      b'GET /onvif/device_service HTTP/1.1\r\nHost: x\r\n\r\n'
                      b'BREW /pot HTTP/1.1\r\nHost: x\r\n\r\n' + req)
            a = Answers(s)
            status, headers, _ = a.next()
            self.assertEqual((status, headers.get('allow')), (200, 'POST, OPTIONS'))
            status, headers, _ = a.next(head_only=True)
            self.assertEqual((status, headers.get('allow')), (405, 'POST, OPTIONS'))
            self.assertEqual(a.next()[0], 405)
            self.assertEqual(a.next()[0], 501)
            self.assertEqual(a.next()[0], 200)

    def test_every_complete_bad_request_is_answered_at_once(self):
        ns = f'xmlns:s="{NS["s"]}" xmlns:tds="{NS["tds"]}"'
        good = f'<s:Envelope {ns}><s:Body><tds:GetSystemDateAndTime/></s:Body></s:Envelope>'
        post = b'POST /onvif/device_service HTTP/1.1\r\nHost: x\r\n'
        chunked = post + b'Transfer-Encoding: chunked\r\n\r\n'
        big = b'<!--' + b'x' * 200000 + b'-->'
        fault = 'fault'
        cases = [
            ('not XML', http_request(b'hello'), fault, [ter('WellFormed')]),
            ('binary', http_request(bytes(range(256)) * 4), fault, [ter('WellFormed')]),
            ('UTF-16', http_request(good.encode('utf-16')), fault, None),
            ('truncated XML', http_request(good[:60].encode()), fault, [ter('WellFormed')]),
            # No message at all: an HTTP error, no fault (Core.xml 5.8.2.4);
            # without credentials, the HTTP Digest challenges.
            ('empty body', http_request(b''), 401, None),
            ('200 kB chunked body', chunked + b''.join(b'%x\r\n%s\r\n' % (len(big[i:i + 8192]), big[i:i + 8192])
                                                       for i in range(0, len(big), 8192)) + b'0\r\n\r\n',
             fault, [ter('OperationProhibited')]),
            ('16-digit chunk size', chunked + b'1000000000000000\r\n<s:Envelope', fault, [ter('OperationProhibited')]),
            ('chunk size not hex', chunked + b'zz\r\n', 400, None),
            ('10,000 headers', post + b''.join(b'X-H%d: v\r\n' % i for i in range(10000)) + b'\r\n', 431, None),
            ('both framings', post + b'Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n', 400, None),
            ('no HTTP at all', b'\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03' + bytes(64) + b'\r\n\r\n', 400, None),
            ('HTTP/2 preface', b'PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n', 505, None),
            # References the parser would spend a hundred times a request's
            # work on: no body declares entities, so these are malformed.
            ('empty references', http_request(envelope('<tds:GetSystemDateAndTime a="%s"/>' % ('&;' * 30000))),
             fault, [ter('WellFormed')]),
            ('undefined entities', http_request(envelope('<tds:GetSystemDateAndTime a="%s"/>' % ('&a;' * 20000))),
             fault, [ter('WellFormed')]),
            ('two Body children', http_request(envelope('<tds:GetSystemDateAndTime/><tds:GetSystemDateAndTime/>')),
             fault, [ter('TagMismatch')]),
            ('undefined entities in an ignored header element',
             http_request(envelope('<tds:GetSystemDateAndTime/>', '<x:Foo xmlns:x="urn:x">%s</x:Foo>' % ('&a;' * 20000))),
             fault, [ter('WellFormed')]),
        ]
        for name, data, want, subcodes in cases:
            with self.subTest(name):
                status, headers, body = exchange(self.port, data)
                if want == fault:
                    f = fault_of(status, body)
                    self.assertEqual(f.code, SENDER, (f.subcodes, f.reason))
                    if subcodes is not None:
                        self.assertEqual(f.subcodes, subcodes, f.reason)
                else:
                    self.assertEqual(status, want)
        self.probe()

    def test_replay_protection_is_keyed_on_the_token(self):
        user, password = 'admin', self.daemon.users['admin']
        c = onvif_client.Client(self.daemon.device_url, timeout=PATIENCE)
        nonce = os.urandom(16)
        now = datetime.datetime.now(datetime.timezone.utc)
        try:
            # One nonce, three Created: three tokens, each accepted once.
            tokens = [username_token(user, password, nonce=nonce,
                                     created=(now - datetime.timedelta(seconds=s)).strftime('%Y-%m-%dT%H:%M:%SZ'))
                      for s in (3, 2, 1)]
            for token in tokens:
                c.call(SERVICES, header=token)
            for token in tokens:
                with self.subTest(replay=token[-60:]):
                    with self.assertRaises(Fault) as cm:
                        c.call(SERVICES, header=token)
                    self.assertEqual(cm.exception.subcodes, [ter('NotAuthorized')])
        finally:
            c.close()

    def test_faults_carry_no_credentials_and_only_xml_characters(self):
        user, password = 'admin', self.daemon.users['admin']
        ns = f'xmlns:s="{NS["s"]}" xmlns:tds="{NS["tds"]}"'
        token = username_token(user, password)
        odd_user = username_token('ad\x01minSURROGATE', password)
        must = '<x:Foo xmlns:x="urn:x" s:mustUnderstand="true"/>'
        cases = [
            ('unknown operation', envelope('<tds:GetNoSuchThing/>', token)),
            ('unknown operation, odd user name', envelope('<tds:GetNoSuchThing/>', odd_user)),
            ('wrong password', envelope(SERVICES, username_token(user, password + 'x'))),
            ('wrong tag', envelope('<tds:GetServices><tds:Nope/></tds:GetServices>', token)),
            ('tag that is no XML text', envelope('<tds:GetServices><tds:N\x01o/></tds:GetServices>', token)),
            ('tag with a lone surrogate', envelope('<tds:GetServices><tds:XSURROGATE/></tds:GetServices>', token)),
            ('header that must be understood', envelope('<tds:GetSystemDateAndTime/>', token + must)),
            ('malformed', f'<s:Envelope {ns}><s:Header>{token}</s:Header><s:Body><tds:GetServices>'
                          '</s:Body></s:Envelope>'.encode()),
        ]
        for name, body in cases:
            with self.subTest(name):
                # A lone surrogate as some clients encode it (CESU-8).
                body = body.replace(b'SURROGATE', b'\xed\xa0\x80')
                status, _, answer = exchange(self.port, http_request(body))
                self.assertGreaterEqual(status, 400)
                self.assertNotIn(b'wsse:', answer)
                self.assertNotIn(b'UsernameToken', answer)
                self.assertNotIn(password.encode(), answer)
                ET.fromstring(answer)  # well-formed XML 1.0
                fault_of(status, answer)

    def test_a_request_with_thousands_of_attributes_is_refused_cheaply(self):
        attrs = ' '.join(f'a{i}="{i}"' for i in range(5000))
        flood = http_request(envelope(f'<tds:GetSystemDateAndTime {attrs}/>'))
        self.assertLess(len(flood), 65536)
        status, _, body = exchange(self.port, flood)
        f = fault_of(status, body)
        self.assertEqual((f.code, f.subcodes), (SENDER, [ter('OperationProhibited')]))
        self.assertEqual(f.detail, 'The request has too many attributes')
        # A flood of them on a few connections: memory stays put.
        pid = self.daemon.proc.pid  # unshare and sh exec the daemon

        def flood_client():
            with socket.create_connection(('127.0.0.1', self.port), timeout=PATIENCE) as s:
                a = Answers(s)
                for _ in range(25):
                    s.sendall(flood * 4)
                    for _ in range(4):
                        a.next()

        def wave():
            threads = [threading.Thread(target=flood_client) for _ in range(8)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()

        cpu = [0, 0]
        wave()
        before = rss_kb(pid)
        with open(f'/proc/{pid}/stat') as f:
            cpu[0] = sum(int(x) for x in f.read().split(')')[1].split()[11:13])
        for _ in range(3):
            wave()
        with open(f'/proc/{pid}/stat') as f:
            cpu[1] = sum(int(x) for x in f.read().split(')')[1].split()[11:13])
        after = rss_kb(pid)
        self.assertLess(after - before, 8192, (before, after))
        n = 3 * 8 * 100
        print(f'\n{n} requests of 5,000 attributes: daemon CPU {(cpu[1] - cpu[0]) * 10 / n:.2f} ms each, '
              f'RSS {before} -> {after} kB', file=sys.stderr)
        self.probe()


    def test_service_addresses_name_the_address_the_connection_arrived_on(self):
        # The Host header and an absolute target are the client's to choose:
        # an answer that named them would send clients wherever they say.
        token = username_token('admin', self.daemon.users['admin'])
        caps = envelope('<tds:GetCapabilities/>')
        stream = envelope('<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>'
                          '<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>'
                          '<trt:ProfileToken>Profile_1</trt:ProfileToken></trt:GetStreamUri>', token)
        for name, path, body, where in (
                ('Host header', '/onvif/device_service', caps, 'tds:Capabilities/tt:Device/tt:XAddr'),
                ('absolute target', 'http://evil.example:99/onvif/device_service', caps,
                 'tds:Capabilities/tt:Media/tt:XAddr'),
                ('stream address', '/onvif/services', stream, 'trt:MediaUri/tt:Uri')):
            with self.subTest(name):
                data = http_request(body, path=path).replace(b'Host: 127.0.0.1', b'Host: evil.example:99')
                status, _, answer = exchange(self.port, data)
                uri = text(onvif_client.parse_answer(status, answer), where)
                self.assertEqual(uri.split('/')[2].split(':')[0], '127.0.0.1', uri)

    def test_input_configurations_are_bounded_by_the_inputs(self):
        c = onvif_client.Client(self.daemon.device_url, 'admin', self.daemon.users['admin'], timeout=PATIENCE)
        try:
            r = c.call('<tmd:GetDigitalInputs/>', path='/onvif/services')
            tokens = [i.get('token') for i in r.findall('tmd:DigitalInputs', NS)]
            self.assertTrue(tokens)

            def configure(entries):
                return c.call('<tmd:SetDigitalInputConfigurations>' +
                              ''.join(f'<tmd:DigitalInputs token="{t}" IdleState="closed"/>' for t in entries) +
                              '</tmd:SetDigitalInputConfigurations>', path='/onvif/services')

            configure(tokens)  # one entry an input: served
            # More entries than inputs (each a valid token): refused before
            # the camera is asked about any of them.
            with self.assertRaises(Fault) as cm:
                configure(tokens * 245)
            self.assertEqual((cm.exception.code, cm.exception.subcodes), (SENDER, [ter('InvalidArgs')]))
        finally:
            c.close()


class SlowReaderTest(unittest.TestCase):
    def test_answers_nobody_reads_take_bounded_memory(self):
        # Clients that pipeline requests with a small receive window and
        # never read: the daemon holds a little output for each and reads no
        # more of their requests, and gives the memory back once they close.
        d = Daemon(send_timeout=60)
        pid = d.proc.pid
        try:
            for _ in range(20):
                self.assertEqual(probe_from(d.port, '127.0.0.1'), 200)
            before = rss_kb(pid)
            socks = [connect(d.port, '127.0.0.%d' % (1 + i % 3), rcvbuf=4096) for i in range(48)]
            request = http_request(envelope('<tds:GetSystemDateAndTime/>'))
            sent = pipeline_unread(socks, request * 600)
            time.sleep(0.5)
            during = rss_kb(pid)
            # Still served meanwhile, from another address.
            self.assertEqual(probe_from(d.port, '127.0.0.4'), 200)
            for s in socks:
                s.close()
            # Back to the idle figure once they are gone (AddressSanitizer's
            # allocator and shadow memory keep their pages: there only the
            # bound of the flood applies).
            with open(f'/proc/{pid}/maps') as f:
                returned = 16384 if 'libasan' in f.read() else 4096
            deadline = time.monotonic() + PATIENCE
            after = rss_kb(pid)
            while after > before + returned and time.monotonic() < deadline:
                time.sleep(0.2)
                after = rss_kb(pid)
            print(f'\n48 slow readers ({sum(sent) // len(request)} requests sent): '
                  f'RSS {before} kB idle, {during} kB during, {after} kB after', file=sys.stderr)
            # 48 connections at most a request, the read-ahead and the
            # output bound each (about 100 KiB), with room for the allocator.
            self.assertLess(during - before, 16384, (before, during))
            self.assertLess(after - before, returned, (before, after))
        finally:
            rc, log = d.stop()
        self.assertEqual(rc, 0, log)
        self.assertFalse(warnings_in(log), log)


class PartialRequestFloodTest(unittest.TestCase):
    def test_a_table_full_of_partial_requests_still_admits_a_new_client(self):
        # Two addresses open more connections than the table holds, each
        # with a request that never ends (a byte now and then); a client
        # from a third address is still served. Through each address's
        # share of the table (a quarter by default), and when the share is
        # the whole table, by closing the slowest partial request.
        for name, settings in (('default share', {}), ('share of the whole table', {'max_connections_per_address': 64})):
            with self.subTest(name):
                d = Daemon(max_connections=64, recv_timeout=60, transfer_timeout=120, **settings)
                stop = threading.Event()
                flood = []
                try:
                    for i in range(80):
                        s = connect(d.port, '127.0.0.%d' % (1 + i % 2))
                        s.sendall(b'POST / HTTP/1.1\r\nX-A: ')
                        flood.append(s)

                    def trickle():
                        while not stop.wait(0.5):
                            for s in flood:
                                try:
                                    s.send(b'a')
                                except OSError:
                                    pass

                    t = threading.Thread(target=trickle)
                    t.start()
                    try:
                        time.sleep(1)
                        self.assertEqual([probe_from(d.port, '127.0.0.3') for _ in range(5)], [200] * 5)
                    finally:
                        stop.set()
                        t.join()
                finally:
                    for s in flood:
                        s.close()
                    rc, log = d.stop()
                self.assertEqual(rc, 0, log)


class BusyUserTest(unittest.TestCase):
    def test_one_users_flood_does_not_lock_out_another(self):
        # A replay cache far too small for the flood: 1,024 tokens a user,
        # 9,000 tokens from admin, their Created moving forward in steps.
        users = {'admin': 'a-' + os.urandom(6).hex(), 'operator': 'o-' + os.urandom(6).hex()}
        d = Daemon(users=users, replay_tokens=2048)
        start = datetime.datetime.now(datetime.timezone.utc)

        def token(user, created):
            return username_token(user, users[user], nonce=os.urandom(16),
                                  created=created.strftime('%Y-%m-%dT%H:%M:%SZ'))

        try:
            refused = 0
            for batch in range(30):
                created = start + datetime.timedelta(seconds=-250 + 15 * batch)
                with socket.create_connection(('127.0.0.1', d.port), timeout=PATIENCE) as s:
                    a = Answers(s)
                    s.sendall(b''.join(http_request(envelope(SERVICES, token('admin', created)))
                                       for _ in range(300)))
                    for _ in range(300):
                        refused += a.next()[0] != 200
            self.assertEqual(refused, 0)
            c = onvif_client.Client(d.device_url, timeout=PATIENCE)
            try:
                # The other user's token of four minutes ago is still good...
                four_minutes_ago = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(minutes=4)
                c.call(SERVICES, header=token('operator', four_minutes_ago))
                # ...while the flood has narrowed the busy user's own window.
                with self.assertRaises(Fault):
                    c.call(SERVICES, header=token('admin', four_minutes_ago))
                c.call(SERVICES, header=token('admin', start + datetime.timedelta(seconds=200)))
            finally:
                c.close()
        finally:
            rc, log = d.stop()
        self.assertEqual(rc, 0, log)
        self.assertFalse(warnings_in(log), log)


class ConnectionLimitTest(unittest.TestCase):
    def test_the_longest_idle_connection_makes_room(self):
        d = Daemon(max_connections_per_address=4)
        req = http_request(envelope('<tds:GetSystemDateAndTime/>'))
        try:
            conns = []
            for _ in range(4):
                s = socket.create_connection(('127.0.0.1', d.port), timeout=PATIENCE)
                s.sendall(req)
                Answers(s).next()
                conns.append(s)
            # A fifth: the first (idle the longest) is closed for it.
            fifth = socket.create_connection(('127.0.0.1', d.port), timeout=PATIENCE)
            fifth.sendall(req)
            self.assertEqual(Answers(fifth).next()[0], 200)
            self.assertTrue(Answers(conns[0]).closed())
            for s in conns[1:]:
                s.sendall(req)
                self.assertEqual(Answers(s).next()[0], 200)
            # None idle, each with half a request in: the slowest of them (all
            # alike, so the oldest) is closed for a new one.
            for s in conns[1:] + [fifth]:
                s.sendall(b'POST / HTTP/1.1\r\n')
                time.sleep(0.05)
            time.sleep(0.5)
            sixth = socket.create_connection(('127.0.0.1', d.port), timeout=PATIENCE)
            sixth.sendall(req)
            self.assertEqual(Answers(sixth).next()[0], 200)
            self.assertTrue(Answers(conns[1]).closed())
            for s in conns + [fifth, sixth]:
                s.close()
            # None idle and none with a request coming in (answers that the
            # clients do not read): a new one is refused with 503.
            time.sleep(0.5)
            readers = [connect(d.port, rcvbuf=4096) for _ in range(4)]
            pipeline_unread(readers, req * 600)
            time.sleep(0.5)
            with socket.create_connection(('127.0.0.1', d.port), timeout=PATIENCE) as s:
                self.assertEqual(Answers(s).next()[0], 503)
            for s in readers:
                s.close()
        finally:
            rc, log = d.stop()
        self.assertEqual(rc, 0, log)


class TimeZoneTest(unittest.TestCase):
    def test_the_local_zone_follows_etc_localtime(self):
        # The zone comes from /etc/localtime (TZ would override it).
        saved = os.environ.pop('TZ', None)
        d = Daemon(timezone_refresh=1)
        if saved is not None:
            os.environ['TZ'] = saved
        c = d.client()
        # The daemon's /etc, as it sees it (its own overlay).
        etc = f'/proc/{d.proc.pid}/root/etc'

        def zone():
            r = c.call('<tds:GetSystemDateAndTime/>', auth=False)
            return text(r, 'tds:SystemDateAndTime/tt:TimeZone/tt:TZ')

        try:
            # A link to another zone, then a plain file with new contents.
            for target, copy, want in [('/usr/share/zoneinfo/Asia/Kolkata', False, 'IST-5:30'),
                                       ('/usr/share/zoneinfo/Asia/Tokyo', True, 'JST-9'),
                                       ('/usr/share/zoneinfo/Asia/Kolkata', True, 'IST-5:30')]:
                with self.subTest(target=target, copy=copy):
                    new = etc + '/localtime.new'
                    if copy:
                        shutil.copyfile(target, new)
                    else:
                        os.symlink(target, new)
                    os.replace(new, etc + '/localtime')
                    deadline = time.monotonic() + 30
                    while zone() != want and time.monotonic() < deadline:
                        time.sleep(0.2)
                    self.assertEqual(zone(), want)
        finally:
            c.close()
            rc, log = d.stop()
        self.assertEqual(rc, 0, log)


if __name__ == '__main__':
    unittest.main(verbosity=2)
