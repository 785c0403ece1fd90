// SPDX-License-Identifier: LGPL-2.1-or-later
#include "discovery/mode.h"

#include <glib.h>

#include <atomic>
#include <mutex>

#include "core/atomic_file.h"

namespace kivd::discovery {
namespace {

constexpr char on_text[] = "Discoverable\n";
constexpr char off_text[] = "NonDiscoverable\n";

std::atomic<bool> mode{true};
std::mutex mutex; // orders the writes of the state file
std::string file; // "" for none; set once at start

} // namespace

bool discoverable() { return mode.load(); }

bool set_discoverable(bool on) {
  std::lock_guard lock(mutex);
  std::string error;
  if (!file.empty() && !atomic_file::replace(file, on ? on_text : off_text, error)) {
    g_warning("%s", error.c_str());
    return false;
  }
  mode = on;
  return true;
}

bool load_mode(const std::string &dir, std::string &error) {
  std::lock_guard lock(mutex);
  mode = true;
  file = dir.empty() ? "" : dir + "/discovery_mode";
  std::string text;
  bool missing = false;
  if (file.empty())
    return true;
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
