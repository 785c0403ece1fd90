// SPDX-License-Identifier: LGPL-2.1-or-later
// The test build's check that event loops never block on the bus: the
// daemon's executable defines GIO's synchronous call itself, so that every
// one made in the process (the library's included) is looked at before
// GIO's own runs. A call on an event-loop thread is reported as the camera
// link reports its own (a critical, which the suites fail on).
#include <dlfcn.h>
#include <gio/gio.h>

#include <string>

#include "camera/link.h"

using namespace kivd;

extern "C" GVariant *g_dbus_connection_call_sync(GDBusConnection *connection, const gchar *bus_name,
                                                 const gchar *object_path, const gchar *interface_name,
                                                 const gchar *method_name, GVariant *parameters,
                                                 const GVariantType *reply_type, GDBusCallFlags flags,
                                                 gint timeout_msec, GCancellable *cancellable, GError **error) {
  using call_fn = GVariant *(*)(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                                GVariant *, const GVariantType *, GDBusCallFlags, gint, GCancellable *, GError **);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym gives the next definition as a pointer
  static const auto gio_call = reinterpret_cast<call_fn>(dlsym(RTLD_NEXT, "g_dbus_connection_call_sync"));
  if (!camera::link::in_call() && camera::link::on_event_loop_thread()) {
    std::string what =
        std::string(interface_name != nullptr ? interface_name : "") + "." + (method_name != nullptr ? method_name : "");
    camera::link::check_may_block(what.c_str());
  }
  return gio_call(connection, bus_name, object_path, interface_name, method_name, parameters, reply_type, flags,
                  timeout_msec, cancellable, error);
}
