// SPDX-License-Identifier: LGPL-2.1-or-later
#include "discovery/mode.h"

#include <glib.h>

#include <atomic>

#include "core/atomic_file.h"
#include "core/mutex.h"

namespace kivd::discovery {
namespace {

// The newline counts: load_mode() compares the whole file with these texts, so "Discoverable"
// without it is refused.
constexpr char on_text[] = "Discoverable\n";
constexpr char off_text[] = "NonDiscoverable\n";

std::atomic<bool> mode{true};
core::Mutex mutex;                       // orders the writes of the state file
std::string file KIVD_GUARDED_BY(mutex); // "" for none; set once at start

} // namespace

// Takes no lock, so a caller never waits for a state file being written.
bool discoverable() { return mode.load(); }

bool set_discoverable(bool on) {
  // Held over both the write and the assignment, so that two concurrent calls cannot leave the
  // file with one mode and memory with the other.
  core::MutexLock lock(mutex);
  std::string error;
  if (!file.empty() && !atomic_file::replace(file, on ? on_text : off_text, error)) {
    g_warning("%s", error.c_str());
    return false;
  }
  mode = on;
  return true;
}

bool load_mode(const std::string &dir, std::string &error) {
  core::MutexLock lock(mutex);
  // Set before the early returns: a missing or refused file leaves the device discoverable.
  mode = true;
  file = dir.empty() ? "" : dir + "/discovery_mode";
  std::string text;
  bool missing = false;
  if (file.empty())
    return true;
  // A failed read is an error only when the file exists; a missing one returns true.
  if (!atomic_file::read(file, text, missing, error))
    return missing;
  if (text != on_text && text != off_text) {
    error = file + ":1: Discoverable or NonDiscoverable expected";
    return false;
  }
  mode = text == on_text;
  return true;
}

} // namespace kivd::discovery
