// SPDX-License-Identifier: LGPL-2.1-or-later
#include "stream_server.h"

#include <glib/gstdio.h>
#include <gst/video/video.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

#include "common/holders.h"
#include "common/media_names.h"
#include "stream_auth.h"

// What LeakSanitizer may leave out in every program that streams: GLib
// gives up its first quark array (allocated when the library is loaded)
// when GStreamer's quarks outgrow it, and fontconfig, which the picture's
// text loads, keeps its configuration until the process ends. Allocations
// are traced through the libraries' frames (no frame pointers there) so
// that the first is known by where it was made: under the dynamic loader,
// which runs the libraries' constructors. It is matched by the loader's
// file name, which needs no debugging symbols (its function names do).
// Weak: a program that links this file (for anything it holds) may give its
// own.
extern "C" const char *__lsan_default_suppressions() __attribute__((weak));
extern "C" const char *__lsan_default_suppressions() { return "leak:ld-linux\nleak:libfontconfig.so\n"; }
extern "C" const char *__asan_default_options() __attribute__((weak));
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace kivemu {

namespace {

constexpr const char param_port[] = "root.Network.RTSP.Port";
constexpr const char param_authentication[] = "root.Network.RTSP.Authentication";
constexpr const char profile_prefix[] = "root.Media.Profile.";
constexpr const char path_suffix[] = ".StreamPath";
constexpr int default_rtsp_port = 554;
// The role every authenticated user has; the streams admit it.
constexpr const char viewer_role[] = "viewer";
// A stream's profile token, kept on its media factory and its media.
constexpr const char token_key[] = "kivemu-profile-token";
// The encoder of an H.264 stream, which key frames are asked of.
constexpr const char encoder_name[] = "encoder";
// The source of every stream's picture.
constexpr const char scene_element[] = "scene";
// A stream's profile name, kept on its media factory.
constexpr const char name_key[] = "kivemu-profile-name";
// A stream's video source token, kept on its media factory.
constexpr const char source_key[] = "kivemu-source";
// A stream's frame size, kept on its media factory.
constexpr const char width_key[] = "kivemu-width";
constexpr const char height_key[] = "kivemu-height";
// A stream's picture (StreamServer::Picture), kept on its media.
constexpr const char picture_key[] = "kivemu-picture";
// How often a playing stream looks at its source's head and settings.
constexpr guint view_interval_ms = 100;
using element_holder = kiv::gobject_unique<GstElement>;

// Set on a media once it counts as active.
constexpr const char active_key[] = "kivemu-active";

// An integer in [min, max], the whole text.
bool parse_int(const std::optional<std::string> &text, int min, int max, int *out) {
  if (!text || text->empty())
    return false;
  gchar *end = nullptr;
  gint64 v = g_ascii_strtoll(text->c_str(), &end, 10);
  if (end == nullptr || *end != '\0' || v < min || v > max)
    return false;
  *out = static_cast<int>(v);
  return true;
}

// "WIDTHxHEIGHT".
bool parse_resolution(const std::optional<std::string> &text, int *width, int *height) {
  if (!text)
    return false;
  size_t x = text->find('x');
  if (x == std::string::npos)
    return false;
  return parse_int(text->substr(0, x), 16, 4096, width) && parse_int(text->substr(x + 1), 16, 4096, height);
}

// Reads one profile; false with *reason set when it cannot be streamed.
bool read_profile(const ParameterStore &parameters, const std::string &token, StreamProfile *p, std::string *reason) {
  auto param = [&](const std::string &key) { return parameters.get(profile_prefix + token + "." + key); };
  p->token = token;
  p->name = profile_name(parameters, token);
  p->source = profile_source(parameters, token);
  p->path = param("StreamPath").value_or("");
  if (p->path.empty()) {
    *reason = "no stream path";
    return false;
  }
  if (p->path[0] != '/')
    p->path.insert(0, "/");
  std::string encoder = param("VideoEncoderConfiguration").value_or("");
  if (encoder.empty()) {
    *reason = "no video encoder configuration";
    return false;
  }
  auto enc = [&](const char *key) {
    return parameters.get("root.Media.VideoEncoderConfiguration." + encoder + "." + key);
  };
  std::string encoding = enc("Encoding").value_or("");
  std::optional<kiv::Encoding> known = kiv::encoding_of(encoding.c_str());
  if (known == kiv::Encoding::h264) {
    p->codec = StreamProfile::Codec::H264;
  } else if (known == kiv::Encoding::jpeg) {
    p->codec = StreamProfile::Codec::JPEG;
  } else {
    *reason = "encoding \"" + encoding + "\" of " + encoder + " is not served (H264 and JPEG are)";
    return false;
  }
  if (!parse_resolution(enc("Resolution"), &p->width, &p->height)) {
    *reason = "resolution of " + encoder + " is not WIDTHxHEIGHT from 16 to 4096";
    return false;
  }
  if (!parse_int(enc("FrameRateLimit"), 1, 120, &p->fps)) {
    *reason = "frame rate limit of " + encoder + " is not from 1 to 120";
    return false;
  }
  if (p->codec == StreamProfile::Codec::H264) {
    // x264 takes 4:2:0 pictures, whose sides are even.
    if (p->width % 2 != 0 || p->height % 2 != 0) {
      *reason = "resolution of " + encoder + " is odd, which H.264 does not encode";
      return false;
    }
    if (!parse_int(enc("BitrateLimit"), 16, 1000000, &p->bitrate_kbps)) {
      *reason = "bit rate limit of " + encoder + " is not from 16 to 1000000 kbit/s";
      return false;
    }
    p->gov_length = p->fps;
    if (enc("GovLength") && !parse_int(enc("GovLength"), 1, 32767, &p->gov_length)) {
      *reason = "GOV length of " + encoder + " is not from 1 to 32767";
      return false;
    }
    // The caps names of x264's profiles; x264 has no Extended profile. An
    // encoder without a profile leaves it to x264.
    static constexpr std::pair<kiv::H264Profile, const char *> caps_names[] = {
        {kiv::H264Profile::baseline, "baseline"}, {kiv::H264Profile::main, "main"}, {kiv::H264Profile::high, "high"}};
    std::string name = enc("H264Profile").value_or("");
    std::optional<kiv::H264Profile> profile = kiv::h264_profile_of(name.c_str());
    const auto *caps = std::ranges::find(caps_names, profile, &std::pair<kiv::H264Profile, const char *>::first);
    if (!name.empty() && caps == std::end(caps_names)) {
      *reason = "H.264 profile \"" + name + "\" of " + encoder + " is not served";
      return false;
    }
    p->h264_profile = name.empty() ? "" : caps->second;
  } else {
    // RTP carries a JPEG's sides in units of 8 pixels, in one byte each.
    if (p->width > 2040 || p->height > 2040 || p->width % 8 != 0 || p->height % 8 != 0) {
      *reason = "resolution of " + encoder + " is not in multiples of 8 up to 2040, as JPEG over RTP carries it";
      return false;
    }
    // ONVIF's quality is a number; the encoder takes whole ones.
    p->quality = 85;
    if (auto q = enc("Quality")) {
      gchar *end = nullptr;
      double v = g_ascii_strtod(q->c_str(), &end);
      if (q->empty() || end == nullptr || *end != '\0' || !(v >= 0 && v <= 100)) {
        *reason = "quality of " + encoder + " is not from 0 to 100";
        return false;
      }
      p->quality = static_cast<int>(std::lround(v));
    }
  }
  return true;
}

} // namespace

std::string StreamProfile::pipeline() const {
  // The scene's own live source draws each picture at the frame's size
  // straight from the view, with the text on it, and only when it changed;
  // the encoder takes the frames as they come.
  std::string s = std::string(scene_source_name) + " name=" + scene_element +
                  " ! video/x-raw,format=I420,width=" + std::to_string(width) + ",height=" + std::to_string(height) +
                  ",pixel-aspect-ratio=1/1,framerate=" + std::to_string(fps) + "/1 ! ";
  if (codec == Codec::H264) {
    // One slice per picture (some clients take each slice for a frame),
    // with frame threads that hold back at most three pictures. x264 writes
    // the lowest profile its tools fit in, and the ultrafast preset's tools
    // fit Constrained Baseline: Main needs CABAC, High the 8x8 transform too.
    std::string tools;
    if (h264_profile == "main")
      tools = " cabac=true";
    else if (h264_profile == "high")
      tools = " cabac=true dct8x8=true";
    s += std::string("x264enc name=") + encoder_name +
         " tune=zerolatency speed-preset=ultrafast sliced-threads=false threads=4 bitrate=" +
         std::to_string(bitrate_kbps) + " key-int-max=" + std::to_string(gov_length) + tools + " ! ";
    if (!h264_profile.empty())
      s += "video/x-h264,profile=" + h264_profile + " ! ";
    s += "rtph264pay name=pay0 pt=96 config-interval=-1";
  } else {
    s += "jpegenc quality=" + std::to_string(quality) + " ! rtpjpegpay name=pay0 pt=26";
  }
  return s;
}

std::vector<StreamProfile> stream_profiles(const ParameterStore &parameters, std::vector<SkippedProfile> *skipped) {
  std::vector<StreamProfile> out;
  std::set<std::string> paths;
  const std::string prefix = profile_prefix;
  const std::string suffix = path_suffix;
  for (const std::string &name : parameters.names()) {
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string token = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    StreamProfile p;
    std::string reason;
    if (!read_profile(parameters, token, &p, &reason)) {
      skipped->push_back({token, reason});
    } else if (!paths.insert(p.path).second) {
      skipped->push_back({token, "stream path " + p.path + " is another profile's"});
    } else {
      out.push_back(std::move(p));
    }
  }
  return out;
}

StreamServer::StreamServer(ParameterStore &parameters) : parameters_(parameters) {}

struct StreamServer::Anchor {
  // Recursive: a handler may make GStreamer emit another on its thread.
  std::recursive_mutex mutex;
  StreamServer *server = nullptr;
  // The anchor of a handler's data, locked for the handler's run.
  struct Hold {
    explicit Hold(gpointer data);
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;
    std::shared_ptr<Anchor> anchor;
  };
};

std::unique_ptr<StreamServer> StreamServer::start(ParameterStore &parameters, const Options &options,
                                                  std::string *error, std::string *notice) {
  g_autoptr(GError) e = nullptr;
  if (!gst_init_check(nullptr, nullptr, &e)) {
    *error = std::string("cannot start GStreamer: ") + e->message;
    return nullptr;
  }
  // The elements of the pipelines, found now rather than by the first
  // client, with the Debian package of each.
  static const std::pair<const char *, const char *> elements[] = {{"x264enc", "gstreamer1.0-plugins-ugly"},
                                                                   {"rtph264pay", "gstreamer1.0-plugins-good"},
                                                                   {"jpegenc", "gstreamer1.0-plugins-good"},
                                                                   {"rtpjpegpay", "gstreamer1.0-plugins-good"}};
  if (!register_scene_source(error))
    return nullptr;
  for (const auto &[element, package] : elements) {
    GstElementFactory *factory = gst_element_factory_find(element);
    if (factory == nullptr) {
      *error = std::string("GStreamer has no ") + element + " element, which the streams need (Debian package " +
               package + ")";
      return nullptr;
    }
    gst_object_unref(factory);
  }
  std::unique_ptr<StreamServer> server(new StreamServer(parameters));
  std::string told;
  if (!server->setup(options, error, &told))
    return nullptr;
  if (notice != nullptr)
    *notice = told;
  return server;
}

bool StreamServer::setup(const Options &options, std::string *error, std::string *notice) {
  view_ = options.view;
  playing_scenes_ = options.playing;
  std::string mode = parameters_.get(param_authentication).value_or("digest");
  if (mode != "digest" && mode != "none") {
    *error = std::string(param_authentication) + " must be digest or none";
    return false;
  }
  int port = options.port;
  bool from_parameter = port < 0;
  if (from_parameter) {
    port = default_rtsp_port;
    if (parameters_.contains(param_port) && !parse_int(parameters_.get(param_port), 1, 65535, &port)) {
      *error = std::string(param_port) + " is not a port number";
      return false;
    }
  }

  server_.reset(gst_rtsp_server_new());
  gst_rtsp_server_set_address(server_.get(), options.address.c_str());
  gst_rtsp_server_set_service(server_.get(), std::to_string(port).c_str());
  g_autoptr(GError) e = nullptr;
  source_.reset(gst_rtsp_server_create_source(server_.get(), nullptr, &e));
  if (!source_ && from_parameter) {
    // Another camera or program has the configured port: serve on a free
    // one, which the port parameter then gives to clients.
    *notice = "RTSP port " + std::to_string(port) + " on " + options.address + " is not available (" + e->message +
              "); serving on a free port";
    g_clear_error(&e);
    gst_rtsp_server_set_service(server_.get(), "0");
    source_.reset(gst_rtsp_server_create_source(server_.get(), nullptr, &e));
  }
  if (!source_) {
    *error = "cannot serve RTSP on " + options.address + " port " + std::to_string(port) + ": " + e->message;
    return false;
  }
  port_ = gst_rtsp_server_get_bound_port(server_.get());
  parameters_.set(param_port, std::to_string(port_));

  // Signal handlers on the media go with this object: a stream that ends
  // after the server sees none of them.
  anchor_ = std::make_shared<Anchor>();
  anchor_->server = this;
  context_.reset(g_main_context_new());
  if (mode == "digest") {
    StreamAuthSettings settings;
    settings.realm = options.realm;
    settings.users = options.users;
    settings.users_file = options.users_file;
    settings.algorithms_file = options.algorithms_file;
    settings.role = viewer_role;
    // Told on whichever thread noticed; the sessions end on the streams'.
    settings.users_changed = [anchor = anchor_](const std::set<std::string> &names, guint64 generation) mutable {
      Anchor::Hold hold(&anchor);
      if (hold.anchor->server != nullptr)
        hold.anchor->server->end_sessions_of(names, generation);
    };
    auth_.reset(stream_auth_new(settings));
    gst_rtsp_server_set_auth(server_.get(), auth_.get());
    if (!options.users_file.empty()) {
      // Changes of the file are told on the streams' thread.
      g_autoptr(GFile) file = g_file_new_for_path(options.users_file.c_str());
      g_main_context_push_thread_default(context_.get());
      users_monitor_.reset(g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr));
      g_main_context_pop_thread_default(context_.get());
      if (users_monitor_)
        g_signal_connect(users_monitor_.get(), "changed",
                         G_CALLBACK(+[](GFileMonitor *, GFile *, GFile *, GFileMonitorEvent, gpointer auth) {
                           stream_auth_refresh(static_cast<GstRTSPAuth *>(auth));
                         }),
                         auth_.get());
    }
  }
  connect(server_.get(), "client-connected", G_CALLBACK(on_client_connected));
  refresh_mounts();

  loop_.reset(g_main_loop_new(context_.get(), FALSE));
  g_source_attach(source_.get(), context_.get());
  // Sessions whose clients left without a TEARDOWN end at their time-out.
  cleanup_.reset(g_timeout_source_new_seconds(2));
  g_source_set_callback(
      cleanup_.get(),
      [](gpointer data) -> gboolean {
        GstRTSPSessionPool *pool = gst_rtsp_server_get_session_pool(static_cast<GstRTSPServer *>(data));
        gst_rtsp_session_pool_cleanup(pool);
        g_object_unref(pool);
        return G_SOURCE_CONTINUE;
      },
      server_.get(), nullptr);
  g_source_attach(cleanup_.get(), context_.get());
  thread_ = g_thread_new("kiv-emulator-rtsp", thread_main, this);
  return true;
}

int StreamServer::sessions() const {
  kiv::gobject_unique<GstRTSPSessionPool> pool(gst_rtsp_server_get_session_pool(server_.get()));
  return static_cast<int>(gst_rtsp_session_pool_get_n_sessions(pool.get()));
}

gpointer StreamServer::thread_main(gpointer data) {
  auto *self = static_cast<StreamServer *>(data);
  g_main_context_push_thread_default(self->context_.get());
  g_main_loop_run(self->loop_.get());
  g_main_context_pop_thread_default(self->context_.get());
  return nullptr;
}

StreamServer::Anchor::Hold::Hold(gpointer data) : anchor(*static_cast<std::shared_ptr<Anchor> *>(data)) {
  anchor->mutex.lock();
}

StreamServer::Anchor::Hold::~Hold() { anchor->mutex.unlock(); }

void StreamServer::connect(gpointer instance, const char *signal, GCallback handler) {
  g_signal_connect_data(
      instance, signal, handler, new std::shared_ptr<Anchor>(anchor_),
      [](gpointer data, GClosure *) { delete static_cast<std::shared_ptr<Anchor> *>(data); }, GConnectFlags(0));
}

void StreamServer::on_client_connected(GstRTSPServer *, GstRTSPClient *client, gpointer anchor) {
  Anchor::Hold hold(anchor);
  StreamServer *self = hold.anchor->server;
  if (self == nullptr)
    return;
  // A new client sees the profiles as the parameters describe them now.
  self->refresh_mounts();
  self->connect(client, "setup-request", G_CALLBACK(on_setup_request));
  self->connect(client, "pre-play-request", G_CALLBACK(on_pre_play_request));
  if (self->auth_)
    self->connect(client, "new-session", G_CALLBACK(on_new_session));
}

namespace {

// A session's user and the generation of the users it was authenticated
// with, kept on the session.
constexpr const char user_key[] = "kivemu-user";
constexpr const char generation_key[] = "kivemu-generation";

// The users whose sessions end (those authenticated before generation).
// Their connections stay open: closing a client from another thread than
// its own races its reads in GStreamer (a flood of criticals); without a
// session a connection delivers nothing, and the next request
// authenticates again.
struct Ending {
  const std::set<std::string> *users;
  guint64 generation;
};

} // namespace

void StreamServer::on_new_session(GstRTSPClient *client, GstRTSPSession *session, gpointer anchor) {
  Anchor::Hold hold(anchor);
  StreamServer *self = hold.anchor->server;
  if (self == nullptr || !self->auth_)
    return;
  guint64 generation = 0;
  std::string user = stream_auth_user(self->auth_.get(), client, &generation);
  g_object_set_data_full(G_OBJECT(session), user_key, g_strdup(user.c_str()), g_free);
  g_object_set_data_full(G_OBJECT(session), generation_key, new guint64(generation),
                         [](gpointer p) { delete static_cast<guint64 *>(p); });
}

void StreamServer::end_sessions_of(const std::set<std::string> &users, guint64 generation) {
  // Deferred to the streams' loop: the change may have been noticed while
  // one of these users' own requests is being answered.
  struct Job {
    std::shared_ptr<Anchor> anchor;
    std::set<std::string> users;
    guint64 generation;
  };
  auto *job = new Job{anchor_, users, generation};
  GSource *idle = g_idle_source_new();
  g_source_set_callback(
      idle,
      [](gpointer data) -> gboolean {
        auto *j = static_cast<Job *>(data);
        Anchor::Hold hold(&j->anchor);
        StreamServer *self = hold.anchor->server;
        if (self == nullptr)
          return G_SOURCE_REMOVE;
        Ending ending{&j->users, j->generation};
        kiv::gobject_unique<GstRTSPSessionPool> pool(gst_rtsp_server_get_session_pool(self->server_.get()));
        g_list_free(gst_rtsp_session_pool_filter(
            pool.get(),
            [](GstRTSPSessionPool *, GstRTSPSession *session, gpointer ending_data) {
              auto *e = static_cast<Ending *>(ending_data);
              const auto *user = static_cast<const gchar *>(g_object_get_data(G_OBJECT(session), user_key));
              const auto *since = static_cast<const guint64 *>(g_object_get_data(G_OBJECT(session), generation_key));
              return user != nullptr && since != nullptr && e->users->count(user) != 0 && *since < e->generation
                         ? GST_RTSP_FILTER_REMOVE
                         : GST_RTSP_FILTER_KEEP;
            },
            &ending));
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<Job *>(data); });
  g_source_attach(idle, context_.get());
  g_source_unref(idle);
}

namespace {

// Gives a stream the sender part of one lower transport; a part it has
// already is kept as it is.
void complete_for(GstRTSPStream *stream, GstRTSPLowerTrans lower) {
  GstRTSPTransport *transport = nullptr;
  gst_rtsp_transport_new(&transport);
  transport->trans = GST_RTSP_TRANS_RTP;
  transport->profile = GST_RTSP_PROFILE_AVP;
  transport->lower_transport = lower;
  if (lower != GST_RTSP_LOWER_TRANS_UDP ||
      gst_rtsp_stream_allocate_udp_sockets(stream, G_SOCKET_FAMILY_IPV4, transport, FALSE))
    gst_rtsp_stream_complete_stream(stream, transport);
  gst_rtsp_transport_free(transport);
}

// Whether the segment of a stream's packets has reached the session that
// sends them (the server reads its rate from there when it answers PLAY).
bool segment_arrived(GstRTSPStream *stream) {
  GstPad *src = gst_rtsp_stream_get_srcpad(stream);
  if (src == nullptr)
    return true;
  GstPad *peer = gst_pad_get_peer(src);
  GstEvent *segment = peer != nullptr ? gst_pad_get_sticky_event(peer, GST_EVENT_SEGMENT, 0) : nullptr;
  if (segment != nullptr)
    gst_event_unref(segment);
  if (peer != nullptr)
    gst_object_unref(peer);
  gst_object_unref(src);
  return segment != nullptr;
}

// How long PLAY waits for a starting stream's first segment.
constexpr gint64 segment_wait_us = 2 * G_USEC_PER_SEC;

} // namespace

void StreamServer::on_setup_request(GstRTSPClient *, GstRTSPContext *ctx, gpointer anchor) {
  Anchor::Hold hold(anchor);
  if (hold.anchor->server == nullptr || ctx->media == nullptr)
    return;
  // A shared stream gets the sinks of both transports at its first SETUP,
  // before its packets flow. GStreamer's RTSP server otherwise relinks a
  // playing stream's outputs when the first client of the other transport
  // joins, which races the packets in flight (and a client that leaves
  // meanwhile): data before its stream-start, or an abort in the idle
  // probe that relinks them. With both in place from the start, a client
  // joins or leaves by an address or a connection alone.
  for (guint i = 0; i < gst_rtsp_media_n_streams(ctx->media); i++) {
    GstRTSPStream *stream = gst_rtsp_media_get_stream(ctx->media, i);
    if (stream == nullptr || !gst_rtsp_stream_is_sender(stream) || !gst_rtsp_stream_is_complete(stream))
      continue;
    complete_for(stream, GST_RTSP_LOWER_TRANS_TCP);
    complete_for(stream, GST_RTSP_LOWER_TRANS_UDP);
  }
}

GstRTSPStatusCode StreamServer::on_pre_play_request(GstRTSPClient *, GstRTSPContext *ctx, gpointer anchor) {
  Anchor::Hold hold(anchor);
  if (hold.anchor->server == nullptr || ctx->media == nullptr)
    return GST_RTSP_STS_OK;
  // The server aborts when a set-up stream has no segment yet as it
  // answers PLAY; a stream whose first picture is still being encoded is
  // waited for (a while at most), and a PLAY that comes too soon is told to
  // come again.
  const gint64 until = g_get_monotonic_time() + segment_wait_us;
  for (guint i = 0; i < gst_rtsp_media_n_streams(ctx->media); i++) {
    GstRTSPStream *stream = gst_rtsp_media_get_stream(ctx->media, i);
    if (stream == nullptr || !gst_rtsp_stream_is_complete(stream) || !gst_rtsp_stream_is_sender(stream))
      continue;
    while (!segment_arrived(stream)) {
      if (g_get_monotonic_time() >= until)
        return GST_RTSP_STS_SERVICE_UNAVAILABLE;
      g_usleep(1000);
    }
  }
  return GST_RTSP_STS_OK;
}

void StreamServer::refresh_mounts() {
  std::vector<SkippedProfile> skipped;
  std::vector<StreamProfile> profiles = stream_profiles(parameters_, &skipped);
  kiv::gobject_unique<GstRTSPMountPoints> mounts(gst_rtsp_server_get_mount_points(server_.get()));
  std::map<std::string, std::string> now;
  for (const StreamProfile &p : profiles) {
    std::string served = p.pipeline() + "\n" + p.name + "\n" + p.source;
    now[p.path] = served;
    auto it = mounted_.find(p.path);
    if (it != mounted_.end() && it->second == served)
      continue;
    GstRTSPMediaFactory *factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, ("( " + p.pipeline() + " )").c_str());
    // One pipeline for all the clients of a stream, built for the first
    // and ended after the last.
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    gst_rtsp_media_factory_set_protocols(factory, GstRTSPLowerTrans(GST_RTSP_LOWER_TRANS_UDP | GST_RTSP_LOWER_TRANS_TCP));
    if (auth_ != nullptr)
      gst_rtsp_media_factory_add_role(factory, viewer_role, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                      GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
    g_object_set_data_full(G_OBJECT(factory), token_key, g_strdup(p.token.c_str()), g_free);
    g_object_set_data_full(G_OBJECT(factory), name_key, g_strdup(p.name.c_str()), g_free);
    g_object_set_data_full(G_OBJECT(factory), source_key, g_strdup(p.source.c_str()), g_free);
    g_object_set_data(G_OBJECT(factory), width_key, GINT_TO_POINTER(p.width));
    g_object_set_data(G_OBJECT(factory), height_key, GINT_TO_POINTER(p.height));
    connect(factory, "media-configure", G_CALLBACK(on_media_configure));
    // A changed profile gets a new factory; the old one's sessions run on.
    gst_rtsp_mount_points_add_factory(mounts.get(), p.path.c_str(), factory);
  }
  for (const auto &[path, served] : mounted_)
    if (now.count(path) == 0)
      gst_rtsp_mount_points_remove_factory(mounts.get(), path.c_str());
  mounted_ = std::move(now);

  std::map<std::string, std::string> told;
  for (const SkippedProfile &s : skipped) {
    auto it = skipped_.find(s.token);
    if (it == skipped_.end() || it->second != s.reason)
      g_printerr("kiv-emulator: no stream for profile %s: %s\n", s.token.c_str(), s.reason.c_str());
    told[s.token] = s.reason;
  }
  skipped_ = std::move(told);
}

// What a stream shows of its source: its scene, and the view it shows.
struct StreamServer::Picture {
  StreamServer *server = nullptr;
  std::string source;
  std::shared_ptr<Scene> scene;
  kiv::source_unique timer; // while the stream plays
  std::optional<SourceView> shown;

  void stop() { timer.reset(); }
  // Hands the source's view as it is now to the scene; a view that has not
  // changed is left alone, so that a still head costs nothing.
  void follow() {
    SourceView v = server->view_ ? server->view_(source) : SourceView{};
    if (shown && *shown == v)
      return;
    scene->set_view(v);
    shown = v;
  }
};

gboolean StreamServer::follow_view(gpointer media) {
  if (auto *picture = static_cast<Picture *>(g_object_get_data(G_OBJECT(media), picture_key)))
    picture->follow();
  return G_SOURCE_CONTINUE;
}

void StreamServer::on_media_configure(GstRTSPMediaFactory *factory, GstRTSPMedia *media, gpointer anchor) {
  Anchor::Hold hold(anchor);
  StreamServer *self = hold.anchor->server;
  if (self == nullptr)
    return;
  auto picture = std::make_unique<Picture>();
  picture->server = self;
  picture->source = static_cast<const gchar *>(g_object_get_data(G_OBJECT(factory), source_key));
  g_object_set_data_full(G_OBJECT(media), token_key,
                         g_strdup(static_cast<const gchar *>(g_object_get_data(G_OBJECT(factory), token_key))), g_free);
  element_holder bin(gst_rtsp_media_get_element(media));
  element_holder source(gst_bin_get_by_name(GST_BIN(bin.get()), scene_element));
  if (source) {
    picture->scene = std::make_shared<Scene>(static_cast<const gchar *>(g_object_get_data(G_OBJECT(factory), name_key)),
                                             GPOINTER_TO_INT(g_object_get_data(G_OBJECT(factory), width_key)),
                                             GPOINTER_TO_INT(g_object_get_data(G_OBJECT(factory), height_key)));
    // The first picture already shows the view.
    picture->follow();
    scene_source_attach(source.get(), picture->scene);
    g_object_set_data_full(G_OBJECT(media), picture_key, picture.release(),
                           [](gpointer p) { delete static_cast<Picture *>(p); });
  }
  self->connect(media, "prepared", G_CALLBACK(on_media_prepared));
  self->connect(media, "unprepared", G_CALLBACK(on_media_unprepared));
}

void StreamServer::on_media_prepared(GstRTSPMedia *media, gpointer anchor) {
  Anchor::Hold hold(anchor);
  StreamServer *self = hold.anchor->server;
  if (self == nullptr)
    return;
  if (g_object_get_data(G_OBJECT(media), active_key) == nullptr) {
    g_object_set_data(G_OBJECT(media), active_key, GINT_TO_POINTER(1));
    // Kept before it is counted, so that a stream counted can be asked.
    const auto *token = static_cast<const gchar *>(g_object_get_data(G_OBJECT(media), token_key));
    {
      std::lock_guard lock(self->playing_mutex_);
      self->playing_.emplace(token != nullptr ? token : "", kiv::gobject_ref(media));
    }
    auto *shown = static_cast<Picture *>(g_object_get_data(G_OBJECT(media), picture_key));
    if (shown != nullptr && self->playing_scenes_)
      self->playing_scenes_->add(token != nullptr ? token : "", shown->scene);
    self->active_++;
    self->started_++;
  }
  // The view is followed while the stream plays, and only when there is
  // one to follow.
  auto *picture = static_cast<Picture *>(g_object_get_data(G_OBJECT(media), picture_key));
  if (picture != nullptr && self->view_ && !picture->timer) {
    picture->timer.reset(g_timeout_source_new(view_interval_ms));
    // The timer holds the media, so that the picture outlives a call
    // running while the stream ends on another thread.
    g_source_set_callback(picture->timer.get(), follow_view, g_object_ref(media), g_object_unref);
    g_source_attach(picture->timer.get(), self->context_.get());
  }
}

void StreamServer::on_media_unprepared(GstRTSPMedia *media, gpointer anchor) {
  Anchor::Hold hold(anchor);
  StreamServer *self = hold.anchor->server;
  if (self == nullptr)
    return;
  if (g_object_get_data(G_OBJECT(media), active_key) != nullptr) {
    g_object_set_data(G_OBJECT(media), active_key, nullptr);
    self->active_--;
    // The reference is dropped after the lock is left.
    kiv::gobject_unique<GstRTSPMedia> ended;
    {
      std::lock_guard lock(self->playing_mutex_);
      for (auto it = self->playing_.begin(); it != self->playing_.end(); ++it)
        if (it->second.get() == media) {
          ended = std::move(it->second);
          self->playing_.erase(it);
          break;
        }
    }
  }
  if (auto *picture = static_cast<Picture *>(g_object_get_data(G_OBJECT(media), picture_key))) {
    picture->stop();
    if (self->playing_scenes_)
      self->playing_scenes_->remove(picture->scene.get());
  }
}

int StreamServer::force_key_frame(const std::string &profile) {
  // The streams are held while they are asked: one may end meanwhile on
  // the streams' thread.
  std::vector<kiv::gobject_unique<GstRTSPMedia>> medias;
  {
    std::lock_guard lock(playing_mutex_);
    auto [first, last] = playing_.equal_range(profile);
    for (auto it = first; it != last; ++it)
      medias.push_back(kiv::gobject_ref(it->second.get()));
  }
  int asked = 0;
  for (const auto &media : medias) {
    // The stream may be ending on the streams' thread meanwhile: an event
    // sent to an encoder being stopped races its reset (and crashes in it).
    // The media's lock keeps its state as it is while the encoder is asked,
    // and a stream no longer prepared is not asked.
    gst_rtsp_media_lock(media.get());
    kiv::scope_exit unlock([&media] { gst_rtsp_media_unlock(media.get()); });
    if (gst_rtsp_media_get_status(media.get()) != GST_RTSP_MEDIA_STATUS_PREPARED)
      continue;
    element_holder bin(gst_rtsp_media_get_element(media.get()));
    element_holder encoder(bin ? gst_bin_get_by_name(GST_BIN(bin.get()), encoder_name) : nullptr);
    if (encoder) {
      // Asked as a client downstream would: the encoder makes its next
      // frame a key frame, its parameter sets with it (all-headers). A
      // stream being flushed (a client starting to play) refuses it and
      // starts again with a key frame of its own.
      kiv::gobject_unique<GstPad> pad(gst_element_get_static_pad(encoder.get(), "src"));
      if (pad && gst_pad_send_event(pad.get(), gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0)))
        asked++;
    }
  }
  return asked;
}

bool StreamServer::stop() {
  if (stopped_)
    return active_.load() == 0;
  stopped_ = true;
  if (thread_ != nullptr) {
    // Quit from the loop itself: a loop that has not started yet would
    // miss a quit from here.
    g_main_context_invoke(
        context_.get(),
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop *>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_.get());
    g_thread_join(thread_);
    thread_ = nullptr;
  }
  if (users_monitor_)
    g_file_monitor_cancel(users_monitor_.get());
  users_monitor_.reset();
  source_.reset();
  // The session clean-up holds no reference to the server it cleans.
  cleanup_.reset();
  if (server_) {
    // Every session ends (its stream with it) and every client is closed.
    kiv::gobject_unique<GstRTSPSessionPool> pool(gst_rtsp_server_get_session_pool(server_.get()));
    GList *kept = gst_rtsp_session_pool_filter(
        pool.get(), [](GstRTSPSessionPool *, GstRTSPSession *, gpointer) { return GST_RTSP_FILTER_REMOVE; }, nullptr);
    g_list_free(kept);
    GList *clients = gst_rtsp_server_client_filter(
        server_.get(), [](GstRTSPServer *, GstRTSPClient *, gpointer) { return GST_RTSP_FILTER_REMOVE; }, nullptr);
    g_list_free(clients);
    // The streams wind down on threads of their own: wait (a while at most)
    // until the last is unprepared, so that none is still stopping when the
    // process exits.
    const gint64 until = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (active_.load() > 0 && g_get_monotonic_time() < until) {
      while (g_main_context_iteration(context_.get(), FALSE)) {
      }
      g_usleep(10 * 1000);
    }
  }
  {
    std::lock_guard lock(playing_mutex_);
    for (auto &[token, media] : playing_) {
      // A stream that did not end in time shows the snapshots nothing more.
      auto *picture = static_cast<Picture *>(g_object_get_data(G_OBJECT(media.get()), picture_key));
      if (picture != nullptr && playing_scenes_)
        playing_scenes_->remove(picture->scene.get());
    }
    playing_.clear();
  }
  if (anchor_ != nullptr) {
    // A handler running now finishes first; later ones do nothing.
    std::lock_guard lock(anchor_->mutex);
    anchor_->server = nullptr;
  }
  auth_.reset();
  server_.reset();
  loop_.reset();
  if (context_) {
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
    context_.reset();
  }
  return active_.load() == 0;
}

StreamServer::~StreamServer() { stop(); }

} // namespace kivemu
