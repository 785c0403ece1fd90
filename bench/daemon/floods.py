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
  requests that need a worker (CreateUsers of a name that exists) are timed.

Run from a build directory:

    KIV_SOURCE_ROOT=.. KIV_BUILD_ROOT=. bench/daemon/floods.py [slow|partial|guessing|snapshots]
"""
import os
import resource
import select
import socket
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


def without_camera(run):
    def start():
        d = Daemon()
        try:
            run(d)
        finally:
            d.stop()
    return start


def with_camera(run):
    def start():
        camera = Camera()
        try:
            d = Daemon(camera=camera)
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
}


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    for name in sys.argv[1:] or list(FLOODS):
        FLOODS[name]()


if __name__ == '__main__':
    main()
