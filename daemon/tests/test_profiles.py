#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: media profiles created and deleted through the media and
media2 services, on a camera of their own: what both services list, the
stream a created profile gets, the media configuration file the daemon
writes, and the refusals."""
import configparser
import contextlib
import io
import os
import queue
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import Camera, CameraDaemonTest, Daemon, warnings_in  # noqa: E402
import onvif_client  # noqa: E402
from onvif_client import NS, Fault, text  # noqa: E402

SENDER = (NS['s'], 'Sender')
RECEIVER = (NS['s'], 'Receiver')
SERVICES = '/onvif/services'
FIXED = ['Profile_1', 'Profile_2']


def ter(name):
    return (NS['ter'], name)


def create(name, token=None):
    return (f'<trt:CreateProfile><trt:Name>{name}</trt:Name>' +
            (f'<trt:Token>{token}</trt:Token>' if token is not None else '') + '</trt:CreateProfile>')


def create2(name, *refs):
    return (f'<tr2:CreateProfile><tr2:Name>{name}</tr2:Name>' +
            ''.join(f'<tr2:Configuration><tr2:Type>{t}</tr2:Type>' + (f'<tr2:Token>{c}</tr2:Token>' if c else '') +
                    '</tr2:Configuration>' for t, c in refs) + '</tr2:CreateProfile>')


class ProfilesTest(CameraDaemonTest):
    rtsp_viewer = True
    path = '/onvif/services'

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.media_conf = os.path.join(cls.daemon.dir.name, 'etc', 'upper', 'ws', 'onvif', 'media', 'media.conf')

    def tearDown(self):
        # Every test starts from the camera's own profiles.
        for token in self.listed()[len(FIXED):]:
            self.call(f'<tr2:DeleteProfile><tr2:Token>{token}</tr2:Token></tr2:DeleteProfile>')
        self.assertEqual(self.listed(), FIXED)
        super().tearDown()

    def listed(self):
        """The tokens of media's GetProfiles, after checking that media2 lists
        the same with the same fixed attributes."""
        media = [(p.get('token'), p.get('fixed'))
                 for p in self.call('<trt:GetProfiles/>').findall('trt:Profiles', NS)]
        media2 = [(p.get('token'), p.get('fixed'))
                  for p in self.call('<tr2:GetProfiles/>').findall('tr2:Profiles', NS)]
        self.assertEqual(media, media2)
        return [t for t, _ in media]

    def fixed_attributes(self):
        return {p.get('token'): p.get('fixed') for p in self.call('<trt:GetProfiles/>').findall('trt:Profiles', NS)}

    def file_profiles(self):
        """The profile groups of the media configuration file: group -> its keys."""
        conf = configparser.ConfigParser(interpolation=None)
        conf.optionxform = str
        conf.read(self.media_conf)
        return {g: dict(conf[g]) for g in conf.sections() if g.startswith('WS.ONVIF.Media.Profile.')}

    def probe(self, token):
        """The codec and size of the profile's stream as ffprobe sees it."""
        r = self.call('<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>'
                      '<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>'
                      f'<trt:ProfileToken>{token}</trt:ProfileToken></trt:GetStreamUri>')
        uri = text(r, 'trt:MediaUri/tt:Uri').replace('rtsp://', f'rtsp://viewer:{self.rtsp_password}@', 1)
        out = subprocess.run(['ffprobe', '-v', 'error', '-rtsp_transport', 'tcp', '-select_streams', 'v:0',
                              '-show_entries', 'stream=codec_name,width,height', '-of', 'csv=p=0', uri],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout.strip()

    def maximum(self):
        media = self.call('<trt:GetServiceCapabilities/>').find('trt:Capabilities/trt:ProfileCapabilities', NS)
        media2 = self.call('<tr2:GetServiceCapabilities/>').find('tr2:Capabilities/tr2:ProfileCapabilities', NS)
        self.assertEqual(media.get('MaximumNumberOfProfiles'), media2.get('MaximumNumberOfProfiles'))
        return int(media.get('MaximumNumberOfProfiles'))

    def test_a_created_profile_streams_and_is_deleted(self):
        before = self.file_profiles()
        events = self.profile_events()
        r = self.call(create('Extra stream', 'Extra-1')).find('trt:Profile', NS)
        self.assertEqual((r.get('token'), r.get('fixed'), text(r, 'tt:Name')), ('Extra-1', 'false', 'Extra stream'))
        self.assertEqual([c.tag for c in r if c.tag != f'{{{NS["tt"]}}}Name'], [], 'a new profile is empty')
        made = self.call(create('Made token')).find('trt:Profile', NS).get('token')
        self.assertNotIn(made, FIXED + ['Extra-1'])
        self.assertEqual(self.listed(), FIXED + ['Extra-1', made])
        self.assertEqual(self.fixed_attributes(), {'Profile_1': 'true', 'Profile_2': 'true', 'Extra-1': 'false',
                                                   made: 'false'})
        # The file keeps the camera's profiles as they were and marks the new ones.
        after = self.file_profiles()
        self.assertEqual({g: k for g, k in after.items() if g in before}, before)
        self.assertEqual(sorted((k['Token'], k['Name'], k.get('Fixed')) for g, k in after.items() if g not in before),
                         sorted([('Extra-1', 'Extra stream', 'false'), (made, 'Made token', 'false')]))
        self.assertEqual(self.camera.parameter('root.Media.Profile.Extra-1.Name'), 'Extra stream')

        # With a source and the JPEG encoder it has a stream of its own.
        self.assertFault('<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>'
                         '<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>'
                         '<trt:ProfileToken>Extra-1</trt:ProfileToken></trt:GetStreamUri>',
                         RECEIVER, [ter('Action'), ter('IncompleteConfiguration')])
        self.call('<trt:AddVideoSourceConfiguration><trt:ProfileToken>Extra-1</trt:ProfileToken>'
                  '<trt:ConfigurationToken>0</trt:ConfigurationToken></trt:AddVideoSourceConfiguration>')
        self.call('<trt:AddVideoEncoderConfiguration><trt:ProfileToken>Extra-1</trt:ProfileToken>'
                  '<trt:ConfigurationToken>VideoEncoder_2</trt:ConfigurationToken></trt:AddVideoEncoderConfiguration>')
        self.assertEqual(self.probe('Extra-1'), 'mjpeg,640,360')

        self.call('<tr2:DeleteProfile><tr2:Token>Extra-1</tr2:Token></tr2:DeleteProfile>')
        self.call(f'<trt:DeleteProfile><trt:ProfileToken>{made}</trt:ProfileToken></trt:DeleteProfile>')
        self.assertEqual(self.listed(), FIXED)
        self.assertEqual(self.file_profiles(), before)
        self.assertEqual(self.camera.parameter('root.Media.Profile.Extra-1.Name'), 'Param Not Available')
        self.assertFault('<trt:GetProfile><trt:ProfileToken>Extra-1</trt:ProfileToken></trt:GetProfile>',
                         SENDER, [ter('InvalidArgVal'), ter('NoProfile')])
        # Each creation, change and deletion was announced.
        self.assertEqual(sorted(events(6)), sorted(['Extra-1'] * 4 + [made] * 2))

    def profile_events(self):
        """Starts watching the camera's events; the returned function waits
        for n media profile change events and gives their tokens."""
        monitor = self.camera.watch("type='signal',interface='com.zemb.EventSystem',member='Event'")
        lines = queue.Queue()
        reader = threading.Thread(target=lambda: [lines.put(line) for line in monitor.stdout], daemon=True)
        reader.start()

        def stop():
            if monitor.poll() is None:
                monitor.terminate()
                monitor.wait()
            reader.join()
            monitor.stdout.close()
        self.addCleanup(stop)

        def tokens(n):
            # An Event signal's strings: its topic, its operation, then the
            # names and values of its items.
            found, topic, token_next = [], False, False
            try:
                while len(found) < n:
                    line = lines.get(timeout=30).strip()
                    if line.startswith('signal '):
                        topic = token_next = False
                    elif line.endswith('Media/ProfileChanged"'):
                        topic = True
                    elif topic and line == 'string "Token"':
                        token_next = True
                    elif token_next and line.startswith('string "'):
                        found.append(line[len('string "'):-1])
                        topic = token_next = False
            except queue.Empty:
                pass
            return found
        return tokens

    def test_media2_creates_with_its_configurations_or_not_at_all(self):
        token = text(self.call(create2('With parts', ('VideoSource', '0'), ('All', None),
                                       ('VideoEncoder', 'VideoEncoder_1'))), 'tr2:Token')
        p = self.call(f'<tr2:GetProfiles><tr2:Token>{token}</tr2:Token><tr2:Type>All</tr2:Type></tr2:GetProfiles>'
                      ).find('tr2:Profiles', NS)
        self.assertEqual((p.get('fixed'), text(p, 'tr2:Name'),
                          p.find('tr2:Configurations/tr2:VideoSource', NS).get('token'),
                          p.find('tr2:Configurations/tr2:VideoEncoder', NS).get('token')),
                         ('false', 'With parts', '0', 'VideoEncoder_1'))
        self.assertEqual(self.listed(), FIXED + [token])
        before = self.file_profiles()
        # A configuration that cannot be added leaves no profile behind.
        no_config = [ter('InvalidArgVal'), ter('NoConfig')]
        for what, refs in (('no such encoder', [('VideoSource', '0'), ('VideoEncoder', 'nope')]),
                           ('no such source', [('VideoSource', 'nope')]),
                           ('a type the profiles do not hold', [('Metadata', '0')])):
            with self.subTest(what):
                self.assertFault(create2('Half', *refs), SENDER, no_config)
                self.assertEqual(self.listed(), FIXED + [token])
                self.assertEqual(self.file_profiles(), before)
        self.assertEqual(self.camera.parameter('root.Media.Profile.Profile_4.Name'), 'Param Not Available')

    def test_refusals(self):
        self.call(create('Taken', 'Taken'))
        invalid = [ter('InvalidArgVal')]
        for what, body, code, subcodes in (
                ('a fixed profile\'s token', create('x', 'Profile_1'), SENDER, [ter('InvalidArgVal'),
                                                                               ter('ProfileExists')]),
                ('a created profile\'s token', create('x', 'Taken'), SENDER, [ter('InvalidArgVal'),
                                                                             ter('ProfileExists')]),
                ('a token with a dot', create('x', 'a.b'), SENDER, invalid),
                ('a token with a slash', create('x', 'a/b'), SENDER, invalid),
                ('a token with a space', create('x', 'a b'), SENDER, invalid),
                ('an empty token', create('x', ''), SENDER, invalid),
                # The library reads the file's tokens into 64 bytes.
                ('a token too long', create('x', 'T' * 64), SENDER, invalid),
                ('an empty name', create('', 'Fine'), SENDER, invalid),
                ('a name too long', create('N' * 65, 'Fine'), SENDER, invalid),
                ('an empty name in media2', create2(''), SENDER, invalid),
                ('deleting a fixed profile', '<trt:DeleteProfile><trt:ProfileToken>Profile_1</trt:ProfileToken>'
                 '</trt:DeleteProfile>', SENDER, [ter('InvalidArgVal'), ter('DeletionOfFixedProfile')]),
                ('deleting a fixed profile in media2', '<tr2:DeleteProfile><tr2:Token>Profile_2</tr2:Token>'
                 '</tr2:DeleteProfile>', SENDER, [ter('InvalidArgVal'), ter('DeletionOfFixedProfile')]),
                ('deleting no profile', '<trt:DeleteProfile><trt:ProfileToken>nope</trt:ProfileToken>'
                 '</trt:DeleteProfile>', SENDER, [ter('InvalidArgVal'), ter('NoProfile')]),
                ('deleting no profile in media2', '<tr2:DeleteProfile><tr2:Token>Fine</tr2:Token>'
                 '</tr2:DeleteProfile>', SENDER, [ter('InvalidArgVal'), ter('NoProfile')])):
            with self.subTest(what):
                self.assertFault(body, code, subcodes)
        self.assertEqual(self.listed(), FIXED + ['Taken'])
        # The longest token and name are taken.
        self.call(create('N' * 64, 'T' * 63))
        self.assertEqual(self.listed(), FIXED + ['Taken', 'T' * 63])

    def test_profiles_up_to_the_maximum(self):
        most = self.maximum()
        self.assertGreater(most, len(FIXED))
        for i in range(most - len(FIXED)):
            self.call(create(f'Extra {i}') if i % 2 else create2(f'Extra {i}'))
        self.assertEqual(len(self.listed()), most)
        for body in (create('One more'), create('One more', 'More'), create2('One more')):
            with self.subTest(body):
                self.assertFault(body, RECEIVER, [ter('Action'), ter('MaxNVTProfiles')])
        # A deletion makes room again.
        last = self.listed()[-1]
        self.call(f'<trt:DeleteProfile><trt:ProfileToken>{last}</trt:ProfileToken></trt:DeleteProfile>')
        self.call(create('One more', 'More'))
        self.assertEqual(self.listed()[-1], 'More')

    def test_the_client_check_passes_beside_an_empty_created_profile(self):
        self.call(create('Empty', 'Empty'))
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            ok = onvif_client.check(self.daemon.device_url, 'admin', self.daemon.users['admin'])
        self.assertTrue(ok, out.getvalue())
        self.assertNotIn('FAILED', out.getvalue())
        self.assertIn('Empty (Empty): created, incomplete', out.getvalue())

    def test_concurrent_creations_take_distinct_tokens_and_groups(self):
        n = self.maximum() - len(FIXED)
        tokens, errors = queue.Queue(), queue.Queue()

        def one(i):
            client = self.daemon.client()
            try:
                body = create2(f'Concurrent {i}') if i % 2 else create(f'Concurrent {i}')
                r = client.call(body, path=SERVICES)
                tokens.put(text(r, 'tr2:Token') if i % 2 else r.find('trt:Profile', NS).get('token'))
            except Exception as e:  # noqa: BLE001 - reported below
                errors.put(e)
            finally:
                client.close()
        threads = [threading.Thread(target=one, args=(i,)) for i in range(n)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertTrue(errors.empty(), list(errors.queue))
        made = list(tokens.queue)
        self.assertEqual(len(set(made)), n, made)
        self.assertEqual(sorted(self.listed()[len(FIXED):]), sorted(made))
        created = [k['Token'] for k in self.file_profiles().values() if k.get('Fixed') == 'false']
        self.assertEqual(sorted(created), sorted(made))


class UnwritableFileTest(unittest.TestCase):
    """A media configuration file the daemon cannot replace: the creation
    fails and leaves nothing behind in the camera."""

    def test_the_camera_group_goes_again(self):
        camera = Camera()
        daemon = Daemon(camera=camera)
        media_conf = os.path.join(daemon.dir.name, 'etc', 'upper', 'ws', 'onvif', 'media', 'media.conf')
        client = daemon.client()
        try:
            with open(media_conf) as f:
                before = f.read()
            # The new file cannot be created where a directory has its name.
            os.mkdir(media_conf + '.new')
            for body in (create('Blocked', 'Blocked'), create2('Blocked')):
                with self.subTest(body):
                    with self.assertRaises(Fault) as cm:
                        client.call(body, path=SERVICES)
                    self.assertEqual((cm.exception.code, cm.exception.subcodes), (RECEIVER, [ter('Action')]))
            self.assertEqual(camera.parameter('root.Media.Profile.Blocked.Name'), 'Param Not Available')
            self.assertEqual(camera.parameter('root.Media.Profile.Profile_3.Name'), 'Param Not Available')
            with open(media_conf) as f:
                self.assertEqual(f.read(), before)
            self.assertEqual([p.get('token') for p in client.call('<trt:GetProfiles/>', path=SERVICES).findall(
                'trt:Profiles', NS)], FIXED)
        finally:
            client.close()
            rc, log = daemon.stop()
            camera.stop()
        self.assertEqual(rc, 0, log)
        warned = warnings_in(log)
        self.assertEqual(len(warned), 2, log)
        self.assertTrue(all('media profiles: cannot create ' in w and 'media.conf.new' in w for w in warned), log)


if __name__ == '__main__':
    unittest.main(verbosity=2)
