// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/event_loop.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <malloc.h>
#include <sys/socket.h>

#include <array>

#include "core/http_answers.h"
#include "core/http_get.h"
#include "core/rtsp_tunnel.h"
#include "onvifdH.h"
#include "core/soap_io.h"

namespace kivd::core {
namespace {

thread_local bool loop_thread = false;

constexpr uint64_t listen_id = 0;
constexpr uint64_t wake_id = 1;
// Marks the epoll events of a tunnelled connection's socket to the RTSP
// server (connection numbers never reach it).
constexpr uint64_t tunnel_server_bit = uint64_t{1} << 63;
// Bytes read ahead of the request being served (pipelined requests), beyond
// one whole request.
constexpr size_t read_ahead = 16 * 1024;
// Unsent output above which a connection is neither read nor served until
// the client has taken some of it: a client that pipelines requests and
// never reads the answers holds at most this much beyond one answer.
constexpr size_t output_bound = 16 * 1024;
// Memory freed by closed connections and released buffers after which a
// loop hands the allocator's free pages back to the system.
constexpr size_t trim_after_bytes = 256 * 1024;
// A connection being closed is read and dropped for this long and this
// much, so that closing does not reset it before the client has read the
// answer.
constexpr gint64 linger_ms = 2000;
constexpr size_t linger_bytes = 4 * 1024 * 1024;
constexpr gint64 sweep_ms = 250;

gint64 now_ms() { return g_get_monotonic_time() / 1000; }

// The address and port that the connection on fd arrived on ("host:port",
// an IPv6 host in brackets): what the answers name as the service's host.
std::string arrived_on(int fd) {
  struct sockaddr_storage sa = {};
  socklen_t len = sizeof sa;
  char host[INET6_ADDRSTRLEN] = "";
  if (getsockname(fd, reinterpret_cast<struct sockaddr *>(&sa), &len) != 0)
    return "";
  if (sa.ss_family == AF_INET) {
    const auto *in = reinterpret_cast<const struct sockaddr_in *>(&sa);
    inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(in->sin_port));
  }
  if (sa.ss_family == AF_INET6) {
    const auto *in6 = reinterpret_cast<const struct sockaddr_in6 *>(&sa);
    inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(in6->sin6_port));
  }
  return "";
}

} // namespace

struct Loop::Connection {
  Connection(uint64_t i, kiv::unique_fd f, std::shared_ptr<Slot> s, const http::Limits &limits)
      : id(i), fd(std::move(f)), slot(std::move(s)), parser(limits) {}
  uint64_t id;
  kiv::unique_fd fd;
  std::shared_ptr<Slot> slot;
  const std::string &peer() const { return slot->peer; }
  std::string local;   // the address it arrived on (host:port)
  std::string in;      // bytes read and not yet framed
  http::Parser parser; // frames the request at the start of in
  std::string out;     // answers not yet written
  size_t out_sent = 0;
  bool at_worker = false; // a request of it is at a worker
  std::shared_ptr<Parked> parked;
  std::multimap<gint64, uint64_t>::iterator timer;
  bool dead = false;    // closed while at a worker: the descriptor goes when the worker is done
  bool closing = false; // no more requests: close once the answers are out
  bool eof = false;     // the client has stopped sending
  bool lingering = false;
  bool marked_idle = false;                   // its slot says idle
  std::unique_ptr<rtsp_tunnel::Relay> tunnel; // an RTSP-over-HTTP half: bytes relayed, no more requests
  uint32_t tunnel_events = 0;                 // its socket to the RTSP server, registered with epoll
  unsigned served = 0;
  gint64 last_read = 0, started = 0, last_write = 0, linger_until = 0, idle_since = 0;
  size_t lingered = 0;
  uint32_t events = 0; // registered with epoll

  bool busy() const { return at_worker || parked != nullptr; }
  // Too much unsent output: nothing more is read or served for now.
  bool backlogged() const { return out.size() - out_sent > output_bound; }
  size_t buffered() const { return in.capacity() + out.capacity(); }
  bool idle() const {
    return !busy() && !dead && !closing && !lingering && in.empty() && out.empty() && tunnel == nullptr;
  }
};

Loop::Loop(Shared &shared, kiv::unique_fd listen) : shared_(shared), listen_(std::move(listen)) {}

Loop::~Loop() { join(); }

bool Loop::init(std::string &error) {
  epoll_.reset(epoll_create1(EPOLL_CLOEXEC));
  wake_.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!epoll_ || !wake_) {
    error = std::string("cannot set up the event loop: ") + g_strerror(errno);
    return false;
  }
  struct epoll_event ev = {};
  ev.events = EPOLLIN;
  ev.data.u64 = wake_id;
  epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &ev);
  if (listen_) {
    ev.data.u64 = listen_id;
    epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, listen_.get(), &ev);
  }
  return true;
}

void Loop::start(struct soap *master) {
  ctx_.reset(soap_copy(master));
  soap_io::attach(ctx_.get());
  thread_ = std::thread(&Loop::run, this);
  pthread_setname_np(thread_.native_handle(), "kivd-loop");
}

void Loop::join() {
  if (thread_.joinable()) {
    wake();
    thread_.join();
  }
}

void Loop::wake() {
  uint64_t one = 1;
  ssize_t r = write(wake_.get(), &one, sizeof one);
  (void)r;
}

void Loop::post(Command c) {
  {
    MutexLock lock(commands_mutex_);
    commands_.push_back(std::move(c));
  }
  // One wake-up for all that come in before the loop looks.
  if (!signalled_.exchange(true))
    wake();
}

void Loop::post_adopt(kiv::unique_fd fd, std::shared_ptr<Slot> slot) {
  Command c(Command::kind::adopt);
  c.fd = std::move(fd);
  c.slot = std::move(slot);
  post(std::move(c));
}

void Loop::post_claimed(uint64_t id) {
  Command c(Command::kind::claimed);
  c.id = id;
  post(std::move(c));
}

void Loop::post_done(Done done) {
  Command c(Command::kind::done);
  c.done = std::move(done);
  post(std::move(c));
}

void Loop::post_resume(std::shared_ptr<Parked> parked) {
  Command c(Command::kind::resume);
  c.parked = std::move(parked);
  post(std::move(c));
}

void Loop::run_commands(gint64 now) {
  signalled_.store(false);
  std::vector<Command> commands;
  {
    MutexLock lock(commands_mutex_);
    commands.swap(commands_);
  }
  for (Command &c : commands) {
    switch (c.what) {
    case Command::kind::adopt: adopt(std::move(c.fd), std::move(c.slot), now); break;
    case Command::kind::claimed:
      if (auto it = connections_.find(c.id); it != connections_.end() && it->second->slot->claimed())
        close_connection(c.id);
      break;
    case Command::kind::done: take_done(c.done, now); break;
    case Command::kind::resume:
      if (auto it = connections_.find(c.parked->connection);
          it != connections_.end() && it->second->parked == c.parked && !shared_.stopping) {
        Connection &conn = *it->second;
        resume(conn);
        if (alive(conn.id)) {
          process(conn, now);
          if (alive(conn.id))
            update(conn, now);
        }
      }
      break;
    }
  }
}

// --- the loop ---

bool on_loop_thread() { return loop_thread; }

void Loop::run() {
  loop_thread = true;
  std::array<struct epoll_event, 256> events;
  gint64 next_sweep = now_ms() + sweep_ms;
  while (!shared_.stopping) {
    gint64 now = now_ms();
    gint64 wait = next_sweep - now;
    if (gint64 d = next_deadline(); d != G_MAXINT64)
      wait = std::min(wait, (d - g_get_monotonic_time() + 999) / 1000);
    int n = epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()),
                       static_cast<int>(std::max<gint64>(0, wait)));
    now = now_ms();
    for (int i = 0; i < n; i++) {
      uint64_t id = events[i].data.u64;
      if (id == listen_id) {
        accept_all(now);
        continue;
      }
      if (id == wake_id) {
        uint64_t count;
        while (read(wake_.get(), &count, sizeof count) > 0) {
        }
        run_commands(now);
        continue;
      }
      bool server_side = (id & tunnel_server_bit) != 0;
      id &= ~tunnel_server_bit;
      if (!alive(id))
        continue;
      Connection &c = *connections_.at(id);
      if (c.tunnel != nullptr) {
        tunnel_event(c, server_side, events[i].events, now);
        continue;
      }
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP | EPOLLERR))
        read_from(c, now);
      if (!alive(id))
        continue;
      if (events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP))
        write_ready(c, now);
      if (alive(id))
        update(c, now);
    }
    expire_parked();
    if (now >= next_sweep) {
      if (accept_paused_) {
        struct epoll_event ev = {};
        ev.events = EPOLLIN;
        ev.data.u64 = listen_id;
        epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, listen_.get(), &ev);
        accept_paused_ = false;
      }
      sweep(now);
      next_sweep = now + sweep_ms;
    }
  }
  // Stopping: no more connections; those with a request at a worker are
  // closed when it is done (a worker may be waiting on the main loop), the
  // others now.
  listen_.reset();
  std::vector<uint64_t> ids;
  for (auto &[id, c] : connections_)
    ids.push_back(id);
  for (uint64_t id : ids)
    close_connection(id);
  while (!connections_.empty()) {
    struct pollfd pfd = {wake_.get(), POLLIN, 0};
    poll(&pfd, 1, 100);
    uint64_t count;
    while (read(wake_.get(), &count, sizeof count) > 0) {
    }
    run_commands(now_ms());
  }
  run_commands(now_ms());
}

void Loop::claim(const std::shared_ptr<Slot> &slot) {
  if (slot->owner == this)
    close_connection(slot->id);
  else
    slot->owner->post_claimed(slot->id);
}

void Loop::accept_all(gint64 now) {
  for (;;) {
    struct sockaddr_storage sa = {};
    socklen_t len = sizeof sa;
    kiv::unique_fd fd(
        accept4(listen_.get(), reinterpret_cast<struct sockaddr *>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
      // Out of descriptors: the longest idle connection makes room (the
      // listening socket stays ready until it is closed).
      if (errno == EMFILE || errno == ENFILE) {
        std::shared_ptr<Slot> claimed = shared_.admission->claim_idle();
        if (claimed != nullptr)
          claim(claimed);
        if (claimed != nullptr && claimed->owner == this)
          continue;
        // The descriptor comes free in another loop, or not at all: the
        // listening socket (still ready) waits for the next sweep.
        struct epoll_event ev = {};
        ev.data.u64 = listen_id;
        epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, listen_.get(), &ev);
        accept_paused_ = true;
      }
      return;
    }
    char host[INET6_ADDRSTRLEN] = "";
    if (sa.ss_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in *>(&sa)->sin_addr, host, sizeof host);
    else if (sa.ss_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<struct sockaddr_in6 *>(&sa)->sin6_addr, host, sizeof host);
    // The loop with the fewest connections takes it.
    Loop *target = this;
    for (const std::unique_ptr<Loop> &l : shared_.loops)
      if (l->load() < target->load())
        target = l.get();
    uint64_t id = target->new_id();
    std::shared_ptr<Slot> claimed;
    std::shared_ptr<Slot> slot = shared_.admission->admit(target, id, host, claimed);
    if (claimed != nullptr)
      claim(claimed);
    if (slot == nullptr) {
      // Every connection is busy: this one is told so and closed.
      std::string busy = http_answers::answer(http_answers::status::service_unavailable, true);
      ssize_t r = send(fd.get(), busy.data(), busy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      (void)r;
      continue;
    }
    int one = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    target->load_.fetch_add(1, std::memory_order_relaxed);
    if (target == this)
      adopt(std::move(fd), std::move(slot), now);
    else
      target->post_adopt(std::move(fd), std::move(slot));
  }
}

void Loop::adopt(kiv::unique_fd fd, std::shared_ptr<Slot> slot, gint64 now) {
  if (shared_.stopping || slot->claimed()) {
    shared_.admission->release(slot);
    load_.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  uint64_t id = slot->id;
  auto c = std::make_unique<Connection>(id, std::move(fd), std::move(slot), shared_.http);
  c->last_read = c->last_write = c->idle_since = now;
  c->local = arrived_on(c->fd.get());
  struct epoll_event ev = {};
  ev.events = c->events = EPOLLIN | EPOLLRDHUP;
  ev.data.u64 = id;
  if (epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, c->fd.get(), &ev) != 0) {
    shared_.admission->release(c->slot);
    load_.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  Connection &ref = *c;
  connections_.emplace(id, std::move(c));
  update(ref, now);
}

void Loop::read_from(Connection &c, gint64 now) {
  // A connection idle until now, or with a partial request, may have been
  // claimed for a new one.
  if (c.marked_idle) {
    c.marked_idle = false;
    if (!c.slot->set_busy()) {
      close_connection(c.id);
      return;
    }
  } else if (c.slot->claimed()) {
    close_connection(c.id);
    return;
  }
  char scratch[16384];
  for (;;) {
    if (c.lingering) {
      ssize_t n = recv(c.fd.get(), scratch, sizeof scratch, 0);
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
    size_t cap = shared_.limits.http.max_request_bytes + read_ahead;
    if (c.eof || c.in.size() >= cap || c.backlogged())
      break;
    size_t old = c.in.size();
    size_t want = std::min(sizeof scratch, cap - old);
    ssize_t n = recv(c.fd.get(), scratch, want, 0);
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
  // A client that goes away while its request is parked (a long poll) is
  // not waited for.
  if (c.eof && c.parked != nullptr) {
    close_connection(c.id);
    return;
  }
  process(c, now);
}

// Serves req on the loop's context, or hands it to a worker, context and
// all, when its operation may block; an operation may park it instead of
// answering.
void Loop::serve_here(Connection &c, serve::Request &req) {
  struct soap *ctx = ctx_.get();
  serve::Reached at;
  if (serve::begin(ctx, req, c.out, shared_.settings, at) == serve::step::operation) {
    if (at.blocks) {
      // Read up to the operation and authorized: the worker goes on from
      // there, in this context; the loop takes another.
      Job job;
      job.loop = this;
      job.connection = c.id;
      job.request = std::move(req);
      job.reading = soap_io::hold();
      job.shared = true;
      job.share = {at.user, c.peer(), at.level == policy::user_level::administrator};
      job.at = std::move(at);
      job.ctx = std::move(ctx_);
      ctx_ = shared_.workers->spare();
      submit(c, std::move(job));
      return;
    }
    serve::finish(ctx, req, shared_.settings, at);
  }
  serve::end(ctx);
  if (std::shared_ptr<Parked> p = parking::take(); p != nullptr)
    hold(c, p);
}

void Loop::submit(Connection &c, Job job) {
  if (c.out_sent == c.out.size())
    job.direct_fd = c.fd.get();
  c.at_worker = true;
  shared_.workers->submit(std::move(job));
}

// A request of one of the services' HTTP routes: authorized here, served
// by a worker, as it may block.
void Loop::serve_route(Connection &c, http::Request &r, const core::route &route, std::string item, bool keep) {
  std::string refusal;
  authz::Decision d = http_get::authorize(r, route, c.peer(), *shared_.settings.authority, !keep, refusal);
  if (d.what != authz::verdict::allowed) {
    if (r.method == "HEAD")
      http_get::head_only(refusal);
    c.out += refusal;
    c.parser.reset();
    if (!keep)
      c.closing = true;
    return;
  }
  Job job;
  job.loop = this;
  job.connection = c.id;
  job.request = serve::from_http(r, keep, c.peer(), c.local);
  job.head = r.method == "HEAD";
  c.parser.reset();
  job.route = &route;
  job.item = std::move(item);
  job.shared = true;
  job.share = {d.user, c.peer(), d.level == policy::user_level::administrator};
  job.at.user = std::move(d.user);
  job.at.level = d.level;
  submit(c, std::move(job));
}

// Serves the connection's pipelined requests while it has output room, and
// writes; again when the socket took the backlog at once.
void Loop::process(Connection &c, gint64 now) {
  uint64_t id = c.id;
  for (;;) {
    serve_pipeline(c, now);
    bool held = c.backlogged();
    flush(c, now);
    if (!held || !alive(id) || c.backlogged())
      return;
  }
}

void Loop::serve_pipeline(Connection &c, gint64 now) {
  while (!c.busy() && !c.closing && !c.backlogged()) {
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
    if (rtsp_tunnel::recognise(c.in, shared_.http.max_header_bytes) == rtsp_tunnel::Kind::yes) {
      start_tunnel(c, now);
      break;
    }
    http::Parser::State s = c.parser.feed(c.in);
    if (s == http::Parser::State::incomplete) {
      if (c.parser.take_continue())
        c.out += http_answers::answer(http_answers::status::continue_, false);
      if (c.eof) {
        // The client stopped sending halfway through a request.
        c.out += http_answers::answer(http_answers::status::bad_request, true);
        c.closing = true;
      }
      break;
    }
    if (s == http::Parser::State::failed) {
      const http::Error &e = c.parser.error();
      c.out += e.too_large ? shared_.too_large_answer : http_answers::answer(e.status, true);
      c.closing = true;
      break;
    }
    http::Request &r = c.parser.request();
    c.in.erase(0, c.parser.consumed());
    c.started = 0;
    bool keep = r.keep_alive && (shared_.limits.max_keep_alive <= 0 ||
                                 ++c.served < static_cast<unsigned>(shared_.limits.max_keep_alive));
    if (r.method == "POST") {
      serve::Request req = serve::from_http(r, keep, c.peer(), c.local);
      c.parser.reset();
      serve_here(c, req);
      // The connection ends after this answer: at once when it is written
      // here, or when it comes back.
      if (!c.busy() && !keep)
        c.closing = true;
      continue;
    }
    std::string item;
    if (const core::route *route = http_get::find(r, item)) {
      serve_route(c, r, *route, std::move(item), keep);
      continue;
    }
    c.out += http_answers::for_method(r.method, !keep);
    c.closing = !keep;
    c.parser.reset();
  }
}

// Turns c into one half of an RTSP-over-HTTP tunnel: from here on its bytes
// go to the camera's RTSP server and back, behind the answers it has still
// to get. Without an RTSP server to reach it is told 503.
void Loop::start_tunnel(Connection &c, gint64 now) {
  int port = 0;
  std::string error;
  std::string first = std::move(c.in), pending = c.out.substr(c.out_sent);
  c.in.clear();
  c.parser.reset();
  c.started = 0;
  const core::service *target = nullptr;
  for (const core::service *s : core::services())
    if (s->rtsp_port != nullptr && target == nullptr)
      target = s;
  if (target != nullptr && target->rtsp_port(port))
    c.tunnel = rtsp_tunnel::Relay::open(port, std::move(first), std::move(pending), c.local, now, error);
  if (c.tunnel == nullptr) {
    if (!error.empty())
      g_warning("RTSP tunnel of %s: %s", c.peer().c_str(), error.c_str());
    c.out += http_answers::answer(http_answers::status::service_unavailable, true);
    c.closing = true;
    return;
  }
  c.out.clear();
  c.out_sent = 0;
  tunnel_event(c, false, 0, now);
}

// Relays what the tunnel's sockets reported; closes it when it is over.
void Loop::tunnel_event(Connection &c, bool server_side, uint32_t events, gint64 now) {
  bool going = server_side ? c.tunnel->on_server(c.fd.get(), events, now) : c.tunnel->on_client(c.fd.get(), events, now);
  if (going) {
    update(c, now);
    return;
  }
  if (!c.tunnel->unreached()) {
    close_connection(c.id);
    return;
  }
  // The RTSP server did not take the connection: the client hears so.
  epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, c.tunnel->server_fd(), nullptr);
  c.tunnel.reset();
  c.tunnel_events = 0;
  c.out += http_answers::answer(http_answers::status::service_unavailable, true);
  c.closing = true;
  flush(c, now);
  if (alive(c.id))
    update(c, now);
}

// Watches the tunnel's socket to the RTSP server for what it waits for.
void Loop::tunnel_interest(Connection &c) {
  uint32_t want = c.tunnel->server_events();
  if (want == c.tunnel_events)
    return;
  struct epoll_event ev = {};
  ev.events = want;
  ev.data.u64 = c.id | tunnel_server_bit;
  epoll_ctl(epoll_.get(), c.tunnel_events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.tunnel->server_fd(), &ev);
  c.tunnel_events = want;
}

// Takes over a request that the operation parked; false when it was
// completed meanwhile and its answer written.
bool Loop::hold(Connection &c, const std::shared_ptr<Parked> &p) {
  c.parked = p;
  if (parking::attach(p, this, c.id) == Parked::state::parked) {
    c.timer = timers_.emplace(p->deadline, c.id);
    return true;
  }
  c.timer = timers_.end();
  resume(c);
  return c.busy();
}

// Writes the answer of the parked request of c (completed), or hands it to
// a worker.
void Loop::resume(Connection &c) {
  std::shared_ptr<Parked> p = std::move(c.parked);
  c.parked = nullptr;
  if (c.timer != timers_.end()) {
    timers_.erase(c.timer);
    c.timer = timers_.end();
  }
  // What came in meanwhile waited for this answer, not for the client.
  c.last_read = now_ms();
  if (p->resume_blocks) {
    c.at_worker = true;
    Job job;
    job.loop = this;
    job.connection = c.id;
    job.resume = std::move(p);
    shared_.workers->submit(std::move(job));
    return;
  }
  parking::resume(ctx_.get(), *p, c.out);
  if (!p->keep_alive)
    c.closing = true;
}

void Loop::expire_parked() {
  gint64 now = g_get_monotonic_time();
  while (!timers_.empty() && timers_.begin()->first <= now) {
    uint64_t id = timers_.begin()->second;
    Connection &c = *connections_.at(id);
    timers_.erase(timers_.begin());
    c.timer = timers_.end();
    // Completed by an event meanwhile: its resume command is on its way.
    if (!parking::expire(*c.parked))
      continue;
    resume(c);
    gint64 ms = now / 1000;
    if (alive(id)) {
      process(c, ms);
      if (alive(id))
        update(c, ms);
    }
  }
}

gint64 Loop::next_deadline() const { return timers_.empty() ? G_MAXINT64 : timers_.begin()->first; }

void Loop::flush(Connection &c, gint64 now) {
  while (c.out_sent < c.out.size()) {
    ssize_t n = send(c.fd.get(), c.out.data() + c.out_sent, c.out.size() - c.out_sent, MSG_NOSIGNAL);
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
  if (c.closing && !c.busy() && !c.lingering) {
    if (c.eof) {
      close_connection(c.id);
      return;
    }
    // The answers are out: stop sending, and read until the client closes
    // too (or the bounds run out) so that what it still sends does not
    // reset the connection under the answer.
    shutdown(c.fd.get(), SHUT_WR);
    c.lingering = true;
    c.linger_until = now + linger_ms;
    c.in.clear();
    read_from(c, now);
  }
}

// Brings the epoll interest and the idle mark up to date.
void Loop::update(Connection &c, gint64 now) {
  uint32_t want = EPOLLRDHUP;
  if (c.lingering || (!c.eof && c.in.size() < shared_.limits.http.max_request_bytes + read_ahead))
    want |= EPOLLIN;
  if (c.out_sent < c.out.size())
    want |= EPOLLOUT;
  if (c.eof && !c.lingering)
    want &= ~EPOLLRDHUP;
  if (c.backlogged())
    want &= ~(EPOLLIN | EPOLLRDHUP); // until the client reads (errors still come)
  if (c.tunnel != nullptr) {
    want = c.tunnel->client_events();
    tunnel_interest(c);
  }
  if (want != c.events) {
    struct epoll_event ev = {};
    ev.events = want;
    ev.data.u64 = c.id;
    epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, c.fd.get(), &ev);
    c.events = want;
  }
  bool idle = c.idle();
  if (idle && (c.in.capacity() > read_ahead || c.out.capacity() > read_ahead)) {
    // An idle connection keeps no large buffer from its last request.
    freed_ += c.buffered();
    std::string().swap(c.in);
    std::string().swap(c.out);
  }
  if (idle && !c.marked_idle) {
    c.idle_since = now;
    c.slot->set_idle();
    c.marked_idle = true;
  } else if (!idle && c.marked_idle) {
    c.marked_idle = false;
    if (!c.slot->set_busy()) {
      close_connection(c.id);
      return;
    }
  }
  publish_partial(c);
}

// Tells the connection limits how far the request coming in has got, so
// that at the limit the slowest partial request can make room.
void Loop::publish_partial(Connection &c) {
  bool partial = c.started != 0 && !c.busy() && !c.closing && !c.lingering && c.out.empty();
  c.slot->set_partial(partial ? c.started * 1000 : 0, c.in.size());
}

// The socket takes output again (or has failed): write, and when the
// backlog went below its bound, serve what waited for it.
void Loop::write_ready(Connection &c, gint64 now) {
  uint64_t id = c.id;
  bool held = c.backlogged();
  flush(c, now);
  if (held && alive(id) && !c.backlogged())
    process(c, now);
}

// Hands the pages freed by closed connections back to the system once
// enough of them came together.
void Loop::trim_memory() {
  if (freed_ < trim_after_bytes)
    return;
  freed_ = 0;
  // One trim at a time in the process: glibc sets its allocator up on the
  // first call when another allocator serves malloc (AddressSanitizer, a
  // preloaded one), and two loops doing that at once crashed in it. A loop
  // that finds another trimming leaves the work to it.
  static Mutex trimming;
  if (trimming.try_lock()) {
    malloc_trim(0);
    trimming.unlock();
  }
}

bool Loop::alive(uint64_t id) const {
  auto it = connections_.find(id);
  return it != connections_.end() && !it->second->dead;
}

void Loop::close_connection(uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end())
    return;
  Connection &c = *it->second;
  if (c.at_worker) {
    // A worker serves its request: the connection stays (its number and
    // descriptor with it) until the answer comes back.
    if (!c.dead) {
      c.dead = true;
      epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, c.fd.get(), nullptr);
      shutdown(c.fd.get(), SHUT_RDWR);
    }
    return;
  }
  if (c.parked != nullptr) {
    parking::drop(*c.parked);
    if (c.timer != timers_.end())
      timers_.erase(c.timer);
  }
  shared_.admission->release(c.slot);
  load_.fetch_sub(1, std::memory_order_relaxed);
  freed_ += c.buffered();
  connections_.erase(it);
}

void Loop::sweep(gint64 now) {
  const daemon_cfg::Limits &l = shared_.limits;
  std::vector<uint64_t> expired, late;
  for (auto &[id, cp] : connections_) {
    Connection &c = *cp;
    if (c.tunnel != nullptr) {
      if (c.tunnel->expired(now, l.send_timeout * 1000LL))
        expired.push_back(id);
      continue;
    }
    if (c.lingering) {
      if (now >= c.linger_until)
        expired.push_back(id);
    } else if (c.dead) {
      continue;
    } else if (!c.out.empty()) {
      // Unsent output times out from the last write that made progress,
      // also while the next request is at a worker or parked.
      if (now - c.last_write > l.send_timeout * 1000LL)
        expired.push_back(id);
    } else if (c.busy()) {
      // Served meanwhile: nothing of it is late.
    } else if (!c.in.empty() && !c.closing) {
      if (now - c.started > l.transfer_timeout * 1000LL || now - c.last_read > l.recv_timeout * 1000LL)
        late.push_back(id);
    } else if (c.marked_idle && now - c.idle_since > l.idle_timeout * 1000LL) {
      expired.push_back(id);
    }
  }
  for (uint64_t id : expired)
    close_connection(id);
  // A request that stopped coming in is answered before its connection goes.
  for (uint64_t id : late) {
    Connection &c = *connections_.at(id);
    c.out += http_answers::answer(http_answers::status::request_timeout, true);
    c.closing = true;
    flush(c, now);
    if (alive(id))
      update(c, now);
  }
  trim_memory();
}

void Loop::take_done(Done &d, gint64 now) {
  auto it = connections_.find(d.connection);
  if (it == connections_.end())
    return;
  Connection &c = *it->second;
  c.at_worker = false;
  if (c.dead || shared_.stopping || d.dropped || d.failed) {
    // The client went away meanwhile, or the daemon is stopping.
    c.dead = false;
    if (d.parked != nullptr)
      parking::drop(*d.parked);
    close_connection(d.connection);
    return;
  }
  // What came in meanwhile waited for this answer, not for the client.
  c.last_read = now;
  if (d.parked != nullptr) {
    if (hold(c, d.parked)) {
      update(c, now);
      return;
    }
  } else {
    if (d.written)
      c.last_write = now;
    c.out += d.output;
    if (d.close)
      c.closing = true;
  }
  process(c, now);
  if (alive(d.connection))
    update(c, now);
}

} // namespace kivd::core
