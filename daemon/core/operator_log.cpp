// SPDX-License-Identifier: LGPL-2.1-or-later
#include "core/operator_log.h"

#include <array>
#include "core/mutex.h"
#include "core/rate_limit.h"

namespace kivd::oplog {
namespace {

// Up to this many lines of one kind at once, then one a second.
constexpr double burst = 5;
// The longest user name that is shown (in bytes, before escaping).
constexpr std::size_t user_shown = 64;

constexpr std::array<const char *, event_count> titles = {
    "login refused",    "address throttled",          "request refused", "configuration write refused",
    "start-up problem", "configuration not reloaded",
};

// Problems of the daemon itself are warnings; what clients were refused
// is a message.
bool is_warning(event e) { return e == event::start_up || e == event::reload_refused; }

// What a client sent, as it may stand in a log line: control characters,
// quotes and bytes beyond ASCII escaped (no line can be forged), cut short.
std::string shown(std::string_view sent) {
  std::string cut(sent.substr(0, user_shown));
  g_autofree gchar *escaped = g_strescape(cut.c_str(), nullptr);
  std::string out(escaped);
  if (sent.size() > user_shown)
    out += "...";
  return out;
}

} // namespace

entry render(event e, const context &where, std::string_view what, unsigned left_out) {
  entry out{is_warning(e) ? G_LOG_LEVEL_WARNING : G_LOG_LEVEL_MESSAGE, {}, {}};
  std::string user = where.user.empty() ? std::string() : shown(where.user);
  std::string message = std::string(titles[static_cast<std::size_t>(e)]) + ": " + std::string(what);
  std::string about;
  auto add = [&](const char *label, std::string_view value) {
    if (value.empty())
      return;
    about += about.empty() ? " (" : ", ";
    about += label;
    about += value;
  };
  add("from ", where.peer);
  if (!user.empty())
    add("user ", "\"" + user + "\"");
  add("operation ", where.operation);
  if (!about.empty())
    message += about + ")";
  if (left_out > 0)
    message += "; " + std::to_string(left_out) + " more left out since the last report";
  out.message = std::move(message);
  // The journal's priority for the level, as GLib's own writers give it.
  out.fields.emplace_back("PRIORITY", is_warning(e) ? "4" : "5");
  if (!where.peer.empty())
    out.fields.emplace_back("PEER", std::string(where.peer));
  if (!user.empty())
    out.fields.emplace_back("USER", user);
  if (!where.operation.empty())
    out.fields.emplace_back("OPERATION", std::string(where.operation));
  return out;
}

namespace {

// The rate limit of each kind of line.
core::Mutex limits_mutex;
std::array<core::rate_limiter, event_count> limits KIVD_GUARDED_BY(limits_mutex) = [] {
  std::array<core::rate_limiter, event_count> l;
  l.fill(core::rate_limiter(1, burst));
  return l;
}();

} // namespace

void report(event e, const context &where, std::string_view what, gint64 now_us) {
  unsigned left_out;
  {
    core::MutexLock lock(limits_mutex);
    core::rate_limiter &limit = limits[static_cast<std::size_t>(e)];
    if (!limit.take(now_us))
      return;
    left_out = limit.take_skipped();
  }
  entry line = render(e, where, what, left_out);
  std::vector<GLogField> fields;
  fields.reserve(line.fields.size() + 2);
  fields.push_back({"MESSAGE", line.message.c_str(), -1});
  if (G_LOG_DOMAIN != nullptr)
    fields.push_back({"GLIB_DOMAIN", G_LOG_DOMAIN, -1});
  for (const auto &[key, value] : line.fields)
    fields.push_back({key.c_str(), value.c_str(), -1});
  g_log_structured_array(line.level, fields.data(), fields.size());
}

} // namespace kivd::oplog
