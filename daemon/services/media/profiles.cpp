// SPDX-License-Identifier: LGPL-2.1-or-later
// The media service's profiles.
#include "services/context.h"
#include "kivutil.h"
#include "services/media/media.h"
#include "onvifdH.h"
#include "services/media/configuration.h"

using namespace kivd;

using media::Media;

int __trt__GetProfiles(struct soap *soap, struct _trt__GetProfiles *, struct _trt__GetProfilesResponse *response) {
  std::optional<Media> media;
  if (int rc = media::begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  // This is a reference into the configuration held by media, so media has to outlive the loop.
  const std::vector<camera::Profile> &camera_profiles = media->configuration().profiles;
  size_t n = camera_profiles.size();
  auto *profiles = services::context_array<tt__Profile>(soap, n);
  if (profiles == nullptr)
    return soap->error = SOAP_EOM;
  for (size_t i = 0; i < n; i++) {
    // Each profile is built on its own and then copied by value into the contiguous array the
    // response needs. The copy is shallow: strings and nested parts are shared with the structure
    // that was built.
    const tt__Profile *p = media->profile(camera_profiles[i]);
    if (p == nullptr)
      return soap->error = SOAP_EOM;
    profiles[i] = *p;
  }
  // The count and the array are set together, and only once every profile was built, so a failure
  // leaves no partial list in the response.
  response->__sizeProfiles = static_cast<int>(n);
  response->Profiles = profiles;
  return SOAP_OK;
}

int __trt__GetProfile(struct soap *soap, struct _trt__GetProfile *request, struct _trt__GetProfileResponse *response) {
  std::optional<Media> media;
  // Set by begin_profile_operation; it is dereferenced only after that call returned SOAP_OK.
  const camera::Profile *p = nullptr;
  if (int rc = media::begin_profile_operation(soap, media, request->ProfileToken, p); rc != SOAP_OK)
    return rc;
  if ((response->Profile = media->profile(*p)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}
