/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The imaging service: what its files share. Each video source (by its
// token) has the imaging settings the emulated camera keeps for it.
#pragma once

#include "holders.h"
#include "camera/facts.h"
#include "camera/link.h"
#include "core/service.h"

struct soap;
struct timg__Capabilities;
struct tt__Capabilities;

namespace kivd::imaging {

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

// The imaging fault of an error of the camera's imaging settings
// (SOAP_FAULT).
int camera_fault(struct soap *soap, camera::link::Error error, const std::string &message);
// The settings of source, or nullptr with the fault built.
std::shared_ptr<const camera::facts::ImagingSettings> settings(struct soap *soap, const char *source);

} // namespace kivd::imaging
