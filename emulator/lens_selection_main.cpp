// SPDX-License-Identifier: LGPL-2.1-or-later
// The lens-selection service alone, as a bus-activatable program: it connects
// to the bus that started it, serves the lens object and owns the name until
// the bus goes away.
//   kiv-lens-selection [--sensor-rotation=true|false|absent]
#include <cstdio>
#include <cstring>

#include "lens_selection.h"

namespace {

kivemu::lens::State state;

GVariant *get_property(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *property,
                       GError **error, gpointer) {
  return kivemu::lens::property(state, property, error);
}

const GDBusInterfaceVTable vtable = {nullptr, get_property, nullptr, {}};

} // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--sensor-rotation=false") == 0) {
      state.sensor_rotation = false;
    } else if (strcmp(argv[i], "--sensor-rotation=absent") == 0) {
      state.has_sensor_rotation = false;
    } else if (strcmp(argv[i], "--sensor-rotation=true") != 0) {
      fprintf(stderr, "usage: %s [--sensor-rotation=true|false|absent]\n", argv[0]);
      return 2;
    }
  }
  g_autoptr(GError) error = nullptr;
  // The bus that started the program (its type may be one GLib does not
  // know), else the system bus.
  const gchar *starter = g_getenv("DBUS_STARTER_ADDRESS");
  g_autoptr(GDBusConnection) bus =
      starter != nullptr ? g_dbus_connection_new_for_address_sync(
                               starter,
                               static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                               nullptr, nullptr, &error)
                         : g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  g_autoptr(GDBusNodeInfo) info =
      bus != nullptr ? g_dbus_node_info_new_for_xml(kivemu::lens::node_xml(state).c_str(), &error) : nullptr;
  if (info == nullptr || g_dbus_connection_register_object(bus, kivemu::lens::object_path, info->interfaces[0], &vtable,
                                                           nullptr, nullptr, &error) == 0) {
    fprintf(stderr, "kiv-lens-selection: %s\n", error->message);
    return 1;
  }
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name_on_connection(
      bus, kivemu::lens::bus_name, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
      [](GDBusConnection *, const gchar *, gpointer l) { g_main_loop_quit(static_cast<GMainLoop *>(l)); }, loop, nullptr);
  // The process ends when the bus closes the connection.
  g_dbus_connection_set_exit_on_close(bus, TRUE);
  g_main_loop_run(loop);
  return 0;
}
