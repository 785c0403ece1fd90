#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""A small ONVIF client written against the ONVIF WSDLs and the SOAP 1.2 and
WS-Security standards, using only Python's standard library: hand-written
envelopes, a UsernameToken with a password digest, answers parsed with
xml.etree. It shares nothing with the daemon's generated bindings.

As a program:
    onvif_client.py check URL USER PASSWORD        the first steps of an ONVIF client
    onvif_client.py call URL USER PASSWORD BODY    one operation, BODY the element
                                                   inside s:Body, e.g. '<tds:GetHostname/>'
with URL the device service, e.g. http://127.0.0.1:8080/onvif/device_service.
Prefixes usable in BODY: tds, tt, tmd, trt.
"""
import base64
import datetime
import hashlib
import http.client
import io
import os
import sys
import urllib.parse
import xml.etree.ElementTree as ET

NS = {
    's': 'http://www.w3.org/2003/05/soap-envelope',
    'ter': 'http://www.onvif.org/ver10/error',
    'tt': 'http://www.onvif.org/ver10/schema',
    'tds': 'http://www.onvif.org/ver10/device/wsdl',
    'tmd': 'http://www.onvif.org/ver10/deviceIO/wsdl',
    'trt': 'http://www.onvif.org/ver10/media/wsdl',
    'tr2': 'http://www.onvif.org/ver20/media/wsdl',
    'tev': 'http://www.onvif.org/ver10/events/wsdl',
    'tptz': 'http://www.onvif.org/ver20/ptz/wsdl',
    'timg': 'http://www.onvif.org/ver20/imaging/wsdl',
    'wsnt': 'http://docs.oasis-open.org/wsn/b-2',
    'wsse': 'http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd',
    'wsu': 'http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd',
}
DIGEST = ('http://docs.oasis-open.org/wss/2004/01/'
          'oasis-200401-wss-username-token-profile-1.0#PasswordDigest')
TEXT = ('http://docs.oasis-open.org/wss/2004/01/'
        'oasis-200401-wss-username-token-profile-1.0#PasswordText')
BASE64 = ('http://docs.oasis-open.org/wss/2004/01/'
          'oasis-200401-wss-soap-message-security-1.0#Base64Binary')


class Fault(Exception):
    """A SOAP 1.2 fault: code value, subcode values from the top down,
    reason and detail text."""

    def __init__(self, status, code, subcodes, reason, detail):
        super().__init__(f'{code} {subcodes} {reason!r}')
        self.status, self.code, self.subcodes = status, code, subcodes
        self.reason, self.detail = reason, detail


def qname(decls, value):
    """Resolves a QName value to (namespace URI, local name) with the prefix
    declarations of the answer."""
    prefix, _, local = value.strip().rpartition(':')
    return decls.get(prefix, ''), local


def parse_answer(status, body):
    """Parses a SOAP 1.2 answer: returns the first child of Body, or raises
    Fault. ElementTree drops namespace declarations, so they are collected
    from the parse events to resolve the QNames of fault codes."""
    decls = {}
    events = ET.iterparse(io.BytesIO(body), events=('start-ns',))
    for _, (prefix, uri) in events:
        decls.setdefault(prefix, uri)
    root = events.root
    if root.tag != '{%s}Envelope' % NS['s']:
        raise ValueError('not a SOAP 1.2 envelope: ' + root.tag)
    body_el = root.find('s:Body', NS)
    if body_el is None or len(body_el) == 0:
        raise ValueError('empty SOAP body')
    first = body_el[0]
    if first.tag != '{%s}Fault' % NS['s']:
        return first
    code_el = first.find('s:Code', NS)
    code = qname(decls, code_el.find('s:Value', NS).text)
    subcodes = []
    sub = code_el.find('s:Subcode', NS)
    while sub is not None:
        subcodes.append(qname(decls, sub.find('s:Value', NS).text))
        sub = sub.find('s:Subcode', NS)
    reason_el = first.find('s:Reason/s:Text', NS)
    detail_el = first.find('s:Detail', NS)
    detail = None if detail_el is None else ''.join(detail_el.itertext())
    raise Fault(status, code, subcodes, None if reason_el is None else reason_el.text, detail)


def username_token(user, password, nonce=None, created=None, password_type=DIGEST):
    """The wsse:Security header with a UsernameToken. The digest is
    Base64(SHA1(nonce + created + password))."""
    nonce = os.urandom(16) if nonce is None else nonce
    if created is None:
        created = datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%dT%H:%M:%SZ')
    if password_type == DIGEST:
        pw = base64.b64encode(hashlib.sha1(nonce + created.encode() + password.encode()).digest()).decode()
    else:
        pw = password
    return (f'<wsse:Security xmlns:wsse="{NS["wsse"]}" xmlns:wsu="{NS["wsu"]}" s:mustUnderstand="true">'
            f'<wsse:UsernameToken><wsse:Username>{user}</wsse:Username>'
            f'<wsse:Password Type="{password_type}">{pw}</wsse:Password>'
            f'<wsse:Nonce EncodingType="{BASE64}">{base64.b64encode(nonce).decode()}</wsse:Nonce>'
            f'<wsu:Created>{created}</wsu:Created></wsse:UsernameToken></wsse:Security>')


def envelope(body, header=''):
    # Every service's prefix is bound, so that a body may use any of them.
    ns = ' '.join(f'xmlns:{p}="{u}"' for p, u in NS.items() if p not in ('ter', 'wsse', 'wsu'))
    head = f'<s:Header>{header}</s:Header>' if header else ''
    return (f'<?xml version="1.0" encoding="UTF-8"?><s:Envelope {ns}>{head}'
            f'<s:Body>{body}</s:Body></s:Envelope>').encode()


class Client:
    """One keep-alive HTTP connection to the daemon."""

    def __init__(self, url, user=None, password=None, timeout=10):
        u = urllib.parse.urlsplit(url)
        self.host, self.port, self.path = u.hostname, u.port or 80, u.path or '/'
        self.user, self.password, self.timeout = user, password, timeout
        self.conn = None

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None

    def post(self, data, path=None, content_type='application/soap+xml; charset=utf-8'):
        """Sends data as is; returns (HTTP status, body bytes)."""
        for attempt in (0, 1):
            if self.conn is None:
                self.conn = http.client.HTTPConnection(self.host, self.port, timeout=self.timeout)
            try:
                self.conn.request('POST', path or self.path, body=data,
                                  headers={'Content-Type': content_type})
                resp = self.conn.getresponse()
                body = resp.read()
                if resp.getheader('Connection', '').lower() == 'close':
                    self.close()
                return resp.status, body
            except (ConnectionError, http.client.RemoteDisconnected):
                # The server may close an idle kept-alive connection.
                self.close()
                if attempt:
                    raise

    def call(self, body, auth=True, header=None, path=None):
        """Calls an operation; returns the answer element or raises Fault."""
        if header is None:
            header = username_token(self.user, self.password) if auth and self.user else ''
        status, answer = self.post(envelope(body, header), path)
        return parse_answer(status, answer)


def text(elem, path):
    found = elem.find(path, NS)
    return None if found is None else found.text


def check(url, user, password):
    """Talks to a running daemon like an ONVIF client connecting to a camera
    for the first time; prints what it learns. Returns True when every step
    answered as ONVIF requires."""
    c = Client(url, user, password)
    ok = True

    def step(name, fn):
        nonlocal ok
        try:
            print(f'{name}: {fn()}')
        except (Fault, ValueError, ET.ParseError, OSError) as e:
            ok = False
            print(f'{name}: FAILED {e}')

    def date_time():
        r = c.call('<tds:GetSystemDateAndTime/>', auth=False)
        u = r.find('tds:SystemDateAndTime/tt:UTCDateTime', NS)
        return '%s-%02d-%02dT%02d:%02d:%02dZ' % (text(u, 'tt:Date/tt:Year'), *(int(text(u, p)) for p in (
            'tt:Date/tt:Month', 'tt:Date/tt:Day', 'tt:Time/tt:Hour', 'tt:Time/tt:Minute', 'tt:Time/tt:Second')))

    def refused_without_credentials():
        try:
            Client(url).call('<tds:GetDeviceInformation/>', auth=False)
        except Fault as f:
            if f.subcodes != [(NS['ter'], 'NotAuthorized')]:
                raise ValueError(f'unexpected fault {f}')
            return 'refused with ter:NotAuthorized'
        raise ValueError('answered without credentials')

    def device_information():
        r = c.call('<tds:GetDeviceInformation/>')
        return ', '.join(f'{f}={text(r, "tds:" + f)}' for f in ('Manufacturer', 'Model', 'FirmwareVersion',
                                                                 'SerialNumber', 'HardwareId'))

    def services():
        r = c.call('<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>')
        return '; '.join(f'{text(s, "tds:Namespace")} at {text(s, "tds:XAddr")}'
                         for s in r.findall('tds:Service', NS))

    def capabilities():
        r = c.call('<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>')
        return 'device at %s, media at %s' % (text(r, 'tds:Capabilities/tt:Device/tt:XAddr'),
                                              text(r, 'tds:Capabilities/tt:Media/tt:XAddr'))

    def hostname():
        r = c.call('<tds:GetHostname/>')
        return text(r, 'tds:HostnameInformation/tt:Name')

    def media_path():
        media = c.call('<tds:GetCapabilities><tds:Category>Media</tds:Category></tds:GetCapabilities>')
        return urllib.parse.urlsplit(text(media, 'tds:Capabilities/tt:Media/tt:XAddr')).path

    def profiles():
        r = c.call('<trt:GetProfiles/>', path=media_path())
        found = r.findall('trt:Profiles', NS)
        if not found:
            raise ValueError('no media profile')
        out = []
        for p in found:
            source = p.find('tt:VideoSourceConfiguration', NS)
            encoder = p.find('tt:VideoEncoderConfiguration', NS)
            if (source is None or encoder is None) and p.get('fixed') == 'false':
                # A profile a client created may not be complete yet.
                out.append(f'{p.get("token")} ({text(p, "tt:Name")}): created, incomplete')
                continue
            if source is None or encoder is None:
                raise ValueError(f'profile {p.get("token")} lacks its video source or encoder configuration')
            out.append(f'{p.get("token")} ({text(p, "tt:Name")}): source {text(source, "tt:SourceToken")}, '
                       f'{text(encoder, "tt:Encoding")} {text(encoder, "tt:Resolution/tt:Width")}x'
                       f'{text(encoder, "tt:Resolution/tt:Height")}')
        return '; '.join(out)

    def stream_addresses():
        path = media_path()
        out = []
        for p in c.call('<trt:GetProfiles/>', path=path).findall('trt:Profiles', NS):
            if p.get('fixed') == 'false' and p.find('tt:VideoEncoderConfiguration', NS) is None:
                continue  # a created profile without an encoder has no stream yet
            r = c.call('<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>'
                       '<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>'
                       f'<trt:ProfileToken>{p.get("token")}</trt:ProfileToken></trt:GetStreamUri>', path=path)
            uri = text(r, 'trt:MediaUri/tt:Uri')
            if not uri:
                raise ValueError(f'empty stream address for {p.get("token")}')
            out.append(f'{p.get("token")}: {uri}')
        return ', '.join(out)

    def video_sources():
        r = c.call('<trt:GetVideoSources/>', path=media_path())
        sources = r.findall('trt:VideoSources', NS)
        if not sources:
            raise ValueError('no video source')
        return ', '.join(f'{s.get("token")}: {text(s, "tt:Resolution/tt:Width")}x'
                         f'{text(s, "tt:Resolution/tt:Height")} at {text(s, "tt:Framerate")} fps' for s in sources)

    def relays():
        r = c.call('<tds:GetRelayOutputs/>')
        return ', '.join(f'{o.get("token")}: {text(o, "tt:Properties/tt:Mode")}' for o in r.findall('tds:RelayOutputs', NS))

    step('GetSystemDateAndTime', date_time)
    step('GetDeviceInformation without credentials', refused_without_credentials)
    step('GetDeviceInformation', device_information)
    step('GetServices', services)
    step('GetCapabilities', capabilities)
    step('GetHostname', hostname)
    step('GetProfiles', profiles)
    step('GetStreamUri', stream_addresses)
    step('GetVideoSources', video_sources)
    step('GetRelayOutputs', relays)
    c.close()
    return ok


def main(argv):
    if len(argv) == 5 and argv[1] == 'check':
        return 0 if check(*argv[2:5]) else 1
    if len(argv) == 6 and argv[1] == 'call':
        c = Client(*argv[2:5])
        try:
            answer = c.call(argv[5])
        except Fault as f:
            print(f'fault: code {f.code[1]}, subcodes {[s[1] for s in f.subcodes]}, reason {f.reason!r}, '
                  f'detail {f.detail!r}')
            return 1
        ET.indent(answer)
        print(ET.tostring(answer, encoding='unicode'))
        return 0
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
