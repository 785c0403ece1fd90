/* SPDX-License-Identifier: LGPL-2.1-or-later */
// How the camera model reads one video source or encoder configuration out
// of the camera's parameters: the values of its keys, checked, into its
// record. Kept apart from the reads so that the checks can be seen alone.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "camera/camera.h"

namespace kivd::camera {

// The value of one of the configuration's keys ("Bounds", "Encoding", ...),
// nullptr when the camera has none.
using ConfigurationValue = std::function<const char *(const char *key)>;

// The configuration of token, or nullopt when a value is missing or out of
// what the record can hold; its use count is left 0.
std::optional<VideoSourceConfiguration> source_configuration(const std::string &token, const ConfigurationValue &get);
std::optional<VideoEncoderConfiguration> encoder_configuration(const std::string &token, const ConfigurationValue &get);

} // namespace kivd::camera
