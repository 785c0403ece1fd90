/* SPDX-License-Identifier: LGPL-2.1-or-later */
// What the core keeps of a parked request, between the operation that
// parked it, the event loop that owns its connection and whoever completes
// it. Internal to the core (park.h is the operations' side).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/park.h"

namespace kivd::core {

class Loop;

struct Parked {
  Parked();
  Parked(const Parked &) = delete;
  Parked &operator=(const Parked &) = delete;
  ~Parked();

  enum class state { parked, event, deadline, dropped };

  std::string key;
  // Whose share it takes (the user: "" for anonymous).
  std::string user, address;
  bool administrator = false;
  bool counted = false; // its share taken, given back when it goes
  gint64 deadline = 0;
  resume_fn resume;
  bool resume_blocks = false;
  int version = 2; // the request's SOAP version
  bool keep_alive = true;
  std::string peer;
  std::string scheme_address; // for the service addresses of the answer
  // Set once the loop that owns the connection has taken it over; guarded
  // by the registry's lock, as is the state.
  Loop *loop = nullptr;
  uint64_t connection = 0;
  state now = state::parked;
};

namespace parking {

// The request that an operation parked on this thread while it served
// (nullptr when none), handed over to the caller.
std::shared_ptr<Parked> take();
// Whether an operation parked a request on this thread.
bool pending();
// Forgets what an operation parked on this thread (a request that failed).
void clear();

// The loop takes p over for its connection. Returns the state it is in:
// parked (the loop's timer resumes it at its deadline, unless complete()
// sends it to the loop first), or how it was completed meanwhile (the loop
// resumes it now).
Parked::state attach(const std::shared_ptr<Parked> &p, Loop *loop, uint64_t connection);
// The loop's timer: true when p was still parked and is now completed by
// its deadline.
bool expire(Parked &p);
// The connection went: p is dropped unless already completed.
void drop(Parked &p);

// Resumes p (state event or deadline) on ctx, appending its answer to out.
void resume(struct soap *ctx, Parked &p, std::string &out);

} // namespace parking
} // namespace kivd::core
