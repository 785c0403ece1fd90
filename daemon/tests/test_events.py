#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: the event service against the emulated camera, over raw SOAP.
Pull points with and without filters, the Initialized messages of a new
subscriber, an input changed on the camera's bus and a relay switched
through the device I/O service, Renew, expiry, Unsubscribe, the
synchronization point, Notify to consumers this test runs on loopback (one
that answers, one that never does), a subscriber that never pulls, and the
limits with their faults."""
import datetime
import http.server
import os
import socket
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import CameraDaemonTest  # noqa: E402
from onvif_client import NS, Fault  # noqa: E402

TEV = 'http://www.onvif.org/ver10/events/wsdl'
WSNT = 'http://docs.oasis-open.org/wsn/b-2'
WSA = 'http://www.w3.org/2005/08/addressing'
WSTOP = 'http://docs.oasis-open.org/wsn/t-1'
TNS1 = 'http://www.onvif.org/ver10/topics'
WSRF_R = 'http://docs.oasis-open.org/wsrf/r-2'
CONCRETE_SET = 'http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet'
ITEM_FILTER = 'http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter'
DECLS = f'xmlns:tev="{TEV}" xmlns:wsnt="{WSNT}" xmlns:wsa="{WSA}" xmlns:tns1="{TNS1}" xmlns:tt="{NS["tt"]}"'
E = {'tev': TEV, 'wsnt': WSNT, 'wsa': WSA, 'tt': NS['tt'], 'wstop': WSTOP, 'tds': NS['tds']}
INPUT = 'tns1:Device/Trigger/DigitalInput'
RELAY = 'tns1:Device/Trigger/Relay'
MOTION = 'tns1:VideoSource/MotionAlarm'


def filter_xml(topics=(), contents=(), topic_dialect=CONCRETE_SET, content_dialect=ITEM_FILTER):
    if not topics and not contents:
        return ''
    parts = [f'<wsnt:TopicExpression Dialect="{topic_dialect}">{t}</wsnt:TopicExpression>' for t in topics]
    parts += [f'<wsnt:MessageContent Dialect="{content_dialect}">{c}</wsnt:MessageContent>' for c in contents]
    return '<tev:Filter>' + ''.join(parts) + '</tev:Filter>'


def messages(answer):
    """(topic, operation, source items, data items) of each message."""
    out = []
    for holder in answer.findall('wsnt:NotificationMessage', E):
        m = holder.find('wsnt:Message/tt:Message', E)
        items = lambda part: {i.get('Name'): i.get('Value') for i in m.findall(f'tt:{part}/tt:SimpleItem', E)}
        out.append((holder.find('wsnt:Topic', E).text, m.get('PropertyOperation'), items('Source'), items('Data')))
    return out


class EventTest(CameraDaemonTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        client = cls.daemon.client()
        try:
            caps = client.call('<tds:GetCapabilities><tds:Category>Events</tds:Category></tds:GetCapabilities>')
        finally:
            client.close()
        cls.events_xaddr = caps.find('tds:Capabilities/tt:Events/tt:XAddr', E).text
        cls.events_path = urllib.parse.urlsplit(cls.events_xaddr).path

    # ---- helpers ----

    def event_system(self, method, *args):
        subprocess.run(['gdbus', 'call', '--address', self.camera.address, '--dest', 'com.zemb.EventSystem',
                        '--object-path', '/com/zemb/EventSystem', '--method', 'com.zemb.EventSystem.' + method,
                        '--', *args], check=True, capture_output=True, env=self.camera.env, timeout=30)

    def set_input(self, token, active):
        self.event_system('SetInput', token, 'true' if active else 'false')

    def create(self, client=None, filter_='', termination=None):
        """A pull point: (path of its reference, the answer)."""
        term = f'<tev:InitialTerminationTime>{termination}</tev:InitialTerminationTime>' if termination else ''
        r = (client or self.client).call(f'<tev:CreatePullPointSubscription {DECLS}>{filter_}{term}'
                                         '</tev:CreatePullPointSubscription>', path=self.events_path)
        address = r.find('tev:SubscriptionReference/wsa:Address', E).text
        self.assertTrue(address.startswith(self.daemon.base + '/'), address)
        return urllib.parse.urlsplit(address).path, r

    def pull(self, path, timeout='PT0S', limit=100, client=None):
        return (client or self.client).call(
            f'<tev:PullMessages {DECLS}><tev:Timeout>{timeout}</tev:Timeout>'
            f'<tev:MessageLimit>{limit}</tev:MessageLimit></tev:PullMessages>', path=path)

    def drain(self, path):
        """Every message queued now (the Initialized ones of a new pull point)."""
        return messages(self.pull(path))

    def until(self, path, count, timeout='PT5S'):
        """Pulls (parked) until count messages came, or a pull came back empty."""
        got = []
        while len(got) < count:
            batch = messages(self.pull(path, timeout))
            if not batch:
                break
            got += batch
        return got

    def unsubscribe(self, path, client=None):
        (client or self.client).call(f'<wsnt:Unsubscribe {DECLS}/>', path=path)

    def fault_of(self, fn):
        with self.assertRaises(Fault) as cm:
            fn()
        return cm.exception

    # ---- tests ----

    def test_capabilities_and_event_properties(self):
        caps = self.client.call(f'<tev:GetServiceCapabilities {DECLS}/>', path=self.events_path)
        self.assertEqual(caps.find('tev:Capabilities', E).get('MaxPullPoints'), '2048')
        self.assertEqual(self.events_xaddr, self.daemon.base + self.events_path)
        r = self.client.call(f'<tev:GetEventProperties {DECLS}/>', path=self.events_path)
        self.assertEqual(r.find('wsnt:FixedTopicSet', E).text, 'true')
        dialects = {d.text for d in r.findall('wsnt:TopicExpressionDialect', E)}
        self.assertIn(CONCRETE_SET, dialects)
        self.assertEqual(r.find('tev:MessageContentFilterDialect', E).text, ITEM_FILTER)
        topics = r.find('wstop:TopicSet', E)
        for path, source in ((INPUT, 'InputToken'), (RELAY, 'RelayToken'), (MOTION, 'Source'),
                             ('tns1:Media/ProfileChanged', 'Token'),
                             ('tns1:Media/ConfigurationChanged', 'Token')):
            with self.subTest(path):
                el = topics
                for name in path.split(':', 1)[1].split('/'):
                    el = el.find('{%s}%s' % (TNS1, name))
                    self.assertIsNotNone(el, path)
                self.assertEqual(el.get('{%s}topic' % WSTOP), 'true')
                described = [d.get('Name') for d in el.findall('tt:MessageDescription/tt:Source/tt:SimpleItemDescription', E)]
                self.assertIn(source, described)

    def test_pull_point_sees_initialized_then_each_change_once(self):
        path, r = self.create()
        self.assertIsNotNone(r.find('wsnt:TerminationTime', E))
        initial = self.drain(path)
        self.assertTrue(all(op == 'Initialized' for _, op, _, _ in initial), initial)
        self.assertEqual({s['InputToken'] for t, _, s, _ in initial if t == INPUT}, {'0', '1'})
        self.assertEqual({s['RelayToken'] for t, _, s, _ in initial if t == RELAY}, {'2', '3'})
        self.assertIn(MOTION, {t for t, _, _, _ in initial})
        # Parked until the change comes.
        result = {}
        second = self.daemon.client()
        waiter = threading.Thread(target=lambda: result.setdefault('m', messages(self.pull(path, 'PT20S', client=second))))
        waiter.start()
        time.sleep(0.3)
        self.set_input('1', True)
        waiter.join(30)
        second.close()
        self.assertEqual(result['m'], [(INPUT, 'Changed', {'InputToken': '1'}, {'LogicalState': 'true'})])
        self.client.call('<tmd:SetRelayOutputState><tmd:RelayOutputToken>3</tmd:RelayOutputToken>'
                         '<tmd:LogicalState>active</tmd:LogicalState></tmd:SetRelayOutputState>',
                         path='/onvif/services')
        relay = [m for m in self.until(path, 1) if m[0] == RELAY]
        self.assertEqual(relay, [(RELAY, 'Changed', {'RelayToken': '3'}, {'LogicalState': 'active'})])
        # A media change as the library's event producer hands it to the camera.
        self.event_system('Send', 'tns1.Media.ProfileChanged', "[('Token', 'Profile_1')]")
        media = [m for m in self.until(path, 1) if m[0].startswith('tns1:Media/')]
        self.assertEqual(media, [('tns1:Media/ProfileChanged', None, {'Token': 'Profile_1'}, {})])
        # Nothing more: a pull without events waits out its Timeout, empty.
        self.assertEqual([m for m in self.drain(path) if m[0] == INPUT], [])
        self.set_input('1', False)
        self.unsubscribe(path)

    def test_a_configuration_the_daemon_changes_reaches_subscribers(self):
        # The media service's write raises the library's event, which the
        # event producer hands to the camera and the camera publishes.
        from test_media import encoder_xml
        path, _ = self.create(filter_=filter_xml(['tns1:Media/ConfigurationChanged']))
        self.drain(path)
        self.client.call('<trt:SetVideoEncoderConfiguration xmlns:trt="http://www.onvif.org/ver10/media/wsdl">' +
                         encoder_xml('VideoEncoder_2', encoding='JPEG', width=640, height=360, name='Event test') +
                         '<trt:ForcePersistence>false</trt:ForcePersistence></trt:SetVideoEncoderConfiguration>',
                         path='/onvif/services')
        changed = [m for m in self.until(path, 1) if m[0] == 'tns1:Media/ConfigurationChanged']
        self.assertEqual(len(changed), 1, changed)
        _, _, source, data = changed[0]
        self.assertIn('VideoEncoder_2', list(source.values()) + list(data.values()))
        self.unsubscribe(path)

    def test_filters(self):
        # (filter, what passes of a change of input 0 and one of input 1)
        cases = [
            (filter_xml([INPUT]), {'0', '1'}),
            (filter_xml([f'{RELAY}|{INPUT}']), {'0', '1'}),
            (filter_xml(['tns1:Device/Trigger//.']), {'0', '1'}),
            (filter_xml([RELAY]), set()),
            (filter_xml(contents=['boolean(//tt:SimpleItem[@Name="InputToken" and @Value="1"])']), {'1'}),
            (filter_xml([INPUT], ['not(boolean(//tt:SimpleItem[@Name="InputToken" and @Value="1"]))']), {'0'}),
        ]
        paths = [(self.create(filter_=f)[0], want) for f, want in cases]
        for path, _ in paths:
            self.drain(path)
        self.set_input('0', True)
        self.set_input('1', True)
        time.sleep(0.5)
        for (path, want), (f, _) in zip(paths, cases):
            with self.subTest(f):
                got = self.drain(path)
                self.assertEqual({s['InputToken'] for t, _, s, _ in got if t == INPUT}, want, got)
                self.assertTrue(all(t == INPUT for t, _, _, _ in got) or not want or 'Trigger//.' in f, got)
                self.unsubscribe(path)
        self.set_input('0', False)
        self.set_input('1', False)

    def test_refused_filters_and_pulls(self):
        cases = [
            (filter_xml([INPUT], topic_dialect='urn:unknown'), 'TopicExpressionDialectUnknownFault'),
            (filter_xml(['Device//Trigger']), 'InvalidTopicExpressionFault'),
            (filter_xml(contents=['boolean(//tt:SimpleItem[@Name=])']), 'InvalidMessageContentExpressionFault'),
            (filter_xml(contents=['x'], content_dialect='urn:unknown'), 'InvalidFilterFault'),
            (filter_xml(['|'.join([INPUT] * 400)]), 'InvalidFilterFault'),
        ]
        for f, fault in cases:
            with self.subTest(fault):
                e = self.fault_of(lambda: self.create(filter_=f))
                self.assertEqual(e.subcodes, [(WSNT, fault)])
        e = self.fault_of(lambda: self.create(termination='PT-5S'))
        self.assertEqual(e.subcodes, [(WSNT, 'UnacceptableInitialTerminationTimeFault')])
        path, _ = self.create()
        for timeout, limit in (('PT1H', 1), ('nonsense', 1), ('PT1S', 0)):
            with self.subTest(timeout=timeout, limit=limit):
                e = self.fault_of(lambda: self.pull(path, timeout, limit))
                self.assertEqual(e.subcodes, [(NS['ter'], 'InvalidArgVal')])
                self.assertIn('PT10M', e.detail)
        # Another user's subscription is unknown to this one.
        other = self.daemon.client('operator')
        e = self.fault_of(lambda: self.pull(path, client=other))
        self.assertEqual(e.subcodes, [(WSRF_R, 'ResourceUnknownFault')])
        other.close()
        self.unsubscribe(path)
        e = self.fault_of(lambda: self.pull(path))
        self.assertEqual(e.subcodes, [(WSRF_R, 'ResourceUnknownFault')])

    def test_renew_expiry_and_synchronization_point(self):
        path, _ = self.create(termination='PT2S')
        later = (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(minutes=5))
        r = self.client.call(f'<wsnt:Renew {DECLS}><wsnt:TerminationTime>{later.strftime("%Y-%m-%dT%H:%M:%SZ")}'
                             '</wsnt:TerminationTime></wsnt:Renew>', path=path)
        self.assertEqual(r.find('wsnt:TerminationTime', E).text, later.strftime('%Y-%m-%dT%H:%M:%SZ'))
        self.assertIsNotNone(r.find('wsnt:CurrentTime', E))
        e = self.fault_of(lambda: self.client.call(
            f'<wsnt:Renew {DECLS}><wsnt:TerminationTime>yesterday</wsnt:TerminationTime></wsnt:Renew>', path=path))
        self.assertEqual(e.subcodes, [(WSNT, 'UnacceptableTerminationTimeFault')])
        first = self.drain(path)
        self.assertTrue(first)
        self.client.call(f'<tev:SetSynchronizationPoint {DECLS}/>', path=path)
        self.assertEqual(sorted(self.drain(path), key=repr), sorted(first, key=repr))
        # Renewed for two seconds: pulled, it lives on; left alone, it is gone after them.
        self.client.call(f'<wsnt:Renew {DECLS}><wsnt:TerminationTime>PT2S</wsnt:TerminationTime></wsnt:Renew>',
                         path=path)
        for _ in range(3):
            time.sleep(1)
            self.pull(path)
        time.sleep(3.5)
        e = self.fault_of(lambda: self.pull(path))
        self.assertEqual(e.subcodes, [(WSRF_R, 'ResourceUnknownFault')])

    def test_a_subscriber_that_never_pulls_keeps_a_bounded_queue(self):
        path, _ = self.create(filter_=filter_xml([INPUT]))
        for i in range(60):
            self.set_input('0', True)
            self.set_input('0', False)
        time.sleep(0.5)
        got = messages(self.pull(path, limit=1000))
        # The notice of the lost messages first, then the oldest of the
        # hundred kept (an answer carries a hundred at most), then the last.
        self.assertEqual(got[0][0], 'kiv:EventService/MessagesLost')
        self.assertEqual(int(got[0][3]['Count']), 2 + 120 - 100)
        self.assertEqual(len(got), 100)
        self.assertEqual(messages(self.pull(path, limit=1000)),
                         [(INPUT, 'Changed', {'InputToken': '0'}, {'LogicalState': 'false'})])
        self.unsubscribe(path)

    def test_subscription_limit_per_user(self):
        user = self.daemon.client('user')
        made = []
        with self.assertRaises(Fault) as cm:
            for _ in range(1100):
                made.append(self.create(client=user)[0])
        self.assertEqual(cm.exception.subcodes, [(WSNT, 'SubscribeCreationFailedFault')])
        self.assertEqual(len(made), 1024)
        # Another user still gets one.
        self.unsubscribe(self.create()[0])
        for path in made:
            self.unsubscribe(path, client=user)
        user.close()


class Consumer(http.server.BaseHTTPRequestHandler):
    received = []
    cond = threading.Condition()

    def do_POST(self):
        body = self.rfile.read(int(self.headers['Content-Length']))
        self.send_response(200)
        self.send_header('Content-Length', '0')
        self.end_headers()
        with Consumer.cond:
            Consumer.received.append(ET.fromstring(body))
            Consumer.cond.notify_all()

    def log_message(self, *args):
        pass


class NotifyTest(EventTest):
    """Subscribe: Notify pushed to consumers of this test on loopback."""
    daemon_settings = {'local_consumers': 'true'}

    def subscribe(self, address, filter_='', termination='PT60S'):
        f = filter_.replace('tev:Filter', 'wsnt:Filter')
        r = self.client.call(f'<wsnt:Subscribe {DECLS}><wsnt:ConsumerReference><wsa:Address>{address}</wsa:Address>'
                             f'</wsnt:ConsumerReference>{f}<wsnt:InitialTerminationTime>{termination}'
                             '</wsnt:InitialTerminationTime></wsnt:Subscribe>', path=self.events_path)
        self.assertIsNotNone(r.find('wsnt:CurrentTime', E))
        return urllib.parse.urlsplit(r.find('wsnt:SubscriptionReference/wsa:Address', E).text).path

    def notified(self, count, timeout=15):
        """The messages of the Notify requests received, once count came."""
        deadline = time.monotonic() + timeout
        with Consumer.cond:
            while True:
                got = [m for body in Consumer.received for m in messages(body.find('.//wsnt:Notify', E))]
                if len(got) >= count or not Consumer.cond.wait(max(0, deadline - time.monotonic())):
                    return got

    def test_notify_reaches_the_consumer(self):
        server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Consumer)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        Consumer.received.clear()
        try:
            path = self.subscribe(f'http://127.0.0.1:{server.server_port}/consumer', filter_xml([INPUT]))
            self.assertEqual(sorted(s['InputToken'] for _, op, s, _ in self.notified(2) if op == 'Initialized'),
                             ['0', '1'])
            self.set_input('0', True)
            got = self.notified(3)
            self.assertEqual(got[2:], [(INPUT, 'Changed', {'InputToken': '0'}, {'LogicalState': 'true'})])
            ref = Consumer.received[-1].find('.//wsnt:SubscriptionReference/wsa:Address', E).text
            self.assertEqual(urllib.parse.urlsplit(ref).path, path)
            self.unsubscribe(path)
            self.set_input('0', False)
            time.sleep(0.5)
            self.assertEqual(len(self.notified(4, timeout=0.5)), 3)
        finally:
            server.shutdown()
            server.server_close()

    def test_a_consumer_that_never_answers_is_dropped(self):
        # Accepted by the kernel, never read: every Notify times out.
        silent = socket.socket()
        silent.bind(('127.0.0.1', 0))
        silent.listen(8)
        try:
            path = self.subscribe(f'http://127.0.0.1:{silent.getsockname()[1]}/', filter_xml([INPUT]))
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                self.set_input('1', True)
                self.set_input('1', False)
                # The daemon goes on answering meanwhile.
                self.client.call('<tds:GetSystemDateAndTime/>')
                try:
                    self.client.call(f'<wsnt:Renew {DECLS}><wsnt:TerminationTime>PT60S</wsnt:TerminationTime>'
                                     '</wsnt:Renew>', path=path)
                except Fault as f:
                    self.assertEqual(f.subcodes, [(WSRF_R, 'ResourceUnknownFault')])
                    break
                time.sleep(1)
            else:
                self.fail('the subscription of a consumer that never answers was not ended')
        finally:
            silent.close()

    def test_consumer_addresses_other_than_http_are_refused(self):
        for address in ('https://127.0.0.1/', 'file:///etc/passwd', 'http://camera.example/', 'http://127.0.0.1:0/',
                        'http://user@127.0.0.1/'):
            with self.subTest(address):
                e = self.fault_of(lambda: self.subscribe(address))
                self.assertEqual(e.subcodes, [(WSNT, 'SubscribeCreationFailedFault')])


# The pull point's tests run once, in EventTest.
for name in [n for n in vars(EventTest) if n.startswith('test_')]:
    setattr(NotifyTest, name, None)


if __name__ == '__main__':
    unittest.main(verbosity=2)
