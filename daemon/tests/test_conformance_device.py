#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: what the ONVIF documents require of the device and device
I/O services and of discovery, one case per requirement, each naming its
document and section. The script runs in a network namespace of its own
(loopback with multicast), which it enters itself, so that the discovery
cases never reach the machine's network."""
import os
import sys

if os.environ.get('KIV_DISCOVERY_NETNS') != '1':
    os.environ['KIV_DISCOVERY_NETNS'] = '1'
    flags = '-n' if os.geteuid() == 0 else '-rn'
    os.execvp('unshare', ['unshare', flags, sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

import unittest  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import CameraDaemonTest  # noqa: E402
from onvif_client import NS  # noqa: E402
from test_discovery import (D, WSD, Announcements, Prober, loopback_with_multicast, new_id, probe,  # noqa: E402
                            text)

ONVIF = 'onvif://www.onvif.org/'
PROFILE_S = ONVIF + 'Profile/Streaming'


def setUpModule():
    loopback_with_multicast()


def scopes_of(client):
    return [(text(s, 'tt:ScopeDef'), text(s, 'tt:ScopeItem'))
            for s in client.call('<tds:GetScopes/>').findall('tds:Scopes', NS)]


class DiscoveryConformanceTest(CameraDaemonTest):
    """A discoverable daemon and a listener in the multicast group."""
    daemon_settings = {'discovery': 'true', 'discovery_rate': 1000}

    @classmethod
    def prepare(cls):
        cls.group = Announcements()
        cls.addClassCleanup(cls.group.close)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.hello = cls.group.next('Hello')

    def setUp(self):
        super().setUp()
        self.prober = Prober()

    def tearDown(self):
        self.prober.close()
        super().tearDown()

    def answered(self, **kw):
        """Whether a probe is answered: the answer to a matching probe sent
        next shows whether the first one was. Each from a source of its own,
        within the answers one source is allowed."""
        self.prober.close()
        self.prober = Prober()
        first, second = new_id(), new_id()
        self.prober.send(probe(first, **kw))
        self.prober.send(probe(second))
        got = text(self.prober.answer(), 's:Header/a:RelatesTo')
        if got == first:
            self.prober.answer()
        return got == first

    def test_profile_scope_is_fixed_and_announced(self):
        # Core.xml, Device discovery, Hello, Scopes: "at least one fixed
        # entry ... of the profile, hardware and name categories". The
        # camera streams through media (Profile S); it has no H.265 or
        # metadata stream, so it claims no Profile T.
        scopes = scopes_of(self.client)
        self.assertIn(('Fixed', PROFILE_S), scopes)
        self.assertNotIn(ONVIF + 'Profile/T', [s for _, s in scopes])
        self.assertIn(PROFILE_S, text(self.hello, 's:Body/d:Hello/d:Scopes').split())

    def test_a_probe_for_the_profile_is_answered(self):
        # Core.xml, Device discovery, Probe and Probe Match (the rfc3986 rule).
        for scopes in (PROFILE_S, ONVIF + 'Profile', ONVIF + 'Profile/Streaming ' + ONVIF + 'hardware'):
            with self.subTest(scopes=scopes):
                self.assertTrue(self.answered(scopes=scopes))
        self.assertFalse(self.answered(scopes=ONVIF + 'Profile/T'))

    def test_a_scope_change_is_announced_with_hello(self):
        # Core.xml, Device discovery, Modes of operation: a discoverable
        # device "sends its Status changes according to [WS-Discovery]"; a
        # Hello with the raised metadata version.
        extra = ONVIF + 'location/conformance-hello'
        before = int(text(self.hello, 's:Body/d:Hello/d:MetadataVersion'))
        try:
            for call in (f'<tds:AddScopes><tds:ScopeItem>{extra}</tds:ScopeItem></tds:AddScopes>',
                         f'<tds:SetScopes><tds:Scopes>{extra}/2</tds:Scopes></tds:SetScopes>'):
                with self.subTest(call=call):
                    self.call(call)
                    hello = self.group.next('Hello').find('s:Body/d:Hello', WSD)
                    self.assertEqual(text(hello, 'd:Scopes').split(), [s for _, s in scopes_of(self.client)])
                    version = int(text(hello, 'd:MetadataVersion'))
                    self.assertGreater(version, before)
                    before = version
        finally:
            self.call(f'<tds:RemoveScopes><tds:ScopeItem>{extra}/2</tds:ScopeItem></tds:RemoveScopes>')
            self.group.next('Hello')

    def test_discoverable_again_says_hello(self):
        # Core.xml, Device discovery, Modes of operation: a device in
        # discoverable mode sends multicast Hello messages; one that turns
        # discoverable again announces itself.
        mode = '<tds:SetDiscoveryMode><tds:DiscoveryMode>%s</tds:DiscoveryMode></tds:SetDiscoveryMode>'
        self.call(mode % 'NonDiscoverable')
        self.call(mode % 'Discoverable')
        hello = self.group.next('Hello')
        self.assertEqual(text(hello, 's:Body/d:Hello/a:EndpointReference/a:Address'),
                         text(self.hello, 's:Body/d:Hello/a:EndpointReference/a:Address'))
        self.assertEqual(text(hello, 's:Body/d:Hello/d:XAddrs'), self.daemon.device_url)


if __name__ == '__main__':
    unittest.main()
