/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The operations of the PTZ service.
#pragma once

#include "core/service.h"

namespace kivd::ptz {

std::span<const core::operation> operations();

} // namespace kivd::ptz
