// SPDX-License-Identifier: LGPL-2.1-or-later
// The event service's descriptor.
#include "services/event/event.h"
#include "kivutil.h"
#include "services/event/operations.h"

namespace kivd::event {

const core::service descriptor = {
    .name = service_name,
    .ns = ns,
    .file = "event.conf",
    .xaddr_path = kiv_util_event_xaddr_path,
    .operations = operations,
    .capabilities = capability_document,
    .category = "Events",
    .capabilities_part = capabilities_part,
    .type_scopes = {},
};

} // namespace kivd::event
