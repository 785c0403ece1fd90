#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: what the ONVIF documents require of the device and device
I/O services and of discovery, one case per requirement, each naming its
document and section. The script runs in a network namespace of its own
(loopback with multicast), which it enters itself, so that the discovery
cases never reach the machine's network."""
import os
import sys

if os.environ.get('KIV_DISCOVERY_NETNS') != '1':
    os.environ['KIV_DISCOVERY_NETNS'] = '1'
    flags = '-n' if os.geteuid() == 0 else '-rn'
    os.execvp('unshare', ['unshare', flags, sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

import glob  # noqa: E402
import subprocess  # noqa: E402
import tempfile  # noqa: E402
import unittest  # noqa: E402
import xml.etree.ElementTree as ET  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import daemon_fixture  # noqa: E402
from daemon_fixture import Camera, CameraDaemonTest, Daemon, stop_cleanly  # noqa: E402
from onvif_client import NS, Fault  # noqa: E402
from test_daemon import ROW_PATHS, service_table  # noqa: E402
from test_discovery import (D, WSD, Announcements, Prober, loopback_with_multicast, new_id, probe,  # noqa: E402
                            text)

ONVIF = 'onvif://www.onvif.org/'
PROFILE_S = ONVIF + 'Profile/Streaming'
RECEIVER = (NS['s'], 'Receiver')
SENDER = (NS['s'], 'Sender')
WSDL = 'http://schemas.xmlsoap.org/wsdl/'
WSDL_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'onvif')


def ter(*names):
    return [(NS['ter'], n) for n in names]


def wsdl_operations():
    """Every operation of every WSDL in the tree's ONVIF copies, as (file,
    operation, (namespace, local name) of its request element); messages
    are looked up across the files, as the event WSDL takes some from
    WS-BaseNotification's."""
    messages, operations = {}, []
    for path in sorted(glob.glob(os.path.join(WSDL_DIR, '**', '*.wsdl'), recursive=True)):
        prefixes = dict(ns for _, ns in ET.iterparse(path, events=['start-ns']))
        root = ET.parse(path).getroot()
        tns = root.get('targetNamespace')

        def qname(value):
            prefix, _, local = value.rpartition(':')
            return prefixes.get(prefix, ''), local
        for m in root.findall(f'{{{WSDL}}}message'):
            part = m.find(f'{{{WSDL}}}part')
            if part is not None and part.get('element'):
                messages[(tns, m.get('name'))] = qname(part.get('element'))
        for op in root.findall(f'{{{WSDL}}}portType/{{{WSDL}}}operation'):
            request = op.find(f'{{{WSDL}}}input')
            if request is not None:
                operations.append((os.path.relpath(path, WSDL_DIR), op.get('name'), qname(request.get('message'))))
    return [(f, name, messages.get(message)) for f, name, message in operations]


def setUpModule():
    loopback_with_multicast()


def scopes_of(client):
    return [(text(s, 'tt:ScopeDef'), text(s, 'tt:ScopeItem'))
            for s in client.call('<tds:GetScopes/>').findall('tds:Scopes', NS)]


class DiscoveryConformanceTest(CameraDaemonTest):
    """A discoverable daemon and a listener in the multicast group."""
    daemon_settings = {'discovery': 'true', 'discovery_rate': 1000}

    @classmethod
    def prepare(cls):
        cls.group = Announcements()
        cls.addClassCleanup(cls.group.close)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.hello = cls.group.next('Hello')

    def setUp(self):
        super().setUp()
        self.prober = Prober()

    def tearDown(self):
        self.prober.close()
        super().tearDown()

    def answered(self, **kw):
        """Whether a probe is answered: the answer to a matching probe sent
        next shows whether the first one was. Each from a source of its own,
        within the answers one source is allowed."""
        self.prober.close()
        self.prober = Prober()
        first, second = new_id(), new_id()
        self.prober.send(probe(first, **kw))
        self.prober.send(probe(second))
        got = text(self.prober.answer(), 's:Header/a:RelatesTo')
        if got == first:
            self.prober.answer()
        return got == first

    def test_profile_scope_is_fixed_and_announced(self):
        # Core.xml, Device discovery, Hello, Scopes: "at least one fixed
        # entry ... of the profile, hardware and name categories". The
        # camera streams through media (Profile S); it has no H.265 or
        # metadata stream, so it claims no Profile T.
        scopes = scopes_of(self.client)
        self.assertIn(('Fixed', PROFILE_S), scopes)
        self.assertNotIn(ONVIF + 'Profile/T', [s for _, s in scopes])
        self.assertIn(PROFILE_S, text(self.hello, 's:Body/d:Hello/d:Scopes').split())

    def test_a_probe_for_the_profile_is_answered(self):
        # Core.xml, Device discovery, Probe and Probe Match (the rfc3986 rule).
        for scopes in (PROFILE_S, ONVIF + 'Profile', ONVIF + 'Profile/Streaming ' + ONVIF + 'hardware'):
            with self.subTest(scopes=scopes):
                self.assertTrue(self.answered(scopes=scopes))
        self.assertFalse(self.answered(scopes=ONVIF + 'Profile/T'))

    def test_a_scope_change_is_announced_with_hello(self):
        # Core.xml, Device discovery, Modes of operation: a discoverable
        # device "sends its Status changes according to [WS-Discovery]"; a
        # Hello with the raised metadata version.
        extra = ONVIF + 'location/conformance-hello'
        before = int(text(self.hello, 's:Body/d:Hello/d:MetadataVersion'))
        try:
            for call in (f'<tds:AddScopes><tds:ScopeItem>{extra}</tds:ScopeItem></tds:AddScopes>',
                         f'<tds:SetScopes><tds:Scopes>{extra}/2</tds:Scopes></tds:SetScopes>'):
                with self.subTest(call=call):
                    self.call(call)
                    hello = self.group.next('Hello').find('s:Body/d:Hello', WSD)
                    self.assertEqual(text(hello, 'd:Scopes').split(), [s for _, s in scopes_of(self.client)])
                    version = int(text(hello, 'd:MetadataVersion'))
                    self.assertGreater(version, before)
                    before = version
        finally:
            self.call(f'<tds:RemoveScopes><tds:ScopeItem>{extra}/2</tds:ScopeItem></tds:RemoveScopes>')
            self.group.next('Hello')

    def test_the_endpoint_reference_is_the_one_discovery_announces(self):
        # Core.xml, Device management, Security, Get endpoint reference
        # (PRE_AUTH): the address property of the device service's endpoint
        # reference.
        anonymous = self.daemon.client(user=None)
        try:
            guid = text(self.call('<tds:GetEndpointReference/>', anonymous), 'tds:GUID')
        finally:
            anonymous.close()
        self.assertEqual(guid, text(self.hello, 's:Body/d:Hello/a:EndpointReference/a:Address'))

    def test_discoverable_again_says_hello(self):
        # Core.xml, Device discovery, Modes of operation: a device in
        # discoverable mode sends multicast Hello messages; one that turns
        # discoverable again announces itself.
        mode = '<tds:SetDiscoveryMode><tds:DiscoveryMode>%s</tds:DiscoveryMode></tds:SetDiscoveryMode>'
        self.call(mode % 'NonDiscoverable')
        self.call(mode % 'Discoverable')
        hello = self.group.next('Hello')
        self.assertEqual(text(hello, 's:Body/d:Hello/a:EndpointReference/a:Address'),
                         text(self.hello, 's:Body/d:Hello/a:EndpointReference/a:Address'))
        self.assertEqual(text(hello, 's:Body/d:Hello/d:XAddrs'), self.daemon.device_url)


class DeviceConformanceTest(CameraDaemonTest):
    @classmethod
    def setUpClass(cls):
        cls.services, cls.rows = service_table()
        super().setUpClass()

    def test_every_operation_of_every_wsdl_has_a_row(self):
        # Core.xml, Interface, Services requirements: "the device shall
        # respond to all commands defined in the corresponding service WSDL".
        # A request element without a row is answered UnknownAction.
        have = {(ns, name) for ns, name, _ in self.rows}
        operations = wsdl_operations()
        self.assertGreater(len(operations), 300)
        missing = [(f, name, element) for f, name, element in operations if element not in have]
        self.assertEqual(missing, [])

    def test_operations_not_implemented_answer_action_not_supported(self):
        # Core.xml, Interface, Services requirements and Error handling,
        # Generic faults: env:Receiver, ter:ActionNotSupported.
        for ns, name in [(NS['tds'], 'GetUserRoles'), (NS['tds'], 'SetUserRole'), (NS['tds'], 'DeleteUserRole'),
                         (NS['tds'], 'UpgradeFirmware'), (NS['tr2'], 'SetEQPresetConfiguration')]:
            with self.subTest(name):
                self.assertFault(f'<x:{name} xmlns:x="{ns}"/>', RECEIVER, ter('ActionNotSupported'),
                                 path=ROW_PATHS[ns])

    def test_writes_without_their_list_are_refused(self):
        # devicemgmt.wsdl and deviceio.wsdl: each list below is minOccurs 1;
        # Core.xml, Error handling, Generic faults: env:Sender,
        # ter:InvalidArgs for a missing argument. Nothing is changed.
        scopes = scopes_of(self.client)
        for name, ns in [('SetScopes', NS['tds']), ('AddScopes', NS['tds']), ('RemoveScopes', NS['tds']),
                         ('CreateUsers', NS['tds']), ('DeleteUsers', NS['tds']), ('SetUser', NS['tds']),
                         ('SetNetworkProtocols', NS['tds']), ('SetDigitalInputConfigurations', NS['tmd'])]:
            with self.subTest(name):
                self.assertFault(f'<x:{name} xmlns:x="{ns}"/>', SENDER, ter('InvalidArgs'), path=ROW_PATHS[ns])
        self.assertEqual(scopes_of(self.client), scopes)

    def test_device_io_lists_the_sources_it_counts(self):
        # DeviceIo.xml, VideoSources and AudioSources: a device with video
        # (audio) inputs shall list them through GetVideoSources
        # (GetAudioSources), and GetServiceCapabilities counts them. Audio
        # is claimed only where it can be streamed: while media serves no
        # audio source, none.
        caps = self.call('<tmd:GetServiceCapabilities/>', path=ROW_PATHS[NS['tmd']]).find('tmd:Capabilities', NS)
        old = self.call('<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>').find(
            'tds:Capabilities/tt:Extension/tt:DeviceIO', NS)
        media = [s.get('token') for s in self.call('<trt:GetVideoSources/>', path=ROW_PATHS[NS['trt']]).findall(
            'trt:VideoSources', NS)]
        try:
            self.call('<trt:GetAudioSources/>', path=ROW_PATHS[NS['trt']])
            media_audio = True
        except Fault:
            media_audio = False
        for kind, media_tokens in (('Video', media), ('Audio', None)):
            with self.subTest(kind):
                r = self.call(f'<tmd:Get{kind}Sources/>', path=ROW_PATHS[NS['tmd']])
                tokens = [t.text for t in r.findall('tmd:Token', NS)]
                if media_tokens is not None:
                    self.assertGreater(len(tokens), 0)
                    self.assertEqual(tokens, media_tokens)
                elif not media_audio:
                    self.assertEqual(tokens, [])
                self.assertEqual(caps.get(f'{kind}Sources'), str(len(tokens)))
                self.assertEqual(text(old, f'tt:{kind}Sources'), str(len(tokens)))

    def test_set_network_interfaces_with_link_and_ipv6(self):
        # Core.xml, Device management, Network, SetNetworkInterfaces: a
        # schema-valid Link or IPv6 element is taken where the camera can do
        # what it says (a negotiated link, IPv6 off) and refused with the
        # faults the section names where it cannot.
        interfaces = self.call('<tds:GetNetworkInterfaces/>')
        token = interfaces.find('tds:NetworkInterfaces', NS).get('token')
        link = '<tt:Link><tt:AutoNegotiation>%s</tt:AutoNegotiation><tt:Speed>100</tt:Speed><tt:Duplex>Full</tt:Duplex></tt:Link>'

        def ipv6(inner):
            return f'<tt:IPv6>{inner}</tt:IPv6>'
        manual = '<tt:Manual><tt:Address>%s</tt:Address><tt:PrefixLength>64</tt:PrefixLength></tt:Manual>'
        cases = [
            ('negotiated link', link % 'true', None),
            ('IPv6 off', ipv6('<tt:Enabled>false</tt:Enabled>'), None),
            ('IPv6 off, no DHCPv6', ipv6('<tt:Enabled>false</tt:Enabled><tt:DHCP>Off</tt:DHCP>'), None),
            ('both', link % 'true' + ipv6('<tt:Enabled>false</tt:Enabled>'), None),
            ('fixed speed', link % 'false', (SENDER, ter('InvalidArgVal', 'InvalidInterfaceSpeed'))),
            ('IPv6 address', ipv6(manual % '2001:db8::5'), (SENDER, ter('InvalidArgVal', 'InvalidIPv6Address'))),
            ('no IPv6 address', ipv6(manual % 'not-an-address'), (SENDER, ter('InvalidArgVal', 'InvalidIPv6Address'))),
            ('stateful DHCPv6', ipv6('<tt:DHCP>Stateful</tt:DHCP>'),
             (RECEIVER, ter('ActionNotSupported', 'InvalidDHCPv6'))),
            ('automatic DHCPv6', ipv6('<tt:DHCP>Auto</tt:DHCP>'), (RECEIVER, ter('ActionNotSupported', 'InvalidDHCPv6'))),
            ('IPv6 on', ipv6('<tt:Enabled>true</tt:Enabled>'), (SENDER, ter('InvalidArgVal'))),
        ]
        for name, inner, fault in cases:
            with self.subTest(name):
                body = (f'<tds:SetNetworkInterfaces><tds:InterfaceToken>{token}</tds:InterfaceToken>'
                        f'<tds:NetworkInterface>{inner}</tds:NetworkInterface></tds:SetNetworkInterfaces>')
                if fault is None:
                    self.assertEqual(text(self.call(body), 'tds:RebootNeeded'), 'false')
                else:
                    self.assertFault(body, *fault)
                self.assertEqual(ET.tostring(self.call('<tds:GetNetworkInterfaces/>')), ET.tostring(interfaces))

    def test_get_wsdl_url(self):
        # Core.xml, Device management, Capabilities, GetWsdlUrl: a URL
        # where the WSDL and schema definitions can be retrieved.
        url = text(self.call('<tds:GetWsdlUrl/>'), 'tds:WsdlUrl')
        self.assertRegex(url, r'^https?://\S+$')


class HardFactoryDefaultTest(CameraDaemonTest):
    """A daemon of its own, which the factory default resets."""

    def test_a_hard_factory_default_resets_everything(self):
        # Core.xml, Device management, System, SetSystemFactoryDefault: "The
        # device shall support hard and soft factory default"; Hard: "All
        # parameters are set to their factory default value". Here: the
        # camera's network settings, the users as the configuration gives
        # them, and every state file.
        for body in ['<tds:AddScopes><tds:ScopeItem>onvif://www.onvif.org/location/hard</tds:ScopeItem></tds:AddScopes>',
                     '<tds:SetDiscoveryMode><tds:DiscoveryMode>NonDiscoverable</tds:DiscoveryMode></tds:SetDiscoveryMode>',
                     '<tds:SetHashingAlgorithm><tds:Algorithm>MD5</tds:Algorithm></tds:SetHashingAlgorithm>',
                     '<tds:CreateUsers><tds:User><tt:Username>extra</tt:Username><tt:Password>extra-pass-1</tt:Password>'
                     '<tt:UserLevel>Administrator</tt:UserLevel></tds:User></tds:CreateUsers>',
                     '<tds:SetUser><tds:User><tt:Username>operator</tt:Username><tt:Password>changed-pass-1</tt:Password>'
                     '<tt:UserLevel>User</tt:UserLevel></tds:User></tds:SetUser>',
                     '<tds:SetNTP><tds:FromDHCP>false</tds:FromDHCP><tds:NTPManual><tt:Type>IPv4</tt:Type>'
                     '<tt:IPv4Address>127.0.0.123</tt:IPv4Address></tds:NTPManual></tds:SetNTP>',
                     '<tds:SetNetworkDefaultGateway><tds:IPv4Address>127.0.0.253</tds:IPv4Address>'
                     '</tds:SetNetworkDefaultGateway>',
                     '<tds:SetHostnameFromDHCP><tds:FromDHCP>false</tds:FromDHCP></tds:SetHostnameFromDHCP>']:
            self.call(body)
        self.call('<tds:SetSystemFactoryDefault><tds:FactoryDefault>Hard</tds:FactoryDefault>'
                  '</tds:SetSystemFactoryDefault>')
        # The camera's network settings as it leaves the factory.
        p = self.camera.parameter
        self.assertEqual((p('root.Network.BootProto'), p('root.Network.DNSServer1'), p('root.Network.DNSServer2'),
                          p('root.Network.DomainName'), p('root.Network.DefaultRouter'), p('root.Time.ObtainFromDHCP'),
                          p('root.Time.NTP.Server'), p('root.Network.HostNameFromDHCP')),
                         ('dhcp', '', '', '', '', 'yes', '', 'yes'))
        self.assertEqual(text(self.call('<tds:GetNetworkInterfaces/>'), 'tds:NetworkInterfaces/tt:IPv4/tt:Config/tt:DHCP'),
                         'true')
        self.assertEqual(text(self.call('<tds:GetDNS/>'), 'tds:DNSInformation/tt:FromDHCP'), 'true')
        self.assertEqual(text(self.call('<tds:GetNTP/>'), 'tds:NTPInformation/tt:FromDHCP'), 'true')
        # The users of the configuration, with their passwords.
        users = {text(u, 'tt:Username'): text(u, 'tt:UserLevel')
                 for u in self.call('<tds:GetUsers/>').findall('tds:User', NS)}
        self.assertEqual(users, {'admin': 'Administrator', 'operator': 'Operator', 'user': 'User'})
        operator = self.daemon.client('operator')
        try:
            self.assertIsNotNone(self.call('<tds:GetDeviceInformation/>', operator))
        finally:
            operator.close()
        # The state files.
        self.assertEqual([s for s in scopes_of(self.client) if s[0] != 'Fixed'], [])
        self.assertEqual(text(self.call('<tds:GetDiscoveryMode/>'), 'tds:DiscoveryMode'), 'Discoverable')
        state = {}
        for name in ('scopes', 'discovery_mode', 'hashing_algorithms'):
            with open(os.path.join(self.daemon.state_dir, name)) as f:
                state[name] = f.read()
        self.assertEqual(state, {'scopes': '', 'discovery_mode': 'Discoverable\n',
                                 'hashing_algorithms': 'SHA-256\nMD5\n'})


class ServedInterfaceTest(unittest.TestCase):
    """The emulated camera as the demo starts it for a daemon on another
    address than loopback's: its network settings are those of the
    interface the daemon serves on (scripts/lib/camera_network.sh)."""
    address, gateway = '10.77.0.1', '10.77.0.254'

    def setUp(self):
        subprocess.run(['ip', 'address', 'add', self.address + '/24', 'dev', 'lo'], check=True)
        self.addCleanup(subprocess.run, ['ip', 'address', 'del', self.address + '/24', 'dev', 'lo'], check=True)
        subprocess.run(['ip', 'route', 'add', 'default', 'via', self.gateway, 'dev', 'lo'], check=True)
        helper = os.path.join(daemon_fixture.SOURCE, 'scripts', 'lib', 'camera_network.sh')
        settings = subprocess.run(['bash', '-c', '. "$1" && camera_network "$2"', 'sh', helper, self.address],
                                  capture_output=True, text=True, check=True).stdout
        data = tempfile.NamedTemporaryFile('w', prefix='kiv-e2e-network-', suffix='.conf')
        self.addCleanup(data.close)
        data.write(settings)
        data.flush()
        # The demo's data: the camera's, the daemon's extra parameters, then these.
        self.data = daemon_fixture.CAMERA_DATA + [data.name]

    def test_network_interfaces_show_the_address_served_on(self):
        # Core.xml, Device management, Network, GetNetworkInterfaces: the
        # device's network interface and its IPv4 configuration; clients
        # reach the device at the address it gives.
        saved, daemon_fixture.CAMERA_DATA = daemon_fixture.CAMERA_DATA, self.data
        try:
            camera = Camera()
        finally:
            daemon_fixture.CAMERA_DATA = saved
        daemon = Daemon(camera=camera, address=self.address)
        client = daemon.client()
        try:
            self.assertEqual(daemon.base.split(':')[1], '//' + self.address)
            nic = client.call('<tds:GetNetworkInterfaces/>').find('tds:NetworkInterfaces', NS)
            self.assertEqual((nic.get('token'), text(nic, 'tt:Info/tt:Name')), ('lo', 'lo'))
            self.assertEqual((text(nic, 'tt:IPv4/tt:Config/tt:Manual/tt:Address'),
                              text(nic, 'tt:IPv4/tt:Config/tt:Manual/tt:PrefixLength')), (self.address, '24'))
            gateway = client.call('<tds:GetNetworkDefaultGateway/>')
            self.assertEqual(text(gateway, 'tds:NetworkGateway/tt:IPv4Address'), self.gateway)
        finally:
            client.close()
            stop_cleanly(daemon, camera)


if __name__ == '__main__':
    unittest.main()
