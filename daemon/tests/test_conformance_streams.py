#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: what the ONVIF documents require of the camera's streams, one
case per requirement, each naming its document and section: the RTSP digest
challenges are the web service's (its realm, the algorithms SetHashingAlgorithm
set, in order), and the stream is encoded in the H.264 profile its encoder
configuration gives. The camera follows the daemon's users file, as on the
device."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import CameraDaemonTest  # noqa: E402
from onvif_client import NS, text  # noqa: E402
from rtsp_client import Rtsp, challenges as rtsp_challenges  # noqa: E402
from test_media import encoder1_request  # noqa: E402
from test_users import Http, challenges as http_challenges  # noqa: E402

STREAM = '/media/stream1'


class StreamsConformanceTest(CameraDaemonTest):
    rtsp_daemon_users = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.port = int(cls.camera.parameter('root.Network.RTSP.Port'))
        cls.admin = cls.daemon.client()
        cls.addClassCleanup(cls.admin.close)

    def web_challenges(self):
        c = Http(self.daemon.port)
        self.addCleanup(c.close)
        status, headers, _ = c.post('<tds:GetDeviceInformation/>')
        self.assertEqual(status, 401)
        return [(ch['realm'], ch['algorithm'], ch.get('qop')) for ch in http_challenges(headers)]

    def stream_challenges(self):
        c = Rtsp(self.port)
        self.addCleanup(c.close)
        a = c.send('DESCRIBE', c.uri(STREAM), ['Accept: application/sdp'])
        self.assertEqual(a.status, 401)
        return [(ch['realm'], ch.get('algorithm', 'MD5'), ch.get('qop')) for ch in rtsp_challenges(a.headers)]

    def set_algorithms(self, names):
        self.admin.call(f'<tds:SetHashingAlgorithm><tds:Algorithm>{names}</tds:Algorithm></tds:SetHashingAlgorithm>')

    def test_rtsp_digest_has_the_web_services_realm_and_hashing_algorithms(self):
        # Core.xml, Security, SetHashingAlgorithm: it "sets the hashing
        # algorithm(s) to be used in HTTP and RTSP Digest Authentication",
        # and "the device responds with an HTTP or RTSP 401 message, that
        # includes a challenge for each digest algorithm currently set, in its
        # order of preference"; Streaming.xml, RTSP, Authentication: RTSP
        # authentication follows the core document's (Core.xml, Authentication
        # over HTTP and HTTPS: digest as RFC 7616 has it, qop=auth).
        self.addCleanup(self.set_algorithms, 'SHA-256 MD5')
        for names in ('SHA-256 MD5', 'MD5', 'MD5 SHA-256', 'SHA-256'):
            with self.subTest(names):
                self.set_algorithms(names)
                web = self.web_challenges()
                self.assertEqual([a for _, a, _ in web], names.split())
                self.assertEqual(self.stream_challenges(), web)
                # Each algorithm offered is taken.
                for algorithm in names.split():
                    c = Rtsp(self.port)
                    self.addCleanup(c.close)
                    a = c.authorized('DESCRIBE', c.uri(STREAM), 'admin', self.daemon.users['admin'],
                                     ['Accept: application/sdp'], algorithm=algorithm)
                    self.assertEqual(a.status, 200, algorithm)

    def test_the_stream_is_encoded_in_the_configured_h264_profile(self):
        # Media.xml, Video encoder configuration, SetVideoEncoderConfiguration
        # (and the schema's H264Configuration: "the H.264 profile, either
        # baseline, main, extended or high"): the stream a client plays is of
        # the profile the configuration sets, as ffprobe reads it.
        token = self.admin.call('<trt:GetProfile><trt:ProfileToken>Profile_1</trt:ProfileToken></trt:GetProfile>',
                                path='/onvif/services').find('trt:Profile/tt:VideoEncoderConfiguration', NS).get('token')
        uri = text(self.admin.call(
            '<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport><tt:Protocol>RTSP'
            '</tt:Protocol></tt:Transport></trt:StreamSetup><trt:ProfileToken>Profile_1</trt:ProfileToken>'
            '</trt:GetStreamUri>', path='/onvif/services'), 'trt:MediaUri/tt:Uri')
        uri = uri.replace('rtsp://', f'rtsp://admin:{self.daemon.users["admin"]}@', 1)
        for profile, seen in (('Main', {'Main'}), ('High', {'High'}), ('Baseline', {'Baseline', 'Constrained Baseline'})):
            with self.subTest(profile):
                self.admin.call(encoder1_request(token, width=640, height=360, fps=15, profile=profile),
                                path='/onvif/services')
                out = subprocess.run(['ffprobe', '-v', 'error', '-rtsp_transport', 'tcp', '-select_streams', 'v:0',
                                      '-show_entries', 'stream=codec_name,profile', '-of', 'csv=p=0', uri],
                                     capture_output=True, text=True, timeout=60)
                self.assertEqual(out.returncode, 0, out.stderr)
                codec, _, shown = out.stdout.strip().partition(',')
                self.assertEqual(codec, 'h264')
                self.assertIn(shown, seen)


if __name__ == '__main__':
    unittest.main()
