/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The device I/O service at "/onvif/services": what its files share.
#pragma once

#include <optional>

#include "core/service.h"

struct soap;
struct tmd__Capabilities;

namespace kivd::deviceio {

inline constexpr char ns[] = "http://www.onvif.org/ver10/deviceIO/wsdl";
// The name recorded on each of its requests.
inline constexpr char service_name[] = "deviceio";

extern const core::service descriptor;

// The video sources (0 to n-1, as the media services name them) and the
// audio sources the device serves; nullopt when the camera cannot be read.
std::optional<int> video_source_count();
// The camera's microphone where the media service streams audio; none
// until it does, whatever the camera's parameters say.
int audio_source_count();

// Its capabilities (GetServiceCapabilities): the device's I/O counts, in the
// context; nullptr when out of memory.
tmd__Capabilities *capabilities(struct soap *soap);
// Its capability document for GetServices (g_free).
char *capability_document();
// Its part of GetCapabilities: Extension.DeviceIO, with the same counts.
int capabilities_part(struct soap *soap, struct tt__Capabilities *caps, const char *xaddr);

} // namespace kivd::deviceio
