// SPDX-License-Identifier: LGPL-2.1-or-later
// The media2 service's descriptor. It shares the services path, and has no
// GetCapabilities category (that call predates it); the media service's
// type scopes already say what the device is.
#include "kivutil.h"
#include "services/media2/media2.h"
#include "services/media2/operations.h"

namespace kivd::media2 {

const core::service descriptor = {
    .name = service_name,
    .ns = ns,
    .file = "media2.conf",
    .xaddr_path = kiv_util_media_xaddr_path,
    .operations = operations,
    .capabilities = capability_document,
    .category = nullptr,
    .capabilities_part = nullptr,
    .type_scopes = {},
};

} // namespace kivd::media2
