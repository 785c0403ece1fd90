#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: what the daemon's HTTP port answers besides SOAP. The page
at "/" (the device's name, its services' paths, how to connect; open to
everyone, no secret in it), and HEAD beside GET on the HTTP routes (RFC
9110, 9.3.2: the header section a GET gets, no body)."""
import http.client
import os
import re
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import CameraDaemonTest  # noqa: E402
from test_users import challenges, digest_authorization  # noqa: E402


class HttpPagesTest(CameraDaemonTest):
    def setUp(self):
        super().setUp()
        # One kept-alive connection for the whole test: an answer to HEAD
        # that carried a body would be read as the next answer.
        self.conn = http.client.HTTPConnection('127.0.0.1', self.daemon.port, timeout=30)
        self.addCleanup(self.conn.close)

    def request(self, method, path, authorization=None):
        """Status, header fields and body of one request on the connection."""
        self.conn.request(method, path, headers={'Authorization': authorization} if authorization else {})
        r = self.conn.getresponse()
        return r.status, r.headers, r.read()

    def test_front_page(self):
        head_status, head_fields, head_body = self.request('HEAD', '/')
        status, fields, body = self.request('GET', '/')
        self.assertEqual((head_status, head_body), (200, b''))
        self.assertEqual(status, 200)
        for f in (head_fields, fields):
            self.assertEqual(f['Content-Type'], 'text/html; charset=utf-8')
            self.assertEqual(f['Cache-Control'], 'no-store')
            self.assertEqual(int(f['Content-Length']), len(body))
        page = body.decode()
        ET.fromstring(body)  # well-formed, as every answer of the daemon
        # The name and hardware scopes of the emulated camera, as WS-Discovery
        # gives them, and every served service's path.
        self.assertIn('<h1>Emulated camera</h1>', page)
        self.assertIn('<p>Hardware: EMU-1</p>', page)
        for path in ('/onvif/device_service', '/onvif/services'):
            self.assertIn(f'<a href="{path}">{path}</a>', page)
        self.assertIn('<code>http://www.onvif.org/ver10/events/wsdl</code>', page)
        # No secret and no account.
        for user, password in self.daemon.users.items():
            self.assertNotIn(password, page)
            self.assertIsNone(re.search(rf'\b{user}\b', page), user)
        self.assertNotIn('<form', page)
        # Nothing lies below "/".
        self.assertEqual(self.request('GET', '/favicon.ico')[0], 404)

    def test_head_on_the_snapshot_route(self):
        path = '/onvif/snapshot/Profile_2'
        # Without credentials: the challenges, no body.
        status, fields, body = self.request('HEAD', path)
        self.assertEqual((status, body), (401, b''))
        ch = challenges(fields)[0]
        password = self.daemon.users['admin']
        status, head_fields, body = self.request(
            'HEAD', path, digest_authorization(ch, 'admin', password, nc=1, uri=path, method='HEAD'))
        self.assertEqual((status, body), (200, b''))
        status, fields, jpeg = self.request(
            'GET', path, digest_authorization(ch, 'admin', password, nc=2, uri=path, method='GET'))
        self.assertEqual(status, 200)
        self.assertEqual(jpeg[:2], b'\xff\xd8')
        self.assertEqual(head_fields['Content-Type'], 'image/jpeg')
        self.assertGreater(int(head_fields['Content-Length']), 0)
        # Methods no route has are refused as before.
        self.assertEqual(self.request('PUT', path)[0], 405)


if __name__ == '__main__':
    unittest.main(verbosity=2)
