// SPDX-License-Identifier: LGPL-2.1-or-later
// The PTZ service's descriptor: served where the camera has a PTZ camera it
// may use, at the library's PTZ path.
#include "kivutil.h"
#include "services/ptz/operations.h"
#include "services/ptz/ptz.h"

namespace kivd::ptz {
namespace {

constexpr const char *type_scopes[] = {"type/ptz"};

} // namespace

const core::service descriptor = {
    .name = service_name,
    .ns = ns,
    .file = "ptz.conf",
    .xaddr_path = kiv_util_ptz_xaddr_path,
    .operations = operations,
    .capabilities = capability_document,
    .category = "PTZ",
    .capabilities_part = capabilities_part,
    .type_scopes = type_scopes,
    .available = available,
};

} // namespace kivd::ptz
