/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The operations of the PTZ service.
#pragma once

#include "service.h"

namespace ptz {

std::span<const core::operation> operations();

} // namespace ptz
