#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: what the ONVIF media and media2 documents require of the
media services, one case per requirement, each naming its document and
section, on a camera of its own (the writes change it)."""
import http.client
import os
import socket
import subprocess
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import RECEIVER, SENDER, CameraDaemonTest  # noqa: E402
from onvif_client import NS, Fault, text  # noqa: E402
from test_media import encoder1_request, encoder2_xml  # noqa: E402


def ter(name):
    return (NS['ter'], name)


def profiles2(token, *types):
    kinds = ''.join(f'<tr2:Type>{t}</tr2:Type>' for t in types)
    return f'<tr2:GetProfiles><tr2:Token>{token}</tr2:Token>{kinds}</tr2:GetProfiles>'


def configuration_refs(element, refs):
    """An AddConfiguration or RemoveConfiguration of media2 for Profile_2."""
    body = ''.join(f'<tr2:Configuration><tr2:Type>{kind}</tr2:Type>' +
                   (f'<tr2:Token>{token}</tr2:Token>' if token else '') + '</tr2:Configuration>'
                   for kind, token in refs)
    return f'<tr2:{element}><tr2:ProfileToken>Profile_2</tr2:ProfileToken>{body}</tr2:{element}>'


class MediaConformanceTest(CameraDaemonTest):
    def get_encoder(self, token):
        r = self.call(f'<trt:GetVideoEncoderConfiguration><trt:ConfigurationToken>{token}'
                      '</trt:ConfigurationToken></trt:GetVideoEncoderConfiguration>')
        return r.find('trt:Configuration', NS)

    def test_media2_profiles_carry_their_ptz_configuration(self):
        # Media2.xml, Media Configurations, PTZ Configuration: "A device shall
        # support at least one PTZ Configuration if PTZ service is
        # supported"; GetProfiles: the configurations of the types asked for.
        media1 = self.call('<trt:GetProfile><trt:ProfileToken>Profile_1</trt:ProfileToken></trt:GetProfile>')
        expected = media1.find('trt:Profile/tt:PTZConfiguration', NS).get('token')
        for types in (('All',), ('PTZ',)):
            with self.subTest(types=types):
                p = self.call(profiles2('Profile_1', *types)).find('tr2:Profiles/tr2:Configurations', NS)
                self.assertEqual(p.find('tr2:PTZ', NS).get('token'), expected)
                self.assertEqual(p.find('tr2:VideoSource', NS) is None, types == ('PTZ',))
        # Media2.xml, AddConfiguration and RemoveConfiguration, of type PTZ.
        self.assertIsNone(self.call(profiles2('Profile_2', 'PTZ')).find('tr2:Profiles/tr2:Configurations/tr2:PTZ', NS))
        self.call(configuration_refs('AddConfiguration', [('PTZ', expected)]))
        try:
            p = self.call(profiles2('Profile_2', 'PTZ')).find('tr2:Profiles/tr2:Configurations/tr2:PTZ', NS)
            self.assertEqual(p.get('token'), expected)
            self.assertFault(configuration_refs('AddConfiguration', [('PTZ', 'nope')]), SENDER,
                             [ter('InvalidArgVal'), ter('NoConfig')])
        finally:
            self.call(configuration_refs('RemoveConfiguration', [('PTZ', None)]))
        self.assertIsNone(self.call(profiles2('Profile_2', 'PTZ')).find('tr2:Profiles/tr2:Configurations/tr2:PTZ', NS))

    def test_media2_video_source_configuration_options_and_set(self):
        # Media2.xml, Media Configuration Methods, General: "For each
        # supported entity a device shall provide the set of
        # Get<entity>Configuration, Set<entity>Configuration and
        # Get<entity>ConfigurationOptions"; Get<entity>ConfigurationOptions
        # and Set<entity>Configuration.
        o = self.call('<tr2:GetVideoSourceConfigurationOptions><tr2:ConfigurationToken>1</tr2:ConfigurationToken>'
                      '</tr2:GetVideoSourceConfigurationOptions>').find('tr2:Options', NS)
        self.assertEqual([text(o, f'tt:BoundsRange/tt:{r}/tt:{m}') for r in ('XRange', 'WidthRange', 'HeightRange')
                          for m in ('Min', 'Max')], ['0', '0', '1280', '1280', '720', '720'])
        self.assertEqual([t.text for t in o.findall('tt:VideoSourceTokensAvailable', NS)], ['0', '1'])
        o = self.call('<tr2:GetVideoSourceConfigurationOptions><tr2:ProfileToken>Profile_1</tr2:ProfileToken>'
                      '</tr2:GetVideoSourceConfigurationOptions>').find('tr2:Options', NS)
        self.assertEqual(text(o, 'tt:BoundsRange/tt:WidthRange/tt:Max'), '1920')

        def source_xml(source, width, height, name):
            return (f'<tr2:SetVideoSourceConfiguration><tr2:Configuration token="1"><tt:Name>{name}</tt:Name>'
                    f'<tt:UseCount>0</tt:UseCount><tt:SourceToken>{source}</tt:SourceToken>'
                    f'<tt:Bounds x="0" y="0" width="{width}" height="{height}"/></tr2:Configuration>'
                    '</tr2:SetVideoSourceConfiguration>')
        self.call(source_xml('0', 1920, 1080, 'Moved'))
        try:
            self.assertEqual([self.camera.parameter(f'root.Media.VideoSourceConfiguration.1.{k}')
                              for k in ('Name', 'SourceToken', 'Bounds')], ['Moved', '0', '0 0 1920 1080'])
            self.assertFault(source_xml('1', 640, 360, 'Cropped'), SENDER, [ter('InvalidArgVal'), ter('ConfigModify')])
        finally:
            self.call(source_xml('1', 1280, 720, 'Camera 2'))
        self.assertEqual(self.camera.parameter('root.Media.VideoSourceConfiguration.1.SourceToken'), '1')
        for body in ('<tr2:GetVideoSourceConfigurationOptions><tr2:ConfigurationToken>nope</tr2:ConfigurationToken>'
                     '</tr2:GetVideoSourceConfigurationOptions>', source_xml('1', 1280, 720, 'x').replace('"1"', '"nope"')):
            with self.subTest(body=body):
                self.assertFault(body, SENDER, [ter('InvalidArgVal'), ter('NoConfig')])

    def test_media2_video_encoder_instances(self):
        # Media2.xml, GetVideoEncoderInstances: "A device signaling support
        # for VideoEncoder via the ConfigurationsSupported capability shall
        # support this command"; a Total greater than 0 for a configuration of
        # each source.
        caps = self.call('<tr2:GetServiceCapabilities/>').find('tr2:Capabilities/tr2:ProfileCapabilities', NS)
        self.assertIn('VideoEncoder', caps.get('ConfigurationsSupported').split())
        info = self.call('<tr2:GetVideoEncoderInstances><tr2:ConfigurationToken>0</tr2:ConfigurationToken>'
                         '</tr2:GetVideoEncoderInstances>').find('tr2:Info', NS)
        codecs = {text(c, 'tr2:Encoding'): int(text(c, 'tr2:Number')) for c in info.findall('tr2:Codec', NS)}
        self.assertEqual(codecs, {'H264': 1, 'JPEG': 1})
        self.assertEqual(int(text(info, 'tr2:Total')), 2)
        self.assertFault('<tr2:GetVideoEncoderInstances><tr2:ConfigurationToken>nope</tr2:ConfigurationToken>'
                         '</tr2:GetVideoEncoderInstances>', SENDER, [ter('InvalidArgVal'), ter('NoConfig')])

    def test_media2_configurations_of_a_profile_are_all_compatible_ones(self):
        # Media2.xml, Get<entity>Configurations: "In case only a profile
        # token is provided the device shall respond with all configurations
        # that are compatible to the provided media profile."
        for entity, every in (('VideoEncoder', ['VideoEncoder_1', 'VideoEncoder_2']), ('VideoSource', ['0', '1'])):
            with self.subTest(entity):
                r = self.call(f'<tr2:Get{entity}Configurations><tr2:ProfileToken>Profile_2</tr2:ProfileToken>'
                              f'</tr2:Get{entity}Configurations>')
                self.assertEqual(sorted(c.get('token') for c in r.findall('tr2:Configurations', NS)), every)

    def test_stream_uri_is_valid_indefinitely(self):
        # Media.xml, GetStreamUri: "The InvalidAfterConnect and
        # InvalidAfterReboot parameter shall be set to false, the timeout
        # parameter shall be set to PT0S".
        r = self.call('<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>'
                      '<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>'
                      '<trt:ProfileToken>Profile_1</trt:ProfileToken></trt:GetStreamUri>').find('trt:MediaUri', NS)
        self.assertEqual([text(r, f'tt:{k}') for k in ('InvalidAfterConnect', 'InvalidAfterReboot', 'Timeout')],
                         ['false', 'false', 'PT0S'])

    def test_an_out_of_range_bitrate_limit_is_adapted(self):
        # Media.xml, SetVideoEncoderConfiguration, and Media2.xml,
        # Set<entity>Configuration: "A device shall adapt an out of range
        # BitrateLimit instead of returning a fault."
        o = self.call('<trt:GetVideoEncoderConfigurationOptions><trt:ConfigurationToken>VideoEncoder_1'
                      '</trt:ConfigurationToken></trt:GetVideoEncoderConfigurationOptions>').find('trt:Options', NS)
        low, high = (text(o, f'tt:Extension/tt:H264/tt:BitrateRange/tt:{m}') for m in ('Min', 'Max'))
        for service, request in (('media', encoder1_request), ('media2', encoder2_xml)):
            for asked, adapted in ((10, low), (10 ** 9, high), (-5, low)):
                with self.subTest(service=service, asked=asked):
                    self.call(request('VideoEncoder_1', bitrate=asked))
                    self.assertEqual(text(self.get_encoder('VideoEncoder_1'), 'tt:RateControl/tt:BitrateLimit'),
                                     adapted)

    def test_a_stream_uri_of_a_profile_without_an_encoder(self):
        # Media.xml and Media2.xml, GetStreamUri: "env:Receiver -
        # ter:Action - ter:IncompleteConfiguration: The specified media
        # profile does not have the minimum amount of configurations to have
        # streams."
        token = text(self.call('<tr2:CreateProfile><tr2:Name>No encoder</tr2:Name></tr2:CreateProfile>'), 'tr2:Token')
        try:
            for body in ('<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>'
                         '<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>'
                         f'<trt:ProfileToken>{token}</trt:ProfileToken></trt:GetStreamUri>',
                         '<tr2:GetStreamUri><tr2:Protocol>RtspUnicast</tr2:Protocol>'
                         f'<tr2:ProfileToken>{token}</tr2:ProfileToken></tr2:GetStreamUri>'):
                with self.subTest(body=body):
                    self.assertFault(body, RECEIVER, [ter('Action'), ter('IncompleteConfiguration')])
        finally:
            self.call(f'<tr2:DeleteProfile><tr2:Token>{token}</tr2:Token></tr2:DeleteProfile>')



def stream_uri_request(service, profile, tunnel=True):
    if service == 'media':
        protocol = 'HTTP' if tunnel else 'RTSP'
        return ('<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>'
                f'<tt:Protocol>{protocol}</tt:Protocol></tt:Transport></trt:StreamSetup>'
                f'<trt:ProfileToken>{profile}</trt:ProfileToken></trt:GetStreamUri>')
    protocol = 'RtspOverHttp' if tunnel else 'RtspUnicast'
    return (f'<tr2:GetStreamUri><tr2:Protocol>{protocol}</tr2:Protocol>'
            f'<tr2:ProfileToken>{profile}</tr2:ProfileToken></tr2:GetStreamUri>')


def uri_of(answer):
    found = answer.find('trt:MediaUri/tt:Uri', NS)
    return (found if found is not None else answer.find('tr2:Uri', NS)).text


class RtspOverHttpTest(CameraDaemonTest):
    """RTSP tunnelled in HTTP through the web service's port (Media.xml and
    Media2.xml, GetStreamUri: "a device shall return a URI that uses the same
    port as the web service"; Streaming.xml, RTP/RTSP/HTTP/TCP: "A device
    shall support media transfer using RTP/RTSP/HTTP/TCP")."""
    rtsp_viewer = True

    def rtsp_url(self, uri):
        """The tunnel's address as RTSP clients take it, with the viewer's
        credentials."""
        u = urllib.parse.urlsplit(uri)
        return f'rtsp://viewer:{self.rtsp_password}@{u.netloc}{u.path}'

    def probe(self, url, transport):
        out = subprocess.run(['ffprobe', '-v', 'error', '-rtsp_transport', transport, '-select_streams', 'v:0',
                              '-show_entries', 'stream=codec_name,width,height', '-of', 'csv=p=0', url],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout.strip()

    def test_the_tunnel_address_is_the_web_services_port(self):
        for service in ('media', 'media2'):
            with self.subTest(service):
                self.assertEqual(uri_of(self.call(stream_uri_request(service, 'Profile_1'))),
                                 self.daemon.base + '/media/stream1')

    def test_every_profile_plays_through_the_web_port(self):
        profiles = [p.get('token') for p in self.call('<trt:GetProfiles/>').findall('trt:Profiles', NS)]
        self.assertEqual(len(profiles), 2)
        for profile in profiles:
            with self.subTest(profile):
                tunnel = uri_of(self.call(stream_uri_request('media2', profile)))
                self.assertTrue(tunnel.startswith(self.daemon.base + '/'), tunnel)
                direct = self.rtsp_url(uri_of(self.call(stream_uri_request('media', profile, tunnel=False))))
                # The same stream as the RTSP server's own port gives.
                self.assertEqual(self.probe(self.rtsp_url(tunnel), 'http'), self.probe(direct, 'tcp'))

    def test_gstreamer_plays_through_the_web_port(self):
        script = ('import sys, gi\n'
                  'gi.require_version("Gst", "1.0")\n'
                  'from gi.repository import Gst, GLib\n'
                  'Gst.init(None)\n'
                  'p = Gst.parse_launch("rtspsrc protocols=tcp location=" + sys.argv[1] + " ! fakesink name=k '
                  'signal-handoffs=true")\n'
                  'loop, got = GLib.MainLoop(), []\n'
                  'p.get_by_name("k").connect("handoff", lambda *a: (got.append(1), loop.quit()))\n'
                  'bus = p.get_bus(); bus.add_signal_watch()\n'
                  'bus.connect("message::error", lambda b, m: (print(m.parse_error()), loop.quit()))\n'
                  'GLib.timeout_add_seconds(30, loop.quit)\n'
                  'p.set_state(Gst.State.PLAYING); loop.run(); p.set_state(Gst.State.NULL)\n'
                  'sys.exit(0 if got else 1)\n')
        # GStreamer names the tunnel by its scheme.
        url = self.rtsp_url(uri_of(self.call(stream_uri_request('media2', 'Profile_1')))).replace('rtsp:', 'rtsph:', 1)
        self.assertIn(f':{self.daemon.port}/', url)
        out = subprocess.run(['/usr/bin/python3', '-c', script, url], capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)

    def test_other_gets_are_still_refused(self):
        cases = [
            ('no tunnel', {}),
            ('no cookie', {'Accept': 'application/x-rtsp-tunnelled'}),
            ('another type', {'Accept': 'text/html', 'x-sessioncookie': 'abc'}),
        ]
        for name, headers in cases:
            with self.subTest(name):
                conn = http.client.HTTPConnection('127.0.0.1', self.daemon.port, timeout=30)
                try:
                    conn.request('GET', '/media/stream1', headers=headers)
                    self.assertEqual(conn.getresponse().status, 405)
                finally:
                    conn.close()

    def tunnel_status(self):
        conn = http.client.HTTPConnection('127.0.0.1', self.daemon.port, timeout=30)
        try:
            conn.request('GET', '/media/stream1', headers={'Accept': 'application/x-rtsp-tunnelled',
                                                             'x-sessioncookie': 'c00kie'})
            return conn.getresponse().status
        finally:
            conn.close()

    def test_a_tunnel_without_an_rtsp_server_is_told_so(self):
        enabled = self.camera.parameter('root.Network.RTSP.Enabled')
        self.camera.set_parameter('root.Network.RTSP.Enabled', 'no')
        try:
            # The daemon follows the camera's change within 5 s.
            statuses = []
            for _ in range(100):
                statuses.append(self.tunnel_status())
                if statuses[-1] == 503:
                    break
                time.sleep(0.05)
            self.assertEqual(statuses[-1], 503, statuses)
        finally:
            self.camera.set_parameter('root.Network.RTSP.Enabled', enabled)
            # The other cases start once the daemon streams again.
            for _ in range(100):
                if self.tunnel_status() == 200:
                    break
                time.sleep(0.05)



def open_tunnel(port, source='127.0.0.1'):
    """The GET half of a tunnel from source, its answer's header section
    read; the socket stays open."""
    s = socket.create_connection(('127.0.0.1', port), timeout=30, source_address=(source, 0))
    s.sendall(b'GET /media/stream1 HTTP/1.0\r\nx-sessioncookie: ' + os.urandom(8).hex().encode() +
              b'\r\nAccept: application/x-rtsp-tunnelled\r\n\r\n')
    head = b''
    while b'\r\n\r\n' not in head:
        chunk = s.recv(4096)
        if not chunk:
            break
        head += chunk
    return s, head.split(b'\r\n', 1)[0]


class TunnelLimitsTest(CameraDaemonTest):
    """A tunnel is a connection like any other: it counts against its
    address's share, and is never taken for an idle one."""
    daemon_settings = {'max_connections': 8, 'max_connections_per_address': 2}

    def status_from(self, source):
        conn = http.client.HTTPConnection('127.0.0.1', self.daemon.port, timeout=30, source_address=(source, 0))
        try:
            conn.request('POST', '/onvif/device_service', body='', headers={'Content-Type': 'application/soap+xml'})
            return conn.getresponse().status
        except (ConnectionError, http.client.RemoteDisconnected):
            return None
        finally:
            conn.close()

    def test_tunnels_count_against_their_address(self):
        tunnels = [open_tunnel(self.daemon.port) for _ in range(2)]
        try:
            self.assertEqual([line for _, line in tunnels], [b'HTTP/1.0 200 OK'] * 2)
            # The address's share is taken: its next connection is refused,
            # another address is served.
            self.assertEqual(self.status_from('127.0.0.1'), 503)
            self.assertNotIn(self.status_from('127.0.0.2'), (None, 503))
        finally:
            for s, _ in tunnels:
                s.close()
        for _ in range(100):
            if self.status_from('127.0.0.1') not in (None, 503):
                break
            time.sleep(0.05)
        self.assertNotIn(self.status_from('127.0.0.1'), (None, 503))


if __name__ == '__main__':
    unittest.main()
