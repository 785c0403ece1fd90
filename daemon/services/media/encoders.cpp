// SPDX-License-Identifier: LGPL-2.1-or-later
// The media service's single configurations: one video source or encoder
// configuration, those a profile may hold, the encoder's options and the
// encoder's writes.
#include <glib.h>

#include "services/media/configuration.h"
#include "services/context.h"
#include "services/ip_address.h"
#include "kivutil.h"
#include "services/media/media.h"
#include "onvifdH.h"

using namespace kivd;

using media::Media;
using services::context_array;
using services::context_new;

namespace {

// Builds the NoConfig fault for a token that names no configuration, and returns its code so that
// handlers can return it directly.
int no_config(struct soap *soap) {
  soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_NO_CONFIG, nullptr);
  return SOAP_FAULT;
}

// Every configuration of the map, copied into one array: each configuration
// of the camera fits each profile (one encoder, one source per profile).
template <typename T, typename Response>
int answer_all(struct soap *soap, const std::map<std::string, T *> &configurations, Response *response) {
  // Counts the copies as they are made and ends up equal to the map's size, which is the length of
  // the array.
  size_t i = 0;
  auto *list = context_array<T>(soap, configurations.size());
  if (list == nullptr)
    return soap->error = SOAP_EOM;
  // Each copy is shallow: the strings and nested records are shared with the originals. That holds
  // because both live in the request's context.
  for (const auto &[token, c] : configurations)
    list[i++] = *c;
  response->__sizeConfigurations = static_cast<int>(i);
  response->Configurations = list;
  return SOAP_OK;
}

// Turns a model range into a schema record in the context. It returns nullptr when out of memory,
// and the callers test for that within their own chains of conditions.
tt__IntRange *range(struct soap *soap, const camera::EncoderOptions::Range &r) {
  auto *out = context_new<tt__IntRange>(soap);
  if (out != nullptr) {
    out->Min = r.min;
    out->Max = r.max;
  }
  return out;
}

// The parts every codec's options share, into any of the four records.
template <typename T>
bool codec_options(struct soap *soap, const camera::EncoderOptions &o, T *out) {
  // T may be any record with the frame rate, encoding interval and resolution members, which
  // spares four copies of this code. When it returns false, out may be partly filled, and
  // options_record then drops the whole answer.
  size_t n = o.resolutions.size();
  auto *resolutions = context_array<tt__VideoResolution>(soap, n);
  if (resolutions == nullptr || (out->FrameRateRange = range(soap, o.frame_rate)) == nullptr ||
      (out->EncodingIntervalRange = range(soap, o.encoding_interval)) == nullptr)
    return false;
  // The model keeps each resolution as a pair, width first and height second.
  for (size_t i = 0; i < n; i++) {
    resolutions[i].Width = o.resolutions[i].first;
    resolutions[i].Height = o.resolutions[i].second;
  }
  out->__sizeResolutionsAvailable = static_cast<int>(n);
  out->ResolutionsAvailable = resolutions;
  return true;
}

template <typename T>
bool h264_options(struct soap *soap, const camera::EncoderOptions &o, T *out) {
  size_t n = o.h264_profiles.size();
  auto *profiles = context_array<tt__H264Profile>(soap, n);
  if (profiles == nullptr || !codec_options(soap, o, out) || (out->GovLengthRange = range(soap, o.gov_length)) == nullptr)
    return false;
  for (size_t i = 0; i < n; i++)
    profiles[i] = media::h264_profile(soap, o.h264_profiles[i]);
  out->__sizeH264ProfilesSupported = static_cast<int>(n);
  out->H264ProfilesSupported = profiles;
  return true;
}

// Describes each codec twice: once in the plain options, and once in the extension, whose records
// also carry the bit rate range that the plain ones are not given. MPEG4 is not listed, which
// agrees with set_encoder refusing it.
tt__VideoEncoderConfigurationOptions *options_record(struct soap *soap, const camera::EncoderOptions &o) {
  auto *options = context_new<tt__VideoEncoderConfigurationOptions>(soap);
  auto *jpeg = context_new<tt__JpegOptions>(soap);
  auto *h264 = context_new<tt__H264Options>(soap);
  auto *extension = context_new<tt__VideoEncoderOptionsExtension>(soap);
  auto *jpeg2 = context_new<tt__JpegOptions2>(soap);
  auto *h264_2 = context_new<tt__H264Options2>(soap);
  // The null tests stand ahead of the calls that write into the records, and the chain stops at
  // the first failure. One allocation that fails therefore discards the whole answer, and no
  // incomplete set of options is sent.
  if (options == nullptr || jpeg == nullptr || h264 == nullptr || extension == nullptr || jpeg2 == nullptr ||
      h264_2 == nullptr || (options->QualityRange = range(soap, o.quality)) == nullptr ||
      !codec_options(soap, o, jpeg) || !h264_options(soap, o, h264) || !codec_options(soap, o, jpeg2) ||
      !h264_options(soap, o, h264_2) || (jpeg2->BitrateRange = range(soap, o.bitrate)) == nullptr ||
      (h264_2->BitrateRange = range(soap, o.bitrate)) == nullptr)
    return nullptr;
  // The records are linked only once all of them are complete.
  options->JPEG = jpeg;
  options->H264 = h264;
  extension->JPEG = jpeg2;
  extension->H264 = h264_2;
  options->Extension = extension;
  return options;
}

} // namespace

// Answers one video source configuration by its token, using the records that
// begin_media_operation has built for the whole configuration.
int __trt__GetVideoSourceConfiguration(struct soap *soap, struct _trt__GetVideoSourceConfiguration *request,
                                       struct _trt__GetVideoSourceConfigurationResponse *response) {
  std::optional<Media> media;
  if (int rc = media::begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  // A request without a token is sent straight to the not-found case, as a null pointer cannot be
  // made into a string key.
  auto it = request->ConfigurationToken != nullptr ? media->sources().find(request->ConfigurationToken)
                                                   : media->sources().end();
  if (it == media->sources().end())
    return no_config(soap);
  // The record is handed over without copying. It lives in the request's context, not in the local
  // Media, so it is still there when the response is written after this function has returned.
  response->Configuration = it->second;
  return SOAP_OK;
}

// The encoder counterpart of the handler above, with the same rules: a missing or unknown token
// gives the NoConfig fault, and the answer points at the record in the context.
int __trt__GetVideoEncoderConfiguration(struct soap *soap, struct _trt__GetVideoEncoderConfiguration *request,
                                        struct _trt__GetVideoEncoderConfigurationResponse *response) {
  std::optional<Media> media;
  if (int rc = media::begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  auto it = request->ConfigurationToken != nullptr ? media->encoders().find(request->ConfigurationToken)
                                                   : media->encoders().end();
  if (it == media->encoders().end())
    return no_config(soap);
  response->Configuration = it->second;
  return SOAP_OK;
}

int __trt__GetCompatibleVideoSourceConfigurations(struct soap *soap,
                                                  struct _trt__GetCompatibleVideoSourceConfigurations *request,
                                                  struct _trt__GetCompatibleVideoSourceConfigurationsResponse *response) {
  std::optional<Media> media;
  // Needed only for the lookup: an unknown profile must give the NoProfile fault, but the profile
  // found has no influence on the list that is answered.
  const camera::Profile *p = nullptr;
  if (int rc = media::begin_profile_operation(soap, media, request->ProfileToken, p); rc != SOAP_OK)
    return rc;
  return answer_all(soap, media->sources(), response);
}

int __trt__GetCompatibleVideoEncoderConfigurations(struct soap *soap,
                                                   struct _trt__GetCompatibleVideoEncoderConfigurations *request,
                                                   struct _trt__GetCompatibleVideoEncoderConfigurationsResponse *response) {
  std::optional<Media> media;
  // As with the sources, the profile is looked up just to refuse an unknown token; the answer is
  // the same for each profile that exists.
  const camera::Profile *p = nullptr;
  if (int rc = media::begin_profile_operation(soap, media, request->ProfileToken, p); rc != SOAP_OK)
    return rc;
  return answer_all(soap, media->encoders(), response);
}

int __trt__GetVideoEncoderConfigurationOptions(struct soap *soap,
                                               struct _trt__GetVideoEncoderConfigurationOptions *request,
                                               struct _trt__GetVideoEncoderConfigurationOptionsResponse *response) {
  std::optional<Media> media;
  if (int rc = media::begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  // The options of the configuration asked for, else of the profile's
  // encoder, else those of the first source's encoders.
  std::string token;
  // The configuration token wins when both are given, and the profile token is then not looked at,
  // not even to check that it exists.
  if (request->ConfigurationToken != nullptr) {
    token = request->ConfigurationToken;
  } else if (request->ProfileToken != nullptr) {
    const camera::Profile *p = media->configuration().find(request->ProfileToken);
    if (p == nullptr) {
      soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_NO_PROFILE, nullptr);
      return SOAP_FAULT;
    }
    // Empty for a profile that has no encoder yet. The request then falls to the general options
    // below instead of failing.
    token = p->encoder;
  }
  camera::EncoderOptions options;
  if (!token.empty()) {
    const camera::VideoEncoderConfiguration *encoder = nullptr;
    // Only options is used here. The encoder pointer is there because find_encoder reports both,
    // and an unknown token ends in its NoConfig fault.
    if (int rc = media::find_encoder(soap, *media, token.c_str(), encoder, options); rc != SOAP_OK)
      return rc;
  } else {
    std::optional<camera::VideoSource> source = camera::encoder_source(media->configuration(), "");
    if (!source.has_value())
      return media::media_unreadable(soap);
    options = camera::encoder_options(*source);
  }
  if ((response->Options = options_record(soap, options)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}

int __trt__SetVideoEncoderConfiguration(struct soap *soap, struct _trt__SetVideoEncoderConfiguration *request,
                                        struct _trt__SetVideoEncoderConfigurationResponse *) {
  std::optional<Media> media;
  if (int rc = media::begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  const tt__VideoEncoderConfiguration *in = request->Configuration;
  media::EncoderChange change;
  if (in != nullptr) {
    change.token = in->token;
    change.name = in->Name;
    change.encoding = soap_tt__VideoEncoding2s(soap, in->Encoding);
    if (in->Resolution != nullptr)
      change.resolution.emplace(in->Resolution->Width, in->Resolution->Height);
    change.quality = in->Quality;
    if (const tt__VideoRateControl *rate = in->RateControl; rate != nullptr)
      change.rate = media::EncoderChange::Rate{static_cast<float>(rate->FrameRateLimit), rate->EncodingInterval,
                                               rate->BitrateLimit};
    if (in->H264 != nullptr) {
      change.gov_length = in->H264->GovLength;
      change.h264_profile = soap_tt__H264Profile2s(soap, in->H264->H264Profile);
    }
    change.multicast = in->Multicast;
    change.session_timeout = in->SessionTimeout;
  }
  return media::change_encoder(soap, *media, change, request->ForcePersistence);
}

namespace {

// The image source behind source token ("n" for source n), or nullopt.
std::optional<camera::VideoSource> source_of(const std::vector<camera::VideoSource> &sources, const char *token) {
  // The token is the index of the source in the list. With two sources, "1" gives the second one,
  // while "2" gives nullopt, as do a missing token and text that is not a number. The comparison
  // with the list's size guards the indexing below, since the parsing limit is the model's maximum
  // and not the number of sources present.
  int n = 0;
  if (token == nullptr || !camera::parse_int(token, 0, camera::max_video_sources - 1, &n) ||
      static_cast<size_t>(n) >= sources.size())
    return std::nullopt;
  return sources[n];
}

// Builds the fault for a list of sources that the camera could not supply, and returns its code.
int sources_unreadable(struct soap *soap) {
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The video sources cannot be read");
  return SOAP_FAULT;
}

} // namespace

namespace kivd::media {

int video_source_options(struct soap *soap, const Media &media, const char *configuration, const char *profile,
                         tt__VideoSourceConfigurationOptions *&out) {
  std::optional<std::vector<camera::VideoSource>> sources = camera::video_sources();
  if (!sources.has_value() || sources->empty())
    return sources_unreadable(soap);
  // The source of the configuration or profile asked for, else the first.
  std::string source_token = "0";
  const auto &configurations = media.configuration().sources;
  if (configuration != nullptr) {
    auto it = configurations.find(configuration);
    if (it == configurations.end())
      return no_config(soap);
    source_token = it->second.source_token;
  } else if (profile != nullptr) {
    const camera::Profile *p = media.configuration().find(profile);
    if (p == nullptr) {
      soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_NO_PROFILE, nullptr);
      return SOAP_FAULT;
    }
    if (!p->source.empty())
      source_token = configurations.at(p->source).source_token;
  }
  std::optional<camera::VideoSource> source = source_of(*sources, source_token.c_str());
  if (!source.has_value())
    return media::media_unreadable(soap);
  // The whole picture only: the camera crops nothing.
  auto *options = context_new<tt__VideoSourceConfigurationOptions>(soap);
  auto *bounds = context_new<tt__IntRectangleRange>(soap);
  auto *tokens = context_array<char *>(soap, sources->size());
  if (options == nullptr || bounds == nullptr || tokens == nullptr ||
      (bounds->XRange = range(soap, {0, 0})) == nullptr || (bounds->YRange = range(soap, {0, 0})) == nullptr ||
      (bounds->WidthRange = range(soap, {source->width, source->width})) == nullptr ||
      (bounds->HeightRange = range(soap, {source->height, source->height})) == nullptr)
    return soap->error = SOAP_EOM;
  for (size_t i = 0; i < sources->size(); i++)
    if ((tokens[i] = xsoap_strdup(soap, std::to_string(i).c_str())) == nullptr)
      return soap->error = SOAP_EOM;
  options->BoundsRange = bounds;
  options->__sizeVideoSourceTokensAvailable = static_cast<int>(sources->size());
  options->VideoSourceTokensAvailable = tokens;
  out = options;
  return SOAP_OK;
}

int change_video_source(struct soap *soap, const Media &media, const tt__VideoSourceConfiguration *in, bool persist) {
  const auto &configurations = media.configuration().sources;
  auto it = in != nullptr && in->token != nullptr ? configurations.find(in->token) : configurations.end();
  if (it == configurations.end())
    return no_config(soap);
  std::optional<std::vector<camera::VideoSource>> sources = camera::video_sources();
  if (!sources.has_value())
    return sources_unreadable(soap);
  std::optional<camera::VideoSource> source = source_of(*sources, in->SourceToken);
  const char *wrong = nullptr;
  if (!source.has_value())
    wrong = "There is no such video source";
  else if (in->Bounds == nullptr || in->Bounds->x != 0 || in->Bounds->y != 0 || in->Bounds->width != source->width ||
           in->Bounds->height != source->height)
    wrong = "The bounds are not the whole picture of the source";
  if (wrong != nullptr) {
    soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_CONFIG_MODIFY, wrong);
    return SOAP_FAULT;
  }
  camera::VideoSourceConfiguration c = it->second;
  if (in->Name != nullptr)
    c.name = in->Name;
  c.source_token = in->SourceToken;
  c.x = c.y = 0;
  c.width = source->width;
  c.height = source->height;
  if (!camera::set_video_source_configuration(c, persist)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The camera refused the video source configuration");
    return SOAP_FAULT;
  }
  if (!kiv_send_configuration_changed_event(c.token.c_str(), "VideoSource"))
    g_warning("the change of video source configuration %s could not be announced", c.token.c_str());
  return SOAP_OK;
}

} // namespace kivd::media

int __trt__GetVideoSourceConfigurationOptions(struct soap *soap, struct _trt__GetVideoSourceConfigurationOptions *request,
                                              struct _trt__GetVideoSourceConfigurationOptionsResponse *response) {
  std::optional<Media> media;
  if (int rc = media::begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  return media::video_source_options(soap, *media, request->ConfigurationToken, request->ProfileToken, response->Options);
}

int __trt__SetVideoSourceConfiguration(struct soap *soap, struct _trt__SetVideoSourceConfiguration *request,
                                       struct _trt__SetVideoSourceConfigurationResponse *) {
  std::optional<Media> media;
  if (int rc = media::begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  return media::change_video_source(soap, *media, request->Configuration, request->ForcePersistence);
}
