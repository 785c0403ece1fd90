#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The daemon under floods at full size, with its memory and a third
address's probes measured, one function per flood:

- slow: slow readers (1,024 connections from three addresses, each
  pipelining 1,000 GetSystemDateAndTime requests with a 4 KiB receive window
  and reading nothing);
- partial: a table full of partial requests (1,030 connections, 515 from
  each of two addresses, sending a header byte every 3 s and reconnecting
  when closed);
- guessing: password guesses at the administrator for 10 s from one
  address with each credential (UsernameToken, HTTP Digest), then from 64
  addresses at one user: the guesses the daemon checked a second, and how a
  right password from another address fares meanwhile;
- snapshots: 160 connections of a User from four addresses taking snapshots
  for 20 s, while a probe (GetSystemDateAndTime) and the administrator's
  requests that need a worker (CreateUsers of a name that exists) are timed;
- pulls, filters, push: what one account does through the event service,
  with anonymous probes and the administrator's requests timed meanwhile:
  1,024 PullMessages of PT600S from four addresses; pull points with the
  largest content filters and a storm of relay switches, with the
  administrator's motion alarm timed on an unfiltered pull point while 2,000
  filtered subscriptions are busy; push subscriptions to a consumer that
  never answers, and to a third host (the POSTs ten events cause).

Run from a build directory:

    KIV_SOURCE_ROOT=.. KIV_BUILD_ROOT=. bench/daemon/floods.py [slow|partial|guessing|snapshots|pulls|filters|push]
"""
import os
import re
import resource
import select
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.environ['KIV_SOURCE_ROOT'], 'daemon', 'tests'))
from daemon_fixture import Camera, Daemon, rss_kb  # noqa: E402
import onvif_client  # noqa: E402
from onvif_client import envelope, username_token  # noqa: E402
from test_hostile_accounts import Http, challenge_of, digest  # noqa: E402

REQUEST = (b'POST /onvif/device_service HTTP/1.1\r\nHost: 127.0.0.1\r\n'
           b'Content-Type: application/soap+xml\r\nContent-Length: %d\r\n\r\n')
BODY = envelope('<tds:GetSystemDateAndTime/>')
GET_TIME = REQUEST % len(BODY) + BODY


def connect(port, source, rcvbuf=None):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf is not None:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.bind((source, 0))
    s.connect(('127.0.0.1', port))
    return s


def probe(port, source):
    """Status and seconds of one GetSystemDateAndTime from source."""
    started = time.monotonic()
    try:
        with connect(port, source) as s:
            s.settimeout(20)
            s.sendall(GET_TIME)
            head = s.recv(65536)
        return int(head.split()[1]), time.monotonic() - started
    except (OSError, IndexError, ValueError):
        return 0, time.monotonic() - started


def slow_readers(d):
    pid = d.proc.pid
    before = rss_kb(pid)
    socks = []
    for i in range(1024):
        try:
            socks.append(connect(d.port, '127.0.0.%d' % (1 + i % 3), rcvbuf=4096))
        except OSError:
            break
    data = GET_TIME * 1000
    sent = {s.fileno(): 0 for s in socks}
    by_fd = {s.fileno(): s for s in socks}
    poller = select.poll()
    for s in socks:
        s.setblocking(False)
        poller.register(s, select.POLLOUT)
    peak = before
    deadline = time.monotonic() + 20
    while sent and time.monotonic() < deadline:
        ready = poller.poll(1000)
        if not ready:
            break
        for fd, _ in ready:
            try:
                sent[fd] += by_fd[fd].send(data[sent[fd]:sent[fd] + 65536])
            except BlockingIOError:
                continue
            except OSError:
                sent[fd] = len(data)  # refused or closed by the daemon
            if sent[fd] >= len(data):
                poller.unregister(fd)
                del sent[fd]
        peak = max(peak, rss_kb(pid))
    for _ in range(10):
        time.sleep(0.2)
        peak = max(peak, rss_kb(pid))
    answered = [probe(d.port, '127.0.0.4') for _ in range(10)]
    for s in socks:
        s.close()
    time.sleep(3)
    after = rss_kb(pid)
    ok = [t for st, t in answered if st == 200]
    print(f'slow readers: {len(socks)} connections; RSS {before} kB idle, {peak} kB at most during, '
          f'{after} kB 3 s after they closed; probes {len(ok)}/{len(answered)} answered, '
          f'at most {max(ok, default=0) * 1000:.1f} ms')


def partial_requests(d):
    stop = threading.Event()
    socks = {}
    lock = threading.Lock()

    def open_one(key):
        try:
            s = connect(d.port, '127.0.0.%d' % (1 + key % 2))
            s.sendall(b'POST / HTTP/1.1\r\nX-A: ')
            s.setblocking(False)
        except OSError:
            return
        with lock:
            socks[key] = s

    for key in range(1030):
        open_one(key)

    def trickle():
        while not stop.wait(3):
            with lock:
                items = list(socks.items())
            for key, s in items:
                try:
                    if s.recv(65536, socket.MSG_PEEK) == b'':
                        raise ConnectionError
                except BlockingIOError:
                    pass
                except OSError:
                    s.close()
                    with lock:
                        socks.pop(key, None)
                    open_one(key)  # reconnect when closed or answered
                    continue
                try:
                    s.send(b'a')
                except OSError:
                    pass

    t = threading.Thread(target=trickle)
    t.start()
    time.sleep(1)
    results = []
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        results.append(probe(d.port, '127.0.0.3'))
        time.sleep(0.1)
    stop.set()
    t.join()
    for s in socks.values():
        s.close()
    ok = sorted(t for st, t in results if st == 200)
    print(f'partial requests: {len(results)} probes over 15 s, {len(ok)} answered 200, '
          f'{sum(st == 503 for st, _ in results)} 503; latency median {ok[len(ok) // 2] * 1000 if ok else 0:.1f} ms, '
          f'at most {max(ok, default=0) * 1000:.1f} ms')


def median_ms(times):
    times = sorted(times)
    return times[len(times) // 2] * 1000 if times else 0


def guesses(port, source, kind, user, password, seconds):
    """(guesses the daemon checked, requests answered) in seconds of wrong
    guesses of kind ('token' or 'digest') at user from source."""
    c = Http(port, source)
    checked = answered = 0
    ch = challenge_of(c.soap('<tds:GetDeviceInformation/>')[1])
    end = time.monotonic() + seconds
    nc = 0
    while time.monotonic() < end:
        nc += 1
        if kind == 'token':
            status = c.soap('<tds:GetDeviceInformation/>', username_token(user, password))[0]
        else:
            status, headers, _ = c.soap('<tds:GetDeviceInformation/>', authorization=digest(ch, user, password, nc=nc))
        answered += 1
        checked += status != 429
    c.close()
    return checked, answered


def guessing(d, camera):
    seconds = 10
    for kind in ('token', 'digest'):
        checked, answered = guesses(d.port, '127.0.0.2' if kind == 'token' else '127.0.0.3', kind, 'admin', 'guess',
                                    seconds)
        print(f'guessing by {kind} from one address: {answered / seconds:.0f} requests/s answered, '
              f'{checked / seconds:.1f} guesses/s checked ({checked} in {seconds} s)')
    # Many addresses at one user, and the user's right password from an
    # address of its own meanwhile.
    results, right = [], []
    stop = threading.Event()

    def rightful():
        while not stop.is_set():
            c = Http(d.port, '127.0.9.1')
            started = time.monotonic()
            status = c.soap('<tds:GetDeviceInformation/>', username_token('operator', d.users['operator']))[0]
            right.append((status, time.monotonic() - started))
            c.close()
            time.sleep(0.2)

    def guesser(i):
        results.append(guesses(d.port, f'127.0.{1 + i // 200}.{1 + i % 200}', 'token', 'operator', 'guess', seconds))

    threads = [threading.Thread(target=rightful)] + [threading.Thread(target=guesser, args=(i,)) for i in range(64)]
    for t in threads:
        t.start()
    for t in threads[1:]:
        t.join()
    stop.set()
    threads[0].join()
    checked = sum(c for c, _ in results)
    ok = [t for st, t in right if st == 200]
    print(f'guessing by token from 64 addresses at one user: {checked / seconds:.1f} guesses/s checked; '
          f'its right password from another address: {len(ok)} of {len(right)} served, '
          f'median {median_ms(ok):.1f} ms, at most {max(ok, default=0) * 1000:.1f} ms')


def timed(fn):
    started = time.monotonic()
    try:
        fn()
    except (OSError, onvif_client.Fault):
        pass
    return time.monotonic() - started


def snapshots(d, camera):
    admin = d.client('admin')
    r = admin.call('<trt:GetSnapshotUri><trt:ProfileToken>Profile_1</trt:ProfileToken></trt:GetSnapshotUri>',
                   path='/onvif/services')
    path = '/' + onvif_client.text(r, 'trt:MediaUri/tt:Uri').split('/', 3)[3]
    create = ('<tds:CreateUsers><tds:User><tt:Username>user</tt:Username><tt:Password>x</tt:Password>'
              '<tt:UserLevel>User</tt:UserLevel></tds:User></tds:CreateUsers>')
    pid = d.proc.pid
    before = rss_kb(pid)
    stop = threading.Event()
    taken = []

    def flood(i):
        c = Http(d.port, f'127.0.0.{2 + i % 4}')
        nc = 0
        ch = challenge_of(c.request('GET', path)[1])
        while not stop.is_set():
            nc += 1
            status, headers, _ = c.request('GET', path, headers={
                'Authorization': digest(ch, 'user', d.users['user'], nc=nc, uri=path, method='GET')})
            if status == 401:
                ch, nc = challenge_of(headers), 0
            taken.append(status)
        c.close()

    threads = [threading.Thread(target=flood, args=(i,)) for i in range(160)]
    for t in threads:
        t.start()
    time.sleep(2)
    probes, admins, peak = [], [], before
    end = time.monotonic() + 20
    while time.monotonic() < end:
        probes.append(timed(lambda: onvif_client.Client(d.device_url).call('<tds:GetSystemDateAndTime/>',
                                                                           auth=False)))
        admins.append(timed(lambda: admin.call(create)))
        peak = max(peak, rss_kb(pid))
        time.sleep(0.1)
    stop.set()
    for t in threads:
        t.join()
    time.sleep(2)
    after = rss_kb(pid)
    admin.close()
    print(f'snapshots: {len(taken)} taken by 160 connections of a User in about 22 s '
          f'({sum(st == 200 for st in taken)} pictures); probe median {median_ms(probes):.1f} ms, '
          f'at most {max(probes) * 1000:.1f} ms; administrator\'s CreateUsers median {median_ms(admins):.1f} ms, '
          f'at most {max(admins) * 1000:.1f} ms; RSS {before} kB before, {peak} kB at most during, {after} kB after')


TEV = 'http://www.onvif.org/ver10/events/wsdl'
WSNT = 'http://docs.oasis-open.org/wsn/b-2'
WSA = 'http://www.w3.org/2005/08/addressing'
EV_DECLS = (f'xmlns:tev="{TEV}" xmlns:wsnt="{WSNT}" xmlns:wsa="{WSA}" '
            'xmlns:tns1="http://www.onvif.org/ver10/topics"')
ITEM_FILTER = 'http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter'
EVENTS_PATH = '/onvif/services'
MOTION = 'tns1:VideoSource/MotionAlarm'


def soap_request(d, body, user, path):
    """The bytes of one request of user (None: anonymous) with a fresh token."""
    header = username_token(user, d.users[user]) if user else ''
    data = envelope(body, header)
    return (f'POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml\r\n'
            f'Content-Length: {len(data)}\r\n\r\n').encode() + data


def exchange(d, body, user=None, path='/onvif/device_service', source='127.0.0.1', timeout=20):
    """(status, answer bytes, seconds) of one request on a new connection."""
    started = time.monotonic()
    try:
        with connect(d.port, source) as s:
            s.settimeout(timeout)
            s.sendall(soap_request(d, body, user, path))
            data = b''
            while b'\r\n\r\n' not in data:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
            head, _, rest = data.partition(b'\r\n\r\n')
            length = int(next((l.split(b':')[1] for l in head.split(b'\r\n') if l.lower().startswith(b'content-length')), b'0'))
            while len(rest) < length:
                chunk = s.recv(65536)
                if not chunk:
                    break
                rest += chunk
        return int(head.split()[1]), rest, time.monotonic() - started
    except (OSError, IndexError, ValueError):
        return 0, b'', time.monotonic() - started


def create(d, user, filter_='', source='127.0.0.1'):
    """The path of a new pull point of user's, or None when refused."""
    st, answer, _ = exchange(d, f'<tev:CreatePullPointSubscription {EV_DECLS}>{filter_}'
                             '</tev:CreatePullPointSubscription>', user, EVENTS_PATH, source)
    m = re.search(rb'(/onvif/events/subscription/[0-9]+)', answer)
    return m.group(1).decode() if st == 200 and m else None


def pull_body(timeout):
    return (f'<tev:PullMessages {EV_DECLS}><tev:Timeout>{timeout}</tev:Timeout>'
            '<tev:MessageLimit>100</tev:MessageLimit></tev:PullMessages>')


class Watch:
    """Anonymous probes (GetSystemDateAndTime) and the administrator's
    GetDeviceInformation, each from an address of its own, every 0.1 s
    while it runs; the daemon's memory each time."""

    def __init__(self, d):
        self.d, self.stop, self.results, self.peak = d, threading.Event(), {'probe': [], 'admin': []}, 0
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while not self.stop.wait(0.1):
            self.results['probe'].append(exchange(self.d, '<tds:GetSystemDateAndTime/>', None, source='127.0.0.9')[::2])
            self.results['admin'].append(exchange(self.d, '<tds:GetDeviceInformation/>', 'admin',
                                                  source='127.0.0.10')[::2])
            self.peak = max(self.peak, rss_kb(self.d.proc.pid))

    def report(self):
        self.stop.set()
        self.thread.join()
        out = []
        for name, results in self.results.items():
            ok = sorted(t for st, t in results if st == 200)
            out.append(f'{name}s {len(ok)}/{len(results)} served, median {ok[len(ok) // 2] * 1000 if ok else 0:.1f} ms, '
                       f'at most {max(ok, default=0) * 1000:.1f} ms')
        return '; '.join(out) + f'; RSS at most {self.peak} kB'


def parked_pulls(d, camera):
    pid = d.proc.pid
    before = rss_kb(pid)
    path = create(d, 'user')
    exchange(d, pull_body('PT0S'), 'user', path)
    watch = Watch(d)
    socks = []
    for i in range(1024):
        try:
            s = connect(d.port, '127.0.0.%d' % (2 + i % 4))
            s.sendall(soap_request(d, pull_body('PT600S'), 'user', path))
            socks.append(s)
        except OSError:
            break
    time.sleep(20)
    during = watch.report()
    for s in socks:
        s.close()
    time.sleep(3)
    print(f'parked pulls: {len(socks)} PullMessages of PT600S from 4 addresses for 20 s; {during}; '
          f'RSS {before} kB before, {rss_kb(pid)} kB 3 s after')


def relay_storm(d, seconds, connections=8):
    """SetRelayOutputState from connections threads for seconds; returns the
    switches made."""
    stop = time.monotonic() + seconds
    count = [0]

    def one(i):
        n = 0
        while time.monotonic() < stop:
            state = 'active' if n % 2 == 0 else 'inactive'
            st, _, _ = exchange(d, f'<tmd:SetRelayOutputState><tmd:RelayOutputToken>{2 + i % 2}</tmd:RelayOutputToken>'
                                f'<tmd:LogicalState>{state}</tmd:LogicalState></tmd:SetRelayOutputState>',
                                'operator', '/onvif/services', source='127.0.0.%d' % (20 + i))
            n += 1
            count[0] += st == 200
    threads = [threading.Thread(target=one, args=(i,)) for i in range(connections)]
    for t in threads:
        t.start()
    return threads, count


# The motion alarm's state as last set (it is a property: only a change is
# an event).
MOTION_STATE = [False]


def motion_latencies(d, camera, alarms, times):
    """Seconds from each change of the motion alarm, from the start of the
    call that sets it on the camera's bus (a gdbus process: an upper bound),
    until the administrator's parked pull of alarms brings it."""
    got = []
    done = threading.Event()
    arrived = []

    def puller():
        while not done.is_set():
            st, answer, _ = exchange(d, pull_body('PT5S'), 'admin', alarms, timeout=30)
            if MOTION.encode() in answer:
                arrived.append(time.monotonic())
    t = threading.Thread(target=puller)
    t.start()
    for _ in range(times):
        time.sleep(0.5)
        n = len(arrived)
        MOTION_STATE[0] = not MOTION_STATE[0]
        started = time.monotonic()
        subprocess.run(['gdbus', 'call', '--address', camera.address, '--dest', 'com.zemb.EventSystem',
                        '--object-path', '/com/zemb/EventSystem', '--method', 'com.zemb.EventSystem.SetMotion',
                        '--', '0', 'true' if MOTION_STATE[0] else 'false'], check=True, capture_output=True,
                       env=camera.env, timeout=30)
        deadline = time.monotonic() + 20
        while len(arrived) == n and time.monotonic() < deadline:
            time.sleep(0.001)
        if len(arrived) > n:
            got.append(arrived[n] - started)
    done.set()
    t.join()
    return got


def largest_filter():
    term = 'boolean(//tt:SimpleItem[@Name="RelayToken" and @Value="{}"])'
    terms = []
    while len(' or '.join(terms + [term.format(len(terms))])) < 4000:
        terms.append(term.format(len(terms) + 10))
    return f'<tev:Filter><wsnt:MessageContent Dialect="{ITEM_FILTER}">{" or ".join(terms)}</wsnt:MessageContent></tev:Filter>'


# The accounts of the filter flood: four below an administrator, each from
# an address of its own, and the administrator.
FILTER_USERS = {'admin': 'Administrator', 'operator': 'Operator', 'user': 'User', 'viewer1': 'User', 'viewer2': 'User'}


def filtered_events(d, camera):
    pid = d.proc.pid
    before = rss_kb(pid)
    big = largest_filter()
    others = [u for u in FILTER_USERS if u != 'admin']
    made = {user: sum(create(d, user, big, f'127.0.0.{2 + i}') is not None for _ in range(1024))
            for i, user in enumerate(others[:2])}
    largest = rss_kb(pid)
    small = (f'<tev:Filter><wsnt:MessageContent Dialect="{ITEM_FILTER}">'
             'boolean(//tt:SimpleItem[@Name="RelayToken" and @Value="2"])</wsnt:MessageContent></tev:Filter>')
    # Filtered subscriptions up to 2,000 besides the largest: each account
    # from its own address, the administrator's last.
    filtered = sum(made.values())
    for i, user in enumerate(others + ['admin']):
        while filtered < 2000 and create(d, user, small, f'127.0.0.{2 + i}') is not None:
            filtered += 1
    alarms = create(d, 'admin')
    exchange(d, pull_body('PT0S'), 'admin', alarms)
    quiet = motion_latencies(d, camera, alarms, 5)
    watch = Watch(d)
    threads, count = relay_storm(d, 30)
    busy = motion_latencies(d, camera, alarms, 20)
    for t in threads:
        t.join()
    during = watch.report()
    time.sleep(10)
    after = rss_kb(pid)

    def ms(values):
        v = sorted(values)
        return f'median {v[len(v) // 2] * 1000:.1f} ms, at most {v[-1] * 1000:.1f} ms' if v else 'none'
    print(f'filters: largest filter {len(big)} bytes, pull points made with it {made}; RSS {before} kB before, '
          f'{largest} kB with them; {filtered} filtered subscriptions in all; relay switches {count[0]} in 30 s '
          f'from 8 connections; {during}; RSS {after} kB 10 s after')
    print(f'  motion alarm to the unfiltered pull point, quiet: {len(quiet)}/5 ({ms(quiet)}); '
          f'during the storm: {len(busy)}/20 ({ms(busy)})')


class Counting:
    """A consumer that answers 200 and counts the POSTs and their bytes."""

    def __init__(self, answer=True):
        self.sock = socket.socket()
        self.sock.bind(('127.0.0.1', 0))
        self.sock.listen(4096)
        self.url = f'http://127.0.0.1:{self.sock.getsockname()[1]}/'
        self.posts, self.bytes, self.first = 0, 0, None
        self.answer = answer
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run)
        if answer:
            self.thread.start()

    def run(self):
        self.sock.settimeout(0.2)
        while not self.stop.is_set():
            try:
                c, _ = self.sock.accept()
            except OSError:
                continue
            with c:
                data = b''
                c.settimeout(5)
                try:
                    while b'</env:Envelope>' not in data:
                        chunk = c.recv(65536)
                        if not chunk:
                            break
                        data += chunk
                    c.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n')
                except OSError:
                    pass
            self.posts += 1
            self.bytes += len(data)
            if self.first is None and b'DigitalInput' in data and b'"Changed"' in data:
                self.first = time.monotonic()

    def close(self):
        self.stop.set()
        if self.answer:
            self.thread.join()
        self.sock.close()


def subscribe(d, user, url, topic='', source='127.0.0.1'):
    f = (f'<wsnt:Filter><wsnt:TopicExpression Dialect="http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet">'
         f'{topic}</wsnt:TopicExpression></wsnt:Filter>') if topic else ''
    st, _, _ = exchange(d, f'<wsnt:Subscribe {EV_DECLS}><wsnt:ConsumerReference><wsa:Address>{url}</wsa:Address>'
                        f'</wsnt:ConsumerReference>{f}<wsnt:InitialTerminationTime>PT600S</wsnt:InitialTerminationTime>'
                        '</wsnt:Subscribe>', user, EVENTS_PATH, source)
    return st == 200


def push_floods(d, camera):
    pid = d.proc.pid
    before = rss_kb(pid)
    silent = Counting(answer=False)
    made = sum(subscribe(d, 'user', silent.url) for _ in range(1024))
    watch = Watch(d)
    admin = Counting()
    subscribe(d, 'admin', admin.url, 'tns1:Device/Trigger/DigitalInput')
    time.sleep(1)
    started = time.monotonic()
    subprocess.run(['gdbus', 'call', '--address', camera.address, '--dest', 'com.zemb.EventSystem',
                    '--object-path', '/com/zemb/EventSystem', '--method', 'com.zemb.EventSystem.SetInput',
                    '--', '0', 'true'], check=True, capture_output=True, env=camera.env, timeout=30)
    deadline = time.monotonic() + 60
    while admin.first is None and time.monotonic() < deadline:
        time.sleep(0.01)
    latency = (admin.first - started) * 1000 if admin.first is not None else None
    time.sleep(10)
    during = watch.report()
    silent.close()
    admin.close()
    # Amplification: the operator's subscriptions to a third host that
    # answers, and ten relay switches.
    third = Counting()
    made_third = sum(subscribe(d, 'operator', third.url, source='127.0.0.2') for _ in range(1024))
    time.sleep(5)
    posts0, bytes0 = third.posts, third.bytes
    for i in range(10):
        exchange(d, f'<tmd:SetRelayOutputState><tmd:RelayOutputToken>2</tmd:RelayOutputToken><tmd:LogicalState>'
                 f'{"active" if i % 2 == 0 else "inactive"}</tmd:LogicalState></tmd:SetRelayOutputState>', 'admin',
                 '/onvif/services')
    time.sleep(30)
    third.close()
    print(f'push: {made} subscriptions of a user to a consumer that never answers; the administrator\'s Notify '
          f'{f"{latency:.1f} ms" if latency is not None else "not within 60 s"} after the input changed; {during}; '
          f'RSS {before} kB before, {rss_kb(pid)} kB after')
    print(f'  amplification: {made_third} subscriptions of the operator to a third host, 10 relay switches: '
          f'{third.posts - posts0} POSTs, {third.bytes - bytes0} bytes in the 30 s after')


def without_camera(run):
    def start():
        d = Daemon()
        try:
            run(d)
        finally:
            d.stop()
    return start


def with_camera(run, users=None, **settings):
    """run(d, camera) with a camera and a daemon on it: users, name -> level
    (None: the fixture's), settings its [daemon] keys."""
    def start():
        camera = Camera()
        try:
            accounts = None if users is None else {u: 'bench-' + os.urandom(6).hex() for u in users}
            d = Daemon(camera=camera, users=accounts, levels=users, **settings)
            try:
                run(d, camera)
            finally:
                d.stop()
        finally:
            camera.stop()
    return start


FLOODS = {
    'slow': without_camera(slow_readers),
    'partial': without_camera(partial_requests),
    'guessing': with_camera(guessing),
    'snapshots': with_camera(snapshots),
    'pulls': with_camera(parked_pulls),
    'filters': with_camera(filtered_events, FILTER_USERS),
    'push': with_camera(push_floods, local_consumers='true'),
}


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    for name in sys.argv[1:] or list(FLOODS):
        FLOODS[name]()


if __name__ == '__main__':
    main()
