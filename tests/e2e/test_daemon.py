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
