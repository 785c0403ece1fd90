// SPDX-License-Identifier: LGPL-2.1-or-later
// Media2's profile changes: the media service's, for the video source and
// encoder configurations named by type; a profile created with a list of
// configurations gets them as AddConfiguration adds them.
#include <glib.h>

#include "kivutil.h"
#include "services/media/configuration.h"
#include "onvifdH.h"

using namespace kivd;

namespace {

// The profile part of a media2 configuration type; false for a type the
// camera's profiles do not hold.
bool part_of(const char *type, camera::ProfilePart *part) {
  if (g_strcmp0(type, "VideoSource") == 0)
    *part = camera::ProfilePart::source;
  else if (g_strcmp0(type, "VideoEncoder") == 0)
    *part = camera::ProfilePart::encoder;
  else
    return false;
  return true;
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
  camera::ProfilePart part{};
  for (int i = 0; i < request->__sizeConfiguration; i++)
    if (g_strcmp0(request->Configuration[i].Type, "All") != 0 && !part_of(request->Configuration[i].Type, &part))
      return no_config(soap);
  std::string token;
  if (int rc = media::create_profile(soap, request->Name, nullptr, token); rc != SOAP_OK)
    return rc;
  for (int i = 0; i < request->__sizeConfiguration; i++) {
    if (!part_of(request->Configuration[i].Type, &part))
      continue;
    if (int rc = media::add_configuration(soap, token.c_str(), part, request->Configuration[i].Token); rc != SOAP_OK) {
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
  camera::ProfilePart part{};
  for (int i = 0; i < request->__sizeConfiguration; i++)
    if (!part_of(request->Configuration[i].Type, &part))
      return no_config(soap);
  for (int i = 0; i < request->__sizeConfiguration; i++) {
    part_of(request->Configuration[i].Type, &part);
    if (int rc = media::add_configuration(soap, request->ProfileToken, part, request->Configuration[i].Token);
        rc != SOAP_OK)
      return rc;
  }
  return SOAP_OK;
}

int __tr2__RemoveConfiguration(struct soap *soap, struct _tr2__RemoveConfiguration *request,
                               struct _tr2__RemoveConfigurationResponse *) {
  camera::ProfilePart part{};
  for (int i = 0; i < request->__sizeConfiguration; i++)
    if (!part_of(request->Configuration[i].Type, &part))
      return no_config(soap);
  for (int i = 0; i < request->__sizeConfiguration; i++) {
    part_of(request->Configuration[i].Type, &part);
    if (int rc = media::remove_configuration(soap, request->ProfileToken, part); rc != SOAP_OK)
      return rc;
  }
  return SOAP_OK;
}
