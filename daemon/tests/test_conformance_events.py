#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: what the ONVIF documents require of the event service, one
case per requirement, each naming its document and section: WS-Addressing
on answers and faults, the faults' codes and details, the camera's clock in
the times it answers with, and topic expressions the camera cannot have."""
import datetime
import os
import sys
import unittest
import urllib.parse
import uuid
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import CameraDaemonTest  # noqa: E402
from onvif_client import NS, Fault, envelope, parse_answer, username_token  # noqa: E402

TEV = 'http://www.onvif.org/ver10/events/wsdl'
WSNT = 'http://docs.oasis-open.org/wsn/b-2'
WSA = 'http://www.w3.org/2005/08/addressing'
WSRF_R = 'http://docs.oasis-open.org/wsrf/r-2'
TOPICS = 'http://www.onvif.org/ver10/topics'
CONCRETE_SET = 'http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet'
ITEM_FILTER = 'http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter'
FAULT_ACTION = 'http://www.w3.org/2005/08/addressing/soap/fault'
DECLS = f'xmlns:tev="{TEV}" xmlns:wsnt="{WSNT}" xmlns:wsa="{WSA}" xmlns:tns1="{TOPICS}"'
E = {'tev': TEV, 'wsnt': WSNT, 'wsa': WSA, 's': NS['s'], 'tds': NS['tds'], 'tt': NS['tt']}
RECEIVER = (NS['s'], 'Receiver')


def xsd_time(text):
    return datetime.datetime.strptime(text, '%Y-%m-%dT%H:%M:%SZ').replace(tzinfo=datetime.timezone.utc)


def create_body(filter_='', termination=''):
    term = f'<tev:InitialTerminationTime>{termination}</tev:InitialTerminationTime>' if termination else ''
    return f'<tev:CreatePullPointSubscription {DECLS}>{filter_}{term}</tev:CreatePullPointSubscription>'


def topic_filter(expression, decls=''):
    return (f'<tev:Filter><wsnt:TopicExpression Dialect="{CONCRETE_SET}" {decls}>{expression}'
            '</wsnt:TopicExpression></tev:Filter>')


class EventConformanceTest(CameraDaemonTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        client = cls.daemon.client()
        try:
            caps = client.call('<tds:GetCapabilities><tds:Category>Events</tds:Category></tds:GetCapabilities>')
        finally:
            client.close()
        # Where call() sends its bodies.
        cls.path = urllib.parse.urlsplit(caps.find('tds:Capabilities/tt:Events/tt:XAddr', E).text).path

    def exchange(self, body, path=None, message_id=None, created=None):
        """Sends body with a MessageID and the admin's token; returns (HTTP
        status, the answer's header element, the parsed envelope)."""
        user = 'admin'
        header = username_token(user, self.daemon.users[user], created=created)
        if message_id is not None:
            header += f'<wsa:MessageID xmlns:wsa="{WSA}">{message_id}</wsa:MessageID>'
        status, answer = self.client.post(envelope(body, header), path or self.path)
        root = ET.fromstring(answer)
        self.last_answer = answer
        return status, root.find('s:Header', E), root

    def addressing(self, header):
        """(wsa:Action, wsa:RelatesTo) of an answer's header."""
        self.assertIsNotNone(header, 'the answer has no header')
        action, relates = header.find('wsa:Action', E), header.find('wsa:RelatesTo', E)
        return (None if action is None else action.text.strip(), None if relates is None else relates.text.strip())

    def create(self, filter_='', termination=''):
        r = self.call(create_body(filter_, termination))
        return urllib.parse.urlsplit(r.find('tev:SubscriptionReference/wsa:Address', E).text).path, r

    def test_answers_echo_the_response_action_and_relate_to_the_message_id(self):
        # Core.xml, Event handling: "Both device and client shall support
        # [WS-Addressing] for event services"; the actions are the WSDL's
        # (event.wsdl, bw-2.wsdl).
        path, _ = self.create()
        pull = f'<tev:PullMessages {DECLS}><tev:Timeout>PT0S</tev:Timeout><tev:MessageLimit>1</tev:MessageLimit></tev:PullMessages>'
        parked = f'<tev:PullMessages {DECLS}><tev:Timeout>PT1S</tev:Timeout><tev:MessageLimit>1</tev:MessageLimit></tev:PullMessages>'
        cases = [
            (f'<tev:GetServiceCapabilities {DECLS}/>', None,
             f'{TEV}/EventPortType/GetServiceCapabilitiesResponse'),
            (f'<tev:GetEventProperties {DECLS}/>', None, f'{TEV}/EventPortType/GetEventPropertiesResponse'),
            (create_body(), None, f'{TEV}/EventPortType/CreatePullPointSubscriptionResponse'),
            (pull, path, f'{TEV}/PullPointSubscription/PullMessagesResponse'),
            (pull, path, f'{TEV}/PullPointSubscription/PullMessagesResponse'),
            # Answered once its Timeout passed, after the request was parked.
            (parked, path, f'{TEV}/PullPointSubscription/PullMessagesResponse'),
            (f'<tev:SetSynchronizationPoint {DECLS}/>', path,
             f'{TEV}/PullPointSubscription/SetSynchronizationPointResponse'),
            (f'<wsnt:Renew {DECLS}><wsnt:TerminationTime>PT60S</wsnt:TerminationTime></wsnt:Renew>', path,
             'http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/RenewResponse'),
            (f'<wsnt:Unsubscribe {DECLS}/>', path,
             'http://docs.oasis-open.org/wsn/bw-2/SubscriptionManager/UnsubscribeResponse'),
        ]
        for body, to, action in cases:
            with self.subTest(action):
                message_id = f'urn:uuid:{uuid.uuid4()}'
                status, header, _ = self.exchange(body, to, message_id)
                self.assertEqual(status, 200)
                self.assertEqual(self.addressing(header), (action, message_id))

    def test_faults_carry_the_fault_action_and_go_out_as_receiver_faults(self):
        # Core.xml, Event handling, SOAP Fault Messages: "All faults shall use
        # the following URI for the WS-Addressing [action]" and "the error
        # should be sent as a SOAP receiver fault (env:Receiver), i.e. the
        # HTTP error code shall be 500".
        gone, _ = self.create()
        self.call(f'<wsnt:Unsubscribe {DECLS}/>', path=gone)
        cases = [
            (f'<tev:PullMessages {DECLS}><tev:Timeout>PT0S</tev:Timeout><tev:MessageLimit>1</tev:MessageLimit>'
             '</tev:PullMessages>', gone, (WSRF_R, 'ResourceUnknownFault')),
            (f'<wsnt:Renew {DECLS}><wsnt:TerminationTime>PT60S</wsnt:TerminationTime></wsnt:Renew>', gone,
             (WSRF_R, 'ResourceUnknownFault')),
            (create_body(topic_filter('tns1:Device//Trigger')), None, (WSNT, 'InvalidTopicExpressionFault')),
            (create_body('<tev:Filter><wsnt:MessageContent Dialect="urn:unknown">x</wsnt:MessageContent></tev:Filter>'),
             None, (WSNT, 'InvalidFilterFault')),
            (create_body(f'<tev:Filter><wsnt:MessageContent Dialect="{ITEM_FILTER}">boolean(</wsnt:MessageContent>'
                         '</tev:Filter>'), None, (WSNT, 'InvalidMessageContentExpressionFault')),
            (create_body(termination='PT-5S'), None, (WSNT, 'UnacceptableInitialTerminationTimeFault')),
        ]
        for body, to, subcode in cases:
            with self.subTest(subcode[1], to=to):
                message_id = f'urn:uuid:{uuid.uuid4()}'
                status, header, _ = self.exchange(body, to, message_id)
                self.assertEqual(status, 500)
                self.assertEqual(self.addressing(header), (FAULT_ACTION, message_id))
                with self.assertRaises(Fault) as cm:
                    parse_answer(status, self.last_answer)
                self.assertEqual((cm.exception.code, cm.exception.subcodes), (RECEIVER, [subcode]))

    def test_unaccepted_termination_times_name_the_times_that_would_be(self):
        # b-2.xsd, UnacceptableInitialTerminationTimeFaultType and
        # UnacceptableTerminationTimeFaultType: MinimumTime is required;
        # Core.xml, Basic Notification Interface, Requirements: "If the device
        # does not accept the InitialTerminationTime of a subscription, it
        # shall provide a valid InitialTerminationTime within the Fault Message."
        path, _ = self.create()
        cases = [
            (create_body(termination='PT-5S'), None, 'UnacceptableInitialTerminationTimeFault'),
            (create_body(termination='2001-01-01T00:00:00Z'), None, 'UnacceptableInitialTerminationTimeFault'),
            (f'<wsnt:Renew {DECLS}><wsnt:TerminationTime>yesterday</wsnt:TerminationTime></wsnt:Renew>', path,
             'UnacceptableTerminationTimeFault'),
        ]
        for body, to, name in cases:
            with self.subTest(name, body=body):
                _, _, root = self.exchange(body, to)
                fault = root.find(f's:Body/s:Fault/s:Detail/wsnt:{name}', E)
                self.assertIsNotNone(fault, ET.tostring(root))
                minimum = xsd_time(fault.find('wsnt:MinimumTime', E).text)
                maximum = xsd_time(fault.find('wsnt:MaximumTime', E).text)
                self.assertLess(minimum, maximum)
                # The earliest time granted is one the device accepts.
                if to is None:
                    self.create(termination=minimum.strftime('%Y-%m-%dT%H:%M:%SZ'))
        self.call(f'<wsnt:Unsubscribe {DECLS}/>', path=path)

    def test_event_times_are_the_camera_s_after_its_clock_was_set(self):
        # Core.xml, Create pull point subscription and Pull messages: CurrentTime
        # is the "current time of the server"; the server's time is the one
        # GetSystemDateAndTime gives (Core.xml, GetSystemDateAndTime).
        from test_device_admin import fields, read_time, set_time
        then = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0) + datetime.timedelta(days=400)
        self.call(set_time(tz='UTC0', when=fields(then)), path='/onvif/device_service')
        try:
            _, camera_now = read_time(self.client.call('<tds:GetSystemDateAndTime/>', auth=False))
            created = camera_now.strftime('%Y-%m-%dT%H:%M:%SZ')
            _, _, root = self.exchange(create_body(termination='PT60S'), message_id=None, created=created)
            r = root.find('s:Body/tev:CreatePullPointSubscriptionResponse', E)
            self.assertIsNotNone(r, ET.tostring(root))
            current = xsd_time(r.find('wsnt:CurrentTime', E).text)
            termination = xsd_time(r.find('wsnt:TerminationTime', E).text)
            self.assertLess(abs((current - camera_now).total_seconds()), 60)
            self.assertLess(abs((termination - current).total_seconds() - 60), 5)
            path = urllib.parse.urlsplit(r.find('tev:SubscriptionReference/wsa:Address', E).text).path
            _, _, root = self.exchange(f'<tev:PullMessages {DECLS}><tev:Timeout>PT0S</tev:Timeout>'
                                       '<tev:MessageLimit>1</tev:MessageLimit></tev:PullMessages>', path,
                                       created=created)
            pulled = root.find('s:Body/tev:PullMessagesResponse', E)
            self.assertLess(abs((xsd_time(pulled.find('tev:CurrentTime', E).text) - camera_now).total_seconds()), 60)
        finally:
            _, read = read_time(self.client.call('<tds:GetSystemDateAndTime/>', auth=False))
            header = username_token('admin', self.daemon.users['admin'], created=read.strftime('%Y-%m-%dT%H:%M:%SZ'))
            self.client.call(set_time(tz='UTC0', when=fields(datetime.datetime.now(datetime.timezone.utc))),
                             header=header)

    def test_topics_with_undeclared_prefixes_or_that_the_camera_lacks_are_refused(self):
        # Core.xml, Topic Filter: "If a namespace prefix is included in the
        # RootTopic, it shall correspond to a valid Topic Namespace definition
        # and the local name shall correspond to the name of a root Topic
        # defined in that namespace"; the faults are WS-BaseNotification's
        # (Core.xml, Create pull point subscription: "The same faults as for
        # Subscription Request").
        cases = [
            (topic_filter('ev:Device/Trigger/DigitalInput'), 'InvalidTopicExpressionFault'),
            (topic_filter('tns1:Device/Trigger/DigitalInput|nope:Device'), 'InvalidTopicExpressionFault'),
            (topic_filter('tns1:Device/Trigger/Teleporter'), 'TopicNotSupportedFault'),
            (topic_filter('tns1:Nowhere//.'), 'TopicNotSupportedFault'),
            (topic_filter('other:Device/Trigger/DigitalInput', 'xmlns:other="urn:other-topics"'),
             'TopicNotSupportedFault'),
        ]
        for f, name in cases:
            with self.subTest(f):
                self.assertFault(create_body(f), RECEIVER, [(WSNT, name)])
        # The camera's topics under a prefix of the client's choosing.
        for f in (topic_filter('ev:Device/Trigger/DigitalInput', f'xmlns:ev="{TOPICS}"'),
                  topic_filter('tns1:Device//.')):
            with self.subTest(f):
                path, _ = self.create(f)
                self.call(f'<wsnt:Unsubscribe {DECLS}/>', path=path)


if __name__ == '__main__':
    unittest.main(verbosity=2)
