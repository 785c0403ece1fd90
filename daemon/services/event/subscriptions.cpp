// SPDX-License-Identifier: LGPL-2.1-or-later
#include "services/event/subscriptions.h"

#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include <glib.h>

#include "core/park.h"

namespace kivd::event {
namespace {

constexpr char path_prefix[] = "/onvif/events/subscription/";
// Consecutive failed sends that end a push subscription.
constexpr unsigned max_failures = 3;

struct Registry {
  std::mutex mutex;
  std::condition_variable push_ready;
  std::map<uint64_t, subscription_ptr> all;
  std::deque<subscription_ptr> to_push;
  uint64_t next_id = 1;
};
// Never destroyed: the bus and push threads use it until the process ends.
Registry &registry() {
  static union Kept {
    Kept() : r() {}
    ~Kept() {}
    Registry r;
  } kept;
  return kept.r;
}

void append_escaped(std::string &out, std::string_view text) {
  g_autofree gchar *e = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  out += e;
}

void append_items(std::string &out, const char *element, const items &list) {
  out += "<tt:";
  out += element;
  out += '>';
  for (const auto &[name, value] : list) {
    out += "<tt:SimpleItem Name=\"";
    append_escaped(out, name);
    out += "\" Value=\"";
    append_escaped(out, value);
    out += "\"/>";
  }
  out += "</tt:";
  out += element;
  out += '>';
}

// The notice of messages lost to a full queue, first in the next answer.
message_ptr lost_notice(size_t n) {
  return make_message("kiv:EventService/MessagesLost", "", g_get_real_time(), {}, {{"Count", std::to_string(n)}});
}

// Queues msg to s; the lock is held.
void queue_to(Registry &r, const subscription_ptr &s, const message_ptr &msg) {
  if (s->queue.size() >= max_queued) {
    s->queue.pop_front();
    s->dropped++;
  }
  s->queue.push_back(msg);
  if (s->push) {
    if (!s->pushing) {
      s->pushing = true;
      r.to_push.push_back(s);
      r.push_ready.notify_one();
    }
  } else {
    core::complete(s->key());
  }
}

void end_locked(Registry &r, const subscription_ptr &s) {
  if (s->ended)
    return;
  s->ended = true;
  s->queue.clear();
  r.all.erase(s->id);
  if (!s->push)
    core::complete(s->key());
}

} // namespace

message_ptr make_message(std::string topic, std::string operation, int64_t utc_us, items source, items data) {
  auto m = std::make_shared<Message>();
  gint64 seconds = utc_us / G_USEC_PER_SEC;
  gint64 usec = utc_us % G_USEC_PER_SEC;
  if (usec < 0) {
    usec += G_USEC_PER_SEC;
    seconds--;
  }
  g_autoptr(GDateTime) t = g_date_time_new_from_unix_utc(seconds);
  g_autofree gchar *when = t != nullptr ? g_date_time_format(t, "%Y-%m-%dT%H:%M:%S") : g_strdup("1970-01-01T00:00:00");
  g_autofree gchar *stamp = g_strdup_printf("%s.%03dZ", when, static_cast<int>(usec / 1000));
  std::string &x = m->xml;
  x.reserve(256);
  x += "<tt:Message UtcTime=\"";
  x += stamp;
  x += '"';
  if (!operation.empty()) {
    x += " PropertyOperation=\"";
    append_escaped(x, operation);
    x += '"';
  }
  x += '>';
  append_items(x, "Source", source);
  append_items(x, "Data", data);
  x += "</tt:Message>";
  m->topic = std::move(topic);
  m->operation = std::move(operation);
  m->source = std::move(source);
  m->data = std::move(data);
  return m;
}

refusal add(const subscription_ptr &s, const std::string &base) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  if (r.all.size() >= max_subscriptions)
    return refusal::too_many;
  size_t mine = 0;
  for (const auto &[id, other] : r.all)
    mine += other->user == s->user ? 1 : 0;
  if (mine >= max_subscriptions_per_user)
    return refusal::too_many;
  s->id = r.next_id++;
  s->reference = base + path_of(*s);
  r.all.emplace(s->id, s);
  return refusal::none;
}

subscription_ptr find(uint64_t id) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.all.find(id);
  return it != r.all.end() ? it->second : nullptr;
}

subscription_ptr from_path(const char *path) {
  if (path == nullptr || strncmp(path, path_prefix, sizeof path_prefix - 1) != 0)
    return nullptr;
  const char *digits = path + sizeof path_prefix - 1;
  char *end = nullptr;
  guint64 id = g_ascii_strtoull(digits, &end, 10);
  if (end == digits || (*end != '\0' && *end != '?') || !g_ascii_isdigit(*digits))
    return nullptr;
  return find(id);
}

std::string path_of(const Subscription &s) { return path_prefix + std::to_string(s.id); }

void end(const subscription_ptr &s) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  end_locked(r, s);
}

void renew(const subscription_ptr &s, time_t t, time_t now) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  s->termination = t;
  s->lifetime = t - now;
}

void pulled(const subscription_ptr &s, time_t now) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  s->termination = std::max(s->termination, now + s->lifetime);
}

time_t termination(const Subscription &s) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  return s.termination;
}

void deliver(const message_ptr &msg, const subscription_ptr &to) {
  Registry &r = registry();
  event_view view{msg->topic, msg->source, msg->data};
  std::lock_guard lock(r.mutex);
  if (to != nullptr) {
    if (!to->ended && to->filter.matches(view))
      queue_to(r, to, msg);
    return;
  }
  for (const auto &[id, s] : r.all)
    if (s->filter.matches(view))
      queue_to(r, s, msg);
}

std::vector<message_ptr> take(const subscription_ptr &s, size_t limit) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<message_ptr> out;
  if (s->dropped > 0 && limit > 0) {
    out.push_back(lost_notice(s->dropped));
    s->dropped = 0;
  }
  while (out.size() < limit && !s->queue.empty()) {
    out.push_back(std::move(s->queue.front()));
    s->queue.pop_front();
  }
  return out;
}

bool has_messages(const subscription_ptr &s) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  return !s->queue.empty() || s->dropped > 0;
}

size_t sweep(time_t now) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<subscription_ptr> expired;
  for (const auto &[id, s] : r.all)
    if (s->termination <= now)
      expired.push_back(s);
  for (const subscription_ptr &s : expired)
    end_locked(r, s);
  return r.all.size();
}

size_t count() {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  return r.all.size();
}

subscription_ptr next_push() {
  Registry &r = registry();
  std::unique_lock lock(r.mutex);
  r.push_ready.wait(lock, [&] { return !r.to_push.empty(); });
  subscription_ptr s = std::move(r.to_push.front());
  r.to_push.pop_front();
  return s;
}

void pushed(const subscription_ptr &s, bool ok) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  s->failures = ok ? 0 : s->failures + 1;
  if (s->failures >= max_failures)
    end_locked(r, s);
  s->pushing = false;
  if (!s->ended && (!s->queue.empty() || s->dropped > 0)) {
    s->pushing = true;
    r.to_push.push_back(s);
  }
}

} // namespace kivd::event
