// SPDX-License-Identifier: LGPL-2.1-or-later
#include "security/replay_cache.h"

#include <cstring>
#include <memory>
#include <new>

namespace kivd::wsse {

// Remembers accepted keys until their expiry second, in a fixed pool of entries linked by index. A
// live entry is in two lists at once: a hash chain, searched for repeats, and the list of its
// expiry second in a ring, walked to drop it. Free entries are linked through next_in_bucket too.
// check() sweeps expired entries, tests the horizon, searches, and evicts only when the pool is
// full. Nothing here locks, so callers must serialise their calls.
ReplayCache::ReplayCache(size_t capacity, gint64 span_s)
    : capacity_(capacity), seconds_(static_cast<size_t>(span_s) + 2, none) {
  size_t n = 1;
  // A capacity of 1000 gives n = 2048 and a mask of 2047, so bucket_of() can mask instead of
  // divide.
  while (n < 2 * capacity)
    n <<= 1;
  storage_ = kiv::unique_mapping::map(capacity * sizeof(Entry) + n * sizeof(uint32_t));
  if (!storage_)
    throw std::bad_alloc();
  // The mapping is page-aligned, and the entries' size a multiple of the
  // hash heads' alignment.
  entries_ = static_cast<Entry *>(storage_.get());
  std::uninitialized_default_construct_n(entries_, capacity);
  buckets_ = reinterpret_cast<uint32_t *>(static_cast<char *>(storage_.get()) + capacity * sizeof(Entry));
  std::uninitialized_fill_n(buckets_, n, none);
  bucket_mask_ = n - 1;
  for (size_t i = 0; i < capacity; i++)
    entries_[i].next_in_bucket = i + 1 < capacity ? static_cast<uint32_t>(i + 1) : none;
  free_ = capacity > 0 ? 0 : none;
}

size_t ReplayCache::bucket_of(const Key &key) const {
  // The keys are cryptographic digests: any eight of their bytes spread well.
  uint64_t h;
  memcpy(&h, key.data(), sizeof h);
  return static_cast<size_t>(h) & bucket_mask_;
}

// Repairs the hash chain only: the caller must first move the head of the second's list past this
// entry. The walk has no end test, so the entry must be in its chain.
void ReplayCache::unlink(uint32_t index) {
  uint32_t *link = &buckets_[bucket_of(entries_[index].key)];
  while (*link != index)
    link = &entries_[*link].next_in_bucket;
  *link = entries_[index].next_in_bucket;
  entries_[index].next_in_bucket = free_;
  free_ = index;
  live_--;
}

void ReplayCache::forget_expired(gint64 now_s) {
  if (swept_ >= now_s)
    return;
  // Each second's list holds one second's entries only, since no entry
  // lives longer than the ring is long; after a long pause every list goes.
  gint64 from = std::max(swept_ + 1, now_s - static_cast<gint64>(seconds_.size()) + 1);
  // With a ring of 302, going from 100 to 103 visits 101 to 103; going from 100 to 1000 starts at
  // 699 and visits each slot once.
  for (gint64 t = from; t <= now_s; t++) {
    uint32_t &head = seconds_[second_of(t)];
    while (head != none) {
      uint32_t index = head;
      head = entries_[index].next_in_second;
      unlink(index);
    }
  }
  swept_ = now_s;
}

void ReplayCache::evict_oldest(gint64 now_s) {
  for (gint64 t = now_s + 1; t <= now_s + static_cast<gint64>(seconds_.size()); t++) {
    uint32_t &head = seconds_[second_of(t)];
    if (head == none)
      continue;
    uint32_t index = head;
    head = entries_[index].next_in_second;
    // Other entries of the same second stay stored, but check() now refuses them before it
    // searches.
    horizon_ = std::max(horizon_, entries_[index].expires);
    unlink(index);
    return;
  }
}

ReplayCache::Result ReplayCache::check(const Key &key, gint64 expires_s, gint64 now_s) {
  forget_expired(now_s);
  if (expires_s <= horizon_ || capacity_ == 0)
    return Result::beyond_horizon;
  for (uint32_t i = buckets_[bucket_of(key)]; i != none; i = entries_[i].next_in_bucket)
    if (entries_[i].key == key)
      return Result::replayed;
  if (free_ == none) {
    // If the earliest stored token ends at 110 and the new one at 105, the horizon becomes 110 and
    // the new one is refused.
    evict_oldest(now_s);
    // The token itself may be the one closest to its end.
    if (expires_s <= horizon_)
      return Result::beyond_horizon;
  }
  uint32_t index = free_;
  Entry &e = entries_[index];
  free_ = e.next_in_bucket;
  e.key = key;
  e.expires = expires_s;
  uint32_t &bucket = buckets_[bucket_of(key)];
  e.next_in_bucket = bucket;
  bucket = index;
  uint32_t &second = seconds_[second_of(expires_s)];
  e.next_in_second = second;
  second = index;
  live_++;
  return Result::fresh;
}

void ReplayCache::absorb(const ReplayCache &old, gint64 now_s) {
  horizon_ = std::max(horizon_, old.horizon_);
  for (uint32_t head : old.seconds_)
    for (uint32_t i = head; i != none; i = old.entries_[i].next_in_second)
      if (old.entries_[i].expires > now_s && old.entries_[i].expires <= now_s + static_cast<gint64>(seconds_.size()) - 2)
        check(old.entries_[i].key, old.entries_[i].expires, now_s);
}

} // namespace kivd::wsse
