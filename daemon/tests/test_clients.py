#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end with the clients that users run: node-onvif from npm (its own
SOAP and WS-Security code) and the project's Python client set the emulated
camera up through the daemon."""
import contextlib
import io
import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import SOURCE, CameraDaemonTest, service_namespaces  # noqa: E402
import onvif_client  # noqa: E402
from onvif_client import NS, text  # noqa: E402

NODE = os.environ.get('KIV_NODE', 'node')
PTZ = 'http://www.onvif.org/ver20/ptz/wsdl'
NODE_DIR = os.path.join(SOURCE, 'daemon', 'tests', 'node')


def node_client(*args, env=None, timeout=120):
    """Runs daemon/tests/node/clients.js; returns its JSON answer."""
    if not os.path.isdir(os.path.join(NODE_DIR, 'node_modules', 'node-onvif')):
        raise RuntimeError(f'node-onvif is not installed: run "npm ci" in {NODE_DIR} (scripts/test does)')
    r = subprocess.run([NODE, os.path.join(NODE_DIR, 'clients.js'), *args], capture_output=True, text=True,
                       timeout=timeout, env=env)
    if r.returncode != 0:
        raise AssertionError(f'node-onvif failed ({r.returncode}): {r.stderr}')
    return json.loads(r.stdout)


class ClientsTest(CameraDaemonTest):
    def stream_uri(self, client, token):
        r = client.call('<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>'
                        '<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>'
                        f'<trt:ProfileToken>{token}</trt:ProfileToken></trt:GetStreamUri>', path='/onvif/services')
        return text(r, 'trt:MediaUri/tt:Uri')

    def test_node_onvif_sets_the_camera_up(self):
        got = node_client('setup', self.daemon.device_url, 'admin', self.daemon.users['admin'])
        p = self.camera.parameter
        self.assertEqual(got['info'], {'Manufacturer': p('root.Brand.Brand'), 'Model': p('root.Brand.ProdNbr'),
                                       'FirmwareVersion': p('root.Properties.Firmware.Version'),
                                       'SerialNumber': p('root.Properties.System.SerialNumber'),
                                       'HardwareId': p('root.Properties.System.HardwareID')})
        ours = self.daemon.client()
        try:
            profiles = ours.call('<trt:GetProfiles/>', path='/onvif/services').findall('trt:Profiles', NS)
            self.assertEqual([x['token'] for x in got['profiles']], [x.get('token') for x in profiles])
            for profile, theirs in zip(profiles, got['profiles']):
                with self.subTest(profile=theirs['token']):
                    self.assertEqual(theirs['name'], text(profile, 'tt:Name'))
                    source, encoder = theirs['video']['source'], theirs['video']['encoder']
                    self.assertIsNotNone(source, 'a video source configuration')
                    self.assertIsNotNone(encoder, 'a video encoder configuration')
                    vsc = profile.find('tt:VideoSourceConfiguration', NS)
                    self.assertEqual(source['token'], vsc.get('token'))
                    self.assertEqual(source['bounds']['width'], int(vsc.find('tt:Bounds', NS).get('width')))
                    vec = profile.find('tt:VideoEncoderConfiguration', NS)
                    self.assertEqual((encoder['token'], encoder['encoding'], encoder['resolution']['width'],
                                      encoder['framerate']),
                                     (vec.get('token'), text(vec, 'tt:Encoding'),
                                      int(text(vec, 'tt:Resolution/tt:Width')),
                                      int(text(vec, 'tt:RateControl/tt:FrameRateLimit'))))
                    # The same stream address as ours; RTSP tunnelled in HTTP on the web service's port.
                    rtsp = self.stream_uri(ours, theirs['token'])
                    self.assertTrue(rtsp.startswith('rtsp://127.0.0.1:'), rtsp)
                    self.assertEqual(theirs['stream']['rtsp'], rtsp)
                    self.assertEqual(theirs['stream']['udp'], rtsp)
                    self.assertEqual(theirs['stream']['http'], self.daemon.base + rtsp[rtsp.index('/', 7):])
                    # The snapshot address, which a hub shows thumbnails from.
                    self.assertEqual(theirs['snapshot'], f'{self.daemon.base}/onvif/snapshot/{theirs["token"]}')
        finally:
            ours.close()
        self.assertIn('H264', [x['video']['encoder']['encoding'] for x in got['profiles']])

        calls = got['calls']
        failed = {k: v['error'] for k, v in calls.items() if not v['ok']}
        # Only what the daemon does not implement fails, and it says so.
        self.assertEqual(list(failed), ['GetDynamicDNS'])
        self.assertIn('Optional action not implemented', failed['GetDynamicDNS'])
        relays = calls['GetRelayOutputs']['data']['GetRelayOutputsResponse']['RelayOutputs']
        self.assertEqual([r['$']['token'] for r in relays], ['2', '3'])
        scopes = calls['GetScopes']['data']['GetScopesResponse']['Scopes']
        self.assertIn('onvif://www.onvif.org/hardware/' + p('root.Brand.ProdNbr'), [s['ScopeItem'] for s in scopes])
        nic = calls['GetNetworkInterfaces']['data']['GetNetworkInterfacesResponse']['NetworkInterfaces']
        self.assertEqual(nic['Info']['HwAddress'], p('root.Network.MACAddress'))
        services = calls['GetServices']['data']['GetServicesResponse']['Service']
        self.assertEqual({s['Namespace'] for s in services}, service_namespaces())
        self.assertTrue(all(s['Capabilities'] for s in services))
        # The head, as node-onvif drives it: its ranges from the profile, a
        # continuous move seen moving, and a stop.
        self.assertEqual(got['profiles'][0]['ptz']['range']['x'], {'min': -1, 'max': 1})
        self.assertTrue(calls['ptzMove']['ok'] and calls['ptzStop']['ok'], calls)
        moving = calls['GetStatus']['data']['GetStatusResponse']['PTZStatus']['MoveStatus']
        self.assertEqual(moving['PanTilt'], 'MOVING')
        ours = self.daemon.client()
        try:
            status = ours.call(f'<tptz:GetStatus xmlns:tptz="{PTZ}"><tptz:ProfileToken>'
                               f'{got["profiles"][0]["token"]}</tptz:ProfileToken></tptz:GetStatus>',
                               path='/onvif/services')
            pan_tilt = status.find(f'{{{PTZ}}}PTZStatus/tt:Position/tt:PanTilt', NS)
            self.assertEqual(status.find(f'{{{PTZ}}}PTZStatus/tt:MoveStatus/tt:PanTilt', NS).text, 'IDLE')
            self.assertGreater(float(pan_tilt.get('x')), 0)
        finally:
            ours.close()

    def test_the_project_client_sets_the_camera_up(self):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            ok = onvif_client.check(self.daemon.device_url, 'admin', self.daemon.users['admin'])
        lines = dict(line.split(': ', 1) for line in out.getvalue().splitlines())
        self.assertTrue(ok, out.getvalue())
        self.assertIn('Profile_1 (Main stream): source 0, H264 1920x1080', lines['GetProfiles'])
        self.assertIn('Profile_1: rtsp://127.0.0.1:', lines['GetStreamUri'])
        self.assertEqual(lines['GetRelayOutputs'], '2: Bistable, 3: Monostable')


if __name__ == '__main__':
    unittest.main(verbosity=2)
