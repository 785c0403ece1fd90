#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: a SOAP client built from the official ONVIF WSDLs (zeep, in
strict mode, offline) calls every operation the daemon serves and reads
every answer against the schema; UsernameToken with PasswordDigest from
zeep's own WS-Security."""
import copy
import datetime
import logging
import os
import select
import subprocess
import sys
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ET

from lxml import etree
import zeep
import zeep.exceptions
import zeep.plugins
import zeep.transports
from zeep.xsd.elements.any import Any
from zeep.xsd.valueobjects import AnyObject, CompoundValue
from zeep.wsse.username import UsernameToken

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import DAEMON, CameraDaemonTest, service_namespaces  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ONVIF = os.path.join(HERE, 'onvif')
SOURCE = os.environ['KIV_SOURCE_ROOT']
XS = 'http://www.w3.org/2001/XMLSchema'
TER = 'http://www.onvif.org/ver10/error'
# The namespace of the test's own marks on the copies it reads.
MARK = 'urn:kivutil:test:wsdl'

# The services the daemon serves: the folder of its operations, its WSDL,
# its binding and its path.
SERVICES = {
    'device': ('ver10/device/wsdl/devicemgmt.wsdl', '{http://www.onvif.org/ver10/device/wsdl}DeviceBinding',
               '/onvif/device_service'),
    'deviceio': ('ver10/deviceio.wsdl', '{http://www.onvif.org/ver10/deviceIO/wsdl}DeviceIOBinding',
                 '/onvif/services'),
    'media': ('ver10/media/wsdl/media.wsdl', '{http://www.onvif.org/ver10/media/wsdl}MediaBinding',
              '/onvif/services'),
    'media2': ('ver20/media/wsdl/media.wsdl', '{http://www.onvif.org/ver20/media/wsdl}Media2Binding',
               '/onvif/services'),
    'ptz': ('ver20/ptz/wsdl/ptz.wsdl', '{http://www.onvif.org/ver20/ptz/wsdl}PTZBinding', '/onvif/services'),
    'imaging': ('ver20/imaging/wsdl/imaging.wsdl', '{http://www.onvif.org/ver20/imaging/wsdl}ImagingBinding',
                '/onvif/services'),
    'event': ('ver10/events/wsdl/event.wsdl', '{http://www.onvif.org/ver10/events/wsdl}EventBinding',
              '/onvif/services'),
}
# The event WSDL's other bindings: the WS-BaseNotification operations it
# binds (their elements in that namespace, served as the event service's)
# and those of a subscription, served at its reference's address.
EVENTS = '{http://www.onvif.org/ver10/events/wsdl}'
WSNT = 'http://docs.oasis-open.org/wsn/b-2'

# Imported URLs whose local copy is not named by their last path segment.
RENAMED = {'soap-envelope': 'soap-envelope.xsd'}


def local_copy(url):
    """The file of onvif/ that stands for an imported location: the ONVIF
    schema under ver10/schema, any other http(s) location by its last path
    segment in external/ (relative imports of the OASIS files resolve
    against their URLs, so they land there too), local paths as they are."""
    parts = urllib.parse.urlsplit(url)
    if parts.scheme in ('http', 'https'):
        name = parts.path.rstrip('/').rsplit('/', 1)[-1]
        if name == 'onvif.xsd':
            return os.path.join(ONVIF, 'ver10', 'schema', 'onvif.xsd')
        return os.path.join(ONVIF, 'external', RENAMED.get(name, name))
    return parts.path if parts.scheme == 'file' else url


class OfflineTransport(zeep.transports.Transport):
    """Loads every WSDL and schema from the tree's copies (a location with
    no copy fails the test rather than reach the network) and posts to the
    daemon directly, never through a proxy."""

    def __init__(self):
        super().__init__(operation_timeout=30)
        self.session.trust_env = False

    def load(self, url):
        path = local_copy(url)
        if not os.path.realpath(path).startswith(os.path.realpath(ONVIF) + os.sep):
            raise ValueError(f'{url} has no copy in {ONVIF}')
        with open(path, 'rb') as f:
            return f.read()


class LastAnswer(zeep.plugins.Plugin):
    """Keeps the envelope of the last answer for the schema checks."""

    envelope = None

    def ingress(self, envelope, http_headers, operation):
        self.envelope = envelope
        return envelope, http_headers


class TranslationErrors(logging.Handler):
    """zeep logs a value it cannot read as its type (a number that is none,
    an enumeration value outside the list) and goes on with None: each such
    record is a schema violation."""

    def __init__(self):
        super().__init__(logging.ERROR)
        self.records = []

    def emit(self, record):
        self.records.append(record.getMessage() + (f': {record.exc_info[1]}' if record.exc_info else ''))


def enumerations():
    """The named simple types of the schemas that list their values, as
    {qualified name: values}: zeep reads such a type as its base type and
    accepts any value, so the check below adds the list."""
    found = {}
    files = [os.path.join(ONVIF, 'ver10', 'schema', f) for f in ('onvif.xsd', 'common.xsd')]
    files += [os.path.join(ONVIF, wsdl) for wsdl, _, _ in SERVICES.values()]
    for path in files:
        for schema in ET.parse(path).getroot().iter(f'{{{XS}}}schema'):
            ns = schema.get('targetNamespace')
            for simple in schema.findall(f'{{{XS}}}simpleType'):
                values = {e.get('value') for e in simple.findall(f'{{{XS}}}restriction/{{{XS}}}enumeration')}
                if values:
                    found[f'{{{ns}}}{simple.get("name")}'] = frozenset(values)
    return found


ENUMERATIONS = enumerations()


def enforce_enumerations(client):
    """Makes the client's reading of each enumerated type refuse values
    outside its list (as a ValueError, which zeep logs)."""
    for qname, values in ENUMERATIONS.items():
        try:
            xsd_type = client.wsdl.types.get_type(qname)
        except (LookupError, zeep.exceptions.NamespaceError):
            continue  # a type of a schema this WSDL does not load
        cls = type(xsd_type)
        # zeep makes a class for each named type it reads; a shared
        # built-in class must never be changed.
        if cls.__module__ != 'zeep.xsd.dynamic_types' or cls.__name__ != qname.split('}')[1]:
            raise AssertionError(f'{qname} is read as {cls.__module__}.{cls.__name__}')
        base = cls.pythonvalue

        def pythonvalue(self, value, base=base, values=values, qname=qname):
            if value not in values:
                raise ValueError(f'{value!r} is not a value of {qname}')
            return base(self, value)

        cls.pythonvalue = pythonvalue


def make_client(service, wsse=None):
    wsdl = os.path.join(ONVIF, SERVICES[service][0])
    answers = LastAnswer()
    client = zeep.Client(wsdl, transport=OfflineTransport(), wsse=wsse, plugins=[answers],
                         settings=zeep.Settings(strict=True, xsd_ignore_sequence_order=False))
    enforce_enumerations(client)
    client.answers = answers
    return client


def served_operations():
    """The operations the daemon serves, by service, from its own table
    (kiv-onvif-daemon --operations: namespace, name, access class, served)."""
    out = subprocess.run([DAEMON, '--operations'], capture_output=True, text=True, timeout=30, check=True)
    folder = {binding[1:binding.index('}')]: name for name, (_, binding, *_) in SERVICES.items()}
    folder[WSNT] = 'event'
    served = {}
    for line in out.stdout.splitlines():
        ns, name, _, state = line.split('\t')
        if state == 'served':
            served.setdefault(folder.get(ns, ns), set()).add(name)
    return served


class AnswerChecker:
    """Reads answers as a strict WSDL client does, and more: zeep parses the
    body (an element the schema does not allow there is an error), every
    value must read as its type and enumeration, and the parsed answer must
    render again, which fails where a required element or attribute is
    missing (zeep's parser does not look)."""

    def __init__(self):
        self.errors = TranslationErrors()
        logging.getLogger('zeep').addHandler(self.errors)

    def close(self):
        logging.getLogger('zeep').removeHandler(self.errors)

    def check(self, client, binding, operation, envelope):
        """Raises with the reason when the answer envelope of the operation
        breaks the schema."""
        body = envelope.find('{http://www.w3.org/2003/05/soap-envelope}Body')
        if body is None or len(body) != 1:
            raise AssertionError('the answer has no body of one element')
        answer = body[0]
        expected = client.wsdl.bindings[binding]._operations[operation].output.body.qname
        if answer.tag != expected:
            raise AssertionError(f'the answer is {answer.tag}, the WSDL says {expected}')
        element = client.get_element(expected)
        if not element.type.elements and not element.type.attributes:
            # zeep reads nothing of an answer with no content.
            if len(answer) or answer.text and answer.text.strip() or answer.attrib:
                raise AssertionError(f'{answer.tag} has content; the schema allows none')
            return None
        del self.errors.records[:]
        value = element.parse(answer, client.wsdl.types)
        # zeep reads an empty element as None, which it would then render as
        # missing: a copy marks each empty one (a foreign attribute, empty
        # text), so that it stays present and its empty value is read as its
        # type (an empty number is an error, an empty string is not).
        marked = copy.deepcopy(answer)
        for e in marked.iter():
            if len(e) == 0 and e.text is None:
                e.text = ''
                if not e.attrib:
                    e.set(f'{{{MARK}}}empty', '')
        again = element.parse(marked, client.wsdl.types)
        if self.errors.records:
            raise AssertionError('; '.join(self.errors.records))
        element.render(etree.Element('answer'), self.wildcards(client, again))
        return value

    def wildcards(self, client, value):
        """value with what zeep read in a wildcard (an element the schema
        declares, such as a service's capabilities in GetServices) wrapped
        as zeep renders wildcards."""
        if isinstance(value, list):
            return [self.wildcards(client, v) for v in value]
        if not isinstance(value, CompoundValue):
            return value
        declared = dict(value._xsd_type.elements)
        for name in list(value):
            inner = self.wildcards(client, value[name])
            if isinstance(declared.get(name), Any):
                inner = [self.as_any(client, v) for v in inner] if isinstance(inner, list) else self.as_any(client, inner)
            value[name] = inner
        return value

    @staticmethod
    def as_any(client, value):
        if not isinstance(value, CompoundValue):
            return value
        for element in client.wsdl.types.elements:
            if getattr(element, 'type', None) is value._xsd_type:
                return AnyObject(element, value)
        raise AssertionError(f'no element of type {value._xsd_type.qname} for a wildcard')


def call(checker, client, service, operation, _binding=None, _path=None, **kwargs):
    """The operation called through its WSDL binding (the service's, or
    _binding at _path), its answer checked; returns what zeep made of it."""
    _, binding, path = SERVICES[service]
    binding, path = _binding or binding, _path or path
    proxy = client.create_service(binding, client.daemon_base + path)
    client.answers.envelope = None
    result = getattr(proxy, operation)(**kwargs)
    if client.answers.envelope is None:
        raise AssertionError('no answer envelope')
    checker.check(client, binding, operation, client.answers.envelope)
    return result


class WsdlClientTest(CameraDaemonTest):
    # Subscribe's consumer is on loopback.
    daemon_settings = {'local_consumers': 'true'}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.checker = AnswerChecker()
        cls.addClassCleanup(cls.checker.close)
        user, password = 'admin', cls.daemon.users['admin']
        cls.clients = {}
        for service in SERVICES:
            c = make_client(service, UsernameToken(user, password, use_digest=True))
            c.daemon_base = cls.daemon.base
            cls.clients[service] = c
        cls.anonymous = make_client('device')
        cls.anonymous.daemon_base = cls.daemon.base

    def call(self, service, operation, **kwargs):
        return call(self.checker, self.clients[service], service, operation, **kwargs)

    def wait_for_reboot(self):
        """The emulated camera says when it is asked to reboot."""
        out = self.camera.emulator.stdout
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if select.select([out], [], [], deadline - time.monotonic())[0]:
                if 'reboot requested' in out.readline():
                    return
        self.fail('the emulated camera heard of no reboot')

    # Each served operation with arguments that make sense against the
    # emulated camera (tokens from the answers before it). The write
    # operations only reach the emulated camera: SetHostname its host name
    # parameter, the relay and input settings are written back as they were
    # read, the relay is switched inactive, SystemReboot is heard by the
    # emulated camera, which keeps running.
    def walk(self):
        """Yields (service, operation, thunk) in the order they are called;
        a thunk calls the operation and checks what it says."""
        state = {}

        def device_info():
            r = self.call('device', 'GetDeviceInformation')
            self.assertEqual(r.Model, self.camera.parameter('root.Brand.ProdNbr'))

        def services():
            r = self.call('device', 'GetServices', IncludeCapability=True)
            self.assertEqual({s.Namespace for s in r}, service_namespaces())

        def set_hostname():
            self.call('device', 'SetHostname', Name='wsdl-client')
            self.assertEqual(self.call('device', 'GetHostname').Name, 'wsdl-client')

        def set_time():
            # The camera's clock set to now, so that the tokens that follow
            # stay fresh.
            now = time.gmtime()
            self.call('device', 'SetSystemDateAndTime', DateTimeType='Manual', DaylightSavings=False,
                      TimeZone={'TZ': 'CET-1CEST,M3.5.0,M10.5.0/3'},
                      UTCDateTime={'Date': {'Year': now.tm_year, 'Month': now.tm_mon, 'Day': now.tm_mday},
                                   'Time': {'Hour': now.tm_hour, 'Minute': now.tm_min, 'Second': now.tm_sec}})
            got = self.call('device', 'GetSystemDateAndTime')
            self.assertEqual(got.TimeZone.TZ, 'CET-1CEST,M3.5.0,M10.5.0/3')
            self.assertEqual(got.UTCDateTime.Date.Year, now.tm_year)

        def configurable():
            return [s.ScopeItem for s in self.call('device', 'GetScopes') if s.ScopeDef == 'Configurable']

        def set_scopes():
            self.call('device', 'SetScopes', Scopes=['onvif://www.onvif.org/wsdl/a'])
            self.assertEqual(configurable(), ['onvif://www.onvif.org/wsdl/a'])

        def add_scopes():
            self.call('device', 'AddScopes', ScopeItem=['onvif://www.onvif.org/wsdl/b'])
            self.assertIn('onvif://www.onvif.org/wsdl/b', configurable())

        def remove_scopes():
            self.call('device', 'AddScopes', ScopeItem=['onvif://www.onvif.org/wsdl/c'])
            self.assertEqual(self.call('device', 'RemoveScopes', ScopeItem=['onvif://www.onvif.org/wsdl/c']),
                             ['onvif://www.onvif.org/wsdl/c'])
            self.assertNotIn('onvif://www.onvif.org/wsdl/c', configurable())

        def set_discovery_mode():
            self.call('device', 'SetDiscoveryMode', DiscoveryMode='Discoverable')
            self.assertEqual(self.call('device', 'GetDiscoveryMode'), 'Discoverable')

        # The network writes put back what the camera had, so that the
        # calls after them see the camera as it was.
        def set_ntp():
            before = self.call('device', 'GetNTP')
            self.call('device', 'SetNTP', FromDHCP=False,
                      NTPManual=[{'Type': 'DNS', 'DNSname': 'wsdl.camera.example'}])
            self.assertEqual(self.call('device', 'GetNTP').NTPManual[0].DNSname, 'wsdl.camera.example')
            self.call('device', 'SetNTP', FromDHCP=before.FromDHCP, NTPManual=before.NTPManual)

        def set_dns():
            before = self.call('device', 'GetDNS')
            self.call('device', 'SetDNS', FromDHCP=before.FromDHCP, SearchDomain=['wsdl.example'],
                      DNSManual=before.DNSManual)
            self.assertEqual(self.call('device', 'GetDNS').SearchDomain, ['wsdl.example'])
            self.call('device', 'SetDNS', FromDHCP=before.FromDHCP, SearchDomain=before.SearchDomain,
                      DNSManual=before.DNSManual)

        def set_gateway():
            before = self.call('device', 'GetNetworkDefaultGateway')
            self.call('device', 'SetNetworkDefaultGateway', IPv4Address=['127.0.0.250'])
            self.assertEqual(self.call('device', 'GetNetworkDefaultGateway').IPv4Address, ['127.0.0.250'])
            self.call('device', 'SetNetworkDefaultGateway', IPv4Address=before.IPv4Address)

        def set_hostname_from_dhcp():
            self.assertFalse(self.call('device', 'SetHostnameFromDHCP', FromDHCP=False))
            self.assertFalse(self.call('device', 'GetHostname').FromDHCP)

        def set_interfaces():
            nic = self.call('device', 'GetNetworkInterfaces')[0]
            manual = nic.IPv4.Config.Manual[0]
            self.assertFalse(self.call('device', 'SetNetworkInterfaces', InterfaceToken=nic.token,
                                       NetworkInterface={'IPv4': {'Enabled': True, 'DHCP': False, 'Manual': [
                                           {'Address': manual.Address, 'PrefixLength': manual.PrefixLength}]}}))

        def set_protocols():
            protocols = self.call('device', 'GetNetworkProtocols')
            self.assertIsNone(self.call('device', 'SetNetworkProtocols', NetworkProtocols=protocols))

        def listed():
            return {u.Username: (u.UserLevel, u.Password) for u in self.call('device', 'GetUsers')}

        def create_user():
            self.assertIsNone(self.call('device', 'CreateUsers', User=[
                {'Username': 'wsdl-user', 'Password': 'wsdl-pass-1', 'UserLevel': 'Operator'}]))

        def get_users():
            # Names and levels, never a password.
            self.assertEqual(listed()['wsdl-user'], ('Operator', None))

        def set_user():
            self.assertIsNone(self.call('device', 'SetUser', User=[
                {'Username': 'wsdl-user', 'Password': 'wsdl-pass-2', 'UserLevel': 'User'}]))
            self.assertEqual(listed()['wsdl-user'], ('User', None))

        def delete_user():
            self.assertIsNone(self.call('device', 'DeleteUsers', Username=['wsdl-user']))
            self.assertNotIn('wsdl-user', listed())

        def set_hashing():
            # The default order again, so that later calls see no change.
            self.assertIsNone(self.call('device', 'SetHashingAlgorithm', Algorithm=['SHA-256', 'MD5']))
            security = self.call('device', 'GetServiceCapabilities').Security
            self.assertEqual(security.HashingAlgorithms, ['MD5', 'SHA-256'])

        def relays(service):
            r = self.call(service, 'GetRelayOutputs')
            self.assertEqual([o.token for o in r], ['2', '3'])
            state['relays'] = r

        def set_relay_settings_device():
            relay = state['relays'][0]
            self.call('device', 'SetRelayOutputSettings', RelayOutputToken=relay.token, Properties=relay.Properties)

        def set_relay_settings_deviceio():
            relay = state['relays'][1]
            self.call('deviceio', 'SetRelayOutputSettings', RelayOutput=relay)
            # Written back as read: nothing changed.
            self.assertEqual(self.call('deviceio', 'GetRelayOutputs'), state['relays'])

        def relay_options():
            every = self.call('deviceio', 'GetRelayOutputOptions')
            self.assertEqual([(o.token, o.Mode, o.DelayTimes) for o in every],
                             [(t, ['Monostable', 'Bistable'], [1.0, 10000.0]) for t in ('2', '3')])
            one = self.call('deviceio', 'GetRelayOutputOptions', RelayOutputToken='3')
            self.assertEqual([o.token for o in one], ['3'])

        def inputs():
            r = self.call('deviceio', 'GetDigitalInputs')
            self.assertEqual([(i.token, i.IdleState) for i in r],
                             [(t, self.camera.parameter(f'root.IOPort.I{t}.Input.Trig')) for t in ('0', '1')])
            state['inputs'] = r

        def input_options():
            r = self.call('deviceio', 'GetDigitalInputConfigurationOptions', Token=state['inputs'][0].token)
            self.assertEqual(r.IdleState, ['open', 'closed'])

        def set_inputs():
            self.call('deviceio', 'SetDigitalInputConfigurations',
                      DigitalInputs=[{'token': i.token, 'IdleState': i.IdleState} for i in state['inputs']])

        def profiles():
            r = self.call('media', 'GetProfiles')
            self.assertTrue(r)
            state['profiles'] = [p.token for p in r]

        def profile():
            for token in state['profiles']:
                self.assertEqual(self.call('media', 'GetProfile', ProfileToken=token).token, token)

        def stream_uri():
            port = self.camera.parameter('root.Network.RTSP.Port')
            for token in state['profiles']:
                r = self.call('media', 'GetStreamUri', ProfileToken=token,
                              StreamSetup={'Stream': 'RTP-Unicast', 'Transport': {'Protocol': 'RTSP'}})
                self.assertTrue(r.Uri.startswith(f'rtsp://127.0.0.1:{port}/'), r.Uri)

        def encoders():
            token = self.call('media', 'GetVideoEncoderConfigurations')[0].token
            c = self.call('media', 'GetVideoEncoderConfiguration', ConfigurationToken=token)
            options = self.call('media', 'GetVideoEncoderConfigurationOptions', ConfigurationToken=token)
            self.assertTrue(options.H264.ResolutionsAvailable)
            state['encoder'] = c

        def set_encoder():
            # Written back as read, at the smallest resolution offered.
            c = state['encoder']
            c.Resolution = self.call('media', 'GetVideoEncoderConfigurationOptions',
                                     ConfigurationToken=c.token).H264.ResolutionsAvailable[-1]
            self.call('media', 'SetVideoEncoderConfiguration', Configuration=c, ForcePersistence=False)
            self.assertEqual(self.call('media', 'GetVideoEncoderConfiguration',
                                       ConfigurationToken=c.token).Resolution, c.Resolution)

        def set_source():
            # Written back as read.
            c = self.call('media', 'GetVideoSourceConfiguration', ConfigurationToken='0')
            self.call('media', 'SetVideoSourceConfiguration', Configuration=c, ForcePersistence=False)
            self.assertEqual(self.call('media', 'GetVideoSourceConfiguration', ConfigurationToken='0'), c)

        def media2_set_source():
            # Written back as read.
            c = self.call('media2', 'GetVideoSourceConfigurations', ConfigurationToken='0')[0]
            self.assertIsNone(self.call('media2', 'SetVideoSourceConfiguration', Configuration=c))
            self.assertEqual(self.call('media2', 'GetVideoSourceConfigurations', ConfigurationToken='0')[0], c)

        def media2_encoder_instances():
            info = self.call('media2', 'GetVideoEncoderInstances', ConfigurationToken='0')
            self.assertEqual(info.Total, sum(c.Number for c in info.Codec))

        def snapshot_uri():
            for token in state['profiles']:
                r = self.call('media', 'GetSnapshotUri', ProfileToken=token)
                self.assertTrue(r.Uri.endswith('/onvif/snapshot/' + token), r.Uri)

        def media2_profiles():
            r = self.call('media2', 'GetProfiles', Type=['All'])
            self.assertEqual([p.token for p in r], state['profiles'])
            self.assertTrue(all(p.Configurations.VideoEncoder.Resolution.Width for p in r))

        def media2_encoders():
            r = self.call('media2', 'GetVideoEncoderConfigurations')
            state['encoder2'] = r[0]
            # The same configurations as the media service's.
            self.assertEqual({c.token for c in r},
                             {c.token for c in self.call('media', 'GetVideoEncoderConfigurations')})

        def media2_set_encoder():
            c = state['encoder2']
            c.Name = 'Set through media2'
            self.call('media2', 'SetVideoEncoderConfiguration', Configuration=c)
            self.assertEqual(self.call('media', 'GetVideoEncoderConfiguration', ConfigurationToken=c.token).Name,
                             'Set through media2')

        def media2_stream_uri():
            port = self.camera.parameter('root.Network.RTSP.Port')
            # RTSP tunnelled in HTTP on the web service's port.
            for protocol, prefix in (('RtspUnicast', f'rtsp://127.0.0.1:{port}/'),
                                     ('RtspOverHttp', self.daemon.base + '/')):
                uri = self.call('media2', 'GetStreamUri', Protocol=protocol, ProfileToken=state['profiles'][0])
                self.assertTrue(uri.startswith(prefix), uri)
        # The PTZ head on the first profile; each move waits until it ends.
        ptz_profile = {'ProfileToken': 'Profile_1'}

        def settle():
            deadline = time.monotonic() + 30
            while True:
                status = self.call('ptz', 'GetStatus', **ptz_profile)
                if (status.MoveStatus.PanTilt, status.MoveStatus.Zoom) == ('IDLE', 'IDLE'):
                    return status
                self.assertLess(time.monotonic(), deadline, 'the head is still moving')
                time.sleep(0.05)

        def ptz_nodes():
            r = self.call('ptz', 'GetNodes')
            self.assertEqual([n.token for n in r], ['PTZNode_1'])
            state['node'] = r[0].token

        def ptz_configurations():
            r = self.call('ptz', 'GetConfigurations')
            self.assertEqual([c.NodeToken for c in r], [state['node']])
            state['ptz'] = r[0]

        def ptz_relative():
            self.call('ptz', 'RelativeMove', Translation={'PanTilt': {'x': 0.25, 'y': 0}}, **ptz_profile)
            self.assertEqual(settle().Position.PanTilt.x, 0.5)

        def ptz_stop():
            self.call('ptz', 'Stop', PanTilt=True, Zoom=True, **ptz_profile)
            self.assertLess(settle().Position.PanTilt.x, 0.5)

        def ptz_set_preset():
            state['preset'] = self.call('ptz', 'SetPreset', PresetName='wsdl', **ptz_profile)

        def ptz_presets():
            return [p.token for p in self.call('ptz', 'GetPresets', **ptz_profile)]

        def ptz_remove_preset():
            self.call('ptz', 'RemovePreset', PresetToken=state['preset'], **ptz_profile)
            self.assertNotIn(state['preset'], ptz_presets())

        def imaging_settings():
            r = self.call('imaging', 'GetImagingSettings', VideoSourceToken='0')
            self.assertEqual(r.Brightness, 50)
            state['imaging'] = r

        def focus_refused(operation, **kwargs):
            def thunk():
                with self.assertRaises(zeep.exceptions.Fault):
                    self.call('imaging', operation, VideoSourceToken='0', **kwargs)
            return thunk

        def reboot():
            self.assertRegex(self.call('device', 'SystemReboot'), r'^Rebooting in \d+ seconds$')
            self.wait_for_reboot()

        def fixed_profile_kept(service='media', **kwargs):
            with self.assertRaises(zeep.exceptions.Fault) as cm:
                self.call(service, 'DeleteProfile', **(kwargs or {'ProfileToken': 'Profile_1'}))
            self.assertEqual(cm.exception.subcodes, [etree.QName(TER, 'InvalidArgVal'),
                                                     etree.QName(TER, 'DeletionOfFixedProfile')])

        def create_media_profile():
            p = self.call('media', 'CreateProfile', Name='WSDL client', Token='Wsdl_1')
            self.assertEqual((p.token, p.fixed, p.Name, p.VideoEncoderConfiguration), ('Wsdl_1', False, 'WSDL client',
                                                                                       None))
            self.assertIsNone(self.call('media', 'DeleteProfile', ProfileToken=p.token))

        def create_media2_profile():
            token = self.call('media2', 'CreateProfile', Name='WSDL client',
                              Configuration=[{'Type': 'VideoSource', 'Token': '0'}])
            p = self.call('media2', 'GetProfiles', Token=token, Type=['All'])[0]
            self.assertEqual((p.fixed, p.Configurations.VideoSource.token), (False, '0'))
            self.assertIsNone(self.call('media2', 'DeleteProfile', Token=token))

        def plain(service, operation, **kwargs):
            return lambda: self.assertIsNotNone(self.call(service, operation, **kwargs))

        def done(service, operation, **kwargs):
            return lambda: self.assertIsNone(self.call(service, operation, **kwargs))

        # GetSystemDateAndTime first, without credentials, as clients start.
        yield 'device', 'GetSystemDateAndTime', lambda: self.assertIsNotNone(
            call(self.checker, self.anonymous, 'device', 'GetSystemDateAndTime').UTCDateTime)
        yield 'device', 'GetServices', services
        yield 'device', 'GetServiceCapabilities', plain('device', 'GetServiceCapabilities')
        yield 'device', 'GetCapabilities', plain('device', 'GetCapabilities', Category=['All'])
        yield 'device', 'GetDeviceInformation', device_info
        yield 'device', 'GetWsdlUrl', plain('device', 'GetWsdlUrl')
        yield 'device', 'GetEndpointReference', lambda: self.assertRegex(
            call(self.checker, self.anonymous, 'device', 'GetEndpointReference').GUID, r'^urn:uuid:')
        yield 'device', 'SetSystemDateAndTime', set_time
        yield 'device', 'GetSystemLog', lambda: self.assertIn('clock set', self.call('device', 'GetSystemLog',
                                                                                      LogType='System').String)
        yield 'device', 'GetScopes', plain('device', 'GetScopes')
        yield 'device', 'SetScopes', set_scopes
        yield 'device', 'AddScopes', add_scopes
        yield 'device', 'RemoveScopes', remove_scopes
        yield 'device', 'GetDiscoveryMode', plain('device', 'GetDiscoveryMode')
        yield 'device', 'SetDiscoveryMode', set_discovery_mode
        yield 'device', 'SetHostname', set_hostname
        yield 'device', 'GetHostname', plain('device', 'GetHostname')
        yield 'device', 'CreateUsers', create_user
        yield 'device', 'GetUsers', get_users
        yield 'device', 'SetUser', set_user
        yield 'device', 'DeleteUsers', delete_user
        yield 'device', 'SetHashingAlgorithm', set_hashing
        yield 'device', 'GetNetworkInterfaces', plain('device', 'GetNetworkInterfaces')
        yield 'device', 'GetDNS', plain('device', 'GetDNS')
        yield 'device', 'GetNTP', plain('device', 'GetNTP')
        yield 'device', 'GetNetworkDefaultGateway', plain('device', 'GetNetworkDefaultGateway')
        yield 'device', 'GetNetworkProtocols', plain('device', 'GetNetworkProtocols')
        yield 'device', 'SetNTP', set_ntp
        yield 'device', 'SetSystemFactoryDefault', done('device', 'SetSystemFactoryDefault', FactoryDefault='Soft')
        yield 'device', 'SetDNS', set_dns
        yield 'device', 'SetNetworkDefaultGateway', set_gateway
        yield 'device', 'SetHostnameFromDHCP', set_hostname_from_dhcp
        yield 'device', 'SetNetworkInterfaces', set_interfaces
        yield 'device', 'SetNetworkProtocols', set_protocols
        yield 'device', 'GetRelayOutputs', lambda: relays('device')
        yield 'device', 'SetRelayOutputSettings', set_relay_settings_device
        yield 'device', 'SetRelayOutputState', done('device', 'SetRelayOutputState', RelayOutputToken='2',
                                                    LogicalState='inactive')
        yield 'deviceio', 'GetServiceCapabilities', plain('deviceio', 'GetServiceCapabilities')
        yield 'deviceio', 'GetRelayOutputs', lambda: relays('deviceio')
        yield 'deviceio', 'GetVideoSources', lambda: self.assertEqual(
            self.call('deviceio', 'GetVideoSources'), [s.token for s in self.call('media', 'GetVideoSources')])
        yield 'deviceio', 'GetAudioSources', lambda: self.assertEqual(self.call('deviceio', 'GetAudioSources'), [])
        yield 'deviceio', 'SetRelayOutputSettings', set_relay_settings_deviceio
        yield 'deviceio', 'SetRelayOutputState', done('deviceio', 'SetRelayOutputState', RelayOutputToken='3',
                                                      LogicalState='inactive')
        yield 'deviceio', 'GetRelayOutputOptions', relay_options
        yield 'deviceio', 'GetDigitalInputs', inputs
        yield 'deviceio', 'GetDigitalInputConfigurationOptions', input_options
        yield 'deviceio', 'SetDigitalInputConfigurations', set_inputs
        yield 'media', 'GetServiceCapabilities', plain('media', 'GetServiceCapabilities')
        yield 'media', 'GetVideoSources', plain('media', 'GetVideoSources')
        yield 'media', 'GetVideoSourceConfigurations', plain('media', 'GetVideoSourceConfigurations')
        yield 'media', 'GetVideoEncoderConfigurations', plain('media', 'GetVideoEncoderConfigurations')
        yield 'media', 'GetProfiles', profiles
        yield 'media', 'GetProfile', profile
        yield 'media', 'GetStreamUri', stream_uri
        yield 'media', 'GetSnapshotUri', snapshot_uri
        yield 'media', 'GetVideoSourceConfiguration', plain('media', 'GetVideoSourceConfiguration',
                                                            ConfigurationToken='0')
        yield 'media', 'GetCompatibleVideoSourceConfigurations', plain(
            'media', 'GetCompatibleVideoSourceConfigurations', ProfileToken='Profile_1')
        yield 'media', 'GetCompatibleVideoEncoderConfigurations', plain(
            'media', 'GetCompatibleVideoEncoderConfigurations', ProfileToken='Profile_1')
        yield 'media', 'GetVideoSourceConfigurationOptions', plain('media', 'GetVideoSourceConfigurationOptions',
                                                                   ProfileToken='Profile_1')
        yield 'media', 'SetVideoSourceConfiguration', set_source
        yield 'media', 'GetVideoEncoderConfiguration', encoders
        yield 'media', 'GetVideoEncoderConfigurationOptions', plain('media', 'GetVideoEncoderConfigurationOptions',
                                                                    ProfileToken='Profile_2')
        yield 'media', 'SetVideoEncoderConfiguration', set_encoder
        yield 'media2', 'GetServiceCapabilities', plain('media2', 'GetServiceCapabilities')
        yield 'media2', 'GetProfiles', media2_profiles
        yield 'media2', 'GetVideoSourceConfigurations', plain('media2', 'GetVideoSourceConfigurations',
                                                              ProfileToken='Profile_1')
        yield 'media2', 'GetVideoSourceConfigurationOptions', plain('media2', 'GetVideoSourceConfigurationOptions',
                                                                    ProfileToken='Profile_1')
        yield 'media2', 'SetVideoSourceConfiguration', media2_set_source
        yield 'media2', 'GetVideoEncoderInstances', media2_encoder_instances
        yield 'media2', 'GetVideoEncoderConfigurations', media2_encoders
        yield 'media2', 'GetVideoEncoderConfigurationOptions', plain('media2', 'GetVideoEncoderConfigurationOptions')
        yield 'media2', 'SetVideoEncoderConfiguration', media2_set_encoder
        yield 'media2', 'GetStreamUri', media2_stream_uri
        yield 'media2', 'GetSnapshotUri', plain('media2', 'GetSnapshotUri', ProfileToken='Profile_2')
        yield 'media', 'SetSynchronizationPoint', done('media', 'SetSynchronizationPoint', ProfileToken='Profile_1')
        yield 'media2', 'SetSynchronizationPoint', done('media2', 'SetSynchronizationPoint', ProfileToken='Profile_1')
        yield 'media', 'AddPTZConfiguration', done('media', 'AddPTZConfiguration', ProfileToken='Profile_2',
                                                   ConfigurationToken='PTZConfiguration_1')
        yield 'media', 'RemovePTZConfiguration', done('media', 'RemovePTZConfiguration', ProfileToken='Profile_2')
        yield 'media', 'RemoveVideoEncoderConfiguration', done('media', 'RemoveVideoEncoderConfiguration',
                                                               ProfileToken='Profile_2')
        yield 'media', 'RemoveVideoSourceConfiguration', done('media', 'RemoveVideoSourceConfiguration',
                                                              ProfileToken='Profile_2')
        yield 'media', 'AddVideoSourceConfiguration', done('media', 'AddVideoSourceConfiguration',
                                                           ProfileToken='Profile_2', ConfigurationToken='0')
        yield 'media', 'AddVideoEncoderConfiguration', done('media', 'AddVideoEncoderConfiguration',
                                                            ProfileToken='Profile_2', ConfigurationToken='VideoEncoder_2')
        yield 'media', 'GetGuaranteedNumberOfVideoEncoderInstances', lambda: self.assertEqual(self.call(
            'media', 'GetGuaranteedNumberOfVideoEncoderInstances', ConfigurationToken='0').TotalNumber, 2)
        yield 'media', 'DeleteProfile', fixed_profile_kept
        yield 'media2', 'RemoveConfiguration', done('media2', 'RemoveConfiguration', ProfileToken='Profile_2',
                                                    Configuration=[{'Type': 'VideoEncoder'}])
        yield 'media2', 'AddConfiguration', done('media2', 'AddConfiguration', ProfileToken='Profile_2',
                                                 Configuration=[{'Type': 'VideoEncoder', 'Token': 'VideoEncoder_2'}])
        yield 'media2', 'DeleteProfile', lambda: fixed_profile_kept('media2', Token='Profile_1')
        yield 'media', 'CreateProfile', create_media_profile
        yield 'media2', 'CreateProfile', create_media2_profile
        yield 'ptz', 'GetServiceCapabilities', plain('ptz', 'GetServiceCapabilities')
        yield 'ptz', 'GetNodes', ptz_nodes
        yield 'ptz', 'GetNode', lambda: self.assertEqual(self.call('ptz', 'GetNode', NodeToken=state['node']).token,
                                                         state['node'])
        yield 'ptz', 'GetConfigurations', ptz_configurations
        yield 'ptz', 'GetConfiguration', lambda: self.assertEqual(
            self.call('ptz', 'GetConfiguration', PTZConfigurationToken=state['ptz'].token), state['ptz'])
        yield 'ptz', 'GetConfigurationOptions', lambda: self.assertEqual(self.call(
            'ptz', 'GetConfigurationOptions', ConfigurationToken=state['ptz'].token).PTZTimeout.Min,
            datetime.timedelta(seconds=1))
        yield 'ptz', 'SetConfiguration', lambda: self.assertIsNone(
            self.call('ptz', 'SetConfiguration', PTZConfiguration=state['ptz'], ForcePersistence=True))
        yield 'ptz', 'GetCompatibleConfigurations', plain('ptz', 'GetCompatibleConfigurations', **ptz_profile)
        yield 'ptz', 'AbsoluteMove', done('ptz', 'AbsoluteMove', Speed={'PanTilt': {'x': 1, 'y': 1}, 'Zoom': {'x': 1}},
                                          Position={'PanTilt': {'x': 0.25, 'y': -0.25}, 'Zoom': {'x': 0.5}},
                                          **ptz_profile)
        yield 'ptz', 'GetStatus', lambda: self.assertEqual(
            (lambda p: (p.PanTilt.x, p.PanTilt.y, p.Zoom.x))(settle().Position), (0.25, -0.25, 0.5))
        yield 'ptz', 'RelativeMove', ptz_relative
        yield 'ptz', 'ContinuousMove', done('ptz', 'ContinuousMove', Velocity={'PanTilt': {'x': -0.1, 'y': 0}},
                                            Timeout=datetime.timedelta(seconds=10), **ptz_profile)
        yield 'ptz', 'Stop', ptz_stop
        yield 'ptz', 'SetPreset', ptz_set_preset
        yield 'ptz', 'GetPresets', lambda: self.assertIn(state['preset'], ptz_presets())
        yield 'ptz', 'GotoPreset', done('ptz', 'GotoPreset', PresetToken=state.get('preset'), **ptz_profile)
        yield 'ptz', 'RemovePreset', ptz_remove_preset
        yield 'ptz', 'SetHomePosition', done('ptz', 'SetHomePosition', **ptz_profile)
        yield 'ptz', 'GotoHomePosition', done('ptz', 'GotoHomePosition', **ptz_profile)
        yield 'imaging', 'GetServiceCapabilities', plain('imaging', 'GetServiceCapabilities')
        yield 'imaging', 'GetImagingSettings', imaging_settings
        yield 'imaging', 'SetImagingSettings', lambda: self.assertIsNone(self.call(
            'imaging', 'SetImagingSettings', VideoSourceToken='0', ImagingSettings=state['imaging'],
            ForcePersistence=True))
        yield 'imaging', 'GetOptions', plain('imaging', 'GetOptions', VideoSourceToken='0')
        # The lens has no focus drive: no move options, no focus status.
        yield 'imaging', 'GetMoveOptions', lambda: self.assertEqual(
            [getattr(self.call('imaging', 'GetMoveOptions', VideoSourceToken='0'), k, None)
             for k in ('Absolute', 'Relative', 'Continuous')], [None] * 3)
        yield 'imaging', 'GetStatus', lambda: self.assertIsNone(
            getattr(self.call('imaging', 'GetStatus', VideoSourceToken='0'), 'FocusStatus20', None))
        yield 'imaging', 'Move', focus_refused('Move', Focus={'Continuous': {'Speed': 0.5}})
        yield 'imaging', 'Stop', focus_refused('Stop')
        def create_pull_point():
            r = self.call('event', 'CreatePullPointSubscription', InitialTerminationTime='PT60S')
            state['pull point'] = urllib.parse.urlsplit(r.SubscriptionReference.Address._value_1).path

        def subscription(operation, binding='PullPointSubscriptionBinding', **kwargs):
            return lambda: self.call('event', operation, _binding=EVENTS + binding, _path=state['pull point'],
                                     **kwargs)

        def pull_messages():
            r = subscription('PullMessages', Timeout=datetime.timedelta(seconds=1), MessageLimit=50)()
            self.assertTrue(r.NotificationMessage)

        def subscribe():
            # A consumer that is not there: the subscription ends on its own.
            r = self.call('event', 'Subscribe', _binding=EVENTS + 'NotificationProducerBinding',
                          ConsumerReference={'Address': 'http://127.0.0.1:9/'}, InitialTerminationTime='PT10S')
            self.assertIsNotNone(r.TerminationTime)

        yield 'event', 'GetServiceCapabilities', plain('event', 'GetServiceCapabilities')
        yield 'event', 'GetEventProperties', plain('event', 'GetEventProperties')
        yield 'event', 'CreatePullPointSubscription', create_pull_point
        yield 'event', 'PullMessages', pull_messages
        yield 'event', 'SetSynchronizationPoint', subscription('SetSynchronizationPoint')
        yield 'event', 'Renew', subscription('Renew', 'SubscriptionManagerBinding', TerminationTime='PT120S')
        yield 'event', 'Subscribe', subscribe
        yield 'event', 'Unsubscribe', subscription('Unsubscribe')
        # Last: the emulated camera is told to reboot and keeps running.
        yield 'device', 'SystemReboot', reboot

    def test_every_served_operation_is_called(self):
        called = {}
        for service, operation, _ in self.walk():
            called.setdefault(service, set()).add(operation)
        served = served_operations()
        self.assertEqual(set(served), set(SERVICES), 'a service whose WSDL the client does not load')
        for service in served:
            with self.subTest(service):
                self.assertEqual(served[service] - called.get(service, set()), set(),
                                 'served operations that the WSDL client never calls')
                self.assertEqual(called.get(service, set()) - served[service], set(),
                                 'calls of operations that are not served')

    def test_every_answer_passes_the_wsdl(self):
        for service, operation, thunk in self.walk():
            with self.subTest(f'{service} {operation}'):
                thunk()

    def test_ws_security_is_checked(self):
        # zeep's PasswordDigest tokens are what the daemon verifies: with a
        # wrong password, or none, the answer is ter:NotAuthorized.
        wrong = make_client('device', UsernameToken('admin', self.daemon.users['admin'] + 'x', use_digest=True))
        for name, client in (('wrong password', wrong), ('no token', self.anonymous)):
            with self.subTest(name):
                client.daemon_base = self.daemon.base
                with self.assertRaises(zeep.exceptions.Fault) as cm:
                    call(self.checker, client, 'device', 'GetDeviceInformation')
                self.assertEqual(cm.exception.subcodes, [etree.QName(TER, 'NotAuthorized')])


class AnswerCheckerTest(unittest.TestCase):
    """The checks refuse answers that break the schema in the ways a daemon
    can: each case is an answer as the daemon once sent it or could."""

    TMD = 'xmlns:tmd="http://www.onvif.org/ver10/deviceIO/wsdl" xmlns:tt="http://www.onvif.org/ver10/schema"'
    TRT = 'xmlns:trt="http://www.onvif.org/ver10/media/wsdl" xmlns:tt="http://www.onvif.org/ver10/schema"'
    CASES = [
        # The options' children in the schema namespace instead of the
        # device I/O one.
        ('relay options in tt', 'deviceio', 'GetRelayOutputOptions',
         f'<tmd:GetRelayOutputOptionsResponse {TMD}><tmd:RelayOutputOptions token="2"><tt:Mode>Monostable</tt:Mode>'
         '<tt:DelayTimes>1 10000</tt:DelayTimes></tmd:RelayOutputOptions></tmd:GetRelayOutputOptionsResponse>',
         'Unexpected element'),
        # Taken in by the type's wildcard, leaving the required IdleState out.
        ('input options in tt', 'deviceio', 'GetDigitalInputConfigurationOptions',
         f'<tmd:GetDigitalInputConfigurationOptionsResponse {TMD}><tmd:DigitalInputOptions>'
         '<tt:IdleState>open</tt:IdleState></tmd:DigitalInputOptions></tmd:GetDigitalInputConfigurationOptionsResponse>',
         'minOccurs'),
        ('idle state outside the enumeration', 'deviceio', 'GetDigitalInputs',
         f'<tmd:GetDigitalInputsResponse {TMD}><tmd:DigitalInputs token="0" IdleState="2"/>'
         '</tmd:GetDigitalInputsResponse>', 'is not a value of'),
        ('token attribute missing', 'deviceio', 'GetRelayOutputOptions',
         f'<tmd:GetRelayOutputOptionsResponse {TMD}><tmd:RelayOutputOptions><tmd:Mode>Monostable</tmd:Mode>'
         '</tmd:RelayOutputOptions></tmd:GetRelayOutputOptionsResponse>', 'token'),
        ('frame rate that is no number', 'media', 'GetVideoSources',
         f'<trt:GetVideoSourcesResponse {TRT}><trt:VideoSources token="0"><tt:Framerate>fast</tt:Framerate>'
         '<tt:Resolution><tt:Width>1920</tt:Width><tt:Height>1080</tt:Height></tt:Resolution></trt:VideoSources>'
         '</trt:GetVideoSourcesResponse>', 'translation'),
        ('empty width', 'media', 'GetVideoSources',
         f'<trt:GetVideoSourcesResponse {TRT}><trt:VideoSources token="0"><tt:Framerate>25</tt:Framerate>'
         '<tt:Resolution><tt:Width/><tt:Height>1080</tt:Height></tt:Resolution></trt:VideoSources>'
         '</trt:GetVideoSourcesResponse>', 'translation'),
        ('empty answer where content is required', 'deviceio', 'GetDigitalInputConfigurationOptions',
         f'<tmd:GetDigitalInputConfigurationOptionsResponse {TMD}/>', 'Missing element'),
        ('children out of order', 'media', 'GetVideoSources',
         f'<trt:GetVideoSourcesResponse {TRT}><trt:VideoSources token="0"><tt:Resolution><tt:Width>1920</tt:Width>'
         '<tt:Height>1080</tt:Height></tt:Resolution><tt:Framerate>25</tt:Framerate></trt:VideoSources>'
         '</trt:GetVideoSourcesResponse>', 'Unexpected element'),
        ('another operation\'s answer', 'media', 'GetVideoSources',
         f'<trt:GetProfilesResponse {TRT}/>', 'the WSDL says'),
    ]

    @classmethod
    def setUpClass(cls):
        cls.checker = AnswerChecker()
        cls.clients = {s: make_client(s) for s in {case[1] for case in cls.CASES}}

    @classmethod
    def tearDownClass(cls):
        cls.checker.close()

    def check(self, service, operation, body):
        envelope = etree.fromstring(f'<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body>{body}'
                                   '</s:Body></s:Envelope>')
        return self.checker.check(self.clients[service], SERVICES[service][1], operation, envelope)

    def test_answers_that_break_the_schema_are_refused(self):
        for name, service, operation, body, reason in self.CASES:
            with self.subTest(name):
                with self.assertRaises((AssertionError, zeep.exceptions.Error)) as cm:
                    self.check(service, operation, body)
                self.assertIn(reason, str(cm.exception))

    def test_a_sound_answer_passes(self):
        # The same answers as the schema wants them.
        value = self.check('deviceio', 'GetRelayOutputOptions',
                           f'<tmd:GetRelayOutputOptionsResponse {self.TMD}><tmd:RelayOutputOptions token="2">'
                           '<tmd:Mode>Monostable</tmd:Mode><tmd:DelayTimes>1 10000</tmd:DelayTimes>'
                           '</tmd:RelayOutputOptions></tmd:GetRelayOutputOptionsResponse>')
        self.assertEqual(value.RelayOutputOptions[0].Mode, ['Monostable'])
        value = self.check('deviceio', 'GetDigitalInputs',
                           f'<tmd:GetDigitalInputsResponse {self.TMD}><tmd:DigitalInputs token="0" IdleState="open"/>'
                           '</tmd:GetDigitalInputsResponse>')
        self.assertEqual(value.DigitalInputs[0].IdleState, 'open')


if __name__ == '__main__':
    unittest.main(verbosity=2)
