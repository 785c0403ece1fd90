// SPDX-License-Identifier: LGPL-2.1-or-later
// The imaging service's descriptor, at the library's imaging path.
#include "services/imaging/imaging.h"
#include "kivutil.h"
#include "services/imaging/operations.h"

namespace kivd::imaging {

const core::service descriptor = {
    .name = service_name,
    .ns = ns,
    .file = "imaging.conf",
    .xaddr_path = kiv_util_imaging_xaddr_path,
    .operations = operations,
    .capabilities = capability_document,
    .category = "Imaging",
    .capabilities_part = capabilities_part,
    .type_scopes = {},
};

} // namespace kivd::imaging
