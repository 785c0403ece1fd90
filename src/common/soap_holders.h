/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The holder of a gSOAP context, beside the other holders (holders.h) for
// what uses gSOAP.
#pragma once

#include <stdsoap2.h>

#include "holders.h"

namespace kiv {

namespace release {
// What the context allocated goes first, then the context itself.
inline void soap_context(struct soap *s) noexcept {
  soap_destroy(s);
  soap_end(s);
  soap_free(s);
}
} // namespace release

// A gSOAP context and everything allocated in it (soap_destroy, soap_end,
// soap_free).
using soap_unique = holder<struct soap, release::soap_context>;

} // namespace kiv
