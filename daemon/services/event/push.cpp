// SPDX-License-Identifier: LGPL-2.1-or-later
#include "services/event/push.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glib.h>

#include "holders.h"
#include "services/event/subscriptions.h"

namespace kivd::event::push {
namespace {

constexpr int threads = 4;
constexpr gint64 connect_timeout_us = 3 * G_USEC_PER_SEC;
constexpr gint64 exchange_timeout_us = 10 * G_USEC_PER_SEC; // connect, send and the answer's status line
constexpr size_t max_address = 1024;

// Waits for fd to be ready for events up to deadline (monotonic).
bool wait_for(int fd, short events, gint64 deadline) {
  for (;;) {
    gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0)
      return false;
    struct pollfd p = {fd, events, 0};
    int n = poll(&p, 1, static_cast<int>((left + 999) / 1000));
    if (n > 0)
      return true;
    if (n == 0 || errno != EINTR)
      return false;
  }
}

// One POST of body to the consumer; true on a 2xx answer.
bool post(const Address &a, const std::string &body) {
  struct addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  struct addrinfo *found = nullptr;
  if (getaddrinfo(a.host.c_str(), a.port.c_str(), &hints, &found) != 0 || found == nullptr)
    return false;
  kiv::scope_exit free_found([found] { freeaddrinfo(found); });
  kiv::unique_fd fd(socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0)
    return false;
  gint64 start = g_get_monotonic_time();
  gint64 deadline = start + exchange_timeout_us;
  if (connect(fd.get(), found->ai_addr, found->ai_addrlen) != 0) {
    if (errno != EINPROGRESS || !wait_for(fd.get(), POLLOUT, start + connect_timeout_us))
      return false;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
      return false;
  }
  std::string host = a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host;
  std::string request = "POST " + a.path + " HTTP/1.1\r\nHost: " + host + ":" + a.port +
                        "\r\nContent-Type: application/soap+xml; charset=utf-8; "
                        "action=\"http://docs.oasis-open.org/wsn/bw-2/NotificationConsumer/Notify\"\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = send(fd.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_for(fd.get(), POLLOUT, deadline))
        return false;
    } else {
      return false;
    }
  }
  // The status line is all that counts; a redirect is a failure.
  char status[64];
  size_t got = 0;
  while (got < sizeof status - 1 && memchr(status, '\n', got) == nullptr) {
    ssize_t n = recv(fd.get(), status + got, sizeof status - 1 - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_for(fd.get(), POLLIN, deadline))
        return false;
    } else {
      break;
    }
  }
  status[got] = '\0';
  return g_str_has_prefix(status, "HTTP/1.") && got >= 12 && status[8] == ' ' && status[9] == '2';
}

std::string notify_body(const Subscription &s, const std::vector<message_ptr> &messages) {
  std::string b = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
                  "xmlns:wsa5=\"http://www.w3.org/2005/08/addressing\" "
                  "xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" "
                  "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
                  "xmlns:tns1=\"http://www.onvif.org/ver10/topics\" "
                  "xmlns:kiv=\"urn:kivutil:records\">"
                  "<env:Header><wsa5:Action>http://docs.oasis-open.org/wsn/bw-2/NotificationConsumer/Notify"
                  "</wsa5:Action></env:Header><env:Body><wsnt:Notify>";
  g_autofree gchar *reference = g_markup_escape_text(s.reference.c_str(), -1);
  for (const message_ptr &m : messages) {
    b += "<wsnt:NotificationMessage><wsnt:SubscriptionReference><wsa5:Address>";
    b += reference;
    b += "</wsa5:Address></wsnt:SubscriptionReference><wsnt:Topic "
         "Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet\">";
    g_autofree gchar *topic = g_markup_escape_text(m->topic.c_str(), -1);
    b += topic;
    b += "</wsnt:Topic><wsnt:Message>";
    b += m->xml;
    b += "</wsnt:Message></wsnt:NotificationMessage>";
  }
  b += "</wsnt:Notify></env:Body></env:Envelope>";
  return b;
}

void run() {
  for (;;) {
    subscription_ptr s = next_push();
    std::vector<message_ptr> messages = take(s, max_queued + 1);
    Address a;
    bool ok = messages.empty() || (parse(s->consumer, a) && post(a, notify_body(*s, messages)));
    pushed(s, ok);
  }
}

} // namespace

bool parse(const std::string &url, Address &out) {
  constexpr std::string_view scheme = "http://";
  if (url.size() > max_address || url.compare(0, scheme.size(), scheme) != 0)
    return false;
  std::string_view rest = std::string_view(url).substr(scheme.size());
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  out.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  for (char c : out.path)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
      return false;
  if (authority.find('@') != std::string_view::npos)
    return false;
  std::string_view host = authority;
  std::string_view port = "80";
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos)
      return false;
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':')
        return false;
      port = authority.substr(close + 2);
    }
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || port.empty() || port.size() > 5)
    return false;
  for (char c : port)
    if (!g_ascii_isdigit(c))
      return false;
  if (int p = atoi(std::string(port).c_str()); p < 1 || p > 65535)
    return false;
  out.host.assign(host);
  out.port.assign(port);
  // A literal address only.
  struct addrinfo hints = {};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *found = nullptr;
  if (getaddrinfo(out.host.c_str(), out.port.c_str(), &hints, &found) != 0)
    return false;
  freeaddrinfo(found);
  return true;
}

void start() {
  static const bool started = [] {
    for (int i = 0; i < threads; i++)
      std::thread(run).detach();
    return true;
  }();
  (void)started;
}

} // namespace kivd::event::push
