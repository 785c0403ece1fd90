// SPDX-License-Identifier: LGPL-2.1-or-later
// The device I/O service's descriptor. It shares the services path with
// media, and has no GetCapabilities category of its own: it comes with All.
#include "services/deviceio/deviceio.h"
#include "kivutil.h"
#include "services/deviceio/operations.h"

namespace kivd::deviceio {

const core::service descriptor = {
    .name = service_name,
    .ns = ns,
    .file = "deviceio.conf",
    .xaddr_path = kiv_util_media_xaddr_path,
    .operations = operations,
    .capabilities = capability_document,
    .category = nullptr,
    .capabilities_part = capabilities_part,
    .type_scopes = {},
};

} // namespace kivd::deviceio
