// SPDX-License-Identifier: LGPL-2.1-or-later
// The media service's synchronization points: the camera makes the next
// frame of the profile's stream a key frame, for every client watching it.
// Media2 asks through the same function.
#include <glib.h>

#include "services/media/configuration.h"
#include "dbus_peers.h"
#include "camera/link.h"
#include "holders.h"
#include "kivutil.h"
#include "onvifdH.h"

using namespace kivd;

namespace kivd::media {

namespace peer = kiv::peers::streams;

int set_synchronization_point(struct soap *soap, const char *token) {
  std::optional<Media> media;
  const camera::Profile *p = nullptr;
  if (int rc = begin_profile_operation(soap, media, token, p); rc != SOAP_OK)
    return rc;
  // A profile without a stream has nothing to synchronize.
  if (p->encoder.empty() || p->path.empty() || !g_utf8_validate(p->token.c_str(), -1, nullptr))
    return SOAP_OK;
  camera::link::Reply reply =
      camera::link::call(peer::bus_name, peer::object_path, peer::interface, peer::set_synchronization_point,
                         g_variant_new("(s)", p->token.c_str()), "()");
  if (!reply) {
    g_info("no synchronization point in profile %s: %s", p->token.c_str(), reply.message.c_str());
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The camera's streams did not answer");
    return SOAP_FAULT;
  }
  return SOAP_OK;
}

} // namespace kivd::media

int __trt__SetSynchronizationPoint(struct soap *soap, struct _trt__SetSynchronizationPoint *request,
                                   struct _trt__SetSynchronizationPointResponse *) {
  return media::set_synchronization_point(soap, request->ProfileToken);
}
