// SPDX-License-Identifier: LGPL-2.1-or-later
// The emulated imaging settings "com.zemb.Imaging" (src/common/dbus_peers.h),
// per video source, as the camera's other parts read them.
#pragma once

#include <string>

#include "camera.h"

namespace kivemu {

// The settings that change the picture, each from 0 to 100.
struct PictureSettings {
  double brightness = 50, contrast = 50, saturation = 50;
};

// The picture settings of video source `source` ("0", "1", ...) now; false
// when the camera has no such source. Safe from any thread (the streams'
// picture follows the settings with it).
bool picture_settings(Camera &camera, const std::string &source, PictureSettings *out);

} // namespace kivemu
