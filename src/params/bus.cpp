// SPDX-License-Identifier: LGPL-2.1-or-later
#include "params/bus.h"

#include <atomic>

#include "common/holders.h"

namespace kiv {
namespace {

GMutex kept_mutex;
std::atomic<GDBusConnection *> kept{nullptr};

void keep(GDBusConnection *connection);

// A connection that the bus closed is let go of at once, so that GLib can
// connect afresh for every caller (the other areas take the shared
// connection from GLib directly) once the bus is back.
void on_closed(GDBusConnection *connection, gboolean, GError *, gpointer) {
  if (kept.load(std::memory_order_acquire) == connection)
    keep(nullptr);
}

void keep(GDBusConnection *connection) {
  if (kept.load(std::memory_order_acquire) == connection)
    return;
  GDBusConnection *old = nullptr;
  {
    mutex_guard lock(&kept_mutex);
    if (kept.load(std::memory_order_acquire) == connection)
      return;
    if (connection != nullptr) {
      g_object_ref(connection);
      g_signal_connect(connection, "closed", G_CALLBACK(on_closed), nullptr);
    }
    old = kept.exchange(connection, std::memory_order_acq_rel);
  }
  if (old != nullptr) {
    g_signal_handlers_disconnect_by_func(old, reinterpret_cast<gpointer>(on_closed), nullptr);
    g_object_unref(old);
  }
}

} // namespace

GDBusConnection *system_bus_get(GError **error) {
  GDBusConnection *connection = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, error);
  if (connection == nullptr)
    return nullptr;
  if (g_dbus_connection_is_closed(connection)) {
    // Let go of a dead connection so that GLib may connect afresh once
    // nobody else holds it.
    if (kept.load(std::memory_order_acquire) == connection)
      keep(nullptr);
    g_object_unref(connection);
    connection = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, error);
    if (connection == nullptr || g_dbus_connection_is_closed(connection))
      return connection;
  }
  keep(connection);
  return connection;
}

} // namespace kiv
