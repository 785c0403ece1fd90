#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: the daemon's WS-Discovery responder, in a network namespace
of its own (loopback only, with multicast), never on the machine's network.
The script enters the namespace itself."""
import os
import subprocess
import sys

if os.environ.get('KIV_DISCOVERY_NETNS') != '1':
    os.environ['KIV_DISCOVERY_NETNS'] = '1'
    flags = '-n' if os.geteuid() == 0 else '-rn'
    os.execvp('unshare', ['unshare', flags, sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

import hashlib  # noqa: E402
import tempfile  # noqa: E402
import queue  # noqa: E402
import socket  # noqa: E402
import threading  # noqa: E402
import time  # noqa: E402
import unittest  # noqa: E402
import uuid  # noqa: E402
import xml.etree.ElementTree as ET  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import Camera, CameraDaemonTest, CameraTest, Daemon, warnings_in  # noqa: E402
from onvif_client import NS  # noqa: E402
from test_clients import node_client  # noqa: E402

GROUP, PORT = '239.255.255.250', 3702
D = 'http://schemas.xmlsoap.org/ws/2005/04/discovery'
A = 'http://schemas.xmlsoap.org/ws/2004/08/addressing'
DN = 'http://www.onvif.org/ver10/network/wsdl'
WSD = {'s': NS['s'], 'a': A, 'd': D}
PREFIXES = {**NS, **WSD}


def text(elem, path):
    found = elem.find(path, PREFIXES)
    return None if found is None else found.text


def loopback_with_multicast():
    # Refuse to run anywhere but in a namespace of our own.
    names = [n for _, n in socket.if_nameindex()]
    if names != ['lo']:
        raise RuntimeError(f'not in a network namespace of our own: {names}')
    subprocess.run(['ip', 'link', 'set', 'lo', 'up', 'multicast', 'on'], check=True)
    subprocess.run(['ip', 'route', 'add', '239.0.0.0/8', 'dev', 'lo', 'src', '127.0.0.1'], check=True)


def probe(message_id, types='dn:NetworkVideoTransmitter', scopes=None, match_by=None):
    t = f'<d:Types xmlns:dn="{DN}" xmlns:tds="{NS["tds"]}">{types}</d:Types>' if types is not None else ''
    by = f' MatchBy="{match_by}"' if match_by else ''
    s = f'<d:Scopes{by}>{scopes}</d:Scopes>' if scopes is not None else ''
    return (f'<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="{NS["s"]}" xmlns:a="{A}" xmlns:d="{D}">'
            f'<s:Header><a:Action s:mustUnderstand="1">{D}/Probe</a:Action><a:MessageID>{message_id}</a:MessageID>'
            f'<a:To s:mustUnderstand="1">urn:schemas-xmlsoap-org:ws:2005:04:discovery</a:To></s:Header>'
            f'<s:Body><d:Probe>{t}{s}</d:Probe></s:Body></s:Envelope>').encode()


def new_id():
    return 'urn:uuid:' + str(uuid.uuid4())


def endpoint_of(serial):
    """The endpoint address the daemon derives from a serial number: a
    name-based UUID of it."""
    digest = hashlib.sha1(b'kivutil ONVIF device ' + serial.encode()).digest()
    return 'urn:uuid:' + str(uuid.UUID(bytes=digest[:16], version=5))


def action(msg):
    return text(msg, 's:Header/a:Action') if msg is not None else None


class Prober:
    """A client's socket on an ephemeral port: sends probes (multicast or
    directed) and reads the answers sent back to it. Each prober has a
    loopback address of its own, so that the answers each source is allowed
    are its own."""
    count = 0

    def __init__(self):
        Prober.count += 1
        self.address = f'127.0.{Prober.count // 250}.{Prober.count % 250 + 2}'
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton('127.0.0.1'))
        self.sock.bind((self.address, 0))
        self.sock.settimeout(20)

    def send(self, data, to=(GROUP, PORT)):
        self.sock.sendto(data, to)

    def answer(self):
        data, _ = self.sock.recvfrom(65536)
        return ET.fromstring(data)

    def close(self):
        self.sock.close()


class Announcements:
    """A socket in the multicast group that collects every Hello and Bye
    (and skips the probes heard there) on a thread of its own, so that a
    flood of probes cannot push an announcement out of its buffer."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(('', PORT))
        self.sock.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                             socket.inet_aton(GROUP) + socket.inet_aton('127.0.0.1'))
        self.heard = queue.Queue()
        self.thread = threading.Thread(target=self.listen, daemon=True)
        self.thread.start()

    def listen(self):
        while True:
            try:
                data = self.sock.recv(65536)
            except OSError:
                return
            try:
                msg = ET.fromstring(data)
            except ET.ParseError:
                continue  # what the tests sent to the group on purpose
            if action(msg) in (f'{D}/Hello', f'{D}/Bye'):
                self.heard.put(msg)

    def next(self, kind):
        msg = self.heard.get(timeout=20)
        assert action(msg) == f'{D}/{kind}', action(msg)
        return msg

    def close(self):
        self.sock.close()


def udp_port_bound(port):
    with open('/proc/net/udp') as f:
        return any(line.split()[1].endswith(':%04X' % port) for line in f.readlines()[1:])


def setUpModule():
    loopback_with_multicast()


class DiscoveryTest(CameraDaemonTest):
    # All sources together may get many answers here; what one source
    # may get is the responder's fixed limit.
    daemon_settings = {'discovery': 'true', 'discovery_rate': 1000}

    @classmethod
    def prepare(cls):
        cls.group = Announcements()
        cls.addClassCleanup(cls.group.close)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.hello = cls.group.next('Hello')

    @classmethod
    def stop_daemon(cls):
        super().stop_daemon()
        endpoint = text(cls.group.next('Bye'), 's:Body/d:Bye/a:EndpointReference/a:Address')
        assert endpoint == text(cls.hello, 's:Body/d:Hello/a:EndpointReference/a:Address'), endpoint

    def setUp(self):
        super().setUp()
        self.prober = Prober()

    def tearDown(self):
        self.prober.close()
        super().tearDown()

    def fresh_prober(self):
        self.prober.close()
        self.prober = Prober()

    def scopes(self):
        c = self.daemon.client()
        try:
            return [text(s, 'tt:ScopeItem') for s in c.call('<tds:GetScopes/>').findall('tds:Scopes', NS)]
        finally:
            c.close()

    def match(self, message_id, **kw):
        """Sends a probe that matches and returns the ProbeMatch answering it."""
        self.prober.send(probe(message_id, **kw))
        answer = self.prober.answer()
        self.assertEqual(action(answer), f'{D}/ProbeMatches')
        self.assertEqual(text(answer, 's:Header/a:RelatesTo'), message_id)
        return answer.find('s:Body/d:ProbeMatches/d:ProbeMatch', WSD)

    def test_hello_announces_the_device(self):
        hello = self.hello.find('s:Body/d:Hello', WSD)
        self.assertEqual(text(hello, 'd:XAddrs'), self.daemon.device_url)
        self.assertEqual(text(hello, 'd:Scopes').split(), self.scopes())
        self.assertEqual(text(hello, 'd:Types'), 'dn:NetworkVideoTransmitter tds:Device')

    def test_the_endpoint_comes_from_the_serial_number(self):
        serial = 'root.Properties.System.SerialNumber'
        self.assertEqual(text(self.hello, 's:Body/d:Hello/a:EndpointReference/a:Address'),
                         endpoint_of(self.camera.parameter(serial)))
        # A camera without one (the parameter service's placeholder) gets an
        # endpoint of its own, not the one every such camera would share.
        camera = Camera()
        camera.set_parameter(serial, 'Param Not Available')
        daemon = Daemon(camera=camera, discovery='true')
        try:
            hello = self.group.next('Hello')
        finally:
            rc, log = daemon.stop()
            camera.stop()
        self.group.next('Bye')
        self.assertEqual(rc, 0, log)
        endpoint = text(hello, 's:Body/d:Hello/a:EndpointReference/a:Address')
        self.assertRegex(endpoint, r'^urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$')
        self.assertNotEqual(endpoint, endpoint_of('Param Not Available'))

    def test_a_matching_probe_is_answered_with_the_device(self):
        for name, to in (('multicast', (GROUP, PORT)), ('directed', ('127.0.0.1', PORT))):
            with self.subTest(name):
                self.fresh_prober()
                message_id = new_id()
                self.prober.send(probe(message_id), to)
                answer = self.prober.answer()
                self.assertEqual(text(answer, 's:Header/a:RelatesTo'), message_id)
                m = answer.find('s:Body/d:ProbeMatches/d:ProbeMatch', WSD)
                self.assertEqual(text(m, 'd:XAddrs'), self.daemon.device_url)
                self.assertEqual(text(m, 'd:Scopes').split(), self.scopes())
                self.assertEqual(text(m, 'a:EndpointReference/a:Address'),
                                 text(self.hello, 's:Body/d:Hello/a:EndpointReference/a:Address'))
                self.assertEqual(text(m, 'd:MetadataVersion'), text(self.hello, 's:Body/d:Hello/d:MetadataVersion'))

    def test_only_matching_probes_are_answered(self):
        rfc, exact = f'{D}/rfc3986', f'{D}/strcmp0'
        cases = [
            # (name, probe arguments, answered)
            ('device type', {'types': 'tds:Device'}, True),
            ('both types', {'types': 'dn:NetworkVideoTransmitter tds:Device'}, True),
            ('no types', {'types': None}, True),
            ('type in the default namespace', {'types': 'NetworkVideoTransmitter'}, False),
            ('foreign type', {'types': 'dn:NetworkVideoDisplay'}, False),
            ('type with an undeclared prefix', {'types': 'x:NetworkVideoTransmitter'}, False),
            ('scope path prefix', {'scopes': 'onvif://www.onvif.org/location/building'}, True),
            ('scope with other case in the authority', {'scopes': 'onvif://WWW.ONVIF.ORG/hardware'}, True),
            ('part of a segment', {'scopes': 'onvif://www.onvif.org/location/build'}, False),
            ('one scope of two unmatched', {'scopes': 'onvif://www.onvif.org/type onvif://www.onvif.org/x'}, False),
            ('explicit rfc3986', {'scopes': 'onvif://www.onvif.org/name', 'match_by': rfc}, True),
            ('exact match', {'scopes': 'onvif://www.onvif.org/hardware/EMU-1', 'match_by': exact}, True),
            ('exact match of a prefix', {'scopes': 'onvif://www.onvif.org/hardware', 'match_by': exact}, False),
            ('unknown matching rule', {'scopes': 'onvif://www.onvif.org/name', 'match_by': 'urn:x:ldap'}, False),
        ]
        for name, kw, answered in cases:
            with self.subTest(name):
                self.fresh_prober()
                first = new_id()
                self.prober.send(probe(first, **kw))
                # Probes are answered in order: the answer to a matching probe
                # sent next shows whether the first was answered.
                second = new_id()
                self.prober.send(probe(second))
                got = text(self.prober.answer(), 's:Header/a:RelatesTo')
                self.assertEqual(got, first if answered else second)
                if answered:
                    self.assertEqual(text(self.prober.answer(), 's:Header/a:RelatesTo'), second)

    def test_what_is_no_probe_is_dropped(self):
        cases = [
            ('garbage', b'\x00\xffnot xml at all Probe'),
            ('cut short', probe(new_id())[:200]),
            ('other action', probe(new_id()).replace(b'd:Probe>', b'd:Resolve>')),
            ('oversized', probe(new_id()).replace(b'<d:Probe>', b'<d:Probe>' + b'<!--' + b'x' * 9000 + b'-->')),
            ('deeply nested', probe(new_id()).replace(b'<d:Probe>', b'<d:Probe>' + b'<x>' * 100 + b'</x>' * 100)),
            ('too many scopes', probe(new_id(), scopes=' '.join(['onvif://www.onvif.org/type'] * 100))),
            # The answer echoes the MessageID: only a short URI is answered.
            ('MessageID of 4,096 quotes', probe('"' * 4096)),
            ('MessageID over 256 characters', probe('urn:uuid:' + 'a' * 300)),
            ('MessageID that is no URI', probe('no uri at all')),
            ('MessageID with markup', probe('urn:x:&lt;a&gt;')),
            ('no MessageID', probe('')),
        ]
        for name, data in cases:
            with self.subTest(name):
                self.fresh_prober()
                self.prober.send(data)
                message_id = new_id()
                self.assertIsNotNone(self.match(message_id))

    def test_scope_changes_raise_the_metadata_version(self):
        extra = 'onvif://www.onvif.org/name/discovery-extra'
        add = f'<tds:AddScopes><tds:ScopeItem>{extra}</tds:ScopeItem></tds:AddScopes>'
        remove = f'<tds:RemoveScopes><tds:ScopeItem>{extra}</tds:ScopeItem></tds:RemoveScopes>'
        c = self.daemon.client()
        try:
            first = int(text(self.match(new_id()), 'd:MetadataVersion'))
            # Added and removed between two probes: the scopes are the same
            # again, but they changed.
            c.call(add)
            c.call(remove)
            second = int(text(self.match(new_id()), 'd:MetadataVersion'))
            c.call(add)
            m = self.match(new_id())
            self.assertIn(extra, text(m, 'd:Scopes').split())
            self.assertGreater(second, first)
            self.assertGreater(int(text(m, 'd:MetadataVersion')), second)
            # A probe for the new scope finds the device.
            self.assertIsNotNone(self.match(new_id(), scopes=extra))
        finally:
            c.call(remove)
            c.close()
        # Each change was announced.
        for _ in range(4):
            self.group.next('Hello')

    def test_a_device_that_is_not_discoverable_answers_no_probe(self):
        mode = '<tds:SetDiscoveryMode><tds:DiscoveryMode>%s</tds:DiscoveryMode></tds:SetDiscoveryMode>'
        c = self.daemon.client()
        try:
            c.call(mode % 'NonDiscoverable')
            self.assertEqual(text(c.call('<tds:GetDiscoveryMode/>'), 'tds:DiscoveryMode'), 'NonDiscoverable')
            for to in ((GROUP, PORT), ('127.0.0.1', PORT)):
                self.prober.send(probe(new_id()), to)
            self.prober.sock.settimeout(2)
            with self.assertRaises(socket.timeout):
                self.prober.answer()
        finally:
            c.call(mode % 'Discoverable')
            c.close()
        self.group.next('Hello')
        self.fresh_prober()
        self.assertIsNotNone(self.match(new_id()))

    def test_a_device_started_not_discoverable_says_no_hello(self):
        camera = Camera()
        with tempfile.TemporaryDirectory(prefix='kiv-e2e-state-') as state:
            with open(os.path.join(state, 'discovery_mode'), 'w') as f:
                f.write('NonDiscoverable\n')
            daemon = Daemon(camera=camera, discovery='true', state_dir=state)
            try:
                c = daemon.client()
                c.call('<tds:SetDiscoveryMode><tds:DiscoveryMode>Discoverable</tds:DiscoveryMode>'
                       '</tds:SetDiscoveryMode>')
                c.close()
            finally:
                rc, log = daemon.stop()
                camera.stop()
        self.assertEqual(rc, 0, log)
        # Made discoverable, it said Hello, and Bye when it stopped; one
        # Hello before the Bye, so it said none when it started.
        self.group.next('Hello')
        self.group.next('Bye')

    def test_answers_are_rate_limited(self):
        # A flood from one source gets a few answers, not one per probe; the
        # other sources are still answered.
        flood = Prober()
        try:
            for _ in range(200):
                flood.send(probe(new_id()))
            flood.sock.settimeout(2)
            answers = 0
            try:
                while True:
                    flood.answer()
                    answers += 1
            except socket.timeout:
                pass
        finally:
            flood.close()
        self.assertGreater(answers, 0)
        self.assertLess(answers, 50)
        self.assertIsNotNone(self.match(new_id()))

    def test_a_sources_budget_is_spent_before_its_datagrams_are_parsed(self):
        # Datagrams that look like probes but are none cost their source its
        # answers as probes do, so that a flood of them costs no parsing.
        for _ in range(5):
            self.prober.send(probe(new_id())[:-40])
        self.prober.send(probe(new_id()))
        self.prober.sock.settimeout(2)
        with self.assertRaises(socket.timeout):
            self.prober.answer()
        self.fresh_prober()
        self.assertIsNotNone(self.match(new_id()))

    def test_metadata_version_changes_with_the_scopes(self):
        before = self.match(new_id())
        self.fresh_prober()
        self.assertEqual(text(self.match(new_id()), 'd:MetadataVersion'), text(before, 'd:MetadataVersion'))
        old = self.camera.parameter('root.Onvif.Location')
        self.camera.set_parameter('root.Onvif.Location', 'building/roof')
        try:
            self.fresh_prober()
            after = self.match(new_id(), scopes='onvif://www.onvif.org/location/building/roof')
            self.assertIn('onvif://www.onvif.org/location/building/roof', text(after, 'd:Scopes').split())
            self.assertGreater(int(text(after, 'd:MetadataVersion')), int(text(before, 'd:MetadataVersion')))
        finally:
            self.camera.set_parameter('root.Onvif.Location', old)

    def test_node_onvif_finds_the_camera(self):
        got = node_client('discover', '3000')
        devices = got['devices']
        self.assertEqual(len(devices), 1, devices)
        self.assertEqual(devices[0]['xaddrs'], [self.daemon.device_url])
        self.assertEqual(devices[0]['scopes'], self.scopes())
        self.assertEqual(devices[0]['hardware'], self.camera.parameter('root.Brand.ProdNbr'))


# A client's side of a link, in a network namespace of its own: sends one
# probe from its address to the group and prints the first answer, listens
# in the group and prints the first Hello, or asks the device service at a
# URL for the time and prints the answer.
CLIENT = r'''
import socket, sys, urllib.request
mode, source, timeout = sys.argv[1], sys.argv[2], float(sys.argv[3])
if mode == 'time':
    request = urllib.request.Request(source, data=sys.stdin.buffer.read(),
                                     headers={'Content-Type': 'application/soap+xml'})
    sys.stdout.buffer.write(urllib.request.urlopen(request, timeout=timeout).read())
    sys.exit(0)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
if mode == 'probe':
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(source))
    s.bind((source, 0))
    s.sendto(sys.stdin.buffer.read(), ('239.255.255.250', 3702))
else:
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('', 3702))
    s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton('239.255.255.250') + socket.inet_aton(source))
    print('ready', flush=True)
s.settimeout(timeout)
try:
    while True:
        data = s.recv(65536)
        if mode == 'probe' or b'/discovery/Hello<' in data:
            sys.stdout.buffer.write(data)
            break
except socket.timeout:
    pass
'''


TIME_REQUEST = (f'<s:Envelope xmlns:s="{NS["s"]}"><s:Body><GetSystemDateAndTime xmlns="{NS["tds"]}"/></s:Body>'
                '</s:Envelope>').encode()


class InterfaceTest(CameraTest):
    """The daemon on an interface's address or on 0.0.0.0, with two links
    (veth pairs) to clients in another namespace: 10.99.1.0/24 and
    10.99.2.0/24, the daemon's side .1, the client's .2."""

    LINKS = {'a': ('10.99.1.1', '10.99.1.2'), 'b': ('10.99.2.1', '10.99.2.2')}

    @classmethod
    def setUpClass(cls):
        cls.clients = subprocess.Popen(['unshare', '-n', 'sleep', 'infinity'])
        cls.addClassCleanup(cls.clients.wait)
        cls.addClassCleanup(cls.clients.kill)
        pid = str(cls.clients.pid)
        # The sleeper has its own namespace once /proc shows another one.
        for _ in range(100):
            if os.readlink(f'/proc/{pid}/ns/net') != os.readlink('/proc/self/ns/net'):
                break
            time.sleep(0.05)
        for name, (ours, theirs) in cls.LINKS.items():
            run = lambda *argv: subprocess.run(argv, check=True)  # noqa: E731
            run('ip', 'link', 'add', f'kiv{name}0', 'type', 'veth', 'peer', 'name', f'kiv{name}1')
            cls.addClassCleanup(run, 'ip', 'link', 'delete', f'kiv{name}0')
            run('ip', 'link', 'set', f'kiv{name}1', 'netns', pid)
            run('ip', 'address', 'add', ours + '/24', 'dev', f'kiv{name}0')
            run('ip', 'link', 'set', f'kiv{name}0', 'up')
            run('nsenter', '-t', pid, '-n', 'ip', 'address', 'add', theirs + '/24', 'dev', f'kiv{name}1')
            run('nsenter', '-t', pid, '-n', 'ip', 'link', 'set', f'kiv{name}1', 'up')
        super().setUpClass()

    def client(self, mode, source, timeout):
        return subprocess.Popen(['nsenter', '-t', str(self.clients.pid), '-n', '/usr/bin/python3', '-c', CLIENT, mode,
                                 source, str(timeout)], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def test_discovery_answers_on_the_interfaces_of_the_address(self):
        cases = [
            # (listening address, {link: the device service host its clients get, None: not answered})
            ('0.0.0.0', {'a': '10.99.1.1', 'b': '10.99.2.1'}),
            ('10.99.1.1', {'a': '10.99.1.1', 'b': None}),
            ('10.99.2.1', {'a': None, 'b': '10.99.2.1'}),
        ]
        for address, answered in cases:
            with self.subTest(address):
                hello_a = self.client('listen', self.LINKS['a'][1], 20 if answered['a'] else 3)
                self.assertEqual(hello_a.stdout.readline(), b'ready\n')
                daemon = Daemon(camera=self.camera, address=address, discovery='true', discovery_rate=1000)
                try:
                    hello, _ = hello_a.communicate(timeout=30)
                    if answered['a']:
                        msg = ET.fromstring(hello)
                        self.assertEqual(text(msg, 's:Body/d:Hello/d:XAddrs'),
                                         f'http://{answered["a"]}:{daemon.port}/onvif/device_service')
                    else:
                        self.assertEqual(hello, b'', 'a Hello on a link the daemon does not serve')
                    for link, host in answered.items():
                        message_id = new_id()
                        prober = self.client('probe', self.LINKS[link][1], 20 if host else 3)
                        got, _ = prober.communicate(probe(message_id), timeout=30)
                        if host is None:
                            self.assertEqual(got, b'', f'answered on link {link}')
                            continue
                        answer = ET.fromstring(got)
                        self.assertEqual(text(answer, 's:Header/a:RelatesTo'), message_id)
                        self.assertEqual(text(answer, 's:Body/d:ProbeMatches/d:ProbeMatch/d:XAddrs'),
                                         f'http://{host}:{daemon.port}/onvif/device_service')
                        # The client on that link reaches the device service there.
                        asked = self.client('time', text(answer, 's:Body/d:ProbeMatches/d:ProbeMatch/d:XAddrs'), 20)
                        got, _ = asked.communicate(TIME_REQUEST, timeout=30)
                        self.assertEqual(asked.returncode, 0)
                        self.assertIsNotNone(ET.fromstring(got).find('s:Body/tds:GetSystemDateAndTimeResponse', PREFIXES))
                finally:
                    if hello_a.poll() is None:
                        hello_a.kill()
                        hello_a.wait()
                    rc, log = daemon.stop()
                self.assertEqual(rc, 0, log)
                self.assertFalse(warnings_in(log), log)


class FloodTest(unittest.TestCase):
    def test_a_flood_from_new_sources_leaves_a_known_source_answered(self):
        # A small budget of all sources together (2 answers a second, a
        # burst of 4): 300 probes from as many new sources take the share
        # left to new sources, and a client heard from before is still
        # answered from the share kept for such sources.
        camera = Camera()
        daemon = Daemon(camera=camera, discovery='true', discovery_rate=2)
        known = Prober()
        flood = []
        try:
            first = new_id()
            known.send(probe(first), ('127.0.0.1', PORT))
            self.assertEqual(text(known.answer(), 's:Header/a:RelatesTo'), first)
            for i in range(300):
                s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                s.bind((f'127.1.{i // 250}.{i % 250 + 1}', 0))
                s.sendto(probe(new_id()), ('127.0.0.1', PORT))
                flood.append(s)
            time.sleep(0.5)  # the flood is read (the socket's buffer holds a part of it)
            ids = [new_id() for _ in range(2)]
            for message_id in ids:
                known.send(probe(message_id), ('127.0.0.1', PORT))
            self.assertEqual([text(known.answer(), 's:Header/a:RelatesTo') for _ in ids], ids)
        finally:
            for s in flood:
                s.close()
            known.close()
            rc, log = daemon.stop()
            camera.stop()
        self.assertEqual(rc, 0, log)
        self.assertFalse(warnings_in(log), log)


class DefaultTest(unittest.TestCase):
    def test_discovery_is_off_by_default(self):
        camera = Camera()
        d = Daemon(camera=camera)
        try:
            self.assertFalse(udp_port_bound(PORT))
        finally:
            rc, log = d.stop()
            camera.stop()
        self.assertEqual(rc, 0, log)


if __name__ == '__main__':
    unittest.main(verbosity=2)
