/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The operations of the media2 service.
#pragma once

#include "core/service.h"

namespace kivd::media2 {

std::span<const core::operation> operations();

} // namespace kivd::media2
