// SPDX-License-Identifier: LGPL-2.1-or-later
#include "camera/model.h"

#include <glib.h>

#include <atomic>
#include <mutex>

#include "camera/camera.h"
#include "dbus_peers.h"
#include "camera/facts.h"
#include "holders.h"
#include "kivutil.h"
#include "camera/link.h"
#include "core/hooks.h"
#include "core/mutex.h"

namespace kivd::camera::model {
namespace {

namespace peer = kiv::peers::parameters;

// The table outlives the process's static destructors: GDBus's thread,
// which applies the camera's changes, runs until the very end.
core::Mutex table_lock;
std::shared_ptr<const Table> &table KIVD_GUARDED_BY(table_lock) =
    *std::make_unique<std::shared_ptr<const Table>>(std::make_shared<Table>()).release();
std::atomic<uint64_t> changes{0};
std::atomic<bool> follows{false};
std::atomic<bool> warm{false};
std::atomic<bool> refresh_pending{false};
std::atomic<bool> served{true}; // the parameter service has an owner

std::shared_ptr<const Table> taken() {
  core::MutexLock guard(table_lock);
  return table;
}

// Publishes a copy of the table with change made to it; a change of what
// the camera holds (not values merely learnt) moves the generation with it,
// so that no reader sees the new table under the old generation.
template <typename F>
void change(F &&change_it, bool counted = true) {
  core::MutexLock guard(table_lock);
  auto next = std::make_shared<Table>(*table);
  change_it(*next);
  table = std::move(next);
  if (counted)
    ++changes;
}

std::optional<std::string> value_of(const char *text) {
  if (g_strcmp0(text, peer::not_available) == 0)
    return std::nullopt;
  return std::string(text);
}

// Reads what every service reads of the camera, so that the table holds
// it, and what is derived from it besides the parameters.
void read_everything() {
  (void)device_information();
  (void)identity();
  (void)hostname();
  (void)hostname_from_dhcp();
  (void)network_interface();
  (void)dns();
  (void)ntp();
  (void)default_gateway();
  (void)rtsp();
  if (std::optional<MediaConfiguration> media = media_configuration())
    for (const auto &[token, encoder] : media->encoders)
      (void)encoder_source(*media, token);
  (void)video_sources();
  facts::read();
}

void run_refresh() {
  refresh_pending = false;
  // Without the parameter service there is nothing to read: the reads that
  // come meanwhile ask, and fail.
  if (!served)
    return;
  read_everything();
  if (!refresh_pending && served)
    warm = true;
}

// Something changed: what is derived from it is read again, and until then
// the requests that read the model go where they may wait.
void schedule_refresh() {
  warm = false;
  if (!refresh_pending.exchange(true))
    link::defer(run_refresh);
}

void on_parameter_changed(GVariant *parameters) {
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ss)")))
    return;
  const gchar *name = nullptr;
  const gchar *value = nullptr;
  g_variant_get(parameters, "(&s&s)", &name, &value);
  change([&](Table &t) { t.values[name] = value_of(value); });
  schedule_refresh();
}

// A parameter service that went away, or came back, may hold anything now.
void on_owner(bool has_owner) {
  // The first report of the owner the model has just read is no news.
  if (served.exchange(has_owner) && has_owner)
    return;
  change([](Table &t) { t.values.clear(); });
  schedule_refresh();
}

} // namespace

void start() {
  static std::once_flag once;
  std::call_once(once, [] {
    core::hooks::set_model_current(current);
    if (!link::start())
      return;
    link::subscribe(peer::bus_name, peer::interface, peer::parameter_changed, on_parameter_changed, true);
    if (!link::declares_signal(peer::bus_name, peer::object_path, peer::interface, peer::parameter_changed)) {
      g_message("the camera does not announce its parameter changes: every read asks it");
      return;
    }
    follows = true;
    link::watch_owner(peer::bus_name, on_owner);
    facts::start();
    // Read once here, so that the first requests find everything.
    refresh_pending = true;
    run_refresh();
  });
}

bool current() { return follows && warm; }
bool following() { return follows; }

std::shared_ptr<const Table> read(const std::vector<std::string> &names) {
  std::shared_ptr<const Table> held = taken();
  std::vector<const char *> wanted;
  wanted.reserve(names.size() + 1);
  const bool from_memory = follows;
  for (const std::string &n : names)
    if (!from_memory || held->values.count(n) == 0)
      wanted.push_back(n.c_str());
  if (wanted.empty())
    return held;
  // A name the model should have held: the request was let onto an event
  // loop that must now wait. Not so while the model catches up with a
  // change (the request came in just before it began).
  std::optional<link::Excused> catching_up;
  if (from_memory && !warm)
    catching_up.emplace();
  wanted.push_back(nullptr);
  link::Blocking blocking("GetParameters");
  kiv::variant_unique reply(kiv_util_get_parameters(wanted.data()));
  if (reply == nullptr || !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("a{ss}")))
    return nullptr;
  auto fetched = std::make_shared<Table>();
  GVariantIter iter;
  g_variant_iter_init(&iter, reply.get());
  const gchar *name = nullptr;
  const gchar *value = nullptr;
  while (g_variant_iter_next(&iter, "{&s&s}", &name, &value))
    fetched->values.emplace(name, value_of(value));
  if (!from_memory)
    return fetched;
  // Kept for the next reads; a value the camera announced meanwhile wins.
  change(
      [&](Table &t) {
        for (auto &[n, v] : fetched->values)
          t.values.emplace(n, v);
      },
      false);
  std::shared_ptr<const Table> now = taken();
  for (const std::string &n : names)
    if (now->values.count(n) == 0) {
      // The table was emptied meanwhile (the service restarted): this read
      // keeps what it was given.
      auto own = std::make_shared<Table>(*held);
      for (auto &[fetched_name, v] : fetched->values)
        own->values[fetched_name] = v;
      return own;
    }
  return now;
}

void written(const std::string &name, const std::string &value) {
  if (!follows)
    return;
  change([&](Table &t) { t.values[name] = value; });
}

void forget(const std::string &prefix) {
  if (!follows)
    return;
  change([&](Table &t) {
    std::erase_if(t.values, [&](const auto &entry) { return entry.first.compare(0, prefix.size(), prefix) == 0; });
  });
  // Read again where a request may wait, until the camera's news is in.
  schedule_refresh();
}

uint64_t generation() { return changes; }

void refresh() { schedule_refresh(); }

} // namespace kivd::camera::model
