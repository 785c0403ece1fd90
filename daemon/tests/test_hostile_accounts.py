#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: what an account (or a guesser) can do to everyone else."""
import datetime
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import CameraDaemonTest, warnings_in  # noqa: E402
from onvif_client import NS, text, username_token  # noqa: E402
from test_device_admin import set_time  # noqa: E402
from test_users import Http, challenges, digest_authorization  # noqa: E402


class ClockAndScopeTest(CameraDaemonTest):
    """An administrator's clock or scope that would lock everyone out, flood
    the log from anonymous requests or put markup into every answer."""
    path = '/onvif/device_service'

    def tearDown(self):
        # Back to the machine's time, with a token of the camera's.
        (y, mo, d), (h, mi, sec) = self.camera_utc()
        token = username_token('admin', self.daemon.users['admin'], created=f'{y:04}-{mo:02}-{d:02}T{h:02}:{mi:02}:{sec:02}Z')
        self.client.call(set_time(tz='UTC0', when=self.now()), header=token, path=self.path)
        super().tearDown()

    @staticmethod
    def now():
        t = datetime.datetime.now(datetime.timezone.utc)
        return (t.year, t.month, t.day), (t.hour, t.minute, t.second)

    def anonymous(self, body, header=None):
        client = self.daemon.client(user=None)
        try:
            return client.call(body, header=header, path=self.path)
        finally:
            client.close()

    def camera_utc(self):
        sdt = self.anonymous('<tds:GetSystemDateAndTime/>').find('tds:SystemDateAndTime', NS)
        d, t = sdt.find('tt:UTCDateTime/tt:Date', NS), sdt.find('tt:UTCDateTime/tt:Time', NS)
        return tuple(int(text(d, f'tt:{f}')) for f in ('Year', 'Month', 'Day')), \
            tuple(int(text(t, f'tt:{f}')) for f in ('Hour', 'Minute', 'Second'))

    def test_a_clock_the_daemon_cannot_keep_is_refused(self):
        # Seconds from the end of GLib's calendar, or before the epoch: such a
        # clock would soon read as year 0 (and log criticals) on every
        # anonymous GetSystemDateAndTime, and refuse every UsernameToken.
        for when in [((9999, 12, 31), (23, 59, 55)), ((9999, 12, 30), (0, 0, 0)), ((10000, 1, 1), (0, 0, 0)),
                     ((0, 1, 1), (0, 0, 0)), ((1969, 12, 31), (23, 59, 59)), ((2147483647, 1, 1), (0, 0, 0))]:
            with self.subTest(when=when):
                self.assertFault(set_time(tz='UTC0', when=when), (NS['s'], 'Sender'),
                                 [(NS['ter'], 'InvalidArgVal'), (NS['ter'], 'InvalidDateTime')])
                self.assertNotEqual(self.camera_utc()[0][0], when[0][0])

    def test_the_latest_clock_keeps_serving_everyone(self):
        # The latest time accepted, in the zone furthest east: the clock
        # stops at its last second instead of running off GLib's calendar.
        self.call(set_time(tz='<+14>-14', when=((9999, 12, 29), (23, 59, 58))))
        time.sleep(2.5)
        for _ in range(3):
            self.assertEqual(self.camera_utc(), ((9999, 12, 29), (23, 59, 59)))
        # The token window follows the camera's clock.
        created = '9999-12-29T23:59:59Z'
        token = username_token('admin', self.daemon.users['admin'], created=created)
        self.assertIsNotNone(self.anonymous('<tds:GetUsers/>', header=token).find('tds:User', NS))
        # Digest nonces do not depend on the camera's clock.
        http = Http(self.daemon.port)
        try:
            status, headers, _ = http.post('<tds:GetUsers/>')
            self.assertEqual(status, 401)
            ch = next(c for c in challenges(headers) if c['algorithm'] == 'SHA-256')
            status, _, _ = http.post('<tds:GetUsers/>', digest_authorization(ch, 'admin', self.daemon.users['admin']))
            self.assertEqual(status, 200)
        finally:
            http.close()
        self.assertEqual([line for line in warnings_in(self.daemon.log()) if 'CRITICAL' in line], [])

    def test_scopes_with_characters_no_uri_holds_are_refused(self):
        # GetScopes and every Hello and ProbeMatch carry the scopes.
        for scope in ['onvif://www.onvif.org/name/a<b', 'onvif://www.onvif.org/name/a"b', 'onvif://x/{y}',
                      'onvif://x/a\\b', 'onvif://x/a^b', 'onvif://x/a|b', 'onvif://x/a`b']:
            for call in ('<tds:SetScopes><tds:Scopes>%s</tds:Scopes></tds:SetScopes>',
                         '<tds:AddScopes><tds:ScopeItem>%s</tds:ScopeItem></tds:AddScopes>'):
                with self.subTest(scope=scope, call=call):
                    escaped = scope.replace('&', '&amp;').replace('<', '&lt;')
                    self.assertFault(call % escaped, (NS['s'], 'Sender'), [(NS['ter'], 'InvalidArgVal')])
        items = [text(s, 'tt:ScopeItem') for s in self.call('<tds:GetScopes/>').findall('tds:Scopes', NS)]
        self.assertFalse([s for s in items if set(s) & set('<"{}\\^|`')], items)


if __name__ == '__main__':
    unittest.main()
