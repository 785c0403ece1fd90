/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The local time zone, kept instead of being built for every request (with
// TZ unset GLib reads /etc/localtime anew on each use). It is looked at
// again at most once per refresh interval, and rebuilt when /etc/localtime
// or TZ has changed.
#pragma once

#include <glib.h>

namespace kivd::local_zone {

// Seconds between two looks at /etc/localtime (default 60).
void set_refresh_interval(int seconds);
// The local time zone: a new reference, released with g_time_zone_unref.
GTimeZone *get();

} // namespace kivd::local_zone
