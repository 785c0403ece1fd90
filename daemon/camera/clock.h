/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The camera's clock and its time settings. The camera keeps its time (the
// emulated camera as a difference from the machine's clock); what the
// daemon needs of it on every request (the time now, for GetSystemDateAndTime
// and the WS-Security freshness window) is kept here and read again at start
// and after every change, so that reading it costs no round trip.
#pragma once

#include <glib.h>

#include <string>

namespace kivd::camera::clock {

// The latest time the camera's clock is set to or reads, in seconds since
// the epoch: 9999-12-29T23:59:59Z, two days before the end of GLib's
// calendar, so that the time in any zone a TZ string names stays within it
// (and within what xsd:dateTime readers and GDateTime both read). The
// earliest is the epoch.
inline constexpr gint64 latest_s = 253402127999;

struct Settings {
  std::string tz; // POSIX TZ string; "" for the machine's local zone
  bool daylight_savings = false;
  bool ntp = false; // NTP keeps the clock, else a manual setting
};

// The camera's time now: microseconds since the epoch, UTC; a clock that
// reaches latest_s stays there.
gint64 now_us();
// The time settings as last read.
Settings settings();

// Reads the clock's offset and the settings from the camera again; false
// (and the last values kept) when the camera cannot be read.
bool refresh();
// Sets the camera's clock to utc_us (microseconds since the epoch) through
// the system operations; false when refused.
bool set_time(gint64 utc_us);
// Writes the settings to the camera's parameters; false when a write was
// refused (what was written before it stays).
bool set_settings(const Settings &s);

} // namespace kivd::camera::clock
