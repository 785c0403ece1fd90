#!/usr/bin/python3
"""End to end: the ONVIF daemon over real HTTP on loopback, with SOAP 1.2
envelopes written by hand and answers parsed as XML."""
import contextlib
import datetime
import io
import http.client
import os
import signal
import socket
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import Camera, Daemon, warnings_in  # noqa: E402
import onvif_client  # noqa: E402
from onvif_client import NS, Fault, envelope, text, username_token, TEXT  # noqa: E402

SENDER = (NS['s'], 'Sender')
RECEIVER = (NS['s'], 'Receiver')


def ter(name):
    return (NS['ter'], name)


class DaemonTest(unittest.TestCase):
    # Warnings that tests provoke on purpose (substrings of the log line).
    expected_warnings = []

    @classmethod
    def setUpClass(cls):
        cls.camera = Camera()
        cls.daemon = Daemon(camera=cls.camera, max_request_bytes=65536)

    @classmethod
    def tearDownClass(cls):
        rc, log = cls.daemon.stop()
        cls.camera.stop()
        assert rc == 0, f'daemon exited with {rc}: {log}'
        unexpected = [l for l in warnings_in(log) if not any(w in l for w in cls.expected_warnings)]
        assert not unexpected, log

    def setUp(self):
        self.client = self.daemon.client()

    def tearDown(self):
        self.client.close()

    def assertFault(self, fault_ctx, code, subcodes):
        f = fault_ctx.exception
        self.assertEqual((f.code, f.subcodes), (code, subcodes), f'reason {f.reason!r}, detail {f.detail!r}')
        return f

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

    def test_unknown_operation(self):
        with self.assertRaises(Fault) as cm:
            self.client.call('<tds:GetNoSuchThing/>')
        self.assertFault(cm, SENDER, [ter('UnknownAction')])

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
                with self.assertRaises(Fault) as cm:
                    onvif_client.parse_answer(status, body)
                self.assertFault(cm, code, subcodes)
                self.assertIn(status, (400, 500))
                self.assertTrue(cm.exception.reason)
        # The connection is closed after a fault; the next request is served anew.
        self.client.call('<tds:GetSystemDateAndTime/>', auth=False)

    def test_a_request_over_the_size_limit_is_refused(self):
        padding = '<!--' + 'x' * 70000 + '-->'
        with self.assertRaises(Fault) as cm:
            self.client.call(padding + '<tds:GetSystemDateAndTime/>', auth=False)
        f = self.assertFault(cm, SENDER, [ter('OperationProhibited')])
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
        with self.assertRaises(Fault) as cm:
            onvif_client.parse_answer(400, answer.split(b'\r\n\r\n', 1)[1])
        self.assertFault(cm, SENDER, [ter('OperationProhibited')])
        # Just under the limit is served.
        self.client.call('<!--' + 'x' * 60000 + '-->' + '<tds:GetSystemDateAndTime/>', auth=False)

    def test_get_services_lists_the_registered_modules(self):
        for with_caps in (False, True):
            with self.subTest(include_capability=with_caps):
                r = self.client.call('<tds:GetServices><tds:IncludeCapability>%s</tds:IncludeCapability>'
                                     '</tds:GetServices>' % str(with_caps).lower())
                services = {text(s, 'tds:Namespace'): s for s in r.findall('tds:Service', NS)}
                self.assertEqual(set(services), {NS['tds'], NS['trt'], NS['tmd']})
                self.assertEqual(text(services[NS['tmd']], 'tds:XAddr'), self.daemon.base + '/onvif/services')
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

    def test_get_capabilities(self):
        r = self.client.call('<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>')
        self.assertEqual(text(r, 'tds:Capabilities/tt:Device/tt:XAddr'), self.daemon.device_url)
        self.assertEqual(text(r, 'tds:Capabilities/tt:Media/tt:XAddr'), self.daemon.base + '/onvif/services')
        r = self.client.call('<tds:GetCapabilities><tds:Category>Media</tds:Category></tds:GetCapabilities>')
        self.assertIsNone(r.find('tds:Capabilities/tt:Device', NS))
        with self.assertRaises(Fault) as cm:
            self.client.call('<tds:GetCapabilities><tds:Category>PTZ</tds:Category></tds:GetCapabilities>')
        f = self.assertFault(cm, RECEIVER, [ter('ActionNotSupported'), ter('NoSuchService')])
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
        body = '<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>'
        for name, header in cases:
            with self.subTest(name):
                with self.assertRaises(Fault) as cm:
                    self.client.call(body, header=header)
                f = self.assertFault(cm, SENDER, [ter('NotAuthorized')])
                self.assertEqual(f.reason, 'Sender not authorized')
                self.assertNotIn(password, f.detail or '')
        # A valid token works once; the same token again is a replay.
        token = username_token(user, password, nonce=os.urandom(16))
        self.client.call(body, header=token)
        with self.assertRaises(Fault) as cm:
            self.client.call(body, header=token)
        self.assertFault(cm, SENDER, [ter('NotAuthorized')])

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
                with self.assertRaises(Fault) as cm:
                    self.client.call(f'<tds:SetHostname><tds:Name>{name}</tds:Name></tds:SetHostname>')
                f = self.assertFault(cm, SENDER, [ter('InvalidArgVal'), ter('InvalidHostname')])
                self.assertEqual(f.reason, 'Invalid name')
        self.assertEqual(self.camera.parameter('root.Network.HostName'), before)

    def test_system_reboot_is_scheduled(self):
        r = self.client.call('<tds:SystemReboot/>')
        self.assertEqual(r.tag, '{%s}SystemRebootResponse' % NS['tds'])
        self.assertRegex(text(r, 'tds:Message'), r'^Rebooting in \d+ seconds$')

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
                with self.assertRaises(Fault) as cm:
                    self.client.call(body)
                f = self.assertFault(cm, SENDER, subcodes)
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

    def test_relay_output_options(self):
        r = self.client.call('<tmd:GetRelayOutputOptions/>', path='/onvif/services')
        options = r.findall('tmd:RelayOutputOptions', NS)
        self.assertEqual([o.get('token') for o in options], ['2', '3'])
        for o in options:
            self.assertEqual([m.text for m in o.findall('tt:Mode', NS)], ['Monostable', 'Bistable'])
            self.assertEqual(text(o, 'tt:DelayTimes'), '1 10000')

    def test_digital_inputs(self):
        r = self.client.call('<tmd:GetDigitalInputs/>', path='/onvif/services')
        inputs = {i.get('token'): i.get('IdleState') for i in r.findall('tmd:DigitalInputs', NS)}
        self.assertEqual(inputs, {t: self.camera.parameter(f'root.IOPort.I{t}.Input.Trig') for t in ('0', '1')})
        r = self.client.call('<tmd:GetDigitalInputConfigurationOptions><tmd:Token>0</tmd:Token>'
                             '</tmd:GetDigitalInputConfigurationOptions>', path='/onvif/services')
        self.assertEqual([s.text for s in r.findall('tmd:DigitalInputOptions/tt:IdleState', NS)], ['open', 'closed'])
        with self.assertRaises(Fault) as cm:
            self.client.call('<tmd:GetDigitalInputConfigurationOptions><tmd:Token>2</tmd:Token>'
                             '</tmd:GetDigitalInputConfigurationOptions>', path='/onvif/services')
        self.assertFault(cm, SENDER, [ter('InvalidArgVal')])

    def test_set_digital_input_configurations_changes_the_camera(self):
        self.client.call('<tmd:SetDigitalInputConfigurations><tmd:DigitalInputs token="1" IdleState="open"/>'
                         '</tmd:SetDigitalInputConfigurations>', path='/onvif/services')
        self.assertEqual(self.camera.parameter('root.IOPort.I1.Input.Trig'), 'open')
        r = self.client.call('<tmd:GetDigitalInputs/>', path='/onvif/services')
        self.assertEqual({i.get('token'): i.get('IdleState') for i in r.findall('tmd:DigitalInputs', NS)}['1'],
                         'open')
        # An output's token is refused and nothing changes.
        with self.assertRaises(Fault) as cm:
            self.client.call('<tmd:SetDigitalInputConfigurations><tmd:DigitalInputs token="0" IdleState="open"/>'
                             '<tmd:DigitalInputs token="3" IdleState="open"/></tmd:SetDigitalInputConfigurations>',
                             path='/onvif/services')
        self.assertFault(cm, SENDER, [ter('InvalidArgVal')])
        self.assertEqual(self.camera.parameter('root.IOPort.I0.Input.Trig'), 'closed')

    def test_get_profiles_lists_the_media_configuration(self):
        with open(os.path.join(os.environ['KIV_SOURCE_ROOT'], 'emulator', 'data', 'media.conf')) as f:
            tokens = [line.split('=', 1)[1].strip() for group in f.read().split('[')[1:]
                      if group.startswith('WS.ONVIF.Media.Profile.')
                      for line in group.splitlines() if line.startswith('Token=')]
        self.assertTrue(tokens)
        r = self.client.call('<trt:GetProfiles/>', path='/onvif/services')
        profiles = r.findall('trt:Profiles', NS)
        self.assertEqual([p.get('token') for p in profiles], tokens)
        self.assertEqual([text(p, 'tt:Name') for p in profiles], tokens)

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
                with self.assertRaises(Fault) as cm:
                    self.client.call('<trt:GetVideoSources/>', header=header, path='/onvif/services')
                self.assertFault(cm, SENDER, [ter('NotAuthorized')])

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


class CameraStateTest(unittest.TestCase):
    def test_answers_follow_the_camera(self):
        camera = Camera()
        d = Daemon(camera=camera)
        c = d.client()
        try:
            camera.set_parameter('root.Brand.ProdNbr', 'EMU-2')
            self.assertEqual(text(c.call('<tds:GetDeviceInformation/>'), 'tds:Model'), 'EMU-2')
            # Without the camera's parameter service the answer is a fault, not empty values.
            camera.stop_emulator()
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
            sources = call().findall('trt:VideoSources', NS)
            self.assertEqual([(s.get('token'), text(s, 'tt:Framerate')) for s in sources], [('0', '12.5')])
            camera.set_parameter('root.ImageSource.NbrOfSources', '0')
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
                    refused()
                    camera.set_parameter(parameter, good)
                    self.assertEqual(len(call().findall('trt:VideoSources', NS)), 2)
            camera.stop_emulator()
            refused()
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
        d = Daemon(workers=2, queue=4)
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
