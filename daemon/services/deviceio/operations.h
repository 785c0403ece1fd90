/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The operations of the device I/O service.
#pragma once

#include "service.h"

namespace deviceio {

std::span<const core::operation> operations();

} // namespace deviceio
