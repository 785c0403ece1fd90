/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The event service at the library's event address: what its files share.
#pragma once

#include "core/service.h"

struct soap;
struct tev__Capabilities;

namespace kivd::event {

inline constexpr char ns[] = "http://www.onvif.org/ver10/events/wsdl";
inline constexpr char wsnt_ns[] = "http://docs.oasis-open.org/wsn/b-2";
// The name recorded on each of its requests.
inline constexpr char service_name[] = "event";

extern const core::service descriptor;

// Its capabilities (GetServiceCapabilities), in the context; nullptr when
// out of memory.
tev__Capabilities *capabilities(struct soap *soap);
// Its capability document for GetServices (g_free).
char *capability_document();
// Its part of GetCapabilities: Events, with the address and what it supports.
int capabilities_part(struct soap *soap, struct tt__Capabilities *caps, const char *xaddr);

} // namespace kivd::event
