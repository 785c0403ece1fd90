/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The lens-selection service: bus name "com.zemb.M12LensSelectionFov",
// object "/com/zemb/M12LensSelectionFov/1", read-only properties "Fov" (u)
// and, where the lens has it, "SensorRotation" (b).
#pragma once

#include <gio/gio.h>
#include <string>

#include "common/dbus_peers.h"

namespace kivemu::lens {

inline constexpr const char *bus_name = kiv::peers::lens::bus_name;
inline constexpr const char *object_path = kiv::peers::lens::object_path;

struct State {
  bool has_sensor_rotation = true; // whether the object publishes the property
  bool sensor_rotation = true;     // its value
  guint fov = 0;                   // the selected field of view
};

// The <node> document for a lens with that state.
std::string node_xml(const State &state);
// A property's value (floating), or nullptr with *error set.
GVariant *property(const State &state, const std::string &name, GError **error);

} // namespace kivemu::lens
