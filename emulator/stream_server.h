/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The emulated camera's streaming service: every media profile of the
// parameters served over RTSP by GStreamer's RTSP server, a test scene seen
// through the video source's PTZ head and imaging settings, with the time,
// the profile's name and the head's position on it, encoded as the
// profile's video encoder configuration says. RTP over UDP, interleaved in
// the RTSP connection, and RTSP tunnelled in HTTP on the same port.
// Requests are authenticated with digest unless the parameters turn it off.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gst/rtsp-server/rtsp-server.h>

#include "common/gobject_holder.h"
#include "parameter_store.h"
#include "scene.h"
#include "stream_users.h"

namespace kivemu {

// One profile's stream as its parameters describe it.
struct StreamProfile {
  enum class Codec { H264, JPEG };
  std::string token;
  std::string name;   // shown on the picture
  std::string path;   // the RTSP path, "/" first
  std::string source; // the video source token ("0"), empty when the profile names none
  Codec codec = Codec::H264;
  int width = 0, height = 0;
  int fps = 0;              // frames per second
  int bitrate_kbps = 0;     // H.264: the encoder's bit rate
  int gov_length = 0;       // H.264: frames between key frames
  int quality = 0;          // JPEG: the encoder's quality, 0 to 100
  std::string h264_profile; // H.264: the profile's caps name ("main"), empty for the encoder's choice

  // The GStreamer pipeline description of the stream (only numbers from the
  // parameters go into it; the name is set on the element afterwards).
  std::string pipeline() const;
};

// A profile that cannot be streamed, and why.
struct SkippedProfile {
  std::string token;
  std::string reason;
};

// The streams of every media profile whose parameters give a stream path:
// root.Media.Profile.<token>.{Name, StreamPath, VideoEncoderConfiguration}
// and root.Media.VideoEncoderConfiguration.<encoder>.{Encoding, Resolution,
// FrameRateLimit, BitrateLimit, GovLength, H264Profile, Quality}. Profiles
// that cannot be streamed (unknown encoding, values out of range, a path
// another profile has) go to *skipped.
std::vector<StreamProfile> stream_profiles(const ParameterStore &parameters, std::vector<SkippedProfile> *skipped);

class StreamServer {
public:
  struct Options {
    std::string address = "127.0.0.1"; // where to listen
    // -1: the port of root.Network.RTSP.Port (554 when absent); a busy port
    // there is replaced by a free one. 0: a free port. Otherwise this port,
    // which must be free. root.Network.RTSP.Port is set to the port served.
    int port = -1;
    // Who may watch (digest authentication). Empty: nobody, unless
    // root.Network.RTSP.Authentication is "none".
    std::map<std::string, std::string> users;
    // What video source SOURCE looks at now, asked on the streams' thread
    // when a stream starts and every 100 ms while it plays. Empty: every
    // source shows the whole scene with neutral settings.
    std::function<SourceView(const std::string &source)> view;
    // A users file (load_stream_users) whose users may watch too, re-read
    // when it changes; it may appear after the start. A user it no longer
    // has, or has with another password or a lower level, loses its
    // sessions at once.
    std::string users_file;
    // The realm of the digest challenges (the daemon's), and the file of
    // the algorithms they offer (stream_auth.h).
    std::string realm = "kiv-onvif";
    std::string algorithms_file;
    // Where the playing streams' scenes are shown to the snapshots (none
    // when empty).
    std::shared_ptr<PlayingScenes> playing;
  };

  // Serves the streams from a thread and main context of its own; nullptr
  // with *error set when it cannot listen. *notice tells of a port replaced.
  static std::unique_ptr<StreamServer> start(ParameterStore &parameters, const Options &options, std::string *error,
                                             std::string *notice = nullptr);
  StreamServer(const StreamServer &) = delete;
  StreamServer &operator=(const StreamServer &) = delete;
  // Closes every session and stops the thread.
  ~StreamServer();
  // The same ahead of the destructor (later calls do nothing): true when
  // every stream has ended, so that none of GStreamer's threads is still
  // needed (the 5 s wait for the last to end may run out).
  bool stop();

  int port() const { return port_; }
  bool authenticating() const { return auth_ != nullptr; }
  // Streams being encoded now (a stream's pipeline exists from its first
  // client to its last).
  int active_streams() const { return active_.load(); }
  // Pipelines built since the start (a shared stream counts once).
  int streams_started() const { return started_.load(); }
  // RTSP sessions open now (one per client and stream).
  int sessions() const;
  // Forces a key frame, with the parameter sets, now into every playing
  // H.264 stream of the profile of this token, for all its clients (every
  // JPEG frame is a key frame already); the streams asked. Safe from any
  // thread.
  int force_key_frame(const std::string &profile);

private:
  explicit StreamServer(ParameterStore &parameters);
  bool setup(const Options &options, std::string *error, std::string *notice);
  // Brings the mount points in line with the parameters: new and changed
  // profiles get a new media factory, the sessions of old ones run on.
  void refresh_mounts();
  static gpointer thread_main(gpointer self);
  static void on_client_connected(GstRTSPServer *server, GstRTSPClient *client, gpointer anchor);
  static void on_setup_request(GstRTSPClient *client, GstRTSPContext *ctx, gpointer anchor);
  static void on_new_session(GstRTSPClient *client, GstRTSPSession *session, gpointer anchor);
  // Ends the sessions of these users that were authenticated before this
  // generation of the users, from the streams' thread.
  void end_sessions_of(const std::set<std::string> &users, guint64 generation);
  static GstRTSPStatusCode on_pre_play_request(GstRTSPClient *client, GstRTSPContext *ctx, gpointer anchor);
  static void on_media_configure(GstRTSPMediaFactory *factory, GstRTSPMedia *media, gpointer anchor);
  static void on_media_prepared(GstRTSPMedia *media, gpointer anchor);
  static void on_media_unprepared(GstRTSPMedia *media, gpointer anchor);
  struct Picture;
  static gboolean follow_view(gpointer media);

  ParameterStore &parameters_;
  std::function<SourceView(const std::string &)> view_;
  std::shared_ptr<PlayingScenes> playing_scenes_;
  kiv::gobject_unique<GstRTSPServer> server_;
  kiv::gobject_unique<GstRTSPAuth> auth_;
  kiv::gobject_unique<GFileMonitor> users_monitor_; // tells of changes of the users file
  kiv::main_context_unique context_;
  kiv::main_loop_unique loop_;
  GThread *thread_ = nullptr; // joined by stop()
  kiv::source_unique source_;
  kiv::source_unique cleanup_; // ends the sessions of clients gone without a TEARDOWN
  // Carries this server to the signal handlers. Every handler holds it
  // (the objects they are connected to may outlive the server and end on
  // other threads); stop() clears the server in it, after which they do
  // nothing.
  struct Anchor;
  std::shared_ptr<Anchor> anchor_;
  void connect(gpointer instance, const char *signal, GCallback handler);
  int port_ = 0;
  std::map<std::string, std::string> mounted_; // path -> what is served there
  std::map<std::string, std::string> skipped_; // token -> reason last told
  std::atomic<int> active_{0};
  bool stopped_ = false;
  std::atomic<int> started_{0};
  // The playing streams (a reference each) by profile token: the streams'
  // thread adds and removes them, force_key_frame reads them from another.
  std::mutex playing_mutex_;
  std::multimap<std::string, kiv::gobject_unique<GstRTSPMedia>> playing_;
};

} // namespace kivemu
