// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/local_zone.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "core/mutex.h"

namespace kivd::local_zone {
namespace {

core::Mutex mutex;
GTimeZone *zone KIVD_GUARDED_BY(mutex) = nullptr;
std::string seen KIVD_GUARDED_BY(mutex); // what the zone was built from
std::atomic<gint64> next_look{0};
std::atomic<gint64> interval_us{60 * G_USEC_PER_SEC};

// What the local zone depends on: TZ, the link /etc/localtime and the file
// it leads to (replaced files have a new inode or time).
std::string sources() {
  std::string s = g_getenv("TZ") != nullptr ? g_getenv("TZ") : "\n";
  struct stat st = {};
  if (lstat("/etc/localtime", &st) == 0)
    s += "|" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_size);
  char target[4096];
  ssize_t n = readlink("/etc/localtime", target, sizeof target - 1);
  if (n > 0)
    s += "|" + std::string(target, static_cast<size_t>(n));
  if (stat("/etc/localtime", &st) == 0)
    s += "|" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_size);
  return s;
}

} // namespace

void set_refresh_interval(int seconds) { interval_us = static_cast<gint64>(seconds) * G_USEC_PER_SEC; }

GTimeZone *get() {
  gint64 now = g_get_monotonic_time();
  core::MutexLock lock(mutex);
  if (zone == nullptr || now >= next_look.load()) {
    next_look = now + interval_us.load();
    std::string current = sources();
    if (zone == nullptr || current != seen) {
      // GLib keeps a zone while it is referenced and knows the local one by
      // the name /etc/localtime links to: ours goes first, and a plain file
      // is read by its path, so that new contents under an old name count.
      if (zone != nullptr)
        g_time_zone_unref(zone);
      struct stat st = {};
      bool plain_file = g_getenv("TZ") == nullptr && lstat("/etc/localtime", &st) == 0 && S_ISREG(st.st_mode);
      zone = g_time_zone_new_identifier(plain_file ? "/etc/localtime" : nullptr);
      if (zone == nullptr)
        zone = g_time_zone_new_local();
      seen = std::move(current);
    }
  }
  return g_time_zone_ref(zone);
}

} // namespace kivd::local_zone
