/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The operations of the imaging service.
#pragma once

#include "service.h"

namespace imaging {

std::span<const core::operation> operations();

} // namespace imaging
