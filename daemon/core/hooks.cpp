// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/hooks.h"

#include <atomic>

namespace kivd::core::hooks {
namespace {

// Two process-wide function pointers, atomic so that setting and reading may happen on different
// threads. Each getter loads its pointer once, so the null test and the call see the same value.
std::atomic<gint64 (*)()> clock_fn{nullptr};
std::atomic<bool (*)()> model_current_fn{nullptr};

} // namespace

void set_clock(gint64 (*now)()) { clock_fn = now; }

gint64 now_us() {
  gint64 (*now)() = clock_fn;
  return now != nullptr ? now() : g_get_real_time();
}

void set_model_current(bool (*current)()) { model_current_fn = current; }

bool model_current() {
  bool (*current)() = model_current_fn;
  return current != nullptr && current();
}

} // namespace kivd::core::hooks
