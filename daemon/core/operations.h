/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The operations that the WSDLs of the served services define, as data: a
// request for one of them that the daemon does not implement is answered
// "not supported", anything else "unknown".
#pragma once

#include <functional>
#include <string_view>

#include "core/service.h"

namespace kivd::operations {

// The row of the operation whose request element is called name (its local
// name) in namespace ns: an operation of the service with namespace ns, or
// one of another namespace that a service's WSDL holds; nullptr when none.
const core::operation *find(std::string_view ns, std::string_view name);

// True when the WSDL of the service with namespace ns defines it.
inline bool defined(std::string_view ns, std::string_view name) { return find(ns, name) != nullptr; }

// The name of the served service with namespace ns ("device"), or whose
// operations have request elements in ns, as the request records it;
// nullptr for another namespace.
const char *service_of(std::string_view ns);

// Calls fn with the row of every operation of every served service and the
// namespace of its request element, service by service, each in the order
// of its rows.
void for_each(const std::function<void(std::string_view ns, const core::operation &op)> &fn);

} // namespace kivd::operations
