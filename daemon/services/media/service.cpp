// SPDX-License-Identifier: LGPL-2.1-or-later
// The media service's descriptor: a device that streams video is a network
// video transmitter.
#include "kivutil.h"
#include "services/media/media.h"
#include "services/media/operations.h"

namespace kivd::media {
namespace {

constexpr const char *type_scopes[] = {"type/video_encoder", "type/Network_Video_Transmitter"};

constexpr core::route routes[] = {
    {.method = "GET", .path = snapshot_path, .access = core::access_class::read_media, .answer = snapshot_answer},
};

} // namespace

const core::service descriptor = {
    .name = service_name,
    .ns = ns,
    .file = "media.conf",
    .xaddr_path = kiv_util_media_xaddr_path,
    .operations = operations,
    .capabilities = capability_document,
    .category = "Media",
    .capabilities_part = capabilities_part,
    .type_scopes = type_scopes,
    .routes = routes,
    .rtsp_port = tunnel_port,
    .start = tunnel_start,
};

} // namespace kivd::media
