#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: the PTZ and imaging services against the emulated head and
imaging settings, on a camera of their own (moves and writes change it), and
a camera whose PTZ is switched off."""
import os
import re
import sys
import time
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import CameraDaemonTest  # noqa: E402
from onvif_client import NS, Fault  # noqa: E402

NS = dict(NS, tptz='http://www.onvif.org/ver20/ptz/wsdl', timg='http://www.onvif.org/ver20/imaging/wsdl')
SENDER = (NS['s'], 'Sender')
RECEIVER = (NS['s'], 'Receiver')
SERVICES = '/onvif/services'
DECLS = f'xmlns:tptz="{NS["tptz"]}" xmlns:timg="{NS["timg"]}"'
PT_POSITION = 'http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace'
# How long a move may take before a test gives up on it: the head's full
# speed is 1 unit a second for pan and tilt, 0.5 for zoom.
MOVE_DEADLINE = 30


def text(elem, path):
    found = elem.find(path, NS)
    return None if found is None else found.text


def ter(name):
    return (NS['ter'], name)


def vector(pan=None, tilt=None, zoom=None, space=None):
    attr = f' space="{space}"' if space else ''
    xml = f'<tt:PanTilt x="{pan}" y="{tilt}"{attr}/>' if pan is not None else ''
    return xml + (f'<tt:Zoom x="{zoom}"/>' if zoom is not None else '')


class PtzTest(CameraDaemonTest):
    path = SERVICES

    def call(self, body, client=None, **kwargs):
        """A PTZ, imaging or media operation, its prefixes declared."""
        m = re.match(r'<[\w:]+', body)
        return super().call(body[:m.end()] + ' ' + DECLS + body[m.end():], client, **kwargs)

    def status(self, profile='Profile_1'):
        """(pan, tilt, zoom, pan/tilt status, zoom status) of the profile's head."""
        r = self.call(f'<tptz:GetStatus><tptz:ProfileToken>{profile}</tptz:ProfileToken></tptz:GetStatus>')
        s = r.find('tptz:PTZStatus', NS)
        pt, z = s.find('tt:Position/tt:PanTilt', NS), s.find('tt:Position/tt:Zoom', NS)
        self.assertEqual(pt.get('space'), PT_POSITION)
        self.assertIsNotNone(text(s, 'tt:UtcTime'))
        return (float(pt.get('x')), float(pt.get('y')), float(z.get('x')), text(s, 'tt:MoveStatus/tt:PanTilt'),
                text(s, 'tt:MoveStatus/tt:Zoom'))

    def settle(self, profile='Profile_1'):
        """The status once both groups are idle."""
        deadline = time.monotonic() + MOVE_DEADLINE
        while True:
            s = self.status(profile)
            if s[3:] == ('IDLE', 'IDLE'):
                return s
            self.assertLess(time.monotonic(), deadline, f'the head is still moving: {s}')
            time.sleep(0.05)

    def absolute(self, pan, tilt, zoom, profile='Profile_1'):
        self.call(f'<tptz:AbsoluteMove><tptz:ProfileToken>{profile}</tptz:ProfileToken>'
                  f'<tptz:Position>{vector(pan, tilt, zoom)}</tptz:Position></tptz:AbsoluteMove>')
        return self.settle(profile)

    def assertAt(self, status, pan, tilt, zoom):
        for got, want in zip(status[:3], (pan, tilt, zoom)):
            self.assertAlmostEqual(got, want, places=3, msg=status)

    def test_service_capabilities_and_device_lists(self):
        caps = self.call('<tptz:GetServiceCapabilities/>').find('tptz:Capabilities', NS)
        self.assertEqual((caps.get('MoveStatus'), caps.get('StatusPosition'), caps.get('GetCompatibleConfigurations')),
                         ('true', 'true', 'true'))
        caps = self.call('<timg:GetServiceCapabilities/>').find('timg:Capabilities', NS)
        self.assertEqual(caps.get('Presets'), 'false')
        r = self.client.call('<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>')
        listed = {text(s, 'tds:Namespace'): text(s, 'tds:XAddr') for s in r.findall('tds:Service', NS)}
        self.assertEqual((listed.get(NS['tptz']), listed.get(NS['timg'])), (self.daemon.base + SERVICES,) * 2)
        for category in ('PTZ', 'Imaging'):
            with self.subTest(category):
                r = self.client.call(f'<tds:GetCapabilities><tds:Category>{category}</tds:Category>'
                                     '</tds:GetCapabilities>')
                self.assertEqual(text(r, f'tds:Capabilities/tt:{category}/tt:XAddr'), self.daemon.base + SERVICES)
        r = self.client.call('<tds:GetScopes/>')
        self.assertIn('onvif://www.onvif.org/type/ptz', [text(s, 'tt:ScopeItem') for s in r.findall('tds:Scopes', NS)])

    def test_nodes_and_configurations(self):
        nodes = self.call('<tptz:GetNodes/>').findall('tptz:PTZNode', NS)
        self.assertEqual([n.get('token') for n in nodes], ['PTZNode_1'])
        node = self.call('<tptz:GetNode><tptz:NodeToken>PTZNode_1</tptz:NodeToken></tptz:GetNode>').find(
            'tptz:PTZNode', NS)
        self.assertEqual(ET.tostring(node), ET.tostring(nodes[0]))
        self.assertEqual((text(node, 'tt:MaximumNumberOfPresets'), text(node, 'tt:HomeSupported')),
                         (self.camera.parameter('root.PTZ.Limit.L1.MaxPresets'), 'true'))
        spaces = node.find('tt:SupportedPTZSpaces', NS)
        self.assertEqual(text(spaces, 'tt:AbsolutePanTiltPositionSpace/tt:URI'), PT_POSITION)
        self.assertEqual(text(spaces, 'tt:ContinuousZoomVelocitySpace/tt:URI'),
                         'http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace')
        self.assertEqual(text(spaces, 'tt:PanTiltSpeedSpace/tt:XRange/tt:Max'), '1')

        configs = self.call('<tptz:GetConfigurations/>').findall('tptz:PTZConfiguration', NS)
        self.assertEqual([c.get('token') for c in configs], ['PTZConfiguration_1'])
        c = self.call('<tptz:GetConfiguration><tptz:PTZConfigurationToken>PTZConfiguration_1'
                      '</tptz:PTZConfigurationToken></tptz:GetConfiguration>').find('tptz:PTZConfiguration', NS)
        self.assertEqual(ET.tostring(c), ET.tostring(configs[0]))
        self.assertEqual((text(c, 'tt:NodeToken'), text(c, 'tt:UseCount')), ('PTZNode_1', '1'))
        self.assertEqual([text(c, f'tt:PanTiltLimits/tt:Range/tt:{axis}/tt:{end}')
                          for axis in ('XRange', 'YRange') for end in ('Min', 'Max')], ['-1', '1', '-1', '1'])
        options = self.call('<tptz:GetConfigurationOptions><tptz:ConfigurationToken>PTZConfiguration_1'
                            '</tptz:ConfigurationToken></tptz:GetConfigurationOptions>')
        self.assertEqual(text(options, 'tptz:PTZConfigurationOptions/tt:PTZTimeout/tt:Max'), 'PT10M')
        compatible = self.call('<tptz:GetCompatibleConfigurations><tptz:ProfileToken>Profile_2</tptz:ProfileToken>'
                               '</tptz:GetCompatibleConfigurations>')
        self.assertEqual([c.get('token') for c in compatible.findall('tptz:PTZConfiguration', NS)],
                         ['PTZConfiguration_1'])

        # The configuration read back is taken; one that asks for what the
        # head does not have is refused.
        sent = ET.tostring(c, encoding='unicode')
        self.call(f'<tptz:SetConfiguration>{sent}<tptz:ForcePersistence>true</tptz:ForcePersistence>'
                  '</tptz:SetConfiguration>')
        changed = sent.replace('PT1M', 'PT5M')
        self.assertNotEqual(changed, sent)
        self.assertFault(f'<tptz:SetConfiguration>{changed}<tptz:ForcePersistence>true</tptz:ForcePersistence>'
                         '</tptz:SetConfiguration>', SENDER, [ter('InvalidArgVal'), ter('ConfigModify')])

    def test_unknown_tokens(self):
        cases = [
            ('node', '<tptz:GetNode><tptz:NodeToken>PTZNode_2</tptz:NodeToken></tptz:GetNode>',
             SENDER, [ter('InvalidArgVal'), ter('NoEntity')]),
            ('configuration', '<tptz:GetConfiguration><tptz:PTZConfigurationToken>PTZConfiguration_01'
             '</tptz:PTZConfigurationToken></tptz:GetConfiguration>', SENDER, [ter('InvalidArgVal'), ter('NoConfig')]),
            ('profile', '<tptz:GetStatus><tptz:ProfileToken>nope</tptz:ProfileToken></tptz:GetStatus>',
             SENDER, [ter('InvalidArgVal'), ter('NoProfile')]),
            ('profile without PTZ', '<tptz:Stop><tptz:ProfileToken>Profile_2</tptz:ProfileToken></tptz:Stop>',
             SENDER, [ter('InvalidArgVal'), ter('NoPTZProfile')]),
            ('preset', '<tptz:GotoPreset><tptz:ProfileToken>Profile_1</tptz:ProfileToken>'
             '<tptz:PresetToken>99</tptz:PresetToken></tptz:GotoPreset>', SENDER, [ter('InvalidArgVal'), ter('NoToken')]),
        ]
        for what, body, code, subcodes in cases:
            with self.subTest(what):
                self.assertFault(body, code, subcodes)

    def test_out_of_range_values_are_refused(self):
        profile = '<tptz:ProfileToken>Profile_1</tptz:ProfileToken>'
        cases = [
            ('position beyond the limits', f'<tptz:AbsoluteMove>{profile}<tptz:Position>{vector(1.5, 0, 0)}'
             '</tptz:Position></tptz:AbsoluteMove>', 'InvalidPosition'),
            ('zoom beyond the limits', f'<tptz:AbsoluteMove>{profile}<tptz:Position>{vector(zoom=-0.5)}'
             '</tptz:Position></tptz:AbsoluteMove>', 'InvalidPosition'),
            ('position no number', f'<tptz:AbsoluteMove>{profile}<tptz:Position>{vector("NaN", 0)}'
             '</tptz:Position></tptz:AbsoluteMove>', 'InvalidPosition'),
            ('translation', f'<tptz:RelativeMove>{profile}<tptz:Translation>{vector(0, -3)}'
             '</tptz:Translation></tptz:RelativeMove>', 'InvalidTranslation'),
            ('velocity', f'<tptz:ContinuousMove>{profile}<tptz:Velocity>{vector(2, 0)}'
             '</tptz:Velocity></tptz:ContinuousMove>', 'InvalidVelocity'),
            ('speed', f'<tptz:AbsoluteMove>{profile}<tptz:Position>{vector(0, 0)}</tptz:Position>'
             f'<tptz:Speed>{vector(5, 0)}</tptz:Speed></tptz:AbsoluteMove>', 'InvalidSpeed'),
            ('another space', f'<tptz:AbsoluteMove>{profile}<tptz:Position>'
             f'{vector(0, 0, space="http://www.onvif.org/ver10/tptz/PanTiltSpaces/SphericalPositionSpaceDegrees")}'
             '</tptz:Position></tptz:AbsoluteMove>', 'SpaceNotSupported'),
            ('time-out', f'<tptz:ContinuousMove>{profile}<tptz:Velocity>{vector(0.1, 0)}</tptz:Velocity>'
             '<tptz:Timeout>PT0.1S</tptz:Timeout></tptz:ContinuousMove>', 'TimeoutNotSupported'),
        ]
        before = self.settle()
        for what, body, subcode in cases:
            with self.subTest(what):
                self.assertFault(body, SENDER, [ter('InvalidArgVal'), ter(subcode)])
        # None of them moved the head.
        self.assertEqual(self.status()[:3], before[:3])

    def test_absolute_and_relative_moves(self):
        self.assertAt(self.absolute(0.5, -0.25, 0.5), 0.5, -0.25, 0.5)
        # A relative move that would go past the border ends at it; an axis
        # left out keeps its place.
        self.call('<tptz:RelativeMove><tptz:ProfileToken>Profile_1</tptz:ProfileToken>'
                  f'<tptz:Translation>{vector(0.75, -1)}</tptz:Translation></tptz:RelativeMove>')
        self.assertAt(self.settle(), 1, -1, 0.5)
        self.call('<tptz:RelativeMove><tptz:ProfileToken>Profile_1</tptz:ProfileToken>'
                  f'<tptz:Translation>{vector(zoom=-0.25)}</tptz:Translation></tptz:RelativeMove>')
        self.assertAt(self.settle(), 1, -1, 0.25)

    def test_continuous_move_until_stop_and_until_its_timeout(self):
        self.absolute(0, 0, 0)
        self.call('<tptz:ContinuousMove><tptz:ProfileToken>Profile_1</tptz:ProfileToken>'
                  f'<tptz:Velocity>{vector(0.1, -0.1)}</tptz:Velocity></tptz:ContinuousMove>')
        first = self.status()
        self.assertEqual(first[3], 'MOVING')
        deadline = time.monotonic() + MOVE_DEADLINE
        while self.status()[0] <= first[0]:
            self.assertLess(time.monotonic(), deadline, 'the head does not pan')
            time.sleep(0.05)
        self.call('<tptz:Stop><tptz:ProfileToken>Profile_1</tptz:ProfileToken></tptz:Stop>')
        stopped = self.status()
        self.assertEqual(stopped[3:], ('IDLE', 'IDLE'))
        self.assertGreater(stopped[0], 0)
        self.assertLess(stopped[1], 0)
        time.sleep(0.2)
        self.assertEqual(self.status()[:3], stopped[:3])

        # A move with a time-out ends by itself, where it got to.
        self.call('<tptz:ContinuousMove><tptz:ProfileToken>Profile_1</tptz:ProfileToken>'
                  f'<tptz:Velocity>{vector(zoom=0.5)}</tptz:Velocity><tptz:Timeout>PT1S</tptz:Timeout>'
                  '</tptz:ContinuousMove>')
        ended = self.settle()
        self.assertGreater(ended[2], 0)
        self.assertLess(ended[2], 1)
        self.assertEqual(ended[:2], stopped[:2])

    def test_presets_and_home(self):
        profile = '<tptz:ProfileToken>Profile_1</tptz:ProfileToken>'
        self.assertFault(f'<tptz:GotoHomePosition>{profile}</tptz:GotoHomePosition>',
                         RECEIVER, [ter('Action'), ter('NoHomePosition')])
        self.absolute(-0.5, 0.5, 0.25)
        token = text(self.call(f'<tptz:SetPreset>{profile}<tptz:PresetName>Door</tptz:PresetName></tptz:SetPreset>'),
                     'tptz:PresetToken')
        self.assertTrue(token)
        self.call(f'<tptz:SetHomePosition>{profile}</tptz:SetHomePosition>')
        presets = self.call(f'<tptz:GetPresets>{profile}</tptz:GetPresets>').findall('tptz:Preset', NS)
        door = [p for p in presets if p.get('token') == token]
        self.assertEqual(len(door), 1)
        self.assertEqual(text(door[0], 'tt:Name'), 'Door')
        pt = door[0].find('tt:PTZPosition/tt:PanTilt', NS)
        self.assertEqual((float(pt.get('x')), float(pt.get('y'))), (-0.5, 0.5))
        self.assertFault(f'<tptz:SetPreset>{profile}<tptz:PresetName>Door</tptz:PresetName></tptz:SetPreset>',
                         SENDER, [ter('InvalidArgVal'), ter('PresetExist')])
        self.assertFault(f'<tptz:SetPreset>{profile}<tptz:PresetName>{"x" * 65}</tptz:PresetName></tptz:SetPreset>',
                         SENDER, [ter('InvalidArgVal'), ter('InvalidPresetName')])

        for goto in (f'<tptz:GotoPreset>{profile}<tptz:PresetToken>{token}</tptz:PresetToken></tptz:GotoPreset>',
                     f'<tptz:GotoHomePosition>{profile}<tptz:Speed>{vector(0.5, 0, 1)}</tptz:Speed>'
                     '</tptz:GotoHomePosition>'):
            with self.subTest(goto.split('>')[0]):
                self.absolute(0.25, 0.25, 0.75)
                self.call(goto)
                self.assertAt(self.settle(), -0.5, 0.5, 0.25)

        self.call(f'<tptz:RemovePreset>{profile}<tptz:PresetToken>{token}</tptz:PresetToken></tptz:RemovePreset>')
        presets = self.call(f'<tptz:GetPresets>{profile}</tptz:GetPresets>').findall('tptz:Preset', NS)
        self.assertNotIn(token, [p.get('token') for p in presets])
        self.assertFault(f'<tptz:RemovePreset>{profile}<tptz:PresetToken>{token}</tptz:PresetToken>'
                         '</tptz:RemovePreset>', SENDER, [ter('InvalidArgVal'), ter('NoToken')])

    def test_profiles_hold_their_ptz_configuration(self):
        def profile_ptz(token):
            r = self.call(f'<trt:GetProfile><trt:ProfileToken>{token}</trt:ProfileToken></trt:GetProfile>')
            c = r.find('trt:Profile/tt:PTZConfiguration', NS)
            return None if c is None else c.get('token')

        r = self.client.call('<trt:GetProfiles/>', path=SERVICES)
        self.assertEqual({p.get('token'): p.find('tt:PTZConfiguration', NS) is not None
                          for p in r.findall('trt:Profiles', NS)}, {'Profile_1': True, 'Profile_2': False})
        self.assertEqual(profile_ptz('Profile_1'), 'PTZConfiguration_1')
        try:
            self.call('<trt:AddPTZConfiguration><trt:ProfileToken>Profile_2</trt:ProfileToken>'
                      '<trt:ConfigurationToken>PTZConfiguration_1</trt:ConfigurationToken></trt:AddPTZConfiguration>')
            self.assertEqual(profile_ptz('Profile_2'), 'PTZConfiguration_1')
            self.assertEqual(self.camera.parameter('root.Media.Profile.Profile_2.PTZConfiguration'),
                             'PTZConfiguration_1')
            # The profile now moves the head, and the configuration is used twice.
            self.status('Profile_2')
            c = self.call('<tptz:GetConfiguration><tptz:PTZConfigurationToken>PTZConfiguration_1'
                          '</tptz:PTZConfigurationToken></tptz:GetConfiguration>')
            self.assertEqual(text(c, 'tptz:PTZConfiguration/tt:UseCount'), '2')
        finally:
            self.call('<trt:RemovePTZConfiguration><trt:ProfileToken>Profile_2</trt:ProfileToken>'
                      '</trt:RemovePTZConfiguration>')
        self.assertIsNone(profile_ptz('Profile_2'))
        self.assertFault('<tptz:GetStatus><tptz:ProfileToken>Profile_2</tptz:ProfileToken></tptz:GetStatus>',
                         SENDER, [ter('InvalidArgVal'), ter('NoPTZProfile')])
        self.assertFault('<trt:AddPTZConfiguration><trt:ProfileToken>Profile_2</trt:ProfileToken>'
                         '<trt:ConfigurationToken>PTZConfiguration_2</trt:ConfigurationToken>'
                         '</trt:AddPTZConfiguration>', SENDER, [ter('InvalidArgVal'), ter('NoConfig')])
        self.assertFault('<trt:RemovePTZConfiguration><trt:ProfileToken>nope</trt:ProfileToken>'
                         '</trt:RemovePTZConfiguration>', SENDER, [ter('InvalidArgVal'), ter('NoProfile')])

    def test_imaging_settings_round_trip_and_refusals(self):
        source = '<timg:VideoSourceToken>0</timg:VideoSourceToken>'

        def settings(token='0'):
            r = self.call(f'<timg:GetImagingSettings><timg:VideoSourceToken>{token}</timg:VideoSourceToken>'
                          '</timg:GetImagingSettings>')
            return r.find('timg:ImagingSettings', NS)

        before = settings()
        self.assertEqual((text(before, 'tt:Brightness'), text(before, 'tt:IrCutFilter'),
                          text(before, 'tt:WhiteBalance/tt:Mode')), ('50', 'AUTO', 'AUTO'))
        self.call(f'<timg:SetImagingSettings>{source}<timg:ImagingSettings><tt:Brightness>70</tt:Brightness>'
                  '<tt:Contrast>20.5</tt:Contrast><tt:IrCutFilter>OFF</tt:IrCutFilter>'
                  '<tt:WhiteBalance><tt:Mode>MANUAL</tt:Mode><tt:CrGain>100</tt:CrGain></tt:WhiteBalance>'
                  '</timg:ImagingSettings></timg:SetImagingSettings>')
        after = settings()
        self.assertEqual((text(after, 'tt:Brightness'), text(after, 'tt:Contrast'), text(after, 'tt:IrCutFilter'),
                          text(after, 'tt:WhiteBalance/tt:Mode'), text(after, 'tt:WhiteBalance/tt:CrGain')),
                         ('70', '20.5', 'OFF', 'MANUAL', '100'))
        # The other source keeps its own settings.
        self.assertEqual(text(settings('1'), 'tt:Brightness'), '50')

        refused = [
            ('out of range', '<tt:Brightness>10</tt:Brightness><tt:Sharpness>101</tt:Sharpness>'),
            ('no number', '<tt:Brightness>NaN</tt:Brightness>'),
            ('a setting the camera lacks', '<tt:BacklightCompensation><tt:Mode>ON</tt:Mode>'
             '</tt:BacklightCompensation><tt:Brightness>10</tt:Brightness>'),
        ]
        for what, xml in refused:
            with self.subTest(what):
                self.assertFault(f'<timg:SetImagingSettings>{source}<timg:ImagingSettings>{xml}'
                                 '</timg:ImagingSettings></timg:SetImagingSettings>',
                                 SENDER, [ter('InvalidArgVal'), ter('SettingsInvalid')])
        # All or none: nothing of the refused writes was kept.
        self.assertEqual(ET.tostring(settings()), ET.tostring(after))
        for op in ('GetImagingSettings', 'GetOptions', 'GetStatus', 'GetMoveOptions'):
            with self.subTest(op):
                self.assertFault(f'<timg:{op}><timg:VideoSourceToken>7</timg:VideoSourceToken></timg:{op}>',
                                 SENDER, [ter('InvalidArgVal'), ter('NoSource')])

    def test_imaging_options_and_focus(self):
        source = '<timg:VideoSourceToken>0</timg:VideoSourceToken>'
        o = self.call(f'<timg:GetOptions>{source}</timg:GetOptions>').find('timg:ImagingOptions', NS)
        self.assertEqual((text(o, 'tt:Brightness/tt:Min'), text(o, 'tt:Brightness/tt:Max')), ('0', '100'))
        self.assertEqual([m.text for m in o.findall('tt:IrCutFilterModes', NS)], ['ON', 'OFF', 'AUTO'])
        self.assertEqual([m.text for m in o.findall('tt:WhiteBalance/tt:Mode', NS)], ['AUTO', 'MANUAL'])
        self.assertEqual(text(o, 'tt:Focus/tt:DefaultSpeed/tt:Max'), '1')
        # The lens has no focus drive: no move options, no focus status, and
        # a move is refused.
        moves = self.call(f'<timg:GetMoveOptions>{source}</timg:GetMoveOptions>').find('timg:MoveOptions', NS)
        self.assertEqual(list(moves), [])
        status = self.call(f'<timg:GetStatus>{source}</timg:GetStatus>').find('timg:Status', NS)
        self.assertEqual(list(status), [])
        for body in (f'<timg:Move>{source}<timg:Focus><tt:Continuous><tt:Speed>0.5</tt:Speed></tt:Continuous>'
                     '</timg:Focus></timg:Move>', f'<timg:Stop>{source}</timg:Stop>'):
            with self.subTest(body.split('>')[0]):
                self.assertFault(body, RECEIVER, [ter('ActionNotSupported'), ter('NoImagingForSource')])


class PtzDisabledTest(CameraDaemonTest):
    """A camera whose PTZ is switched off for its image source serves no
    PTZ, and its profiles hold none."""

    @classmethod
    def prepare(cls):
        cls.camera.set_parameter('root.PTZ.ImageSource.I0.PTZEnabled', 'false')

    def test_no_ptz_is_served(self):
        client = self.daemon.client()
        try:
            r = client.call('<tds:GetServices><tds:IncludeCapability>false</tds:IncludeCapability></tds:GetServices>')
            listed = {text(s, 'tds:Namespace') for s in r.findall('tds:Service', NS)}
            self.assertNotIn(NS['tptz'], listed)
            self.assertIn(NS['timg'], listed)
            with self.assertRaises(Fault) as cm:
                client.call('<tds:GetCapabilities><tds:Category>PTZ</tds:Category></tds:GetCapabilities>')
            self.assertEqual(cm.exception.subcodes, [ter('ActionNotSupported'), ter('NoSuchService')])
            r = client.call('<tds:GetCapabilities/>')
            self.assertIsNone(r.find('tds:Capabilities/tt:PTZ', NS))
            scopes = [text(s, 'tt:ScopeItem') for s in client.call('<tds:GetScopes/>').findall('tds:Scopes', NS)]
            self.assertNotIn('onvif://www.onvif.org/type/ptz', scopes)
            for body in ('<tptz:GetNodes/>', '<tptz:GetStatus><tptz:ProfileToken>Profile_1</tptz:ProfileToken>'
                         '</tptz:GetStatus>'):
                with self.subTest(body), self.assertRaises(Fault) as cm:
                    client.call(body.replace('<tptz:GetNodes/>', f'<tptz:GetNodes xmlns:tptz="{NS["tptz"]}"/>')
                                .replace('<tptz:GetStatus>', f'<tptz:GetStatus xmlns:tptz="{NS["tptz"]}">'),
                                path=SERVICES)
                # As a service the device does not know at all.
                self.assertEqual((cm.exception.code, cm.exception.subcodes), (SENDER, [ter('UnknownAction')]))
            r = client.call('<trt:GetProfiles/>', path=SERVICES)
            self.assertEqual([p.find('tt:PTZConfiguration', NS) for p in r.findall('trt:Profiles', NS)], [None, None])
            with self.assertRaises(Fault) as cm:
                client.call('<trt:AddPTZConfiguration><trt:ProfileToken>Profile_1</trt:ProfileToken>'
                            '<trt:ConfigurationToken>PTZConfiguration_1</trt:ConfigurationToken>'
                            '</trt:AddPTZConfiguration>', path=SERVICES)
            self.assertEqual(cm.exception.subcodes, [ter('ActionNotSupported'), ter('PTZNotSupported')])
        finally:
            client.close()


if __name__ == '__main__':
    unittest.main()
