#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: the default access policy, walked over every operation the
daemon serves. The table comes from the daemon itself (--operations); the
policy is the ONVIF core document's, written out here on its own. The
daemon runs against the emulated camera, so that what an allowed request
does (SystemReboot, SetHostname, the relays) happens to the emulated camera
only: a reboot is a line in the emulator's log, a host name one of its
parameters."""
import datetime
import os
import subprocess
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import DAEMON, LEVELS, CameraDaemonTest  # noqa: E402
from onvif_client import NS, Fault, text, username_token  # noqa: E402

NOT_AUTHORIZED = (NS['ter'], 'NotAuthorized')
# The WS-BaseNotification operations that the event service binds: served
# at the event service's addresses, their elements in their own namespace.
EVENTS = 'http://www.onvif.org/ver10/events/wsdl'
WSNT = 'http://docs.oasis-open.org/wsn/b-2'

# "Default Access Policy Definition": the levels that may use each class.
POLICY = {
    'PRE_AUTH': {'Administrator', 'Operator', 'User', 'Anonymous'},
    'READ_SYSTEM': {'Administrator', 'Operator', 'User'},
    'READ_SYSTEM_SENSITIVE': {'Administrator', 'Operator'},
    'READ_SYSTEM_SECRET': {'Administrator'},
    'WRITE_SYSTEM': {'Administrator'},
    'UNRECOVERABLE': {'Administrator'},
    'READ_MEDIA': {'Administrator', 'Operator', 'User'},
    'ACTUATE': {'Administrator', 'Operator'},
}


def operations():
    """Every row of the daemon's table: (namespace, name, access class, served)."""
    out = subprocess.run([DAEMON, '--operations'], capture_output=True, text=True, timeout=30, check=True)
    rows = [line.split('\t') for line in out.stdout.splitlines()]
    assert rows and all(len(r) == 4 and r[3] in ('served', 'not-served') for r in rows), out.stdout
    return [(ns, name, cls, served == 'served') for ns, name, cls, served in rows]


class AccessTest(CameraDaemonTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.table = operations()
        # Where each service is served, as GetServices (open to everyone) says.
        client = cls.daemon.client()
        try:
            r = client.call('<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability>'
                            '</tds:GetServices>', auth=False)
        finally:
            client.close()
        cls.paths = {text(s, 'tds:Namespace'): urllib.parse.urlsplit(text(s, 'tds:XAddr')).path
                     for s in r.findall('tds:Service', NS)}

    def call(self, ns, name, user=None, **token):
        """The operation with an empty request element, as user (None: no
        credentials); returns the fault's subcodes, [] for an answer."""
        header = username_token(user, self.daemon.users[user], **token) if user else ''
        try:
            path = self.paths[EVENTS if ns == WSNT else ns]
            self.client.call(f'<x:{name} xmlns:x="{ns}"/>', header=header, path=path)
            return []
        except Fault as f:
            return f.subcodes

    def test_the_table_is_the_one_served(self):
        classes = {cls for _, _, cls, _ in self.table}
        self.assertLessEqual(classes, set(POLICY))
        served = {(ns, name): cls for ns, name, cls, s in self.table if s}
        self.assertEqual(served[(NS['tds'], 'GetSystemDateAndTime')], 'PRE_AUTH')
        self.assertEqual(served[(NS['tds'], 'SystemReboot')], 'UNRECOVERABLE')
        self.assertEqual({ns for ns, _ in served} - {WSNT}, set(self.paths))

    def test_every_served_operation_follows_the_default_policy(self):
        walked = 0
        for ns, name, cls, served in self.table:
            if not served:
                continue
            for level in ('Anonymous', 'User', 'Operator', 'Administrator'):
                user = None if level == 'Anonymous' else next(u for u, lv in LEVELS.items() if lv == level)
                with self.subTest(operation=name, namespace=ns, access_class=cls, level=level):
                    subcodes = self.call(ns, name, user)
                    walked += 1
                    if level in POLICY[cls]:
                        # Served: an answer, or a fault about the empty request.
                        self.assertNotIn(NOT_AUTHORIZED, subcodes)
                    else:
                        self.assertEqual(subcodes, [NOT_AUTHORIZED])
        self.assertGreater(walked, 0)

    def test_presented_credentials_are_checked_for_open_operations_too(self):
        ns = NS['tds']
        old = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(minutes=20)).strftime(
            '%Y-%m-%dT%H:%M:%SZ')
        nonce = os.urandom(16)
        for name in ('GetSystemDateAndTime', 'GetServiceCapabilities'):
            with self.subTest(name):
                # A wrong password or a replay is refused, even where no
                # credentials are needed...
                self.daemon.users['nobody'] = 'x'
                self.assertEqual(self.call(ns, name, 'nobody'), [NOT_AUTHORIZED])
                del self.daemon.users['nobody']
                self.assertEqual(self.call(ns, name, 'user', nonce=nonce), [])
                self.assertEqual(self.call(ns, name, 'user', nonce=nonce), [NOT_AUTHORIZED])
                nonce = os.urandom(16)
                # ...while a token of a client whose clock is off counts as
                # none: that client asks for the time to set it right.
                self.assertEqual(self.call(ns, name, 'admin', created=old), [])
        # Elsewhere the same token is refused.
        self.assertEqual(self.call(ns, 'GetDeviceInformation', 'admin', created=old), [NOT_AUTHORIZED])

    def test_operations_not_served_are_not_supported_for_anyone(self):
        ns, name = next((ns, name) for ns, name, cls, served in self.table if not served and cls == 'UNRECOVERABLE')
        for user in (None, 'user', 'admin'):
            with self.subTest(user=user):
                self.assertEqual(self.call(ns, name, user)[:1], [(NS['ter'], 'ActionNotSupported')])


if __name__ == '__main__':
    unittest.main(verbosity=2)
