// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera/scopes.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/atomic_file.h"
#include "camera/camera.h"
#include "holders.h"
#include "kivutil.h"
#include "core/service.h"
#include "core/mutex.h"

namespace kivd::scopes {
namespace {

// Builds the device's scope list from two parts: fixed scopes, worked out afresh on each call from
// the registered services and the camera's identity, and configurable ones, held in memory and
// mirrored to a file. The functions that change the configurable part first compare the request
// with the fixed scopes, then prepare a new list and hand it to store, which writes the file
// before it replaces the list in memory and raises the change counter. load comes first, since it
// chooses the file; until then changes stay in memory.
constexpr const char prefix[] = "onvif://www.onvif.org/";

// "category/value" with value percent-encoded; slashes are kept where the
// value is a path (location).
std::string scope(const char *category, const std::string &value, bool path) {
  // A name "a/b c" becomes "a%2Fb%20c", while the same text as a location becomes "a/b%20c". With
  // FALSE, bytes outside ASCII are percent-encoded too.
  g_autofree gchar *escaped = g_uri_escape_string(value.c_str(), path ? "/" : "", FALSE);
  return std::string(prefix) + category + "/" + escaped;
}

core::Mutex mutex;
std::vector<std::string> kept KIVD_GUARDED_BY(mutex);
std::string file; // "" for none; set once at start
std::atomic<unsigned> changes{0};

// An absolute URI of printable characters, one line of the state file.
bool storable(const std::string &s) {
  if (s.empty() || s.size() > max_length)
    return false;
  for (char c : s)
    if (!g_ascii_isgraph(c))
      return false;
  return g_uri_is_valid(s.c_str(), G_URI_FLAGS_NONE, nullptr);
}

// A scope a client may set: storable, and of the characters RFC 3986
// allows (GLib's check lets '<', '"' or '{' through). A state file written
// before this check was made still loads.
bool valid(const std::string &s) { return storable(s) && uri_characters(s); }

// The ONVIF profiles the device conforms to, each announced as a fixed scope
// while the service it rests on is registered: Profile S (streaming) rests on
// the media service. Profile T is not claimed: it asks for H.265 encoding and
// metadata streaming, which the camera does not have.
constexpr struct {
  const char *scope;
  const char *service_ns;
} profiles[] = {{"Profile/Streaming", "http://www.onvif.org/ver10/media/wsdl"}};

// Writes items as the state file and keeps them.
result store(std::vector<std::string> items) KIVD_REQUIRES(mutex) {
  if (!file.empty()) {
    std::string text;
    for (const std::string &s : items)
      text += s + "\n";
    std::string error;
    if (!atomic_file::replace(file, text, error)) {
      g_warning("%s", error.c_str());
      return result::unwritable;
    }
  }
  kept = std::move(items);
  changes++;
  return result::ok;
}

// Checks items for set and add: valid, and none of them fixed.
result check(const std::vector<std::string> &items) {
  std::vector<std::string> fixed_now;
  if (!fixed(fixed_now))
    return result::unreadable;
  // The first offending item decides the result, and nothing has been stored by then.
  for (const std::string &s : items) {
    if (!valid(s))
      return result::invalid;
    if (std::find(fixed_now.begin(), fixed_now.end(), s) != fixed_now.end())
      return result::fixed;
  }
  return result::ok;
}

void append_unique(std::vector<std::string> &to, const std::vector<std::string> &items) {
  for (const std::string &s : items)
    if (std::find(to.begin(), to.end(), s) == to.end())
      to.push_back(s);
}

} // namespace

bool uri_characters(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return g_ascii_isalnum(c) || (c != '\0' && strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr);
  });
}

bool fixed(std::vector<std::string> &out) {
  std::optional<camera::Identity> id = camera::identity();
  if (!id.has_value())
    return false;
  out.clear();
  // The type scopes of every registered service.
  kiv::service_list registered;
  kiv_services_get_services(registered.array(), FALSE);
  for (const core::service *s : core::services())
    if (registered.find(s->ns) != nullptr)
      for (const char *type : s->type_scopes)
        out.push_back(std::string(prefix) + type);
  for (const auto &p : profiles)
    if (registered.find(p.service_ns) != nullptr)
      out.push_back(std::string(prefix) + p.scope);
  const struct {
    const char *category;
    const std::string &value;
    bool path;
  } named[] = {{"name", id->name, false}, {"hardware", id->hardware, false}, {"location", id->location, true}};
  for (const auto &n : named)
    if (!n.value.empty())
      out.push_back(scope(n.category, n.value, n.path));
  return true;
}

bool current(std::vector<std::string> &out) {
  if (!fixed(out))
    return false;
  append_unique(out, configurable());
  return true;
}

std::vector<std::string> configurable() {
  core::MutexLock lock(mutex);
  return kept;
}

result set(const std::vector<std::string> &items) {
  if (result r = check(items); r != result::ok)
    return r;
  std::vector<std::string> next;
  append_unique(next, items);
  if (next.size() > max_configurable)
    return result::too_many;
  core::MutexLock lock(mutex);
  return store(std::move(next));
}

result add(const std::vector<std::string> &items) {
  if (result r = check(items); r != result::ok)
    return r;
  core::MutexLock lock(mutex);
  std::vector<std::string> next = kept;
  append_unique(next, items);
  if (next.size() > max_configurable)
    return result::too_many;
  return store(std::move(next));
}

result remove(const std::vector<std::string> &items) {
  std::vector<std::string> fixed_now;
  if (!fixed(fixed_now))
    return result::unreadable;
  core::MutexLock lock(mutex);
  std::vector<std::string> next = kept;
  for (const std::string &s : items) {
    if (std::find(fixed_now.begin(), fixed_now.end(), s) != fixed_now.end())
      return result::fixed;
    auto it = std::find(next.begin(), next.end(), s);
    if (it == next.end())
      return result::no_scope;
    next.erase(it);
  }
  return store(std::move(next));
}

unsigned generation() { return changes.load(); }

bool load(const std::string &dir, std::string &error) {
  core::MutexLock lock(mutex);
  kept.clear();
  file = dir.empty() ? "" : dir + "/scopes";
  if (file.empty())
    return true;
  std::string text;
  bool missing = false;
  if (!atomic_file::read(file, text, missing, error))
    return missing;
  int line = 0;
  g_auto(GStrv) lines = g_strsplit(text.c_str(), "\n", -1);
  for (gchar **l = lines; *l != nullptr; l++) {
    line++;
    if (**l == '\0')
      continue;
    if (!storable(*l) || kept.size() == max_configurable) {
      error = file + ":" + std::to_string(line) + ": " +
              (kept.size() == max_configurable ? "more scopes than the device keeps" : "not a scope URI");
      kept.clear();
      return false;
    }
    append_unique(kept, {*l});
  }
  return true;
}

bool reset() {
  core::MutexLock lock(mutex);
  return store({}) == result::ok;
}

} // namespace kivd::scopes
