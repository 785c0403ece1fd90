#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The daemon under two floods at full size, with its memory and a third
address's probes measured: slow readers (1,024 connections from three
addresses, each pipelining 1,000 GetSystemDateAndTime requests with a 4 KiB
receive window and reading nothing) and a table full of partial requests
(1,030 connections, 515 from each of two addresses, sending a header byte
every 3 s and reconnecting when closed). Run from a build directory:

    KIV_SOURCE_ROOT=.. KIV_BUILD_ROOT=. bench/daemon/floods.py [slow|partial]
"""
import os
import resource
import select
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.environ['KIV_SOURCE_ROOT'], 'daemon', 'tests'))
from daemon_fixture import Daemon, rss_kb  # noqa: E402
from onvif_client import envelope  # noqa: E402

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


def main():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    which = sys.argv[1:] or ['slow', 'partial']
    for name, run in (('slow', slow_readers), ('partial', partial_requests)):
        if name in which:
            d = Daemon()
            try:
                run(d)
            finally:
                d.stop()


if __name__ == '__main__':
    main()
