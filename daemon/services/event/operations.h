/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The operations of the event service.
#pragma once

#include "core/service.h"

namespace kivd::event {

std::span<const core::operation> operations();

} // namespace kivd::event
