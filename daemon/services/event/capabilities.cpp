// SPDX-License-Identifier: LGPL-2.1-or-later
// The event service's capabilities: pull points and WS-BaseNotification
// subscriptions up to the subscription limit, no subscription policies, no
// pausing and no persistent storage.
#include "services/capability_document.h"
#include "services/context.h"
#include "services/event/event.h"
#include "services/event/faults.h"
#include "onvifdH.h"
#include "services/event/subscriptions.h"

using namespace kivd;

using services::context_value;

namespace kivd::event {

// The optional attributes are pointers, where null means not stated. An explicit false therefore
// needs an allocated value too, and one check after the last of them covers all five allocations.
tev__Capabilities *capabilities(struct soap *soap) {
  auto *caps = services::context_new<tev__Capabilities>(soap);
  if (caps == nullptr)
    return nullptr;
  caps->WSSubscriptionPolicySupport = context_value(soap, false);
  caps->WSPausableSubscriptionManagerInterfaceSupport = context_value(soap, false);
  // The one subscription limit is reported for both kinds, notification producers and pull points.
  caps->MaxNotificationProducers = context_value(soap, static_cast<int>(max_subscriptions));
  caps->MaxPullPoints = context_value(soap, static_cast<int>(max_subscriptions));
  caps->PersistentNotificationStorage = context_value(soap, false);
  if (caps->WSSubscriptionPolicySupport == nullptr || caps->WSPausableSubscriptionManagerInterfaceSupport == nullptr ||
      caps->MaxNotificationProducers == nullptr || caps->MaxPullPoints == nullptr ||
      caps->PersistentNotificationStorage == nullptr)
    return nullptr;
  return caps;
}

// Builds the document from the same capabilities function the request handler uses, so the two
// answers cannot drift apart.
char *capability_document() {
  return services::capability_document<tev__Capabilities, capabilities, soap_serialize_tev__Capabilities,
                                       soap_put_tev__Capabilities>("tev", ns, "tev:Capabilities");
}

int capabilities_part(struct soap *soap, struct tt__Capabilities *caps, const char *xaddr) {
  auto *ev = services::context_new<tt__EventCapabilities>(soap);
  if (ev == nullptr)
    return SOAP_EOM;
  // The address is stored without a copy, so the caller's string has to last until the answer has
  // been written. The cast is there only because the generated field is not const.
  ev->XAddr = const_cast<char *>(xaddr);
  ev->WSSubscriptionPolicySupport = false;
  ev->WSPullPointSupport = true;
  ev->WSPausableSubscriptionManagerInterfaceSupport = false;
  // The part is attached once it is filled in, so running out of memory leaves the caller's record
  // as it was.
  caps->Events = ev;
  return SOAP_OK;
}

} // namespace kivd::event

int __tev__GetServiceCapabilities(struct soap *soap, struct _tev__GetServiceCapabilities *,
                                  struct _tev__GetServiceCapabilitiesResponse *response) {
  // The failure goes out through the fault helper so that it carries the fault action in its
  // header, as the event service's other errors do.
  if ((response->Capabilities = event::capabilities(soap)) == nullptr)
    return event::fault::answered(soap, soap->error = SOAP_EOM);
  return event::reply_header(soap, "http://www.onvif.org/ver10/events/wsdl/EventPortType/GetServiceCapabilitiesResponse");
}
