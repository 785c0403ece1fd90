/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The tokens a user has presented recently, so that a captured token cannot
// be presented again while it is still within its time window. Memory is
// fixed at construction; a check costs O(1) however full the cache is.
//
// When more live tokens arrive than the cache holds, the token closest to
// the end of its window is forgotten and the cache's horizon moves up to that
// time: from then on a token whose window ends at or before the horizon is
// refused, since its earlier use could no longer be seen. Heavy traffic thus
// shortens the acceptable age of that user's own tokens; it never turns a
// fresh token away.
//
// The tokens and their hash heads are one memory mapping of the cache's
// own, unmapped with it: a cache replaced with the users gives its memory
// back to the system at once, whichever thread built or freed it.
#pragma once

#include <glib.h>

#include <array>
#include <cstdint>
#include <vector>

#include "holders.h"

namespace kivd::wsse {

class ReplayCache {
public:
  using Key = std::array<uint8_t, 16>;
  enum class Result { fresh, replayed, beyond_horizon };

  // capacity: tokens remembered at most. span_s: the longest time from now
  // to the end of a token's window (larger values are not accepted).
  // Throws std::bad_alloc when the system gives no memory for it.
  ReplayCache(size_t capacity, gint64 span_s);
  ReplayCache(const ReplayCache &) = delete;
  ReplayCache &operator=(const ReplayCache &) = delete;

  // Remembers the token key, acceptable until expires_s (exclusive), unless
  // it was seen before (replayed) or its window ends at or before the
  // horizon (beyond_horizon). now_s < expires_s <= now_s + span_s.
  Result check(const Key &key, gint64 expires_s, gint64 now_s);

  // Takes over the live tokens of old (at now_s) and its horizon, as if
  // they had been checked here; where this cache is smaller, those nearest
  // their end are forgotten and the horizon rises as for any full cache.
  void absorb(const ReplayCache &old, gint64 now_s);

  size_t size() const { return live_; }
  size_t capacity() const { return capacity_; }
  // Tokens whose window ends at or before this time are refused.
  gint64 horizon() const { return horizon_; }

private:
  static constexpr uint32_t none = UINT32_MAX;
  struct Entry {
    Key key;
    gint64 expires;
    uint32_t next_in_bucket; // hash chain, or the free list
    uint32_t next_in_second; // entries expiring in the same second
  };
  size_t bucket_of(const Key &key) const;
  size_t second_of(gint64 t) const { return static_cast<size_t>(t % static_cast<gint64>(seconds_.size())); }
  void forget_expired(gint64 now_s);
  void unlink(uint32_t index);
  void evict_oldest(gint64 now_s);

  kiv::unique_mapping storage_; // entries_, then buckets_
  size_t capacity_;
  Entry *entries_ = nullptr;
  uint32_t *buckets_ = nullptr;   // hash heads; their number a power of two
  size_t bucket_mask_ = 0;        // that number less one
  std::vector<uint32_t> seconds_; // ring of per-second expiry lists
  uint32_t free_ = none;
  size_t live_ = 0;
  gint64 swept_ = 0; // every entry expiring at or before this is gone
  gint64 horizon_ = 0;
};

} // namespace kivd::wsse
