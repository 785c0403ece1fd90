// SPDX-License-Identifier: LGPL-2.1-or-later
// The media2 service's capabilities: the configurations its profiles hold,
// RTSP streaming (unicast, also interleaved in the RTSP connection) and
// snapshots.
#include "camera/camera.h"
#include "services/capability_document.h"
#include "services/context.h"
#include "kivutil.h"
#include "services/media2/media2.h"
#include "onvifdH.h"

using namespace kivd;

using services::context_new;
using services::context_value;

namespace kivd::media2 {

// Optional elements are pointers in the generated types, so each value set here needs storage on
// the soap context. Flags with the same value share one bool: writing through RTSPStreaming would
// also change SnapshotUri.
tr2__Capabilities2 *capabilities(struct soap *soap) {
  auto *caps = context_new<tr2__Capabilities2>(soap);
  auto *profiles = context_new<tr2__ProfileCapabilities>(soap);
  auto *streaming = context_new<tr2__StreamingCapabilities>(soap);
  bool *yes = context_value(soap, true), *no = context_value(soap, false);
  int *most = context_value(soap, static_cast<int>(camera::max_profiles));
  // The order of the tests matters: the copy into profiles->ConfigurationsSupported comes last, so
  // it runs only once profiles is known not to be null.
  if (caps == nullptr || profiles == nullptr || streaming == nullptr || yes == nullptr || no == nullptr ||
      most == nullptr || (profiles->ConfigurationsSupported = xsoap_strdup(soap, "VideoSource VideoEncoder")) == nullptr)
    return nullptr;
  // The camera's own profiles and those created count alike.
  profiles->MaximumNumberOfProfiles = most;
  streaming->RTSPStreaming = yes;
  streaming->RTPMulticast = no;
  // In gSOAP's names _USCORE stands for an underscore of the XML name, so this is the attribute
  // RTP_RTSP_TCP.
  streaming->RTP_USCORERTSP_USCORETCP = yes;
  caps->ProfileCapabilities = profiles;
  caps->StreamingCapabilities = streaming;
  caps->SnapshotUri = yes;
  return caps;
}

// The document is built from the same capabilities() that answers GetServiceCapabilities, so a
// change there reaches both answers.
char *capability_document() {
  return services::capability_document<tr2__Capabilities2, capabilities, soap_serialize_tr2__Capabilities2,
                                       soap_put_tr2__Capabilities2>("tr2", ns, "tr2:Capabilities");
}

} // namespace kivd::media2

int __tr2__GetServiceCapabilities(struct soap *soap, struct _tr2__GetServiceCapabilities *,
                                  struct _tr2__GetServiceCapabilitiesResponse *response) {
  // A null result means memory ran out, and it is only here that this becomes a soap error.
  if ((response->Capabilities = media2::capabilities(soap)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}
