/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The daemon's HTTP server: event loops (one per processor unless
// configured), each a thread that owns its connections and serves on its
// own gSOAP context every request that needs no blocking call, start to
// finish; a pool of workers for the requests that may block; parked
// requests that wait for an event or a deadline holding no thread. Idle
// and slow connections cost a descriptor and their buffered bytes, never a
// worker or a thread; pipelined requests are answered one after the
// other, in order.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/config.h"
#include "security/authorize.h"
#include "core/event_loop.h"
#include "soap_holders.h"
#include "security/http_digest.h"
#include "core/serve.h"
#include "security/user_store.h"
#include "security/wsse_auth.h"

struct soap;

namespace kivd::server {

class Server {
public:
  // dispatch, when given, takes the place of the operations (tests).
  // store: the device's users; without one, the configuration's users are
  // kept in memory only (tests).
  explicit Server(const daemon_cfg::Config &config, serve::dispatch_fn dispatch = nullptr,
                  std::shared_ptr<users::Store> store = nullptr);
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;
  ~Server();

  // Binds the listening socket; false with a message on failure.
  bool bind(std::string &error);
  // The port bound (useful when the configured port was 0).
  int port() const { return port_; }
  // Starts the event loops and the workers.
  void start();
  // Stops accepting and closes every connection; requests in progress are
  // finished (their answers dropped) before the threads are joined.
  void stop();

  wsse::Verifier &verifier() { return verifier_; }
  // The event loops made by bind().
  unsigned loops() const { return static_cast<unsigned>(shared_.loops.size()); }
  // Connections open now.
  unsigned connections() const;

private:
  daemon_cfg::Config config_;
  std::shared_ptr<users::Store> store_;
  wsse::Verifier verifier_;
  // The one failure throttle of every credential.
  digest::Throttle throttle_;
  std::unique_ptr<digest::Authenticator> digest_;
  authz::Authority authority_;
  kiv::soap_unique master_;
  kiv::unique_fd listen_;
  int port_ = 0;
  core::Shared shared_;
  bool started_ = false;
  bool stopped_ = false;
};

} // namespace kivd::server
