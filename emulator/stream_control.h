/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The emulated camera's stream control "com.zemb.Streams"
// (src/common/dbus_peers.h): synchronization points forced into the
// streams of its media profiles. The service is the camera's own; the
// streams, which start after it (kiv-emulator), take its requests through
// the handler set here.
#pragma once

#include <functional>
#include <string>

#include "camera.h"

namespace kivemu {

// Hands the synchronization points asked of the camera from now on to fn,
// with the token of a profile the camera has; an empty fn takes them
// without doing anything (no streams served). Safe from any thread: once
// it returns, the previous fn runs no more, so its owner may go.
void set_key_frame_handler(Camera &camera, std::function<void(const std::string &profile)> fn);

} // namespace kivemu
