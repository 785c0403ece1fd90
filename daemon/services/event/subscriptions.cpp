// SPDX-License-Identifier: LGPL-2.1-or-later
#include "services/event/subscriptions.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <thread>

#include "camera/clock.h"
#include "core/park.h"
#include "services/event/push.h"

namespace kivd::event {
namespace {

constexpr char path_prefix[] = "/onvif/events/subscription/";
// Consecutive failed sends that end a push subscription.
constexpr unsigned max_failures = 3;
constexpr gint64 sweep_interval_us = G_USEC_PER_SEC;

using list_ptr = std::shared_ptr<const std::vector<subscription_ptr>>;

struct Registry {
  core::Mutex mutex;
  std::map<uint64_t, subscription_ptr> all KIVD_GUARDED_BY(mutex);
  // What deliver() walks: the subscriptions, the administrators' first,
  // replaced whole when one comes or goes.
  list_ptr list KIVD_GUARDED_BY(mutex) = std::make_shared<const std::vector<subscription_ptr>>();
  size_t with_content KIVD_GUARDED_BY(mutex) = 0;
  std::map<std::string, size_t> per_user KIVD_GUARDED_BY(mutex), per_address KIVD_GUARDED_BY(mutex);
  size_t not_administrators KIVD_GUARDED_BY(mutex) = 0;
  std::map<std::string, size_t> work_per_user KIVD_GUARDED_BY(mutex);
  size_t work KIVD_GUARDED_BY(mutex) = 0, work_not_administrators KIVD_GUARDED_BY(mutex) = 0;
  uint64_t next_id KIVD_GUARDED_BY(mutex) = 1;

  // The event service's thread and its backlog.
  std::condition_variable wake;
  std::deque<message_ptr> backlog KIVD_GUARDED_BY(mutex);
  bool running KIVD_GUARDED_BY(mutex) = false, stopping KIVD_GUARDED_BY(mutex) = false;
  std::thread thread; // started and joined by start() and stop() alone

  void rebuild() KIVD_REQUIRES(mutex) {
    auto l = std::make_shared<std::vector<subscription_ptr>>();
    l->reserve(all.size());
    with_content = 0;
    for (const auto &[id, s] : all) {
      l->push_back(s);
      with_content += s->filter.has_content() ? 1 : 0;
    }
    std::stable_partition(l->begin(), l->end(), [](const subscription_ptr &s) { return s->owner.administrator; });
    list = std::move(l);
  }
};
// Never destroyed: the camera's signals may still come while the process
// ends.
Registry &registry() {
  // The union's empty destructor leaves r alone, so static destruction at exit does not tear down
  // a mutex that a thread may be waiting on.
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

// Wakes whoever takes s's messages: its parked pull, or the push threads.
void wake(const subscription_ptr &s, bool push_now) {
  if (!s->push)
    core::complete(s->key());
  else if (push_now)
    push::ready(s);
}

// Queues msg to s (nullptr: only counts one lost message).
void queue_to(const subscription_ptr &s, const message_ptr &msg) {
  bool push_now = false;
  {
    core::MutexLock lock(s->mutex);
    if (s->ended)
      return;
    if (msg == nullptr || s->queue.size() >= max_queued) {
      if (msg != nullptr)
        s->queue.pop_front();
      s->dropped++;
    }
    if (msg != nullptr)
      s->queue.push_back(msg);
    push_now = s->push && !s->pushing;
    s->pushing = s->pushing || s->push;
  }
  wake(s, push_now);
}

void uncount(Registry &r, const Subscription &s) KIVD_REQUIRES(r.mutex) {
  size_t work = s.filter.work();
  r.work -= work;
  if (s.owner.administrator)
    return;
  r.not_administrators--;
  r.work_not_administrators -= work;
  if (--r.per_address[s.owner.address] == 0)
    r.per_address.erase(s.owner.address);
  if ((r.work_per_user[s.owner.user] -= work) == 0)
    r.work_per_user.erase(s.owner.user);
}

// Removes s; r's lock is held. False when it had ended already.
bool remove_locked(Registry &r, const subscription_ptr &s) KIVD_REQUIRES(r.mutex) {
  {
    core::MutexLock lock(s->mutex);
    if (s->ended)
      return false;
    s->ended = true;
    s->queue.clear();
  }
  r.all.erase(s->id);
  if (--r.per_user[s->owner.user] == 0)
    r.per_user.erase(s->owner.user);
  uncount(r, *s);
  return true;
}

// Whether s fits its owner's shares; r's lock is held.
refusal admits(Registry &r, const Subscription &s) KIVD_REQUIRES(r.mutex) {
  const Owner &o = s.owner;
  size_t work = s.filter.work();
  if (r.all.size() >= max_subscriptions || r.per_user[o.user] >= max_subscriptions_per_user)
    return refusal::too_many;
  if (r.work + work > max_filter_work)
    return refusal::too_much_filtering;
  if (o.administrator)
    return refusal::none;
  if (r.not_administrators >= max_subscriptions - administrators_reserve ||
      r.per_address[o.address] >= max_subscriptions_per_address)
    return refusal::too_many;
  if (r.work_not_administrators + work > max_filter_work - filter_work_reserve ||
      r.work_per_user[o.user] + work > max_filter_work_per_user)
    return refusal::too_much_filtering;
  return refusal::none;
}

// The event service's thread: the backlog matched against the content
// expressions, and the expired subscriptions ended.
void run() {
  Registry &r = registry();
  gint64 next_sweep = g_get_monotonic_time() + sweep_interval_us;
  for (;;) {
    message_ptr msg;
    list_ptr list;
    {
      core::MutexLock lock(r.mutex);
      while (!r.stopping && r.backlog.empty() && g_get_monotonic_time() < next_sweep)
        lock.wait_for(r.wake, std::chrono::microseconds(std::max<gint64>(1, next_sweep - g_get_monotonic_time())));
      if (r.stopping)
        return;
      if (!r.backlog.empty()) {
        msg = std::move(r.backlog.front());
        r.backlog.pop_front();
        list = r.list;
      }
    }
    if (msg != nullptr) {
      event_view view{msg->topic, msg->source, msg->data};
      for (const subscription_ptr &s : *list)
        if (s->filter.has_content() && s->filter.matches(view))
          queue_to(s, msg);
    }
    if (gint64 now = g_get_monotonic_time(); now >= next_sweep) {
      sweep(now);
      next_sweep = now + sweep_interval_us;
    }
  }
}

} // namespace

time_t camera_time() { return static_cast<time_t>(camera::clock::now_us() / G_USEC_PER_SEC); }

message_ptr make_message(std::string topic, std::string operation, int64_t utc_us, items source, items data) {
  auto m = std::make_shared<Message>();
  gint64 seconds = utc_us / G_USEC_PER_SEC;
  gint64 usec = utc_us % G_USEC_PER_SEC;
  // Division rounds toward zero, so times before 1970 need a borrow: -1 becomes second -1 and
  // 999999 microseconds, written as 23:59:59.999.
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
  // The strings and items are moved only now, since the XML above is written from them.
  m->topic = std::move(topic);
  m->operation = std::move(operation);
  m->source = std::move(source);
  m->data = std::move(data);
  return m;
}

refusal add(const subscription_ptr &s, const std::string &base) {
  Registry &r = registry();
  core::MutexLock lock(r.mutex);
  if (refusal why = admits(r, *s); why != refusal::none)
    return why;
  s->id = r.next_id++;
  s->reference = base + path_of(*s);
  r.all.emplace(s->id, s);
  r.per_user[s->owner.user]++;
  size_t work = s->filter.work();
  r.work += work;
  if (!s->owner.administrator) {
    r.not_administrators++;
    r.per_address[s->owner.address]++;
    r.work_not_administrators += work;
    r.work_per_user[s->owner.user] += work;
  }
  r.rebuild();
  return refusal::none;
}

subscription_ptr find(uint64_t id) {
  Registry &r = registry();
  core::MutexLock lock(r.mutex);
  auto it = r.all.find(id);
  return it != r.all.end() ? it->second : nullptr;
}

subscription_ptr from_path(const char *path) {
  if (path == nullptr || strncmp(path, path_prefix, sizeof path_prefix - 1) != 0)
    return nullptr;
  const char *digits = path + sizeof path_prefix - 1;
  char *end = nullptr;
  // The parser itself would skip leading spaces and take a sign, hence the digit test below. "7"
  // and "7?x=1" both give 7, while "-7" and "7/a" are refused.
  guint64 id = g_ascii_strtoull(digits, &end, 10);
  if (end == digits || (*end != '\0' && *end != '?') || !g_ascii_isdigit(*digits))
    return nullptr;
  return find(id);
}

std::string path_of(const Subscription &s) { return path_prefix + std::to_string(s.id); }

void end(const subscription_ptr &s) {
  Registry &r = registry();
  bool removed = false;
  {
    core::MutexLock lock(r.mutex);
    removed = remove_locked(r, s);
    if (removed)
      r.rebuild();
  }
  if (removed && !s->push)
    core::complete(s->key());
}

void renew(const subscription_ptr &s, time_t seconds) {
  core::MutexLock lock(s->mutex);
  s->lifetime = static_cast<gint64>(seconds) * G_USEC_PER_SEC;
  s->deadline = g_get_monotonic_time() + s->lifetime;
}

void pulled(const subscription_ptr &s) {
  core::MutexLock lock(s->mutex);
  s->deadline = std::max(s->deadline, g_get_monotonic_time() + s->lifetime);
}

time_t termination(Subscription &s) {
  gint64 left = 0;
  {
    core::MutexLock lock(s.mutex);
    left = s.deadline - g_get_monotonic_time();
  }
  // Rounded down: the subscription lives at least until the time it is told.
  return static_cast<time_t>((camera::clock::now_us() + left) / G_USEC_PER_SEC);
}

void deliver(const message_ptr &msg) {
  Registry &r = registry();
  event_view view{msg->topic, msg->source, msg->data};
  list_ptr list;
  {
    core::MutexLock lock(r.mutex);
    list = r.list;
    if (r.with_content > 0 && r.running) {
      // Beyond the backlog's bound the oldest event is lost to the
      // subscriptions it would have gone to.
      if (r.backlog.size() >= max_backlog) {
        message_ptr lost = std::move(r.backlog.front());
        r.backlog.pop_front();
        for (const subscription_ptr &s : *list)
          if (s->filter.has_content() && s->filter.matches_topic(lost->topic))
            queue_to(s, nullptr);
      }
      r.backlog.push_back(msg);
      r.wake.notify_one();
    }
  }
  for (const subscription_ptr &s : *list)
    if (!s->filter.has_content() && s->filter.matches_topic(view.topic))
      queue_to(s, msg);
}

void deliver_to(const message_ptr &msg, const subscription_ptr &s) {
  if (s->filter.matches({msg->topic, msg->source, msg->data}))
    queue_to(s, msg);
}

std::vector<message_ptr> take(const subscription_ptr &s, size_t limit) {
  core::MutexLock lock(s->mutex);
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
  core::MutexLock lock(s->mutex);
  return !s->queue.empty() || s->dropped > 0;
}

size_t sweep(gint64 now) {
  Registry &r = registry();
  std::vector<subscription_ptr> expired;
  size_t left = 0;
  {
    core::MutexLock lock(r.mutex);
    for (const auto &[id, s] : r.all) {
      core::MutexLock one(s->mutex);
      if (s->deadline <= now)
        expired.push_back(s);
    }
    for (const subscription_ptr &s : expired)
      remove_locked(r, s);
    if (!expired.empty())
      r.rebuild();
    left = r.all.size();
  }
  for (const subscription_ptr &s : expired)
    if (!s->push)
      core::complete(s->key());
  return left;
}

size_t count() {
  Registry &r = registry();
  core::MutexLock lock(r.mutex);
  return r.all.size();
}

void start() {
  Registry &r = registry();
  {
    core::MutexLock lock(r.mutex);
    if (r.running)
      return;
    r.running = true;
    r.stopping = false;
  }
  r.thread = std::thread(run);
  push::start();
}

void stop() {
  Registry &r = registry();
  std::vector<subscription_ptr> all;
  {
    core::MutexLock lock(r.mutex);
    if (!r.running)
      return;
    r.stopping = true;
    r.backlog.clear();
    r.wake.notify_all();
  }
  r.thread.join();
  push::stop();
  {
    core::MutexLock lock(r.mutex);
    for (const auto &[id, s] : r.all)
      all.push_back(s);
    for (const subscription_ptr &s : all)
      remove_locked(r, s);
    r.rebuild();
    r.running = false;
  }
  for (const subscription_ptr &s : all)
    if (!s->push)
      core::complete(s->key());
}

bool pushed(const subscription_ptr &s, bool ok) {
  bool failed = false;
  {
    core::MutexLock lock(s->mutex);
    s->failures = ok ? 0 : s->failures + 1;
    failed = s->failures >= max_failures;
    s->pushing = false;
    if (!failed && !s->ended && (!s->queue.empty() || s->dropped > 0)) {
      s->pushing = true;
      return true;
    }
  }
  if (failed)
    end(s);
  return false;
}

} // namespace kivd::event
