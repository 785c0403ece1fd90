// SPDX-License-Identifier: LGPL-2.1-or-later
// The media profiles' PTZ configurations: the one a profile holds, and
// adding and removing it. A profile names its configuration in the camera's
// parameter root.Media.Profile.<token>.PTZConfiguration; configuration n
// moves PTZ node n, on video source n - 1.
#include <glib.h>

#include "camera/camera.h"
#include "services/media/configuration.h"
#include "camera/facts.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "camera/parameters.h"
#include "services/ptz/ptz.h"

using namespace kivd;

namespace {

int media_fault(struct soap *soap, int row, const char *detail = nullptr) {
  soap_fault_media_service(soap, row, detail);
  return SOAP_FAULT;
}

// The video source token that node n is on.
std::string node_source(int node) { return std::to_string(node - 1); }

int set_profile_ptz(struct soap *soap, const std::string &profile, const char *token) {
  if (!camera::write(camera::param::profile(profile, "PTZConfiguration"), token)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The profile could not be changed");
    return SOAP_FAULT;
  }
  return SOAP_OK;
}

} // namespace

namespace kivd::media {

tt__PTZConfiguration *ptz_configuration(struct soap *soap, const camera::MediaConfiguration &media,
                                        const camera::Profile &p) {
  int node = ptz::node_of_configuration_token(p.ptz.c_str());
  if (node == 0)
    return nullptr;
  int count = 0;
  for (const camera::Profile &other : media.profiles)
    if (other.ptz == p.ptz)
      count++;
  // A head that does not answer leaves the profile without its PTZ part;
  // the PTZ service reports the head's faults.
  tt__PTZConfiguration *c = ptz::configuration_record(soap, node, count);
  soap->error = SOAP_OK;
  return c;
}

} // namespace kivd::media

namespace kivd::media {

int add_ptz_configuration(struct soap *soap, const char *profile, const char *token) {
  std::optional<camera::MediaConfiguration> media = camera::media_configuration();
  if (!media.has_value())
    return media::media_unreadable(soap);
  const camera::Profile *p = media->find(profile);
  if (p == nullptr)
    return media_fault(soap, ONVIF_FAULT_MEDIA_NO_PROFILE);
  if (camera::facts::ptz()->disabled)
    return media_fault(soap, ONVIF_FAULT_MEDIA_PTZ_NOT_SUPPORTED);
  int node = ptz::node_of_configuration_token(token);
  if (node == 0)
    return media_fault(soap, ONVIF_FAULT_MEDIA_NO_CONFIG);
  // The head moves the picture of its own source only.
  auto source = media->sources.find(p->source);
  if (source != media->sources.end() && source->second.source_token != node_source(node))
    return media_fault(soap, ONVIF_FAULT_MEDIA_CONFIGURATION_CONFLICT, "The PTZ node is on another video source");
  return set_profile_ptz(soap, p->token, token);
}

int remove_ptz_configuration(struct soap *soap, const char *profile) {
  std::optional<camera::MediaConfiguration> media = camera::media_configuration();
  if (!media.has_value())
    return media::media_unreadable(soap);
  const camera::Profile *p = media->find(profile);
  if (p == nullptr)
    return media_fault(soap, ONVIF_FAULT_MEDIA_NO_PROFILE);
  return set_profile_ptz(soap, p->token, "");
}

} // namespace kivd::media

int __trt__AddPTZConfiguration(struct soap *soap, struct _trt__AddPTZConfiguration *request,
                               struct _trt__AddPTZConfigurationResponse *) {
  return media::add_ptz_configuration(soap, request->ProfileToken, request->ConfigurationToken);
}

int __trt__RemovePTZConfiguration(struct soap *soap, struct _trt__RemovePTZConfiguration *request,
                                  struct _trt__RemovePTZConfigurationResponse *) {
  return media::remove_ptz_configuration(soap, request->ProfileToken);
}
