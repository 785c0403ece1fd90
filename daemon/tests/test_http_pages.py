#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: what the daemon's HTTP port answers besides SOAP. The page
at "/" (the device's name, its services' paths, how to connect; open to
everyone, no secret in it), and HEAD beside GET on the HTTP routes (RFC
9110, 9.3.2: the header section a GET gets, no body)."""
import http.client
import os
import re
import shutil
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import CameraDaemonTest  # noqa: E402


class HttpPagesTest(CameraDaemonTest):
    def request(self, method, path):
        """An anonymous request: status, header fields (lower-case names)
        and body."""
        conn = http.client.HTTPConnection('127.0.0.1', self.daemon.port, timeout=30)
        try:
            conn.request(method, path)
            r = conn.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            conn.close()

    def curl_digest(self, method, path):
        """A request with HTTP Digest as curl makes it, as admin: the status,
        the final answer's header fields and the body."""
        curl = shutil.which('curl')
        self.assertIsNotNone(curl, 'curl is required (scripts/test installs it)')
        head = ['-I'] if method == 'HEAD' else []
        out = subprocess.run([curl, '-s', '--digest', '-u', 'admin:' + self.daemon.users['admin'], '-D', '-',
                              '-o', '/dev/null' if head else '-', *head, self.daemon.base + path],
                             capture_output=True, timeout=60)
        # Digest: the challenge first, then the answer.
        answers = out.stdout.split(b'HTTP/1.1 ')[1:]
        head_part, _, body = answers[-1].partition(b'\r\n\r\n')
        lines = head_part.decode().split('\r\n')
        fields = dict((k.lower(), v.strip()) for k, v in (l.split(':', 1) for l in lines[1:] if ':' in l))
        return int(lines[0].split()[0]), fields, body

    def test_front_page(self):
        for method in ('GET', 'HEAD'):
            with self.subTest(method):
                status, fields, body = self.request(method, '/')
                self.assertEqual(status, 200)
                self.assertEqual(fields['content-type'], 'text/html; charset=utf-8')
                self.assertEqual(fields['cache-control'], 'no-store')
                if method == 'HEAD':
                    self.assertEqual(body, b'')
                    continue
                self.assertEqual(int(fields['content-length']), len(body))
                page = body.decode()
                ET.fromstring(body)  # well-formed, as every answer of the daemon
                # The name and hardware scopes of the emulated camera, as
                # WS-Discovery gives them, and every served service's path.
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
        status, get_fields, jpeg = self.curl_digest('GET', path)
        self.assertEqual(status, 200)
        self.assertEqual(jpeg[:2], b'\xff\xd8')
        status, head_fields, body = self.curl_digest('HEAD', path)
        self.assertEqual((status, body), (200, b''))
        self.assertEqual(head_fields['content-type'], 'image/jpeg')
        self.assertGreater(int(head_fields['content-length']), 0)
        # Without credentials: the challenges, no body.
        status, fields, body = self.request('HEAD', path)
        self.assertEqual((status, body), (401, b''))
        self.assertIn('Digest ', fields['www-authenticate'])
        # Methods no route has are refused as before.
        self.assertEqual(self.request('PUT', path)[0], 405)


if __name__ == '__main__':
    unittest.main(verbosity=2)
