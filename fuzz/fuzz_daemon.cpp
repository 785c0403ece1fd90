// SPDX-License-Identifier: LGPL-2.1-or-later
// The ONVIF daemon's request handling: arbitrary bytes sent as one HTTP
// request to a daemon serving on loopback. Whatever comes in, the answer is
// an HTTP response whose body (if any) is well-formed XML, or the
// connection is closed; the daemon never crashes and logs no critical.
#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "common/paths.h"
#include "fuzz.h"
#include "core/server.h"

using namespace kivd;

namespace {

gchar *root_dir = nullptr;
std::unique_ptr<server::Server> daemon_server;

int port() {
  if (daemon_server == nullptr) {
    // The run directory that GetServices lists lies below a temporary
    // root, never the machine's /var/run; device calls meet no bus rather
    // than the machine's system bus.
    g_setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kivfuzz-no-bus", TRUE);
    root_dir = g_dir_make_tmp("kivfuzz-daemon-XXXXXX", nullptr);
    KIV_FUZZ_CHECK(root_dir != nullptr);
    kiv::set_test_root(root_dir);
    daemon_cfg::Config config;
    config.port = 0;
    config.limits.workers = 2;
    config.limits.recv_timeout = 1;
    config.limits.send_timeout = 1;
    config.limits.transfer_timeout = 2;
    config.users["admin"] = "fuzz-password";
    daemon_server = std::make_unique<server::Server>(config);
    std::string error;
    if (!daemon_server->bind(error)) {
      fprintf(stderr, "fuzz: cannot bind: %s\n", error.c_str());
      abort();
    }
    daemon_server->start();
    atexit([] {
      daemon_server->stop();
      daemon_server.reset();
      std::error_code ec;
      std::filesystem::remove_all(root_dir, ec);
      g_free(root_dir);
    });
  }
  return daemon_server->port();
}

// Sends the request, ends the sending side and reads until the daemon closes.
std::string exchange(std::string_view request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  KIV_FUZZ_CHECK(fd >= 0);
  struct timeval tv = {10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  KIV_FUZZ_CHECK(connect(fd, reinterpret_cast<struct sockaddr *>(&addr), sizeof addr) == 0);
  // The daemon may answer and close before it has read everything.
  for (size_t sent = 0; sent < request.size();) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      break;
    sent += static_cast<size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  std::string answer;
  char buf[8192];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
    answer.append(buf, static_cast<size_t>(n));
  close(fd);
  return answer;
}

void check_xml(std::string_view body) {
  static const GMarkupParser parser = {};
  GMarkupParseContext *ctx = g_markup_parse_context_new(&parser, G_MARKUP_DEFAULT_FLAGS, nullptr, nullptr);
  g_autoptr(GError) error = nullptr;
  bool ok = g_markup_parse_context_parse(ctx, body.data(), static_cast<gssize>(body.size()), &error) &&
            g_markup_parse_context_end_parse(ctx, &error);
  g_markup_parse_context_free(ctx);
  if (!ok)
    fprintf(stderr, "fuzz: answer not well-formed: %s\n", error->message);
  KIV_FUZZ_CHECK(ok);
}

} // namespace

KIV_FUZZ_TARGET(input) {
  std::string answer = exchange(input);
  // Keep-alive answers more than one request if the input held several.
  std::string_view rest = answer;
  while (!rest.empty()) {
    KIV_FUZZ_CHECK(rest.substr(0, 9) == "HTTP/1.1 " || rest.substr(0, 9) == "HTTP/1.0 ");
    size_t head_end = rest.find("\r\n\r\n");
    KIV_FUZZ_CHECK(head_end != std::string_view::npos);
    std::string_view head = rest.substr(0, head_end);
    rest.remove_prefix(head_end + 4);
    size_t length_at = head.find("Content-Length: ");
    size_t length = rest.size();
    if (length_at != std::string_view::npos)
      length = std::strtoul(std::string(head.substr(length_at + 16)).c_str(), nullptr, 10);
    KIV_FUZZ_CHECK(length <= rest.size());
    std::string_view body = rest.substr(0, length);
    rest.remove_prefix(length);
    size_t xml = body.find('<');
    if (xml != std::string_view::npos)
      check_xml(body.substr(xml));
  }
}
