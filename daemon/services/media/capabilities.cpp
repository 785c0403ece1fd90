// SPDX-License-Identifier: LGPL-2.1-or-later
// The media service's capabilities: its own, and its part of GetCapabilities.
// Both carry the same RTP streaming capabilities.
#include "camera/camera.h"
#include "services/capability_document.h"
#include "services/context.h"
#include "kivutil.h"
#include "services/media/media.h"
#include "onvifdH.h"

using namespace kivd;

using services::context_new;

namespace {

// The RTP capabilities, into either record that carries them
// (trt:StreamingCapabilities, tt:RealTimeStreamingCapabilities): RTP over
// UDP, TCP and RTSP, never multicast.
template <typename T>
T *rtp_capabilities(struct soap *soap) {
  auto *streaming = context_new<T>(soap);
  bool *yes = services::context_value(soap, true), *no = services::context_value(soap, false);
  if (streaming == nullptr || yes == nullptr || no == nullptr)
    return nullptr;
  streaming->RTPMulticast = no;
  streaming->RTP_USCORETCP = yes;
  streaming->RTP_USCORERTSP_USCORETCP = yes;
  return streaming;
}

} // namespace

namespace kivd::media {

trt__Capabilities *capabilities(struct soap *soap) {
  auto *caps = context_new<trt__Capabilities>(soap);
  auto *profiles = context_new<trt__ProfileCapabilities>(soap);
  auto *streaming = rtp_capabilities<trt__StreamingCapabilities>(soap);
  bool *yes = services::context_value(soap, true);
  int *most = services::context_value(soap, static_cast<int>(camera::max_profiles));
  if (caps == nullptr || profiles == nullptr || streaming == nullptr || yes == nullptr || most == nullptr)
    return nullptr;
  // The camera's own profiles and those created count alike.
  profiles->MaximumNumberOfProfiles = most;
  caps->trt__ProfileCapabilities = profiles;
  caps->trt__StreamingCapabilities = streaming;
  // Every profile with a video source has a snapshot address.
  caps->SnapshotUri = yes;
  return caps;
}

char *capability_document() {
  return services::capability_document<trt__Capabilities, capabilities, soap_serialize_trt__Capabilities,
                                       soap_put_trt__Capabilities>("trt", ns, "trt:Capabilities");
}

int capabilities_part(struct soap *soap, struct tt__Capabilities *caps, const char *xaddr) {
  auto *part = context_new<tt__MediaCapabilities>(soap);
  auto *streaming = rtp_capabilities<tt__RealTimeStreamingCapabilities>(soap);
  if (part == nullptr || streaming == nullptr)
    return SOAP_EOM;
  part->XAddr = const_cast<char *>(xaddr);
  part->StreamingCapabilities = streaming;
  caps->Media = part;
  return SOAP_OK;
}

} // namespace kivd::media

int __trt__GetServiceCapabilities(struct soap *soap, struct _trt__GetServiceCapabilities *,
                                  struct _trt__GetServiceCapabilitiesResponse *response) {
  if ((response->Capabilities = media::capabilities(soap)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}
