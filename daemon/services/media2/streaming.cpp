// SPDX-License-Identifier: LGPL-2.1-or-later
// The media2 service's stream and snapshot addresses: the media service's.
#include <glib.h>

#include "services/media/configuration.h"
#include "kivutil.h"
#include "onvifdH.h"

using namespace kivd;

using media::Media;

int __tr2__GetStreamUri(struct soap *soap, struct _tr2__GetStreamUri *request,
                        struct _tr2__GetStreamUriResponse *response) {
  std::optional<Media> media;
  const camera::Profile *p = nullptr;
  if (int rc = media::begin_profile_operation(soap, media, request->ProfileToken, p); rc != SOAP_OK)
    return rc;
  // RTSP unicast (RTP over UDP, or interleaved: the client chooses in its
  // SETUP) and RTSP tunnelled in HTTP; neither multicast nor RTSPS.
  bool tunnel = g_strcmp0(request->Protocol, "RtspOverHttp") == 0;
  if (!tunnel && g_strcmp0(request->Protocol, "RtspUnicast") != 0 && g_strcmp0(request->Protocol, "RTSP") != 0) {
    soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_INVALID_STREAM_SETUP, nullptr);
    return SOAP_FAULT;
  }
  std::string uri = media::stream_uri(soap, *p, tunnel);
  if (uri.empty())
    return SOAP_FAULT;
  if ((response->Uri = xsoap_strdup(soap, uri.c_str())) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}

int __tr2__GetSnapshotUri(struct soap *soap, struct _tr2__GetSnapshotUri *request,
                          struct _tr2__GetSnapshotUriResponse *response) {
  std::optional<Media> media;
  const camera::Profile *p = nullptr;
  if (int rc = media::begin_profile_operation(soap, media, request->ProfileToken, p); rc != SOAP_OK)
    return rc;
  std::string uri = media::snapshot_uri(soap, *p);
  if (uri.empty())
    return SOAP_FAULT;
  if ((response->Uri = xsoap_strdup(soap, uri.c_str())) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}
