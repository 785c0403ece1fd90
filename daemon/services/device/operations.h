/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The operations of the device service.
#pragma once

#include "core/service.h"

namespace kivd::device {

std::span<const core::operation> operations();

} // namespace kivd::device
