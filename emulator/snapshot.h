/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The emulated camera's still pictures (kiv::peers::snapshot), for
// kiv-emulator: only it links GStreamer.
#pragma once

#include <memory>
#include <string>

#include "camera.h"

namespace kivemu {

// The service, or nullptr with *error set when GStreamer or one of its
// elements is missing.
std::unique_ptr<Service> make_snapshot_service(std::string *error);

} // namespace kivemu
