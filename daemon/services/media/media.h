/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The media service at "/onvif/services": what its files share.
#pragma once

#include <string>

#include "core/service.h"

struct soap;
struct trt__Capabilities;

namespace kivd::media {

inline constexpr char ns[] = "http://www.onvif.org/ver10/media/wsdl";
// The name recorded on each of its requests.
inline constexpr char service_name[] = "media";

extern const core::service descriptor;

// Below it, a profile's token (percent-encoded) names its snapshot.
inline constexpr char snapshot_path[] = "/onvif/snapshot/";
// The answer to a GET of a snapshot, token as it came in the path: the
// JPEG of the profile, at its encoder's resolution; an HTTP error when
// there is none. Blocks.
std::string snapshot_answer(const std::string &token, bool close);

// The camera's RTSP server, for RTSP tunnelled in HTTP on the web
// service's port (core/rtsp_tunnel.h): its port, from the camera model
// while it is current, else as last read; false when streaming is off or
// the server was never read. Never blocks, but for tunnel_start, which reads
// it once before the first request.
bool tunnel_port(int &port);
void tunnel_start();

// Its capabilities (GetServiceCapabilities), in the context; nullptr when
// out of memory.
trt__Capabilities *capabilities(struct soap *soap);
// Its capability document for GetServices (g_free).
char *capability_document();
// Its part of GetCapabilities: Media, with its streaming capabilities.
int capabilities_part(struct soap *soap, struct tt__Capabilities *caps, const char *xaddr);

} // namespace kivd::media
