// SPDX-License-Identifier: LGPL-2.1-or-later
// Media2's profile changes: the media service's, for the video source,
// encoder and PTZ configurations named by type; a profile created with a list of
// configurations gets them as AddConfiguration adds them.
#include <glib.h>

#include "kivutil.h"
#include "services/media/configuration.h"
#include "onvifdH.h"

using namespace kivd;

namespace {

// What a media2 configuration type names of a profile: one of its parts or
// its PTZ configuration; false for a type the camera's profiles do not hold.
struct Part {
  bool ptz = false;
  camera::ProfilePart part{};
};
bool part_of(const char *type, Part *out) {
  if (g_strcmp0(type, "VideoSource") == 0)
    *out = Part{false, camera::ProfilePart::source};
  else if (g_strcmp0(type, "VideoEncoder") == 0)
    *out = Part{false, camera::ProfilePart::encoder};
  else if (g_strcmp0(type, "PTZ") == 0)
    *out = Part{true, {}};
  else
    return false;
  return true;
}

int add(struct soap *soap, const char *profile, const Part &part, const char *token) {
  return part.ptz ? media::add_ptz_configuration(soap, profile, token)
                  : media::add_configuration(soap, profile, part.part, token);
}

int remove(struct soap *soap, const char *profile, const Part &part) {
  return part.ptz ? media::remove_ptz_configuration(soap, profile)
                  : media::remove_configuration(soap, profile, part.part);
}

int no_config(struct soap *soap) {
  soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_NO_CONFIG, "The profiles hold no configuration of this type");
  return SOAP_FAULT;
}

} // namespace

int __tr2__CreateProfile(struct soap *soap, struct _tr2__CreateProfile *request,
                         struct _tr2__CreateProfileResponse *response) {
  // Entries of type "All" are passed over; every other type is checked
  // before the profile is made.
  Part part;
  for (int i = 0; i < request->__sizeConfiguration; i++)
    if (g_strcmp0(request->Configuration[i].Type, "All") != 0 && !part_of(request->Configuration[i].Type, &part))
      return no_config(soap);
  std::string token;
  if (int rc = media::create_profile(soap, request->Name, nullptr, token); rc != SOAP_OK)
    return rc;
  for (int i = 0; i < request->__sizeConfiguration; i++) {
    if (!part_of(request->Configuration[i].Type, &part))
      continue;
    if (int rc = add(soap, token.c_str(), part, request->Configuration[i].Token); rc != SOAP_OK) {
      // No profile is left behind by a creation that failed.
      if (camera::delete_profile(token) == camera::ProfileChange::done)
        kiv_send_profile_changed_event(token.c_str());
      else
        g_warning("profile %s could not be deleted after its creation failed", token.c_str());
      return rc;
    }
  }
  if ((response->Token = xsoap_strdup(soap, token.c_str())) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}

int __tr2__DeleteProfile(struct soap *soap, struct _tr2__DeleteProfile *request, struct _tr2__DeleteProfileResponse *) {
  return media::delete_profile(soap, request->Token);
}

int __tr2__AddConfiguration(struct soap *soap, struct _tr2__AddConfiguration *request,
                            struct _tr2__AddConfigurationResponse *) {
  // Every reference is checked before the first is written.
  Part part;
  for (int i = 0; i < request->__sizeConfiguration; i++)
    if (!part_of(request->Configuration[i].Type, &part))
      return no_config(soap);
  for (int i = 0; i < request->__sizeConfiguration; i++) {
    part_of(request->Configuration[i].Type, &part);
    if (int rc = add(soap, request->ProfileToken, part, request->Configuration[i].Token); rc != SOAP_OK)
      return rc;
  }
  return SOAP_OK;
}

int __tr2__RemoveConfiguration(struct soap *soap, struct _tr2__RemoveConfiguration *request,
                               struct _tr2__RemoveConfigurationResponse *) {
  Part part;
  for (int i = 0; i < request->__sizeConfiguration; i++)
    if (!part_of(request->Configuration[i].Type, &part))
      return no_config(soap);
  for (int i = 0; i < request->__sizeConfiguration; i++) {
    part_of(request->Configuration[i].Type, &part);
    if (int rc = remove(soap, request->ProfileToken, part); rc != SOAP_OK)
      return rc;
  }
  return SOAP_OK;
}
