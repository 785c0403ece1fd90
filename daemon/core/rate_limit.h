/* SPDX-License-Identifier: LGPL-2.1-or-later */
// A token bucket: up to burst events at once, then rate a second. It
// counts what it turned away, so that a log line can say how many it left
// out. Not locked: its owner serializes the calls.
#pragma once

#include <algorithm>
#include <utility>

#include <glib.h>

namespace kivd::core {

class rate_limiter {
public:
  // One event a second, one at once.
  rate_limiter() noexcept : rate_limiter(1, 1) {}
  rate_limiter(double rate, double burst) noexcept : rate_(rate), burst_(burst), tokens_(burst) {}

  // True when an event at now (monotonic, microseconds) may pass; false
  // counts it as left out.
  bool take(gint64 now) noexcept {
    if (last_ != 0)
      tokens_ = std::min(burst_, tokens_ + rate_ * static_cast<double>(now - last_) / G_USEC_PER_SEC);
    last_ = now;
    if (tokens_ >= 1.0) {
      tokens_ -= 1.0;
      return true;
    }
    skipped_++;
    return false;
  }
  // The events left out since the last call.
  unsigned take_skipped() noexcept { return std::exchange(skipped_, 0U); }

private:
  double rate_, burst_, tokens_;
  gint64 last_ = 0;
  unsigned skipped_ = 0;
};

} // namespace kivd::core
