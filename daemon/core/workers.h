/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The worker pool: the requests whose operation may block (a D-Bus call
// that can take up to its time-out, a main-loop command, a reboot), and
// parked requests whose answer may block, are served here, each worker with
// its own gSOAP context; the answer goes back to the event loop that owns
// the connection. Everything else is served on the loops.
//
// The workers are shared out (core/shares.h) among those whose requests
// wait for one: of W workers, W / 8 (worker_reserve_divisor) serve only
// administrators, and the requests of one user below an administrator, or
// from one client address, hold at most W / 4 at once (at least one;
// worker_user_divisor, worker_address_divisor). A request whose share is
// held waits while later ones of others are served; with the default 32
// workers a flood of snapshots by one User holds 8, and an administrator
// always finds one of at least 4 free within one request's time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "soap_holders.h"
#include "core/mutex.h"
#include "core/park_entry.h"
#include "core/serve.h"
#include "core/shares.h"
#include "core/service.h"
#include "core/soap_io.h"

struct soap;

namespace kivd::core {

class Loop;

// A request for a worker: a SOAP request read up to its operation and
// authorized (in ctx, as the loop left it; without ctx when it had to
// wait behind as many as there are workers: read again then), a request
// of an HTTP route
// (authorized), or a parked request to resume.
struct Job {
  Loop *loop = nullptr;
  uint64_t connection = 0;
  serve::Request request;
  std::shared_ptr<Parked> resume;
  // The SOAP request's context, where the loop's reading stopped, and the
  // operation it reached.
  kiv::soap_unique ctx;
  soap_io::Held reading;
  serve::Reached at;
  // Whose share of the workers it takes (not set: a parked request that
  // resumes, which took its share when it parked).
  bool shared = false;
  share_holder share;
  // A request of this route rather than a SOAP request, with the item its
  // path names.
  const core::route *route = nullptr;
  std::string item;
  bool head = false; // a HEAD request: the route's answer without its body
  // The connection's socket when nothing waits to go out before this
  // answer: the worker writes what the socket takes at once (the loop
  // writes nothing to a connection while its request is at a worker, and
  // keeps the descriptor open until the answer is back).
  int direct_fd = -1;
};

// What a worker hands back to the loop.
struct Done {
  uint64_t connection = 0;
  std::string output;             // the answer, or what of it is left to write
  bool written = false;           // the worker wrote some of it
  bool failed = false;            // writing failed: the client is gone
  bool close = false;             // the connection ends after it
  bool dropped = false;           // not served: the daemon is stopping
  std::shared_ptr<Parked> parked; // the operation parked the request instead
};

class Workers {
public:
  Workers(unsigned count, const serve::Settings &settings);
  Workers(const Workers &) = delete;
  Workers &operator=(const Workers &) = delete;
  ~Workers() { stop(); }

  // Starts the workers, each with a copy of master.
  void start(struct soap *master);
  // A context for a loop that handed its own over with a job: one that a
  // worker gave back, or a new copy of master.
  kiv::soap_unique spare();
  // From now on jobs are dropped (handed back as such) instead of served;
  // those in progress finish.
  void drain();
  // Drains, and joins the workers once no job is left (the loops have
  // ended).
  void stop();
  void submit(Job job);

private:
  void run(struct soap *ctx);
  void serve(struct soap *own, Job &job, Done &done);
  // Takes a job's context back, emptied, for spare().
  void give_back(kiv::soap_unique ctx);
  // The next job a worker may take: the first whose share is free (any
  // while draining); jobs_.end() when none.
  std::deque<Job>::iterator next_job() KIVD_REQUIRES(mutex_);

  const unsigned count_;
  const serve::Settings &settings_;
  Mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_ KIVD_GUARDED_BY(mutex_);
  bool draining_ KIVD_GUARDED_BY(mutex_) = false;
  bool exiting_ KIVD_GUARDED_BY(mutex_) = false;
  share_counts held_ KIVD_GUARDED_BY(mutex_);
  unsigned waiting_with_context_ KIVD_GUARDED_BY(mutex_) = 0;
  std::vector<kiv::soap_unique> contexts_;
  std::vector<std::thread> threads_;
  struct soap *master_ = nullptr;
  Mutex spares_mutex_;
  std::vector<kiv::soap_unique> spares_ KIVD_GUARDED_BY(spares_mutex_); // at most count_
};

} // namespace kivd::core
