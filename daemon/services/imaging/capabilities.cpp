// SPDX-License-Identifier: LGPL-2.1-or-later
// The imaging service's capabilities, in its own answer and in the Imaging
// part of GetCapabilities.
#include <glib.h>

#include "services/capability_document.h"
#include "services/context.h"
#include "services/imaging/imaging.h"
#include "kivutil.h"
#include "onvifdH.h"

using namespace kivd;

using services::context_value;

namespace kivd::imaging {

// Used by the operation's handler below and by the capability document, so both say the same.
// Everything is made in the soap context, so returning nullptr halfway leaves nothing for the
// caller to free.
timg__Capabilities *capabilities(struct soap *soap) {
  auto *caps = services::context_new<timg__Capabilities>(soap);
  if (caps == nullptr)
    return nullptr;
  // No image stabilization and no imaging presets.
  caps->ImageStabilization = context_value(soap, false);
  // The fields are pointers because they are optional: a pointer to false is written out as
  // "false", while nullptr would leave the attribute out.
  caps->Presets = context_value(soap, false);
  if (caps->ImageStabilization == nullptr || caps->Presets == nullptr)
    return nullptr;
  return caps;
}

char *capability_document() {
  return services::capability_document<timg__Capabilities, capabilities, soap_serialize_timg__Capabilities,
                                       soap_put_timg__Capabilities>("timg", ns, "timg:Capabilities");
}

// The address is stored as a pointer, not copied, so xaddr has to live until caps has been
// serialized. Imaging is set last, so a failed allocation leaves caps as it was.
int capabilities_part(struct soap *soap, struct tt__Capabilities *caps, const char *xaddr) {
  auto *part = services::context_new<tt__ImagingCapabilities>(soap);
  if (part == nullptr)
    return SOAP_EOM;
  part->XAddr = const_cast<char *>(xaddr);
  caps->Imaging = part;
  return SOAP_OK;
}

} // namespace kivd::imaging

int __timg__GetServiceCapabilities(struct soap *soap, struct _timg__GetServiceCapabilities *,
                                   struct _timg__GetServiceCapabilitiesResponse *response) {
  if ((response->Capabilities = imaging::capabilities(soap)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}
