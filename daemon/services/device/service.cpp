// SPDX-License-Identifier: LGPL-2.1-or-later
// The device service's descriptor.
#include "services/device/device.h"
#include "discovery/discovery.h"
#include "kivutil.h"
#include "services/device/operations.h"

namespace kivd::device {
namespace {

// The front page is served before any login, hence pre_auth. The array has static storage, so the
// descriptor below can refer to it for as long as the program runs.
constexpr core::route routes[] = {
    {.method = "GET", .path = "/", .access = core::access_class::pre_auth, .answer = front_page_answer},
};

} // namespace

// Ties the service's parts together for the core. The designated initializers must stay in the
// order in which core::service declares its members, or C++ rejects them. operations is given as a
// function, so the table is fetched by a call and not copied here.
const core::service descriptor = {
    .name = service_name,
    .ns = ns,
    .file = "device.conf",
    .xaddr_path = kiv_util_device_xaddr_path,
    .operations = operations,
    .capabilities = capability_document,
    .category = "Device",
    .capabilities_part = capabilities_part,
    .type_scopes = {},
    .routes = routes,
    // The WS-Discovery responder and its thread.
    .start = discovery::start,
    .stop = discovery::stop,
};

} // namespace kivd::device
