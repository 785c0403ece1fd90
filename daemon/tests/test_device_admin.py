#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: the camera administered from its clients. The clock (set by
hand, its zone and NTP mode), the configurable scopes kept in the daemon's
state directory, and the discovery mode: each write read back through the
daemon and in the camera's parameters, each refusal with its fault."""
import datetime
import os
import stat
import sys
import tempfile
import unittest
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import LEVELS, Camera, CameraDaemonTest, Daemon, stop_cleanly  # noqa: E402
from onvif_client import NS, Fault, text, username_token  # noqa: E402

SENDER = (NS['s'], 'Sender')
RECEIVER = (NS['s'], 'Receiver')


def ter(*names):
    return [(NS['ter'], n) for n in names]


def set_time(kind='Manual', tz=None, dst=False, when=None):
    zone = f'<tds:TimeZone><tt:TZ>{escape(tz)}</tt:TZ></tds:TimeZone>' if tz is not None else ''
    utc = ''
    if when is not None:
        (y, mo, d), (h, mi, s) = when
        utc = (f'<tds:UTCDateTime><tt:Date><tt:Year>{y}</tt:Year><tt:Month>{mo}</tt:Month><tt:Day>{d}</tt:Day></tt:Date>'
               f'<tt:Time><tt:Hour>{h}</tt:Hour><tt:Minute>{mi}</tt:Minute><tt:Second>{s}</tt:Second></tt:Time>'
               '</tds:UTCDateTime>')
    return (f'<tds:SetSystemDateAndTime><tds:DateTimeType>{kind}</tds:DateTimeType>'
            f'<tds:DaylightSavings>{"true" if dst else "false"}</tds:DaylightSavings>{zone}{utc}'
            '</tds:SetSystemDateAndTime>')


def fields(t):
    return ((t.year, t.month, t.day), (t.hour, t.minute, t.second))


def read_time(answer):
    sdt = answer.find('tds:SystemDateAndTime', NS)
    u = 'tt:UTCDateTime/'
    n = [int(text(sdt, u + p)) for p in ('tt:Date/tt:Year', 'tt:Date/tt:Month', 'tt:Date/tt:Day',
                                         'tt:Time/tt:Hour', 'tt:Time/tt:Minute', 'tt:Time/tt:Second')]
    return sdt, datetime.datetime(*n, tzinfo=datetime.timezone.utc)


def scopes_body(op, items, tag='ScopeItem'):
    return f'<tds:{op}>' + ''.join(f'<tds:{tag}>{i}</tds:{tag}>' for i in items) + f'</tds:{op}>'


class AdminTest(CameraDaemonTest):
    # ---- The clock ----

    def test_the_clock_set_by_hand_is_the_camera_s(self):
        # Three days back: far outside the freshness window of tokens.
        now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        then = now - datetime.timedelta(days=3)
        tz = 'CET-1CEST,M3.5.0,M10.5.0/3'
        self.client.call(set_time(tz=tz, dst=True, when=fields(then)))
        try:
            sdt, read = read_time(self.client.call('<tds:GetSystemDateAndTime/>', auth=False))
            self.assertLess(abs((read - then).total_seconds()), 60)
            self.assertEqual(text(sdt, 'tt:TimeZone/tt:TZ'), tz)
            self.assertEqual(text(sdt, 'tt:DateTimeType'), 'Manual')
            self.assertEqual(text(sdt, 'tt:DaylightSavings'), 'true')
            # The local time is the zone's: one or two hours east of UTC.
            local_hour = int(text(sdt, 'tt:LocalDateTime/tt:Time/tt:Hour'))
            self.assertIn((local_hour - read.hour) % 24, (1, 2))
            # The camera keeps it: as an offset from the machine's clock, and
            # the settings in its parameters.
            offset_s = int(self.camera.parameter('root.Time.ClockOffset')) / 1e6
            self.assertLess(abs(offset_s + 3 * 86400), 60)
            self.assertEqual(self.camera.parameter('root.Time.POSIXTimeZone'), tz)
            self.assertEqual(self.camera.parameter('root.Time.DST.Enabled'), 'yes')
            self.assertEqual(self.camera.parameter('root.Time.SyncSource'), 'Manual')
            # Tokens are dated by the camera's clock: one dated by the
            # machine's is stale now, one dated by the camera's is accepted.
            info = '<tds:GetDeviceInformation/>'
            user, password = 'admin', self.daemon.users['admin']
            self.assertFault(info, SENDER, ter('NotAuthorized'), header=username_token(user, password))
            camera_now = read.strftime('%Y-%m-%dT%H:%M:%SZ')
            r = self.client.call(info, header=username_token(user, password, created=camera_now))
            self.assertTrue(text(r, 'tds:Model'))
        finally:
            # Back to the machine's time, dated by the camera's clock.
            _, read = read_time(self.client.call('<tds:GetSystemDateAndTime/>', auth=False))
            header = username_token('admin', self.daemon.users['admin'], created=read.strftime('%Y-%m-%dT%H:%M:%SZ'))
            now = datetime.datetime.now(datetime.timezone.utc)
            self.client.call(set_time(tz='UTC0', when=fields(now)), header=header)
        _, read = read_time(self.client.call('<tds:GetSystemDateAndTime/>', auth=False))
        self.assertLess(abs((read - datetime.datetime.now(datetime.timezone.utc)).total_seconds()), 60)

    def test_posix_time_zones_are_kept(self):
        now = fields(datetime.datetime.now(datetime.timezone.utc))
        for tz in ('UTC0', '<+0330>-3:30', 'EST5EDT,M3.2.0,M11.1.0', 'NZST-12NZDT,M9.5.0,M4.1.0/3',
                   'AAA+3BBB,J60/2,300/1:30:15'):
            with self.subTest(tz):
                self.client.call(set_time(tz=tz, when=now))
                sdt, _ = read_time(self.client.call('<tds:GetSystemDateAndTime/>', auth=False))
                self.assertEqual(text(sdt, 'tt:TimeZone/tt:TZ'), tz)
        self.client.call(set_time(tz='UTC0', when=now))

    def test_ntp_mode_is_kept(self):
        try:
            self.client.call(set_time(kind='NTP'))
            sdt, _ = read_time(self.client.call('<tds:GetSystemDateAndTime/>', auth=False))
            self.assertEqual(text(sdt, 'tt:DateTimeType'), 'NTP')
            self.assertEqual(self.camera.parameter('root.Time.SyncSource'), 'NTP')
        finally:
            self.client.call(set_time(when=fields(datetime.datetime.now(datetime.timezone.utc))))
        self.assertEqual(self.camera.parameter('root.Time.SyncSource'), 'Manual')

    def test_bad_time_settings_are_refused(self):
        invalid_tz, invalid_time = ter('InvalidArgVal', 'InvalidTimeZone'), ter('InvalidArgVal', 'InvalidDateTime')
        good = ((2030, 1, 2), (3, 4, 5))
        cases = [
            ('not a TZ string', set_time(tz='nonsense!', when=good), invalid_tz),
            ('name without offset', set_time(tz='CET', when=good), invalid_tz),
            ('zone file name', set_time(tz='Europe/Paris', when=good), invalid_tz),
            ('month 13 in a rule', set_time(tz='CET-1CEST,M13.5.0,M10.5.0', when=good), invalid_tz),
            ('30 February', set_time(when=((2030, 2, 30), (0, 0, 0))), invalid_time),
            ('month 13', set_time(when=((2030, 13, 1), (0, 0, 0))), invalid_time),
            ('hour 24', set_time(when=((2030, 1, 1), (24, 0, 0))), invalid_time),
            ('second 60', set_time(when=((2030, 1, 1), (0, 0, 60))), invalid_time),
            ('before 1970', set_time(when=((1969, 12, 31), (0, 0, 0))), invalid_time),
            ('manual without a time', set_time(), invalid_time),
        ]
        before = self.camera.parameter('root.Time.POSIXTimeZone')
        for name, body, subcodes in cases:
            with self.subTest(name):
                self.assertFault(body, SENDER, subcodes)
        # Nothing of a refused request was kept.
        self.assertEqual(self.camera.parameter('root.Time.POSIXTimeZone'), before)

    def test_ntp_without_a_server_is_refused(self):
        server = self.camera.parameter('root.Time.NTP.Server')
        self.camera.set_parameter('root.Time.NTP.Server', '')
        try:
            self.assertFault(set_time(kind='NTP'), SENDER, ter('InvalidArgVal', 'NtpServerUndefined'))
        finally:
            self.camera.set_parameter('root.Time.NTP.Server', server)
        self.assertEqual(self.camera.parameter('root.Time.SyncSource'), 'Manual')

    def test_the_system_log_is_the_camera_s(self):
        now = datetime.datetime.now(datetime.timezone.utc)
        self.client.call(set_time(when=fields(now)))
        log = text(self.client.call('<tds:GetSystemLog><tds:LogType>System</tds:LogType></tds:GetSystemLog>'),
                   'tds:SystemLog/tt:String')
        self.assertIn('kiv-emulator: clock set', log.splitlines()[-1])
        # The camera keeps no access log.
        with self.assertRaises(Fault) as cm:
            self.client.call('<tds:GetSystemLog><tds:LogType>Access</tds:LogType></tds:GetSystemLog>')
        self.assertEqual(cm.exception.subcodes[-1], (NS['ter'], 'AccesslogUnavailable'))

    # ---- Scopes and discovery mode ----

    def configurable(self):
        r = self.client.call('<tds:GetScopes/>')
        return [(text(s, 'tt:ScopeItem')) for s in r.findall('tds:Scopes', NS) if text(s, 'tt:ScopeDef') == 'Configurable']

    def fixed(self):
        r = self.client.call('<tds:GetScopes/>')
        return [(text(s, 'tt:ScopeItem')) for s in r.findall('tds:Scopes', NS) if text(s, 'tt:ScopeDef') == 'Fixed']

    def test_configurable_scopes_are_set_added_removed_and_kept(self):
        a, b, c = (f'onvif://www.onvif.org/location/site/{x}' for x in 'abc')
        self.client.call(scopes_body('SetScopes', [a, b], 'Scopes'))
        self.assertEqual(self.configurable(), [a, b])
        self.client.call(scopes_body('AddScopes', [c, a]))
        self.assertEqual(self.configurable(), [a, b, c])
        r = self.client.call(scopes_body('RemoveScopes', [a]))
        self.assertEqual([i.text for i in r.findall('tds:ScopeItem', NS)], [a])
        self.assertEqual(self.configurable(), [b, c])
        # The state file holds them, for the daemon alone.
        path = os.path.join(self.daemon.state_dir, 'scopes')
        with open(path) as f:
            self.assertEqual(f.read().split(), [b, c])
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(self.daemon.state_dir).st_mode), 0o700)
        self.client.call(scopes_body('SetScopes', [b], 'Scopes'))
        self.assertEqual(self.configurable(), [b])
        self.client.call(scopes_body('RemoveScopes', [b]))
        self.assertEqual(self.configurable(), [])

    def test_scope_changes_that_are_refused(self):
        fixed = self.fixed()
        kept = 'onvif://www.onvif.org/location/kept'
        self.client.call(scopes_body('SetScopes', [kept], 'Scopes'))
        many = [f'onvif://www.onvif.org/x/{i}' for i in range(33)]
        cases = [
            ('removing a fixed scope', scopes_body('RemoveScopes', [fixed[0]]), SENDER,
             ter('OperationProhibited', 'FixedScope')),
            ('removing one the device lacks', scopes_body('RemoveScopes', [kept, 'onvif://www.onvif.org/none']),
             SENDER, ter('InvalidArgVal', 'NoScope')),
            ('setting a fixed scope', scopes_body('SetScopes', [fixed[-1]], 'Scopes'), SENDER,
             ter('OperationProhibited', 'ScopeOverwrite')),
            ('adding a fixed scope', scopes_body('AddScopes', [fixed[0]]), SENDER,
             ter('OperationProhibited', 'ScopeOverwrite')),
            ('too many', scopes_body('SetScopes', many, 'Scopes'), RECEIVER, ter('Action', 'TooManyScopes')),
            ('too many added', scopes_body('AddScopes', many[1:]), RECEIVER, ter('Action', 'TooManyScopes')),
            ('not a URI', scopes_body('AddScopes', ['not a uri']), SENDER, ter('InvalidArgVal')),
        ]
        try:
            for name, body, code, subcodes in cases:
                with self.subTest(name):
                    self.assertFault(body, code, subcodes)
                    # Nothing changed, not even in part.
                    self.assertEqual(self.configurable(), [kept])
                    self.assertEqual(self.fixed(), fixed)
        finally:
            self.client.call(scopes_body('RemoveScopes', [kept]))

    def test_discovery_mode_is_read_back(self):
        mode = '<tds:SetDiscoveryMode><tds:DiscoveryMode>%s</tds:DiscoveryMode></tds:SetDiscoveryMode>'
        for m in ('NonDiscoverable', 'Discoverable'):
            with self.subTest(m):
                self.client.call(mode % m)
                self.assertEqual(text(self.client.call('<tds:GetDiscoveryMode/>'), 'tds:DiscoveryMode'), m)


class FactoryDefaultTest(unittest.TestCase):
    def test_a_soft_factory_default_puts_back_what_clients_set(self):
        camera = Camera()
        daemon = Daemon(camera=camera)
        try:
            c = daemon.client()
            c.call(scopes_body('AddScopes', ['onvif://www.onvif.org/location/factory']))
            c.call('<tds:SetDiscoveryMode><tds:DiscoveryMode>NonDiscoverable</tds:DiscoveryMode>'
                   '</tds:SetDiscoveryMode>')
            c.call(set_time(tz='EST5EDT,M3.2.0,M11.1.0', dst=True,
                            when=fields(datetime.datetime.now(datetime.timezone.utc))))
            c.call('<tds:CreateUsers><tds:User><tt:Username>extra</tt:Username><tt:Password>extra-pass-1'
                   '</tt:Password><tt:UserLevel>Administrator</tt:UserLevel></tds:User></tds:CreateUsers>')
            c.call('<tds:SetUser><tds:User><tt:Username>operator</tt:Username><tt:Password>changed-pass-1'
                   '</tt:Password><tt:UserLevel>User</tt:UserLevel></tds:User></tds:SetUser>')
            nic = camera.parameter('root.Network.IPAddress')
            c.call('<tds:SetSystemFactoryDefault><tds:FactoryDefault>Soft</tds:FactoryDefault>'
                   '</tds:SetSystemFactoryDefault>')
            r = c.call('<tds:GetScopes/>')
            self.assertEqual([s for s in r.findall('tds:Scopes', NS) if text(s, 'tt:ScopeDef') != 'Fixed'], [])
            self.assertEqual(text(c.call('<tds:GetDiscoveryMode/>'), 'tds:DiscoveryMode'), 'Discoverable')
            with open(os.path.join(daemon.state_dir, 'scopes')) as f:
                self.assertEqual(f.read(), '')
            self.assertEqual((camera.parameter('root.Time.POSIXTimeZone'), camera.parameter('root.Time.DST.Enabled'),
                              camera.parameter('root.Time.SyncSource')), ('', 'no', 'Manual'))
            # The first users, with their passwords and levels, and no other.
            users = {text(u, 'tt:Username'): text(u, 'tt:UserLevel')
                     for u in c.call('<tds:GetUsers/>').findall('tds:User', NS)}
            self.assertEqual(users, {'admin': 'Administrator', 'operator': 'Operator', 'user': 'User'})
            operator = daemon.client('operator')
            self.assertTrue(text(operator.call('<tds:GetDeviceInformation/>'), 'tds:Model'))
            operator.close()
            # The device stays where clients reach it.
            self.assertEqual(camera.parameter('root.Network.IPAddress'), nic)
            c.close()
        finally:
            stop_cleanly(daemon, camera)


class NetworkTest(CameraDaemonTest):
    """Network writes: what the next read returns and what the camera holds."""

    def test_writes_are_read_back_and_held_by_the_camera(self):
        ntp = ('<tds:SetNTP><tds:FromDHCP>false</tds:FromDHCP>'
               '<tds:NTPManual><tt:Type>IPv4</tt:Type><tt:IPv4Address>127.0.0.123</tt:IPv4Address></tds:NTPManual>'
               '<tds:NTPManual><tt:Type>DNS</tt:Type><tt:DNSname>time.camera.example</tt:DNSname></tds:NTPManual>'
               '</tds:SetNTP>')
        dns = ('<tds:SetDNS><tds:FromDHCP>false</tds:FromDHCP><tds:SearchDomain>site.example</tds:SearchDomain>'
               '<tds:DNSManual><tt:Type>IPv4</tt:Type><tt:IPv4Address>127.0.0.54</tt:IPv4Address></tds:DNSManual>'
               '<tds:DNSManual><tt:Type>IPv6</tt:Type><tt:IPv6Address>fd00::53</tt:IPv6Address></tds:DNSManual>'
               '</tds:SetDNS>')
        gateway = ('<tds:SetNetworkDefaultGateway><tds:IPv4Address>127.0.0.253</tds:IPv4Address>'
                   '</tds:SetNetworkDefaultGateway>')
        nic = ('<tds:SetNetworkInterfaces><tds:InterfaceToken>lo</tds:InterfaceToken><tds:NetworkInterface>'
               '<tt:IPv4><tt:Manual><tt:Address>127.0.0.9</tt:Address><tt:PrefixLength>16</tt:PrefixLength>'
               '</tt:Manual><tt:DHCP>false</tt:DHCP></tt:IPv4></tds:NetworkInterface></tds:SetNetworkInterfaces>')
        protocols = ('<tds:SetNetworkProtocols><tds:NetworkProtocols><tt:Name>RTSP</tt:Name><tt:Enabled>false'
                     '</tt:Enabled><tt:Port>8554</tt:Port></tds:NetworkProtocols></tds:SetNetworkProtocols>')
        hostname = '<tds:SetHostnameFromDHCP><tds:FromDHCP>true</tds:FromDHCP></tds:SetHostnameFromDHCP>'
        cases = [
            # (name, write, read, what it reads, parameters the camera holds then)
            ('NTP', ntp, '<tds:GetNTP/>',
             lambda r: [text(h, 'tt:IPv4Address') or text(h, 'tt:DNSname')
                        for h in r.findall('tds:NTPInformation/tt:NTPManual', NS)],
             ['127.0.0.123', 'time.camera.example'],
             {'root.Time.NTP.Server': '127.0.0.123 time.camera.example', 'root.Time.ObtainFromDHCP': 'no'}),
            ('DNS', dns, '<tds:GetDNS/>',
             lambda r: [text(r, 'tds:DNSInformation/tt:SearchDomain')] +
                       [text(a, 'tt:IPv4Address') or text(a, 'tt:IPv6Address')
                        for a in r.findall('tds:DNSInformation/tt:DNSManual', NS)],
             ['site.example', '127.0.0.54', 'fd00::53'],
             {'root.Network.DNSServer1': '127.0.0.54', 'root.Network.DNSServer2': 'fd00::53',
              'root.Network.DomainName': 'site.example'}),
            ('default gateway', gateway, '<tds:GetNetworkDefaultGateway/>',
             lambda r: text(r, 'tds:NetworkGateway/tt:IPv4Address'), '127.0.0.253',
             {'root.Network.DefaultRouter': '127.0.0.253'}),
            ('interface', nic, '<tds:GetNetworkInterfaces/>',
             lambda r: (text(r, 'tds:NetworkInterfaces/tt:IPv4/tt:Config/tt:Manual/tt:Address'),
                        text(r, 'tds:NetworkInterfaces/tt:IPv4/tt:Config/tt:Manual/tt:PrefixLength')),
             ('127.0.0.9', '16'),
             {'root.Network.IPAddress': '127.0.0.9', 'root.Network.SubnetMask': '255.255.0.0',
              'root.Network.BootProto': 'none'}),
            ('protocols', protocols, '<tds:GetNetworkProtocols/>',
             lambda r: [(text(p, 'tt:Name'), text(p, 'tt:Enabled'), text(p, 'tt:Port'))
                        for p in r.findall('tds:NetworkProtocols', NS)][1],
             ('RTSP', 'false', '8554'),
             {'root.Network.RTSP.Enabled': 'no', 'root.Network.RTSP.Port': '8554'}),
            ('host name from DHCP', hostname, '<tds:GetHostname/>',
             lambda r: text(r, 'tds:HostnameInformation/tt:FromDHCP'), 'true',
             {'root.Network.HostNameFromDHCP': 'yes'}),
        ]
        for name, write, read, extract, expected, params in cases:
            with self.subTest(name):
                before = {k: self.camera.parameter(k) for k in params}
                try:
                    answer = self.client.call(write)
                    if name in ('interface', 'host name from DHCP'):
                        self.assertEqual(text(answer, 'tds:RebootNeeded'), 'false')
                    self.assertEqual(extract(self.client.call(read)), expected)
                    self.assertEqual({k: self.camera.parameter(k) for k in params}, params)
                finally:
                    for k, v in before.items():
                        self.camera.set_parameter(k, v)

    def test_bad_network_settings_are_refused(self):
        def ntp(kind, field, value):
            return (f'<tds:SetNTP><tds:FromDHCP>false</tds:FromDHCP><tds:NTPManual><tt:Type>{kind}</tt:Type>'
                    f'<tt:{field}>{value}</tt:{field}></tds:NTPManual></tds:SetNTP>')

        def dns(kind, value):
            return (f'<tds:SetDNS><tds:FromDHCP>false</tds:FromDHCP><tds:DNSManual><tt:Type>{kind}</tt:Type>'
                    f'<tt:{kind}Address>{value}</tt:{kind}Address></tds:DNSManual></tds:SetDNS>')

        def gateway(*addresses):
            return ('<tds:SetNetworkDefaultGateway>' + ''.join(f'<tds:IPv4Address>{a}</tds:IPv4Address>'
                                                               for a in addresses) + '</tds:SetNetworkDefaultGateway>')

        def nic(token='lo', inner='', ipv4=''):
            return (f'<tds:SetNetworkInterfaces><tds:InterfaceToken>{token}</tds:InterfaceToken>'
                    f'<tds:NetworkInterface>{inner}{ipv4}</tds:NetworkInterface></tds:SetNetworkInterfaces>')

        def manual(address, prefix):
            return (f'<tt:IPv4><tt:Manual><tt:Address>{address}</tt:Address><tt:PrefixLength>{prefix}'
                    '</tt:PrefixLength></tt:Manual><tt:DHCP>false</tt:DHCP></tt:IPv4>')

        def protocol(name, enabled='true', port=None):
            p = f'<tt:Port>{port}</tt:Port>' if port is not None else ''
            return (f'<tds:SetNetworkProtocols><tds:NetworkProtocols><tt:Name>{name}</tt:Name><tt:Enabled>{enabled}'
                    f'</tt:Enabled>{p}</tds:NetworkProtocols></tds:SetNetworkProtocols>')

        arg = ter('InvalidArgVal')
        cases = [
            ('NTP IPv4 not an address', ntp('IPv4', 'IPv4Address', '300.1.1.1'), ter('InvalidArgVal', 'InvalidIPv4Address')),
            ('NTP IPv4 multicast', ntp('IPv4', 'IPv4Address', '224.0.0.1'), ter('InvalidArgVal', 'InvalidIPv4Address')),
            ('NTP IPv6 not an address', ntp('IPv6', 'IPv6Address', 'fd00::g'), ter('InvalidArgVal', 'InvalidIPv6Address')),
            ('NTP DNS name', ntp('DNS', 'DNSname', 'bad..name'), ter('InvalidArgVal', 'InvalidDnsName')),
            ('NTP type without its field', ntp('IPv4', 'DNSname', 'a.example'), ter('InvalidArgVal', 'InvalidIPv4Address')),
            ('DNS IPv4', dns('IPv4', '1.2.3'), ter('InvalidArgVal', 'InvalidIPv4Address')),
            ('DNS IPv6', dns('IPv6', '::'), ter('InvalidArgVal', 'InvalidIPv6Address')),
            ('gateway not an address', gateway('gateway'), ter('InvalidArgVal', 'InvalidIPv4Address')),
            ('gateway unusable', gateway('0.0.0.0'), ter('InvalidArgVal', 'InvalidGatewayAddress')),
            ('two gateways', gateway('127.0.0.1', '127.0.0.2'), ter('InvalidArgVal', 'InvalidGatewayAddress')),
            ('unknown interface', nic('eth9'), ter('InvalidArgVal', 'InvalidNetworkInterface')),
            ('other MTU', nic(inner='<tt:MTU>1</tt:MTU>'), ter('InvalidArgVal', 'InvalidMtuValue')),
            ('broadcast address', nic(ipv4=manual('10.0.255.255', 16)), ter('InvalidArgVal', 'InvalidIPv4Address')),
            ('prefix 32', nic(ipv4=manual('10.0.0.1', 32)), ter('InvalidArgVal', 'InvalidIPv4Address')),
            ('HTTPS', protocol('HTTPS'), ter('InvalidArgVal', 'ServiceNotSupported')),
            ('HTTP off', protocol('HTTP', 'false'), ter('InvalidArgVal', 'ServiceNotSupported')),
            ('RTSP on the HTTP port', protocol('RTSP', port=self.daemon.port), ter('InvalidArgVal', 'PortAlreadyInUse')),
            ('RTSP port 0', protocol('RTSP', port=0), arg),
        ]
        names = ['root.Time.NTP.Server', 'root.Network.DNSServer1', 'root.Network.DefaultRouter',
                 'root.Network.IPAddress', 'root.Network.SubnetMask', 'root.Network.RTSP.Port']
        before = {k: self.camera.parameter(k) for k in names}
        for name, body, subcodes in cases:
            with self.subTest(name):
                with self.assertRaises(Fault) as cm:
                    self.client.call(body)
                self.assertEqual((cm.exception.code, cm.exception.subcodes), (SENDER, subcodes), cm.exception.reason)
        self.assertEqual({k: self.camera.parameter(k) for k in names}, before)

    def test_ntp_cannot_lose_its_servers_while_it_keeps_the_clock(self):
        self.client.call(set_time(kind='NTP'))
        try:
            with self.assertRaises(Fault) as cm:
                self.client.call('<tds:SetNTP><tds:FromDHCP>false</tds:FromDHCP></tds:SetNTP>')
            self.assertEqual(cm.exception.subcodes, ter('InvalidArgVal', 'TimeSyncedToNtp'))
        finally:
            self.client.call(set_time(when=fields(datetime.datetime.now(datetime.timezone.utc))))


class StateTest(unittest.TestCase):
    """The state directory across daemons."""

    def setUp(self):
        self.camera = Camera()
        self.dir = tempfile.TemporaryDirectory(prefix='kiv-e2e-state-')
        self.state = os.path.join(self.dir.name, 'state')

    def tearDown(self):
        self.camera.stop()
        self.dir.cleanup()

    def test_scopes_and_discovery_mode_survive_a_restart(self):
        scope = 'onvif://www.onvif.org/location/restart'
        daemon = Daemon(camera=self.camera, state_dir=self.state)
        try:
            c = daemon.client()
            c.call(scopes_body('AddScopes', [scope]))
            c.call('<tds:SetDiscoveryMode><tds:DiscoveryMode>NonDiscoverable</tds:DiscoveryMode>'
                   '</tds:SetDiscoveryMode>')
            c.close()
        finally:
            users = daemon.users
            rc, log = daemon.stop()
        self.assertEqual(rc, 0, log)
        # A crash before the rename leaves a new file beside the old one: the
        # old one is what the next start reads.
        with open(os.path.join(self.state, 'scopes.new'), 'w') as f:
            f.write('onvif://www.onvif.org/location/torn\nnot a sc')
        # The users are the state directory's too: the first daemon's.
        daemon = Daemon(camera=self.camera, state_dir=self.state, users=users, levels=LEVELS)
        try:
            c = daemon.client()
            r = c.call('<tds:GetScopes/>')
            configurable = [text(s, 'tt:ScopeItem') for s in r.findall('tds:Scopes', NS)
                            if text(s, 'tt:ScopeDef') == 'Configurable']
            self.assertEqual(configurable, [scope])
            self.assertEqual(text(c.call('<tds:GetDiscoveryMode/>'), 'tds:DiscoveryMode'), 'NonDiscoverable')
            c.close()
        finally:
            rc, log = daemon.stop()
        self.assertEqual(rc, 0, log)

    def test_a_state_file_it_cannot_parse_stops_the_start(self):
        os.makedirs(self.state, mode=0o700)
        cases = [('scopes', 'onvif://www.onvif.org/ok\nnot a scope\n', 'scopes:2: not a scope URI'),
                 ('discovery_mode', 'Sometimes\n', 'discovery_mode:1: Discoverable or NonDiscoverable expected')]
        for name, contents, message in cases:
            with self.subTest(name):
                path = os.path.join(self.state, name)
                with open(path, 'w') as f:
                    f.write(contents)
                try:
                    with self.assertRaises(RuntimeError) as cm:
                        Daemon(camera=self.camera, state_dir=self.state)
                    self.assertIn(path + message[len(name):], str(cm.exception))
                finally:
                    os.unlink(path)


if __name__ == '__main__':
    unittest.main(verbosity=2)
