// SPDX-License-Identifier: LGPL-2.1-or-later
// The PTZ service's capabilities, in its own answer and in the PTZ part of
// GetCapabilities.
#include "services/capability_document.h"
#include "services/context.h"
#include "camera/facts.h"
#include "camera/link.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "services/ptz/ptz.h"

using namespace kivd;

using services::context_value;

namespace kivd::ptz {

// A daemon that cannot reach the bus cannot reach a head either: it serves
// no PTZ, and asks the camera's parameters nothing.
bool available() { return camera::link::start() && !camera::facts::ptz()->disabled; }

tptz__Capabilities *capabilities(struct soap *soap) {
  auto *caps = services::context_new<tptz__Capabilities>(soap);
  if (caps == nullptr)
    return nullptr;
  // No image flip or reversal; the status has both the move status and the
  // position.
  caps->EFlip = context_value(soap, false);
  caps->Reverse = context_value(soap, false);
  caps->GetCompatibleConfigurations = context_value(soap, true);
  caps->MoveStatus = context_value(soap, true);
  caps->StatusPosition = context_value(soap, true);
  if (caps->EFlip == nullptr || caps->Reverse == nullptr || caps->GetCompatibleConfigurations == nullptr ||
      caps->MoveStatus == nullptr || caps->StatusPosition == nullptr)
    return nullptr;
  return caps;
}

char *capability_document() {
  return services::capability_document<tptz__Capabilities, capabilities, soap_serialize_tptz__Capabilities,
                                       soap_put_tptz__Capabilities>("tptz", ns, "tptz:Capabilities");
}

int capabilities_part(struct soap *soap, struct tt__Capabilities *caps, const char *xaddr) {
  auto *part = services::context_new<tt__PTZCapabilities>(soap);
  if (part == nullptr)
    return SOAP_EOM;
  part->XAddr = const_cast<char *>(xaddr);
  caps->PTZ = part;
  return SOAP_OK;
}

} // namespace kivd::ptz

int __tptz__GetServiceCapabilities(struct soap *soap, struct _tptz__GetServiceCapabilities *,
                                   struct _tptz__GetServiceCapabilitiesResponse *response) {
  if ((response->Capabilities = ptz::capabilities(soap)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}
