#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""Snapshots asked by several clients at once, as the daemon asks them.
Starts kiv-emulator on a private bus; CLIENTS threads, each with its own
bus connection, take REQUESTS snapshots each of Profile_1 ("Main stream",
1920x1080 at quality 70) one after the other, all starting together, and
the time of each call is kept (the client's own work included). Two runs:
"same picture" (every client asks the same, as thumbnails of one camera
would: one encoding per frame is shared) and "each encoded" (every call at
a quality no other call of the run has, so that each is encoded anew; at
most 100 calls, the qualities 1 to 100); with --playing, the profile's stream plays meanwhile
(one viewer), so that the pictures come from the playing stream. Prints
p50, p90 and the longest call of each run, and the load average.
  bench/emulator/snapshots.py [--build DIR] [--clients N] [--requests N] [--playing]"""
import argparse
import os
import statistics
import subprocess
import threading
import time

from emulated import Camera, GLib, Gio, connect, tool


def take(connection, title, width, height, quality):
    reply = connection.call_sync('com.zemb.Snapshot', '/com/zemb/Snapshot', 'com.zemb.Snapshot', 'Take',
                                 GLib.Variant('(siii)', (title, width, height, quality)), GLib.VariantType('(ay)'),
                                 Gio.DBusCallFlags.NONE, 10000, None)
    jpeg = reply.get_child_value(0).get_data_as_bytes().get_data()
    if jpeg[:2] != b'\xff\xd8':
        raise RuntimeError('not a JPEG')
    return len(jpeg)


def run(address, clients, requests, quality_of):
    """quality_of(client, request)."""
    connections = [connect(address) for _ in range(clients)]
    times = [[] for _ in range(clients)]
    start = threading.Barrier(clients)

    def client(i):
        start.wait()
        for k in range(requests):
            t0 = time.perf_counter()
            take(connections[i], 'Main stream', 1920, 1080, quality_of(i, k))
            times[i].append(time.perf_counter() - t0)

    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for c in connections:
        c.close_sync(None)
    all_times = sorted(t * 1000 for ts in times for t in ts)
    if len(all_times) != clients * requests:
        raise SystemExit('a client did not finish')
    return all_times


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                                        'build'))
    parser.add_argument('--clients', type=int, default=8)
    parser.add_argument('--requests', type=int, default=12)
    parser.add_argument('--playing', action='store_true')
    a = parser.parse_args()
    camera = Camera(a.build, streams=a.playing)
    viewer = None
    try:
        if a.playing:
            viewer = subprocess.Popen([tool('ffmpeg'), '-v', 'error', '-rtsp_transport', 'tcp', '-i',
                                       f'rtsp://admin:bench@127.0.0.1:{camera.port}/media/stream1', '-c', 'copy',
                                       '-f', 'null', '-'], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            time.sleep(3)
        # The first picture makes the kept scene (or finds the stream's).
        take(camera.connection, 'Main stream', 1920, 1080, 70)
        print(f'{a.clients} clients x {a.requests} snapshots of 1920x1080'
              f'{" while the stream plays" if a.playing else ""}; load average at the start {os.getloadavg()[0]:.2f}')
        if a.clients * a.requests > 100:
            raise SystemExit('at most 100 calls a run: every call of "each encoded" has a quality of its own')
        for name, quality_of in (('same picture', lambda i, k: 70),
                                 ('each encoded', lambda i, k: 1 + k * a.clients + i)):
            t = run(camera.address, a.clients, a.requests, quality_of)
            p90 = t[int(len(t) * 0.9)]
            print(f'{name}: p50 {statistics.median(t):.1f} ms, p90 {p90:.1f} ms, longest {t[-1]:.1f} ms', flush=True)
        if viewer is not None and viewer.poll() is not None:
            raise SystemExit('the viewer stopped: no stream')
        print(f'load average at the end {os.getloadavg()[0]:.2f}')
    finally:
        if viewer is not None:
            viewer.terminate()
            viewer.wait()
        camera.stop()


if __name__ == '__main__':
    main()
