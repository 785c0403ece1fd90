// SPDX-License-Identifier: LGPL-2.1-or-later
// The media2 service's profiles: those of the media configuration, each
// with the configurations of the types asked for.
#include <glib.h>

#include "services/media/configuration.h"
#include "services/context.h"
#include "services/media2/encoder2.h"
#include "kivutil.h"
#include "onvifdH.h"

using namespace kivd;

using media::Media;
using services::context_new;

namespace {

struct Wanted {
  bool source = false, encoder = false, ptz = false;
};

Wanted wanted_types(const struct _tr2__GetProfiles *request) {
  Wanted w;
  for (int i = 0; i < request->__sizeType; i++) {
    const char *t = request->Type[i];
    bool all = g_strcmp0(t, "All") == 0;
    w.source = w.source || all || g_strcmp0(t, "VideoSource") == 0;
    w.encoder = w.encoder || all || g_strcmp0(t, "VideoEncoder") == 0;
    w.ptz = w.ptz || all || g_strcmp0(t, "PTZ") == 0;
  }
  return w;
}

bool profile_record(struct soap *soap, const Media &media, const camera::Profile &p, Wanted w, tr2__MediaProfile *out) {
  bool *fixed = services::context_value(soap, p.fixed);
  if (fixed == nullptr || (out->token = xsoap_strdup(soap, p.token.c_str())) == nullptr ||
      (out->Name = xsoap_strdup(soap, p.name.c_str())) == nullptr)
    return false;
  // The camera's own profiles are fixed; those created can be deleted.
  out->fixed = fixed;
  if (!w.source && !w.encoder && !w.ptz)
    return true;
  auto *set = context_new<tr2__ConfigurationSet>(soap);
  if (set == nullptr)
    return false;
  if (w.source && !p.source.empty())
    set->VideoSource = media.sources().at(p.source);
  if (w.encoder && !p.encoder.empty() && (set->VideoEncoder = media2::encoder_record(soap, media, p.encoder)) == nullptr)
    return false;
  if (w.ptz)
    set->PTZ = media::ptz_configuration(soap, media.configuration(), p);
  out->Configurations = set;
  return true;
}

} // namespace

int __tr2__GetProfiles(struct soap *soap, struct _tr2__GetProfiles *request, struct _tr2__GetProfilesResponse *response) {
  std::optional<Media> media;
  if (int rc = media::begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  // Pointers into the model owned by media, so media must stay alive and unchanged until the
  // records are built.
  std::vector<const camera::Profile *> chosen;
  if (request->Token != nullptr) {
    const camera::Profile *p = media->configuration().find(request->Token);
    if (p == nullptr) {
      soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_NO_PROFILE, nullptr);
      return SOAP_FAULT;
    }
    chosen.push_back(p);
  } else {
    for (const camera::Profile &p : media->configuration().profiles)
      chosen.push_back(&p);
  }
  auto *profiles = services::context_array<tr2__MediaProfile>(soap, chosen.size());
  if (profiles == nullptr)
    return soap->error = SOAP_EOM;
  Wanted w = wanted_types(request);
  for (size_t i = 0; i < chosen.size(); i++)
    if (!profile_record(soap, *media, *chosen[i], w, &profiles[i]))
      return soap->error = SOAP_EOM;
  response->__sizeProfiles = static_cast<int>(chosen.size());
  response->Profiles = profiles;
  return SOAP_OK;
}
