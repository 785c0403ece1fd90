/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The operations of the media service.
#pragma once

#include "core/service.h"

namespace kivd::media {

std::span<const core::operation> operations();

} // namespace kivd::media
