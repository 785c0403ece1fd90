#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""A digital input change reaching many parked pull points. Starts a private
bus, the emulated camera and the daemon (the end-to-end fixture), creates N
pull points (one user, a topic filter on the digital inputs), parks one
PullMessages on each over its own connection, changes an input on the
camera's bus and prints the time from the change to each answer (p50, p99,
last), then the daemon's resident memory and threads with the N
subscriptions held.
  bench/events/pull_points.py [--build DIR] [--count N]"""
import argparse
import os
import resource
import selectors
import socket
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))


def status(pid, key):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith(key + ':'):
                return int(line.split()[1])
    raise RuntimeError(key)


def daemon_pid(wrapper):
    """The daemon under its isolation wrapper (exec'd, or a child of it)."""
    for _ in range(3):
        with open(f'/proc/{wrapper}/cmdline', 'rb') as f:
            if b'kiv-onvif-daemon' in f.read().split(b'\0')[0]:
                return wrapper
        children = open(f'/proc/{wrapper}/task/{wrapper}/children').read().split()
        wrapper = int(children[0])
    return wrapper


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default=os.path.join(SOURCE, 'build'))
    ap.add_argument('--count', type=int, default=1000)
    args = ap.parse_args()
    os.environ.setdefault('KIV_SOURCE_ROOT', SOURCE)
    os.environ.setdefault('KIV_BUILD_ROOT', os.path.abspath(args.build))
    sys.path.insert(0, os.path.join(SOURCE, 'daemon', 'tests'))
    from daemon_fixture import Camera, Daemon, stop_cleanly
    from onvif_client import envelope, username_token

    tev = 'http://www.onvif.org/ver10/events/wsdl'
    decls = (f'xmlns:tev="{tev}" xmlns:wsnt="http://docs.oasis-open.org/wsn/b-2" '
             'xmlns:wsa="http://www.w3.org/2005/08/addressing" xmlns:tns1="http://www.onvif.org/ver10/topics"')
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    camera = Camera()
    # One connection per parked pull, all from loopback.
    daemon = Daemon(camera=camera, max_connections=args.count + 64, max_connections_per_address=args.count + 64)
    client = daemon.client()
    try:
        pid = daemon_pid(daemon.proc.pid)
        rss_before, threads_before = status(pid, 'VmRSS'), status(pid, 'Threads')
        paths = []
        for _ in range(args.count):
            r = client.call(f'<tev:CreatePullPointSubscription {decls}><tev:Filter><wsnt:TopicExpression '
                            'Dialect="http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet">'
                            'tns1:Device/Trigger/DigitalInput</wsnt:TopicExpression></tev:Filter>'
                            '<tev:InitialTerminationTime>PT10M</tev:InitialTerminationTime>'
                            '</tev:CreatePullPointSubscription>', path='/onvif/services')
            address = r.find('{%s}SubscriptionReference/{http://www.w3.org/2005/08/addressing}Address' % tev).text
            path = '/' + address.split('/', 3)[3]
            paths.append(path)
            # The Initialized messages out of the way.
            client.call(f'<tev:PullMessages {decls}><tev:Timeout>PT0S</tev:Timeout>'
                        '<tev:MessageLimit>100</tev:MessageLimit></tev:PullMessages>', path=path)
        rss_held, threads_held = status(pid, 'VmRSS'), status(pid, 'Threads')

        sel = selectors.DefaultSelector()
        conns = []
        for path in paths:
            body = envelope(f'<tev:PullMessages {decls}><tev:Timeout>PT60S</tev:Timeout>'
                            '<tev:MessageLimit>10</tev:MessageLimit></tev:PullMessages>',
                            username_token('admin', daemon.users['admin']))
            s = socket.create_connection(('127.0.0.1', daemon.port))
            s.sendall(f'POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/soap+xml\r\n'
                      f'Content-Length: {len(body)}\r\n\r\n'.encode() + body)
            s.setblocking(False)
            sel.register(s, selectors.EVENT_READ, bytearray())
            conns.append(s)
        time.sleep(2)  # every request parked
        rss_parked, threads_parked = status(pid, 'VmRSS'), status(pid, 'Threads')
        t0 = time.monotonic()
        subprocess.run(['gdbus', 'call', '--address', camera.address, '--dest', 'com.zemb.EventSystem',
                        '--object-path', '/com/zemb/EventSystem', '--method', 'com.zemb.EventSystem.SetInput',
                        '0', 'true'], check=True, capture_output=True, env=camera.env)
        t_call = time.monotonic() - t0
        done = []
        while len(done) < len(conns):
            for key, _ in sel.select(timeout=30):
                key.data.extend(key.fileobj.recv(65536))
                if b'</SOAP-ENV:Envelope>' in key.data:
                    done.append(time.monotonic() - t0)
                    if b'LogicalState' not in key.data:
                        raise RuntimeError('an answer without the change: ' + key.data[:300].decode())
                    sel.unregister(key.fileobj)
            if not sel.get_map() and len(done) < len(conns):
                break
        done.sort()
        ms = [d * 1000 for d in done]
        print(f'pull points: {len(paths)}, answered with the change: {len(done)}')
        print(f'change to answer: p50 {statistics.median(ms):.1f} ms, p99 {ms[int(len(ms) * 0.99) - 1]:.1f} ms, '
              f'last {ms[-1]:.1f} ms (the gdbus call that makes the change took {t_call * 1000:.1f} ms)')
        print(f'daemon before: {rss_before} KiB, {threads_before} threads')
        print(f'daemon with {len(paths)} subscriptions: {rss_held} KiB, {threads_held} threads')
        print(f'daemon with {len(paths)} PullMessages parked: {rss_parked} KiB, {threads_parked} threads')
        for s in conns:
            s.close()
    finally:
        client.close()
        stop_cleanly(daemon, camera)


if __name__ == '__main__':
    main()
