/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The media service at "/onvif/services": what its files share.
#pragma once

#include "core/service.h"

struct soap;
struct trt__Capabilities;

namespace kivd::media {

inline constexpr char ns[] = "http://www.onvif.org/ver10/media/wsdl";
// The name recorded on each of its requests.
inline constexpr char service_name[] = "media";

extern const core::service descriptor;

// Its capabilities (GetServiceCapabilities), in the context; nullptr when
// out of memory.
trt__Capabilities *capabilities(struct soap *soap);
// Its capability document for GetServices (g_free).
char *capability_document();
// Its part of GetCapabilities: Media, with its streaming capabilities.
int capabilities_part(struct soap *soap, struct tt__Capabilities *caps, const char *xaddr);

} // namespace kivd::media
