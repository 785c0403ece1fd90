#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: SetHashingAlgorithm. The 401 challenges offer what was set,
in its order, and answers with another algorithm are refused; the setting
survives a restart; an unknown name is refused and changes nothing;
GetServiceCapabilities tells the algorithms the device supports."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import Camera, Daemon  # noqa: E402
from onvif_client import NS, Fault, parse_answer  # noqa: E402
from test_users import Http, challenges, digest_authorization, ter  # noqa: E402


class HashingTest(unittest.TestCase):
    def setUp(self):
        self.camera = Camera()
        self.state = os.path.join(self.camera.dir.name, 'state')
        self.daemon = Daemon(camera=self.camera, state_dir=self.state)
        self.http = Http(self.daemon.port)

    def tearDown(self):
        if self.http is not None:
            self.http.close()
        if self.daemon is not None:
            self.daemon.stop()
        self.camera.stop()

    def restart(self):
        self.http.close()
        first = self.daemon
        rc, log = first.stop()
        self.daemon = None
        self.assertEqual(rc, 0, log)
        # The users are the state directory's: the first start's passwords.
        self.daemon = Daemon(camera=self.camera, users=first.users, levels=first.levels, state_dir=self.state)
        self.http = Http(self.daemon.port)

    def offered(self):
        status, headers, _ = self.http.post('<tds:GetDeviceInformation/>')
        self.assertEqual(status, 401)
        return challenges(headers)

    def answer(self, ch, algorithm):
        auth = digest_authorization(ch, 'admin', self.daemon.users['admin'], algorithm=algorithm)
        status, headers, _ = self.http.post('<tds:GetDeviceInformation/>', auth)
        return status

    def set(self, names, user='admin', password=None):
        client = self.daemon.client(user, password)
        try:
            client.call(f'<tds:SetHashingAlgorithm><tds:Algorithm>{names}</tds:Algorithm></tds:SetHashingAlgorithm>')
        finally:
            client.close()

    def test_the_challenges_follow_the_setting_and_a_restart_keeps_it(self):
        self.assertEqual([c['algorithm'] for c in self.offered()], ['SHA-256', 'MD5'])
        self.set('MD5')
        for when in ('set', 'after a restart'):
            with self.subTest(when):
                offered = self.offered()
                self.assertEqual([c['algorithm'] for c in offered], ['MD5'])
                self.assertEqual(self.answer(offered[0], 'MD5'), 200)
                # An answer with an algorithm no longer offered, to the same nonce.
                self.assertEqual(self.answer(offered[0], 'SHA-256'), 401)
                self.restart()
        self.set('md5  SHA-256 MD5')
        self.assertEqual([c['algorithm'] for c in self.offered()], ['MD5', 'SHA-256'])
        self.restart()
        self.assertEqual([c['algorithm'] for c in self.offered()], ['MD5', 'SHA-256'])
        with open(os.path.join(self.state, 'hashing_algorithms')) as f:
            self.assertEqual(f.read(), 'MD5\nSHA-256\n')

    def test_a_file_that_cannot_be_parsed_stops_the_daemon(self):
        first = self.daemon
        self.http.close()
        rc, log = first.stop()
        self.daemon = None
        self.assertEqual(rc, 0, log)
        path = os.path.join(self.state, 'hashing_algorithms')
        with open(path, 'w') as f:
            f.write('MD5\nSHA-1\n')
        with self.assertRaises(RuntimeError) as cm:
            Daemon(camera=self.camera, users=first.users, levels=first.levels, state_dir=self.state)
        self.assertIn(path + ': not a list of hashing algorithms', str(cm.exception))
        self.http = None

    def test_unknown_or_no_names_are_refused_and_change_nothing(self):
        for names in ('SHA-1', 'MD5 SHA-512-256', '', ' '):
            with self.subTest(names=names):
                with self.assertRaises(Fault) as cm:
                    self.set(names)
                self.assertEqual(cm.exception.subcodes, [ter('InvalidArgVal')])
                self.assertEqual([c['algorithm'] for c in self.offered()], ['SHA-256', 'MD5'])
        self.assertFalse(os.path.exists(os.path.join(self.state, 'hashing_algorithms')))

    def test_only_an_administrator_sets_them(self):
        admin = self.daemon.client()
        admin.call('<tds:CreateUsers><tds:User><tt:Username>op</tt:Username><tt:Password>op-pass</tt:Password>'
                   '<tt:UserLevel>Operator</tt:UserLevel></tds:User></tds:CreateUsers>')
        admin.close()
        with self.assertRaises(Fault) as cm:
            self.set('MD5', 'op', 'op-pass')
        self.assertEqual(cm.exception.subcodes, [ter('NotAuthorized')])
        self.assertEqual([c['algorithm'] for c in self.offered()], ['SHA-256', 'MD5'])

    def test_capabilities_tell_the_supported_algorithms(self):
        self.set('MD5')
        status, _, body = self.http.post('<tds:GetServiceCapabilities/>')
        security = parse_answer(status, body).find('tds:Capabilities/tds:Security', NS)
        self.assertEqual(security.get('HashingAlgorithms').split(), ['MD5', 'SHA-256'])


if __name__ == '__main__':
    unittest.main()
