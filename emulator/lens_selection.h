// The lens-selection service of the emulated camera: bus name
// "com.zemb.M12LensSelectionFov", object "/com/zemb/M12LensSelectionFov/1".
#pragma once

#include <gio/gio.h>

namespace kivemu {

struct LensSelectionState {
  bool has_sensor_rotation = true; // whether the object publishes the property
  bool sensor_rotation = true;     // its value
  guint fov = 0;                   // the selected field of view
};

// Exports the lens object on connection; 0 on failure (error set). The state
// must outlive the registration (g_dbus_connection_unregister_object).
guint lens_selection_export(GDBusConnection *connection, LensSelectionState *state, GError **error);

} // namespace kivemu
