// SPDX-License-Identifier: LGPL-2.1-or-later
// Reads the daemon's key file. The file holds passwords, so it must not be
// readable by anyone but its owner.
#include "core/config.h"

#include "security/http_digest.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <optional>
#include <sys/stat.h>

namespace kivd::daemon_cfg {
namespace {

// Reads an optional integer in [min, max]; absent keys keep the default.
template <typename T>
bool read_int(GKeyFile *kf, const char *key, long long min, long long max, T &out, std::string &error) {
  if (!g_key_file_has_key(kf, "daemon", key, nullptr))
    return true;
  g_autoptr(GError) gerr = nullptr;
  gint64 v = g_key_file_get_int64(kf, "daemon", key, &gerr);
  if (gerr != nullptr || v < min || v > max) {
    error = std::string("[daemon] ") + key + " must be an integer from " + std::to_string(min) + " to " +
            std::to_string(max);
    return false;
  }
  out = static_cast<T>(v);
  return true;
}

// Gives every user of config.users its level from [levels], default_level
// where the group has no line for it.
bool read_levels(GKeyFile *kf, Config &config, std::string &error) {
  for (const auto &[name, password] : config.users)
    config.levels[name] = default_level;
  gsize n = 0;
  g_auto(GStrv) names = g_key_file_get_keys(kf, "levels", &n, nullptr);
  for (gsize i = 0; names != nullptr && i < n; i++) {
    if (config.users.count(names[i]) == 0) {
      error = std::string("[levels] ") + names[i] + " is no user of [users]";
      return false;
    }
    g_autofree gchar *value = g_key_file_get_value(kf, "levels", names[i], nullptr);
    std::optional<policy::user_level> level = policy::parse_level(value != nullptr ? g_strstrip(value) : "");
    if (!level) {
      error = std::string("[levels] ") + names[i] + " must be Administrator, Operator or User";
      return false;
    }
    config.levels[names[i]] = *level;
  }
  return true;
}

} // namespace

bool load(const char *path, Config &config, std::string &error) {
  GStatBuf st;
  if (g_stat(path, &st) != 0) {
    error = std::string("cannot read ") + path;
    return false;
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    error = std::string(path) + " holds passwords and must be accessible by its owner only (chmod 600)";
    return false;
  }

  g_autoptr(GKeyFile) kf = g_key_file_new();
  g_autoptr(GError) gerr = nullptr;
  if (!g_key_file_load_from_file(kf, path, G_KEY_FILE_NONE, &gerr)) {
    error = std::string(path) + ": " + gerr->message;
    return false;
  }

  if (g_autofree gchar *address = g_key_file_get_string(kf, "daemon", "address", nullptr))
    config.address = address;
  if (g_autofree gchar *state = g_key_file_get_string(kf, "daemon", "state_dir", nullptr)) {
    if (!g_path_is_absolute(state)) {
      error = "[daemon] state_dir must be an absolute path";
      return false;
    }
    config.state_dir = state;
  }
  Limits &l = config.limits;
  if (!read_int(kf, "port", 0, 65535, config.port, error) || !read_int(kf, "workers", 1, 1024, l.workers, error) ||
      !read_int(kf, "max_request_bytes", 1024, 16 * 1024 * 1024, l.max_request_bytes, error) ||
      !read_int(kf, "max_header_bytes", 1024, 1024 * 1024, l.max_header_bytes, error) ||
      !read_int(kf, "max_headers", 8, 10000, l.max_headers, error) ||
      !read_int(kf, "max_elements", 16, 1000000, l.max_elements, error) ||
      !read_int(kf, "max_attributes", 16, 1000000, l.max_attributes, error) ||
      !read_int(kf, "max_attributes_per_element", 4, 10000, l.max_attributes_per_element, error) ||
      !read_int(kf, "max_connections", 4, 1000000, l.max_connections, error) ||
      !read_int(kf, "max_connections_per_address", 1, 1000000, l.max_connections_per_address, error) ||
      !read_int(kf, "replay_tokens", 1024, 16 * 1024 * 1024, l.replay_tokens, error) ||
      !read_int(kf, "idle_timeout", 1, 3600, l.idle_timeout, error) ||
      !read_int(kf, "timezone_refresh", 1, 3600, l.timezone_refresh, error) ||
      !read_int(kf, "max_depth", 8, 1000, l.max_depth, error) ||
      !read_int(kf, "recv_timeout", 1, 300, l.recv_timeout, error) ||
      !read_int(kf, "send_timeout", 1, 300, l.send_timeout, error) ||
      !read_int(kf, "transfer_timeout", 1, 600, l.transfer_timeout, error) ||
      !read_int(kf, "max_keep_alive", 1, 1000000, l.max_keep_alive, error) ||
      !read_int(kf, "discovery_rate", 1, 10000, config.discovery_rate, error))
    return false;
  if (!read_int(kf, "loops", 0, 256, l.loops, error))
    return false;

  if (g_autofree gchar *realm = g_key_file_get_string(kf, "daemon", "realm", nullptr)) {
    if (!digest::valid_realm(realm)) {
      error = "[daemon] realm must be text without quotes, backslashes or control characters";
      return false;
    }
    config.realm = realm;
  }
  if (g_key_file_has_key(kf, "daemon", "http_digest", nullptr)) {
    config.http_digest = g_key_file_get_boolean(kf, "daemon", "http_digest", &gerr);
    if (gerr != nullptr) {
      error = "[daemon] http_digest must be true or false";
      return false;
    }
  }
  if (g_key_file_has_key(kf, "daemon", "discovery", nullptr)) {
    config.discovery = g_key_file_get_boolean(kf, "daemon", "discovery", &gerr);
    if (gerr != nullptr) {
      error = "[daemon] discovery must be true or false";
      return false;
    }
  }
  if (g_key_file_has_key(kf, "daemon", "local_consumers", nullptr)) {
    config.local_consumers = g_key_file_get_boolean(kf, "daemon", "local_consumers", &gerr);
    if (gerr != nullptr) {
      error = "[daemon] local_consumers must be true or false";
      return false;
    }
  }

  gsize n = 0;
  g_auto(GStrv) names = g_key_file_get_keys(kf, "users", &n, nullptr);
  for (gsize i = 0; names != nullptr && i < n; i++) {
    g_autofree gchar *password = g_key_file_get_value(kf, "users", names[i], nullptr);
    if (password == nullptr || *password == '\0') {
      error = std::string("[users] ") + names[i] + " has an empty password";
      return false;
    }
    config.users[names[i]] = password;
  }
  return read_levels(kf, config, error);
}

std::vector<users::User> seed_users(const Config &config) {
  std::vector<users::User> out;
  out.reserve(config.users.size());
  for (const auto &[name, password] : config.users) {
    auto it = config.levels.find(name);
    out.push_back({name, password, it != config.levels.end() ? it->second : default_level});
  }
  return out;
}

} // namespace kivd::daemon_cfg
