/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The media2 service at "/onvif/services": what its files share. It serves
// the media service's camera model through the media service's own code
// (services/media/configuration.h), so that both read and write the same.
#pragma once

#include "core/service.h"

struct soap;
struct tr2__Capabilities2;

namespace kivd::media2 {

inline constexpr char ns[] = "http://www.onvif.org/ver20/media/wsdl";
// The name recorded on each of its requests.
inline constexpr char service_name[] = "media2";

extern const core::service descriptor;

// Its capabilities (GetServiceCapabilities), in the context; nullptr when
// out of memory.
tr2__Capabilities2 *capabilities(struct soap *soap);
// Its capability document for GetServices (g_free).
char *capability_document();

} // namespace kivd::media2
