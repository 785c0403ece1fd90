/* SPDX-License-Identifier: LGPL-2.1-or-later */
// An empty service at "/onvif/services": its capabilities alone.
#pragma once

#include <span>

#include "core/service.h"

namespace kivd::example {

inline constexpr char ns[] = "urn:kivutil:example:wsdl";
inline constexpr char service_name[] = "example";

extern const core::service descriptor;

std::span<const core::operation> operations();
// Its capability document for GetServices (g_free).
char *capability_document();

} // namespace kivd::example
