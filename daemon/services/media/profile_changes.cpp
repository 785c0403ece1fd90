// SPDX-License-Identifier: LGPL-2.1-or-later
// Changes to the media profiles: creating and deleting profiles, adding and
// removing their video source and encoder configurations. The camera's own
// profiles are fixed; only those created here can be deleted. A change
// names the configuration in the camera's parameters and raises the
// profile's change event.
#include <glib.h>

#include <string_view>

#include "camera/camera.h"
#include "services/media/configuration.h"
#include "services/context.h"
#include "kivutil.h"
#include "onvifdH.h"
#include "services/ptz/ptz.h"

using namespace kivd;

namespace {

// Always returns SOAP_FAULT, so a caller can record the fault and leave in a single return
// statement. The detail may be left out, and then a null pointer is passed on.
int media_fault(struct soap *soap, int row, const char *detail = nullptr) {
  soap_fault_media_service(soap, row, detail);
  return SOAP_FAULT;
}

// On nullptr the fault is already recorded, so callers just return SOAP_FAULT and must not set
// another. They keep the configuration alive for as long as they use the profile found in it.
const camera::Profile *find_profile(struct soap *soap, const camera::MediaConfiguration &media, const char *token) {
  const camera::Profile *p = media.find(token);
  if (p == nullptr)
    media_fault(soap, ONVIF_FAULT_MEDIA_NO_PROFILE);
  return p;
}

// Adding and removing both end here; an empty token stands for removal. The event goes out only
// after the parameters were changed, so listeners are never told of a change that was refused, and
// its outcome does not alter the reply.
int set_part(struct soap *soap, const camera::Profile &p, camera::ProfilePart part, const std::string &token) {
  if (!camera::set_profile_configuration(p.token, part, token)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The profile could not be changed");
    return SOAP_FAULT;
  }
  kiv_send_profile_changed_event(p.token.c_str());
  return SOAP_OK;
}

// Counterpart of media_fault for malformed arguments: it records a generic fault rather than one
// of the media service.
int invalid(struct soap *soap, const char *detail) {
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_INVALID_ARG_VAL, detail);
  return SOAP_FAULT;
}

// By the time this runs the profile has already been created or deleted, so a failed event is only
// logged and the request still succeeds.
void announce(const std::string &token) {
  if (!kiv_send_profile_changed_event(token.c_str()))
    g_warning("the change of profile %s could not be announced", token.c_str());
}

// A client's token names the profile's parameters and its stream path, so
// it holds only letters, digits, '_' and '-'.
bool token_allowed(std::string_view token) {
  // The fault text in create_profile spells out the range as 1 to 63, so a change to
  // max_profile_token needs that text changed too.
  if (token.empty() || token.size() > camera::max_profile_token)
    return false;
  // g_ascii_isalnum ignores the locale, so bytes of accented letters are refused everywhere. For
  // example "cam_1" passes, while "cam/1" fails at the slash.
  for (char c : token)
    if (!g_ascii_isalnum(c) && c != '_' && c != '-')
      return false;
  return true;
}

} // namespace

namespace kivd::media {

// Checks the arguments, creates the profile and announces it. On success, created holds the token
// that was announced and that the handler puts in its response; after an error it has no meaning
// for the caller.
int create_profile(struct soap *soap, const char *name, const char *token, std::string &created) {
  // The order matters: g_utf8_strlen expects valid UTF-8, so validation has to come first. The
  // limit is in characters, not bytes, so a name of accented letters may take more bytes than
  // max_profile_name.
  if (name == nullptr || *name == '\0' || !g_utf8_validate(name, -1, nullptr) ||
      g_utf8_strlen(name, -1) > static_cast<glong>(camera::max_profile_name))
    return invalid(soap, "The profile name is empty or too long");
  // A missing token is accepted, but one that is present and empty is refused by token_allowed.
  if (token != nullptr && !token_allowed(token))
    return invalid(soap, "The profile token is not 1 to 63 letters, digits, '_' or '-'");
  // A null token becomes the empty string, which tells the camera layer that the client chose
  // none.
  created = token != nullptr ? token : "";
  // Every result is listed and there is no default, so a compiler that checks enum switches can
  // point out a newly added one. Results without a media fault of their own break out to the
  // generic fault below.
  switch (camera::create_profile(created, name)) {
  case camera::ProfileChange::done: announce(created); return SOAP_OK;
  case camera::ProfileChange::exists: return media_fault(soap, ONVIF_FAULT_MEDIA_PROFILE_EXISTS);
  case camera::ProfileChange::full: return media_fault(soap, ONVIF_FAULT_MEDIA_MAX_NVT_PROFILES);
  case camera::ProfileChange::fixed:
  case camera::ProfileChange::missing:
  case camera::ProfileChange::failed: break;
  }
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The profile could not be created");
  return SOAP_FAULT;
}

// The fixed flag is checked on the configuration just read, before the camera is asked to delete
// anything.
int delete_profile(struct soap *soap, const char *profile) {
  std::optional<camera::MediaConfiguration> media = camera::media_configuration();
  if (!media.has_value())
    return media::media_unreadable(soap);
  const camera::Profile *p = find_profile(soap, *media, profile);
  if (p == nullptr)
    return SOAP_FAULT;
  if (p->fixed)
    return media_fault(soap, ONVIF_FAULT_MEDIA_DELETION_OF_FIXED_PROFILE);
  // The deletion reports fixed and missing itself as well, since the profiles may have changed
  // after the configuration was read. Both map to the same faults as the earlier checks.
  switch (camera::delete_profile(p->token)) {
  // The token is still readable after the deletion because p belongs to the local configuration,
  // not to the camera's parameters.
  case camera::ProfileChange::done: announce(p->token); return SOAP_OK;
  case camera::ProfileChange::fixed: return media_fault(soap, ONVIF_FAULT_MEDIA_DELETION_OF_FIXED_PROFILE);
  case camera::ProfileChange::missing: return media_fault(soap, ONVIF_FAULT_MEDIA_NO_PROFILE);
  case camera::ProfileChange::exists:
  case camera::ProfileChange::full:
  case camera::ProfileChange::failed: break;
  }
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The profile could not be deleted");
  return SOAP_FAULT;
}

// Checks run from the profile to the configuration, so a request with both tokens unknown is
// answered with the fault for the profile. Nothing is written until all checks have passed.
int add_configuration(struct soap *soap, const char *profile, camera::ProfilePart part, const char *token) {
  std::optional<camera::MediaConfiguration> media = camera::media_configuration();
  if (!media.has_value())
    return media::media_unreadable(soap);
  const camera::Profile *p = find_profile(soap, *media, profile);
  if (p == nullptr)
    return SOAP_FAULT;
  // This must come before the token is used below: set_part takes a std::string, and building one
  // from a null pointer is undefined.
  if (token == nullptr)
    return media_fault(soap, ONVIF_FAULT_MEDIA_NO_CONFIG);
  // An encoder configuration only has to exist; the PTZ check further down concerns video sources
  // alone.
  if (part == camera::ProfilePart::encoder)
    return media->encoders.count(token) == 0 ? media_fault(soap, ONVIF_FAULT_MEDIA_NO_CONFIG)
                                             : set_part(soap, *p, part, token);
  auto source = media->sources.find(token);
  if (source == media->sources.end())
    return media_fault(soap, ONVIF_FAULT_MEDIA_NO_CONFIG);
  // A profile's PTZ head moves the picture of its own source (node n is on
  // source n - 1).
  int node = ptz::node_of_configuration_token(p->ptz.c_str());
  // Node 0 means the profile has no PTZ node to conflict with. Otherwise the source behind the
  // configuration is compared, not the configuration's own token: node 2 needs source_token "1",
  // and a configuration on source "0" is refused.
  if (node != 0 && source->second.source_token != std::to_string(node - 1))
    return media_fault(soap, ONVIF_FAULT_MEDIA_CONFIGURATION_CONFLICT,
                       "The profile's PTZ node is on another video source");
  return set_part(soap, *p, part, token);
}

int remove_configuration(struct soap *soap, const char *profile, camera::ProfilePart part) {
  std::optional<camera::MediaConfiguration> media = camera::media_configuration();
  if (!media.has_value())
    return media::media_unreadable(soap);
  const camera::Profile *p = find_profile(soap, *media, profile);
  if (p == nullptr)
    return SOAP_FAULT;
  // It is not checked whether the profile holds such a part, so removing an absent one also writes
  // the empty token and, if that works, raises the event and succeeds.
  return set_part(soap, *p, part, "");
}

} // namespace kivd::media

int __trt__CreateProfile(struct soap *soap, struct _trt__CreateProfile *request,
                         struct _trt__CreateProfileResponse *response) {
  std::string token;
  if (int rc = media::create_profile(soap, request->Name, request->Token, token); rc != SOAP_OK)
    return rc;
  // The new profile holds no configuration yet.
  auto *profile = services::context_new<tt__Profile>(soap);
  // The response holds this flag through a pointer, so the value needs storage in the context that
  // lasts until the reply is written.
  bool *fixed = services::context_value(soap, false);
  // The token lives in a local string that ends with this function, so the response needs a copy
  // of it in the context.
  if (profile == nullptr || fixed == nullptr || (profile->token = xsoap_strdup(soap, token.c_str())) == nullptr ||
      (profile->Name = xsoap_strdup(soap, request->Name)) == nullptr)
    return soap->error = SOAP_EOM;
  profile->fixed = fixed;
  response->Profile = profile;
  return SOAP_OK;
}

int __trt__DeleteProfile(struct soap *soap, struct _trt__DeleteProfile *request, struct _trt__DeleteProfileResponse *) {
  return media::delete_profile(soap, request->ProfileToken);
}

// The four handlers from here on differ only in the part they name and in whether a configuration
// token comes with the request.
int __trt__AddVideoSourceConfiguration(struct soap *soap, struct _trt__AddVideoSourceConfiguration *request,
                                       struct _trt__AddVideoSourceConfigurationResponse *) {
  return media::add_configuration(soap, request->ProfileToken, camera::ProfilePart::source, request->ConfigurationToken);
}

int __trt__AddVideoEncoderConfiguration(struct soap *soap, struct _trt__AddVideoEncoderConfiguration *request,
                                        struct _trt__AddVideoEncoderConfigurationResponse *) {
  return media::add_configuration(soap, request->ProfileToken, camera::ProfilePart::encoder, request->ConfigurationToken);
}

int __trt__RemoveVideoSourceConfiguration(struct soap *soap, struct _trt__RemoveVideoSourceConfiguration *request,
                                          struct _trt__RemoveVideoSourceConfigurationResponse *) {
  return media::remove_configuration(soap, request->ProfileToken, camera::ProfilePart::source);
}

int __trt__RemoveVideoEncoderConfiguration(struct soap *soap, struct _trt__RemoveVideoEncoderConfiguration *request,
                                           struct _trt__RemoveVideoEncoderConfigurationResponse *) {
  return media::remove_configuration(soap, request->ProfileToken, camera::ProfilePart::encoder);
}

namespace kivd::media {

// The token must name a video source configuration, but it only decides between a fault and an
// answer: the counts cover all encoder configurations, whichever source was asked about.
int encoder_instances(struct soap *soap, const char *token, std::map<camera::Encoding, int> &counts) {
  std::optional<camera::MediaConfiguration> media = camera::media_configuration();
  if (!media.has_value())
    return media::media_unreadable(soap);
  if (token == nullptr || media->sources.count(token) == 0)
    return media_fault(soap, ONVIF_FAULT_MEDIA_NO_CONFIG);
  // The camera runs an encoder per stream: every encoder configuration it
  // has can stream at once, each in its own encoding.
  counts.clear();
  // A missing key starts at zero, so two H.264 configurations and one JPEG give h264 = 2 and jpeg
  // = 1, with no entry for MPEG-4.
  for (const auto &[t, e] : media->encoders)
    counts[e.encoding]++;
  return SOAP_OK;
}

} // namespace kivd::media

int __trt__GetGuaranteedNumberOfVideoEncoderInstances(
    struct soap *soap, struct _trt__GetGuaranteedNumberOfVideoEncoderInstances *request,
    struct _trt__GetGuaranteedNumberOfVideoEncoderInstancesResponse *response) {
  std::map<camera::Encoding, int> counts;
  if (int rc = media::encoder_instances(soap, request->ConfigurationToken, counts); rc != SOAP_OK)
    return rc;
  // These counts are pointers in the response, so each needs its own integer in the context. All
  // three are filled in, and an encoding without configurations is reported as 0 instead of being
  // left out.
  response->H264 = soap_new_int(soap);
  response->JPEG = soap_new_int(soap);
  response->MPEG4 = soap_new_int(soap);
  if (response->H264 == nullptr || response->JPEG == nullptr || response->MPEG4 == nullptr)
    return soap->error = SOAP_EOM;
  *response->H264 = counts[camera::Encoding::h264];
  *response->JPEG = counts[camera::Encoding::jpeg];
  *response->MPEG4 = counts[camera::Encoding::mpeg4];
  // The total is the sum of the three reported counts, for example 2 + 1 + 0 = 3.
  response->TotalNumber = *response->H264 + *response->JPEG + *response->MPEG4;
  return SOAP_OK;
}
