// SPDX-License-Identifier: LGPL-2.1-or-later
#include "services/event/push.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <glib.h>

#include "camera/camera.h"
#include "core/mutex.h"
#include "holders.h"
#include "services/services.h"

namespace kivd::event::push {
namespace {

constexpr gint64 connect_timeout_us = connect_timeout_ms * 1000;
constexpr gint64 exchange_timeout_us = exchange_timeout_ms * 1000;
constexpr size_t max_address = 1024;

std::atomic<bool> local_allowed{false};

// Waits for fd to be ready for events up to deadline (monotonic).
bool wait_for(int fd, short events, gint64 deadline) {
  for (;;) {
    gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0)
      return false;
    struct pollfd p = {fd, events, 0};
    // poll() counts in milliseconds, so the time left is rounded up: 1 us becomes 1 ms, where
    // rounding down would give 0 and end the wait early.
    int n = poll(&p, 1, static_cast<int>((left + 999) / 1000));
    if (n > 0)
      return true;
    // Only an interrupted poll() is tried again, with the time left worked out anew.
    if (n == 0 || errno != EINTR)
      return false;
  }
}

// One POST of body to the consumer; true on a 2xx answer.
bool post(const Address &a, const std::string &body) {
  struct addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Both flags keep getaddrinfo() from looking up names, so it cannot hold the thread on a name
  // server.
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
    // The connection has its own shorter limit, counted from the same start, so the time it takes
    // also comes off the whole exchange's.
    if (errno != EINPROGRESS || !wait_for(fd.get(), POLLOUT, start + connect_timeout_us))
      return false;
    // The socket turns writable when the connection fails too; SO_ERROR tells the two apart.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
      return false;
  }
  // parse() strips the brackets of an IPv6 address and the Host header needs them back: "::1" is
  // sent as "[::1]".
  std::string host = a.host.find(':') != std::string::npos ? "[" + a.host + "]" : a.host;
  std::string request = "POST " + a.path + " HTTP/1.1\r\nHost: " + host + ":" + a.port +
                        "\r\nContent-Type: application/soap+xml; charset=utf-8; "
                        "action=\"http://docs.oasis-open.org/wsn/bw-2/NotificationConsumer/Notify\"\r\n"
                        "Content-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  size_t sent = 0;
  while (sent < request.size()) {
    // Without MSG_NOSIGNAL, a consumer that has closed the connection would raise SIGPIPE, which
    // by default ends the process. A short send is normal, and the loop goes on from sent.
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
  // Reads until a line feed or 63 bytes, keeping the last byte for the terminator.
  while (got < sizeof status - 1 && memchr(status, '\n', got) == nullptr) {
    ssize_t n = recv(fd.get(), status + got, sizeof status - 1 - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_for(fd.get(), POLLIN, deadline))
        return false;
    } else {
      // A closed connection or an error ends the reading, and what has come so far is still judged
      // below.
      break;
    }
  }
  status[got] = '\0';
  // In "HTTP/1.1 204" the space is at index 8 and the class digit at 9; 12 bytes make sure the
  // whole code has arrived.
  return g_str_has_prefix(status, "HTTP/1.") && got >= 12 && status[8] == ' ' && status[9] == '2';
}

// Builds the envelope as text, so each prefix used in the messages' XML has to be declared on its
// root element.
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
    // Already markup, so unlike the reference and the topic it is not escaped.
    b += m->xml;
    b += "</wsnt:Message></wsnt:NotificationMessage>";
  }
  b += "</wsnt:Notify></env:Body></env:Envelope>";
  return b;
}

// The users' turns at the push threads.
class Scheduler {
public:
  // s is ready to be sent (it is in no queue yet).
  void add(const subscription_ptr &s) {
    {
      core::MutexLock lock(mutex_);
      User &u = users_[s->user()];
      u.administrator = s->owner.administrator;
      if (u.waiting.empty())
        turns_.push_back(s->user());
      u.waiting.push_back(s);
    }
    ready_.notify_all();
  }

  // The next subscription whose user may send now, for a thread that
  // serves administrators only or anyone; nullptr when stopping.
  subscription_ptr next(bool administrators_only) {
    core::MutexLock lock(mutex_);
    for (;;) {
      if (stopping_)
        return nullptr;
      gint64 now = g_get_monotonic_time();
      gint64 soonest = now + G_USEC_PER_SEC;
      for (auto it = turns_.begin(); it != turns_.end(); ++it) {
        User &u = users_[*it];
        if (administrators_only && !u.administrator)
          continue;
        if (!u.administrator && (u.in_flight > 0 || !u.take_token(now, soonest)))
          continue;
        subscription_ptr s = std::move(u.waiting.front());
        u.waiting.pop_front();
        u.in_flight++;
        std::string name = std::move(*it);
        turns_.erase(it);
        if (!u.waiting.empty())
          turns_.push_back(std::move(name));
        return s;
      }
      lock.wait_for(ready_, std::chrono::microseconds(std::max<gint64>(1000, soonest - now)));
    }
  }

  // A send of s ended.
  void done(const subscription_ptr &s) {
    {
      core::MutexLock lock(mutex_);
      // A user's entry stays, with its bucket, as long as the threads run.
      auto it = users_.find(s->user());
      if (it != users_.end() && it->second.in_flight > 0)
        it->second.in_flight--;
    }
    ready_.notify_all();
  }

  void start() {
    core::MutexLock lock(mutex_);
    stopping_ = false;
  }
  void stop() {
    {
      core::MutexLock lock(mutex_);
      stopping_ = true;
      users_.clear();
      turns_.clear();
    }
    ready_.notify_all();
  }

private:
  struct User {
    bool administrator = false;
    std::deque<subscription_ptr> waiting;
    unsigned in_flight = 0;
    // A bucket of max_sends_per_user_s sends, refilled over a second.
    double tokens = max_sends_per_user_s;
    gint64 filled = 0;
    bool take_token(gint64 now, gint64 &soonest) {
      if (filled != 0)
        tokens = std::min<double>(max_sends_per_user_s,
                                  tokens + static_cast<double>(now - filled) * max_sends_per_user_s / G_USEC_PER_SEC);
      filled = now;
      if (tokens >= 1) {
        tokens -= 1;
        return true;
      }
      soonest = std::min(soonest, now + static_cast<gint64>((1 - tokens) * G_USEC_PER_SEC / max_sends_per_user_s));
      return false;
    }
  };
  core::Mutex mutex_; // a leaf: nothing else is taken while it is held
  std::condition_variable ready_;
  std::map<std::string, User> users_ KIVD_GUARDED_BY(mutex_);
  std::deque<std::string> turns_ KIVD_GUARDED_BY(mutex_); // users with subscriptions waiting, in turn
  bool stopping_ KIVD_GUARDED_BY(mutex_) = false;
};

// The scheduler and its threads. Never destroyed: the camera's signals may
// still queue messages while the process ends.
struct Pool {
  Scheduler scheduler;
  std::vector<std::thread> threads;
};
Pool &pool() {
  static union Kept {
    Kept() : p() {}
    ~Kept() {}
    Pool p;
  } kept;
  return kept.p;
}
Scheduler &scheduler() { return pool().scheduler; }

void run(bool administrators_only) {
  while (subscription_ptr s = scheduler().next(administrators_only)) {
    std::vector<message_ptr> messages = take(s, max_queued + 1);
    Address a;
    bool ok = messages.empty() || (parse(s->consumer, a) && post(a, notify_body(*s, messages)));
    bool again = pushed(s, ok);
    scheduler().done(s);
    if (again)
      scheduler().add(s);
  }
}

// Whether an IPv4 address (host order) is one no consumer may have:
// "this network" and unspecified, link-local, multicast, reserved and the
// broadcast address; loopback unless local consumers are allowed.
bool refused_v4(uint32_t a) {
  uint32_t first = a >> 24;
  if (first == 0 || (a >> 16) == 0xa9fe || first >= 224)
    return true;
  return first == 127 && !local_allowed;
}

bool refused_v6(const struct in6_addr &a) {
  if (IN6_IS_ADDR_V4MAPPED(&a) || IN6_IS_ADDR_V4COMPAT(&a)) {
    uint32_t v4 = 0;
    memcpy(&v4, a.s6_addr + 12, 4);
    return refused_v4(ntohl(v4)) || IN6_IS_ADDR_UNSPECIFIED(&a) || (IN6_IS_ADDR_LOOPBACK(&a) && !local_allowed);
  }
  if (IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_MULTICAST(&a))
    return true;
  return IN6_IS_ADDR_LOOPBACK(&a) && !local_allowed;
}

// The address of a sockaddr, without its port, for comparing.
std::string host_of(const struct sockaddr *sa) {
  if (sa->sa_family == AF_INET)
    return std::string(reinterpret_cast<const char *>(&reinterpret_cast<const struct sockaddr_in *>(sa)->sin_addr), 4);
  if (sa->sa_family == AF_INET6) {
    const auto *in6 = &reinterpret_cast<const struct sockaddr_in6 *>(sa)->sin6_addr;
    // An IPv4 address in IPv6 form is that IPv4 address.
    if (IN6_IS_ADDR_V4MAPPED(in6))
      return std::string(reinterpret_cast<const char *>(in6->s6_addr + 12), 4);
    return std::string(reinterpret_cast<const char *>(in6->s6_addr), 16);
  }
  return {};
}

// Whether sa is one of the machine's addresses (its loopback ones among
// them) or one of its interfaces' broadcast addresses.
bool own_address(const struct sockaddr *sa, bool &broadcast) {
  struct ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0)
    return false;
  kiv::scope_exit free_list([list] { freeifaddrs(list); });
  std::string host = host_of(sa);
  bool own = host.size() == 4 && static_cast<unsigned char>(host[0]) == 127;
  for (struct ifaddrs *i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr != nullptr && host_of(i->ifa_addr) == host)
      own = true;
    if ((i->ifa_flags & IFF_BROADCAST) != 0 && i->ifa_broadaddr != nullptr && i->ifa_broadaddr->sa_family == AF_INET &&
        host_of(i->ifa_broadaddr) == host)
      broadcast = true;
  }
  return own || host == std::string(reinterpret_cast<const char *>(in6addr_loopback.s6_addr), 16);
}

} // namespace

// Fills out as it goes, so after false its fields may be partly set and must not be used. Without
// a port or a path, "80" and "/" are taken.
bool parse(const std::string &url, Address &out) {
  constexpr std::string_view scheme = "http://";
  if (url.size() > max_address || url.compare(0, scheme.size(), scheme) != 0)
    return false;
  std::string_view rest = std::string_view(url).substr(scheme.size());
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  out.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  // The path is put into the request line as it is, where a space or a control character would
  // break the line. The cast lets bytes from 0x80 up pass on platforms where char is signed.
  for (char c : out.path)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
      return false;
  if (authority.find('@') != std::string_view::npos)
    return false;
  std::string_view host = authority;
  std::string_view port = "80";
  // An IPv6 address has colons of its own, so its port is looked for only after the closing
  // bracket. Without brackets "::1" splits at its last colon into host ":" and port "1", and the
  // literal check below refuses it.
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
  // Five digits at most also keep the number within what atoi() can hold.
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

bool allowed(const Address &a) {
  struct addrinfo hints = {};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *found = nullptr;
  if (getaddrinfo(a.host.c_str(), a.port.c_str(), &hints, &found) != 0 || found == nullptr)
    return false;
  kiv::scope_exit free_found([found] { freeaddrinfo(found); });
  const struct sockaddr *sa = found->ai_addr;
  if (sa->sa_family == AF_INET) {
    if (refused_v4(ntohl(reinterpret_cast<const struct sockaddr_in *>(sa)->sin_addr.s_addr)))
      return false;
  } else if (sa->sa_family != AF_INET6 || refused_v6(reinterpret_cast<const struct sockaddr_in6 *>(sa)->sin6_addr)) {
    return false;
  }
  bool broadcast = false;
  bool own = own_address(sa, broadcast);
  if (broadcast || (own && !local_allowed))
    return false;
  if (!own)
    return true;
  // The daemon's own services never receive what a subscriber aims at them.
  int port = atoi(a.port.c_str());
  std::optional<camera::Rtsp> rtsp = camera::rtsp();
  return port != services::http_port() && (!rtsp || port != rtsp->port);
}

void allow_local_consumers(bool allow) { local_allowed = allow; }

void ready(const subscription_ptr &s) { scheduler().add(s); }

void start() {
  std::vector<std::thread> &p = pool().threads;
  if (!p.empty())
    return;
  scheduler().start();
  for (int i = 0; i < threads; i++)
    p.emplace_back(run, i == 0);
}

void stop() {
  scheduler().stop();
  for (std::thread &t : pool().threads)
    t.join();
  pool().threads.clear();
}

} // namespace kivd::event::push
