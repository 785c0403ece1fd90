#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: the media service's encoder and source configurations, its
snapshot addresses and the pictures behind them, its synchronization
points, on a camera of its own (the writes change it)."""
import base64
import http.client
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import CameraDaemonTest  # noqa: E402
from onvif_client import NS, text  # noqa: E402

SENDER = (NS['s'], 'Sender')
RECEIVER = (NS['s'], 'Receiver')


def ter(name):
    return (NS['ter'], name)


def jpeg_size(data):
    """The width and height of a JPEG's frame header; fails on anything but
    a JPEG."""
    assert data[:2] == b'\xff\xd8', 'JPEG start of image'
    i = 2
    while i + 4 <= len(data):
        assert data[i] == 0xFF, f'marker at {i}'
        marker, length = data[i + 1], struct.unpack('>H', data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack('>HH', data[i + 5:i + 9])
            return width, height
        i += 2 + length
    raise AssertionError('no frame header')


def encoder_xml(token, encoding='H264', width=1280, height=720, quality=60, fps=15, interval=1, bitrate=2048,
                gov=15, profile='Baseline', name='Changed'):
    h264 = f'<tt:H264><tt:GovLength>{gov}</tt:GovLength><tt:H264Profile>{profile}</tt:H264Profile></tt:H264>' \
        if encoding == 'H264' else ''
    return (f'<trt:Configuration token="{token}"><tt:Name>{name}</tt:Name><tt:UseCount>1</tt:UseCount>'
            f'<tt:Encoding>{encoding}</tt:Encoding>'
            f'<tt:Resolution><tt:Width>{width}</tt:Width><tt:Height>{height}</tt:Height></tt:Resolution>'
            f'<tt:Quality>{quality}</tt:Quality><tt:RateControl><tt:FrameRateLimit>{fps}</tt:FrameRateLimit>'
            f'<tt:EncodingInterval>{interval}</tt:EncodingInterval><tt:BitrateLimit>{bitrate}</tt:BitrateLimit>'
            f'</tt:RateControl>{h264}<tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type>'
            f'<tt:IPv4Address>239.0.1.10</tt:IPv4Address></tt:Address><tt:Port>0</tt:Port><tt:TTL>1</tt:TTL>'
            f'<tt:AutoStart>false</tt:AutoStart></tt:Multicast><tt:SessionTimeout>PT60S</tt:SessionTimeout>'
            f'</trt:Configuration>')


def encoder2_xml(token, encoding='H264', width=1280, height=720, quality=60, fps=15, interval=None, bitrate=2048,
                 gov=15, profile='Baseline', name='Changed'):
    """The same change as encoder_xml, as media2 writes it (media2 has no
    encoding interval: interval is left out)."""
    h264 = f' GovLength="{gov}" Profile="{profile}"' if encoding == 'H264' else ''
    return (f'<tr2:SetVideoEncoderConfiguration><tr2:Configuration token="{token}"{h264}><tt:Name>{name}</tt:Name>'
            f'<tt:UseCount>1</tt:UseCount><tt:Encoding>{encoding}</tt:Encoding>'
            f'<tt:Resolution><tt:Width>{width}</tt:Width><tt:Height>{height}</tt:Height></tt:Resolution>'
            f'<tt:RateControl><tt:FrameRateLimit>{fps}</tt:FrameRateLimit><tt:BitrateLimit>{bitrate}</tt:BitrateLimit>'
            f'</tt:RateControl><tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type>'
            f'<tt:IPv4Address>239.0.1.10</tt:IPv4Address></tt:Address><tt:Port>0</tt:Port><tt:TTL>1</tt:TTL>'
            f'<tt:AutoStart>false</tt:AutoStart></tt:Multicast><tt:Quality>{quality}</tt:Quality>'
            f'</tr2:Configuration></tr2:SetVideoEncoderConfiguration>')


def encoder1_request(token, **args):
    return ('<trt:SetVideoEncoderConfiguration>' + encoder_xml(token, **args) +
            '<trt:ForcePersistence>false</trt:ForcePersistence></trt:SetVideoEncoderConfiguration>')


class MediaTest(CameraDaemonTest):
    rtsp_viewer = True
    path = '/onvif/services'

    def get_encoder(self, token):
        r = self.call(f'<trt:GetVideoEncoderConfiguration><trt:ConfigurationToken>{token}'
                      '</trt:ConfigurationToken></trt:GetVideoEncoderConfiguration>')
        return r.find('trt:Configuration', NS)

    def test_a_change_the_camera_refuses_leaves_the_configuration_readable(self):
        # The snapshot encoder has no H.264 settings for the camera to change:
        # made H.264, the camera refuses, and the encoder stays what it was.
        self.assertFault(encoder1_request('VideoEncoder_2', width=640, height=360), RECEIVER, [ter('Action')])
        c = self.get_encoder('VideoEncoder_2')
        self.assertEqual((text(c, 'tt:Encoding'), c.find('tt:H264', NS)), ('JPEG', None))
        self.assertEqual(len(self.call('<trt:GetProfiles/>').findall('trt:Profiles', NS)), 2)

    def test_encoder_options_and_changes_read_back(self):
        token = 'VideoEncoder_1'
        vec = f'root.Media.VideoEncoderConfiguration.{token}.'
        c = self.get_encoder(token)
        self.assertEqual(c.get('token'), token)
        self.assertEqual(text(c, 'tt:Resolution/tt:Width') + 'x' + text(c, 'tt:Resolution/tt:Height'),
                         self.camera.parameter(vec + 'Resolution'))
        o = self.call(f'<trt:GetVideoEncoderConfigurationOptions><trt:ConfigurationToken>{token}'
                      '</trt:ConfigurationToken></trt:GetVideoEncoderConfigurationOptions>').find('trt:Options', NS)
        resolutions = {(int(text(r, 'tt:Width')), int(text(r, 'tt:Height')))
                       for r in o.findall('tt:H264/tt:ResolutionsAvailable', NS)}
        # Never above the source's 1920x1080 at 30 frames a second.
        self.assertIn((1920, 1080), resolutions)
        self.assertTrue(all(w <= 1920 and h <= 1080 for w, h in resolutions))
        self.assertEqual(text(o, 'tt:H264/tt:FrameRateRange/tt:Max'), '30')
        self.assertEqual({p.text for p in o.findall('tt:H264/tt:H264ProfilesSupported', NS)},
                         {'Baseline', 'Main', 'High'})
        self.assertIsNotNone(o.find('tt:Extension/tt:H264/tt:BitrateRange', NS))
        # The profile's encoder has the same options.
        o2 = self.call('<trt:GetVideoEncoderConfigurationOptions><trt:ProfileToken>Profile_1</trt:ProfileToken>'
                       '</trt:GetVideoEncoderConfigurationOptions>').find('trt:Options', NS)
        self.assertEqual(len(o2.findall('tt:JPEG/tt:ResolutionsAvailable', NS)), len(resolutions))

        self.call('<trt:SetVideoEncoderConfiguration>' + encoder_xml(token) +
                  '<trt:ForcePersistence>true</trt:ForcePersistence></trt:SetVideoEncoderConfiguration>')
        c = self.get_encoder(token)
        self.assertEqual((text(c, 'tt:Name'), text(c, 'tt:Resolution/tt:Width'), text(c, 'tt:Resolution/tt:Height'),
                          text(c, 'tt:RateControl/tt:FrameRateLimit'), text(c, 'tt:RateControl/tt:BitrateLimit'),
                          text(c, 'tt:H264/tt:GovLength'), text(c, 'tt:H264/tt:H264Profile'), text(c, 'tt:Quality')),
                         ('Changed', '1280', '720', '15', '2048', '15', 'Baseline', '60'))
        # Written to the camera's parameters, which the stream reads.
        self.assertEqual([self.camera.parameter(vec + k) for k in ('Resolution', 'FrameRateLimit', 'BitrateLimit',
                                                                   'GovLength', 'H264Profile')],
                         ['1280x720', '15', '2048', '15', 'Baseline'])
        # The profile holds the changed configuration.
        r = self.call('<trt:GetProfile><trt:ProfileToken>Profile_1</trt:ProfileToken></trt:GetProfile>')
        self.assertEqual(text(r, 'trt:Profile/tt:VideoEncoderConfiguration/tt:Resolution/tt:Width'), '1280')
        # An encoder made JPEG drops its H.264 settings.
        self.call('<trt:SetVideoEncoderConfiguration>' + encoder_xml(token, encoding='JPEG', width=640, height=360) +
                  '<trt:ForcePersistence>false</trt:ForcePersistence></trt:SetVideoEncoderConfiguration>')
        c = self.get_encoder(token)
        self.assertEqual((text(c, 'tt:Encoding'), c.find('tt:H264', NS)), ('JPEG', None))

    def probe(self, token):
        """The codec and size of the first video stream of the profile's RTSP
        address, as ffprobe sees it over RTSP interleaved in TCP."""
        r = self.call('<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>'
                      '<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>'
                      f'<trt:ProfileToken>{token}</trt:ProfileToken></trt:GetStreamUri>')
        uri = text(r, 'trt:MediaUri/tt:Uri').replace('rtsp://', f'rtsp://viewer:{self.rtsp_password}@', 1)
        out = subprocess.run(['ffprobe', '-v', 'error', '-rtsp_transport', 'tcp', '-select_streams', 'v:0',
                              '-show_entries', 'stream=codec_name,width,height', '-of', 'csv=p=0', uri],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout.strip()

    def test_the_next_stream_follows_an_encoder_change(self):
        for encoding, width, height, seen in (('H264', 1280, 720, 'h264,1280,720'), ('JPEG', 640, 360, 'mjpeg,640,360'),
                                              ('H264', 640, 360, 'h264,640,360')):
            with self.subTest(encoding=encoding, width=width):
                self.call('<trt:SetVideoEncoderConfiguration>' +
                          encoder_xml('VideoEncoder_1', encoding=encoding, width=width, height=height) +
                          '<trt:ForcePersistence>false</trt:ForcePersistence></trt:SetVideoEncoderConfiguration>')
                self.assertEqual(self.probe('Profile_1'), seen)

    def test_encoder_changes_out_of_the_options_are_refused(self):
        token = 'VideoEncoder_2'
        before = self.camera.parameter(f'root.Media.VideoEncoderConfiguration.{token}.Resolution')
        modify = (SENDER, [ter('InvalidArgVal'), ter('ConfigModify')])
        cases = [
            ('resolution not offered', dict(width=1000, height=1000), modify),
            ('larger than the source', dict(width=3840, height=2160), modify),
            ('quality above 100', dict(quality=101), modify),
            ('quality not a number', dict(quality='NaN'), modify),
            ('quality beyond int', dict(quality='1e30'), modify),
            ('fractional quality', dict(quality=50.5), modify),
            ('no frames', dict(fps=0), modify),
            ('faster than the source', dict(fps=31), modify),
            ('GOV length 0', dict(gov=0), modify),
            ('MPEG4', dict(encoding='MPEG4'), modify),
            ('unknown configuration', dict(token='nope'), (SENDER, [ter('InvalidArgVal'), ter('NoConfig')])),
        ]
        # Both services write through the same checks.
        for service, request in (('media', encoder1_request), ('media2', encoder2_xml)):
            for name, args, (code, subcodes) in cases:
                with self.subTest(name, service=service):
                    args = dict(args)
                    self.assertFault(request(args.pop('token', token), **args), code, subcodes)
        self.assertEqual(self.camera.parameter(f'root.Media.VideoEncoderConfiguration.{token}.Resolution'), before)
        # A user may read the configuration, not change it.
        user = self.daemon.client('user')
        try:
            r = self.call(f'<trt:GetVideoEncoderConfiguration><trt:ConfigurationToken>{token}'
                          '</trt:ConfigurationToken></trt:GetVideoEncoderConfiguration>', user)
            self.assertEqual(r.find('trt:Configuration', NS).get('token'), token)
            self.assertFault('<trt:SetVideoEncoderConfiguration>' + encoder_xml(token, encoding='JPEG', width=640,
                                                                               height=360) +
                             '<trt:ForcePersistence>false</trt:ForcePersistence></trt:SetVideoEncoderConfiguration>',
                             SENDER, [ter('NotAuthorized')], user)
        finally:
            user.close()

    def test_single_and_compatible_configurations(self):
        r = self.call('<trt:GetVideoSourceConfiguration><trt:ConfigurationToken>1</trt:ConfigurationToken>'
                      '</trt:GetVideoSourceConfiguration>')
        self.assertEqual(r.find('trt:Configuration/tt:Bounds', NS).get('width'), '1280')
        for kind, listed in (('Source', 'root.Media.VideoSourceConfigurations'),
                             ('Encoder', 'root.Media.VideoEncoderConfigurations')):
            with self.subTest(kind):
                r = self.call(f'<trt:GetCompatibleVideo{kind}Configurations><trt:ProfileToken>Profile_2'
                              f'</trt:ProfileToken></trt:GetCompatibleVideo{kind}Configurations>')
                self.assertEqual(sorted(c.get('token') for c in r.findall('trt:Configurations', NS)),
                                 sorted(self.camera.parameter(listed).split()))
                self.assertFault(f'<trt:GetCompatibleVideo{kind}Configurations><trt:ProfileToken>nope'
                                 f'</trt:ProfileToken></trt:GetCompatibleVideo{kind}Configurations>',
                                 SENDER, [ter('InvalidArgVal'), ter('NoProfile')])
                self.assertFault(f'<trt:GetVideo{kind}Configuration><trt:ConfigurationToken>nope'
                                 f'</trt:ConfigurationToken></trt:GetVideo{kind}Configuration>',
                                 SENDER, [ter('InvalidArgVal'), ter('NoConfig')])

    def test_video_source_configuration_options_and_changes(self):
        o = self.call('<trt:GetVideoSourceConfigurationOptions><trt:ConfigurationToken>1</trt:ConfigurationToken>'
                      '</trt:GetVideoSourceConfigurationOptions>').find('trt:Options', NS)
        # The whole picture of source 1 (1280x720), no cropping.
        self.assertEqual([text(o, f'tt:BoundsRange/tt:{r}/tt:{m}') for r in ('XRange', 'WidthRange', 'HeightRange')
                          for m in ('Min', 'Max')], ['0', '0', '1280', '1280', '720', '720'])
        self.assertEqual([t.text for t in o.findall('tt:VideoSourceTokensAvailable', NS)], ['0', '1'])

        def source_xml(source, width, height, name='Moved'):
            return (f'<trt:SetVideoSourceConfiguration><trt:Configuration token="1"><tt:Name>{name}</tt:Name>'
                    f'<tt:UseCount>0</tt:UseCount><tt:SourceToken>{source}</tt:SourceToken>'
                    f'<tt:Bounds x="0" y="0" width="{width}" height="{height}"/></trt:Configuration>'
                    '<trt:ForcePersistence>false</trt:ForcePersistence></trt:SetVideoSourceConfiguration>')
        modify = [ter('InvalidArgVal'), ter('ConfigModify')]
        for name, body in (('cropped', source_xml('1', 640, 360)), ('no such source', source_xml('7', 1280, 720)),
                           ('bounds of the other source', source_xml('1', 1920, 1080))):
            with self.subTest(name):
                self.assertFault(body, SENDER, modify)
        self.assertEqual(self.camera.parameter('root.Media.VideoSourceConfiguration.1.Bounds'), '0 0 1280 720')
        self.call(source_xml('0', 1920, 1080))
        self.assertEqual([self.camera.parameter(f'root.Media.VideoSourceConfiguration.1.{k}')
                          for k in ('Name', 'SourceToken', 'Bounds')], ['Moved', '0', '0 0 1920 1080'])
        self.call(source_xml('1', 1280, 720, name='Camera 2'))
        self.assertEqual(self.camera.parameter('root.Media.VideoSourceConfiguration.1.SourceToken'), '1')

    def snapshot_get(self, url, headers=()):
        u = urllib.parse.urlsplit(url)
        conn = http.client.HTTPConnection(u.hostname, u.port, timeout=30)
        try:
            conn.request('GET', u.path, headers=dict(headers))
            resp = conn.getresponse()
            return resp.status, resp.getheader('Content-Type'), resp.read(), resp.headers.get_all('WWW-Authenticate')
        finally:
            conn.close()

    def test_snapshot_addresses_and_pictures(self):
        for token in ('Profile_1', 'Profile_2'):
            with self.subTest(token):
                r = self.call(f'<trt:GetSnapshotUri><trt:ProfileToken>{token}</trt:ProfileToken></trt:GetSnapshotUri>')
                uri = text(r, 'trt:MediaUri/tt:Uri')
                self.assertEqual(uri, f'{self.daemon.base}/onvif/snapshot/{token}')
                self.assertEqual(text(r, 'trt:MediaUri/tt:Timeout'), 'PT0S')
                # Refused without credentials, with a wrong password, and
                # with Basic, which would carry the password in the clear.
                basic = base64.b64encode(f'admin:{self.daemon.users["admin"]}'.encode()).decode()
                for headers in ((), (('Authorization', 'Basic ' + basic),)):
                    status, _, _, challenges = self.snapshot_get(uri, headers)
                    self.assertEqual(status, 401)
                    self.assertTrue(challenges and all(c.startswith('Digest ') for c in challenges), challenges)
                self.assertEqual(self.curl_digest(uri, 'admin', 'wrong')[0], 401)
                # With HTTP Digest: the camera's picture at the profile's
                # encoder resolution, for any user who may read media.
                enc = self.camera.parameter(f'root.Media.Profile.{token}.VideoEncoderConfiguration')
                w, h = map(int, self.camera.parameter(f'root.Media.VideoEncoderConfiguration.{enc}.Resolution')
                           .split('x'))
                for user in ('admin', 'user'):
                    status, jpeg = self.curl_digest(uri, user, self.daemon.users[user])
                    self.assertEqual(status, 200)
                    self.assertEqual(jpeg_size(jpeg), (w, h))
                # The camera's own picture service, as the daemon asks it.
                self.assertEqual(jpeg_size(self.camera_snapshot('Title', w, h, 50)), (w, h))
        # An unknown profile, once authenticated.
        self.assertEqual(self.curl_digest(self.daemon.base + '/onvif/snapshot/nope', 'admin',
                                          self.daemon.users['admin'])[0], 404)
        self.assertFault('<trt:GetSnapshotUri><trt:ProfileToken>nope</trt:ProfileToken></trt:GetSnapshotUri>',
                         SENDER, [ter('InvalidArgVal'), ter('NoProfile')])
        # Other GETs are still refused.
        status, _, _, _ = self.snapshot_get(self.daemon.base + '/onvif/device_service')
        self.assertEqual(status, 405)

    def test_profile_configurations_added_and_removed(self):
        def op(name, profile, config=None):
            body = f'<trt:ProfileToken>{profile}</trt:ProfileToken>'
            if config is not None:
                body += f'<trt:ConfigurationToken>{config}</trt:ConfigurationToken>'
            return f'<trt:{name}>{body}</trt:{name}>'

        def parts(profile):
            m = self.call(op('GetProfile', profile)).find('trt:Profile', NS)
            m2 = self.call(f'<tr2:GetProfiles><tr2:Token>{profile}</tr2:Token><tr2:Type>All</tr2:Type>'
                           '</tr2:GetProfiles>').find('tr2:Profiles/tr2:Configurations', NS)
            seen = {}
            for kind, media_name in (('VideoSource', 'tt:VideoSourceConfiguration'),
                                     ('VideoEncoder', 'tt:VideoEncoderConfiguration')):
                c, c2 = m.find(media_name, NS), m2.find('tr2:' + kind, NS)
                token = None if c is None else c.get('token')
                self.assertEqual(token, None if c2 is None else c2.get('token'), kind)
                seen[kind] = (token, None if c is None else text(c, 'tt:UseCount'))
            return seen

        self.assertEqual(parts('Profile_2'), {'VideoSource': ('0', '2'), 'VideoEncoder': ('VideoEncoder_2', '1')})
        try:
            # Profile_2 shares the main stream's encoder, then holds nothing.
            self.call(op('AddVideoEncoderConfiguration', 'Profile_2', 'VideoEncoder_1'))
            self.assertEqual(parts('Profile_2'), {'VideoSource': ('0', '2'), 'VideoEncoder': ('VideoEncoder_1', '2')})
            self.call(op('RemoveVideoEncoderConfiguration', 'Profile_2'))
            self.call(op('RemoveVideoSourceConfiguration', 'Profile_2'))
            self.assertEqual(parts('Profile_2'), {'VideoSource': (None, None), 'VideoEncoder': (None, None)})
            self.assertEqual(parts('Profile_1'), {'VideoSource': ('0', '1'), 'VideoEncoder': ('VideoEncoder_1', '1')})
            # Profile_1's PTZ head is on source 0: source 1 conflicts with it.
            self.assertFault(op('AddVideoSourceConfiguration', 'Profile_1', '1'),
                             RECEIVER, [ter('Action'), ter('ConfigurationConflict')])
        finally:
            self.call(op('AddVideoSourceConfiguration', 'Profile_2', '0'))
            self.call(op('AddVideoEncoderConfiguration', 'Profile_2', 'VideoEncoder_2'))
        self.assertEqual(parts('Profile_2'), {'VideoSource': ('0', '2'), 'VideoEncoder': ('VideoEncoder_2', '1')})
        # The same changes through media2, several at once.
        refs = ('<tr2:Configuration><tr2:Type>VideoEncoder</tr2:Type></tr2:Configuration>'
                '<tr2:Configuration><tr2:Type>VideoSource</tr2:Type></tr2:Configuration>')
        self.call(f'<tr2:RemoveConfiguration><tr2:ProfileToken>Profile_2</tr2:ProfileToken>{refs}'
                  '</tr2:RemoveConfiguration>')
        self.assertEqual(parts('Profile_2'), {'VideoSource': (None, None), 'VideoEncoder': (None, None)})
        self.call('<tr2:AddConfiguration><tr2:ProfileToken>Profile_2</tr2:ProfileToken><tr2:Configuration>'
                  '<tr2:Type>VideoSource</tr2:Type><tr2:Token>0</tr2:Token></tr2:Configuration><tr2:Configuration>'
                  '<tr2:Type>VideoEncoder</tr2:Type><tr2:Token>VideoEncoder_2</tr2:Token></tr2:Configuration>'
                  '</tr2:AddConfiguration>')
        self.assertEqual(parts('Profile_2'), {'VideoSource': ('0', '2'), 'VideoEncoder': ('VideoEncoder_2', '1')})
        guaranteed = self.call('<trt:GetGuaranteedNumberOfVideoEncoderInstances><trt:ConfigurationToken>0'
                               '</trt:ConfigurationToken></trt:GetGuaranteedNumberOfVideoEncoderInstances>')
        self.assertEqual(text(guaranteed, 'trt:TotalNumber'), '2')
        no_profile, no_config = [ter('InvalidArgVal'), ter('NoProfile')], [ter('InvalidArgVal'), ter('NoConfig')]
        for body, subcodes in (
                (op('DeleteProfile', 'Profile_1'), [ter('InvalidArgVal'), ter('DeletionOfFixedProfile')]),
                (op('DeleteProfile', 'nope'), no_profile),
                (op('AddVideoSourceConfiguration', 'nope', '0'), no_profile),
                (op('AddVideoEncoderConfiguration', 'nope', 'VideoEncoder_1'), no_profile),
                (op('RemoveVideoSourceConfiguration', 'nope'), no_profile),
                (op('RemoveVideoEncoderConfiguration', 'nope'), no_profile),
                (op('AddVideoSourceConfiguration', 'Profile_2', 'nope'), no_config),
                (op('AddVideoEncoderConfiguration', 'Profile_2', 'nope'), no_config),
                ('<tr2:DeleteProfile><tr2:Token>Profile_2</tr2:Token></tr2:DeleteProfile>',
                 [ter('InvalidArgVal'), ter('DeletionOfFixedProfile')]),
                ('<tr2:AddConfiguration><tr2:ProfileToken>Profile_2</tr2:ProfileToken><tr2:Configuration>'
                 '<tr2:Type>Metadata</tr2:Type><tr2:Token>0</tr2:Token></tr2:Configuration></tr2:AddConfiguration>',
                 no_config),
                ('<trt:GetGuaranteedNumberOfVideoEncoderInstances><trt:ConfigurationToken>nope'
                 '</trt:ConfigurationToken></trt:GetGuaranteedNumberOfVideoEncoderInstances>', no_config)):
            with self.subTest(body=body):
                self.assertFault(body, SENDER, subcodes)

    def test_media2_serves_the_same_camera(self):
        token = 'VideoEncoder_2'
        # Without a type the profiles come without configurations; with All,
        # with the same ones as the media service's.
        bare = self.call('<tr2:GetProfiles/>').findall('tr2:Profiles', NS)
        self.assertEqual([p.get('token') for p in bare], ['Profile_1', 'Profile_2'])
        self.assertTrue(all(p.find('tr2:Configurations', NS) is None for p in bare))
        full = self.call('<tr2:GetProfiles><tr2:Token>Profile_2</tr2:Token><tr2:Type>All</tr2:Type>'
                         '</tr2:GetProfiles>').find('tr2:Profiles', NS)
        self.assertEqual(full.find('tr2:Configurations/tr2:VideoEncoder', NS).get('token'), token)
        self.assertEqual(full.find('tr2:Configurations/tr2:VideoSource', NS).get('token'), '0')
        # Written through media2, read through media, and back.
        enc2 = (f'<tr2:SetVideoEncoderConfiguration><tr2:Configuration token="{token}">'
                '<tt:Name>Via media2</tt:Name><tt:UseCount>1</tt:UseCount><tt:Encoding>JPEG</tt:Encoding>'
                '<tt:Resolution><tt:Width>{w}</tt:Width><tt:Height>{h}</tt:Height></tt:Resolution>'
                '<tt:RateControl><tt:FrameRateLimit>{fps}</tt:FrameRateLimit><tt:BitrateLimit>512</tt:BitrateLimit>'
                '</tt:RateControl><tt:Quality>40</tt:Quality></tr2:Configuration></tr2:SetVideoEncoderConfiguration>')
        self.call(enc2.format(w=1280, h=720, fps=10))
        c = self.get_encoder(token)
        self.assertEqual((text(c, 'tt:Name'), text(c, 'tt:Resolution/tt:Width'), text(c, 'tt:Quality'),
                          text(c, 'tt:RateControl/tt:FrameRateLimit')), ('Via media2', '1280', '40', '10'))
        self.call('<trt:SetVideoEncoderConfiguration>' + encoder_xml(token, encoding='JPEG', width=640, height=360,
                                                                     fps=5, name='Via media') +
                  '<trt:ForcePersistence>false</trt:ForcePersistence></trt:SetVideoEncoderConfiguration>')
        c2 = self.call(f'<tr2:GetVideoEncoderConfigurations><tr2:ConfigurationToken>{token}</tr2:ConfigurationToken>'
                       '</tr2:GetVideoEncoderConfigurations>').find('tr2:Configurations', NS)
        self.assertEqual((text(c2, 'tt:Name'), text(c2, 'tt:Resolution/tt:Width'),
                          text(c2, 'tt:RateControl/tt:FrameRateLimit')), ('Via media', '640', '5'))
        options = self.call('<tr2:GetVideoEncoderConfigurationOptions><tr2:ProfileToken>Profile_1</tr2:ProfileToken>'
                            '</tr2:GetVideoEncoderConfigurationOptions>').findall('tr2:Options', NS)
        self.assertEqual([text(o, 'tt:Encoding') for o in options], ['H264', 'JPEG'])
        self.assertEqual(options[0].get('ProfilesSupported'), 'Baseline Main High')
        self.assertEqual(options[0].get('FrameRatesSupported').split()[0], '30')
        r = self.call('<tr2:GetStreamUri><tr2:Protocol>RtspOverHttp</tr2:Protocol>'
                      '<tr2:ProfileToken>Profile_1</tr2:ProfileToken></tr2:GetStreamUri>')
        self.assertEqual(text(r, 'tr2:Uri'), f'{self.daemon.base}/media/stream1')
        r = self.call('<tr2:GetSnapshotUri><tr2:ProfileToken>Profile_1</tr2:ProfileToken></tr2:GetSnapshotUri>')
        self.assertEqual(text(r, 'tr2:Uri'), f'{self.daemon.base}/onvif/snapshot/Profile_1')
        modify = [ter('InvalidArgVal'), ter('ConfigModify')]
        cases = [
            ('multicast stream', '<tr2:GetStreamUri><tr2:Protocol>RtspMulticast</tr2:Protocol><tr2:ProfileToken>'
             'Profile_1</tr2:ProfileToken></tr2:GetStreamUri>', [ter('InvalidArgVal'), ter('InvalidStreamSetup')]),
            ('unknown profile', '<tr2:GetProfiles><tr2:Token>nope</tr2:Token></tr2:GetProfiles>',
             [ter('InvalidArgVal'), ter('NoProfile')]),
            ('unknown configuration', '<tr2:GetVideoSourceConfigurations><tr2:ConfigurationToken>nope'
             '</tr2:ConfigurationToken></tr2:GetVideoSourceConfigurations>', [ter('InvalidArgVal'), ter('NoConfig')]),
            ('resolution not offered', enc2.format(w=1000, h=1000, fps=10), modify),
            ('fractional frame rate', enc2.format(w=640, h=360, fps=7.5), modify),
            ('H.265', enc2.format(w=640, h=360, fps=10).replace('JPEG', 'H265'), modify),
        ]
        for name, body, subcodes in cases:
            with self.subTest(name):
                self.assertFault(body, SENDER, subcodes)
        self.assertEqual(text(self.get_encoder(token), 'tt:Resolution/tt:Width'), '640')

    def test_synchronization_points_are_asked_of_the_camera(self):
        def body(prefix, token):
            return (f'<{prefix}:SetSynchronizationPoint><{prefix}:ProfileToken>{token}</{prefix}:ProfileToken>'
                    f'</{prefix}:SetSynchronizationPoint>')

        monitor = self.camera.watch("interface='com.zemb.Streams',member='SetSynchronizationPoint'")
        asked = []
        try:
            # Each service asks for its profile; an unknown one is refused
            # before the camera is asked (the next call seen is the next
            # service's).
            for prefix, token in (('trt', 'Profile_1'), ('tr2', 'Profile_2')):
                with self.subTest(prefix):
                    r = self.call(body(prefix, token))
                    self.assertEqual(r.tag, f'{{{NS[prefix]}}}SetSynchronizationPointResponse')
                    self.assertFault(body(prefix, 'nope'), SENDER, [ter('InvalidArgVal'), ter('NoProfile')])
            for line in monitor.stdout:
                if line.strip().startswith('string '):
                    asked.append(line.strip())
                    if len(asked) == 2:
                        break
        finally:
            monitor.terminate()
            monitor.wait()
            monitor.stdout.close()
        self.assertEqual(asked, ['string "Profile_1"', 'string "Profile_2"'])

    def curl_digest(self, url, user, password):
        """A GET with HTTP Digest as curl speaks it: the status and the body."""
        curl = shutil.which('curl')
        self.assertIsNotNone(curl, 'curl is required (scripts/test installs it)')
        out = subprocess.run([curl, '-s', '--digest', '-u', f'{user}:{password}', '-o', '-', '-w', '\n%{http_code}',
                              url], capture_output=True, timeout=60)
        body, _, status = out.stdout.rpartition(b'\n')
        return int(status), body

    def camera_snapshot(self, title, width, height, quality):
        """The emulated camera's picture, asked over the bus as the daemon asks it."""
        out = subprocess.run(['gdbus', 'call', '--address', self.camera.address, '--dest', 'com.zemb.Snapshot',
                              '--object-path', '/com/zemb/Snapshot', '--method', 'com.zemb.Snapshot.Take',
                              title, str(width), str(height), str(quality)],
                             capture_output=True, text=True, env=self.camera.env, timeout=30)
        self.assertEqual(out.returncode, 0, out.stderr)
        m = re.fullmatch(r"\(\[(.*)\],\)", out.stdout.strip(), re.S)
        self.assertIsNotNone(m, out.stdout[:200])
        return bytes(int(b.replace('byte', ''), 0) for b in m.group(1).split(','))


if __name__ == '__main__':
    unittest.main()
