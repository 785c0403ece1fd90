// SPDX-License-Identifier: LGPL-2.1-or-later
// The empty service: its descriptor, its one operation and its capabilities.
#include "services/example/example.h"

#include "kivutil.h"
#include "onvifdH.h"
#include "services/capability_document.h"
#include "services/context.h"

using namespace kivd;

namespace kivd::example {
namespace {

// Operation rows are looked up by binary search on their names; a single row is in order by
// itself, but a second one has to be placed in sorted position.
constexpr core::operation rows[] = {
    {.name = "GetServiceCapabilities", .access = core::access_class::pre_auth, .served = true, .where = core::runs::on_loop},
};

// Sets no field of its own, so the client gets an element without particulars. The operation's
// answer and the document for GetServices both come through here and cannot differ.
tex__Capabilities *capabilities(struct soap *soap) { return services::context_new<tex__Capabilities>(soap); }

} // namespace

std::span<const core::operation> operations() { return rows; }

char *capability_document() {
  return services::capability_document<tex__Capabilities, capabilities, soap_serialize_tex__Capabilities,
                                       soap_put_tex__Capabilities>("tex", ns, "tex:Capabilities");
}

// With no category and no capabilities_part the service adds nothing to GetCapabilities; clients
// find it through GetServices.
const core::service descriptor = {
    .name = service_name,
    .ns = ns,
    .file = "example.conf",
    .xaddr_path = kiv_util_media_xaddr_path,
    .operations = operations,
    .capabilities = capability_document,
    .category = nullptr,
    .capabilities_part = nullptr,
    .type_scopes = {},
};

} // namespace kivd::example

int __tex__GetServiceCapabilities(struct soap *soap, struct _tex__GetServiceCapabilities *,
                                  struct _tex__GetServiceCapabilitiesResponse *response) {
  // nullptr can only mean that memory ran out here.
  if ((response->Capabilities = example::capabilities(soap)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}
