#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The daemon under many concurrent clients, some of them slow or
hostile: every well-behaved request is answered, and answered right; the
daemon's memory stays flat; it stops cleanly with nothing logged."""
import os
import random
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from daemon_fixture import Daemon, rss_kb, warnings_in  # noqa: E402
import onvif_client  # noqa: E402
from onvif_client import NS, Fault, envelope  # noqa: E402

CLIENTS = 24
REQUESTS = 100          # per well-behaved client and phase
AUTHENTICATED_EVERY = 5  # every fifth request carries a UsernameToken
GROWTH_LIMIT_KB = 8192


def slow_client(port, stop):
    """Sends half a request, then stalls until the daemon gives up on it."""
    while not stop.is_set():
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=10) as s:
                s.sendall(b'POST /onvif/device_service HTTP/1.1\r\nHost: x\r\nContent-Length: 400\r\n\r\n<s:Env')
                s.recv(4096)  # the daemon's answer or its close after its time-out
        except OSError:
            pass


def hostile_client(port, stop, seed):
    """Garbage, truncated and oversized requests, and connections dropped halfway."""
    rng = random.Random(seed)
    shapes = [
        lambda: bytes(rng.randrange(256) for _ in range(rng.randrange(1, 2000))),
        lambda: b'POST /onvif/device_service HTTP/1.1\r\nContent-Length: 10\r\n\r\n' + b'<' * 10,
        lambda: b'POST /onvif/device_service HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n<s:Envelope',
        lambda: (b'POST /onvif/device_service HTTP/1.1\r\nContent-Length: 200000\r\n\r\n'
                 + b'<!--' + b'x' * 199993 + b'-->'),
        lambda: b'GET /../../etc/passwd HTTP/1.1\r\n\r\n',
    ]
    while not stop.is_set():
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=10) as s:
                s.sendall(rng.choice(shapes)())
                if rng.random() < 0.5:
                    s.shutdown(socket.SHUT_WR)
                    while s.recv(65536):
                        pass
        except OSError:
            pass


# Under AddressSanitizer freed memory waits in a quarantine, which would
# read as growth: the daemon hands it back at once instead.
os.environ['ASAN_OPTIONS'] = (os.environ.get('ASAN_OPTIONS', '') +
                              ':quarantine_size_mb=0:thread_local_quarantine_size_kb=0').lstrip(':')


class DaemonLoad(unittest.TestCase):
    def test_many_clients_some_slow_or_hostile(self):
        d = Daemon(workers=16, recv_timeout=2, send_timeout=2, transfer_timeout=4)
        stop = threading.Event()
        misbehaving = [threading.Thread(target=slow_client, args=(d.port, stop)) for _ in range(3)]
        misbehaving += [threading.Thread(target=hostile_client, args=(d.port, stop, i)) for i in range(4)]
        wrong, answered = [], [0]
        lock = threading.Lock()

        def well_behaved(index):
            c = d.client()
            c.timeout = 30
            for i in range(REQUESTS):
                try:
                    auth = i % AUTHENTICATED_EVERY == 0
                    r = c.call('<tds:GetSystemDateAndTime/>', auth=auth)
                    ok = r.tag == '{%s}GetSystemDateAndTimeResponse' % NS['tds']
                except (Fault, OSError, ValueError) as e:
                    ok, r = False, e
                with lock:
                    answered[0] += 1
                    if not ok:
                        wrong.append(f'client {index} request {i}: {r!r}')
            c.close()

        def phase():
            threads = [threading.Thread(target=well_behaved, args=(i,)) for i in range(CLIENTS)]
            started = time.monotonic()
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            return time.monotonic() - started

        try:
            for t in misbehaving:
                t.start()
            phase()  # warm-up: pools, caches and the allocator settle
            rss_start = rss_kb(d.proc.pid)
            first = phase()
            rss_middle = rss_kb(d.proc.pid)
            second = phase()
            rss_end = rss_kb(d.proc.pid)
        finally:
            stop.set()
            for t in misbehaving:
                t.join()
            rc, log = d.stop()
        self.assertEqual(wrong, [])
        self.assertEqual(answered[0], 3 * CLIENTS * REQUESTS)
        self.assertEqual(rc, 0, log)
        self.assertFalse(warnings_in(log), log)
        # A leak per request would grow the second phase as much as the first.
        self.assertLess(rss_end - rss_middle, GROWTH_LIMIT_KB, (rss_start, rss_middle, rss_end))
        per_phase = CLIENTS * REQUESTS
        print(f'load: {per_phase} requests per phase from {CLIENTS} clients beside 3 slow and 4 hostile ones; '
              f'{per_phase / first:.0f} and {per_phase / second:.0f} requests/s; '
              f'daemon RSS {rss_start} -> {rss_middle} -> {rss_end} kB')


if __name__ == '__main__':
    unittest.main(verbosity=2)
