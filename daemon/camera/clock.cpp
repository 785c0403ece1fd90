// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera/link.h"
#include "camera/clock.h"

#include <sys/time.h>

#include <algorithm>
#include <atomic>

#include "camera/camera_params.h"
#include "kivutil.h"
#include "camera/parameters.h"
#include "core/hooks.h"
#include "core/mutex.h"

namespace kivd::camera::clock {
namespace {

std::atomic<gint64> offset_us{0};
core::Mutex mutex;
Settings current KIVD_GUARDED_BY(mutex);

} // namespace

constexpr gint64 latest_us = latest_s * G_USEC_PER_SEC + (G_USEC_PER_SEC - 1);

gint64 now_us() {
  return std::clamp(g_get_real_time() + offset_us.load(std::memory_order_relaxed), gint64{0}, latest_us);
}

Settings settings() {
  core::MutexLock lock(mutex);
  return current;
}

bool refresh() {
  // The core dates WS-Security tokens by this clock from the first reading on.
  core::hooks::set_clock(now_us);
  Values v({param::clock_offset, param::time_zone, param::daylight_savings, param::sync_source});
  if (!v.ok())
    return false;
  // No offset: the camera's clock is the machine's.
  gint64 offset = 0;
  if (const char *text = v.get(param::clock_offset); text != nullptr && *text != '\0') {
    gchar *end = nullptr;
    gint64 parsed = g_ascii_strtoll(text, &end, 10);
    // Within the clock's range, so that adding it to the machine's time
    // cannot overflow.
    if (end != nullptr && *end == '\0')
      offset = std::clamp(parsed, -latest_us, latest_us);
  }
  offset_us = offset;
  core::MutexLock lock(mutex);
  current.tz = v.text(param::time_zone);
  current.daylight_savings = is_yes(v.get(param::daylight_savings));
  current.ntp = g_ascii_strcasecmp(v.text(param::sync_source), "NTP") == 0;
  return true;
}

bool set_time(gint64 utc_us) {
  struct timeval tv = {};
  tv.tv_sec = static_cast<time_t>(utc_us / G_USEC_PER_SEC);
  tv.tv_usec = static_cast<suseconds_t>(utc_us % G_USEC_PER_SEC);
  link::Blocking blocking("SetTimeOfDay");
  if (kiv_set_time_of_day(&tv, nullptr) != 0)
    return false;
  // The camera keeps the new time as its offset.
  model::forget(param::clock_offset);
  refresh();
  return true;
}

bool set_settings(const Settings &s) {
  bool ok = write(param::time_zone, s.tz) && write(param::daylight_savings, s.daylight_savings ? "yes" : "no") &&
            write(param::sync_source, s.ntp ? "NTP" : "Manual");
  refresh();
  return ok;
}

} // namespace kivd::camera::clock
