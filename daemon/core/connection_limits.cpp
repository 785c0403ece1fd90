// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/connection_limits.h"

namespace kivd::core {

void ConnectionLimits::uncount(Slot &s) {
  if (!s.counted)
    return;
  s.counted = false;
  total_--;
  auto it = per_address_.find(s.peer);
  if (it != per_address_.end() && --it->second == 0)
    per_address_.erase(it);
}

// The connection idle the longest (of peer when given), else when partial
// the slowest partial request, claimed and no longer counted.
std::shared_ptr<Slot> ConnectionLimits::claim(const std::string *peer, bool partial) {
  if (std::shared_ptr<Slot> idle = claim_idle_locked(peer))
    return idle;
  return partial ? claim_partial(peer) : nullptr;
}

// The connection whose request comes in the slowest: its bytes a second
// since its first byte (at least 1 ms ago), the oldest of equals.
std::shared_ptr<Slot> ConnectionLimits::claim_partial(const std::string *peer) {
  for (;;) {
    gint64 now = g_get_monotonic_time();
    std::shared_ptr<Slot> slowest;
    double lowest = 0;
    gint64 oldest = 0;
    for (const std::shared_ptr<Slot> &s : slots_) {
      gint64 since = s->partial_since.load(std::memory_order_relaxed);
      if (since <= 0 || !s->counted || s->idle_since.load() != 0 || (peer != nullptr && s->peer != *peer))
        continue;
      double rate = static_cast<double>(s->partial_bytes.load(std::memory_order_relaxed)) /
                    static_cast<double>(std::max<gint64>(now - since, 1000));
      if (slowest == nullptr || rate < lowest || (rate == lowest && since < oldest)) {
        slowest = s;
        lowest = rate;
        oldest = since;
      }
    }
    if (slowest == nullptr)
      return nullptr;
    // Its owner may have made it idle meanwhile: then look again.
    gint64 busy = 0;
    if (slowest->idle_since.compare_exchange_strong(busy, -1)) {
      uncount(*slowest);
      return slowest;
    }
  }
}

std::shared_ptr<Slot> ConnectionLimits::claim_idle_locked(const std::string *peer) {
  for (;;) {
    std::shared_ptr<Slot> oldest;
    gint64 since = G_MAXINT64;
    for (const std::shared_ptr<Slot> &s : slots_) {
      gint64 t = s->idle_since.load();
      if (t > 0 && t < since && s->counted && (peer == nullptr || s->peer == *peer)) {
        since = t;
        oldest = s;
      }
    }
    if (oldest == nullptr)
      return nullptr;
    // Its owner may have made it busy meanwhile: then the next one.
    if (oldest->idle_since.compare_exchange_strong(since, -1)) {
      uncount(*oldest);
      return oldest;
    }
  }
}

std::shared_ptr<Slot> ConnectionLimits::admit(Loop *owner, uint64_t id, const std::string &peer,
                                              std::shared_ptr<Slot> &claimed) {
  MutexLock lock(mutex_);
  claimed = nullptr;
  auto pa = per_address_.find(peer);
  unsigned mine = pa != per_address_.end() ? pa->second : 0;
  if (mine >= max_per_address_)
    claimed = claim(&peer, true);
  else if (total_ >= max_total_)
    claimed = claim(nullptr, true);
  if ((mine >= max_per_address_ || total_ >= max_total_) && claimed == nullptr)
    return nullptr;
  auto slot = std::make_shared<Slot>(owner, id, peer);
  slots_.insert(slot);
  total_++;
  per_address_[peer]++;
  return slot;
}

std::shared_ptr<Slot> ConnectionLimits::claim_idle() {
  MutexLock lock(mutex_);
  return claim(nullptr, false);
}

void ConnectionLimits::release(const std::shared_ptr<Slot> &slot) {
  MutexLock lock(mutex_);
  uncount(*slot);
  slots_.erase(slot);
}

unsigned ConnectionLimits::open() {
  MutexLock lock(mutex_);
  return total_;
}

} // namespace kivd::core
