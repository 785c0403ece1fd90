/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The operations that the WSDLs of the served services define, as data: a
// request for one of them that the daemon does not implement is answered
// "not supported", anything else "unknown".
#pragma once

#include <string_view>

namespace operations {

// True when the WSDL of the service with namespace ns defines an operation
// whose request element is called name (its local name).
bool defined(std::string_view ns, std::string_view name);

} // namespace operations
