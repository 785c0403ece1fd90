// SPDX-License-Identifier: LGPL-2.1-or-later
// The camera model's device: its information, serial number and identity.
#include "camera/camera.h"
#include "kivutil.h"
#include "camera/parameters.h"

namespace kivd::camera {

// All five parameters are requested in one Values, and nothing is returned unless its ok() holds,
// so a failed read does not pass for a device record.
std::optional<DeviceInformation> device_information() {
  Values v({param::manufacturer, param::model, param::firmware, param::serial_number, param::hardware_id});
  if (!v.ok())
    return std::nullopt;
  return DeviceInformation{v.text(param::manufacturer), v.text(param::model), v.text(param::firmware),
                           v.text(param::serial_number), v.text(param::hardware_id)};
}

// Gives plain text rather than an optional: the outcome of the read is not reported separately,
// unlike in device_information() and identity().
std::string serial_number() {
  Values v({param::serial_number});
  return v.text(param::serial_number);
}

std::optional<Identity> identity() {
  Values v({param::short_name, param::model, param::location});
  if (!v.ok())
    return std::nullopt;
  return Identity{v.text(param::short_name), v.text(param::model), v.text(param::location)};
}

} // namespace kivd::camera
