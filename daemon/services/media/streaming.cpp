// SPDX-License-Identifier: LGPL-2.1-or-later
// The media service's streaming: the RTSP address of a profile's stream and
// the HTTP address of its snapshot.
#include <atomic>
#include <string>

#include "camera/model.h"
#include "services/media/configuration.h"
#include "services/context.h"
#include "kivutil.h"
#include "services/media/media.h"
#include "onvifdH.h"

using namespace kivd;

using media::Media;

namespace {

// An address that stays valid however the profile changes (Media.xml,
// GetStreamUri and GetSnapshotUri: PT0S with both flags false).
int answer_uri(struct soap *soap, const std::string &uri, tt__MediaUri *&out) {
  auto *media_uri = services::context_new<tt__MediaUri>(soap);
  if (media_uri == nullptr || (media_uri->Uri = xsoap_strdup(soap, uri.c_str())) == nullptr ||
      (media_uri->Timeout = xsoap_strdup(soap, "PT0S")) == nullptr)
    return soap->error = SOAP_EOM;
  media_uri->InvalidAfterConnect = false;
  media_uri->InvalidAfterReboot = false;
  out = media_uri;
  return SOAP_OK;
}

// The RTSP server's port last read (0: none to reach).
std::atomic<int> last_rtsp_port{0};

void remember_rtsp() {
  std::optional<camera::Rtsp> rtsp = camera::rtsp();
  if (rtsp.has_value())
    last_rtsp_port = rtsp->enabled ? rtsp->port : 0;
}

} // namespace

namespace kivd::media {

bool tunnel_port(int &port) {
  if (camera::model::current())
    remember_rtsp();
  port = last_rtsp_port;
  return port != 0;
}

void tunnel_start() { remember_rtsp(); }

} // namespace kivd::media

int __trt__GetStreamUri(struct soap *soap, struct _trt__GetStreamUri *request,
                        struct _trt__GetStreamUriResponse *response) {
  std::optional<Media> media;
  const camera::Profile *p = nullptr;
  if (int rc = media::begin_profile_operation(soap, media, request->ProfileToken, p); rc != SOAP_OK)
    return rc;
  // RTP over RTSP, unicast: over UDP, TCP, interleaved in the RTSP
  // connection, or that connection tunnelled in HTTP. The camera streams no
  // multicast.
  const tt__StreamSetup *setup = request->StreamSetup;
  if (setup == nullptr || setup->Stream != tt__StreamType__RTP_Unicast || setup->Transport == nullptr) {
    soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_INVALID_STREAM_SETUP, nullptr);
    return SOAP_FAULT;
  }
  std::string uri = media::stream_uri(soap, *p, setup->Transport->Protocol == tt__TransportProtocol__HTTP);
  if (uri.empty())
    return SOAP_FAULT;
  return answer_uri(soap, uri, response->MediaUri);
}

int __trt__GetSnapshotUri(struct soap *soap, struct _trt__GetSnapshotUri *request,
                          struct _trt__GetSnapshotUriResponse *response) {
  std::optional<Media> media;
  const camera::Profile *p = nullptr;
  if (int rc = media::begin_profile_operation(soap, media, request->ProfileToken, p); rc != SOAP_OK)
    return rc;
  std::string uri = media::snapshot_uri(soap, *p);
  if (uri.empty())
    return SOAP_FAULT;
  return answer_uri(soap, uri, response->MediaUri);
}
