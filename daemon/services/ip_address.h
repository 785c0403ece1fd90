/* SPDX-License-Identifier: LGPL-2.1-or-later */
// An address of the camera model as the schema's IPAddress record, which
// the device's DNS servers and a media encoder's multicast group share.
#pragma once

#include "camera/camera.h"
#include "kivutil.h"
#include "onvifdH.h"

namespace kivd::services {

// Fills out with a copy of the address in the context; false when out of
// memory.
inline bool ip_address(struct soap *soap, const camera::Address &a, tt__IPAddress *out) {
  out->Type = a.ipv6 ? tt__IPType__IPv6 : tt__IPType__IPv4;
  char *text = xsoap_strdup(soap, a.text.c_str());
  (a.ipv6 ? out->IPv6Address : out->IPv4Address) = text;
  return text != nullptr;
}

} // namespace kivd::services
