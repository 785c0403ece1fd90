// The daemon's HTTP server: one acceptor, a bounded queue of accepted
// connections and a fixed pool of workers, each with its own gSOAP context.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "wsse_auth.h"

struct soap;

namespace server {

class Server {
public:
  explicit Server(const daemon_cfg::Config &config);
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;
  ~Server();

  // Binds the listening socket; false with a message on failure.
  bool bind(std::string &error);
  // The port bound (useful when the configured port was 0).
  int port() const { return port_; }
  // Starts the acceptor and the workers.
  void start();
  // Stops accepting, lets the requests in progress finish, joins the threads.
  void stop();

  wsse::Verifier &verifier() { return verifier_; }

private:
  struct Pending {
    int socket;
    std::string peer;
  };
  void accept_loop();
  void worker_loop(size_t index, struct soap *ctx);
  void serve_connection(struct soap *ctx);

  daemon_cfg::Config config_;
  wsse::Verifier verifier_;
  struct soap *master_ = nullptr;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable ready_;  // a connection waits for a worker
  std::condition_variable space_;  // the queue has room again
  std::deque<Pending> queue_;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::vector<struct soap *> contexts_;
  // The socket each worker is serving (-1: none), so that stop() can cut
  // stalled connections short; guarded by mutex_.
  std::vector<int> active_;
};

// Called first by every operation: records the serving service and the
// authenticated user on the request. Operations that need no credentials
// pass open = true. Returns SOAP_OK, or SOAP_FAULT with the NotAuthorized
// fault built in the context.
int begin_operation(struct soap *soap, const char *service, bool open = false);

} // namespace server
