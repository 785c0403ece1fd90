// SPDX-License-Identifier: LGPL-2.1-or-later
// The media2 service's video source and encoder configurations, the
// encoder's options and its writes, through the media service's checks.
#include <glib.h>

#include <string>

#include "services/media/configuration.h"
#include "services/context.h"
#include "services/media2/encoder2.h"
#include "kivutil.h"
#include "media_names.h"
#include "onvifdH.h"

using namespace kivd;

using media::Media;
using services::context_array;
using services::context_new;

namespace {

// Records the fault and returns the code for it, so that a caller can do both in one return
// statement.
int fault(struct soap *soap, int row, const char *detail = nullptr) {
  soap_fault_media_service(soap, row, detail);
  return SOAP_FAULT;
}

// The tokens a request names: one configuration; with a profile, the
// profile's own (own) or every one compatible with it (each configuration of
// the camera fits each profile); or every one (configuration token first).
// SOAP_OK, or the fault when a token is unknown.
template <typename T, typename Request>
int chosen(struct soap *soap, const Media &media, const std::map<std::string, T *> &all, const Request *request,
           std::string camera::Profile::*own, std::vector<std::string> &out) {
  // A configuration token settles the choice alone: when the request also names a profile, that
  // profile is not looked up, not even to see whether it exists.
  if (request->ConfigurationToken != nullptr) {
    if (all.count(request->ConfigurationToken) == 0)
      return fault(soap, ONVIF_FAULT_MEDIA_NO_CONFIG);
    out.emplace_back(request->ConfigurationToken);
  } else if (request->ProfileToken != nullptr && media.configuration().find(request->ProfileToken) == nullptr) {
    // This test has to stay ahead of the next branch, which uses the result of the same find()
    // without a null check.
    return fault(soap, ONVIF_FAULT_MEDIA_NO_PROFILE);
  } else if (request->ProfileToken != nullptr && own != nullptr) {
    const camera::Profile *p = media.configuration().find(request->ProfileToken);
    // A profile that holds no such configuration adds nothing, and the result is still SOAP_OK.
    // Callers that pass own must therefore be ready for an empty list.
    if (!(p->*own).empty())
      out.push_back(p->*own);
  } else {
    // Reached with no token at all, or with a known profile when own is null. The map's order is
    // that of strings, so a token "10" comes before "2".
    for (const auto &[token, c] : all)
      out.push_back(token);
  }
  return SOAP_OK;
}

// Builds the options for one encoding. The record is returned by value with its parts on the soap
// context, and ok tells whether it is complete: when ok is false some pointers may be null and the
// record must not be sent. For an encoding other than H.264, GovLengthRange and ProfilesSupported
// are left unset.
tt__VideoEncoder2ConfigurationOptions options_record(struct soap *soap, const camera::EncoderOptions &o,
                                                     const char *encoding, bool h264, bool &ok) {
  tt__VideoEncoder2ConfigurationOptions out{};
  auto *quality = context_new<tt__FloatRange>(soap);
  auto *bitrate = context_new<tt__IntRange>(soap);
  auto *resolutions = context_array<tt__VideoResolution2>(soap, o.resolutions.size());
  std::string rates, profiles;
  // Every whole rate is listed, highest first: a range of 28 to 30 gives "30 29 28". The space
  // goes in front of each entry but the first.
  for (int r = o.frame_rate.max; r >= o.frame_rate.min; r--)
    rates += (rates.empty() ? "" : " ") + std::to_string(r);
  for (camera::H264Profile p : o.h264_profiles)
    profiles += (profiles.empty() ? "" : " ") + std::string(kiv::h264_profile_name(p));
  // A range here is a string of two numbers, so 1 to 60 becomes "1 60".
  std::string gov = std::to_string(o.gov_length.min) + " " + std::to_string(o.gov_length.max);
  // The chain stops at the first failed allocation. The two H.264 strings are copied only when
  // h264 is true, and their absence does not count as a failure otherwise.
  ok = quality != nullptr && bitrate != nullptr && resolutions != nullptr &&
       (out.Encoding = xsoap_strdup(soap, encoding)) != nullptr &&
       (out.FrameRatesSupported = xsoap_strdup(soap, rates.c_str())) != nullptr &&
       (!h264 || ((out.GovLengthRange = xsoap_strdup(soap, gov.c_str())) != nullptr &&
                  (out.ProfilesSupported = xsoap_strdup(soap, profiles.c_str())) != nullptr));
  // The lines below write through quality, bitrate and resolutions, so this return has to come
  // before them.
  if (!ok)
    return out;
  quality->Min = static_cast<float>(o.quality.min);
  quality->Max = static_cast<float>(o.quality.max);
  bitrate->Min = o.bitrate.min;
  bitrate->Max = o.bitrate.max;
  for (size_t i = 0; i < o.resolutions.size(); i++) {
    resolutions[i].Width = o.resolutions[i].first;
    resolutions[i].Height = o.resolutions[i].second;
  }
  out.QualityRange = quality;
  out.BitrateRange = bitrate;
  out.__sizeResolutionsAvailable = static_cast<int>(o.resolutions.size());
  out.ResolutionsAvailable = resolutions;
  return out;
}

} // namespace

namespace kivd::media2 {

// The token must be in both of the model's maps, the camera's configurations and the media
// service's records, since at() throws for a missing key. Callers pass tokens taken from those
// maps.
tt__VideoEncoder2Configuration *encoder_record(struct soap *soap, const Media &media, const std::string &token) {
  const camera::VideoEncoderConfiguration &c = media.configuration().encoders.at(token);
  const tt__VideoEncoderConfiguration *media1 = media.encoders().at(token);
  auto *record = context_new<tt__VideoEncoder2Configuration>(soap);
  auto *resolution = context_new<tt__VideoResolution2>(soap);
  if (record == nullptr || resolution == nullptr ||
      (record->Encoding = xsoap_strdup(soap, kiv::encoding_name(c.encoding))) == nullptr)
    return nullptr;
  // The names, token and multicast settings are those of the media
  // service's record.
  record->Name = media1->Name;
  record->token = media1->token;
  record->UseCount = c.use_count;
  record->Multicast = media1->Multicast;
  resolution->Width = c.width;
  resolution->Height = c.height;
  record->Resolution = resolution;
  record->Quality = static_cast<float>(c.quality);
  // An encoder without rate control leaves RateControl unset, so the element is absent instead of
  // holding zeros.
  if (c.rate_control.has_value()) {
    auto *rate = context_new<tt__VideoRateControl2>(soap);
    if (rate == nullptr)
      return nullptr;
    // The frame rate limit is a float in media2, hence the cast, while the bitrate limit is passed
    // on as it is.
    rate->FrameRateLimit = static_cast<float>(c.rate_control->frame_rate_limit);
    rate->BitrateLimit = c.rate_control->bitrate_limit;
    record->RateControl = rate;
  }
  // GovLength and Profile belong to H.264 alone, so a configuration without H.264 settings is
  // answered without them.
  if (c.h264.has_value()) {
    if ((record->GovLength = services::context_value(soap, c.h264->gov_length)) == nullptr ||
        (record->Profile = xsoap_strdup(soap, kiv::h264_profile_name(c.h264->profile))) == nullptr)
      return nullptr;
  }
  return record;
}

} // namespace kivd::media2

// A null own means that naming a profile does not narrow the answer: the profile only has to
// exist, and every video source configuration is listed.
int __tr2__GetVideoSourceConfigurations(struct soap *soap, struct _tr2__GetVideoSourceConfigurations *request,
                                        struct _tr2__GetVideoSourceConfigurationsResponse *response) {
  std::optional<Media> media;
  std::vector<std::string> tokens;
  if (int rc = media::begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  if (int rc = chosen(soap, *media, media->sources(), request, nullptr, tokens); rc != SOAP_OK)
    return rc;
  auto *list = context_array<tt__VideoSourceConfiguration>(soap, tokens.size());
  if (list == nullptr)
    return soap->error = SOAP_EOM;
  // The tokens came from this same map, so at() finds each one. The structures are copied member
  // by member, and what their pointers refer to is shared with the media service's records.
  for (size_t i = 0; i < tokens.size(); i++)
    list[i] = *media->sources().at(tokens[i]);
  response->__sizeConfigurations = static_cast<int>(tokens.size());
  response->Configurations = list;
  return SOAP_OK;
}

// Chooses tokens as for the video sources: a profile is checked but does not narrow the list. Each
// record is then converted to its media2 form, and one failed conversion fails the whole request.
int __tr2__GetVideoEncoderConfigurations(struct soap *soap, struct _tr2__GetVideoEncoderConfigurations *request,
                                         struct _tr2__GetVideoEncoderConfigurationsResponse *response) {
  std::optional<Media> media;
  std::vector<std::string> tokens;
  if (int rc = media::begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  if (int rc = chosen(soap, *media, media->encoders(), request, nullptr, tokens); rc != SOAP_OK)
    return rc;
  auto *list = context_array<tt__VideoEncoder2Configuration>(soap, tokens.size());
  if (list == nullptr)
    return soap->error = SOAP_EOM;
  for (size_t i = 0; i < tokens.size(); i++) {
    const tt__VideoEncoder2Configuration *c = media2::encoder_record(soap, *media, tokens[i]);
    if (c == nullptr)
      return soap->error = SOAP_EOM;
    // Only the outer structure is copied into the list. The resolution and rate control it points
    // to stay where encoder_record allocated them on the context.
    list[i] = *c;
  }
  response->__sizeConfigurations = static_cast<int>(tokens.size());
  response->Configurations = list;
  return SOAP_OK;
}

// Passing the profile's encoder member as own makes a profile token select that profile's encoder,
// unlike in the two listings above. A profile without an encoder is no error: it gets the same
// general options as a request with no token.
int __tr2__GetVideoEncoderConfigurationOptions(struct soap *soap,
                                               struct _tr2__GetVideoEncoderConfigurationOptions *request,
                                               struct _tr2__GetVideoEncoderConfigurationOptionsResponse *response) {
  std::optional<Media> media;
  std::vector<std::string> tokens;
  if (int rc = media::begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  if (int rc = chosen(soap, *media, media->encoders(), request, &camera::Profile::encoder, tokens); rc != SOAP_OK)
    return rc;
  // The options of the encoder named, else those of the first source's.
  camera::EncoderOptions options;
  // With no token in the request, chosen() has listed every encoder, so a filled list alone does
  // not mean one was named. The request's tokens are tested for that reason, and they also
  // guarantee that front() has an element.
  if (request->ConfigurationToken != nullptr || (request->ProfileToken != nullptr && !tokens.empty())) {
    const camera::VideoEncoderConfiguration *encoder = nullptr;
    // Only options is used afterwards. The encoder pointer is there because find_encoder fills in
    // both.
    if (int rc = media::find_encoder(soap, *media, tokens.front().c_str(), encoder, options); rc != SOAP_OK)
      return rc;
  } else {
    std::optional<camera::VideoSource> source = camera::encoder_source(media->configuration(), "");
    if (!source.has_value())
      return media::media_unreadable(soap);
    options = camera::encoder_options(*source);
  }
  // There are always two entries, H.264 and then JPEG, made from the same camera options. The size
  // set in the response below has to match.
  auto *list = context_array<tt__VideoEncoder2ConfigurationOptions>(soap, 2);
  bool h264_ok = false, jpeg_ok = false;
  if (list == nullptr)
    return soap->error = SOAP_EOM;
  list[0] = options_record(soap, options, kiv::encoding_name(camera::Encoding::h264), true, h264_ok);
  list[1] = options_record(soap, options, kiv::encoding_name(camera::Encoding::jpeg), false, jpeg_ok);
  if (!h264_ok || !jpeg_ok)
    return soap->error = SOAP_EOM;
  response->__sizeOptions = 2;
  response->Options = list;
  return SOAP_OK;
}

// Translates the media2 message into the EncoderChange that change_encoder takes, so the checks
// are those of the media service. Nothing is written to the camera in this function itself.
int __tr2__SetVideoEncoderConfiguration(struct soap *soap, struct _tr2__SetVideoEncoderConfiguration *request,
                                        struct _tr2__SetVideoEncoderConfigurationResponse *) {
  std::optional<Media> media;
  if (int rc = media::begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  const tt__VideoEncoder2Configuration *in = request->Configuration;
  media::EncoderChange change;
  // A request without a configuration leaves change as it was constructed, and change_encoder
  // decides what to answer.
  if (in != nullptr) {
    change.token = in->token;
    change.name = in->Name;
    change.encoding = in->Encoding;
    // Optional elements are copied only when present, so that a missing one stays distinct from a
    // value of zero.
    if (in->Resolution != nullptr)
      change.resolution.emplace(in->Resolution->Width, in->Resolution->Height);
    change.quality = in->Quality;
    // The middle member of Rate has no counterpart in the media2 message. It is passed as nullopt,
    // not as a number, so that it does not look like a requested value.
    if (in->RateControl != nullptr)
      change.rate =
          media::EncoderChange::Rate{in->RateControl->FrameRateLimit, std::nullopt, in->RateControl->BitrateLimit};
    if (in->GovLength != nullptr)
      change.gov_length = *in->GovLength;
    change.h264_profile = in->Profile;
    change.multicast = in->Multicast;
  }
  // Media2 has no ForcePersistence: every change persists.
  return media::change_encoder(soap, *media, change, true);
}

// The two tokens are passed on unchecked, and video_source_options both judges them and fills in
// response->Options.
int __tr2__GetVideoSourceConfigurationOptions(struct soap *soap, struct _tr2__GetVideoSourceConfigurationOptions *request,
                                              struct _tr2__GetVideoSourceConfigurationOptionsResponse *response) {
  std::optional<Media> media;
  if (int rc = media::begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  return media::video_source_options(soap, *media, request->ConfigurationToken, request->ProfileToken, response->Options);
}

// The configuration goes on as it came, without a conversion like the encoder's, because both
// services use the same type for it.
int __tr2__SetVideoSourceConfiguration(struct soap *soap, struct _tr2__SetVideoSourceConfiguration *request,
                                       struct _tr2__SetVideoSourceConfigurationResponse *) {
  std::optional<Media> media;
  if (int rc = media::begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  // Media2 has no ForcePersistence: every change persists.
  return media::change_video_source(soap, *media, request->Configuration, true);
}

// No Media is opened here, unlike in the other operations: encoder_instances gets just the token
// and fills the map with a count for each encoding.
int __tr2__GetVideoEncoderInstances(struct soap *soap, struct _tr2__GetVideoEncoderInstances *request,
                                    struct _tr2__GetVideoEncoderInstancesResponse *response) {
  std::map<camera::Encoding, int> counts;
  if (int rc = media::encoder_instances(soap, request->ConfigurationToken, counts); rc != SOAP_OK)
    return rc;
  // The encodings media2 offers, each with its count.
  const camera::Encoding offered[] = {camera::Encoding::h264, camera::Encoding::jpeg};
  auto *info = context_new<tr2__EncoderInstanceInfo>(soap);
  auto *codecs = context_array<tr2__EncoderInstance>(soap, std::size(offered));
  if (info == nullptr || codecs == nullptr)
    return soap->error = SOAP_EOM;
  for (size_t i = 0; i < std::size(offered); i++) {
    if ((codecs[i].Encoding = xsoap_strdup(soap, kiv::encoding_name(offered[i]))) == nullptr)
      return soap->error = SOAP_EOM;
    // The map's operator[] gives 0 for an encoding that encoder_instances did not enter, so both
    // encodings are always listed. With a count of 2 for H.264 alone, the numbers are 2 and 0 and
    // the total is 2.
    codecs[i].Number = counts[offered[i]];
    // The total is the sum of the listed encodings only, and it relies on context_new giving a
    // record that starts at zero.
    info->Total += codecs[i].Number;
  }
  info->__sizeCodec = static_cast<int>(std::size(offered));
  info->Codec = codecs;
  response->Info = info;
  return SOAP_OK;
}
