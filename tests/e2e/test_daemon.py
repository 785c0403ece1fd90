#!/usr/bin/python3
"""End to end: the example daemon over real HTTP on loopback, with SOAP 1.2
envelopes written by hand and answers parsed as XML."""
import datetime
import http.client
import os
import signal
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import Daemon, warnings_in  # noqa: E402
import onvif_client  # noqa: E402
from onvif_client import NS, Fault, envelope, text, username_token, TEXT  # noqa: E402

SENDER = (NS['s'], 'Sender')
RECEIVER = (NS['s'], 'Receiver')


def ter(name):
    return (NS['ter'], name)


class DaemonTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.daemon = Daemon(max_request_bytes=65536)

    @classmethod
    def tearDownClass(cls):
        rc, log = cls.daemon.stop()
        assert rc == 0, f'daemon exited with {rc}: {log}'
        assert not warnings_in(log), log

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
        # Just under the limit is served.
        self.client.call('<!--' + 'x' * 60000 + '-->' + '<tds:GetSystemDateAndTime/>', auth=False)

    def test_get_services_lists_the_registered_modules(self):
        for with_caps in (False, True):
            with self.subTest(include_capability=with_caps):
                r = self.client.call('<tds:GetServices><tds:IncludeCapability>%s</tds:IncludeCapability>'
                                     '</tds:GetServices>' % str(with_caps).lower())
                services = {text(s, 'tds:Namespace'): s for s in r.findall('tds:Service', NS)}
                self.assertEqual(set(services), {NS['tds'], NS['trt'], NS['tmd']})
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

    def test_http_get_is_not_served(self):
        conn = http.client.HTTPConnection('127.0.0.1', self.daemon.port, timeout=10)
        conn.request('GET', '/onvif/device_service')
        self.assertGreaterEqual(conn.getresponse().status, 400)
        conn.close()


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
