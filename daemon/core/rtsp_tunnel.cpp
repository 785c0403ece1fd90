// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/rtsp_tunnel.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>

namespace kivd::rtsp_tunnel {
namespace {

constexpr std::string_view media_type = "application/x-rtsp-tunnelled";

bool equal_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool contains_nocase(std::string_view text, std::string_view word) {
  for (size_t i = 0; i + word.size() <= text.size(); i++)
    if (equal_nocase(text.substr(i, word.size()), word))
      return true;
  return false;
}

std::string_view trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos)
    return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Sends what waits in buffer from sent on, counting the bytes in moved;
// false on a failure other than a full socket.
bool send_some(int fd, std::string &buffer, size_t &sent, size_t &moved) {
  while (sent < buffer.size()) {
    ssize_t n = send(fd, buffer.data() + sent, buffer.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      moved += static_cast<size_t>(n);
      continue;
    }
    return n < 0 && (errno == EAGAIN || errno == EINTR);
  }
  buffer.clear();
  sent = 0;
  return true;
}

// Reads into buffer while less than bound waits in it, counting the bytes
// in moved; false on a failure, eof set when the peer has stopped sending.
bool receive_some(int fd, std::string &buffer, size_t &sent, size_t bound, bool &eof, size_t &moved) {
  char scratch[16384];
  if (sent > 0) {
    buffer.erase(0, sent);
    sent = 0;
  }
  while (!eof && buffer.size() < bound) {
    ssize_t n = recv(fd, scratch, sizeof scratch, 0);
    if (n > 0) {
      buffer.append(scratch, static_cast<size_t>(n));
      moved += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) {
      eof = true;
      break;
    }
    return errno == EAGAIN || errno == EINTR;
  }
  return true;
}

} // namespace

Kind recognise(std::string_view in, size_t max_header_bytes) {
  std::string_view head = in.substr(0, max_header_bytes);
  size_t end = head.find("\r\n\r\n");
  if (end == std::string_view::npos)
    return head.size() < max_header_bytes ? Kind::incomplete : Kind::no;
  head = head.substr(0, end + 2);
  size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  bool get = request_line.starts_with("GET ");
  bool post = request_line.starts_with("POST ");
  if (!get && !post)
    return Kind::no;
  bool cookie = false, tunnelled = false;
  for (size_t at = line_end + 2; at < head.size();) {
    size_t next = head.find("\r\n", at);
    std::string_view line = head.substr(at, next - at);
    at = next + 2;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      continue;
    std::string_view name = trimmed(line.substr(0, colon)), value = trimmed(line.substr(colon + 1));
    if (equal_nocase(name, "x-sessioncookie") && !value.empty())
      cookie = true;
    else if (equal_nocase(name, get ? "Accept" : "Content-Type") && contains_nocase(value, media_type))
      tunnelled = true;
  }
  return cookie && tunnelled ? Kind::yes : Kind::no;
}

std::unique_ptr<Relay> Relay::open(int port, std::string first, std::string pending, std::string_view local, gint64 now,
                                   std::string &error) {
  kiv::unique_fd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    error = g_strerror(errno);
    return nullptr;
  }
  int one = 1;
  setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  struct sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto r = std::make_unique<Relay>(std::move(fd));
  r->to_server = std::move(first);
  r->to_client = std::move(pending);
  // The host of local, without its port or the brackets of an IPv6 host.
  std::string_view host = local.substr(0, local.rfind(':'));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  r->address_ = host;
  r->last_moved_ = r->last_client_write_ = now;
  if (connect(r->server_.get(), reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) == 0)
    r->connected_ = true;
  else if (errno != EINPROGRESS)
    r->failed_ = true;
  return r;
}

bool Relay::on_client(int client_fd, uint32_t events, gint64 now) {
  if ((events & EPOLLERR) != 0)
    return false;
  return pump(client_fd, now);
}

bool Relay::on_server(int client_fd, uint32_t events, gint64 now) {
  if (!connected_ && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) != 0) {
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(server_.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      failed_ = true;
      return false;
    }
    connected_ = true;
  }
  if ((events & EPOLLERR) != 0)
    return false;
  return pump(client_fd, now);
}

// Moves bytes each way until neither socket takes or gives more.
bool Relay::pump(int client_fd, gint64 now) {
  if (failed_)
    return false;
  size_t moved = 0, to_client_moved = 0, head_sent = 0;
  bool ok = receive_some(client_fd, to_server, to_server_sent, to_server_bound, client_eof_, moved);
  if (ok && connected_)
    ok = send_some(server_.get(), to_server, to_server_sent, moved) &&
         (head_done_ ? receive_some(server_.get(), to_client, to_client_sent, to_client_bound, server_eof_, moved)
                     : receive_some(server_.get(), head_, head_sent, head_bound, server_eof_, moved)) &&
         send_some(server_.get(), to_server, to_server_sent, moved);
  if (!head_done_)
    settle_head();
  ok = ok && send_some(client_fd, to_client, to_client_sent, to_client_moved);
  if (to_client_moved > 0)
    last_client_write_ = now;
  if (moved + to_client_moved > 0)
    last_moved_ = now;
  return ok && !finished();
}

// The client has stopped sending (what it sent is with the server), or the
// server has (what it sent is with the client).
bool Relay::finished() const {
  return (client_eof_ && to_server_sent == to_server.size()) ||
         (server_eof_ && head_done_ && to_client_sent == to_client.size());
}

// Hands the server's first bytes on once they are known to be no HTTP
// answer, or once its header section is complete, with X-Server-IP-Address
// naming the daemon's address.
void Relay::settle_head() {
  constexpr std::string_view http = "HTTP/";
  bool answer = head_.size() < http.size() ? http.starts_with(head_) : head_.starts_with(http);
  size_t end = head_.find("\r\n\r\n");
  if (answer && end == std::string::npos && head_.size() < head_bound && !server_eof_)
    return;
  if (answer && end != std::string::npos) {
    std::string out;
    for (size_t at = 0; at < end + 2;) {
      size_t next = head_.find("\r\n", at) + 2;
      std::string_view line(head_.data() + at, next - at);
      size_t colon = line.find(':');
      if (colon != std::string_view::npos && equal_nocase(trimmed(line.substr(0, colon)), "X-Server-IP-Address"))
        out += "X-Server-IP-Address: " + address_ + "\r\n";
      else
        out += line;
      at = next;
    }
    head_.replace(0, end + 2, out);
  }
  to_client += head_;
  head_.clear();
  head_done_ = true;
}

uint32_t Relay::client_events() const {
  uint32_t e = EPOLLRDHUP;
  if (!client_eof_ && to_server.size() - to_server_sent < to_server_bound)
    e |= EPOLLIN;
  if (to_client_sent < to_client.size())
    e |= EPOLLOUT;
  return e;
}

uint32_t Relay::server_events() const {
  if (!connected_)
    return EPOLLOUT | EPOLLRDHUP;
  uint32_t e = EPOLLRDHUP;
  if (!server_eof_ && to_client.size() - to_client_sent < to_client_bound)
    e |= EPOLLIN;
  if (to_server_sent < to_server.size())
    e |= EPOLLOUT;
  return e;
}

bool Relay::expired(gint64 now, gint64 send_timeout_ms) const {
  return now - last_moved_ > idle_ms || (to_client_sent < to_client.size() && now - last_client_write_ > send_timeout_ms);
}

} // namespace kivd::rtsp_tunnel
