/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The limits on open connections, across all the event loops: in all and
// from one client address. At either limit the connection idle the longest
// (of that address, at its limit) is claimed to make room, and when none is
// idle the one whose partial request comes in the slowest (bytes a second
// since its first byte; the oldest of equals): its slot goes to the new
// connection at once and the loop that owns it closes it. A loop marks its
// connections idle, busy and partial on its slots without a lock; the table
// is locked only to admit and to release connections.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <glib.h>

#include "core/mutex.h"

namespace kivd::core {

class Loop;

// One open connection as the limits see it.
struct Slot {
  Slot(Loop *o, uint64_t i, std::string p) : owner(o), id(i), peer(std::move(p)) {}
  Loop *const owner;
  const uint64_t id; // the connection's number in its loop
  const std::string peer;
  // Idle since (monotonic, microseconds), busy (0), or claimed for a new
  // connection (-1): the owner closes it.
  std::atomic<gint64> idle_since{0};
  bool counted = true; // in the counts; guarded by the table's lock
  // A request coming in: since when (monotonic, microseconds; 0 for none)
  // and its bytes so far.
  std::atomic<gint64> partial_since{0};
  std::atomic<uint64_t> partial_bytes{0};

  // The owner: the connection has nothing to do.
  void set_idle() noexcept {
    gint64 busy = 0;
    idle_since.compare_exchange_strong(busy, std::max<gint64>(g_get_monotonic_time(), 1));
  }
  // The owner: the connection has work. False when it was claimed, and so
  // is to be closed without serving anything more.
  bool set_busy() noexcept {
    gint64 seen = idle_since.load();
    while (seen > 0 && !idle_since.compare_exchange_weak(seen, 0)) {
    }
    return seen >= 0;
  }
  bool claimed() const noexcept { return idle_since.load() < 0; }
  // The owner: the request coming in (since 0: none).
  void set_partial(gint64 since, uint64_t bytes) noexcept {
    partial_bytes.store(bytes, std::memory_order_relaxed);
    partial_since.store(since, std::memory_order_relaxed);
  }
};

class ConnectionLimits {
public:
  // max_per_address 0: a quarter of max_total (share_of).
  ConnectionLimits(unsigned max_total, unsigned max_per_address)
      : max_total_(max_total), max_per_address_(max_per_address != 0 ? max_per_address : share_of(max_total)) {}

  // The default share of one address: a quarter of the table, so that
  // fewer than four addresses never fill it, and a client that keeps 256
  // connections to a table of 1024 (the benchmark's) has room for them.
  static unsigned share_of(unsigned max_total) { return std::max(1u, max_total / 4); }
  unsigned max_per_address() const { return max_per_address_; }

  // A slot for a new connection from peer, owned by owner with the number
  // id; nullptr when the limits are reached and no connection is idle (the
  // new one is refused). When room had to be made, claimed is the slot of
  // the connection whose owner is to close it.
  std::shared_ptr<Slot> admit(Loop *owner, uint64_t id, const std::string &peer, std::shared_ptr<Slot> &claimed);
  // The longest idle connection of any address, claimed (out of
  // descriptors); nullptr when none is idle. Partial requests are not
  // claimed here: the new connection is not known yet.
  std::shared_ptr<Slot> claim_idle();
  // The connection of slot is closed.
  void release(const std::shared_ptr<Slot> &slot);
  // Connections open (claimed ones not counted).
  unsigned open();

private:
  std::shared_ptr<Slot> claim(const std::string *peer, bool partial) KIVD_REQUIRES(mutex_);
  std::shared_ptr<Slot> claim_partial(const std::string *peer) KIVD_REQUIRES(mutex_);
  std::shared_ptr<Slot> claim_idle_locked(const std::string *peer) KIVD_REQUIRES(mutex_);
  void uncount(Slot &s) KIVD_REQUIRES(mutex_);

  const unsigned max_total_, max_per_address_;
  Mutex mutex_;
  unsigned total_ KIVD_GUARDED_BY(mutex_) = 0;
  std::unordered_map<std::string, unsigned> per_address_ KIVD_GUARDED_BY(mutex_);
  std::unordered_set<std::shared_ptr<Slot>> slots_ KIVD_GUARDED_BY(mutex_);
};

} // namespace kivd::core
