/* SPDX-License-Identifier: LGPL-2.1-or-later */
// One event loop: a thread with its epoll that owns its connections. It
// reads them, frames each request, and serves on its own gSOAP context
// every request whose operation needs no blocking call, writing the answer
// on the same thread; only requests that may block go to the workers, and
// come back as answers. It keeps the timers of the requests parked on its
// connections. The first loop also accepts connections and hands each to
// the loop with the fewest.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <glib.h>

#include "core/config.h"
#include "core/connection_limits.h"
#include "soap_holders.h"
#include "core/http_framing.h"
#include "core/mutex.h"
#include "core/park_entry.h"
#include "core/serve.h"
#include "core/workers.h"

struct soap;

namespace kivd::core {

class Loop;

// Whether the calling thread is one of the event loops.
bool on_loop_thread();

// What the loops share; the server owns it.
struct Shared {
  daemon_cfg::Limits limits;
  unsigned max_connections = 0;
  http::Limits http;
  serve::Settings settings;
  std::string too_large_answer; // the OperationProhibited fault for oversized requests
  std::unique_ptr<ConnectionLimits> admission;
  std::unique_ptr<Workers> workers;
  std::vector<std::unique_ptr<Loop>> loops;
  std::atomic<bool> stopping{false};
};

class Loop {
public:
  // listen is the listening socket for the loop that accepts, none for the
  // others.
  Loop(Shared &shared, kiv::unique_fd listen);
  Loop(const Loop &) = delete;
  Loop &operator=(const Loop &) = delete;
  ~Loop();

  bool init(std::string &error);
  // Runs the loop on its thread with a copy of master.
  void start(struct soap *master);
  // After shared.stopping is set: closes every connection once the
  // requests at the workers are done, and ends the thread.
  void join();
  void wake();

  // From any thread: a connection to take over; one of its connections
  // claimed for a new one; a worker's answer; a parked request completed.
  void post_adopt(kiv::unique_fd fd, std::shared_ptr<Slot> slot);
  void post_claimed(uint64_t id);
  void post_done(Done done);
  void post_resume(std::shared_ptr<Parked> parked);

  // The connections it owns, and numbers for new ones.
  unsigned load() const { return load_.load(std::memory_order_relaxed); }
  uint64_t new_id() { return next_id_.fetch_add(1, std::memory_order_relaxed); }

private:
  struct Connection;
  struct Command {
    enum class kind { adopt, claimed, done, resume };
    explicit Command(kind k) : what(k) {}
    kind what;
    kiv::unique_fd fd;
    std::shared_ptr<Slot> slot;
    uint64_t id = 0;
    Done done;
    std::shared_ptr<Parked> parked;
  };

  void run();
  void post(Command c);
  void run_commands(gint64 now);
  void accept_all(gint64 now);
  void adopt(kiv::unique_fd fd, std::shared_ptr<Slot> slot, gint64 now);
  void claim(const std::shared_ptr<Slot> &slot);
  void read_from(Connection &c, gint64 now);
  void process(Connection &c, gint64 now);
  void serve_pipeline(Connection &c, gint64 now);
  void start_tunnel(Connection &c, gint64 now);
  void tunnel_event(Connection &c, bool server_side, uint32_t events, gint64 now);
  void tunnel_interest(Connection &c);
  void serve_here(Connection &c, serve::Request &req);
  void serve_route(Connection &c, http::Request &r, const core::route &route, std::string item, bool keep);
  void submit(Connection &c, Job job);
  bool hold(Connection &c, const std::shared_ptr<Parked> &p);
  void resume(Connection &c);
  void flush(Connection &c, gint64 now);
  void update(Connection &c, gint64 now);
  void publish_partial(Connection &c);
  void write_ready(Connection &c, gint64 now);
  void trim_memory();
  void close_connection(uint64_t id);
  bool alive(uint64_t id) const;
  void take_done(Done &d, gint64 now);
  void expire_parked();
  void sweep(gint64 now);
  gint64 next_deadline() const;

  Shared &shared_;
  kiv::unique_fd listen_;
  kiv::unique_fd epoll_;
  kiv::unique_fd wake_; // eventfd: commands are queued, or the daemon stops
  kiv::soap_unique ctx_;
  std::thread thread_;
  std::atomic<unsigned> load_{0};
  std::atomic<uint64_t> next_id_{2};

  Mutex commands_mutex_;
  std::vector<Command> commands_ KIVD_GUARDED_BY(commands_mutex_);
  std::atomic<bool> signalled_{false};

  // Owned by the loop's thread.
  std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections_;
  std::multimap<gint64, uint64_t> timers_; // parked requests' deadlines (microseconds) -> connection
  bool accept_paused_ = false;             // out of descriptors: accepting again at the next sweep
  size_t freed_ = 0;                       // bytes of buffers freed since the last trim
};

} // namespace kivd::core
