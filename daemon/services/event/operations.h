/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The operations of the event service.
#pragma once

#include "service.h"

namespace event {

std::span<const core::operation> operations();

} // namespace event
