#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: what the ONVIF core document requires of the SOAP and HTTP
layer (its error handling and the UsernameToken of open operations), one
case per requirement, each naming its document and section."""
import http.client
import io
import os
import socket
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import CameraDaemonTest  # noqa: E402
import onvif_client  # noqa: E402
from onvif_client import NS, envelope, username_token  # noqa: E402

PATH = '/onvif/device_service'
TIME = '<tds:GetSystemDateAndTime/>'
SOAP11 = ('<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
          f'xmlns:tds="{NS["tds"]}"><s:Body>{TIME}</s:Body></s:Envelope>').encode()


class SoapConformanceTest(CameraDaemonTest):
    def post(self, body, content_type='application/soap+xml; charset=utf-8', extra=None):
        """(status, headers, body) of one request on a connection of its own."""
        conn = http.client.HTTPConnection('127.0.0.1', self.daemon.port, timeout=30)
        try:
            headers = dict(extra or {})
            if content_type is not None:
                headers['Content-Type'] = content_type
            conn.request('POST', PATH, body=body, headers=headers)
            resp = conn.getresponse()
            return resp.status, resp.headers, resp.read()
        finally:
            conn.close()

    def fault(self, status, body):
        with self.assertRaises(onvif_client.Fault) as cm:
            onvif_client.parse_answer(status, body)
        return cm.exception

    def assertNoFault(self, headers, body):
        self.assertNotIn('soap', headers.get('Content-Type', ''))
        self.assertNotIn(b'Envelope', body)

    def test_an_encapsulation_other_than_soap_1_2_gets_415(self):
        # Core.xml 5.8.2.4 HTTP errors: "Unsupported message encapsulation
        # method" is 415; 5.7 Binding: the SOAP 1.2 bindings are used.
        for content_type in ('text/xml; charset=utf-8', 'application/json', None):
            with self.subTest(content_type=content_type):
                status, headers, body = self.post(envelope(TIME), content_type)
                self.assertEqual(status, 415)
                self.assertNoFault(headers, body)
        # A SOAP 1.1 message, as older clients send it, is still answered.
        status, headers, body = self.post(SOAP11, 'text/xml; charset=utf-8')
        self.assertEqual((status, headers['Content-Type'].split(';')[0]), (200, 'text/xml'))

    def test_a_root_other_than_the_envelope_is_a_version_mismatch(self):
        # Core.xml 5.8.2.2 Generic faults: env:VersionMismatch, "an invalid
        # element information item instead of the expected Envelope".
        for root in (b'<foo/>', b'<Envelope/>', b'<x:Envelope xmlns:x="urn:x"><x:Body/></x:Envelope>'):
            with self.subTest(root=root):
                f = self.fault(*self.post(root)[::2])
                self.assertEqual((f.code, f.subcodes), ((NS['s'], 'VersionMismatch'), []))

    def test_an_empty_post_gets_an_http_error_and_no_fault(self):
        # Core.xml 5.8.2.4 HTTP errors: "if ... no SOAP message is received,
        # the server shall not generate a SOAP fault and instead sends an
        # HTTP error response".
        for extra in ({}, {'Authorization': 'Digest username="admin"'}):
            with self.subTest(extra=extra):
                status, headers, body = self.post(b'', extra=extra)
                self.assertIn(status, (400, 401))
                self.assertNoFault(headers, body)

    def test_a_must_understand_fault_names_the_header_block(self):
        # Core.xml 5.8.2.2 Generic faults, env:MustUnderstand; SOAP 1.2 Messaging Framework,
        # 5.4.8: the fault carries an env:NotUnderstood header block whose
        # qname is the block not understood.
        header = '<x:Foo xmlns:x="urn:example:x" s:mustUnderstand="true"/>'
        status, _, body = self.post(envelope(TIME, header))
        f = self.fault(status, body)
        self.assertEqual(f.code, (NS['s'], 'MustUnderstand'))
        decls = {}
        events = ET.iterparse(io.BytesIO(body), events=('start-ns',))
        for _, (prefix, uri) in events:
            decls.setdefault(prefix, uri)
        blocks = events.root.findall('s:Header/s:NotUnderstood', NS)
        self.assertEqual(len(blocks), 1)
        self.assertEqual(onvif_client.qname(decls, blocks[0].get('qname')), ('urn:example:x', 'Foo'))

    def test_the_request_action_is_never_echoed_into_the_answer(self):
        # Core.xml 5.7 Binding (the SOAP 1.2 HTTP binding: the action
        # parameter names the request's action, not the answer's).
        action = 'http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime"; x="<y>'
        status, headers, _ = self.post(envelope(TIME), f'application/soap+xml; charset=utf-8; action="{action}"')
        self.assertEqual(status, 200)
        self.assertNotIn('action', headers['Content-Type'])

    def test_a_body_over_the_limit_gets_413_saying_the_limit(self):
        # Core.xml 5.8.2.2 Generic faults, ter:OperationProhibited, with the
        # HTTP status of a body too large (RFC 9110, 15.5.14).
        with socket.create_connection(('127.0.0.1', self.daemon.port), timeout=30) as s:
            s.sendall(f'POST {PATH} HTTP/1.1\r\nHost: x\r\nContent-Type: application/soap+xml\r\n'
                      f'Content-Length: {10 * 1024 * 1024}\r\n\r\n<s:Envelope'.encode())
            answer = b''
            while b'</SOAP-ENV:Envelope>' not in answer:
                chunk = s.recv(65536)
                if not chunk:
                    break
                answer += chunk
        head, _, body = answer.partition(b'\r\n\r\n')
        self.assertEqual(head.split()[1], b'413')
        f = self.fault(413, body)
        self.assertEqual(f.subcodes, [(NS['ter'], 'OperationProhibited')])
        self.assertEqual(f.detail, 'The request exceeds 65536 bytes')

    def test_an_empty_username_is_no_token_for_an_open_operation(self):
        # Core.xml 5.9.4.3 Access classes (PRE_AUTH needs no authentication)
        # and 5.9.5 Username token profile: a token that names no user is no
        # credential of anyone; it is ignored where none is needed, as a
        # token refused for its time alone is, and refused elsewhere.
        token = username_token('', 'anything')
        status, _, body = self.post(envelope('<tds:GetHostname/>', token))
        self.assertEqual(status, 200, body)
        f = self.fault(*self.post(envelope('<tds:GetDeviceInformation/>', token))[::2])
        self.assertEqual(f.subcodes, [(NS['ter'], 'NotAuthorized')])
        # A user name that is there is checked, open operation or not.
        f = self.fault(*self.post(envelope('<tds:GetHostname/>', username_token('admin', 'wrong')))[::2])
        self.assertEqual(f.subcodes, [(NS['ter'], 'NotAuthorized')])


if __name__ == '__main__':
    unittest.main()
