// SPDX-License-Identifier: LGPL-2.1-or-later
// Whether the image sensor can be rotated: the lens-selection service must be
// activatable on the system bus and publish a "SensorRotation" property.
#include "kivutil.h"

#include <gio/gio.h>

#include "common/dbus_peers.h"
#include "common/log.h"

namespace {

namespace bus_daemon = kiv::peers::bus;
namespace lens = kiv::peers::lens;

// Decides sensor rotation support in two steps over the system bus. First the bus daemon's list of
// activatable names is searched for the lens service; only if it is there does the exported
// function build a proxy to that service and look for the property. Each failure along the way
// gives FALSE, and those that GLib reports as an error are logged.
gboolean lens_service_activatable() {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusProxy) bus = g_dbus_proxy_new_for_bus_sync(
      G_BUS_TYPE_SYSTEM,
      static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES | G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS),
      nullptr, bus_daemon::name, bus_daemon::object_path, bus_daemon::interface, nullptr, &error);
  if (error != nullptr) {
    KIV_LOG_USER("%sFailed to create a D-Bus proxy: %d %s\n", error->code, error->message);
    return FALSE;
  }
  if (bus == nullptr)
    return FALSE;
  // error can be passed again because it is still null here: the check after building the proxy
  // returned otherwise.
  g_autoptr(GVariant) reply = g_dbus_proxy_call_sync(bus, bus_daemon::list_activatable_names, nullptr,
                                                     G_DBUS_CALL_FLAGS_NONE, lens::list_timeout_ms, nullptr, &error);
  if (error != nullptr) {
    KIV_LOG_USER("%sD-Bus method call failed: %d %s\n", error->code, error->message);
    return FALSE;
  }
  // The child access and the string iteration below depend on this exact shape.
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(as)")))
    return FALSE;
  g_autoptr(GVariant) names = g_variant_get_child_value(reply, 0);
  GVariantIter iter;
  g_variant_iter_init(&iter, names);
  const gchar *name;
  // "&s" borrows each string from names, so returning in mid-loop leaves nothing to free.
  while (g_variant_iter_next(&iter, "&s", &name))
    if (g_strcmp0(name, lens::bus_name) == 0)
      return TRUE;
  return FALSE;
}

} // namespace

extern "C" {

KIV_EXPORT gboolean kiv_util_sensor_rotation_supported(void) noexcept {
  if (!lens_service_activatable())
    return FALSE;
  g_autoptr(GError) error = nullptr;
  // Properties are loaded while the proxy is built; the bus starts the service.
  g_autoptr(GDBusProxy) proxy =
      g_dbus_proxy_new_for_bus_sync(G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_DO_NOT_CONNECT_SIGNALS, nullptr,
                                    lens::bus_name, lens::object_path, lens::interface, nullptr, &error);
  if (error != nullptr) {
    KIV_LOG_USER("%sFailed to create a D-Bus proxy: %d %s\n", error->code, error->message);
    return FALSE;
  }
  if (proxy == nullptr)
    return FALSE;
  // Reads the proxy's cache without another bus call. Only the property's presence counts: a
  // SensorRotation of false still gives TRUE.
  g_autoptr(GVariant) rotation = g_dbus_proxy_get_cached_property(proxy, lens::sensor_rotation);
  return rotation != nullptr;
}

} // extern "C"
