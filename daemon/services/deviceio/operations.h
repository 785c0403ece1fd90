/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The operations of the device I/O service.
#pragma once

#include "core/service.h"

namespace kivd::deviceio {

std::span<const core::operation> operations();

} // namespace kivd::deviceio
