// SPDX-License-Identifier: LGPL-2.1-or-later
// The event service's descriptor.
#include "services/event/event.h"
#include "kivutil.h"
#include "services/event/operations.h"
#include "services/event/subscriptions.h"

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
    // The thread that matches the content filters and ends expired
    // subscriptions, and the push threads.
    .start = start,
    .stop = stop,
};

} // namespace kivd::event
