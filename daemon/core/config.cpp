// SPDX-License-Identifier: LGPL-2.1-or-later
// Reads the daemon's key file. The file holds passwords, so it must not be
// readable by anyone but its owner.
#include "core/config.h"

#include "security/http_digest.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <iterator>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace kivd::daemon_cfg {
namespace {

using config_keys::key;

// Where the value of a key of [daemon] goes: set for integer and boolean
// keys, text for text and path keys (textual).
struct binding {
  std::string_view name;
  // A plain function pointer, so that the table can be constexpr. It is null in text rows, and
  // read_key calls it without a check.
  void (*set)(Config &, long long) = nullptr;
  std::string Config::*text = nullptr;
  // Repeats what the two pointers imply, so that binds_every_key can compare the row with its
  // key's type.
  bool textual = false;
};

// The field that path leads to from a Config, set to v.
template <auto... path>
void set_field(Config &c, long long v) {
  // The fold applies the member pointers from left to right: &Config::limits, &Limits::http,
  // &http::Limits::max_headers reaches c.limits.http.max_headers.
  auto &field = (c.*....*path);
  // The cast may narrow and checks nothing; read_key has held integers to the key's range before
  // it calls this.
  field = static_cast<std::remove_reference_t<decltype(field)>>(v);
}

template <auto... path>
constexpr binding number(std::string_view name) {
  return {name, set_field<path...>, nullptr, false};
}
template <auto... path>
constexpr binding limit(std::string_view name) {
  return number<&Config::limits, path...>(name);
}
constexpr binding words(std::string_view name, std::string Config::*text) { return {name, nullptr, text, true}; }

// One for each row of config_keys::daemon_keys, in its order.
constexpr binding bindings[] = {
    words("address", &Config::address),
    number<&Config::port>("port"),
    words("state_dir", &Config::state_dir),
    number<&Config::http_digest>("http_digest"),
    words("realm", &Config::realm),
    number<&Config::discovery>("discovery"),
    number<&Config::discovery_rate>("discovery_rate"),
    number<&Config::local_consumers>("local_consumers"),
    limit<&Limits::workers>("workers"),
    limit<&Limits::loops>("loops"),
    limit<&Limits::max_connections>("max_connections"),
    limit<&Limits::max_connections_per_address>("max_connections_per_address"),
    limit<&Limits::max_keep_alive>("max_keep_alive"),
    limit<&Limits::http, &http::Limits::max_request_bytes>("max_request_bytes"),
    limit<&Limits::http, &http::Limits::max_header_bytes>("max_header_bytes"),
    limit<&Limits::http, &http::Limits::max_headers>("max_headers"),
    limit<&Limits::xml, &xml_budget::Limits::max_elements>("max_elements"),
    limit<&Limits::xml, &xml_budget::Limits::max_attributes>("max_attributes"),
    limit<&Limits::xml, &xml_budget::Limits::max_attributes_per_element>("max_attributes_per_element"),
    limit<&Limits::max_depth>("max_depth"),
    limit<&Limits::recv_timeout>("recv_timeout"),
    limit<&Limits::transfer_timeout>("transfer_timeout"),
    limit<&Limits::send_timeout>("send_timeout"),
    limit<&Limits::idle_timeout>("idle_timeout"),
    limit<&Limits::replay_tokens>("replay_tokens"),
    limit<&Limits::timezone_refresh>("timezone_refresh"),
};

constexpr bool binds_every_key() {
  // Sizes are compared first, so that the loop can index both tables by i.
  if (std::size(bindings) != std::size(config_keys::daemon_keys))
    return false;
  for (size_t i = 0; i < std::size(bindings); i++) {
    config_keys::type t = config_keys::daemon_keys[i].type;
    bool textual = t == config_keys::type::text || t == config_keys::type::path;
    // A matching name keeps a value from landing in another key's field, and a matching kind keeps
    // read_key from using a null set or text pointer.
    if (bindings[i].name != config_keys::daemon_keys[i].name || bindings[i].textual != textual)
      return false;
  }
  return true;
}
static_assert(binds_every_key(), "each key of [daemon] has its field, in the table's order");

// The line of each group and key of the file, as read before GKeyFile
// parses it, for messages that name the line.
struct Lines {
  // A group that appears twice keeps the line of its first appearance, as emplace does not
  // overwrite.
  std::map<std::string, size_t, std::less<>> groups;
  // Kept in file order, so that the first unknown key in the file is the one reported.
  std::vector<std::pair<std::pair<std::string, std::string>, size_t>> keys; // (group, key), line
};

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && g_ascii_isspace(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && g_ascii_isspace(s.back()))
    s.remove_suffix(1);
  return s;
}

Lines lines_of(std::string_view text) {
  Lines out;
  std::string group;
  for (size_t number = 1; !text.empty(); number++) {
    size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    // The last line may lack a newline; the rest of the text is then consumed, which ends the
    // loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line[0] == '#')
      continue;
    if (line[0] == '[') {
      // For "[daemon]" the bracket is found at 7, so 6 characters are taken from position 1.
      group = std::string(line.substr(1, line.find(']') - 1));
      out.groups.emplace(group, number);
      continue;
    }
    // Only the name before '=' is kept: "port = 8080" gives "port". The value, which may be a
    // password, is not copied.
    out.keys.push_back({{group, std::string(trimmed(line.substr(0, line.find('='))))}, number});
  }
  return out;
}

std::string suggestion(std::string_view name, std::span<const std::string_view> known, bool group) {
  std::string_view near = config_keys::nearest(name, known);
  if (near.empty())
    return {};
  return group ? "; did you mean '[" + std::string(near) + "]'?" : "; did you mean '" + std::string(near) + "'?";
}

// Refuses a group the file may not have and a key of [daemon] that no row
// of the table has, naming its line and the nearest known name.
bool known_names(const char *path, const Lines &lines, std::string &error) {
  std::vector<std::string_view> groups = {"daemon"};
  groups.insert(groups.end(), std::begin(config_keys::other_groups), std::end(config_keys::other_groups));
  // The map is ordered by name, so of several unknown groups the first by name is reported, not
  // the first in the file.
  for (const auto &[group, number] : lines.groups) {
    if (std::find(groups.begin(), groups.end(), group) == groups.end()) {
      error =
          "unknown group '[" + group + "]' at " + path + ":" + std::to_string(number) + suggestion(group, groups, true);
      return false;
    }
  }
  std::vector<std::string_view> names;
  for (const key &k : config_keys::daemon_keys)
    names.push_back(k.name);
  for (const auto &[where, number] : lines.keys) {
    // Only [daemon] has a fixed set of keys. Those of [users] and [levels] are user names, and
    // read_levels checks the latter against the users.
    if (where.first == "daemon" && std::find(names.begin(), names.end(), where.second) == names.end()) {
      error = "unknown key '" + where.second + "' at " + path + ":" + std::to_string(number) +
              suggestion(where.second, names, false);
      return false;
    }
  }
  return true;
}

// Reads the key k of [daemon] into config through b, when the file has it.
bool read_key(GKeyFile *kf, const key &k, const binding &b, Config &config, std::string &error) {
  const std::string name(k.name);
  // An absent key is no error: the field keeps the value config came with.
  if (!g_key_file_has_key(kf, "daemon", name.c_str(), nullptr))
    return true;
  g_autoptr(GError) gerr = nullptr;
  switch (k.type) {
  case config_keys::type::integer: {
    gint64 v = g_key_file_get_int64(kf, "daemon", name.c_str(), &gerr);
    // The error is tested as well as the range, because GLib returns 0 for text that is no
    // integer, and 0 may be within the range.
    if (gerr != nullptr || v < k.min || v > k.max) {
      error = "[daemon] " + name + " must be an integer from " + std::to_string(k.min) + " to " + std::to_string(k.max);
      return false;
    }
    b.set(config, v);
    return true;
  }
  case config_keys::type::boolean: {
    gboolean v = g_key_file_get_boolean(kf, "daemon", name.c_str(), &gerr);
    if (gerr != nullptr) {
      error = "[daemon] " + name + " must be true or false";
      return false;
    }
    b.set(config, v ? 1 : 0);
    return true;
  }
  case config_keys::type::text:
  case config_keys::type::path: {
    g_autofree gchar *v = g_key_file_get_string(kf, "daemon", name.c_str(), &gerr);
    if (v == nullptr) {
      error = "[daemon] " + name + " must be UTF-8 text";
      return false;
    }
    if (k.type == config_keys::type::path && !g_path_is_absolute(v)) {
      error = "[daemon] " + name + " must be an absolute path";
      return false;
    }
    // The member pointer is not null here: binds_every_key has matched textual rows to text and
    // path keys.
    config.*b.text = v;
    return true;
  }
  }
  return true;
}

// Gives every user of config.users its level from [levels], default_level
// where the group has no line for it.
bool read_levels(GKeyFile *kf, Config &config, std::string &error) {
  // Every user gets the default first, and the lines of [levels] then override it. This needs
  // config.users filled already, so load calls it last.
  for (const auto &[name, password] : config.users)
    config.levels[name] = default_level;
  gsize n = 0;
  g_auto(GStrv) names = g_key_file_get_keys(kf, "levels", &n, nullptr);
  for (gsize i = 0; names != nullptr && i < n; i++) {
    // A level for an unknown user is refused, so that a misspelled name does not silently leave
    // the intended user at the default.
    if (config.users.count(names[i]) == 0) {
      error = std::string("[levels] ") + names[i] + " is no user of [users]";
      return false;
    }
    g_autofree gchar *value = g_key_file_get_value(kf, "levels", names[i], nullptr);
    // The text is stripped in place before it is parsed; a missing value is parsed as empty text.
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

// The steps run from the file's mode through its syntax, names and [daemon] values to the users
// and their levels, and the first failure ends them. Fields set before a failure stay set, so
// config is complete only when this returns true.
bool load(const char *path, Config &config, std::string &error) {
  GStatBuf st;
  if (g_stat(path, &st) != 0) {
    error = std::string("cannot read ") + path;
    return false;
  }
  // Any permission bit for group or others is enough to refuse: mode 0640 fails on its group read
  // bit, while 0600 and 0400 pass.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    error = std::string(path) + " holds passwords and must be accessible by its owner only (chmod 600)";
    return false;
  }

  g_autofree gchar *text = nullptr;
  gsize length = 0;
  g_autoptr(GKeyFile) kf = g_key_file_new();
  g_autoptr(GError) gerr = nullptr;
  // Reading and parsing share gerr, since || stops at the first failure and exactly one of them
  // has then set it.
  if (!g_file_get_contents(path, &text, &length, &gerr) ||
      !g_key_file_load_from_data(kf, text, length, G_KEY_FILE_NONE, &gerr)) {
    error = std::string(path) + ": " + gerr->message;
    return false;
  }
  // Names are checked before any value is read, because read_key asks only for keys it knows and
  // would pass over a misspelled one.
  if (!known_names(path, lines_of(std::string_view(text, length)), error))
    return false;
  // One index serves both tables, which the static_assert on binds_every_key guarantees.
  for (size_t i = 0; i < std::size(bindings); i++)
    if (!read_key(kf, config_keys::daemon_keys[i], bindings[i], config, error))
      return false;
  // Checked after all keys are read, so a realm that config already held is checked as well.
  if (!digest::valid_realm(config.realm)) {
    error = "[daemon] realm must be text without quotes, backslashes or control characters";
    return false;
  }
  gsize n = 0;
  g_auto(GStrv) names = g_key_file_get_keys(kf, "users", &n, nullptr);
  for (gsize i = 0; names != nullptr && i < n; i++) {
    // The raw value is taken, without GLib's escape processing, so a backslash in a password stays
    // as written.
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
    // A user without an entry in levels gets the default here too, so a Config that load did not
    // fill also works.
    out.push_back({name, password, it != config.levels.end() ? it->second : default_level});
  }
  return out;
}

} // namespace kivd::daemon_cfg
