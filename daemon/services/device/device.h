/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The device service at "/onvif/device_service": what its files share and
// what the rest of the daemon uses of it.
#pragma once

#include <string>

#include "core/service.h"

struct soap;
struct tds__DeviceServiceCapabilities;

namespace kivd::device {

inline constexpr char ns[] = "http://www.onvif.org/ver10/device/wsdl";
// The name recorded on each of its requests.
inline constexpr char service_name[] = "device";

extern const core::service descriptor;

// Its capabilities (GetServiceCapabilities), in the context; nullptr when
// out of memory.
tds__DeviceServiceCapabilities *capabilities(struct soap *soap);
// Its capability document for GetServices (g_free).
char *capability_document();
// Its part of GetCapabilities: Device, with its I/O counts.
int capabilities_part(struct soap *soap, struct tt__Capabilities *caps, const char *xaddr);

// The page at "/" (an HTTP route, open to everyone): the device's name,
// its services' paths and how to connect a client; 404 for anything below.
std::string front_page_answer(const std::string &item, bool close);

// The HTTP Digest algorithms the device supports, as HashingAlgorithms
// writes them ("MD5 SHA-256").
std::string supported_hashing_algorithms();
// Reads the algorithms last set with SetHashingAlgorithm from state_dir into
// the daemon's authenticator, and keeps them there from now on. False with
// error when the file is there but cannot be read.
bool start_hashing_algorithms(const std::string &state_dir, std::string &error);
// The algorithms back to the default order (a factory default); false when
// the state file cannot be written.
bool reset_hashing_algorithms();

} // namespace kivd::device
