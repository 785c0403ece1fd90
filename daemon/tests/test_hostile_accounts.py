#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""End to end: what an account, or someone guessing at one, can do to
everyone else. One class per kind of attack. The default run is short;
KIV_HOSTILE_LONG=1 runs each flood at full size. The script runs in a
network namespace of its own (only loopback), which it enters itself: the
push cases aim consumers at other hosts' addresses, and a daemon that took
one must not reach them."""
import os
import sys

if os.environ.get('KIV_HOSTILE_NETNS') != '1':
    os.environ['KIV_HOSTILE_NETNS'] = '1'
    flags = '-n' if os.geteuid() == 0 else '-rn'
    os.execvp('unshare', ['unshare', flags, sys.executable, os.path.abspath(__file__)] + sys.argv[1:])

import base64  # noqa: E402
import datetime  # noqa: E402
import hashlib  # noqa: E402
import http.client  # noqa: E402
import http.server  # noqa: E402
import re  # noqa: E402
import select  # noqa: E402
import shutil  # noqa: E402
import signal  # noqa: E402
import socket  # noqa: E402
import subprocess  # noqa: E402
import tempfile  # noqa: E402
import threading  # noqa: E402
import time  # noqa: E402
import unittest  # noqa: E402
import urllib.parse  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import LEVELS, SENDER, Camera, CameraDaemonTest, CameraTest, Daemon, rss_kb, warnings_in  # noqa: E402
import onvif_client  # noqa: E402
from onvif_client import NS, Fault, envelope, text, username_token  # noqa: E402
from test_device_admin import set_time  # noqa: E402
from test_users import Http as UsersHttp, challenges, digest_authorization, user_xml, users_of  # noqa: E402
from rtsp_client import Rtsp, challenges as rtsp_challenges, digest as rtsp_digest  # noqa: E402

LONG = os.environ.get('KIV_HOSTILE_LONG') == '1'
# Under AddressSanitizer freed memory waits in a quarantine, which would
# read as growth: the daemon hands it back at once instead.
os.environ['ASAN_OPTIONS'] = (os.environ.get('ASAN_OPTIONS', '') +
                              ':quarantine_size_mb=0:thread_local_quarantine_size_kb=0').lstrip(':')
PATH = '/onvif/device_service'
# READ_SYSTEM: a user is needed, and the answer comes from the camera model.
NEEDS_USER = '<tds:GetDeviceInformation/>'
OPEN = '<tds:GetSystemDateAndTime/>'


def ter(name):
    return (NS['ter'], name)


class Http:
    """One kept-alive connection from a chosen loopback address."""

    def __init__(self, port, source='127.0.0.1'):
        self.conn = http.client.HTTPConnection('127.0.0.1', port, timeout=30, source_address=(source, 0))

    def request(self, method, path, body=None, headers=None):
        """(status, headers, body)."""
        self.conn.request(method, path, body=body, headers=headers or {})
        resp = self.conn.getresponse()
        return resp.status, resp.headers, resp.read()

    def soap(self, body, header='', authorization=None, extra=None, path=PATH):
        headers = {'Content-Type': 'application/soap+xml; charset=utf-8'}
        if authorization is not None:
            headers['Authorization'] = authorization
        headers.update(extra or {})
        return self.request('POST', path, envelope(body, header), headers)

    def close(self):
        self.conn.close()


def challenge_of(headers):
    """The parameters of the first Digest challenge of a 401."""
    value = (headers.get_all('WWW-Authenticate') or [''])[0]
    return dict((k, v.strip('"')) for k, v in re.findall(r'(\w+)=("[^"]*"|[^,\s]+)', value))


def digest(ch, user, password, nc=1, uri=PATH, method='POST'):
    """An Authorization header answering challenge ch (SHA-256 or MD5, qop=auth)."""
    algorithm = ch.get('algorithm', 'MD5')
    h = (lambda s: hashlib.sha256(s.encode()).hexdigest()) if algorithm == 'SHA-256' else \
        (lambda s: hashlib.md5(s.encode()).hexdigest())
    cnonce, ncs = os.urandom(8).hex(), f'{nc:08x}'
    ha1, ha2 = h(f'{user}:{ch["realm"]}:{password}'), h(f'{method}:{uri}')
    response = h(f'{ha1}:{ch["nonce"]}:{ncs}:{cnonce}:auth:{ha2}')
    return (f'Digest username="{user}", realm="{ch["realm"]}", nonce="{ch["nonce"]}", uri="{uri}", '
            f'response="{response}", algorithm={algorithm}, opaque="{ch["opaque"]}", qop=auth, nc={ncs}, '
            f'cnonce="{cnonce}"')


def fault_of(status, body):
    try:
        onvif_client.parse_answer(status, body)
    except Fault as f:
        return f
    return None


class DaemonTest(CameraTest):
    """The emulated camera for the class, and a daemon of its own for each
    test (the throttle remembers); settings: the daemon's [daemon] keys."""
    settings = {}

    def setUp(self):
        self.daemon = Daemon(camera=self.camera, **self.settings)
        self.connections = []

    def tearDown(self):
        for c in self.connections:
            c.close()
        rc, log = self.daemon.stop()
        self.assertEqual(rc, 0, log)
        self.assertFalse(warnings_in(log), log)

    def http(self, source='127.0.0.1'):
        c = Http(self.daemon.port, source)
        self.connections.append(c)
        return c

    def password(self, user='admin'):
        return self.daemon.users[user]

    def fresh_challenge(self, c):
        status, headers, _ = c.soap(NEEDS_USER)
        self.assertEqual(status, 401)
        return challenge_of(headers)


class GuessingTest(DaemonTest):
    """Every credential counts in one failure throttle (ONVIF core document,
    Core.xml 5.9.1, authentication over HTTP, and 5.9.5, the username token
    profile), a right password from another address is never slowed,
    and a nonce the daemon did not sign is no password failure."""

    def wrong_token(self, user='admin'):
        return username_token(user, 'not-' + self.password(user))

    def assertThrottled(self, status, headers, body):
        self.assertEqual(status, 429, body)
        self.assertGreater(int(headers['Retry-After']), 0)
        f = fault_of(status, body)
        self.assertIsNotNone(f)
        self.assertEqual(f.subcodes, [ter('NotAuthorized')])

    def test_wrong_username_tokens_are_throttled_like_digest(self):
        c = self.http('127.0.0.2')
        answers = [c.soap(NEEDS_USER, self.wrong_token()) for _ in range(40 if LONG else 15)]
        self.assertEqual({a[0] for a in answers[:10]}, {400})
        for a in answers[10:]:
            self.assertThrottled(*a)
        # The right token from that address waits too, even for an operation
        # open to everyone once it sends credentials...
        self.assertThrottled(*c.soap(NEEDS_USER, username_token('admin', self.password())))
        self.assertThrottled(*c.soap(OPEN, username_token('admin', self.password())))
        # ...and so do its Digest credentials: one budget for both.
        ch = self.fresh_challenge(self.http('127.0.0.3'))
        self.assertThrottled(*c.soap(NEEDS_USER, authorization=digest(ch, 'admin', self.password())))
        # Without credentials it is still served what is open to everyone,
        # and from another address the right token passes at once.
        self.assertEqual(c.soap(OPEN)[0], 200)
        self.assertEqual(self.http('127.0.0.4').soap(NEEDS_USER, username_token('admin', self.password()))[0], 200)

    def test_digest_and_token_failures_share_one_budget(self):
        c = self.http('127.0.0.2')
        ch = self.fresh_challenge(c)
        for i in range(5):
            self.assertEqual(c.soap(NEEDS_USER, authorization=digest(ch, 'admin', 'guess', nc=i + 1))[0], 401)
        for _ in range(5):
            self.assertEqual(c.soap(NEEDS_USER, self.wrong_token())[0], 400)
        self.assertThrottled(*c.soap(NEEDS_USER, self.wrong_token()))

    def test_a_nonce_of_a_previous_daemon_is_no_failure(self):
        # A client still holding a nonce the daemon signed before it was
        # restarted: the right password with it is answered 401 with a
        # fresh challenge, however often, never 429.
        other = Daemon(users=self.daemon.users, levels=LEVELS, camera=self.camera)
        try:
            old = Http(other.port)
            ch = challenge_of(old.soap(NEEDS_USER)[1])
            old.close()
        finally:
            other.stop()
        c = self.http('127.0.0.2')
        for i in range(30 if LONG else 16):
            status, headers, _ = c.soap(NEEDS_USER, authorization=digest(ch, 'admin', self.password(), nc=i + 1))
            self.assertEqual(status, 401)
            self.assertTrue(challenge_of(headers).get('nonce'))
        fresh = self.fresh_challenge(c)
        self.assertEqual(c.soap(NEEDS_USER, authorization=digest(fresh, 'admin', self.password()))[0], 200)

    def test_guesses_at_one_user_from_many_addresses_are_slowed_without_locking_it(self):
        # Each address alone may fail ten times at once; twenty addresses
        # guessing at the same user spend that user's budget, after which
        # each further failure sends its address to the back of the queue.
        addresses = [f'127.0.1.{i}' for i in range(1, 41 if LONG else 21)]
        tried = 0
        for a in addresses:
            c = self.http(a)
            for _ in range(10):
                status = c.soap(NEEDS_USER, self.wrong_token('operator'))[0]
                tried += status != 429
            c.close()
        self.assertLess(tried, 10 * len(addresses) * 3 // 4)
        # The account is not locked: its own password from a clean address
        # passes, and other users are untouched.
        clean = self.http('127.0.2.1')
        self.assertEqual(clean.soap(NEEDS_USER, username_token('operator', self.password('operator')))[0], 200)
        self.assertEqual(clean.soap(NEEDS_USER, username_token('user', self.password('user')))[0], 200)


class UserNameTest(DaemonTest):
    """One user name for the password check, the level and the users
    (Core.xml 8.4.4 Create users; 5.9.4 User-based access control)."""

    # Users kept from before names were refused for their spaces: an
    # Operator "user " beside the User "user".
    KEPT = {'admin': ('Administrator', 'a-' + os.urandom(6).hex()), 'user ': ('Operator', 'o-' + os.urandom(6).hex()),
            'user': ('User', 'u-' + os.urandom(6).hex())}

    def setUp(self):
        self.state = tempfile.mkdtemp(prefix='kiv-e2e-state-')
        os.chmod(self.state, 0o700)
        b64 = lambda t: base64.b64encode(t.encode()).decode()  # noqa: E731
        fd = os.open(os.path.join(self.state, 'users'), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, 'w') as f:
            f.write('kiv-onvif-users 1\n' + ''.join(f'{level} {b64(name)} {b64(pw)}\n'
                                                     for name, (level, pw) in self.KEPT.items()))
        self.daemon = Daemon(camera=self.camera, users={'admin': self.KEPT['admin'][1]},
                             levels={'admin': 'Administrator'}, state_dir=self.state)
        self.connections = []

    def tearDown(self):
        super().tearDown()
        shutil.rmtree(self.state)

    def test_each_name_is_its_own_user_for_password_and_level(self):
        c = self.http()
        for name, password, status in (('user ', self.KEPT['user'][1], 400),  # the User's password: not the Operator
                                       ('user ', self.KEPT['user '][1], 200),  # the Operator logs in
                                       ('user', self.KEPT['user'][1], 200)):
            with self.subTest(repr(name), password=password):
                self.assertEqual(c.soap(NEEDS_USER, username_token(name, password))[0], status)

    def test_create_users_refuses_names_that_differ_by_spaces_alone(self):
        admin = self.daemon.client()
        try:
            for name in ('admin ', ' user', 'new\u00a0'):
                with self.subTest(repr(name)):
                    with self.assertRaises(Fault) as cm:
                        admin.call(f'<tds:CreateUsers><tds:User><tt:Username>{name}</tt:Username>'
                                   '<tt:Password>p4ss</tt:Password><tt:UserLevel>Operator</tt:UserLevel>'
                                   '</tds:User></tds:CreateUsers>')
                    self.assertEqual(cm.exception.subcodes, [ter('InvalidArgVal')])
            users = admin.call('<tds:GetUsers/>')
            self.assertEqual(sorted(u.text for u in users.iter(f'{{{NS["tt"]}}}Username')),
                             sorted(self.KEPT))
        finally:
            admin.close()


class OversizedCredentialsTest(DaemonTest):
    """A header no credential needs is the sender's fault (Core.xml 5.8.2.4,
    HTTP errors), never the receiver's."""

    def test_a_15_kib_authorization_header_is_a_client_error(self):
        c = self.http()
        for value in ('Digest username="' + 'a' * 15000 + '"', 'x' * 15000):
            with self.subTest(value[:8]):
                status, _, body = c.soap(NEEDS_USER, authorization=value)
                self.assertTrue(400 <= status < 500, (status, body[:300]))
                c.close()


# A client's bound on how long an answer or a notification may take: far
# above what the daemon needs, far below what a starved one takes.
PATIENCE = 20

TEV = 'http://www.onvif.org/ver10/events/wsdl'
WSNT = 'http://docs.oasis-open.org/wsn/b-2'
WSA = 'http://www.w3.org/2005/08/addressing'
TOPICS = 'http://www.onvif.org/ver10/topics'
ITEM_FILTER = 'http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter'
CONCRETE_SET = 'http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet'
EV_DECLS = f'xmlns:tev="{TEV}" xmlns:wsnt="{WSNT}" xmlns:wsa="{WSA}" xmlns:tns1="{TOPICS}"'
EV = {'tev': TEV, 'wsnt': WSNT, 'wsa': WSA, 'tt': NS['tt'], 'tds': NS['tds']}
SUBSCRIBE_FAILED = [(WSNT, 'SubscribeCreationFailedFault')]


class EventAccounts(DaemonTest):
    """Event requests as any user of the test's daemon, from any loopback
    address, each pair on a connection of its own."""

    def setUp(self):
        super().setUp()
        self.kept = {}
        caps = self.as_user('admin', '<tds:GetCapabilities><tds:Category>Events</tds:Category></tds:GetCapabilities>',
                            path=PATH)
        self.events = urllib.parse.urlsplit(caps.find('tds:Capabilities/tt:Events/tt:XAddr', EV).text).path

    def as_user(self, user, body, path=None, source='127.0.0.1'):
        """The answer to body sent as user from source; raises Fault."""
        key = (user, source)
        if key not in self.kept:
            self.kept[key] = self.http(source)
        header = username_token(user, self.daemon.users[user]) if user else ''
        status, _, answer = self.kept[key].soap(body, header, path=path or self.events)
        return onvif_client.parse_answer(status, answer)

    def create(self, user, filter_='', source='127.0.0.1', termination=''):
        """A pull point of user's: the path of its reference."""
        term = f'<tev:InitialTerminationTime>{termination}</tev:InitialTerminationTime>' if termination else ''
        r = self.as_user(user, f'<tev:CreatePullPointSubscription {EV_DECLS}>{filter_}{term}'
                               '</tev:CreatePullPointSubscription>', source=source)
        return urllib.parse.urlsplit(r.find('tev:SubscriptionReference/wsa:Address', EV).text).path

    def create_until_refused(self, user, filter_='', source='127.0.0.1', at_most=4096):
        """Pull points of user's until one is refused: (their paths, the refusal)."""
        made = []
        try:
            while len(made) < at_most:
                made.append(self.create(user, filter_, source))
        except Fault as f:
            return made, f
        self.fail(f'{user} made {at_most} pull points without a refusal')

    def event_system(self, method, *args):
        subprocess.run(['gdbus', 'call', '--address', self.camera.address, '--dest', 'com.zemb.EventSystem',
                        '--object-path', '/com/zemb/EventSystem', '--method', 'com.zemb.EventSystem.' + method,
                        '--', *args], check=True, capture_output=True, env=self.camera.env, timeout=30)

    def pulled_topics(self, user, path, want, timeout='PT5S'):
        """The topics pulled from path (parked pulls) until want is among them
        or PATIENCE is over."""
        seen = []
        deadline = time.monotonic() + PATIENCE
        while want not in seen and time.monotonic() < deadline:
            r = self.as_user(user, f'<tev:PullMessages {EV_DECLS}><tev:Timeout>{timeout}</tev:Timeout>'
                                   '<tev:MessageLimit>100</tev:MessageLimit></tev:PullMessages>', path=path)
            seen += [t.text for t in r.findall('wsnt:NotificationMessage/wsnt:Topic', EV)]
        return seen


def largest_content_filter():
    """The largest content filter a subscription may have: terms up to the
    filter's 4096 bytes."""
    term = 'boolean(//tt:SimpleItem[@Name="InputToken" and @Value="{}"])'
    terms = []
    while len(' or '.join(terms + [term.format(len(terms))])) < 4000:
        terms.append(term.format(len(terms)))
    return f'<tev:Filter><wsnt:MessageContent Dialect="{ITEM_FILTER}">{" or ".join(terms)}</wsnt:MessageContent></tev:Filter>'


class SubscriptionShareTest(EventAccounts):
    def test_low_level_accounts_leave_the_administrator_a_subscription(self):
        # The user takes its whole share from one address; another account
        # from the same address gets nothing more there; the operator takes
        # what is left to those below an administrator from another address.
        made, refusal = self.create_until_refused('user', source='127.0.0.2')
        self.assertEqual(refusal.subcodes, SUBSCRIBE_FAILED)
        with self.assertRaises(Fault) as cm:
            self.create('operator', source='127.0.0.2')
        self.assertEqual(cm.exception.subcodes, SUBSCRIBE_FAILED)
        more, refusal = self.create_until_refused('operator', source='127.0.0.3')
        self.assertEqual(refusal.subcodes, SUBSCRIBE_FAILED)
        self.assertGreater(len(more), 0)
        # The administrator still subscribes, and pulls its own.
        path = self.create('admin')
        self.as_user('admin', f'<tev:PullMessages {EV_DECLS}><tev:Timeout>PT0S</tev:Timeout>'
                              '<tev:MessageLimit>1</tev:MessageLimit></tev:PullMessages>', path=path)


class ParkedPullShareTest(EventAccounts):
    # The table is small in the short run: a quarter of it for each of the
    # four addresses fills it.
    settings = {} if LONG else {'max_connections': 64}

    def test_parked_pulls_leave_room_for_probes_and_the_administrator(self):
        table = 1024 if LONG else 64
        path = self.create('user')
        # Its Initialized messages taken: the pulls below find nothing.
        self.as_user('user', f'<tev:PullMessages {EV_DECLS}><tev:Timeout>PT0S</tev:Timeout>'
                             '<tev:MessageLimit>100</tev:MessageLimit></tev:PullMessages>', path=path)

        def pull():
            body = envelope(f'<tev:PullMessages {EV_DECLS}><tev:Timeout>PT600S</tev:Timeout>'
                            '<tev:MessageLimit>10</tev:MessageLimit></tev:PullMessages>',
                            username_token('user', self.daemon.users['user']))
            return (f'POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml\r\n'
                    f'Content-Length: {len(body)}\r\n\r\n').encode() + body
        socks = []
        try:
            # From four addresses, a quarter of the table each: every
            # connection the table holds, each with a pull that would wait
            # ten minutes.
            for i in range(table):
                s = socket.create_connection(('127.0.0.1', self.daemon.port), timeout=PATIENCE,
                                             source_address=(f'127.0.0.{2 + i % 4}', 0))
                s.sendall(pull())
                socks.append(s)
            # Read and parked, or answered at once where the user's share is
            # taken.
            time.sleep(1)
            # Whoever comes next is served: an anonymous probe and the
            # administrator, each on a new connection.
            probe = Http(self.daemon.port)
            status, _, _ = probe.soap(OPEN)
            probe.close()
            self.assertEqual(status, 200)
            admin = Http(self.daemon.port)
            status, _, _ = admin.soap('<tds:GetDeviceInformation/>', username_token('admin', self.daemon.users['admin']))
            admin.close()
            self.assertEqual(status, 200)
        finally:
            for s in socks:
                s.close()


class FilterWorkTest(EventAccounts):
    def test_large_filters_are_bounded_and_the_alarm_still_reaches_the_administrator(self):
        f = largest_content_filter()
        self.assertLess(len(f), 4300)
        made, refusal = self.create_until_refused('operator', f, at_most=1024)
        self.assertEqual(refusal.subcodes, SUBSCRIBE_FAILED)
        # Far fewer than the subscriptions the operator may have: what the
        # filters of all subscriptions may cost each event is bounded.
        self.assertLess(len(made), 1024)
        self.create('admin', f)
        alarms = self.create('admin')
        self.as_user('admin', f'<tev:PullMessages {EV_DECLS}><tev:Timeout>PT0S</tev:Timeout>'
                              '<tev:MessageLimit>100</tev:MessageLimit></tev:PullMessages>', path=alarms)
        # Busy filters: the inputs switched while the alarm goes off.
        for i in range(10 if not LONG else 200):
            self.event_system('SetInput', '0', 'true' if i % 2 == 0 else 'false')
        self.event_system('SetMotion', '0', 'true')
        try:
            self.assertIn('tns1:VideoSource/MotionAlarm', self.pulled_topics('admin', alarms,
                                                                             'tns1:VideoSource/MotionAlarm'))
        finally:
            self.event_system('SetMotion', '0', 'false')
            self.event_system('SetInput', '0', 'false')


class Silent:
    """A consumer that accepts connections and never answers."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(('127.0.0.1', 0))
        self.sock.listen(4096)
        self.url = f'http://127.0.0.1:{self.sock.getsockname()[1]}/'

    def close(self):
        self.sock.close()


class Listening(http.server.BaseHTTPRequestHandler):
    received = []
    cond = threading.Condition()

    def do_POST(self):
        body = self.rfile.read(int(self.headers['Content-Length']))
        self.send_response(200)
        self.send_header('Content-Length', '0')
        self.end_headers()
        with Listening.cond:
            Listening.received.append(body)
            Listening.cond.notify_all()

    def log_message(self, *args):
        pass


class PushShareTest(EventAccounts):
    settings = {'local_consumers': 'true'}

    def subscribe(self, user, address, filter_=''):
        return self.as_user(user, f'<wsnt:Subscribe {EV_DECLS}><wsnt:ConsumerReference><wsa:Address>{address}'
                                  f'</wsa:Address></wsnt:ConsumerReference>{filter_}'
                                  '<wsnt:InitialTerminationTime>PT600S</wsnt:InitialTerminationTime></wsnt:Subscribe>')

    def test_silent_consumers_of_one_user_do_not_delay_the_administrator(self):
        silent = Silent()
        self.addCleanup(silent.close)
        server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Listening)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        Listening.received.clear()
        # Each of the user's subscriptions has its Initialized messages to
        # send at once, to a consumer that never answers.
        for _ in range(1024 if LONG else 40):
            self.subscribe('user', silent.url)
        topic = f'<wsnt:Filter><wsnt:TopicExpression Dialect="{CONCRETE_SET}">tns1:Device/Trigger/DigitalInput' \
                '</wsnt:TopicExpression></wsnt:Filter>'
        self.subscribe('admin', f'http://127.0.0.1:{server.server_port}/admin', topic)
        deadline = time.monotonic() + PATIENCE
        with Listening.cond:
            while not Listening.received and Listening.cond.wait(max(0, deadline - time.monotonic())):
                pass
            self.assertTrue(Listening.received, "the administrator's Notify did not come")

    def test_consumers_on_the_daemon_s_own_ports_are_refused(self):
        rtsp = self.camera.parameter('root.Network.RTSP.Port')
        for port in (self.daemon.port, int(rtsp)):
            with self.subTest(port=port):
                with self.assertRaises(Fault) as cm:
                    self.subscribe('user', f'http://127.0.0.1:{port}/onvif/device_service?x=1')
                self.assertEqual(cm.exception.subcodes, SUBSCRIBE_FAILED)
        # Another port of this machine is a consumer tests may use.
        silent = Silent()
        self.addCleanup(silent.close)
        self.subscribe('user', silent.url)


class ConsumerAddressTest(EventAccounts):
    def test_consumers_that_point_back_or_nowhere_are_refused(self):
        for host in ('127.0.0.1', '0.0.0.0', '127.1', '2130706433', '0x7f000001', '0177.0.0.1', '127.0.0.1:22',
                     '[::ffff:127.0.0.1]', '[::1]', '[::]', '169.254.169.254', '[fe80::1]', '224.0.0.1',
                     '239.255.255.250:3702', '255.255.255.255', '[ff02::1]', '[::ffff:169.254.169.254]',
                     f'127.0.0.1:{self.daemon.port}'):
            with self.subTest(host):
                with self.assertRaises(Fault) as cm:
                    self.as_user('user', f'<wsnt:Subscribe {EV_DECLS}><wsnt:ConsumerReference><wsa:Address>'
                                         f'http://{host}/latest/meta-data/</wsa:Address></wsnt:ConsumerReference>'
                                         '</wsnt:Subscribe>')
                self.assertEqual(cm.exception.subcodes, SUBSCRIBE_FAILED)


class TerminationTimeTest(EventAccounts):
    def test_long_durations_are_capped_as_far_dates_are_and_malformed_ones_refused(self):
        day = datetime.timedelta(days=1)
        # (InitialTerminationTime, granted)
        cases = [('P1Y', True), ('P1M', True), ('P2D', True), ('9999-12-31T23:59:59Z', True), ('PT30S', True),
                 ('P1DT', False), ('PT', False), ('P0Y', False), ('-P1Y', False), ('P1DT1H', True)]
        for termination, granted in cases:
            with self.subTest(termination):
                body = (f'<tev:CreatePullPointSubscription {EV_DECLS}><tev:InitialTerminationTime>{termination}'
                        '</tev:InitialTerminationTime></tev:CreatePullPointSubscription>')
                if not granted:
                    with self.assertRaises(Fault) as cm:
                        self.as_user('user', body)
                    self.assertEqual(cm.exception.subcodes, [(WSNT, 'UnacceptableInitialTerminationTimeFault')])
                    continue
                r = self.as_user('user', body)
                current, until = (datetime.datetime.strptime(r.find(f'wsnt:{n}', EV).text, '%Y-%m-%dT%H:%M:%SZ')
                                  for n in ('CurrentTime', 'TerminationTime'))
                self.assertGreater(until, current)
                self.assertLessEqual(until - current, day)



class SnapshotFloodTest(CameraDaemonTest):
    """A User's flood of snapshots cannot hold every worker (Media.xml 5.16
    GetSnapshotUri; Core.xml 5.9.4.4 Default Access Policy: the
    administrator's requests stay served): while the camera answers none of
    them, the administrator's and an operator's requests that need a worker
    are answered before any snapshot is."""
    daemon_settings = {'workers': 32 if LONG else 8}
    clients = 160 if LONG else 16

    def snapshot_requests(self, path):
        """clients connections from one address, each with the User's
        Digest credentials for one GET of path, not yet sent."""
        out = []
        for _ in range(self.clients):
            c = Http(self.daemon.port, '127.0.0.2')
            status, headers, _ = c.request('GET', path)
            self.assertEqual(status, 401)
            out.append((c, digest(challenge_of(headers), 'user', self.daemon.users['user'], uri=path, method='GET')))
        return out

    def test_a_users_snapshot_flood_leaves_workers_for_others(self):
        r = self.call('<trt:GetSnapshotUri><trt:ProfileToken>Profile_1</trt:ProfileToken></trt:GetSnapshotUri>',
                      path='/onvif/services')
        path = '/' + text(r, 'trt:MediaUri/tt:Uri').split('/', 3)[3]
        flood = self.snapshot_requests(path)
        # The camera stops answering: each snapshot holds its worker until
        # the camera's call times out.
        os.kill(self.camera.emulator.pid, signal.SIGSTOP)
        try:
            for c, authorization in flood:
                c.conn.putrequest('GET', path)
                c.conn.putheader('Authorization', authorization)
                c.conn.endheaders()
            time.sleep(0.5)  # the daemon reads them
            # Requests that a worker serves without the camera: the
            # administrator's (a user that exists already), an operator's.
            admin, operator = self.daemon.client('admin'), self.daemon.client('operator')
            try:
                self.assertFault('<tds:CreateUsers><tds:User><tt:Username>user</tt:Username><tt:Password>x'
                                 '</tt:Password><tt:UserLevel>User</tt:UserLevel></tds:User></tds:CreateUsers>',
                                 SENDER, [ter('OperationProhibited'), ter('UsernameClash')], client=admin)
                self.assertTrue(text(self.call('<tds:GetEndpointReference/>', client=operator), 'tds:GUID'))
            finally:
                admin.close()
                operator.close()
            answered = [c for c, _ in flood if select.select([c.conn.sock], [], [], 0)[0]]
            self.assertEqual(answered, [], f'{len(answered)} snapshots were answered first')
        finally:
            os.kill(self.camera.emulator.pid, signal.SIGCONT)
            for c, _ in flood:
                c.close()

class WaitingRequestsTest(CameraDaemonTest):
    """Requests that wait for a worker cost their bytes, not a parser each
    (Core.xml 5.9.4.4 Default Access Policy: one client's requests must not
    exhaust the device for the others): with the camera not answering,
    hundreds of them queue within a few MiB, and each is answered once the
    camera is back."""
    count = 1000 if LONG else 600
    # What a gSOAP context costs (sizeof(struct soap), about 160 KiB).
    parser_kib = 160

    def test_queued_requests_hold_no_parser_each(self):
        body = '<tds:GetSystemLog><tds:LogType>System</tds:LogType></tds:GetSystemLog>'
        os.kill(self.camera.emulator.pid, signal.SIGSTOP)
        socks = []
        try:
            before = rss_kb(self.daemon.proc.pid)
            for i in range(self.count):
                data = envelope(body, username_token('admin', self.daemon.users['admin']))
                s = socket.socket()
                s.bind((f'127.0.3.{1 + i % 8}', 0))
                s.connect(('127.0.0.1', self.daemon.port))
                s.sendall(f'POST {PATH} HTTP/1.1\r\nHost: x\r\nContent-Type: application/soap+xml\r\n'
                          f'Content-Length: {len(data)}\r\n\r\n'.encode() + data)
                socks.append(s)
            # Wait (a bounded while, no measured time) until the daemon has
            # read them all: they are then queued or at a worker.
            grown = 0
            for _ in range(60):
                grown = max(grown, rss_kb(self.daemon.proc.pid) - before)
                time.sleep(0.05)
            # Less than half of what a parser each would cost.
            self.assertLess(grown, self.count * self.parser_kib // 2, f'{grown} KiB for {self.count} waiting requests')
        finally:
            os.kill(self.camera.emulator.pid, signal.SIGCONT)
        statuses = []
        for s in socks:
            s.settimeout(60)
            statuses.append(int(s.recv(64).split()[1]))
            s.close()
        self.assertEqual(set(statuses), {200})

class ClockAndScopeTest(CameraDaemonTest):
    """An administrator's clock or scope that would lock everyone out, flood
    the log from anonymous requests or put markup into every answer."""
    path = '/onvif/device_service'

    def tearDown(self):
        # Back to the machine's time, with a token of the camera's.
        (y, mo, d), (h, mi, sec) = self.camera_utc()
        token = username_token('admin', self.daemon.users['admin'], created=f'{y:04}-{mo:02}-{d:02}T{h:02}:{mi:02}:{sec:02}Z')
        self.client.call(set_time(tz='UTC0', when=self.now()), header=token, path=self.path)
        super().tearDown()

    @staticmethod
    def now():
        t = datetime.datetime.now(datetime.timezone.utc)
        return (t.year, t.month, t.day), (t.hour, t.minute, t.second)

    def anonymous(self, body, header=None):
        client = self.daemon.client(user=None)
        try:
            return client.call(body, header=header, path=self.path)
        finally:
            client.close()

    def camera_utc(self):
        sdt = self.anonymous('<tds:GetSystemDateAndTime/>').find('tds:SystemDateAndTime', NS)
        d, t = sdt.find('tt:UTCDateTime/tt:Date', NS), sdt.find('tt:UTCDateTime/tt:Time', NS)
        return tuple(int(text(d, f'tt:{f}')) for f in ('Year', 'Month', 'Day')), \
            tuple(int(text(t, f'tt:{f}')) for f in ('Hour', 'Minute', 'Second'))

    def test_a_clock_the_daemon_cannot_keep_is_refused(self):
        # Seconds from the end of GLib's calendar, or before the epoch: such a
        # clock would soon read as year 0 (and log criticals) on every
        # anonymous GetSystemDateAndTime, and refuse every UsernameToken.
        for when in [((9999, 12, 31), (23, 59, 55)), ((9999, 12, 30), (0, 0, 0)), ((10000, 1, 1), (0, 0, 0)),
                     ((0, 1, 1), (0, 0, 0)), ((1969, 12, 31), (23, 59, 59)), ((2147483647, 1, 1), (0, 0, 0))]:
            with self.subTest(when=when):
                self.assertFault(set_time(tz='UTC0', when=when), (NS['s'], 'Sender'),
                                 [(NS['ter'], 'InvalidArgVal'), (NS['ter'], 'InvalidDateTime')])
                self.assertNotEqual(self.camera_utc()[0][0], when[0][0])

    def test_the_latest_clock_keeps_serving_everyone(self):
        # The latest time accepted, in the zone furthest east: the clock
        # stops at its last second instead of running off GLib's calendar.
        self.call(set_time(tz='<+14>-14', when=((9999, 12, 29), (23, 59, 58))))
        time.sleep(2.5)
        for _ in range(3):
            self.assertEqual(self.camera_utc(), ((9999, 12, 29), (23, 59, 59)))
        # The token window follows the camera's clock.
        created = '9999-12-29T23:59:59Z'
        token = username_token('admin', self.daemon.users['admin'], created=created)
        self.assertIsNotNone(self.anonymous('<tds:GetUsers/>', header=token).find('tds:User', NS))
        # Digest nonces do not depend on the camera's clock.
        http = UsersHttp(self.daemon.port)
        try:
            status, headers, _ = http.post('<tds:GetUsers/>')
            self.assertEqual(status, 401)
            ch = next(c for c in challenges(headers) if c['algorithm'] == 'SHA-256')
            status, _, _ = http.post('<tds:GetUsers/>', digest_authorization(ch, 'admin', self.daemon.users['admin']))
            self.assertEqual(status, 200)
        finally:
            http.close()
        self.assertEqual([line for line in warnings_in(self.daemon.log()) if 'CRITICAL' in line], [])

    def test_scopes_with_characters_no_uri_holds_are_refused(self):
        # GetScopes and every Hello and ProbeMatch carry the scopes.
        for scope in ['onvif://www.onvif.org/name/a<b', 'onvif://www.onvif.org/name/a"b', 'onvif://x/{y}',
                      'onvif://x/a\\b', 'onvif://x/a^b', 'onvif://x/a|b', 'onvif://x/a`b']:
            for call in ('<tds:SetScopes><tds:Scopes>%s</tds:Scopes></tds:SetScopes>',
                         '<tds:AddScopes><tds:ScopeItem>%s</tds:ScopeItem></tds:AddScopes>'):
                with self.subTest(scope=scope, call=call):
                    escaped = scope.replace('&', '&amp;').replace('<', '&lt;')
                    self.assertFault(call % escaped, (NS['s'], 'Sender'), [(NS['ter'], 'InvalidArgVal')])
        items = [text(s, 'tt:ScopeItem') for s in self.call('<tds:GetScopes/>').findall('tds:Scopes', NS)]
        self.assertFalse([s for s in items if set(s) & set('<"{}\\^|`')], items)



class MediaChangesTest(CameraDaemonTest):
    """An Operator changing the media profiles from several threads, and
    numbers that are no numbers."""

    def test_profiles_changed_on_four_threads_read_whole_and_delete_whole(self):
        rounds = 60 if LONG else 12
        errors, created = [], []

        def churn():
            client = self.daemon.client('operator')
            try:
                for _ in range(rounds):
                    try:
                        r = client.call('<trt:CreateProfile><trt:Name>Churn</trt:Name></trt:CreateProfile>')
                    except Fault as f:
                        # Eight profiles at most, four threads: a full camera is
                        # an answer, not a failure.
                        if ter('MaxNVTProfiles') not in f.subcodes:
                            errors.append(('create', f.code, f.subcodes, f.detail))
                        continue
                    token = r.find('trt:Profile', NS).get('token')
                    created.append(token)
                    client.call(f'<trt:DeleteProfile><trt:ProfileToken>{token}</trt:ProfileToken>'
                                '</trt:DeleteProfile>')
            except Fault as f:
                errors.append(('delete', f.code, f.subcodes, f.detail))
            finally:
                client.close()

        threads = [threading.Thread(target=churn) for _ in range(4)]
        for t in threads:
            t.start()
        reads = 0
        try:
            while any(t.is_alive() for t in threads):
                for name in ('<trt:GetProfiles/>', '<tr2:GetProfiles><tr2:Type>All</tr2:Type></tr2:GetProfiles>'):
                    try:
                        self.call(name)
                        reads += 1
                    except Fault as f:
                        errors.append(('read', f.code, f.subcodes, f.detail))
        finally:
            for t in threads:
                t.join()
        self.assertEqual(errors, [])
        self.assertGreater(len(created), 0)
        self.assertGreater(reads, 0)
        left = [p.get('token') for p in self.call('<trt:GetProfiles/>').findall('trt:Profiles', NS)]
        self.assertEqual(left, ['Profile_1', 'Profile_2'])
        # Nor are their groups left in the camera's parameters.
        for token in set(created):
            with self.subTest(token=token):
                self.assertEqual(self.camera.parameter(f'root.Media.Profile.{token}.Name'), 'Param Not Available')

    def test_an_empty_number_is_a_sender_fault(self):
        # PTZ.xml and Imaging.xml: a value that is no number is an argument
        # the client got wrong, never an action that failed.
        invalid = [ter('InvalidArgVal')]
        cases = [
            ('pan', '<tptz:AbsoluteMove><tptz:ProfileToken>Profile_1</tptz:ProfileToken><tptz:Position>'
             '<tt:PanTilt x="" y="0"/></tptz:Position></tptz:AbsoluteMove>'),
            ('zoom speed', '<tptz:ContinuousMove><tptz:ProfileToken>Profile_1</tptz:ProfileToken><tptz:Velocity>'
             '<tt:Zoom x=""/></tptz:Velocity></tptz:ContinuousMove>'),
            ('brightness', '<timg:SetImagingSettings><timg:VideoSourceToken>0</timg:VideoSourceToken>'
             '<timg:ImagingSettings><tt:Brightness></tt:Brightness></timg:ImagingSettings>'
             '</timg:SetImagingSettings>'),
            ('focus', '<timg:Move><timg:VideoSourceToken>0</timg:VideoSourceToken><timg:Focus><tt:Absolute>'
             '<tt:Position></tt:Position></tt:Absolute></timg:Focus></timg:Move>'),
        ]
        for name, body in cases:
            with self.subTest(name):
                self.assertFault(body, SENDER, invalid)


class StreamAccountsTest(CameraDaemonTest):
    """The camera's streams follow the daemon's users (its users file) and
    admit nobody who has not authenticated: a deleted or changed user's
    sessions end at once (Core.xml 5.12, user handling: a deleted user has no
    access), paths cannot be enumerated without credentials, a digest
    response holds for its own request once (RFC 7616 3.4: the request-uri
    and the nonce count)."""
    STREAM = '/media/stream1'

    rtsp_daemon_users = True

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.port = int(cls.camera.parameter('root.Network.RTSP.Port'))
        cls.admin = cls.daemon.client()
        cls.addClassCleanup(cls.admin.close)

    def rtsp(self):
        c = Rtsp(self.port)
        self.addCleanup(c.close)
        return c

    def watcher(self, name, level='User'):
        """A new user of the daemon, removed again after the test."""
        password = 'w-' + os.urandom(6).hex()
        self.admin.call('<tds:CreateUsers>' + user_xml(name, password, level) + '</tds:CreateUsers>')
        self.addCleanup(lambda: self.admin.call(
            f'<tds:DeleteUsers><tds:Username>{name}</tds:Username></tds:DeleteUsers>')
            if name in users_of(self.admin) else None)
        return password

    def test_a_deleted_or_changed_users_stream_ends_at_once(self):
        cases = [
            ('deleted', 'User', lambda n, p: f'<tds:DeleteUsers><tds:Username>{n}</tds:Username></tds:DeleteUsers>'),
            ('another password', 'User', lambda n, p: '<tds:SetUser>' + user_xml(n, p + '-changed', 'User') +
             '</tds:SetUser>'),
            ('a lower level', 'Operator', lambda n, p: '<tds:SetUser>' + user_xml(n, p, 'User') + '</tds:SetUser>'),
        ]
        for i, (what, level, change) in enumerate(cases):
            with self.subTest(what):
                name = f'watcher{i}'
                password = self.watcher(name, level)
                c = self.rtsp()
                self.assertEqual(c.play_over_tcp(self.STREAM, name, password), (200, 200, 200))
                self.assertTrue(c.packet())
                # Another user's stream goes on.
                other = self.rtsp()
                self.assertEqual(other.play_over_tcp(self.STREAM, 'admin', self.daemon.users['admin']),
                                 (200, 200, 200))
                self.admin.call(change(name, password))
                # The stream stops (what was already on its way may still
                # come first); waited for a while at most.
                self.assertTrue(c.stops_within(10), 'the stream went on after the change')
                self.assertTrue(other.packet())

    def test_an_unknown_path_is_refused_as_unauthenticated_before_it_is_looked_up(self):
        c = self.rtsp()
        for path in ('/no/such/stream', self.STREAM):
            with self.subTest(path):
                a = c.send('DESCRIBE', c.uri(path), ['Accept: application/sdp'])
                self.assertEqual(a.status, 401)
                self.assertTrue(rtsp_challenges(a.headers))
        # Once authenticated, the unknown path is not found.
        self.assertEqual(c.authorized('DESCRIBE', c.uri('/no/such/stream'), 'admin',
                                      self.daemon.users['admin']).status, 404)

    def test_a_digest_response_holds_for_its_own_request_once(self):
        password = self.daemon.users['admin']
        c = self.rtsp()
        first = c.send('DESCRIBE', c.uri(self.STREAM), ['Accept: application/sdp'])
        ch = next(x for x in rtsp_challenges(first.headers) if x.get('algorithm', 'MD5').upper() == 'MD5')
        qop = 'auth' if 'qop' in ch else None
        cases = [
            ("another stream's uri", c.uri('/media/stream2')),
            ('the asterisk', '*'),
        ]
        for nc, (what, uri) in enumerate(cases, start=1):
            with self.subTest(what):
                a = c.send('DESCRIBE', c.uri(self.STREAM), ['Accept: application/sdp', 'Authorization: ' +
                                                            rtsp_digest(ch, 'admin', password, 'DESCRIBE', uri, nc=nc,
                                                                   qop=qop)])
                self.assertEqual(a.status, 401)
        right = 'Authorization: ' + rtsp_digest(ch, 'admin', password, 'DESCRIBE', c.uri(self.STREAM), nc=10, qop=qop)
        self.assertEqual(c.send('DESCRIBE', c.uri(self.STREAM), ['Accept: application/sdp', right]).status, 200)
        with self.subTest('the same response again'):
            self.assertEqual(c.send('DESCRIBE', c.uri(self.STREAM), ['Accept: application/sdp', right]).status, 401)
        with self.subTest('on another connection'):
            other = self.rtsp()
            self.assertEqual(other.send('DESCRIBE', c.uri(self.STREAM), ['Accept: application/sdp', right]).status,
                             401)


if __name__ == '__main__':
    # The namespace's loopback starts down; nothing else is in it.
    if [n for _, n in socket.if_nameindex()] != ['lo']:
        raise RuntimeError('not in a network namespace of its own')
    subprocess.run(['ip', 'link', 'set', 'lo', 'up'], check=True)
    unittest.main()
