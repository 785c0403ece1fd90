#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: the ONVIF daemon over real HTTP on loopback, with SOAP 1.2
envelopes written by hand and answers parsed as XML."""
import contextlib
import datetime
import io
import http.client
import os
import re
import select
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import (DAEMON, Camera, CameraDaemonTest, Daemon, daemon_lines, service_namespaces,  # noqa: E402
                            warnings_in)
import onvif_client  # noqa: E402
from onvif_client import NS, Fault, envelope, text, username_token, TEXT  # noqa: E402

SENDER = (NS['s'], 'Sender')
RECEIVER = (NS['s'], 'Receiver')


def ter(name):
    return (NS['ter'], name)


class DaemonTest(CameraDaemonTest):
    daemon_settings = {'max_request_bytes': 65536}
    # Warnings that tests provoke on purpose (substrings of the log line).
    expected_warnings = []

    def test_get_system_date_and_time_needs_no_credentials(self):
        r = self.client.call('<tds:GetSystemDateAndTime/>', auth=False)
        sdt = r.find('tds:SystemDateAndTime', NS)
        self.assertIsNotNone(sdt, 'SystemDateAndTime in the tds namespace')
        self.assertIn(text(sdt, 'tt:DateTimeType'), ('Manual', 'NTP'))
        self.assertIn(text(sdt, 'tt:DaylightSavings'), ('true', 'false'))
        self.assertTrue(text(sdt, 'tt:TimeZone/tt:TZ'))
        u = sdt.find('tt:UTCDateTime', NS)
        fields = [int(text(u, p)) for p in ('tt:Date/tt:Year', 'tt:Date/tt:Month', 'tt:Date/tt:Day',
                                            'tt:Time/tt:Hour', 'tt:Time/tt:Minute', 'tt:Time/tt:Second')]
        served = datetime.datetime(*fields, tzinfo=datetime.timezone.utc)
        now = datetime.datetime.now(datetime.timezone.utc)
        # The daemon reports the clock of this machine.
        self.assertLess(abs((served - now).total_seconds()), 120)

    def test_keep_alive_serves_many_requests_on_one_connection(self):
        for _ in range(20):
            self.client.call('<tds:GetSystemDateAndTime/>', auth=False)
        self.assertIsNotNone(self.client.conn, 'the connection stayed open')

    def test_operations_not_served_are_told_apart_from_unknown_ones(self):
        not_supported = (RECEIVER, [ter('ActionNotSupported')])
        unknown = (SENDER, [ter('UnknownAction')])
        cases = [
            ('device operation', '<tds:SetDynamicDNS><tds:Type>NoUpdate</tds:Type></tds:SetDynamicDNS>', None,
             not_supported),
            ('device operation without a body', '<tds:GetSystemSupportInformation/>', None, not_supported),
            ('device I/O operation', '<tmd:GetSerialPorts/>', '/onvif/services', not_supported),
            ('media operation', '<trt:StartMulticastStreaming><trt:ProfileToken>Profile_1</trt:ProfileToken>'
             '</trt:StartMulticastStreaming>', '/onvif/services', not_supported),
            ('default namespace', '<GetAudioSources xmlns="%s"/>' % NS['trt'], '/onvif/services', not_supported),
            ('no such operation', '<tds:GetNoSuchThing/>', None, unknown),
            ('media operation in the device namespace', '<tds:GetStreamUri/>', None, unknown),
            ('known name, foreign namespace', '<x:GetScopes xmlns:x="urn:example:other"/>', None, unknown),
            ('service that is not served',
             '<p:GetSupportedRules xmlns:p="http://www.onvif.org/ver20/analytics/wsdl"/>',
             '/onvif/services', unknown),
        ]
        for name, body, path, (code, subcodes) in cases:
            with self.subTest(name):
                f = self.assertFault(body, code, subcodes, path=path)
                if code == RECEIVER:
                    self.assertEqual(f.reason, 'Optional action not implemented')

    def test_what_gsoap_refuses_is_answered_with_onvif_faults(self):
        ns = f'xmlns:s="{NS["s"]}" xmlns:tds="{NS["tds"]}"'
        must = f'<s:Header><x:Foo xmlns:x="urn:x" s:mustUnderstand="true"/></s:Header>'
        cases = [
            ('malformed XML', f'<s:Envelope {ns}><s:Body><tds:GetSystemDateAndTime></s:Body></s:Envelope>',
             SENDER, [ter('WellFormed')]),
            ('cut short inside a tag', f'<s:Envelope {ns}><s:Body><tds:GetSystemDa', SENDER, [ter('WellFormed')]),
            ('wrong tag in the request', f'<s:Envelope {ns}><s:Body><tds:GetSystemDateAndTime><tds:Nope/>'
             '</tds:GetSystemDateAndTime></s:Body></s:Envelope>', SENDER, [ter('TagMismatch')]),
            ('unknown operation', f'<s:Envelope {ns}><s:Body><tds:Frobnicate/></s:Body></s:Envelope>',
             SENDER, [ter('UnknownAction')]),
            ('header that must be understood', f'<s:Envelope {ns}>{must}<s:Body><tds:GetSystemDateAndTime/>'
             '</s:Body></s:Envelope>', (NS['s'], 'MustUnderstand'), []),
        ]
        for name, request, code, subcodes in cases:
            with self.subTest(name):
                status, body = self.client.post(request.encode())
                f = self.assertFault(lambda: onvif_client.parse_answer(status, body), code, subcodes)
                self.assertIn(status, (400, 500))
                self.assertTrue(f.reason)
        # The connection goes on serving after a fault.
        self.client.call('<tds:GetSystemDateAndTime/>', auth=False)

    def test_a_request_over_the_size_limit_is_refused(self):
        padding = '<!--' + 'x' * 70000 + '-->'
        f = self.assertFault(padding + '<tds:GetSystemDateAndTime/>', SENDER, [ter('OperationProhibited')], auth=False)
        self.assertEqual(f.detail, 'The request exceeds 65536 bytes')
        # A Content-Length over the limit is refused before the body is read.
        with socket.create_connection(('127.0.0.1', self.daemon.port), timeout=20) as raw:
            raw.sendall(b'POST /onvif/device_service HTTP/1.1\r\nHost: x\r\n'
                        b'Content-Type: application/soap+xml\r\nContent-Length: 1000000\r\n\r\n<s:Envelope')
            answer = b''
            while b'</SOAP-ENV:Envelope>' not in answer:
                chunk = raw.recv(65536)
                if not chunk:
                    break
                answer += chunk
        self.assertFault(lambda: onvif_client.parse_answer(400, answer.split(b'\r\n\r\n', 1)[1]), SENDER,
                         [ter('OperationProhibited')])
        # Just under the limit is served.
        self.client.call('<!--' + 'x' * 60000 + '-->' + '<tds:GetSystemDateAndTime/>', auth=False)

    def test_get_services_lists_the_registered_modules(self):
        for with_caps in (False, True):
            with self.subTest(include_capability=with_caps):
                r = self.client.call('<tds:GetServices><tds:IncludeCapability>%s</tds:IncludeCapability>'
                                     '</tds:GetServices>' % str(with_caps).lower())
                services = {text(s, 'tds:Namespace'): s for s in r.findall('tds:Service', NS)}
                self.assertEqual(set(services), service_namespaces())
                self.assertEqual(text(services[EVENTS], 'tds:XAddr'), self.daemon.base + '/onvif/services')
                self.assertEqual(text(services[NS['tmd']], 'tds:XAddr'), self.daemon.base + '/onvif/services')
                self.assertEqual(text(services[NS['tr2']], 'tds:XAddr'), self.daemon.base + '/onvif/services')
                self.assertEqual(text(services[NS['tds']], 'tds:XAddr'), self.daemon.device_url)
                self.assertEqual(text(services[NS['trt']], 'tds:XAddr'), self.daemon.base + '/onvif/services')
                for svc in services.values():
                    self.assertEqual((text(svc, 'tds:Version/tt:Major'), text(svc, 'tds:Version/tt:Minor')),
                                     ('2', '60'))
                caps = services[NS['tds']].find('tds:Capabilities/tds:Capabilities', NS)
                if not with_caps:
                    self.assertIsNone(services[NS['tds']].find('tds:Capabilities', NS))
                    continue
                self.assertEqual(caps.find('tds:Security', NS).get('UsernameToken'), 'true')
                media = services[NS['trt']].find('tds:Capabilities/trt:Capabilities', NS)
                self.assertEqual(media.find('trt:StreamingCapabilities', NS).get('RTP_RTSP_TCP'), 'true')
                self.assertEqual(media.get('SnapshotUri'), 'true')
                dio = services[NS['tmd']].find('tds:Capabilities/tmd:Capabilities', NS)
                self.assertEqual((dio.get('RelayOutputs'), dio.get('DigitalInputs')), ('2', '2'))
                # Each service answers GetServiceCapabilities with the same document.
                for ns, path in ((NS['tds'], None), (NS['trt'], '/onvif/services'), (NS['tmd'], '/onvif/services'),
                                 (NS['tr2'], '/onvif/services')):
                    prefix = {NS['tds']: 'tds', NS['trt']: 'trt', NS['tmd']: 'tmd', NS['tr2']: 'tr2'}[ns]
                    own = self.client.call(f'<{prefix}:GetServiceCapabilities/>', path=path)
                    listed = services[ns].find(f'tds:Capabilities/{prefix}:Capabilities', NS)
                    self.assertEqual(ET.tostring(own.find(f'{prefix}:Capabilities', NS)), ET.tostring(listed))

    def test_get_capabilities(self):
        r = self.client.call('<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>')
        self.assertEqual(text(r, 'tds:Capabilities/tt:Device/tt:XAddr'), self.daemon.device_url)
        self.assertEqual(text(r, 'tds:Capabilities/tt:Media/tt:XAddr'), self.daemon.base + '/onvif/services')
        # The device I/O service and the I/O counts, as the camera has them.
        inputs, relays = 2, 2  # ports 0 and 1 are inputs, 2 and 3 relays (emulator/data/camera.conf)
        self.assertEqual([self.camera.parameter(f'root.IOPort.I{i}.Direction') for i in range(4)],
                         ['input', 'input', 'output', 'output'])
        self.assertEqual((text(r, 'tds:Capabilities/tt:Device/tt:IO/tt:InputConnectors'),
                          text(r, 'tds:Capabilities/tt:Device/tt:IO/tt:RelayOutputs')), (str(inputs), str(relays)))
        dio = r.find('tds:Capabilities/tt:Extension/tt:DeviceIO', NS)
        self.assertEqual(text(dio, 'tt:XAddr'), self.daemon.base + '/onvif/services')
        self.assertEqual((text(dio, 'tt:VideoSources'), text(dio, 'tt:RelayOutputs')),
                         (self.camera.parameter('root.ImageSource.NbrOfSources'), str(relays)))
        r = self.client.call('<tds:GetCapabilities><tds:Category>Media</tds:Category></tds:GetCapabilities>')
        self.assertIsNone(r.find('tds:Capabilities/tt:Device', NS))
        self.assertIsNone(r.find('tds:Capabilities/tt:Extension', NS))
        f = self.assertFault('<tds:GetCapabilities><tds:Category>Analytics</tds:Category></tds:GetCapabilities>', RECEIVER,
                             [ter('ActionNotSupported'), ter('NoSuchService')])
        self.assertEqual(f.reason, 'The service is not supported')

    def test_credentials_are_checked(self):
        user, password = 'admin', self.daemon.users['admin']
        old = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(minutes=20)).strftime(
            '%Y-%m-%dT%H:%M:%SZ')
        cases = [
            ('no Security header', ''),
            ('wrong password', username_token(user, password + 'x')),
            ('unknown user', username_token('nobody', password)),
            ('clear-text password', username_token(user, password, password_type=TEXT)),
            ('Created 20 minutes ago', username_token(user, password, created=old)),
        ]
        body = '<tds:GetDeviceInformation/>'
        for name, header in cases:
            with self.subTest(name):
                f = self.assertFault(body, SENDER, [ter('NotAuthorized')], header=header)
                self.assertEqual(f.reason, 'Sender not authorized')
                self.assertNotIn(password, f.detail or '')
        # A valid token works once; the same token again is a replay.
        token = username_token(user, password, nonce=os.urandom(16))
        self.client.call(body, header=token)
        self.assertFault(body, SENDER, [ter('NotAuthorized')], header=token)

    def test_the_answer_never_echoes_the_security_header(self):
        status, body = self.client.post(envelope('<tds:GetServices><tds:IncludeCapability>false'
                                                 '</tds:IncludeCapability></tds:GetServices>',
                                                 username_token('admin', self.daemon.users['admin'])))
        self.assertEqual(status, 200)
        self.assertNotIn(b'UsernameToken', body)
        self.assertNotIn(b'Security', body.split(b'Body')[0])

    def test_get_device_information_from_the_camera(self):
        r = self.client.call('<tds:GetDeviceInformation/>')
        got = {f: text(r, 'tds:' + f) for f in ('Manufacturer', 'Model', 'FirmwareVersion', 'SerialNumber',
                                                'HardwareId')}
        want = {'Manufacturer': 'root.Brand.Brand', 'Model': 'root.Brand.ProdNbr',
                'FirmwareVersion': 'root.Properties.Firmware.Version',
                'SerialNumber': 'root.Properties.System.SerialNumber',
                'HardwareId': 'root.Properties.System.HardwareID'}
        self.assertEqual(got, {f: self.camera.parameter(p) for f, p in want.items()})
        self.assertTrue(all(got.values()), got)

    def test_set_hostname_changes_the_camera(self):
        self.client.call('<tds:SetHostname><tds:Name>lobby-cam</tds:Name></tds:SetHostname>')
        self.assertEqual(self.camera.parameter('root.Network.HostName'), 'lobby-cam')
        r = self.client.call('<tds:GetHostname/>')
        self.assertEqual(text(r, 'tds:HostnameInformation/tt:Name'), 'lobby-cam')
        self.assertEqual(text(r, 'tds:HostnameInformation/tt:FromDHCP'), 'false')

    def test_set_hostname_refuses_an_invalid_name(self):
        # The library says why it refused each name.
        DaemonTest.expected_warnings += ['Hostname "-bad-" doesn\'t start with alphanumeric character',
                                         'Tried to set hostname with invalid length: ' + 'x' * 64,
                                         'Hostname "under_score" contained invalid characters']
        before = self.camera.parameter('root.Network.HostName')
        for name in ('-bad-', 'x' * 64, 'under_score'):
            with self.subTest(name):
                f = self.assertFault(f'<tds:SetHostname><tds:Name>{name}</tds:Name></tds:SetHostname>', SENDER,
                                     [ter('InvalidArgVal'), ter('InvalidHostname')])
                self.assertEqual(f.reason, 'Invalid name')
        self.assertEqual(self.camera.parameter('root.Network.HostName'), before)

    def test_system_reboot_is_scheduled(self):
        r = self.client.call('<tds:SystemReboot/>')
        self.assertEqual(r.tag, '{%s}SystemRebootResponse' % NS['tds'])
        self.assertRegex(text(r, 'tds:Message'), r'^Rebooting in \d+ seconds$')
        # When it is due, the camera is asked to reboot and says so in its log.
        out = self.camera.emulator.stdout
        deadline = time.monotonic() + 60
        heard = []
        while time.monotonic() < deadline and not any('reboot requested' in line for line in heard):
            if select.select([out], [], [], deadline - time.monotonic())[0]:
                heard.append(out.readline())
        self.assertTrue(any('reboot requested' in line for line in heard), heard)

    def relay_outputs(self):
        r = self.client.call('<tds:GetRelayOutputs/>')
        return {o.get('token'): (text(o, 'tt:Properties/tt:Mode'), text(o, 'tt:Properties/tt:DelayTime'),
                                 text(o, 'tt:Properties/tt:IdleState'))
                for o in r.findall('tds:RelayOutputs', NS)}

    def test_relay_outputs_come_from_the_camera(self):
        outputs = self.relay_outputs()
        self.assertEqual(set(outputs), {'2', '3'})
        for token, (mode, delay, idle) in outputs.items():
            base = f'root.IOPort.I{token}.Output.'
            self.assertEqual(mode.lower(), self.camera.parameter(base + 'Mode'))
            self.assertEqual(delay, 'PT%sS' % int(self.camera.parameter(base + 'DelayTime'), 0))
            # The idle state is the opposite of the state when active.
            self.assertEqual(idle, {'closed': 'open', 'open': 'closed'}[self.camera.parameter(base + 'Active')])

    def test_set_relay_output_settings_changes_the_camera(self):
        self.client.call('<tds:SetRelayOutputSettings><tds:RelayOutputToken>3</tds:RelayOutputToken>'
                         '<tds:Properties><tt:Mode>Monostable</tt:Mode><tt:DelayTime>PT1M30S</tt:DelayTime>'
                         '<tt:IdleState>closed</tt:IdleState></tds:Properties></tds:SetRelayOutputSettings>')
        self.assertEqual([self.camera.parameter('root.IOPort.I3.Output.' + k) for k in ('Mode', 'DelayTime', 'Active')],
                         ['monostable', '90', 'open'])
        self.assertEqual(self.relay_outputs()['3'], ('Monostable', 'PT90S', 'closed'))

    def test_refused_relay_requests(self):
        settings = ('<tds:Properties><tt:Mode>Monostable</tt:Mode><tt:DelayTime>%s</tt:DelayTime>'
                    '<tt:IdleState>open</tt:IdleState></tds:Properties>')
        cases = [
            ('delay time that is no duration',
             '<tds:SetRelayOutputSettings><tds:RelayOutputToken>2</tds:RelayOutputToken>%s'
             '</tds:SetRelayOutputSettings>' % (settings % 'soon'),
             [ter('InvalidArgVal'), ter('ModeError')], 'Monostable delay time not valid'),
            ('settings for an unknown relay',
             '<tds:SetRelayOutputSettings><tds:RelayOutputToken>9</tds:RelayOutputToken>%s'
             '</tds:SetRelayOutputSettings>' % (settings % 'PT5S'),
             [ter('InvalidArgVal'), ter('RelayToken')], 'The token reference is unknown'),
            ('switching an input',
             '<tds:SetRelayOutputState><tds:RelayOutputToken>0</tds:RelayOutputToken>'
             '<tds:LogicalState>active</tds:LogicalState></tds:SetRelayOutputState>',
             [ter('InvalidArgVal'), ter('RelayToken')], 'The token reference is unknown'),
            ('options of an input',
             '<tmd:GetRelayOutputOptions><tmd:RelayOutputToken>1</tmd:RelayOutputToken></tmd:GetRelayOutputOptions>',
             [ter('InvalidArgVal'), ter('RelayToken')], 'The token reference is unknown'),
        ]
        for name, body, subcodes, detail in cases:
            with self.subTest(name):
                f = self.assertFault(body, SENDER, subcodes)
                self.assertEqual(f.detail, detail)
        # A refused delay time leaves Mode and DelayTime as they were.
        self.assertEqual(self.camera.parameter('root.IOPort.I2.Output.Mode'), 'bistable')

    def test_set_relay_output_state_switches_the_relay(self):
        monitor = self.camera.watch("interface='com.zemb.IOControl.State',member='StartActionSequence'")
        try:
            self.client.call('<tds:SetRelayOutputState><tds:RelayOutputToken>2</tds:RelayOutputToken>'
                             '<tds:LogicalState>active</tds:LogicalState></tds:SetRelayOutputState>')
            seen = []
            for line in monitor.stdout:
                seen.append(line.strip())
                if line.strip().startswith(']'):
                    break
        finally:
            monitor.terminate()
            monitor.wait()
            monitor.stdout.close()
        call = ' '.join(seen)
        self.assertIn('member=StartActionSequence', call)
        self.assertRegex(call, r'uint32 2 boolean false array \[ struct \{ boolean true int32 0 \} \]')

    def test_the_device_io_service_serves_the_same_relays(self):
        def outputs(r, prefix):
            return {o.get('token'): [c.text for c in o.find('tt:Properties', NS)]
                    for o in r.findall(f'{prefix}:RelayOutputs', NS)}

        device = outputs(self.client.call('<tds:GetRelayOutputs/>'), 'tds')
        dio = outputs(self.client.call('<tmd:GetRelayOutputs/>', path='/onvif/services'), 'tmd')
        self.assertEqual(dio, device)
        self.assertEqual(set(dio), {'2', '3'})
        # Settings go to the same camera parameters; the device service sees them.
        before = [self.camera.parameter('root.IOPort.I2.Output.' + k) for k in ('Mode', 'DelayTime', 'Active')]
        try:
            self.client.call('<tmd:SetRelayOutputSettings><tmd:RelayOutput token="2"><tt:Properties>'
                             '<tt:Mode>Monostable</tt:Mode><tt:DelayTime>PT7S</tt:DelayTime>'
                             '<tt:IdleState>open</tt:IdleState></tt:Properties></tmd:RelayOutput>'
                             '</tmd:SetRelayOutputSettings>', path='/onvif/services')
            self.assertEqual(self.relay_outputs()['2'], ('Monostable', 'PT7S', 'open'))
        finally:
            self.client.call('<tds:SetRelayOutputSettings><tds:RelayOutputToken>2</tds:RelayOutputToken>'
                             '<tds:Properties><tt:Mode>%s</tt:Mode><tt:DelayTime>PT%sS</tt:DelayTime>'
                             '<tt:IdleState>%s</tt:IdleState></tds:Properties></tds:SetRelayOutputSettings>'
                             % (before[0].capitalize(), before[1], {'closed': 'open', 'open': 'closed'}[before[2]]))
        self.assertEqual([self.camera.parameter('root.IOPort.I2.Output.' + k) for k in ('Mode', 'DelayTime', 'Active')],
                         before)
        for token in ('0', '9'):
            with self.subTest(switch=token):
                self.assertFault(f'<tmd:SetRelayOutputState><tmd:RelayOutputToken>{token}</tmd:RelayOutputToken>'
                                 '<tmd:LogicalState>active</tmd:LogicalState></tmd:SetRelayOutputState>',
                                 SENDER, [ter('InvalidArgVal'), ter('RelayToken')], path='/onvif/services')

    def test_relay_output_options(self):
        r = self.client.call('<tmd:GetRelayOutputOptions/>', path='/onvif/services')
        options = r.findall('tmd:RelayOutputOptions', NS)
        self.assertEqual([o.get('token') for o in options], ['2', '3'])
        for o in options:
            self.assertEqual([m.text for m in o.findall('tmd:Mode', NS)], ['Monostable', 'Bistable'])
            self.assertEqual(text(o, 'tmd:DelayTimes'), '1 10000')

    def test_digital_inputs(self):
        r = self.client.call('<tmd:GetDigitalInputs/>', path='/onvif/services')
        inputs = {i.get('token'): i.get('IdleState') for i in r.findall('tmd:DigitalInputs', NS)}
        self.assertEqual(inputs, {t: self.camera.parameter(f'root.IOPort.I{t}.Input.Trig') for t in ('0', '1')})
        r = self.client.call('<tmd:GetDigitalInputConfigurationOptions><tmd:Token>0</tmd:Token>'
                             '</tmd:GetDigitalInputConfigurationOptions>', path='/onvif/services')
        self.assertEqual([s.text for s in r.findall('tmd:DigitalInputOptions/tmd:IdleState', NS)], ['open', 'closed'])
        self.assertFault('<tmd:GetDigitalInputConfigurationOptions><tmd:Token>2</tmd:Token>'
                         '</tmd:GetDigitalInputConfigurationOptions>', SENDER, [ter('InvalidArgVal')],
                         path='/onvif/services')

    def test_set_digital_input_configurations_changes_the_camera(self):
        self.client.call('<tmd:SetDigitalInputConfigurations><tmd:DigitalInputs token="1" IdleState="open"/>'
                         '</tmd:SetDigitalInputConfigurations>', path='/onvif/services')
        self.assertEqual(self.camera.parameter('root.IOPort.I1.Input.Trig'), 'open')
        r = self.client.call('<tmd:GetDigitalInputs/>', path='/onvif/services')
        self.assertEqual({i.get('token'): i.get('IdleState') for i in r.findall('tmd:DigitalInputs', NS)}['1'],
                         'open')
        # An output's token is refused and nothing changes.
        self.assertFault('<tmd:SetDigitalInputConfigurations><tmd:DigitalInputs token="0" IdleState="open"/>'
                         '<tmd:DigitalInputs token="3" IdleState="open"/></tmd:SetDigitalInputConfigurations>',
                         SENDER, [ter('InvalidArgVal')], path='/onvif/services')
        self.assertEqual(self.camera.parameter('root.IOPort.I0.Input.Trig'), 'closed')

    def media_conf(self, kind):
        """The groups of one kind of the media configuration, by token."""
        with open(os.path.join(os.environ['KIV_SOURCE_ROOT'], 'emulator', 'data', 'media.conf')) as f:
            groups = [dict(line.split('=', 1) for line in g.split(']', 1)[1].splitlines() if '=' in line)
                      for g in f.read().split('[')[1:] if g.startswith(f'WS.ONVIF.Media.{kind}.')]
        return {g['Token']: g for g in groups}

    def test_profiles_hold_their_configurations(self):
        conf = self.media_conf('Profile')
        self.assertTrue(conf)
        r = self.client.call('<trt:GetProfiles/>', path='/onvif/services')
        profiles = r.findall('trt:Profiles', NS)
        self.assertEqual([p.get('token') for p in profiles], list(conf))
        used = {}
        for p in profiles:
            for kind in ('VideoSourceConfiguration', 'VideoEncoderConfiguration'):
                used.setdefault(p.find('tt:' + kind, NS).get('token'), []).append(p.get('token'))
        for p in profiles:
            token = p.get('token')
            with self.subTest(profile=token):
                base = f'root.Media.Profile.{token}.'
                self.assertEqual(text(p, 'tt:Name'), self.camera.parameter(base + 'Name'))
                # What the camera holds for the profile agrees with the media configuration.
                for kind in ('VideoSourceConfiguration', 'VideoEncoderConfiguration'):
                    self.assertEqual(self.camera.parameter(base + kind), conf[token][kind])
                source = p.find('tt:VideoSourceConfiguration', NS)
                self.assertEqual(source.get('token'), conf[token]['VideoSourceConfiguration'])
                vsc = f'root.Media.VideoSourceConfiguration.{source.get("token")}.'
                self.assertEqual(text(source, 'tt:SourceToken'), self.camera.parameter(vsc + 'SourceToken'))
                bounds = source.find('tt:Bounds', NS)
                self.assertEqual(' '.join(bounds.get(a) for a in ('x', 'y', 'width', 'height')),
                                 self.camera.parameter(vsc + 'Bounds'))
                encoder = p.find('tt:VideoEncoderConfiguration', NS)
                vec = f'root.Media.VideoEncoderConfiguration.{encoder.get("token")}.'
                self.assertEqual(text(encoder, 'tt:Encoding'), self.camera.parameter(vec + 'Encoding'))
                self.assertEqual('%sx%s' % (text(encoder, 'tt:Resolution/tt:Width'),
                                            text(encoder, 'tt:Resolution/tt:Height')),
                                 self.camera.parameter(vec + 'Resolution'))
                self.assertEqual(float(text(encoder, 'tt:Quality')), float(self.camera.parameter(vec + 'Quality')))
                self.assertEqual(text(encoder, 'tt:RateControl/tt:FrameRateLimit'),
                                 self.camera.parameter(vec + 'FrameRateLimit'))
                self.assertEqual(text(encoder, 'tt:Multicast/tt:Address/tt:IPv4Address'),
                                 self.camera.parameter(vec + 'MulticastAddress'))
                self.assertEqual(text(encoder, 'tt:SessionTimeout'), self.camera.parameter(vec + 'SessionTimeout'))
                if text(encoder, 'tt:Encoding') == 'H264':
                    self.assertEqual(text(encoder, 'tt:H264/tt:H264Profile'), self.camera.parameter(vec + 'H264Profile'))
                else:
                    self.assertIsNone(encoder.find('tt:H264', NS))
                # A configuration is in use by every profile that names it.
                for c in (source, encoder):
                    self.assertEqual(int(text(c, 'tt:UseCount')), len(used[c.get('token')]))
        self.assertIn('H264', [text(p, 'tt:VideoEncoderConfiguration/tt:Encoding') for p in profiles])
        # GetProfile answers with the same profile.
        for p in profiles:
            with self.subTest(get_profile=p.get('token')):
                one = self.client.call(f'<trt:GetProfile><trt:ProfileToken>{p.get("token")}</trt:ProfileToken>'
                                       '</trt:GetProfile>', path='/onvif/services').find('trt:Profile', NS)
                self.assertEqual((one.attrib, [ET.tostring(c) for c in one]),
                                 (p.attrib, [ET.tostring(c) for c in p]))

    def test_configuration_lists(self):
        for kind, listed in (('VideoSource', 'root.Media.VideoSourceConfigurations'),
                             ('VideoEncoder', 'root.Media.VideoEncoderConfigurations')):
            with self.subTest(kind):
                r = self.client.call(f'<trt:Get{kind}Configurations/>', path='/onvif/services')
                self.assertEqual(sorted(c.get('token') for c in r.findall('trt:Configurations', NS)),
                                 sorted(self.camera.parameter(listed).split()))
        # Every video source configuration names a video source that is served.
        sources = {s.get('token') for s in self.client.call('<trt:GetVideoSources/>', path='/onvif/services')
                   .findall('trt:VideoSources', NS)}
        r = self.client.call('<trt:GetVideoSourceConfigurations/>', path='/onvif/services')
        self.assertLessEqual({text(c, 'tt:SourceToken') for c in r.findall('trt:Configurations', NS)}, sources)

    def stream_uri(self, token, stream='RTP-Unicast', protocol='RTSP', client=None):
        return (client or self.client).call(
            f'<trt:GetStreamUri><trt:StreamSetup><tt:Stream>{stream}</tt:Stream><tt:Transport>'
            f'<tt:Protocol>{protocol}</tt:Protocol></tt:Transport></trt:StreamSetup>'
            f'<trt:ProfileToken>{token}</trt:ProfileToken></trt:GetStreamUri>', path='/onvif/services')

    def test_stream_addresses(self):
        port = self.camera.parameter('root.Network.RTSP.Port')
        for token in self.media_conf('Profile'):
            path = self.camera.parameter(f'root.Media.Profile.{token}.StreamPath')
            for protocol in ('UDP', 'TCP', 'RTSP'):
                with self.subTest(profile=token, protocol=protocol):
                    r = self.stream_uri(token, protocol=protocol)
                    self.assertEqual(text(r, 'trt:MediaUri/tt:Uri'), f'rtsp://127.0.0.1:{port}{path}')
                    self.assertEqual(text(r, 'trt:MediaUri/tt:InvalidAfterConnect'), 'false')
            # RTSP tunnelled in HTTP, on the web service's port.
            r = self.stream_uri(token, protocol='HTTP')
            self.assertEqual(text(r, 'trt:MediaUri/tt:Uri'), f'{self.daemon.base}{path}')
        # The address names the host the connection arrived on, whatever
        # host the client's Host header names.
        for host, want in (('camera.example:8080', '127.0.0.1'), ('[::1]:80', '127.0.0.1'), ('10.1.2.3', '127.0.0.1')):
            with self.subTest(host=host):
                body = envelope('<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>'
                                '<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>'
                                '<trt:ProfileToken>Profile_1</trt:ProfileToken></trt:GetStreamUri>',
                                username_token('admin', self.daemon.users['admin']))
                conn = http.client.HTTPConnection('127.0.0.1', self.daemon.port, timeout=10)
                conn.putrequest('POST', '/onvif/services', skip_host=True)
                for k, v in (('Host', host), ('Content-Type', 'application/soap+xml'),
                             ('Content-Length', str(len(body)))):
                    conn.putheader(k, v)
                conn.endheaders(body)
                resp = conn.getresponse()
                r = onvif_client.parse_answer(resp.status, resp.read())
                conn.close()
                self.assertEqual(urllib.parse.urlsplit(text(r, 'trt:MediaUri/tt:Uri')).netloc, f'{want}:{port}')
        cases = [
            ('unknown profile', ('nope',), SENDER, [ter('InvalidArgVal'), ter('NoProfile')]),
            ('multicast', ('Profile_1', 'RTP-Multicast', 'UDP'), SENDER, [ter('InvalidArgVal'),
                                                                          ter('InvalidStreamSetup')]),
        ]
        for name, args, code, subcodes in cases:
            with self.subTest(name):
                self.assertFault(lambda: self.stream_uri(*args), code, subcodes)
        self.assertFault('<trt:GetProfile><trt:ProfileToken>nope</trt:ProfileToken></trt:GetProfile>', SENDER,
                         [ter('InvalidArgVal'), ter('NoProfile')], path='/onvif/services')

    def test_network_settings_come_from_the_camera(self):
        p = self.camera.parameter
        r = self.client.call('<tds:GetNetworkInterfaces/>')
        nic = r.find('tds:NetworkInterfaces', NS)
        name = p('root.Network.InterfaceName')
        self.assertEqual(nic.get('token'), name)
        self.assertEqual(text(nic, 'tt:Info/tt:Name'), name)
        self.assertEqual(text(nic, 'tt:Info/tt:HwAddress'), p('root.Network.MACAddress'))
        # The MTU is the interface's own.
        with open(f'/sys/class/net/{name}/mtu') as f:
            self.assertEqual(text(nic, 'tt:Info/tt:MTU'), f.read().strip())
        self.assertEqual(text(nic, 'tt:IPv4/tt:Config/tt:Manual/tt:Address'), p('root.Network.IPAddress'))
        mask = sum(bin(int(o)).count('1') for o in p('root.Network.SubnetMask').split('.'))
        self.assertEqual(text(nic, 'tt:IPv4/tt:Config/tt:Manual/tt:PrefixLength'), str(mask))
        self.assertEqual(text(nic, 'tt:IPv4/tt:Config/tt:DHCP'), 'false')

        dns = self.client.call('<tds:GetDNS/>').find('tds:DNSInformation', NS)
        self.assertEqual([text(a, 'tt:IPv4Address') for a in dns.findall('tt:DNSManual', NS)],
                         [v for v in (p('root.Network.DNSServer1'), p('root.Network.DNSServer2')) if v])
        self.assertEqual(text(dns, 'tt:SearchDomain'), p('root.Network.DomainName'))
        ntp = self.client.call('<tds:GetNTP/>').find('tds:NTPInformation', NS)
        self.assertEqual([(text(h, 'tt:Type'), text(h, 'tt:DNSname')) for h in ntp.findall('tt:NTPManual', NS)],
                         [('DNS', p('root.Time.NTP.Server'))])
        gw = self.client.call('<tds:GetNetworkDefaultGateway/>')
        self.assertEqual(text(gw, 'tds:NetworkGateway/tt:IPv4Address'), p('root.Network.DefaultRouter'))
        protocols = {text(n, 'tt:Name'): (text(n, 'tt:Enabled'), text(n, 'tt:Port'))
                     for n in self.client.call('<tds:GetNetworkProtocols/>').findall('tds:NetworkProtocols', NS)}
        self.assertEqual(protocols, {'HTTP': ('true', str(self.daemon.port)),
                                     'RTSP': ('true', p('root.Network.RTSP.Port'))})

    def test_scopes_describe_the_camera(self):
        r = self.client.call('<tds:GetScopes/>')
        items = [text(s, 'tt:ScopeItem') for s in r.findall('tds:Scopes', NS)]
        base = 'onvif://www.onvif.org/'
        self.assertEqual(items, [base + 'type/video_encoder', base + 'type/Network_Video_Transmitter', base + 'type/ptz',
                                 base + 'Profile/Streaming',
                                 base + 'name/' + urllib.parse.quote(self.camera.parameter('root.Brand.ProdShortName')),
                                 base + 'hardware/' + self.camera.parameter('root.Brand.ProdNbr'),
                                 base + 'location/' + self.camera.parameter('root.Onvif.Location')])
        self.assertEqual({text(s, 'tt:ScopeDef') for s in r.findall('tds:Scopes', NS)}, {'Fixed'})

    def test_get_video_sources_from_the_camera(self):
        r = self.client.call('<trt:GetVideoSources/>', path='/onvif/services')
        sources = r.findall('trt:VideoSources', NS)
        count = int(self.camera.parameter('root.ImageSource.NbrOfSources'))
        self.assertGreater(count, 0)
        self.assertEqual([s.get('token') for s in sources], [str(i) for i in range(count)])
        for i, s in enumerate(sources):
            with self.subTest(source=i):
                base = f'root.ImageSource.I{i}.'
                # Framerate before Resolution, as the schema orders them.
                self.assertEqual([c.tag for c in s], ['{%s}Framerate' % NS['tt'], '{%s}Resolution' % NS['tt']])
                self.assertEqual(float(text(s, 'tt:Framerate')), float(self.camera.parameter(base + 'Framerate')))
                self.assertEqual('%sx%s' % (text(s, 'tt:Resolution/tt:Width'), text(s, 'tt:Resolution/tt:Height')),
                                 self.camera.parameter(base + 'Resolution'))
        # Every source that the media configuration's video source
        # configurations name is served.
        with open(os.path.join(os.environ['KIV_SOURCE_ROOT'], 'emulator', 'data', 'media.conf')) as f:
            named = {line.split('=', 1)[1].strip() for group in f.read().split('[')[1:]
                     if group.startswith('WS.ONVIF.Media.VideoSource.')
                     for line in group.splitlines() if line.startswith('SourceToken=')}
        self.assertTrue(named)
        self.assertLessEqual(named, {s.get('token') for s in sources})

    def test_get_video_sources_needs_credentials(self):
        password = self.daemon.users['admin']
        for name, header in (('no Security header', ''), ('wrong password', username_token('admin', password + 'x'))):
            with self.subTest(name):
                self.assertFault('<trt:GetVideoSources/>', SENDER, [ter('NotAuthorized')], header=header,
                                 path='/onvif/services')

    def test_the_client_check_passes(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            ok = onvif_client.check(self.daemon.device_url, 'admin', self.daemon.users['admin'])
        self.assertTrue(ok, out.getvalue())
        self.assertNotIn('FAILED', out.getvalue())

    def test_http_get_is_not_served(self):
        conn = http.client.HTTPConnection('127.0.0.1', self.daemon.port, timeout=10)
        conn.request('GET', '/onvif/device_service')
        self.assertGreaterEqual(conn.getresponse().status, 400)
        conn.close()


def service_table():
    """The daemon's list of services, as it is compiled in (--services and
    --operations): {namespace: path} and the rows of their operations,
    [(namespace, name, served)]; a row's namespace is its request element's,
    which may be another standard's (WS-BaseNotification's in the event
    service), served at its service's path (ROW_PATHS)."""
    services = {}
    for ns, path, *others in daemon_lines('--services'):
        services[ns] = path
        ROW_PATHS.update({other: path for other in [ns] + others})
    rows = [(ns, name, state == 'served') for ns, name, _, state in daemon_lines('--operations')]
    return services, rows


ROW_PATHS = {}
EVENTS = 'http://www.onvif.org/ver10/events/wsdl'


class ServiceTableTest(CameraDaemonTest):
    """What the list of services and their rows promise is what the daemon
    serves: a service left out of the registration, an operation marked
    served without a handler or a handler whose row says otherwise fail here.
    A camera and daemon of its own: served operations are called with empty
    bodies."""

    @classmethod
    def setUpClass(cls):
        cls.services, cls.rows = service_table()
        super().setUpClass()

    def test_the_table_lists_the_services_and_their_operations(self):
        self.assertIn(NS['tds'], self.services)
        self.assertLessEqual(set(self.services), {ns for ns, _, _ in self.rows})
        for ns in self.services:
            with self.subTest(ns):
                self.assertIn((ns, 'GetServiceCapabilities', True), self.rows)

    def test_every_listed_service_is_registered_and_answers(self):
        r = self.client.call('<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>')
        listed = {text(s, 'tds:Namespace'): text(s, 'tds:XAddr') for s in r.findall('tds:Service', NS)}
        for ns, path in self.services.items():
            with self.subTest(ns):
                self.assertEqual(listed.get(ns), self.daemon.base + path)
                answer = self.client.call(f'<x:GetServiceCapabilities xmlns:x="{ns}"/>', path=path)
                self.assertEqual(answer.tag, '{%s}GetServiceCapabilitiesResponse' % ns)
                self.assertIsNotNone(answer.find('{%s}Capabilities' % ns))

    def test_every_operation_is_served_as_its_row_says(self):
        not_supported = (RECEIVER, [ter('ActionNotSupported')])
        for ns, name, served in self.rows:
            with self.subTest(f'{name} ({ns})'):
                try:
                    self.client.call(f'<x:{name} xmlns:x="{ns}"/>', path=ROW_PATHS[ns])
                    refused = None
                except Fault as f:
                    refused = (f.code, f.subcodes)
                # A served operation may refuse an empty request, never as
                # one it does not implement.
                self.assertEqual(refused != not_supported, served, refused)


def until(condition, timeout=5.0):
    """The daemon follows the camera's change signals as they are read off
    its connection, so a request sent the moment after a change on the bus
    may still meet the value before it: waits (5 s at most) until condition()
    holds, a fault counting as false."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            if condition():
                return
        except Fault:
            pass
        time.sleep(0.01)


def faults(call):
    try:
        call()
    except Fault:
        return True
    return False


class EventLoopTest(unittest.TestCase):
    def test_reads_without_the_camera_make_no_call_on_an_event_loop(self):
        # An event loop serves a row marked for it, or one that reads the
        # model while the model holds the camera; such a handler must never
        # wait on the camera (the test build reports a call there as a
        # critical). A daemon that started without the camera's parameter
        # service does not follow it: every read that calls the camera then
        # has to run on a worker.
        _, rows = service_table()
        reads = [(ns, name) for ns, name, served in rows if served and name.startswith('Get')]
        camera = Camera()
        camera.stop_emulator()
        d = Daemon(camera=camera)
        c = d.client()
        try:
            for ns, name in reads:
                faults(lambda: c.call(f'<x:{name} xmlns:x="{ns}"/>', path=ROW_PATHS[ns]))
        finally:
            c.close()
            rc, log = d.stop()
            camera.stop()
        self.assertEqual(rc, 0, log)
        self.assertEqual([line for line in log.splitlines() if 'blocking call' in line], [])


class CameraStateTest(unittest.TestCase):
    def test_answers_follow_the_camera(self):
        camera = Camera()
        d = Daemon(camera=camera)
        c = d.client()
        try:
            camera.set_parameter('root.Brand.ProdNbr', 'EMU-2')
            until(lambda: text(c.call('<tds:GetDeviceInformation/>'), 'tds:Model') == 'EMU-2')
            self.assertEqual(text(c.call('<tds:GetDeviceInformation/>'), 'tds:Model'), 'EMU-2')
            # Without the camera's parameter service the answer is a fault, not empty values.
            camera.stop_emulator()
            until(lambda: faults(lambda: c.call('<tds:GetDeviceInformation/>')))
            with self.assertRaises(Fault) as cm:
                c.call('<tds:GetDeviceInformation/>')
            self.assertEqual((cm.exception.code, cm.exception.subcodes), (RECEIVER, [ter('Action')]))
            self.assertEqual(cm.exception.detail, 'The device information cannot be read')
        finally:
            c.close()
            rc, log = d.stop()
            camera.stop()
        self.assertEqual(rc, 0, log)


    def test_video_sources_follow_the_camera(self):
        camera = Camera()
        d = Daemon(camera=camera)
        c = d.client()

        def call():
            return c.call('<trt:GetVideoSources/>', path='/onvif/services')

        def refused(detail='The video sources cannot be read'):
            with self.assertRaises(Fault) as cm:
                call()
            self.assertEqual((cm.exception.code, cm.exception.subcodes), (RECEIVER, [ter('Action')]))
            self.assertEqual(cm.exception.detail, detail)

        try:
            camera.set_parameter('root.ImageSource.I0.Framerate', '12.5')
            camera.set_parameter('root.ImageSource.NbrOfSources', '1')
            until(lambda: [text(s, 'tt:Framerate') for s in call().findall('trt:VideoSources', NS)] == ['12.5'])
            sources = call().findall('trt:VideoSources', NS)
            self.assertEqual([(s.get('token'), text(s, 'tt:Framerate')) for s in sources], [('0', '12.5')])
            camera.set_parameter('root.ImageSource.NbrOfSources', '0')
            until(lambda: call().findall('trt:VideoSources', NS) == [])
            self.assertEqual(call().findall('trt:VideoSources', NS), [])
            # Values the camera cannot stand behind are a fault, not a source
            # of size zero.
            camera.set_parameter('root.ImageSource.NbrOfSources', '2')
            cases = [
                ('count that is no number', 'root.ImageSource.NbrOfSources', 'two'),
                ('more sources than described', 'root.ImageSource.NbrOfSources', '3'),
                ('resolution without a height', 'root.ImageSource.I1.Resolution', '1280x'),
                ('zero width', 'root.ImageSource.I1.Resolution', '0x720'),
                ('frame rate that is no number', 'root.ImageSource.I1.Framerate', 'fast'),
                ('negative frame rate', 'root.ImageSource.I1.Framerate', '-25'),
            ]
            for name, parameter, value in cases:
                with self.subTest(name):
                    good = camera.parameter(parameter)
                    camera.set_parameter(parameter, value)
                    until(lambda: faults(call))
                    refused()
                    camera.set_parameter(parameter, good)
                    until(lambda: len(call().findall('trt:VideoSources', NS)) == 2)
                    self.assertEqual(len(call().findall('trt:VideoSources', NS)), 2)
            camera.stop_emulator()
            until(lambda: faults(call))
            refused()
        finally:
            c.close()
            rc, log = d.stop()
            camera.stop()
        self.assertEqual(rc, 0, log)


    def test_media_and_scopes_follow_the_camera(self):
        camera = Camera()
        d = Daemon(camera=camera)
        c = d.client()

        def encoder():
            r = c.call('<trt:GetProfile><trt:ProfileToken>Profile_1</trt:ProfileToken></trt:GetProfile>',
                       path='/onvif/services')
            return r.find('trt:Profile/tt:VideoEncoderConfiguration', NS)

        vec = 'root.Media.VideoEncoderConfiguration.VideoEncoder_1.'
        try:
            camera.set_parameter(vec + 'Resolution', '1280x720')
            camera.set_parameter(vec + 'H264Profile', 'High')
            until(lambda: text(encoder(), 'tt:H264/tt:H264Profile') == 'High')
            e = encoder()
            self.assertEqual((text(e, 'tt:Resolution/tt:Width'), text(e, 'tt:H264/tt:H264Profile')), ('1280', 'High'))
            # What the camera cannot stand behind is a fault, not a half-filled profile.
            cases = [
                ('profile naming an undescribed encoder', 'root.Media.Profile.Profile_1.VideoEncoderConfiguration',
                 'VideoEncoder_9'),
                ('unknown encoding', vec + 'Encoding', 'H266'),
                ('unknown H.264 profile', vec + 'H264Profile', 'Ultra'),
                ('resolution without a height', vec + 'Resolution', '1280x'),
                ('session timeout that is no duration', vec + 'SessionTimeout', 'soon'),
                ('bounds with three numbers', 'root.Media.VideoSourceConfiguration.0.Bounds', '0 0 1920'),
            ]
            for name, parameter, value in cases:
                with self.subTest(name):
                    good = camera.parameter(parameter)
                    camera.set_parameter(parameter, value)
                    until(lambda: faults(encoder))
                    with self.assertRaises(Fault) as cm:
                        encoder()
                    self.assertEqual((cm.exception.code, cm.exception.subcodes, cm.exception.detail),
                                     (RECEIVER, [ter('Action')], 'The media configuration cannot be read'))
                    camera.set_parameter(parameter, good)
                    until(lambda: not faults(encoder))
                    encoder()
            # Scope values are URI segments.
            camera.set_parameter('root.Brand.ProdShortName', 'Lobby cam/2 #1')
            until(lambda: 'onvif://www.onvif.org/name/Lobby%20cam%2F2%20%231' in
                  [text(s, 'tt:ScopeItem') for s in c.call('<tds:GetScopes/>').findall('tds:Scopes', NS)])
            items = [text(s, 'tt:ScopeItem') for s in c.call('<tds:GetScopes/>').findall('tds:Scopes', NS)]
            self.assertIn('onvif://www.onvif.org/name/Lobby%20cam%2F2%20%231', items)
        finally:
            c.close()
            rc, log = d.stop()
            camera.stop()
        self.assertEqual(rc, 0, log)


class LimitsTest(unittest.TestCase):
    def test_a_stalled_client_does_not_stop_the_others(self):
        # Two workers and a long receive time-out: one client that sends half
        # a request holds one worker, the other still serves at once.
        d = Daemon(workers=2, recv_timeout=60, transfer_timeout=120)
        try:
            stalled = socket.create_connection(('127.0.0.1', d.port))
            stalled.sendall(b'POST /onvif/device_service HTTP/1.1\r\nHost: x\r\nContent-Length: 500\r\n\r\n<s:Env')
            c = d.client()
            c.timeout = 20
            for _ in range(3):
                c.call('<tds:GetSystemDateAndTime/>', auth=False)
                c.close()
        finally:
            rc, log = d.stop()
            stalled.close()
        self.assertEqual(rc, 0, log)

    def test_more_clients_than_workers_are_all_served(self):
        # Two workers, eight clients at once: the others wait in the queue
        # and every request is answered.
        d = Daemon(workers=2)
        errors = []

        def client():
            c = d.client()
            try:
                for _ in range(10):
                    c.call('<tds:GetSystemDateAndTime/>', auth=False)
                    c.close()  # a new connection each time, so that workers change hands
            except Exception as e:  # noqa: BLE001 - collected and reported below
                errors.append(e)

        threads = [threading.Thread(target=client) for _ in range(8)]
        try:
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        finally:
            rc, log = d.stop()
        self.assertEqual(errors, [])
        self.assertEqual(rc, 0, log)

    def test_stops_cleanly_on_sigint_and_sigterm(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                d = Daemon()
                idle = d.client()
                idle.call('<tds:GetSystemDateAndTime/>', auth=False)  # left open, idle
                rc, log = d.stop(sig)
                idle.close()
                self.assertEqual(rc, 0, log)
                self.assertIn('stopping', log)
                self.assertFalse(warnings_in(log), log)

    def test_one_event_loop_per_processor_it_may_use(self):
        # The daemon says at start how many loops it runs.
        def loops_of(launcher=(), **settings):
            d = Daemon(launcher=launcher, **settings)
            rc, log = d.stop()
            self.assertEqual(rc, 0, log)
            counts = [int(m.group(1)) for m in re.finditer(r'\b(\d+) event loops$', log, re.MULTILINE)]
            self.assertEqual(len(counts), 1, log)
            return counts[0]

        mine = sorted(os.sched_getaffinity(0))
        usable = loops_of()
        self.assertGreaterEqual(usable, 1)
        self.assertLessEqual(usable, len(mine))
        cases = [('one processor', mine[:1], {}, 1),
                 ('three processors', mine[:3], {}, 3),
                 ('loops set', mine[:3], {'loops': 5}, 5)]
        for name, cpus, settings, expected in cases:
            with self.subTest(name):
                # Fewer processors here than the case needs (the affinity
                # mask, or a CPU quota the daemon found): said, not passed.
                if expected > 1 and not settings and usable < expected:
                    print(f'\nSKIPPED: {name}: the daemon may use {usable} processors here, fewer than {expected}',
                          file=sys.stderr)
                    self.skipTest(f'{usable} usable processors, fewer than {expected}')
                taskset = ['taskset', '-c', ','.join(str(c) for c in cpus)]
                self.assertEqual(loops_of(taskset, **settings), expected)

    def test_refuses_a_config_that_others_can_read(self):
        d = Daemon()
        try:
            os.chmod(d.config, 0o644)
            import subprocess
            from daemon_fixture import DAEMON
            r = subprocess.run([DAEMON, '--config', d.config], capture_output=True, text=True, timeout=30)
            self.assertEqual(r.returncode, 1)
            self.assertIn('chmod 600', r.stderr)
        finally:
            d.stop()


if __name__ == '__main__':
    unittest.main(verbosity=2)
