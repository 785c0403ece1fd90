// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <mutex>
#include <thread>

#include <glib.h>

#include "kivutil.h"
#include "core/cpus.h"
#include "core/park.h"
#include "core/service.h"
#include "onvifdH.h"
#include "core/reply_faults.h"
#include "core/soap_io.h"

namespace kivd::server {

namespace {

// Builds the HTTP server out of its parts and runs it from bind to the last join. The constructor
// ties the user store, the token check and the optional digest check into one authority and copies
// the configured limits into the state that loops and workers share. Calls go in one order: bind
// makes the socket, the workers and the loops, start prepares the fixed oversize answer and
// launches the threads, stop ends them. One gSOAP context is the master that the workers' contexts
// are copied from. Without a store, one is made in memory from the configured users.
std::shared_ptr<users::Store> in_memory(const daemon_cfg::Config &config) {
  return std::make_shared<users::Store>(std::string(), users::Limits(),
                                        std::make_shared<const users::Set>(daemon_cfg::seed_users(config)));
}

std::unique_ptr<digest::Authenticator> authenticator(const daemon_cfg::Config &config, digest::Throttle &throttle) {
  if (!config.http_digest)
    return nullptr;
  digest::Settings s;
  s.realm = config.realm;
  s.throttle = &throttle;
  return std::make_unique<digest::Authenticator>(s);
}

} // namespace

Server::Server(const daemon_cfg::Config &config, serve::dispatch_fn dispatch, std::shared_ptr<users::Store> store)
    : config_(config), store_(store != nullptr ? std::move(store) : in_memory(config)),
      verifier_(users::passwords(*store_->snapshot()), 300, config.limits.replay_tokens),
      digest_(authenticator(config, throttle_)), authority_{verifier_, *store_, digest_.get(), throttle_} {
  // Every change of the users reaches the token check before the change is
  // answered.
  store_->on_change([this](const users::Set &set) {
    verifier_.replace_users(users::passwords(set), g_get_real_time() / G_USEC_PER_SEC);
  });
  users::set_device_store(store_.get());
  digest::set_device_authenticator(digest_.get());
  const daemon_cfg::Limits &l = config_.limits;
  shared_.limits = l;
  // What may wait is shared out by the size of the connection table.
  core::set_shares(l.max_connections, l.max_connections_per_address != 0
                                          ? l.max_connections_per_address
                                          : core::ConnectionLimits::share_of(l.max_connections));
  shared_.http = l.http;
  shared_.http.max_header_bytes = std::min(l.http.max_header_bytes, l.http.max_request_bytes);
  shared_.settings.xml = l.xml;
  shared_.settings.dispatch = dispatch;
  shared_.settings.authority = &authority_;
}

Server::~Server() {
  // The threads must be gone before the device-wide pointers are cleared and the loops and workers
  // freed, as jobs hold raw pointers to their loop.
  stop();
  users::set_device_store(nullptr);
  digest::set_device_authenticator(nullptr);
  shared_.loops.clear();
  shared_.workers.reset();
  master_.reset();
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
  // The socket is the loops' from here on; the contexts never touch one.
  listen_.reset(master_->master);
  master_->master = SOAP_INVALID_SOCKET;
  struct sockaddr_storage sa = {};
  socklen_t len = sizeof sa;
  if (getsockname(listen_.get(), reinterpret_cast<struct sockaddr *>(&sa), &len) == 0) {
    if (sa.ss_family == AF_INET)
      port_ = ntohs(reinterpret_cast<struct sockaddr_in *>(&sa)->sin_port);
    else if (sa.ss_family == AF_INET6)
      port_ = ntohs(reinterpret_cast<struct sockaddr_in6 *>(&sa)->sin6_port);
  }
  shared_.settings.bound = config_.address + ":" + std::to_string(port_);
  fcntl(listen_.get(), F_SETFL, fcntl(listen_.get(), F_GETFL) | O_NONBLOCK);

  // Each connection is a descriptor: take what the hard limit allows, and
  // keep the connection limit within it.
  struct rlimit rl = {};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
    rl.rlim_cur = rl.rlim_max;
    setrlimit(RLIMIT_NOFILE, &rl);
    getrlimit(RLIMIT_NOFILE, &rl);
  }
  unsigned loops = l.loops != 0 ? l.loops : cpus::usable();
  unsigned max_connections = l.max_connections;
  // The bus, logs, files the services open, and each loop's two.
  rlim_t reserve = 64 + 2 * loops;
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < max_connections + reserve + l.workers) {
    max_connections =
        rl.rlim_cur > reserve + l.workers + 4 ? static_cast<unsigned>(rl.rlim_cur - reserve - l.workers) : 4;
    g_message("at most %u connections: the descriptor limit is %lu", max_connections,
              static_cast<unsigned long>(rl.rlim_cur));
  }
  shared_.max_connections = max_connections;
  shared_.admission = std::make_unique<core::ConnectionLimits>(max_connections, l.max_connections_per_address);
  shared_.workers = std::make_unique<core::Workers>(l.workers, shared_.settings);
  for (unsigned i = 0; i < loops; i++) {
    // The first loop accepts.
    shared_.loops.push_back(std::make_unique<core::Loop>(shared_, i == 0 ? std::move(listen_) : kiv::unique_fd()));
    if (!shared_.loops.back()->init(error))
      return false;
  }
  return true;
}

void Server::start() {
  // The answer to an oversized request does not depend on the request: it
  // is built once.
  {
    kiv::soap_unique copy(soap_copy(master_.get()));
    struct soap *ctx = copy.get();
    soap_io::attach(ctx);
    std::string empty;
    soap_io::begin(empty, shared_.too_large_answer, false);
    ctx->keep_alive = 0;
    ctx->version = 2;
    reply::too_large(ctx, config_.limits.http.max_request_bytes);
    soap_send_fault(ctx);
    soap_io::end();
  }
  // The services' own threads run before the first request reaches them.
  if (shared_.settings.dispatch == nullptr)
    core::start_services(core::services());
  shared_.workers->start(master_.get());
  for (std::unique_ptr<core::Loop> &l : shared_.loops)
    l->start(master_.get());
  started_ = true;
}

void Server::stop() {
  if (!started_ || stopped_)
    return;
  stopped_ = true;
  shared_.stopping = true;
  // Requests not yet taken by a worker are dropped, those in progress
  // finish; the loops end once they are back, then the workers.
  shared_.workers->drain();
  for (std::unique_ptr<core::Loop> &l : shared_.loops)
    l->wake();
  for (std::unique_ptr<core::Loop> &l : shared_.loops)
    l->join();
  shared_.workers->stop();
  // No request is served any more: the services' threads end.
  if (shared_.settings.dispatch == nullptr)
    core::stop_services(core::services());
}

// admission exists only once bind has got that far; before that the count is 0.
unsigned Server::connections() const { return shared_.admission != nullptr ? shared_.admission->open() : 0; }

} // namespace kivd::server
