#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: the users operations (GetUsers, CreateUsers, DeleteUsers,
SetUser) and HTTP Digest, through the daemon and the emulated camera: each
change is what the next request authenticates with, each refusal has its
ONVIF fault, the users file survives a restart and a change cut off before
its rename; Digest with a client of our own (SHA-256 and MD5, refusals,
replays, both schemes at once) and with curl --digest; a brute-force run
from one address slows that address only."""
import hashlib
import http.client
import os
import re
import shutil
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import RECEIVER, SENDER, Camera, CameraDaemonTest, Daemon, rss_kb, stop_cleanly  # noqa: E402
from onvif_client import NS, Fault, envelope, parse_answer, text, username_token  # noqa: E402

PATH = '/onvif/device_service'


def ter(name):
    return (NS['ter'], name)


def user_xml(name, password=None, level='User'):
    pw = '' if password is None else f'<tt:Password>{password}</tt:Password>'
    return f'<tds:User><tt:Username>{name}</tt:Username>{pw}<tt:UserLevel>{level}</tt:UserLevel></tds:User>'


def users_of(client):
    r = client.call('<tds:GetUsers/>')
    return {text(u, 'tt:Username'): text(u, 'tt:UserLevel') for u in r.findall('tds:User', NS)}


def challenges(headers):
    """The Digest challenges of a 401, as dicts of their parameters."""
    out = []
    for value in headers.get_all('WWW-Authenticate') or []:
        scheme, _, rest = value.partition(' ')
        params = dict((k, v.strip('"')) for k, v in re.findall(r'(\w+)=("[^"]*"|[^,\s]+)', rest))
        out.append(dict(params, scheme=scheme))
    return out


def digest_authorization(ch, user, password, nc=1, uri=PATH, algorithm=None, realm=None, qop='auth', method='POST'):
    """An Authorization header answering challenge ch (RFC 7616)."""
    algorithm = algorithm or ch.get('algorithm', 'MD5')
    h = (lambda s: hashlib.sha256(s.encode()).hexdigest()) if algorithm.upper() == 'SHA-256' else \
        (lambda s: hashlib.md5(s.encode()).hexdigest())
    realm = ch['realm'] if realm is None else realm
    cnonce = os.urandom(8).hex()
    ncs = f'{nc:08x}'
    ha1, ha2 = h(f'{user}:{realm}:{password}'), h(f'{method}:{uri}')
    response = h(f'{ha1}:{ch["nonce"]}:{ncs}:{cnonce}:{qop}:{ha2}' if qop else f'{ha1}:{ch["nonce"]}:{ha2}')
    out = (f'Digest username="{user}", realm="{realm}", nonce="{ch["nonce"]}", uri="{uri}", '
           f'response="{response}", algorithm={algorithm}, opaque="{ch["opaque"]}"')
    if qop:
        out += f', qop={qop}, nc={ncs}, cnonce="{cnonce}"'
    return out


class Http:
    """One connection for raw requests, from a chosen source address."""

    def __init__(self, port, source='127.0.0.1'):
        self.conn = http.client.HTTPConnection('127.0.0.1', port, timeout=10, source_address=(source, 0))

    def post(self, body, authorization=None, header=''):
        headers = {'Content-Type': 'application/soap+xml; charset=utf-8'}
        if authorization is not None:
            headers['Authorization'] = authorization
        self.conn.request('POST', PATH, body=envelope(body, header), headers=headers)
        resp = self.conn.getresponse()
        return resp.status, resp.headers, resp.read()

    def close(self):
        self.conn.close()


class UsersTest(CameraDaemonTest):
    def setUp(self):
        super().setUp()
        self.admin = self.client

    def test_get_users_gives_names_and_levels_and_never_a_password(self):
        r = self.admin.call('<tds:GetUsers/>')
        self.assertEqual(users_of(self.admin), {'admin': 'Administrator', 'operator': 'Operator', 'user': 'User'})
        self.assertEqual(r.findall('.//tt:Password', NS), [])
        self.assertEqual(r.findall('tds:User', NS)[0].find('tt:Password', NS), None)

    def test_a_change_is_what_the_next_request_authenticates_with(self):
        self.admin.call('<tds:CreateUsers>' + user_xml('alice', 'first-pass', 'Operator') + '</tds:CreateUsers>')
        self.assertEqual(users_of(self.admin)['alice'], 'Operator')
        alice = self.daemon.client('alice', 'first-pass')
        alice.call('<tds:GetDeviceInformation/>')
        # An operator may not read the users (READ_SYSTEM_SECRET).
        self.assertFault('<tds:GetUsers/>', SENDER, [ter('NotAuthorized')], alice)

        self.admin.call('<tds:SetUser>' + user_xml('alice', 'second-pass', 'Administrator') + '</tds:SetUser>')
        self.assertFault('<tds:GetDeviceInformation/>', SENDER, [ter('NotAuthorized')], alice)
        alice = self.daemon.client('alice', 'second-pass')
        self.assertIn('admin', users_of(alice))

        self.admin.call('<tds:DeleteUsers><tds:Username>alice</tds:Username></tds:DeleteUsers>')
        self.assertFault('<tds:GetDeviceInformation/>', SENDER, [ter('NotAuthorized')], alice)
        self.assertNotIn('alice', users_of(self.admin))
        alice.close()

    def test_each_refusal_has_its_fault_and_changes_nothing(self):
        before = users_of(self.admin)
        cases = [
            ('an existing name', '<tds:CreateUsers>' + user_xml('new1', 'p') + user_xml('operator', 'p') +
             '</tds:CreateUsers>', SENDER, [ter('OperationProhibited'), ter('UsernameClash')]),
            ('a name too long', '<tds:CreateUsers>' + user_xml('n' * 33, 'p') + '</tds:CreateUsers>',
             SENDER, [ter('OperationProhibited'), ter('UsernameTooLong')]),
            ('an empty name', '<tds:CreateUsers>' + user_xml('', 'p') + '</tds:CreateUsers>',
             SENDER, [ter('OperationProhibited'), ter('UsernameTooShort')]),
            ('a password too long', '<tds:CreateUsers>' + user_xml('new1', 'p' * 65) + '</tds:CreateUsers>',
             SENDER, [ter('OperationProhibited'), ter('PasswordTooLong')]),
            ('no password', '<tds:CreateUsers>' + user_xml('new1') + '</tds:CreateUsers>',
             SENDER, [ter('OperationProhibited'), ter('Password')]),
            ('level Anonymous', '<tds:CreateUsers>' + user_xml('new1', 'p', 'Anonymous') + '</tds:CreateUsers>',
             SENDER, [ter('OperationProhibited'), ter('AnonymousNotAllowed')]),
            ('too many users', '<tds:CreateUsers>' + ''.join(user_xml(f'many{i}', 'p') for i in range(30)) +
             '</tds:CreateUsers>', RECEIVER, [ter('Action'), ter('TooManyUsers')]),
            ('delete nobody', '<tds:DeleteUsers><tds:Username>user</tds:Username><tds:Username>nobody</tds:Username>'
             '</tds:DeleteUsers>', SENDER, [ter('InvalidArgVal'), ter('UsernameMissing')]),
            ('delete the last administrator', '<tds:DeleteUsers><tds:Username>admin</tds:Username></tds:DeleteUsers>',
             SENDER, [ter('InvalidArgVal'), ter('FixedUser')]),
            ('demote the last administrator', '<tds:SetUser>' + user_xml('admin', 'p', 'User') + '</tds:SetUser>',
             SENDER, [ter('InvalidArgVal'), ter('FixedUser')]),
            ('set nobody', '<tds:SetUser>' + user_xml('user', 'p') + user_xml('nobody', 'p') + '</tds:SetUser>',
             SENDER, [ter('InvalidArgVal'), ter('UsernameMissing')]),
            ('clear a password', '<tds:SetUser>' + user_xml('user') + '</tds:SetUser>',
             SENDER, [ter('OperationProhibited'), ter('PasswordTooWeak')]),
        ]
        for name, body, code, subcodes in cases:
            with self.subTest(name):
                f = self.assertFault(body, code, subcodes)
                self.assertNotIn('p' * 65, (f.reason or '') + (f.detail or ''))
                self.assertEqual(users_of(self.admin), before)
        # The users' own passwords still work.
        self.daemon.client('user').call('<tds:GetDeviceInformation/>')

    def test_the_users_file_is_the_daemons_alone_and_holds_no_clear_password(self):
        path = os.path.join(self.daemon.state_dir, 'users')
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        with open(path) as f:
            content = f.read()
        for password in self.daemon.users.values():
            self.assertNotIn(password, content)
        self.assertNotIn(self.daemon.users['admin'], self.daemon.log())

    def test_user_changes_keep_the_memory_bounded_and_the_tokens_seen(self):
        # Each change makes new replay caches for the users (about 5 MiB in
        # all); the old ones must go back to the system, whichever worker
        # served the change.
        def changes(n, tag):
            for i in range(n):
                self.admin.call('<tds:CreateUsers>' + user_xml(f'{tag}{i}', 'pass', 'User') + '</tds:CreateUsers>')
                self.admin.call(f'<tds:DeleteUsers><tds:Username>{tag}{i}</tds:Username></tds:DeleteUsers>')

        seen = username_token('admin', self.daemon.users['admin'])
        self.admin.call('<tds:GetDeviceInformation/>', header=seen)
        # A few first, for the tables that are made once.
        changes(2, 'warm')
        before = rss_kb(self.daemon.proc.pid)
        changes(50, 'change')
        after = rss_kb(self.daemon.proc.pid)
        print(f'\n100 user changes: daemon RSS {before} -> {after} kB', file=sys.stderr)
        # AddressSanitizer's allocator and shadow memory keep some pages of
        # their own; 5 MB a change would still be far beyond either bound.
        with open(f'/proc/{self.daemon.proc.pid}/maps') as f:
            bound = 16384 if 'libasan' in f.read() else 4096
        self.assertLess(after - before, bound, (before, after))
        # admin stayed throughout: the token it used before is still a replay.
        with self.assertRaises(Fault) as cm:
            self.admin.call('<tds:GetDeviceInformation/>', header=seen)
        self.assertEqual(cm.exception.subcodes, [ter('NotAuthorized')])
        self.assertEqual(users_of(self.admin), {'admin': 'Administrator', 'operator': 'Operator', 'user': 'User'})


class RestartTest(unittest.TestCase):
    """The users file across restarts, and what a cut-off change leaves."""

    def setUp(self):
        self.camera = Camera()
        self.state = os.path.join(self.camera.dir.name, 'state')

    def tearDown(self):
        self.camera.stop()

    def start(self, **users):
        return Daemon(camera=self.camera, users=users or None, state_dir=self.state,
                      levels={name: 'Administrator' for name in users} if users else None)

    def test_changes_survive_a_restart_and_the_configuration_seeds_the_first_start_only(self):
        d = self.start()
        d.client().call('<tds:CreateUsers>' + user_xml('kept', 'kept-pass', 'Operator') + '</tds:CreateUsers>')
        rc, log = d.stop()
        self.assertEqual(rc, 0, log)
        # Other users in the configuration: the file's users are the device's.
        d = self.start(someone='else')
        try:
            c = d.client('kept', 'kept-pass')
            c.call('<tds:GetDeviceInformation/>')
            with self.assertRaises(Fault):
                d.client('someone', 'else').call('<tds:GetDeviceInformation/>')
        finally:
            d.stop()

    def test_a_change_cut_off_before_its_rename_leaves_the_old_users(self):
        d = self.start()
        admin = d.users['admin']
        d.stop()
        # What a daemon killed between writing the new file and renaming it
        # leaves: the old file, and a new one beside it (here torn).
        with open(os.path.join(self.state, 'users.new'), 'w') as f:
            f.write('kiv-onvif-users 1\nAdministrator YWRt')
        d = self.start()
        try:
            self.assertEqual(users_of(d.client('admin', admin)), {'admin': 'Administrator', 'operator': 'Operator',
                                                                  'user': 'User'})
            self.assertFalse(os.path.exists(os.path.join(self.state, 'users.new')))
        finally:
            d.stop()

    def test_a_file_that_cannot_be_parsed_or_that_others_may_read_stops_the_daemon(self):
        os.makedirs(self.state, mode=0o700)
        path = os.path.join(self.state, 'users')
        d = self.start()
        d.stop()
        for content, mode, message in [
            ('kiv-onvif-users 1\nRoot YQ== Yg==\n', 0o600,
             f'{path}:2: the level must be Administrator, Operator or User'),
            (None, 0o644, f'{path} holds passwords and is open to others (mode 0644): refused; it must be readable '
             'by the daemon only (chmod 600)'),
        ]:
            with self.subTest(message):
                if content is not None:
                    with open(path, 'w') as f:
                        f.write(content)
                os.chmod(path, mode)
                with self.assertRaises(RuntimeError) as cm:
                    self.start()
                self.assertIn(message, str(cm.exception))


class DigestTest(CameraDaemonTest):
    def setUp(self):
        super().setUp()
        self.http = Http(self.daemon.port)

    def tearDown(self):
        self.http.close()
        super().tearDown()

    def challenge(self, algorithm='SHA-256'):
        status, headers, _ = self.http.post('<tds:GetDeviceInformation/>')
        self.assertEqual(status, 401)
        return next(c for c in challenges(headers) if c['algorithm'] == algorithm)

    def test_no_credentials_get_the_challenges_in_order_and_open_operations_need_none(self):
        status, headers, body = self.http.post('<tds:GetDeviceInformation/>')
        self.assertEqual(status, 401)
        got = challenges(headers)
        self.assertEqual([(c['scheme'], c['algorithm'], c['qop'], c['realm']) for c in got],
                         [('Digest', 'SHA-256', 'auth', 'kiv-onvif'), ('Digest', 'MD5', 'auth', 'kiv-onvif')])
        self.assertNotIn('stale', got[0])
        with self.assertRaises(Fault) as cm:
            parse_answer(status, body)
        self.assertEqual(cm.exception.subcodes, [ter('NotAuthorized')])
        status, _, _ = self.http.post('<tds:GetSystemDateAndTime/>')
        self.assertEqual(status, 200)

    def test_answers(self):
        admin = self.daemon.users['admin']
        cases = [
            ('SHA-256', dict(algorithm='SHA-256'), 200),
            ('MD5', dict(algorithm='MD5'), 200),
            ('wrong password', dict(password='wrong'), 401),
            ('wrong realm', dict(realm='other'), 401),
            ('no qop', dict(qop=None), 401),
            ('another uri', dict(uri='/onvif/services'), 401),
            ('unknown user', dict(user='nobody'), 401),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                args = dict(user='admin', password=admin)
                args.update(change)
                user, password = args.pop('user'), args.pop('password')
                auth = digest_authorization(self.challenge(), user, password, **args)
                status, headers, body = self.http.post('<tds:GetDeviceInformation/>', auth)
                self.assertEqual(status, expected, body)
                if expected == 200:
                    self.assertIsNotNone(parse_answer(status, body).find('tds:SerialNumber', NS))
                else:
                    self.assertEqual([c['algorithm'] for c in challenges(headers)], ['SHA-256', 'MD5'])
                    self.assertNotIn(admin, body.decode())

    def test_a_nonce_count_is_used_once(self):
        ch = self.challenge()
        auth = digest_authorization(ch, 'admin', self.daemon.users['admin'], nc=1)
        self.assertEqual(self.http.post('<tds:GetDeviceInformation/>', auth)[0], 200)
        status, headers, _ = self.http.post('<tds:GetDeviceInformation/>', auth)
        self.assertEqual(status, 401)
        self.assertEqual(challenges(headers)[0].get('stale'), 'true')
        auth = digest_authorization(ch, 'admin', self.daemon.users['admin'], nc=2)
        self.assertEqual(self.http.post('<tds:GetDeviceInformation/>', auth)[0], 200)

    def test_the_access_policy_holds_for_digest_users(self):
        auth = digest_authorization(self.challenge(), 'user', self.daemon.users['user'])
        status, _, body = self.http.post('<tds:GetUsers/>', auth)
        with self.assertRaises(Fault) as cm:
            parse_answer(status, body)
        self.assertEqual(cm.exception.subcodes, [ter('NotAuthorized')])

    def test_a_request_with_both_schemes(self):
        """HTTP first; then the token too; the lower level of the two."""
        admin, user = self.daemon.users['admin'], self.daemon.users['user']
        # Digest for admin, token for user: User's level, which may not read the users.
        status, _, body = self.http.post('<tds:GetUsers/>', digest_authorization(self.challenge(), 'admin', admin),
                                         header=username_token('user', user))
        with self.assertRaises(Fault) as cm:
            parse_answer(status, body)
        self.assertEqual(cm.exception.subcodes, [ter('NotAuthorized')])
        # Both admin: served.
        status, _, body = self.http.post('<tds:GetUsers/>', digest_authorization(self.challenge(), 'admin', admin),
                                         header=username_token('admin', admin))
        self.assertEqual(status, 200, body)
        # A wrong token beside right Digest credentials is refused.
        status, _, body = self.http.post('<tds:GetDeviceInformation/>',
                                         digest_authorization(self.challenge(), 'admin', admin),
                                         header=username_token('admin', 'wrong'))
        with self.assertRaises(Fault) as cm:
            parse_answer(status, body)
        self.assertEqual(cm.exception.subcodes, [ter('NotAuthorized')])
        # Wrong Digest credentials beside a right token: the challenge, and
        # the token is not looked at (so not used up) until Digest passes.
        token = username_token('admin', admin)
        status, _, _ = self.http.post('<tds:GetDeviceInformation/>',
                                      digest_authorization(self.challenge(), 'admin', 'wrong'), header=token)
        self.assertEqual(status, 401)
        status, _, body = self.http.post('<tds:GetDeviceInformation/>',
                                         digest_authorization(self.challenge(), 'admin', admin), header=token)
        self.assertEqual(status, 200, body)

    def test_curl_digest(self):
        curl = shutil.which('curl')
        self.assertIsNotNone(curl, 'curl is required (scripts/test installs it)')
        out = subprocess.run([curl, '-s', '--digest', '-u', f'admin:{self.daemon.users["admin"]}',
                              '-H', 'Content-Type: application/soap+xml; charset=utf-8',
                              '--data-binary', envelope('<tds:GetDeviceInformation/>').decode(),
                              '-w', '\n%{http_code}', self.daemon.device_url],
                             capture_output=True, text=True, timeout=30)
        body, _, code = out.stdout.rpartition('\n')
        self.assertEqual(code, '200', out.stdout + out.stderr)
        self.assertIsNotNone(parse_answer(200, body.encode()).find('tds:SerialNumber', NS))

    def test_capabilities_tell_which_schemes_and_limits(self):
        status, headers, body = self.http.post('<tds:GetServiceCapabilities/>')
        security = parse_answer(status, body).find('tds:Capabilities/tds:Security', NS)
        self.assertEqual({k: security.get(k) for k in ('UsernameToken', 'HttpDigest', 'MaxUsers',
                                                       'MaxUserNameLength', 'MaxPasswordLength')},
                         {'UsernameToken': 'true', 'HttpDigest': 'true', 'MaxUsers': '32',
                          'MaxUserNameLength': '32', 'MaxPasswordLength': '64'})


class BruteForceTest(unittest.TestCase):
    """Wrong passwords from one address (KIV_BRUTE_FORCE of them, 300 by
    default): after a burst that address waits (429), while the right
    password from another address is served throughout."""

    def test_one_address_is_slowed_down_and_no_one_else(self):
        camera = Camera()
        daemon = Daemon(camera=camera)
        try:
            admin = daemon.users['admin']
            attacker, other = Http(daemon.port, '127.0.0.1'), Http(daemon.port, '127.0.0.2')
            status, headers, _ = attacker.post('<tds:GetDeviceInformation/>')
            ch = challenges(headers)[0]
            counts = {}
            for i in range(int(os.environ.get('KIV_BRUTE_FORCE', '300'))):
                status, headers, _ = attacker.post('<tds:GetDeviceInformation/>',
                                                   digest_authorization(ch, 'admin', f'guess{i}'))
                counts[status] = counts.get(status, 0) + 1
                if i % 50 == 0:
                    # The right user from elsewhere, in the middle of it.
                    s, h, _ = other.post('<tds:GetDeviceInformation/>')
                    auth = digest_authorization(challenges(h)[0], 'admin', admin)
                    self.assertEqual(other.post('<tds:GetDeviceInformation/>', auth)[0], 200)
            self.assertEqual(set(counts), {401, 429})
            self.assertLessEqual(counts[401], 20, counts)
            self.assertIsNotNone(headers.get('Retry-After'))
            # The attacker's address waits even with the right password.
            status, _, _ = attacker.post('<tds:GetDeviceInformation/>', digest_authorization(ch, 'admin', admin))
            self.assertEqual(status, 429)
            attacker.close()
            other.close()
        finally:
            stop_cleanly(daemon, camera)


if __name__ == '__main__':
    unittest.main(verbosity=2)
