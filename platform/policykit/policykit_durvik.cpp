// SPDX-License-Identifier: LGPL-2.1-or-later
#include "policykit_durvik.h"

#include <gio/gio.h>

#include <mutex>

#include "common/dbus_peers.h"
#include "policykit_control.h"

namespace {

namespace peer = kiv::peers::parameters;

// Sends parameter writes and store syncs as blocking calls on the system bus, unless a replacement
// function is installed for that operation. Both entry points copy their replacement under
// double_mutex, then run it, or the bus call, with the mutex released. Bus failures collapse to -1
// with no detail.
std::mutex double_mutex;
std::function<gint(const gchar *, const gchar *)> set_param_double;
std::function<gint()> sync_double;

gint call_service(const gchar *method, GVariant *args) {
  // Sinking the floating variant here releases it on every path, including the early return where
  // no call takes it over.
  g_autoptr(GVariant) owned_args = g_variant_ref_sink(args);
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (bus == nullptr)
    return -1;
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(bus, peer::bus_name, peer::object_path, peer::interface, method, owned_args, nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, kiv::peers::default_timeout_ms, nullptr, nullptr);
  return reply != nullptr ? 0 : -1;
}

} // namespace

namespace policykit_control {

void set_durvik_double(std::function<gint(const gchar *, const gchar *)> set_param,
                       std::function<gint()> sync_parameters) {
  std::lock_guard lock(double_mutex);
  set_param_double = std::move(set_param);
  sync_double = std::move(sync_parameters);
}

} // namespace policykit_control

extern "C" {

gint policykit_durvik_set_param(const gchar *name, const gchar *value) {
  std::function<gint(const gchar *, const gchar *)> fake;
  {
    // Running a copy outside the lock lets a replacement call set_durvik_double without
    // deadlocking on this non-recursive mutex.
    std::lock_guard lock(double_mutex);
    fake = set_param_double;
  }
  if (fake)
    return fake(name, value);
  // The "s" format needs non-null, valid UTF-8. A replacement gets its arguments before this
  // check.
  if (name == nullptr || value == nullptr || !g_utf8_validate(name, -1, nullptr) || !g_utf8_validate(value, -1, nullptr))
    return -1;
  return call_service(peer::set_parameter, g_variant_new("(ss)", name, value));
}

gint policykit_durvik_sync_parameters(void) {
  std::function<gint()> fake;
  {
    std::lock_guard lock(double_mutex);
    fake = sync_double;
  }
  if (fake)
    return fake();
  return call_service(peer::sync_parameters, g_variant_new("()"));
}

} // extern "C"
