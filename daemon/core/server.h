/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The daemon's HTTP server. One event-loop thread accepts connections,
// reads them and frames requests; only complete requests go to a fixed pool
// of workers, each with its own gSOAP context that parses the buffered bytes
// and writes its answer into a buffer, which the worker sends itself when
// nothing is queued before it (the loop sends what the socket does not take).
// Idle and slow connections thus cost a descriptor and their buffered bytes,
// never a worker; pipelined requests are answered one after the other, in
// order. Hand-offs avoid wake-ups: a worker done with a job looks for the
// next one briefly before it sleeps, and wakes the loop only when the loop
// sleeps and has something to do with the answer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "holders.h"
#include "config.h"
#include "http_framing.h"
#include "wsse_auth.h"
#include "xml_budget.h"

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
  // Starts the event loop and the workers.
  void start();
  // Stops accepting and closes every connection; requests in progress are
  // finished (their answers dropped) before the threads are joined.
  void stop();

  wsse::Verifier &verifier() { return verifier_; }

private:
  struct Connection;
  struct Job {
    uint64_t connection;
    std::string peer;
    std::string input; // the request as the gSOAP context reads it
    size_t body_offset;
    bool keep_alive;
    int fd;           // the connection's socket, kept open while the job runs
    bool direct;      // the worker writes the answer itself
    Connection *conn; // stays while the job runs (closing it waits for the answer)
  };
  struct Done {
    uint64_t connection;
    std::string output; // what of the HTTP answer is still to be written
    bool close = false;
    bool written = false; // the worker wrote some of it
    bool failed = false;  // writing failed: the client is gone
  };

  // Event loop.
  void loop();
  void accept_all(gint64 now);
  bool make_room(const std::string *peer);
  void read_from(Connection &c, gint64 now);
  void process(Connection &c, gint64 now);
  void flush(Connection &c, gint64 now);
  void update(Connection &c);
  void close_connection(uint64_t id);
  bool alive(uint64_t id) const;
  void sweep(gint64 now);
  void take_done(gint64 now);
  void want_done(Connection &c);
  // Workers.
  void worker_loop(struct soap *ctx);
  void serve(struct soap *ctx, Job &job, Done &done);

  daemon_cfg::Config config_;
  http::Limits http_limits_;
  xml_budget::Limits xml_limits_;
  wsse::Verifier verifier_;
  kiv::soap_unique master_;
  int port_ = 0;
  std::string bound_; // host:port, for service addresses
  unsigned max_connections_ = 0;
  std::string too_large_answer_; // the OperationProhibited fault for oversized requests
  std::atomic<bool> stopping_{false};

  // Owned by the loop thread.
  int epoll_ = -1;
  int wake_ = -1; // eventfd: a worker finished, or stop() was called
  uint64_t next_id_ = 2;
  std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections_;
  std::unordered_map<std::string, unsigned> per_address_;
  std::list<uint64_t> idle_; // idle connections, the longest idle first
  std::thread loop_;

  std::mutex jobs_mutex_;
  std::condition_variable jobs_ready_;
  std::deque<Job> jobs_;
  std::atomic<size_t> queued_{0}; // jobs_.size(), for spinning workers to look at without the lock
  unsigned spinning_ = 0;         // workers looking for a job before they sleep; guarded by jobs_mutex_
  std::mutex done_mutex_;
  std::vector<Done> done_;
  bool loop_asleep_ = false; // the loop waits in epoll_wait; guarded by done_mutex_
  std::vector<std::thread> workers_;
  std::vector<kiv::soap_unique> contexts_; // one per worker
};

// Called first by the operations' handlers: records the serving service on
// the request unless the dispatcher has (which also authorized it, see
// dispatch.h). Returns SOAP_OK.
int begin_operation(struct soap *soap, const char *service, bool open = false);

} // namespace server
