/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The operations of the imaging service.
#pragma once

#include "core/service.h"

namespace kivd::imaging {

std::span<const core::operation> operations();

} // namespace kivd::imaging
