// SPDX-License-Identifier: LGPL-2.1-or-later
#include "server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <sstream>

#include <glib.h>

#include "dispatch.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "reply_faults.h"

namespace server {
namespace {

constexpr uint64_t listen_id = 0;
constexpr uint64_t wake_id = 1;
// Bytes read ahead of the request being served (pipelined requests), beyond
// one whole request.
constexpr size_t read_ahead = 16 * 1024;
// A connection being closed is read and dropped for this long and this
// much, so that closing does not reset it before the client has read the
// answer.
constexpr gint64 linger_ms = 2000;
constexpr size_t linger_bytes = 4 * 1024 * 1024;
constexpr gint64 sweep_ms = 250;
// A worker done with a job looks for the next one this long before it
// sleeps, and at most this many look at a time: under load the next job is
// taken without a wake-up (and by a worker whose caches are warm).
constexpr gint64 spin_us = 50;
constexpr unsigned max_spinning = 4;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

gint64 now_ms() { return g_get_monotonic_time() / 1000; }

// HTTP-level refusals (an unsupported method, an HTTP status) are answered
// by gSOAP with a plain HTTP error, not a SOAP fault.
bool is_http_error(int e) {
  return (e >= SOAP_GET_METHOD && e <= SOAP_HTTP_METHOD) || e == SOAP_HTTP_ERROR || (e >= 100 && e < SOAP_STOP);
}

// The request's scheme, host and port, to which service paths are appended.
// The host comes from the client's Host header; anything but a plain host
// name or address with an optional port falls back to the bound address.
gchar *scheme_address(struct soap *soap, const std::string &bound) {
  const char *endpoint = soap->endpoint;
  const char *host = strstr(endpoint, "://");
  if (host != nullptr) {
    host += 3;
    size_t len = strcspn(host, "/");
    bool plain = len > 0 && len < 256;
    for (size_t i = 0; plain && i < len; i++)
      plain = g_ascii_isalnum(host[i]) || strchr(".-:[]", host[i]) != nullptr;
    if (plain)
      return g_strdup_printf("http://%.*s", static_cast<int>(len), host);
  }
  return g_strdup_printf("http://%s", bound.c_str());
}

// The gSOAP context of a worker reads one buffered request and writes its
// answer into a buffer; one worker thread serves one context, so the state
// is per thread.
struct Buffered {
  const std::string *in = nullptr;
  size_t pos = 0;
  std::string *out = nullptr;
  int (*parse)(struct soap *) = nullptr;
  int (*posthdr)(struct soap *, const char *, const char *) = nullptr;
  bool keep_alive = true; // what the loop does with the connection after this answer
  int headers = 0;        // header sections parsed for this request
  bool ended = false;     // the parser asked for more than the request held
};
thread_local Buffered io;

size_t recv_buffered(struct soap *, char *buf, size_t len) {
  if (io.in == nullptr)
    return 0;
  size_t n = std::min(len, io.in->size() - io.pos);
  if (n == 0)
    io.ended = true;
  io.in->copy(buf, n, io.pos);
  io.pos += n;
  return n;
}

int send_buffered(struct soap *, const char *data, size_t len) {
  if (io.out != nullptr)
    io.out->append(data, len);
  return SOAP_OK;
}

int parse_header_once(struct soap *soap) {
  // A body that does not start as XML makes gSOAP look for another HTTP
  // header in it; within one request that is a malformed message.
  if (io.headers++ > 0)
    return soap->error = SOAP_SYNTAX_ERROR;
  return io.parse(soap);
}

// gSOAP ends kept-alive connections after any fault; the framing is the
// loop's, which keeps them (pipelined requests after a fault are served).
int post_header(struct soap *soap, const char *key, const char *value) {
  if (key != nullptr && strcmp(key, "Connection") == 0)
    value = io.keep_alive ? "keep-alive" : "close";
  return io.posthdr(soap, key, value);
}

bool input_used_up() { return io.ended; }

// gSOAP writes CGI-style answers ("Status: 200") when it has neither a
// socket nor a stream; an output stream that is never written (fsend is
// ours) makes it write HTTP.
std::ostringstream unused_stream;

void buffered_io(struct soap *ctx) {
  ctx->os = &unused_stream;
  io.parse = ctx->fparse;
  io.posthdr = ctx->fposthdr;
  ctx->fparse = parse_header_once;
  ctx->fposthdr = post_header;
  ctx->frecv = recv_buffered;
  ctx->fsend = send_buffered;
  ctx->socket = SOAP_INVALID_SOCKET;
  ctx->master = SOAP_INVALID_SOCKET;
  // Kept-alive connections are the event loop's business.
  ctx->max_keep_alive = 0;
  // The answer is built in memory in one pass, its length known at the end
  // (without this gSOAP serializes it twice: once to count it).
  soap_set_omode(ctx, SOAP_IO_STORE);
}

// gSOAP's soap_begin_serve answers its own faults for the envelope and the
// header; these steps are the same without that answer, so that every
// fault the client sees is an ONVIF one.
int begin_envelope(struct soap *soap) {
  if (soap_envelope_begin_in(soap) || soap_recv_header(soap) || soap_body_begin_in(soap))
    return soap->error;
  return SOAP_OK;
}

void answer_error(struct soap *soap) {
  int e = soap->error;
  // The message ended inside the XML, or there was none (an empty body, or
  // one that does not start as XML, which gSOAP hands on as a plain POST):
  // whatever the parser made of that, the request was not well formed.
  if ((input_used_up() && (e == SOAP_NO_METHOD || e == SOAP_NO_TAG || (e >= SOAP_GET_METHOD && e <= SOAP_HTTP_METHOD))) ||
      e == SOAP_EOF || e == SOAP_NO_DATA || e >= SOAP_STOP)
    e = soap->error = SOAP_SYNTAX_ERROR;
  // The request's header (its credentials among them) is never echoed, and
  // what the fault quotes of the request is reduced to XML characters.
  soap->header = nullptr;
  xml_budget::to_xml_chars(soap->tag);
  if (!is_http_error(e)) {
    soap->version = 2;
    if (e == SOAP_NO_METHOD)
      reply::unknown_operation(soap);
    else
      reply::from_gsoap_error(soap);
  }
  soap_send_fault(soap);
}

// A plain HTTP answer of the event loop's own.
std::string http_answer(int status, const char *reason, bool close, bool head_only = false, const char *extra = "") {
  std::string body = head_only ? std::string() : std::string(reason) + "\n";
  std::string s = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra +
                  "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                  std::to_string(head_only ? strlen(reason) + 1 : body.size()) + "\r\n" +
                  (close ? "Connection: close\r\n" : "") + "\r\n";
  return s + body;
}

// Requests other than POST: the HTTP answers a SOAP endpoint gives.
std::string method_answer(const std::string &method, bool close) {
  constexpr const char allow[] = "Allow: POST, OPTIONS\r\n";
  if (method == "OPTIONS")
    return std::string("HTTP/1.1 200 OK\r\n") + allow + "Content-Length: 0\r\n" +
           (close ? "Connection: close\r\n" : "") + "\r\n";
  for (const char *known : {"GET", "HEAD", "PUT", "DELETE", "PATCH", "TRACE", "CONNECT"})
    if (method == known)
      return http_answer(405, "Method Not Allowed", close, method == "HEAD", allow);
  return http_answer(501, "Not Implemented", close);
}

} // namespace

struct Server::Connection {
  Connection(uint64_t i, int f, std::string p, const http::Limits &limits)
      : id(i), fd(f), peer(std::move(p)), parser(limits) {}
  uint64_t id;
  int fd;
  std::string peer;
  std::string in;      // bytes read and not yet framed
  http::Parser parser; // frames the request at the start of in
  std::string out;     // answers not yet written
  size_t out_sent = 0;
  bool busy = false;    // a request of it is at a worker
  bool dead = false;    // closed while busy: the descriptor is released when the worker is done
  bool closing = false; // no more requests: close once the answers are out
  bool eof = false;     // the client has stopped sending
  bool lingering = false;
  unsigned served = 0;
  gint64 last_read = 0, started = 0, last_write = 0, linger_until = 0, idle_since = 0;
  size_t lingered = 0;
  uint32_t events = 0; // registered with epoll
  bool listed = false; // in idle_
  std::list<uint64_t>::iterator idle_pos;
  // The loop waits for the answer at the worker (input is buffered behind
  // it, or the connection ends): the worker wakes the loop when it is done.
  // Otherwise the loop takes the finished answer when it next wakes.
  // Guarded by done_mutex_ while busy.
  bool wanted = false;

  bool idle() const { return !busy && !dead && !closing && !lingering && in.empty() && out.empty(); }
};

Server::Server(const daemon_cfg::Config &config)
    : config_(config), verifier_(config.users, 300, config.limits.replay_tokens) {
  const daemon_cfg::Limits &l = config_.limits;
  http_limits_.max_request_bytes = l.max_request_bytes;
  http_limits_.max_header_bytes = std::min<size_t>(l.max_header_bytes, l.max_request_bytes);
  http_limits_.max_headers = l.max_headers;
  xml_limits_.max_elements = l.max_elements;
  xml_limits_.max_attributes = l.max_attributes;
  xml_limits_.max_attributes_per_element = l.max_attributes_per_element;
}

Server::~Server() {
  stop();
  contexts_.clear();
  master_.reset();
  if (epoll_ >= 0)
    close(epoll_);
  if (wake_ >= 0)
    close(wake_);
}

bool Server::bind(std::string &error) {
  master_.reset(soap_new1(SOAP_IO_KEEPALIVE | SOAP_C_UTFSTRING));
  if (master_ == nullptr) {
    error = "no memory for the gSOAP context";
    return false;
  }
  const daemon_cfg::Limits &l = config_.limits;
  master_->bind_flags = SO_REUSEADDR;
  master_->maxlevel = l.max_depth;
  master_->maxlength = l.max_string;
  master_->maxoccurs = l.max_occurs;
  if (!soap_valid_socket(soap_bind(master_.get(), config_.address.c_str(), config_.port, 512))) {
    error = "cannot listen on " + config_.address + ":" + std::to_string(config_.port);
    return false;
  }
  struct sockaddr_storage sa = {};
  socklen_t len = sizeof sa;
  if (getsockname(master_->master, reinterpret_cast<struct sockaddr *>(&sa), &len) == 0) {
    if (sa.ss_family == AF_INET)
      port_ = ntohs(reinterpret_cast<struct sockaddr_in *>(&sa)->sin_port);
    else if (sa.ss_family == AF_INET6)
      port_ = ntohs(reinterpret_cast<struct sockaddr_in6 *>(&sa)->sin6_port);
  }
  bound_ = config_.address + ":" + std::to_string(port_);
  fcntl(master_->master, F_SETFL, fcntl(master_->master, F_GETFL) | O_NONBLOCK);

  // Each connection is a descriptor: take what the hard limit allows, and
  // keep the connection limit within it.
  struct rlimit rl = {};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    getrlimit(RLIMIT_NOFILE, &rl);
  }
  max_connections_ = l.max_connections;
  constexpr rlim_t reserve = 64; // the bus, logs, files the services open
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < max_connections_ + reserve + l.workers) {
    max_connections_ =
        rl.rlim_cur > reserve + l.workers + 4 ? static_cast<unsigned>(rl.rlim_cur - reserve - l.workers) : 4;
    g_message("at most %u connections: the descriptor limit is %lu", max_connections_,
              static_cast<unsigned long>(rl.rlim_cur));
  }

  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_ < 0 || wake_ < 0) {
    error = std::string("cannot set up the event loop: ") + g_strerror(errno);
    return false;
  }
  struct epoll_event ev = {};
  ev.events = EPOLLIN;
  ev.data.u64 = listen_id;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, master_->master, &ev);
  ev.data.u64 = wake_id;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
  return true;
}

void Server::start() {
  // The answer to an oversized request does not depend on the request: it
  // is built once.
  {
    kiv::soap_unique copy(soap_copy(master_.get()));
    struct soap *ctx = copy.get();
    buffered_io(ctx);
    std::string empty;
    io.in = &empty;
    io.pos = 0;
    io.out = &too_large_answer_;
    ctx->keep_alive = 0;
    ctx->version = 2;
    io.keep_alive = false;
    reply::too_large(ctx, config_.limits.max_request_bytes);
    soap_send_fault(ctx);
    io.in = nullptr;
    io.out = nullptr;
  }
  for (unsigned i = 0; i < config_.limits.workers; i++) {
    contexts_.emplace_back(soap_copy(master_.get()));
    workers_.emplace_back(&Server::worker_loop, this, contexts_.back().get());
  }
  loop_ = std::thread(&Server::loop, this);
}

void Server::stop() {
  if (stopping_.exchange(true))
    return;
  if (wake_ >= 0) {
    uint64_t one = 1;
    ssize_t r = write(wake_, &one, sizeof one);
    (void)r;
  }
  if (loop_.joinable())
    loop_.join();
  {
    std::lock_guard lock(jobs_mutex_);
    jobs_ready_.notify_all();
  }
  for (std::thread &t : workers_)
    t.join();
  workers_.clear();
  jobs_.clear();
}

// --- the event loop ---

void Server::loop() {
  std::array<struct epoll_event, 256> events;
  gint64 next_sweep = now_ms() + sweep_ms;
  while (!stopping_) {
    gint64 now = now_ms();
    int timeout = static_cast<int>(std::max<gint64>(0, next_sweep - now));
    {
      // Workers write to the eventfd only while the loop sleeps.
      std::lock_guard lock(done_mutex_);
      if (!done_.empty())
        timeout = 0;
      else
        loop_asleep_ = true;
    }
    int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);
    now = now_ms();
    // Finished answers first, so that the connections' state is current.
    take_done(now);
    for (int i = 0; i < n; i++) {
      uint64_t id = events[i].data.u64;
      if (id == listen_id) {
        accept_all(now);
        continue;
      }
      if (id == wake_id) {
        uint64_t count;
        while (read(wake_, &count, sizeof count) > 0) {
        }
        continue;
      }
      if (!alive(id))
        continue;
      Connection &c = *connections_.at(id);
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP | EPOLLERR))
        read_from(c, now);
      if (!alive(id))
        continue;
      if (events[i].events & EPOLLOUT)
        flush(c, now);
      if (alive(id))
        update(c);
    }
    if (now >= next_sweep) {
      sweep(now);
      next_sweep = now + sweep_ms;
    }
  }
  // Requests not yet taken by a worker are dropped; those in progress are
  // finished (a worker may be writing its answer), then every connection
  // goes.
  {
    std::lock_guard lock(jobs_mutex_);
    for (const Job &j : jobs_)
      connections_.at(j.connection)->busy = false;
    jobs_.clear();
    queued_ = 0;
  }
  std::vector<uint64_t> ids;
  for (auto &[id, c] : connections_)
    ids.push_back(id);
  for (uint64_t id : ids)
    close_connection(id);
  while (!connections_.empty()) {
    {
      std::lock_guard lock(done_mutex_);
      loop_asleep_ = true;
    }
    struct pollfd pfd = {wake_, POLLIN, 0};
    poll(&pfd, 1, 100);
    uint64_t count;
    while (read(wake_, &count, sizeof count) > 0) {
    }
    take_done(now_ms());
  }
  close(master_->master);
  master_->master = SOAP_INVALID_SOCKET;
}

// Closes the connection idle the longest, among those of peer when given;
// false when none is idle.
bool Server::make_room(const std::string *peer) {
  for (uint64_t id : idle_) {
    Connection &c = *connections_.at(id);
    if (peer == nullptr || c.peer == *peer) {
      close_connection(id);
      return true;
    }
  }
  return false;
}

void Server::accept_all(gint64 now) {
  for (;;) {
    struct sockaddr_storage sa = {};
    socklen_t len = sizeof sa;
    int fd = accept4(master_->master, reinterpret_cast<struct sockaddr *>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: the longest idle connection makes room.
      if ((errno == EMFILE || errno == ENFILE) && make_room(nullptr))
        continue;
      return;
    }
    char host[INET6_ADDRSTRLEN] = "";
    if (sa.ss_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in *>(&sa)->sin_addr, host, sizeof host);
    else if (sa.ss_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<struct sockaddr_in6 *>(&sa)->sin6_addr, host, sizeof host);
    std::string peer = host;
    bool room = (connections_.size() < max_connections_ || make_room(nullptr)) &&
                (per_address_[peer] < config_.limits.max_connections_per_address || make_room(&peer));
    if (!room) {
      // Every connection is busy: this one is told so and closed.
      std::string busy = http_answer(503, "Service Unavailable", true);
      ssize_t r = send(fd, busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      (void)r;
      close(fd);
      if (per_address_[peer] == 0)
        per_address_.erase(peer);
      continue;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    uint64_t id = next_id_++;
    auto c = std::make_unique<Connection>(id, fd, peer, http_limits_);
    c->last_read = c->last_write = c->idle_since = now;
    struct epoll_event ev = {};
    ev.events = c->events = EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = id;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      close(fd);
      continue;
    }
    per_address_[peer]++;
    Connection &ref = *c;
    connections_.emplace(id, std::move(c));
    update(ref);
  }
}

void Server::read_from(Connection &c, gint64 now) {
  char scratch[16384];
  for (;;) {
    if (c.lingering) {
      ssize_t n = recv(c.fd, scratch, sizeof scratch, 0);
      if (n > 0) {
        c.lingered += static_cast<size_t>(n);
        if (c.lingered < linger_bytes)
          continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return;
      }
      close_connection(c.id);
      return;
    }
    // Pipelined requests are read ahead while one is served, within bounds.
    size_t cap = config_.limits.max_request_bytes + read_ahead;
    if (c.eof || c.in.size() >= cap)
      break;
    size_t old = c.in.size();
    size_t want = std::min(sizeof scratch, cap - old);
    ssize_t n = recv(c.fd, scratch, want, 0);
    if (n > 0) {
      c.in.append(scratch, static_cast<size_t>(n));
      c.last_read = now;
      // A short read took all there was; the next readiness brings more.
      if (static_cast<size_t>(n) < want)
        break;
      continue;
    }
    if (n == 0) {
      c.eof = true;
      break;
    }
    if (errno == EAGAIN || errno == EINTR)
      break;
    close_connection(c.id); // reset by the peer
    return;
  }
  process(c, now);
}

void Server::process(Connection &c, gint64 now) {
  while (!c.busy && !c.closing) {
    // Blank lines between requests (some clients end a body with one) are
    // no request: a connection holding only those is idle.
    if (c.started == 0 && !c.in.empty() && (c.in[0] == '\r' || c.in[0] == '\n'))
      c.in.erase(0, std::min(c.in.find_first_not_of("\r\n"), c.in.size()));
    if (c.in.empty()) {
      c.started = 0;
      if (c.eof)
        c.closing = true;
      break;
    }
    if (c.started == 0)
      c.started = now;
    http::Parser::State s = c.parser.feed(c.in);
    if (s == http::Parser::State::incomplete) {
      if (c.parser.take_continue())
        c.out += "HTTP/1.1 100 Continue\r\n\r\n";
      if (c.eof) {
        // The client stopped sending halfway through a request.
        c.out += http_answer(400, "Bad Request", true);
        c.closing = true;
      }
      break;
    }
    if (s == http::Parser::State::failed) {
      const http::Error &e = c.parser.error();
      c.out += e.too_large ? too_large_answer_ : http_answer(e.status, e.reason, true);
      c.closing = true;
      break;
    }
    http::Request &r = c.parser.request();
    c.in.erase(0, c.parser.consumed());
    c.started = 0;
    bool keep = r.keep_alive && (config_.limits.max_keep_alive <= 0 ||
                                 ++c.served < static_cast<unsigned>(config_.limits.max_keep_alive));
    if (r.method == "POST") {
      Job job;
      job.connection = c.id;
      job.peer = c.peer;
      job.keep_alive = keep;
      job.fd = c.fd;
      // Nothing is waiting to go out before this answer: the worker may
      // write it itself.
      job.direct = c.out_sent == c.out.size();
      // gSOAP is told HTTP/1.1 with the loop's own choice of keep-alive:
      // the connection's framing is the loop's business.
      if (r.minor == 0)
        r.head.replace(r.head.find("HTTP/1.0\r\n"), 8, "HTTP/1.1");
      job.input = std::move(r.head);
      job.input.reserve(job.input.size() + r.body.size() + 64);
      job.input += keep ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
      job.input += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
      job.body_offset = job.input.size();
      job.input += r.body;
      job.conn = &c;
      c.busy = true;
      bool wake;
      {
        std::lock_guard lock(jobs_mutex_);
        jobs_.push_back(std::move(job));
        queued_.store(jobs_.size(), std::memory_order_relaxed);
        // A worker looking for a job takes it without a wake-up.
        wake = jobs_.size() > spinning_;
      }
      if (wake)
        jobs_ready_.notify_one();
    } else {
      c.out += method_answer(r.method, !keep);
      c.closing = !keep;
    }
    c.parser.reset();
  }
  if (c.busy && (!c.in.empty() || c.eof))
    want_done(c);
  flush(c, now);
}

void Server::want_done(Connection &c) {
  if (c.wanted)
    return;
  std::lock_guard lock(done_mutex_);
  c.wanted = true;
}

void Server::flush(Connection &c, gint64 now) {
  while (c.out_sent < c.out.size()) {
    ssize_t n = send(c.fd, c.out.data() + c.out_sent, c.out.size() - c.out_sent, MSG_NOSIGNAL);
    if (n > 0) {
      c.out_sent += static_cast<size_t>(n);
      c.last_write = now;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
      return;
    close_connection(c.id);
    return;
  }
  c.out.clear();
  c.out_sent = 0;
  c.last_write = now;
  if (c.closing && !c.busy && !c.lingering) {
    if (c.eof) {
      close_connection(c.id);
      return;
    }
    // The answers are out: stop sending, and read until the client closes
    // too (or the bounds run out) so that what it still sends does not
    // reset the connection under the answer.
    shutdown(c.fd, SHUT_WR);
    c.lingering = true;
    c.linger_until = now + linger_ms;
    c.in.clear();
    read_from(c, now);
  }
}

// Brings the epoll interest and the idle list up to date.
void Server::update(Connection &c) {
  uint32_t want = EPOLLRDHUP;
  if (c.lingering || (!c.eof && c.in.size() < config_.limits.max_request_bytes + read_ahead))
    want |= EPOLLIN;
  if (c.out_sent < c.out.size())
    want |= EPOLLOUT;
  if (c.eof && !c.lingering)
    want &= ~EPOLLRDHUP;
  if (want != c.events) {
    struct epoll_event ev = {};
    ev.events = want;
    ev.data.u64 = c.id;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
    c.events = want;
  }
  bool idle = c.idle();
  if (idle && (c.in.capacity() > read_ahead || c.out.capacity() > read_ahead)) {
    // An idle connection keeps no large buffer from its last request.
    std::string().swap(c.in);
    std::string().swap(c.out);
  }
  if (idle && !c.listed) {
    c.idle_pos = idle_.insert(idle_.end(), c.id);
    c.listed = true;
    c.idle_since = now_ms();
  } else if (!idle && c.listed) {
    idle_.erase(c.idle_pos);
    c.listed = false;
  }
}

bool Server::alive(uint64_t id) const {
  auto it = connections_.find(id);
  return it != connections_.end() && !it->second->dead;
}

void Server::close_connection(uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end())
    return;
  Connection &c = *it->second;
  if (c.listed) {
    idle_.erase(c.idle_pos);
    c.listed = false;
  }
  if (c.busy) {
    // A worker may be writing to the descriptor: it stays open (so that its
    // number is not reused) until the worker is done.
    want_done(c);
    if (!c.dead) {
      c.dead = true;
      epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
      shutdown(c.fd, SHUT_RDWR);
    }
    return;
  }
  close(c.fd);
  auto pa = per_address_.find(c.peer);
  if (pa != per_address_.end() && --pa->second == 0)
    per_address_.erase(pa);
  connections_.erase(it);
}

void Server::sweep(gint64 now) {
  const daemon_cfg::Limits &l = config_.limits;
  std::vector<uint64_t> expired, late;
  for (auto &[id, cp] : connections_) {
    Connection &c = *cp;
    if (c.lingering) {
      if (now >= c.linger_until)
        expired.push_back(id);
    } else if (c.busy || c.dead) {
      continue;
    } else if (!c.out.empty()) {
      if (now - c.last_write > l.send_timeout * 1000LL)
        expired.push_back(id);
    } else if (!c.in.empty() && !c.closing) {
      if (now - c.started > l.transfer_timeout * 1000LL || now - c.last_read > l.recv_timeout * 1000LL)
        late.push_back(id);
    } else if (c.listed && now - c.idle_since > l.idle_timeout * 1000LL) {
      expired.push_back(id);
    }
  }
  for (uint64_t id : expired)
    close_connection(id);
  // A request that stopped coming in is answered before its connection goes.
  for (uint64_t id : late) {
    Connection &c = *connections_.at(id);
    c.out += http_answer(408, "Request Timeout", true);
    c.closing = true;
    flush(c, now);
    if (connections_.count(id) != 0)
      update(c);
  }
}

void Server::take_done(gint64 now) {
  std::vector<Done> done;
  {
    std::lock_guard lock(done_mutex_);
    loop_asleep_ = false;
    if (done_.empty())
      return;
    done.swap(done_);
  }
  for (Done &d : done) {
    auto it = connections_.find(d.connection);
    if (it == connections_.end())
      continue;
    Connection &c = *it->second;
    c.busy = false;
    c.wanted = false;
    if (c.dead || stopping_ || d.failed) {
      // The client went away meanwhile, or the daemon is stopping.
      c.dead = false;
      close_connection(d.connection);
      continue;
    }
    if (d.written)
      c.last_write = now;
    // What came in meanwhile waited for this answer, not for the client.
    c.last_read = now;
    c.out += d.output;
    if (d.close)
      c.closing = true;
    process(c, now);
    if (alive(d.connection))
      update(c);
  }
}

// --- the workers ---

void Server::worker_loop(struct soap *ctx) {
  buffered_io(ctx);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(jobs_mutex_);
      // A worker that another took the job from looks on, until its time
      // is up.
      gint64 until = 0;
      while (jobs_.empty() && !stopping_ && spinning_ < max_spinning) {
        gint64 now = g_get_monotonic_time();
        if (until == 0)
          until = now + spin_us;
        else if (now >= until)
          break;
        spinning_++;
        lock.unlock();
        // The looking gives way to any thread that waits for the CPU (the
        // loop, the clients): on a busy machine it costs them nothing.
        for (unsigned i = 1; queued_.load(std::memory_order_relaxed) == 0 && !stopping_; i++) {
          cpu_relax();
          if (i % 64 == 0) {
            if (g_get_monotonic_time() >= until)
              break;
            sched_yield();
          }
        }
        lock.lock();
        spinning_--;
      }
      jobs_ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_)
        return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      queued_.store(jobs_.size(), std::memory_order_relaxed);
    }
    Done done;
    done.connection = job.connection;
    serve(ctx, job, done);
    // The answer goes out from here when nothing else is queued before it
    // (the usual case), sparing the loop a send; what the socket does not
    // take now is left to the loop.
    if (job.direct && !stopping_) {
      size_t sent = 0;
      while (sent < done.output.size()) {
        ssize_t n = send(job.fd, done.output.data() + sent, done.output.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          sent += static_cast<size_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR)
          continue;
        done.failed = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
        break;
      }
      done.written = sent > 0;
      done.output.erase(0, sent);
    }
    // The loop needs this answer now when it has to act on it: write what
    // is left, close, or serve what it holds behind it. Otherwise it takes
    // it when it next wakes (at the latest when it sweeps).
    bool needed = !done.output.empty() || done.failed || !job.keep_alive || stopping_;
    bool wake;
    {
      std::lock_guard lock(done_mutex_);
      // The loop takes every finished answer at once: one wake-up is enough
      // for all that come in before it does.
      wake = loop_asleep_ && (needed || job.conn->wanted);
      if (wake)
        loop_asleep_ = false;
      done_.push_back(std::move(done));
    }
    if (wake) {
      uint64_t one = 1;
      ssize_t r = write(wake_, &one, sizeof one);
      (void)r;
    }
  }
}

void Server::serve(struct soap *ctx, Job &job, Done &done) {
  io.in = &job.input;
  io.pos = 0;
  io.out = &done.output;
  done.output.reserve(4096); // an answer of the usual size, without regrowing
  io.headers = 0;
  io.ended = false;
  io.keep_alive = job.keep_alive;
  // The previous request's data went at the end of its serve.
  ctx->error = SOAP_OK;
  ctx->bufidx = ctx->buflen = 0;
  ctx->header = nullptr;
  ctx->fault = nullptr;
  ctx->keep_alive = job.keep_alive ? 1 : 0;
  g_strlcpy(ctx->host, job.peer.c_str(), sizeof ctx->host);

  bool failed = false;
  std::string_view body(job.input.data() + job.body_offset, job.input.size() - job.body_offset);
  // NOLINTNEXTLINE(bugprone-branch-clone): a request and an envelope that gSOAP refuses are answered alike.
  if (soap_begin_recv(ctx)) {
    failed = true;
  } else if (xml_budget::Verdict v = xml_budget::check(body, xml_limits_); v != xml_budget::Verdict::ok) {
    // Refused before the parser spends its time on it.
    ctx->version = 2;
    reply::over_budget(ctx, v);
    soap_send_fault(ctx);
  } else if (begin_envelope(ctx)) {
    failed = true;
  } else {
    kiv_create_soap_userdata(ctx);
    kiv_set_wsscheme_addr_userdata(ctx, scheme_address(ctx, bound_));
    failed = dispatch::serve_request(ctx, {verifier_, config_.levels}) != SOAP_OK && ctx->error != SOAP_OK &&
             ctx->error < SOAP_STOP;
    if (failed)
      answer_error(ctx);
    kiv_free_soap_userdata(ctx);
    failed = false;
  }
  if (failed)
    answer_error(ctx);
  done.close = !job.keep_alive;
  soap_destroy(ctx);
  soap_end(ctx);
  io.in = nullptr;
  io.out = nullptr;
}

} // namespace server
