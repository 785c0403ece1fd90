#!/usr/bin/python3
# SPDX-License-Identifier: LGPL-2.1-or-later
"""The CPU of the emulated camera's stream beside a bare gst-rtsp-server
running the same encoder. Starts kiv-emulator (a private bus; Profile_1
set to WIDTHxHEIGHT at FPS frames a second, H.264 at KBPS kbit/s) and, in
a process of its own, the bare server (GStreamer's RTSP server through
python3-gi: a live colour-bar test source straight into the same x264enc
settings and payloader, nothing else), then for each in turn, over
interleaved rounds: N viewers (ffmpeg over TCP, copying without decoding),
a warm-up, and the server's CPU time over the measured seconds. Prints the
median cores of each, their ratio and the load average.
  bench/emulator/stream_cost.py [--build DIR] [--viewers N] [--seconds S] [--rounds R] [--profile P]"""
import argparse
import os
import statistics
import subprocess
import sys
import time

from emulated import Camera, cpu_seconds, tool

# The encoder of StreamProfile::pipeline() (emulator/stream_server.cpp) for
# each H.264 profile: x264's tools of the profile, its caps name.
ENCODER = ('x264enc tune=zerolatency speed-preset=ultrafast sliced-threads=false threads=4 bitrate={kbps} '
           'key-int-max={gov}{tools} ! video/x-h264,profile={caps} ! rtph264pay name=pay0 pt=96 config-interval=-1')
PROFILES = {'Baseline': ('', 'baseline'), 'Main': (' cabac=true', 'main'), 'High': (' cabac=true dct8x8=true', 'high')}


def bare_server(port, width, height, fps, kbps, gov, profile):
    """Runs the bare server until killed; prints 'ready' once it listens."""
    import gi
    gi.require_version('Gst', '1.0')
    gi.require_version('GstRtspServer', '1.0')
    from gi.repository import GLib, Gst, GstRtspServer
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address('127.0.0.1')
    server.set_service(str(port))
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch(f'( videotestsrc is-live=true pattern=smpte ! video/x-raw,format=I420,width={width},'
                       f'height={height},framerate={fps}/1 ! ' +
                       ENCODER.format(kbps=kbps, gov=gov, tools=PROFILES[profile][0], caps=PROFILES[profile][1]) + ' )')
    factory.set_shared(True)
    server.get_mount_points().add_factory('/bare', factory)
    server.attach(None)
    print('ready', flush=True)
    GLib.MainLoop().run()


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def measure(pid, url, viewers, seconds, warmup):
    """Cores the process used while the viewers watched."""
    ffmpeg = tool('ffmpeg')
    watching = []
    try:
        # One after the other, and the next round once the stream has
        # ended: GStreamer's RTSP server (1.22) may abort (an assertion in
        # gst_rtsp_media_get_rates) on clients that set up a shared stream
        # at the same moment, or while it winds down.
        for _ in range(viewers):
            watching.append(subprocess.Popen([ffmpeg, '-v', 'error', '-rtsp_transport', 'tcp', '-i', url, '-c', 'copy',
                                              '-f', 'null', '-'], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL))
            time.sleep(0.5)
        time.sleep(warmup)
        start, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(seconds)
        used, elapsed = cpu_seconds(pid) - start, time.monotonic() - t0
        if any(v.poll() is not None for v in watching):
            raise SystemExit(f'a viewer of {url} stopped: no stream')
        return used / elapsed
    finally:
        for v in watching:
            v.terminate()
            v.wait()
        time.sleep(2)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--build', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                                        'build'))
    parser.add_argument('--viewers', type=int, default=1)
    parser.add_argument('--seconds', type=float, default=10)
    parser.add_argument('--warmup', type=float, default=3)
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--size', default='1920x1080')
    parser.add_argument('--fps', type=int, default=30)
    parser.add_argument('--kbps', type=int, default=4000)
    parser.add_argument('--gov', type=int, default=32)
    parser.add_argument('--profile', choices=sorted(PROFILES), default='Main')
    parser.add_argument('--bare-server', type=int, metavar='PORT', help=argparse.SUPPRESS)
    a = parser.parse_args()
    width, height = map(int, a.size.split('x'))
    if a.bare_server is not None:
        return bare_server(a.bare_server, width, height, a.fps, a.kbps, a.gov, a.profile)

    camera = Camera(a.build)
    bare = None
    try:
        encoder = 'root.Media.VideoEncoderConfiguration.VideoEncoder_1.'
        for key, value in (('Encoding', 'H264'), ('Resolution', a.size), ('FrameRateLimit', str(a.fps)),
                           ('BitrateLimit', str(a.kbps)), ('GovLength', str(a.gov)), ('H264Profile', a.profile)):
            camera.set_parameter(encoder + key, value)
        port = free_port()
        bare = subprocess.Popen([sys.executable, os.path.abspath(__file__), '--bare-server', str(port),
                                 '--size', a.size, '--fps', str(a.fps), '--kbps', str(a.kbps), '--gov', str(a.gov),
                                 '--profile', a.profile],
                                stdout=subprocess.PIPE, text=True)
        if bare.stdout.readline().strip() != 'ready':
            raise SystemExit('the bare server did not start')
        emulated_url = f'rtsp://admin:bench@127.0.0.1:{camera.port}/media/stream1'
        bare_url = f'rtsp://127.0.0.1:{port}/bare'
        print(f'{a.size} at {a.fps} frames/s, H.264 {a.profile} {a.kbps} kbit/s, {a.viewers} viewer(s), '
              f'{a.rounds} rounds of {a.seconds:g} s; load average at the start {os.getloadavg()[0]:.2f}')
        emulated, plain = [], []
        for r in range(a.rounds):
            emulated.append(measure(camera.process.pid, emulated_url, a.viewers, a.seconds, a.warmup))
            plain.append(measure(bare.pid, bare_url, a.viewers, a.seconds, a.warmup))
            print(f'round {r + 1}: emulated {emulated[-1]:.3f} cores, bare {plain[-1]:.3f} cores', flush=True)
        e, b = statistics.median(emulated), statistics.median(plain)
        print(f'median: emulated {e:.3f} cores, bare {b:.3f} cores, ratio {e / b:.2f}; '
              f'load average at the end {os.getloadavg()[0]:.2f}')
    finally:
        if bare is not None:
            bare.terminate()
            bare.wait()
        camera.stop()


if __name__ == '__main__':
    main()
