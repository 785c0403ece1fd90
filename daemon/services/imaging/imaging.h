/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The imaging service: what its files share. Each video source (by its
// token) has the imaging settings the emulated camera keeps for it.
#pragma once

#include "holders.h"
#include "link.h"
#include "service.h"

struct soap;
struct timg__Capabilities;
struct tt__Capabilities;

namespace imaging {

inline constexpr char ns[] = "http://www.onvif.org/ver20/imaging/wsdl";
// The name recorded on each of its requests.
inline constexpr char service_name[] = "imaging";

extern const core::service descriptor;

// Its capabilities (GetServiceCapabilities), in the context; nullptr when
// out of memory.
timg__Capabilities *capabilities(struct soap *soap);
// Its capability document for GetServices (g_free).
char *capability_document();
// Its part of GetCapabilities: Imaging with its address.
int capabilities_part(struct soap *soap, struct tt__Capabilities *caps, const char *xaddr);

// The reply of a call to the camera's imaging settings, or nullptr with the
// imaging fault of its error built.
kiv::variant_unique answered(struct soap *soap, camera::link::Reply r);
// The settings of source (a{sv}), or nullptr with the fault built.
kiv::variant_unique settings(struct soap *soap, const char *source);

} // namespace imaging
