#include "lens_selection.h"

#include <string>

namespace kivemu {
namespace {

constexpr const char interface_name[] = "com.zemb.M12LensSelectionFov";

GVariant *get_property(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *property,
                       GError **error, gpointer user_data) {
  auto *state = static_cast<LensSelectionState *>(user_data);
  if (g_strcmp0(property, "SensorRotation") == 0 && state->has_sensor_rotation)
    return g_variant_new_boolean(state->sensor_rotation);
  if (g_strcmp0(property, "Fov") == 0)
    return g_variant_new_uint32(state->fov);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property %s", property);
  return nullptr;
}

const GDBusInterfaceVTable vtable = {nullptr, get_property, nullptr, {}};

} // namespace

guint lens_selection_export(GDBusConnection *connection, LensSelectionState *state, GError **error) {
  std::string xml = std::string("<node><interface name='") + interface_name +
                    "'><property name='Fov' type='u' access='read'/>" +
                    (state->has_sensor_rotation ? "<property name='SensorRotation' type='b' access='read'/>" : "") +
                    "</interface></node>";
  g_autoptr(GDBusNodeInfo) info = g_dbus_node_info_new_for_xml(xml.c_str(), error);
  if (info == nullptr)
    return 0;
  return g_dbus_connection_register_object(connection, "/com/zemb/M12LensSelectionFov/1", info->interfaces[0],
                                           &vtable, state, nullptr, error);
}

} // namespace kivemu
