// SPDX-License-Identifier: LGPL-2.1-or-later
// The media service's streaming: the RTSP address of a profile's stream.
#include <glib.h>

#include <cstring>
#include <string>

#include "context.h"
#include "kivutil.h"
#include "media.h"
#include "onvifdH.h"
#include "server.h"
#include "configuration.h"

using media::Media;

namespace {

// The host of the service address ("http://HOST[:PORT]": the address the
// connection arrived on, never what the request names), brackets kept
// around an IPv6 address; "" when there is none.
std::string request_host(struct soap *soap) {
  const gchar *prefix = kiv_get_wsscheme_addr_userdata(soap);
  const char *host = prefix != nullptr ? strstr(prefix, "://") : nullptr;
  if (host == nullptr)
    return "";
  host += 3;
  size_t len = host[0] == '[' ? strcspn(host, "]") + 1 : strcspn(host, ":/");
  return std::string(host, strnlen(host, len));
}

} // namespace

int __trt__GetStreamUri(struct soap *soap, struct _trt__GetStreamUri *request,
                        struct _trt__GetStreamUriResponse *response) {
  std::optional<Media> media;
  const camera::Profile *p = nullptr;
  if (int rc = media::begin_profile_operation(soap, media, request->ProfileToken, p); rc != SOAP_OK)
    return rc;
  // RTP over RTSP, unicast: over UDP, TCP or interleaved in the RTSP
  // connection. Neither multicast nor RTSP tunnelled in HTTP is served.
  const tt__StreamSetup *setup = request->StreamSetup;
  if (setup == nullptr || setup->Stream != tt__StreamType__RTP_Unicast || setup->Transport == nullptr ||
      setup->Transport->Protocol == tt__TransportProtocol__HTTP) {
    soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_INVALID_STREAM_SETUP, nullptr);
    return SOAP_FAULT;
  }
  std::optional<camera::Rtsp> rtsp = camera::rtsp();
  if (!rtsp.has_value())
    return media::media_unreadable(soap);
  std::string host = request_host(soap);
  if (!rtsp->enabled || p->encoder.empty() || p->path.empty() || host.empty()) {
    soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_INVALID_STREAM_SETUP, "The profile has no stream on this device");
    return SOAP_FAULT;
  }
  std::string uri = "rtsp://" + host + ":" + std::to_string(rtsp->port) + (p->path[0] == '/' ? "" : "/") + p->path;
  auto *media_uri = services::context_new<tt__MediaUri>(soap);
  if (media_uri == nullptr || (media_uri->Uri = xsoap_strdup(soap, uri.c_str())) == nullptr ||
      (media_uri->Timeout =
           xsoap_strdup(soap, media->configuration().encoders.at(p->encoder).session_timeout.c_str())) == nullptr)
    return soap->error = SOAP_EOM;
  media_uri->InvalidAfterConnect = false;
  media_uri->InvalidAfterReboot = false;
  response->MediaUri = media_uri;
  return SOAP_OK;
}
