// SPDX-License-Identifier: LGPL-2.1-or-later
// The emulated camera's streams, watched with ffprobe and ffmpeg: every
// profile over each transport, digest authentication, streams that follow
// the parameters and end with their last client, key frames asked of a
// playing stream, the snapshots (the streams' picture, asked several at
// once), and kiv-emulator's options.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>
#include <string_view>
#include <thread>
#include <tuple>

#include "kivtest.h"
#include "common/dbus_peers.h"
#include "kivutil.h"
#include "snapshot.h"
#include "stream_server.h"

namespace {

const char *program(const char *variable) {
  const char *p = g_getenv(variable);
  EXPECT_NE(p, nullptr) << variable << " is not set";
  return p != nullptr ? p : "false";
}

struct Outcome {
  int status = -1;
  std::string out, err;
  bool ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

Outcome run(const std::vector<std::string> &args) {
  std::vector<const gchar *> argv;
  for (const std::string &a : args)
    argv.push_back(a.c_str());
  argv.push_back(nullptr);
  Outcome r;
  g_autofree gchar *out = nullptr;
  g_autofree gchar *err = nullptr;
  g_autoptr(GError) e = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar **>(argv.data()), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                    &err, &r.status, &e)) {
    ADD_FAILURE() << "cannot run " << args[0] << ": " << e->message;
    return r;
  }
  r.out = out;
  r.err = err;
  return r;
}

// What ffprobe saw of a stream: its codec, the size of its decoded frames
// and their rate from the frames' own time stamps.
struct Probe {
  Outcome run;
  std::string codec;
  int width = 0, height = 0;
  double fps = 0;
};

Probe probe(const std::string &url, const std::string &transport, int frames) {
  Probe p;
  p.run = run({program("KIV_FFPROBE"), "-v", "error", "-fpsprobesize", "2", "-rtsp_transport", transport, "-timeout",
               "10000000", "-select_streams", "v:0", "-read_intervals", "%+#" + std::to_string(frames), "-show_entries",
               "stream=codec_name:frame=width,height,pts_time", "-of", "compact", url});
  std::vector<double> stamps;
  std::istringstream lines(p.run.out);
  for (std::string line; std::getline(lines, line);) {
    std::map<std::string, std::string> fields;
    std::istringstream parts(line);
    for (std::string part; std::getline(parts, part, '|');)
      if (size_t eq = part.find('='); eq != std::string::npos)
        fields[part.substr(0, eq)] = part.substr(eq + 1);
    if (line.rfind("stream|", 0) == 0) {
      p.codec = fields["codec_name"];
    } else if (line.rfind("frame|", 0) == 0) {
      p.width = std::atoi(fields["width"].c_str());
      p.height = std::atoi(fields["height"].c_str());
      stamps.push_back(g_ascii_strtod(fields["pts_time"].c_str(), nullptr));
    }
  }
  // Every picture has a time stamp of its own: a picture that came as
  // several frames would show here.
  EXPECT_TRUE(std::adjacent_find(stamps.begin(), stamps.end()) == stamps.end()) << url;
  // The rate from the median interval, which a picture lost on the way
  // (over UDP) does not change.
  std::vector<double> intervals;
  for (size_t i = 1; i < stamps.size(); i++)
    intervals.push_back(stamps[i] - stamps[i - 1]);
  if (!intervals.empty()) {
    auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
    std::nth_element(intervals.begin(), middle, intervals.end());
    if (*middle > 0)
      p.fps = 1 / *middle;
  }
  return p;
}

std::string url(int port, const std::string &path, const std::string &credentials = "admin:s3cret%21") {
  return "rtsp://" + (credentials.empty() ? "" : credentials + "@") + "127.0.0.1:" + std::to_string(port) + path;
}

// The emulated camera's parameters, as the demo and the daemon's tests give
// them to it, with the users who may watch.
class Streams : public testing::Test {
protected:
  void SetUp() override {
    std::string data = root.path() + "/camera.conf";
    {
      std::ofstream out(data);
      for (const char *part : {"/emulator/data/camera.conf", "/daemon/camera-extra.conf"}) {
        std::ifstream in(std::string(program("KIV_SOURCE_ROOT")) + part);
        out << in.rdbuf() << "\n";
      }
    }
    g_autoptr(GError) e = nullptr;
    ASSERT_TRUE(parameters.load(data, &e)) << e->message;
    options.port = 0;
    options.users = {{"admin", "s3cret!"}, {"operator", "other"}};
  }
  void serve() {
    std::string error;
    server = kivemu::StreamServer::start(parameters, options, &error);
    ASSERT_TRUE(server) << error;
  }
  // Waits (ten seconds at most) until the server has n streams running,
  // or n sessions open.
  bool wait_active(int n) {
    return wait_for([&] { return server->active_streams() == n; });
  }
  bool wait_sessions(int n) {
    return wait_for([&] { return server->sessions() == n; });
  }
  static bool wait_for(const std::function<bool()> &done) {
    for (int i = 0; i < 200 && !done(); i++)
      g_usleep(50 * 1000);
    return done();
  }
  void TearDown() override {
    server.reset();
    kivtest::expect_no_logs();
  }

  kivtest::TempRoot root;
  kivemu::ParameterStore parameters;
  kivemu::StreamServer::Options options;
  std::unique_ptr<kivemu::StreamServer> server;
};

// The profiles of the camera's data files and what their streams carry.
struct Expected {
  const char *path;
  const char *codec;
  int width, height, fps, frames;
};
constexpr Expected expected_streams[] = {
    {"/media/stream1", "h264", 1920, 1080, 30, 12},
    {"/media/stream2", "mjpeg", 640, 360, 5, 4},
};

TEST_F(Streams, EveryProfileOverUdpTcpAndHttpHasItsCodecSizeAndRate) {
  serve();
  EXPECT_EQ(parameters.get("root.Network.RTSP.Port"), std::to_string(server->port()));
  for (const Expected &s : expected_streams) {
    for (const char *transport : {"udp", "tcp", "http"}) {
      SCOPED_TRACE(std::string(s.path) + " over " + transport);
      Probe p = probe(url(server->port(), s.path), transport, s.frames);
      ASSERT_TRUE(p.run.ok()) << p.run.err;
      EXPECT_EQ(p.codec, s.codec);
      EXPECT_EQ(p.width, s.width);
      EXPECT_EQ(p.height, s.height);
      EXPECT_NEAR(p.fps, s.fps, s.fps * 0.02);
    }
  }
}

TEST_F(Streams, RefusesWrongCredentialsWithDigestChallenge) {
  serve();
  const std::string path = expected_streams[1].path;
  for (const char *credentials : {"", "admin:wrong", "nobody:s3cret%21", "operator:s3cret%21"}) {
    SCOPED_TRACE(credentials);
    for (const char *transport : {"tcp", "http"}) {
      Probe p = probe(url(server->port(), path, credentials), transport, 1);
      EXPECT_FALSE(p.run.ok());
      EXPECT_NE(p.run.err.find("401 Unauthorized"), std::string::npos) << p.run.err;
      EXPECT_EQ(p.codec, "");
    }
  }
  EXPECT_EQ(server->streams_started(), 0);
  // The second user watches with its own password.
  EXPECT_TRUE(probe(url(server->port(), path, "operator:other"), "tcp", 1).run.ok());
  // Basic authentication (the password in the clear) is not taken.
  Outcome basic = run({"/usr/bin/python3", "-c",
                       "import socket, sys\n"
                       "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                       "s.sendall(b'DESCRIBE rtsp://127.0.0.1:' + sys.argv[1].encode() + b'/media/stream2 RTSP/1.0\\r\\n"
                       "CSeq: 1\\r\\nAuthorization: Basic YWRtaW46czNjcmV0IQ==\\r\\n\\r\\n')\n"
                       "print(s.recv(4096).decode().splitlines()[0])\n",
                       std::to_string(server->port())});
  EXPECT_EQ(basic.out, "RTSP/1.0 401 Unauthorized\n") << basic.err;
}

TEST_F(Streams, WithoutAuthenticationAnyoneWatches) {
  parameters.set("root.Network.RTSP.Authentication", "none");
  options.users.clear();
  serve();
  EXPECT_FALSE(server->authenticating());
  Probe p = probe(url(server->port(), expected_streams[1].path, ""), "tcp", 1);
  EXPECT_TRUE(p.run.ok()) << p.run.err;
  EXPECT_EQ(p.codec, "mjpeg");
}

// The users file replaced as the daemon replaces it (a new file renamed
// over the old), in its format or as a key file's [users].
void replace_users(const std::string &file, const std::string &text, mode_t mode) {
  std::string tmp = file + ".new";
  std::ofstream(tmp) << text;
  ASSERT_EQ(chmod(tmp.c_str(), mode), 0);
  ASSERT_EQ(rename(tmp.c_str(), file.c_str()), 0);
}

std::string daemon_users(const std::vector<std::pair<std::string, std::string>> &users) {
  std::string text = "kiv-onvif-users 1\n";
  for (const auto &[name, password] : users) {
    g_autofree gchar *n = g_base64_encode(reinterpret_cast<const guchar *>(name.data()), name.size());
    g_autofree gchar *p = g_base64_encode(reinterpret_cast<const guchar *>(password.data()), password.size());
    text += std::string("Operator ") + n + " " + p + "\n";
  }
  return text;
}

TEST_F(Streams, TheUsersFileIsFollowedAsItChanges) {
  const std::string file = root.path() + "/users";
  options.users.clear();
  options.users_file = file;
  // Before the file is there: nobody.
  serve();
  const std::string path = expected_streams[1].path;
  auto watches = [&](const char *credentials) {
    Probe p = probe(url(server->port(), path, credentials), "tcp", 1);
    if (!p.run.ok()) {
      EXPECT_NE(p.run.err.find("401 Unauthorized"), std::string::npos) << p.run.err;
    }
    return p.run.ok();
  };
  EXPECT_FALSE(watches("admin:s3cret%21"));
  struct Step {
    const char *what;
    std::string text;
    mode_t mode;
    std::vector<std::pair<const char *, bool>> expected; // credentials, watches
  };
  const Step steps[] = {
      {"the file appears", daemon_users({{"admin", "s3cret!"}}), 0600, {{"admin:s3cret%21", true}}},
      {"a user added, one removed",
       daemon_users({{"viewer", "v pass"}}),
       0600,
       {{"viewer:v%20pass", true}, {"admin:s3cret%21", false}}},
      {"a password changed", daemon_users({{"viewer", "new"}}), 0600, {{"viewer:new", true}, {"viewer:v%20pass", false}}},
      {"others may read it", daemon_users({{"viewer", "new"}}), 0644, {{"viewer:new", false}}},
      {"a key file's users", "[users]\nkeyed=k-pass\n", 0600, {{"keyed:k-pass", true}, {"viewer:new", false}}},
      {"a file that cannot be parsed", "kiv-onvif-users 1\nOperator !!!! ????\n", 0600, {{"keyed:k-pass", false}}},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    replace_users(file, step.text, step.mode);
    for (const auto &[credentials, expected] : step.expected)
      EXPECT_EQ(watches(credentials), expected) << credentials;
  }
}

// A raw RTSP connection: requests written and answers read as they come,
// the interleaved packets of a stream played over it skipped.
class RtspConnection {
public:
  explicit RtspConnection(int port) : port_(port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Long enough for a camera under valgrind.
    timeval tv{60, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a), 0) << g_strerror(errno);
  }
  RtspConnection(const RtspConnection &) = delete;
  RtspConnection &operator=(const RtspConnection &) = delete;
  ~RtspConnection() { close(fd_); }

  std::string uri(const std::string &path) const { return "rtsp://127.0.0.1:" + std::to_string(port_) + path; }

  // The answer's status line and headers (names in lower case), its body
  // under "".
  struct Answer {
    int status = 0;
    std::map<std::string, std::string> headers;
  };
  Answer ask(const std::string &method, const std::string &target, const std::vector<std::string> &headers = {}) {
    std::string request = method + " " + target + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) + "\r\n";
    if (!session_.empty())
      request += "Session: " + session_ + "\r\n";
    for (const std::string &h : headers)
      request += h + "\r\n";
    request += "\r\n";
    EXPECT_EQ(send(fd_, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    Answer a = read_answer();
    if (auto it = a.headers.find("session"); it != a.headers.end())
      session_ = it->second.substr(0, it->second.find(';'));
    return a;
  }

  // Waits for the next interleaved packet; false when none came.
  bool packet() {
    for (;;) {
      if (!fill(4))
        return false;
      if (buffer_[0] == '$') {
        size_t len = (static_cast<guint8>(buffer_[2]) << 8) | static_cast<guint8>(buffer_[3]);
        if (!fill(4 + len))
          return false;
        buffer_.erase(0, 4 + len);
        return true;
      }
      read_answer();
    }
  }

private:
  bool fill(size_t n) {
    while (buffer_.size() < n) {
      char chunk[65536];
      ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
      if (got <= 0)
        return false;
      buffer_.append(chunk, static_cast<size_t>(got));
    }
    return true;
  }
  Answer read_answer() {
    Answer a;
    for (;;) {
      if (!fill(4))
        return a;
      if (buffer_[0] == '$') {
        size_t len = (static_cast<guint8>(buffer_[2]) << 8) | static_cast<guint8>(buffer_[3]);
        if (!fill(4 + len))
          return a;
        buffer_.erase(0, 4 + len);
        continue;
      }
      size_t end;
      while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
        if (!fill(buffer_.size() + 1))
          return a;
      std::istringstream lines(buffer_.substr(0, end));
      buffer_.erase(0, end + 4);
      std::string line;
      std::getline(lines, line);
      if (line.rfind("RTSP/1.0 ", 0) == 0)
        a.status = std::atoi(line.c_str() + 9);
      while (std::getline(lines, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
          continue;
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        if (!value.empty() && value.back() == '\r')
          value.pop_back();
        a.headers[name] = value;
      }
      size_t length = a.headers.count("content-length") ? std::stoul(a.headers["content-length"]) : 0;
      if (!fill(length))
        return a;
      a.headers[""] = buffer_.substr(0, length);
      buffer_.erase(0, length);
      return a;
    }
  }

  int port_;
  int fd_ = -1;
  int cseq_ = 0;
  std::string session_;
  std::string buffer_;
};

// ffmpeg reading a stream until stopped.
class Viewer {
public:
  Viewer(const std::string &address, const char *transport) {
    const gchar *argv[] = {program("KIV_FFMPEG"),
                           "-v",
                           "error",
                           "-rtsp_transport",
                           transport,
                           "-i",
                           address.c_str(),
                           "-f",
                           "null",
                           "-",
                           nullptr};
    g_autoptr(GError) e = nullptr;
    if (!g_spawn_async(nullptr, const_cast<gchar **>(argv), nullptr,
                       GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDIN_FROM_DEV_NULL),
                       nullptr, nullptr, &pid_, &e))
      ADD_FAILURE() << e->message;
  }
  Viewer(const Viewer &) = delete;
  Viewer &operator=(const Viewer &) = delete;
  // SIGTERM: ffmpeg ends its session with a TEARDOWN; SIGKILL: it just goes.
  void stop(int signal = SIGTERM) {
    if (pid_ == 0)
      return;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
    pid_ = 0;
  }
  ~Viewer() { stop(SIGKILL); }

private:
  GPid pid_ = 0;
};

TEST_F(Streams, OneEncoderPerStreamFromTheFirstClientToTheLast) {
  serve();
  EXPECT_EQ(server->active_streams(), 0);
  const std::string stream = url(server->port(), expected_streams[1].path);
  {
    Viewer first(stream, "tcp");
    ASSERT_TRUE(wait_active(1));
    Viewer second(stream, "udp");
    ASSERT_TRUE(wait_sessions(2));
    // The other clients' sessions are on the same pipeline.
    EXPECT_TRUE(probe(stream, "http", 2).run.ok());
    EXPECT_EQ(server->active_streams(), 1);
    first.stop();
    EXPECT_EQ(server->active_streams(), 1);
    second.stop();
    EXPECT_TRUE(wait_active(0));
  }
  EXPECT_EQ(server->streams_started(), 1);
  // A client that vanishes without a TEARDOWN ends its interleaved session
  // with its connection.
  Viewer gone(stream, "tcp");
  ASSERT_TRUE(wait_active(1));
  gone.stop(SIGKILL);
  EXPECT_TRUE(wait_active(0));
  EXPECT_EQ(server->streams_started(), 2);
}

TEST_F(Streams, AKeyFrameIsAskedOnceOfEachPlayingH264StreamOfTheProfile) {
  parameters.set("root.Media.VideoEncoderConfiguration.VideoEncoder_1.Resolution", "320x180");
  serve();
  EXPECT_EQ(server->force_key_frame("Profile_1"), 0);
  // Two clients of the H.264 stream share its encoder; the JPEG stream plays too.
  Viewer first(url(server->port(), "/media/stream1"), "tcp");
  Viewer second(url(server->port(), "/media/stream1"), "udp");
  Viewer jpeg(url(server->port(), "/media/stream2"), "tcp");
  ASSERT_TRUE(wait_sessions(3));
  ASSERT_TRUE(wait_active(2));
  // The encoder takes the request while its stream runs; while the stream
  // is flushed for a client that starts to play it turns it away, and
  // starts again with a key frame anyway.
  EXPECT_TRUE(wait_for([&] { return server->force_key_frame("Profile_1") == 1; }));
  EXPECT_EQ(server->force_key_frame("Profile_2"), 0);
  EXPECT_EQ(server->force_key_frame("Profile_3"), 0);
}

// A stream's first client over one transport and another over the other,
// each leaving at once, again and again, while key frames are asked: the
// stream is joined while it plays and ended while a client joins.
TEST_F(Streams, ClientsOfBothTransportsComingAndGoingWhileTheStreamPlaysNeverStopTheCamera) {
  parameters.set("root.Media.VideoEncoderConfiguration.VideoEncoder_1.Resolution", "320x180");
  parameters.set("root.Network.RTSP.Authentication", "none");
  options.users.clear();
  serve();
  std::atomic<bool> done{false};
  std::thread asker([&] {
    while (!done.load())
      server->force_key_frame("Profile_1");
  });
  // Two UDP ports the packets go to, open until the sessions end.
  int rtp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // The asker is joined and the socket closed on every path out of the
  // test, a failed assertion's included.
  kiv::scope_exit stop_asking([&] {
    done = true;
    asker.join();
    close(rtp);
  });
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(rtp, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  timeval wait{60, 0};
  setsockopt(rtp, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  socklen_t len = sizeof a;
  getsockname(rtp, reinterpret_cast<sockaddr *>(&a), &len);
  const int client_port = ntohs(a.sin_port);
  const std::string path = "/media/stream1";
  for (int round = 0; round < 12; round++) {
    SCOPED_TRACE(round);
    const bool tcp_first = round % 2 == 0;
    RtspConnection first(server->port()), second(server->port());
    for (RtspConnection *c : {&first, &second}) {
      const bool tcp = (c == &first) == tcp_first;
      ASSERT_EQ(c->ask("DESCRIBE", c->uri(path), {"Accept: application/sdp"}).status, 200);
      std::string transport =
          tcp ? "RTP/AVP/TCP;unicast;interleaved=0-1"
              : "RTP/AVP;unicast;client_port=" + std::to_string(client_port) + "-" + std::to_string(client_port + 1);
      ASSERT_EQ(c->ask("SETUP", c->uri(path) + "/stream=0", {"Transport: " + transport}).status, 200);
      ASSERT_EQ(c->ask("PLAY", c->uri(path), {"Range: npt=0.000-"}).status, 200);
      // The second joins a stream whose packets flow.
      if (c == &first) {
        char packet[2048];
        ASSERT_TRUE(tcp ? first.packet() : recv(rtp, packet, sizeof packet, 0) > 0);
      }
    }
    // The first leaves while the second's packets start, then the second.
    EXPECT_EQ(first.ask("TEARDOWN", first.uri(path)).status, 200);
    EXPECT_EQ(second.ask("TEARDOWN", second.uri(path)).status, 200);
  }
  done = true;
  asker.join();
  close(rtp);
  stop_asking.release();
  ASSERT_TRUE(wait_active(0));
  // The camera still streams.
  Probe p = probe(url(server->port(), path, ""), "tcp", 2);
  EXPECT_TRUE(p.run.ok()) << p.run.err;
}

TEST_F(Streams, FollowProfileChangesFromTheNextClientOn) {
  serve();
  parameters.set("root.Media.VideoEncoderConfiguration.VideoEncoder_2.Resolution", "320x240");
  parameters.set("root.Media.VideoEncoderConfiguration.VideoEncoder_2.FrameRateLimit", "10");
  // A new profile on the H.264 encoder, and one taken away.
  parameters.set("root.Media.Profile.Profile_3.Name", "Extra stream");
  parameters.set("root.Media.Profile.Profile_3.VideoEncoderConfiguration", "VideoEncoder_1");
  parameters.set("root.Media.Profile.Profile_3.StreamPath", "/media/extra");
  parameters.set("root.Media.VideoEncoderConfiguration.VideoEncoder_1.Resolution", "640x480");
  parameters.remove("root.Media.Profile.Profile_1.StreamPath");

  Probe changed = probe(url(server->port(), "/media/stream2"), "tcp", 4);
  ASSERT_TRUE(changed.run.ok()) << changed.run.err;
  EXPECT_EQ(changed.width, 320);
  EXPECT_EQ(changed.height, 240);
  EXPECT_NEAR(changed.fps, 10, 0.2);
  Probe added = probe(url(server->port(), "/media/extra"), "tcp", 4);
  ASSERT_TRUE(added.run.ok()) << added.run.err;
  EXPECT_EQ(added.codec, "h264");
  EXPECT_EQ(added.width, 640);
  EXPECT_EQ(added.height, 480);
  Probe removed = probe(url(server->port(), "/media/stream1"), "tcp", 1);
  EXPECT_FALSE(removed.run.ok());
  EXPECT_NE(removed.run.err.find("404 Not Found"), std::string::npos) << removed.run.err;
}

// A picture as ffmpeg decodes it from the input its arguments name, as grey
// pixels scaled down to 64x36, so that encoding noise averages out; empty
// when ffmpeg failed.
std::vector<double> grey(const std::vector<std::string> &input, const std::string &file) {
  std::vector<std::string> args = {program("KIV_FFMPEG"), "-v", "error", "-y"};
  args.insert(args.end(), input.begin(), input.end());
  for (const char *a : {"-frames:v", "1", "-vf", "scale=64:36", "-pix_fmt", "gray", "-f", "rawvideo"})
    args.emplace_back(a);
  args.push_back(file);
  Outcome r = run(args);
  EXPECT_TRUE(r.ok()) << r.err;
  std::ifstream in(file, std::ios::binary);
  std::vector<double> pixels;
  for (int c = in.get(); c != EOF; c = in.get())
    pixels.push_back(c);
  EXPECT_EQ(pixels.size(), 64u * 36u);
  return pixels;
}

// One decoded frame of a stream.
std::vector<double> grab(const std::string &address, const std::string &file) {
  return grey(
      {"-rtsp_transport", "tcp", "-timeout", "10000000", "-probesize", "32", "-analyzeduration", "0", "-i", address},
      file);
}

// A JPEG, decoded.
std::vector<double> decode(const std::vector<guint8> &jpeg, const std::string &file) {
  std::ofstream(file + ".jpg", std::ios::binary)
      .write(reinterpret_cast<const char *>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  return grey({"-i", file + ".jpg"}, file);
}

// The width and height in a JPEG's frame header; 0x0 when it has none.
std::pair<int, int> jpeg_size(const std::vector<guint8> &jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xff || jpeg[1] != 0xd8)
    return {0, 0};
  for (size_t i = 2; i + 9 <= jpeg.size() && jpeg[i] == 0xff;) {
    const unsigned marker = jpeg[i + 1], length = jpeg[i + 2] << 8 | jpeg[i + 3];
    if (marker >= 0xc0 && marker <= 0xc2)
      return {jpeg[i + 7] << 8 | jpeg[i + 8], jpeg[i + 5] << 8 | jpeg[i + 6]};
    i += 2 + length;
  }
  return {0, 0};
}

double mean(const std::vector<double> &p) {
  double sum = 0;
  for (double v : p)
    sum += v;
  return p.empty() ? 0 : sum / static_cast<double>(p.size());
}

double spread(const std::vector<double> &p) {
  const double m = mean(p);
  double sum = 0;
  for (double v : p)
    sum += (v - m) * (v - m);
  return p.empty() ? 0 : std::sqrt(sum / static_cast<double>(p.size()));
}

// The mean absolute difference of two pictures.
double difference(const std::vector<double> &a, const std::vector<double> &b) {
  if (a.size() != b.size() || a.empty())
    return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); i++)
    sum += std::fabs(a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

// Grabs frames (each a new client of the stream) until one passes, for ten
// seconds at most, and gives the last.
std::vector<double> grab_until(const std::string &address, const std::string &file,
                               const std::function<bool(const std::vector<double> &)> &done) {
  std::vector<double> p;
  for (int i = 0; i < 20; i++) {
    p = grab(address, file);
    if (done(p) || testing::Test::HasFailure())
      break;
    g_usleep(500 * 1000);
  }
  return p;
}

// The streams over a view the test sets, as the camera's PTZ head and
// imaging settings would give it.
class StreamView : public Streams {
protected:
  void SetUp() override {
    Streams::SetUp();
    options.view = [this](const std::string &source) {
      std::lock_guard lock(mutex);
      sources.push_back(source);
      return view;
    };
  }
  void set(const std::function<void(kivemu::SourceView &)> &change) {
    std::lock_guard lock(mutex);
    change(view);
  }
  std::vector<double> grab_until(const std::function<bool(const std::vector<double> &)> &done) {
    return ::grab_until(url(server->port(), path), root.path() + "/frame.gray", done);
  }
  std::vector<std::string> asked_sources() {
    std::lock_guard lock(mutex);
    return sources;
  }

  const std::string path = expected_streams[1].path;
  std::mutex mutex;
  kivemu::SourceView view;
  std::vector<std::string> sources;
};

TEST_F(StreamView, PictureFollowsTheHeadAndTheSettingsWhileTheStreamPlays) {
  set([](kivemu::SourceView &v) { v.has_head = true; });
  serve();
  // One client keeps the stream playing, so that changes reach it through
  // the stream's polling rather than a new pipeline.
  Viewer keeper(url(server->port(), path), "tcp");
  ASSERT_TRUE(wait_active(1));
  const std::vector<double> home = grab_until([](const auto &) { return true; });
  ASSERT_FALSE(HasFailure());
  // What the same view differs by from one frame to the next (the clock,
  // encoding noise): a moved view differs by several times more.
  const double noise = difference(home, grab_until([](const auto &) { return true; }));
  const double moved = std::max(8.0, 4 * noise);

  struct Case {
    const char *what;
    double pan, tilt, zoom;
  } moves[] = {{"pan right", 1, 0, 0}, {"pan left", -1, 0, 0}, {"tilt down", 0, -1, 0}, {"zoom in", 0, 0, 1}};
  for (const Case &c : moves) {
    SCOPED_TRACE(c.what);
    set([&](kivemu::SourceView &v) {
      v.pan = c.pan;
      v.tilt = c.tilt;
      v.zoom = c.zoom;
    });
    std::vector<double> p = grab_until([&](const auto &f) { return difference(f, home) > moved; });
    EXPECT_GT(difference(p, home), moved) << "noise " << noise;
  }
  // Back home, the picture is the first one again.
  set([](kivemu::SourceView &v) { v.pan = v.tilt = v.zoom = 0; });
  EXPECT_LT(difference(grab_until([&](const auto &f) { return difference(f, home) < moved; }), home), moved);

  const double dark = mean(home);
  set([](kivemu::SourceView &v) { v.brightness = 80; });
  EXPECT_GT(mean(grab_until([&](const auto &f) { return mean(f) > dark + 20; })), dark + 20);
  set([](kivemu::SourceView &v) { v.brightness = 20; });
  EXPECT_LT(mean(grab_until([&](const auto &f) { return mean(f) < dark - 20; })), dark - 20);
  // Low contrast flattens the bars.
  const double bars = spread(home);
  set([](kivemu::SourceView &v) {
    v.brightness = 50;
    v.contrast = 10;
  });
  EXPECT_LT(spread(grab_until([&](const auto &f) { return spread(f) < bars / 2; })), bars / 2);

  keeper.stop();
  EXPECT_TRUE(wait_active(0));
  // The profile's video source is what was asked for, and an idle camera
  // asks nothing.
  const std::vector<std::string> asked = asked_sources();
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), "0");
  g_usleep(300 * 1000);
  EXPECT_EQ(asked_sources().size(), asked.size());
}

TEST_F(StreamView, SnapshotsAreThePlayingStreamsPictureOrAKeptScenesOfTheSameView) {
  kivemu::Snapshots snapshots;
  snapshots.serve(parameters, options.view);
  options.playing = snapshots.playing();
  set([](kivemu::SourceView &v) {
    v.has_head = true;
    v.pan = 0.5;
    v.tilt = -0.5;
    v.brightness = 60;
  });
  serve();
  const std::string file = root.path() + "/snapshot.gray";
  // Profile_2 is named "Snapshot"; its stream is 640x360.
  auto take = [&](const char *title, int width, int height) {
    std::string why;
    std::vector<guint8> jpeg = snapshots.take(title, width, height, 90, &why);
    EXPECT_EQ(jpeg_size(jpeg), std::make_pair(width, height)) << why;
    return jpeg;
  };

  Viewer keeper(url(server->port(), path), "tcp");
  ASSERT_TRUE(wait_active(1));
  const std::vector<double> stream = grab_until([](const auto &) { return true; });
  const std::vector<double> playing = decode(take("Snapshot", 640, 360), file);
  // Taken from the playing stream's scene: none was made for it.
  EXPECT_EQ(snapshots.kept(), 0u);
  EXPECT_LT(difference(playing, stream), 4);
  // Another size is not the stream's: a scene is kept for it.
  take("Snapshot", 320, 184);
  EXPECT_EQ(snapshots.kept(), 1u);

  keeper.stop();
  ASSERT_TRUE(wait_active(0));
  const std::vector<double> kept = decode(take("Snapshot", 640, 360), file);
  EXPECT_EQ(snapshots.kept(), 2u);
  EXPECT_LT(difference(kept, playing), 4);
  // A title no profile has: the whole scene, neutral, which differs.
  EXPECT_GT(difference(decode(take("Nobody's", 640, 360), file), kept), 8);
  EXPECT_EQ(snapshots.kept(), 3u);
  // The profile's view as it is at the snapshot, whether a stream plays or not.
  set([](kivemu::SourceView &v) { v.brightness = 90; });
  EXPECT_GT(mean(decode(take("Snapshot", 640, 360), file)), mean(kept) + 20);
}

TEST(StreamProfiles, TheHeadsViewIsAWindowOnTheScene) {
  struct Case {
    bool head;
    double pan, tilt, zoom;
    kivemu::Crop crop;
  } cases[] = {
      {false, 1, 1, 1, {0, 0, 0, 0}},        // no head: the whole scene
      {true, 0, 0, 0, {160, 160, 90, 90}},   // half the scene, in the middle
      {true, 1, 1, 0, {320, 0, 0, 180}},     // right and up
      {true, -1, -1, 0, {0, 320, 180, 0}},   // left and down
      {true, 0, 0, 1, {280, 280, 158, 156}}, // an eighth at full zoom (80x46)
      {true, 5, -5, 9, {560, 0, 314, 0}},    // beyond the spaces: their ends
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.pan << " " << c.tilt << " " << c.zoom);
    kivemu::SourceView v;
    v.has_head = c.head;
    v.pan = c.pan;
    v.tilt = c.tilt;
    v.zoom = c.zoom;
    const kivemu::Crop got = kivemu::view_crop(v, 640, 360);
    EXPECT_EQ(std::tie(got.left, got.right, got.top, got.bottom),
              std::tie(c.crop.left, c.crop.right, c.crop.top, c.crop.bottom));
  }
}

TEST(StreamProfiles, ProfilesThatCannotBeStreamedAreLeftOutWithTheirReason) {
  struct Case {
    const char *key, *value, *reason;
  } cases[] = {
      {"VideoEncoderConfiguration.E.Encoding", "MPEG4", "encoding \"MPEG4\" of E is not served (H264 and JPEG are)"},
      {"VideoEncoderConfiguration.E.Resolution", "640", "resolution of E is not WIDTHxHEIGHT from 16 to 4096"},
      {"VideoEncoderConfiguration.E.Resolution", "641x360", "resolution of E is odd, which H.264 does not encode"},
      {"VideoEncoderConfiguration.E.Encoding", "JPEG",
       "resolution of E is not in multiples of 8 up to 2040, as JPEG over RTP carries it"},
      {"VideoEncoderConfiguration.E.FrameRateLimit", "0", "frame rate limit of E is not from 1 to 120"},
      {"VideoEncoderConfiguration.E.BitrateLimit", "", "bit rate limit of E is not from 16 to 1000000 kbit/s"},
      {"VideoEncoderConfiguration.E.H264Profile", "Extended", "H.264 profile \"Extended\" of E is not served"},
      {"Profile.P.VideoEncoderConfiguration", "", "no video encoder configuration"},
      {"Profile.P.StreamPath", "/media/other", "stream path /media/other is another profile's"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    kivemu::ParameterStore parameters;
    for (const auto &[name, value] : std::map<std::string, std::string>{
             {"Profile.O.StreamPath", "/media/other"},
             {"Profile.O.VideoEncoderConfiguration", "E"},
             {"Profile.P.StreamPath", "media/p"},
             {"Profile.P.VideoEncoderConfiguration", "E"},
             {"VideoEncoderConfiguration.E.Encoding", "H264"},
             {"VideoEncoderConfiguration.E.Resolution", "642x360"},
             {"VideoEncoderConfiguration.E.FrameRateLimit", "15"},
             {"VideoEncoderConfiguration.E.BitrateLimit", "512"},
         })
      parameters.set("root.Media." + name, value);
    std::vector<kivemu::SkippedProfile> skipped;
    ASSERT_EQ(kivemu::stream_profiles(parameters, &skipped).size(), 2u);
    EXPECT_TRUE(skipped.empty());
    parameters.set(std::string("root.Media.") + c.key, c.value);
    std::vector<kivemu::StreamProfile> served = kivemu::stream_profiles(parameters, &skipped);
    ASSERT_EQ(served.size(), c.key[0] == 'V' ? 0u : 1u);
    ASSERT_FALSE(skipped.empty());
    EXPECT_EQ(skipped.back().reason, c.reason);
  }
  // The profile's name goes onto the picture as text, never into the
  // pipeline's description.
  kivemu::StreamProfile p;
  p.name = "\" ! filesink location=/tmp/x";
  p.width = 640;
  p.height = 360;
  p.fps = 5;
  p.codec = kivemu::StreamProfile::Codec::JPEG;
  EXPECT_EQ(p.pipeline().find("filesink"), std::string::npos);
}

TEST_F(Streams, BusyConfiguredPortGivesWayToAFreeOneButAnAskedPortMustBeFree) {
  int busy = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(busy, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  ASSERT_EQ(listen(busy, 1), 0);
  ASSERT_EQ(getsockname(busy, reinterpret_cast<sockaddr *>(&a), &len), 0);
  const int port = ntohs(a.sin_port);

  parameters.set("root.Network.RTSP.Port", std::to_string(port));
  options.port = port;
  std::string error, notice;
  EXPECT_FALSE(kivemu::StreamServer::start(parameters, options, &error, &notice));
  EXPECT_NE(error.find("cannot serve RTSP on 127.0.0.1 port " + std::to_string(port)), std::string::npos) << error;

  options.port = -1;
  server = kivemu::StreamServer::start(parameters, options, &error, &notice);
  ASSERT_TRUE(server) << error;
  EXPECT_NE(server->port(), port);
  EXPECT_EQ(parameters.get("root.Network.RTSP.Port"), std::to_string(server->port()));
  EXPECT_EQ(notice.rfind("RTSP port " + std::to_string(port) + " on 127.0.0.1 is not available (", 0), 0u) << notice;
  close(busy);
}

// kiv-emulator itself: its streams on a free port that the port parameter
// gives, for the users of a key file.
class Executable : public testing::Test {
protected:
  void SetUp() override {
    data = root.path() + "/camera.conf";
    users = root.path() + "/users.conf";
    std::ofstream out(data);
    for (const char *part : {"/emulator/data/camera.conf", "/daemon/camera-extra.conf"}) {
      std::ifstream in(std::string(program("KIV_SOURCE_ROOT")) + part);
      out << in.rdbuf() << "\n";
    }
    out.close();
    write_users(0600);
  }
  void write_users(int mode) {
    std::ofstream(users) << "[daemon]\nport=0\n[users]\nadmin=s3cret!\n";
    chmod(users.c_str(), mode);
  }
  // Starts it; the lines it printed (up to n) and its error output.
  bool start(const std::vector<std::string> &extra, size_t n) {
    std::vector<std::string> args = {program("KIV_EMULATOR"), "--data", data, "--address", kivtest::bus_address()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<const gchar *> argv;
    for (const std::string &s : args)
      argv.push_back(s.c_str());
    argv.push_back(nullptr);
    gint out = -1;
    g_autoptr(GError) e = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar **>(argv.data()), nullptr, G_SPAWN_DO_NOT_REAP_CHILD,
                                  nullptr, nullptr, &pid, nullptr, &out, &err, &e)) {
      ADD_FAILURE() << e->message;
      return false;
    }
    std::string line;
    char c;
    while (lines.size() < n && read(out, &c, 1) == 1) {
      if (c != '\n') {
        line += c;
      } else {
        lines.push_back(line);
        line.clear();
      }
    }
    close(out);
    return lines.size() == n;
  }
  // Stops it; its exit status.
  int stop() {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    g_spawn_close_pid(pid);
    pid = 0;
    return status;
  }
  // Connects to the bus once; false with *error set when it cannot.
  bool connect(GError **error) {
    if (bus == nullptr)
      bus = g_dbus_connection_new_for_address_sync(kivtest::bus_address().c_str(),
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, error);
    return bus != nullptr;
  }
  // Calls a method of the camera over the bus; "" when it answered, the
  // error's name otherwise.
  std::string bus_call(const char *name, const std::string &path, const char *interface, const char *method,
                       GVariant *args) {
    g_autoptr(GError) error = nullptr;
    if (!connect(&error))
      return error->message;
    g_autoptr(GVariant) reply = g_dbus_connection_call_sync(bus, name, path.c_str(), interface, method, args, nullptr,
                                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (reply != nullptr)
      return "";
    g_autofree gchar *remote = g_dbus_error_get_remote_error(error);
    return remote != nullptr ? remote : error->message;
  }
  // Takes a snapshot over the bus as the daemon does: "" with *jpeg set when
  // it answered, the error's name otherwise. Safe from several threads once
  // the connection is made.
  std::string snapshot(const char *title, int width, int height, int quality, std::vector<guint8> *jpeg) {
    namespace peer = kiv::peers::snapshot;
    g_autoptr(GError) error = nullptr;
    if (!connect(&error))
      return error->message;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(bus, peer::bus_name, peer::object_path, peer::interface, peer::take,
                                    g_variant_new("(siii)", title, width, height, quality), G_VARIANT_TYPE("(ay)"),
                                    G_DBUS_CALL_FLAGS_NONE, peer::timeout_ms, nullptr, &error);
    if (reply == nullptr) {
      g_autofree gchar *remote = g_dbus_error_get_remote_error(error);
      return remote != nullptr ? remote : error->message;
    }
    g_autoptr(GVariant) bytes = g_variant_get_child_value(reply, 0);
    gsize size = 0;
    const auto *bytes_at = static_cast<const guint8 *>(g_variant_get_fixed_array(bytes, &size, 1));
    jpeg->assign(bytes_at, bytes_at + size);
    return "";
  }
  std::string set_parameter(const std::string &name, const std::string &value) {
    namespace peer = kiv::peers::parameters;
    return bus_call(peer::bus_name, peer::object_path, peer::interface, peer::set_parameter,
                    g_variant_new("(ss)", name.c_str(), value.c_str()));
  }
  std::string synchronization_point(const char *profile) {
    namespace peer = kiv::peers::streams;
    return bus_call(peer::bus_name, peer::object_path, peer::interface, peer::set_synchronization_point,
                    g_variant_new("(s)", profile));
  }
  std::string errors() {
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(err, buf, sizeof buf)) > 0;)
      text.append(buf, n);
    close(err);
    err = -1;
    // GStreamer's RTSP server reports a critical of its own when a client
    // over TCP goes away while interleaved data is being queued for it (the
    // frame grabs quit after one frame): that line is the library's, not a
    // fault of the camera, and is the only one let through.
    static const std::string_view critical = "GStreamer-RTSP-CRITICAL **: ";
    static const std::string_view gone = "gst_rtsp_watch_send_messages: assertion 'watch != NULL' failed";
    std::string kept;
    std::string_view rest = text;
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
      rest.remove_prefix(line.size());
      std::string_view bare = line.substr(0, line.size() - (line.ends_with('\n') ? 1 : 0));
      if (bare.starts_with("(kiv-emulator:") && bare.find(critical) != std::string_view::npos && bare.ends_with(gone))
        continue;
      kept.append(line);
    }
    return kept;
  }
  void TearDown() override {
    if (pid != 0)
      stop();
    if (err >= 0)
      close(err);
    if (bus != nullptr)
      g_object_unref(bus);
    kivtest::expect_no_logs();
  }

  kivtest::TempRoot root;
  GDBusConnection *bus = nullptr;
  std::string data, users;
  GPid pid = 0;
  gint err = -1;
  std::vector<std::string> lines;
};

TEST_F(Executable, ServesTheStreamsOnTheFreePortThatThePortParameterGives) {
  ASSERT_TRUE(start({"--rtsp-port", "0", "--rtsp-users", users}, 2)) << errors();
  EXPECT_EQ(lines[0], "kiv-emulator: serving on " + kivtest::bus_address());
  g_autofree gchar *port = kiv_util_get_parameter("root.Network.RTSP.Port");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(lines[1], std::string("kiv-emulator: RTSP on 127.0.0.1 port ") + port + " (digest authentication)");
  Probe p = probe(url(std::atoi(port), "/media/stream1"), "tcp", 2);
  EXPECT_TRUE(p.run.ok()) << p.run.err;
  EXPECT_EQ(p.codec, "h264");
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(errors(), "");
}

TEST_F(Executable, PictureFollowsTheCamerasHeadAndImagingSettings) {
  ASSERT_TRUE(start({"--rtsp-port", "0", "--rtsp-users", users}, 2)) << errors();
  g_autofree gchar *port = kiv_util_get_parameter("root.Network.RTSP.Port");
  ASSERT_NE(port, nullptr);
  const std::string stream = url(std::atoi(port), "/media/stream2");
  const std::string file = root.path() + "/frame.gray";
  Viewer keeper(stream, "tcp");
  const std::vector<double> home = grab_until(stream, file, [](const auto &) { return true; });
  ASSERT_FALSE(HasFailure());

  auto call = [&](const char *name, const std::string &path, const char *interface, const char *method,
                  GVariant *args) { EXPECT_EQ(bus_call(name, path, interface, method, args), ""); };
  // Head 1 looks at video source 0, the stream's.
  call(kiv::peers::ptz::bus_name, std::string(kiv::peers::ptz::object_path_prefix) + "1", kiv::peers::ptz::interface,
       kiv::peers::ptz::absolute_move, g_variant_new("(bdddbdd)", TRUE, 1.0, 0.5, 1.0, TRUE, 0.5, 1.0));
  EXPECT_GT(difference(grab_until(stream, file, [&](const auto &f) { return difference(f, home) > 8; }), home), 8);

  call(kiv::peers::imaging::bus_name, kiv::peers::imaging::object_path, kiv::peers::imaging::interface,
       kiv::peers::imaging::set_settings, g_variant_new_parsed("('0', {'Brightness': <90.0>})"));
  const double before = mean(home);
  EXPECT_GT(mean(grab_until(stream, file, [&](const auto &f) { return mean(f) > before + 20; })), before + 20);
  keeper.stop();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(errors(), "");
}

// Snapshots as the daemon takes them, with the camera's PTZ head and imaging
// settings, the stream of the same profile playing or not.
TEST_F(Executable, SnapshotsFollowTheCamerasHeadAndImagingSettingsAndMatchThePlayingStream) {
  ASSERT_TRUE(start({"--rtsp-port", "0", "--rtsp-users", users}, 2)) << errors();
  g_autofree gchar *port = kiv_util_get_parameter("root.Network.RTSP.Port");
  ASSERT_NE(port, nullptr);
  const std::string file = root.path() + "/snapshot.gray";
  auto take = [&] {
    std::vector<guint8> jpeg;
    EXPECT_EQ(snapshot("Snapshot", 640, 360, 80, &jpeg), "");
    return decode(jpeg, file);
  };
  auto take_until = [&](const std::function<bool(const std::vector<double> &)> &done) {
    std::vector<double> p;
    for (int i = 0; i < 50; i++) {
      p = take();
      if (done(p) || HasFailure())
        break;
      g_usleep(200 * 1000);
    }
    return p;
  };
  const std::vector<double> home = take();
  ASSERT_FALSE(HasFailure());
  auto call = [&](const char *name, const std::string &path, const char *interface, const char *method,
                  GVariant *args) { EXPECT_EQ(bus_call(name, path, interface, method, args), ""); };
  // Head 1 looks at video source 0, Profile_2's.
  call(kiv::peers::ptz::bus_name, std::string(kiv::peers::ptz::object_path_prefix) + "1", kiv::peers::ptz::interface,
       kiv::peers::ptz::absolute_move, g_variant_new("(bdddbdd)", TRUE, -1.0, 1.0, 1.0, TRUE, 0.5, 1.0));
  const std::vector<double> moved = take_until([&](const auto &f) { return difference(f, home) > 8; });
  EXPECT_GT(difference(moved, home), 8);
  call(kiv::peers::imaging::bus_name, kiv::peers::imaging::object_path, kiv::peers::imaging::interface,
       kiv::peers::imaging::set_settings, g_variant_new_parsed("('0', {'Brightness': <90.0>})"));
  const std::vector<double> bright = take_until([&](const auto &f) { return mean(f) > mean(moved) + 20; });
  EXPECT_GT(mean(bright), mean(moved) + 20);

  // While the profile's stream plays, a snapshot shows its picture (once
  // the head has come to rest, a frame just after the snapshot).
  const std::string stream = url(std::atoi(port), "/media/stream2");
  Viewer keeper(stream, "tcp");
  double apart = 255;
  for (int i = 0; i < 20 && apart >= 4 && !HasFailure(); i++) {
    const std::vector<double> taken = take();
    apart = difference(taken, grab(stream, root.path() + "/frame.gray"));
  }
  EXPECT_LT(apart, 4);
  keeper.stop();
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(errors(), "");
}

TEST_F(Executable, SnapshotsAskedInParallelAreAllAnswered) {
  ASSERT_TRUE(start({"--no-rtsp"}, 1)) << errors();
  struct Case {
    const char *title;
    int width, height, quality;
    const char *error; // "" for a picture
  } cases[] = {
      {"Main stream", 1920, 1080, 50, ""},
      {"Main stream", 1920, 1080, 50, ""},
      {"Main stream", 1920, 1080, 90, ""},
      {"Snapshot", 640, 360, 50, ""},
      {"Snapshot", 640, 360, 50, ""},
      {"Snapshot", 320, 184, 0, ""},
      {"Nobody's", 321, 241, 100, ""},
      {"Snapshot", 0, 360, 50, kiv::peers::snapshot::invalid_size_error},
      {"Snapshot", 640, 360, 101, kiv::peers::snapshot::invalid_size_error},
  };
  // The connection is made before the callers share it.
  g_autoptr(GError) error = nullptr;
  ASSERT_TRUE(connect(&error)) << error->message;
  std::vector<std::string> answered(std::size(cases));
  std::vector<std::vector<guint8>> jpegs(std::size(cases));
  std::vector<std::thread> callers;
  for (size_t i = 0; i < std::size(cases); i++)
    callers.emplace_back([&, i] {
      answered[i] = snapshot(cases[i].title, cases[i].width, cases[i].height, cases[i].quality, &jpegs[i]);
    });
  for (std::thread &t : callers)
    t.join();
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case &c = cases[i];
    SCOPED_TRACE(testing::Message() << c.title << " " << c.width << "x" << c.height << " at " << c.quality);
    EXPECT_EQ(answered[i], c.error);
    EXPECT_EQ(jpeg_size(jpegs[i]), *c.error != '\0' ? std::make_pair(0, 0) : std::make_pair(c.width, c.height));
  }
  // The same picture asked twice at once is the same.
  const std::string file = root.path() + "/snapshot.gray";
  EXPECT_LT(difference(decode(jpegs[0], file), decode(jpegs[1], file)), 1);
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(errors(), "");
}

// The first frames of a stream as ffmpeg decodes them, read from its
// report of each frame as it comes: how many are key frames. during runs
// once, after the first frame came (the stream plays).
int key_frames(const std::string &address, int frames, const std::function<void()> &during) {
  const std::string count = std::to_string(frames);
  const gchar *argv[] = {program("KIV_FFMPEG"),
                         "-v",
                         "info",
                         "-nostats",
                         "-threads",
                         "1",
                         "-rtsp_transport",
                         "tcp",
                         "-timeout",
                         "10000000",
                         "-probesize",
                         "32",
                         "-analyzeduration",
                         "0",
                         "-i",
                         address.c_str(),
                         "-frames:v",
                         count.c_str(),
                         "-vf",
                         "showinfo",
                         "-f",
                         "null",
                         "-",
                         nullptr};
  GPid pid = 0;
  gint err = -1;
  g_autoptr(GError) e = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar **>(argv), nullptr,
                                GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr,
                                &pid, nullptr, nullptr, &err, &e)) {
    ADD_FAILURE() << e->message;
    return -1;
  }
  int seen = 0, keys = 0;
  std::string line, told;
  char c;
  while (read(err, &c, 1) == 1) {
    if (c != '\n') {
      line += c;
      continue;
    }
    // ffmpeg may report a frame past the last it writes.
    if (line.find("Parsed_showinfo") != std::string::npos && line.find(" iskey:") != std::string::npos) {
      if (seen < frames)
        keys += line.find(" iskey:1 ") != std::string::npos;
      if (seen++ == 0)
        during();
    } else {
      told += line + "\n";
    }
    line.clear();
  }
  close(err);
  int status = 0;
  waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << told;
  EXPECT_GE(seen, frames) << told;
  return keys;
}

TEST_F(Executable, ASynchronizationPointIsAKeyFrameInThePlayingStream) {
  ASSERT_TRUE(start({"--rtsp-port", "0", "--rtsp-users", users}, 2)) << errors();
  g_autofree gchar *port = kiv_util_get_parameter("root.Network.RTSP.Port");
  ASSERT_NE(port, nullptr);
  // Profile_1's stream small, with no key frame of its own after the first
  // for a minute (1500 frames at 25 a second), far longer than it is watched.
  const std::string encoder = "root.Media.VideoEncoderConfiguration.VideoEncoder_1.";
  for (const auto &[key, value] : {std::pair{"Resolution", "320x180"}, {"FrameRateLimit", "25"}, {"GovLength", "1500"}})
    ASSERT_EQ(set_parameter(encoder + key, value), "");
  // Nothing plays yet: taken, with nothing to do. A profile the camera does
  // not have is refused.
  EXPECT_EQ(synchronization_point("Profile_1"), "");
  for (const char *unknown : {"Profile_3", "", "Profile_1.Name"})
    EXPECT_EQ(synchronization_point(unknown), kiv::peers::streams::no_such_profile_error) << unknown;

  struct Case {
    const char *what, *path, *profile; // profile: the one asked while the stream plays, nullptr for none
    int frames, keys;
  } cases[] = {
      {"H.264 asked once", "/media/stream1", "Profile_1", 30, 2},
      {"H.264 not asked", "/media/stream1", nullptr, 30, 1},
      // Another profile's stream is left alone.
      {"H.264, another profile asked", "/media/stream1", "Profile_2", 30, 1},
      // Every JPEG frame is a key frame, asked or not.
      {"JPEG asked", "/media/stream2", "Profile_2", 5, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto ask = [&] {
      if (c.profile != nullptr) {
        EXPECT_EQ(synchronization_point(c.profile), "");
      }
    };
    EXPECT_EQ(key_frames(url(std::atoi(port), c.path), c.frames, ask), c.keys);
  }
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(errors(), "");
}

TEST_F(Executable, RefusesAUsersFileOthersMayReadWithoutShowingItsPasswords) {
  write_users(0644);
  EXPECT_FALSE(start({"--rtsp-port", "0", "--rtsp-users", users}, 1));
  int status = stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(errors(),
            "kiv-emulator: " + users + " holds passwords and must be accessible by its owner only (chmod 600)\n");
}

// The daemon writes its users file on its first start, after the camera's:
// a file not there yet is taken once it appears.
TEST_F(Executable, TakesAUsersFileThatAppearsAfterTheStart) {
  const std::string later = root.path() + "/state-users";
  ASSERT_TRUE(start({"--rtsp-port", "0", "--rtsp-users", later}, 2)) << errors();
  g_autofree gchar *port = kiv_util_get_parameter("root.Network.RTSP.Port");
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(probe(url(std::atoi(port), "/media/stream2"), "tcp", 1).run.ok());
  replace_users(later, daemon_users({{"admin", "s3cret!"}}), 0600);
  Probe p = probe(url(std::atoi(port), "/media/stream2"), "tcp", 1);
  EXPECT_TRUE(p.run.ok()) << p.run.err;
  EXPECT_EQ(stop(), 0);
  std::string told = errors();
  EXPECT_EQ(told, "kiv-emulator: " + later + " is not there (yet): nobody may watch\n");
}

TEST_F(Executable, ServesNoStreamsWhenAskedNot) {
  ASSERT_TRUE(start({"--no-rtsp"}, 1)) << errors();
  g_autofree gchar *port = kiv_util_get_parameter("root.Network.RTSP.Port");
  EXPECT_STREQ(port, "554");
  // Synchronization points of the profiles it has are taken all the same.
  EXPECT_EQ(synchronization_point("Profile_1"), "");
  EXPECT_EQ(synchronization_point("Profile_3"), kiv::peers::streams::no_such_profile_error);
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(errors(), "");
}

} // namespace
