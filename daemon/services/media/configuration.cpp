// SPDX-License-Identifier: LGPL-2.1-or-later
#include "configuration.h"

#include "context.h"
#include "ip_address.h"
#include "kivutil.h"
#include "media.h"
#include "server.h"

using services::context_new;

namespace media {
namespace {

tt__VideoSourceConfiguration *source_record(struct soap *soap, const camera::VideoSourceConfiguration &c) {
  auto *record = context_new<tt__VideoSourceConfiguration>(soap);
  auto *bounds = context_new<tt__IntRectangle>(soap);
  if (record == nullptr || bounds == nullptr || (record->token = xsoap_strdup(soap, c.token.c_str())) == nullptr ||
      (record->Name = xsoap_strdup(soap, c.name.c_str())) == nullptr ||
      (record->SourceToken = xsoap_strdup(soap, c.source_token.c_str())) == nullptr)
    return nullptr;
  bounds->x = c.x;
  bounds->y = c.y;
  bounds->width = c.width;
  bounds->height = c.height;
  record->Bounds = bounds;
  record->UseCount = c.use_count;
  return record;
}

tt__VideoEncoding encoding(camera::Encoding e) {
  switch (e) {
  case camera::Encoding::jpeg: return tt__VideoEncoding__JPEG;
  case camera::Encoding::mpeg4: return tt__VideoEncoding__MPEG4;
  case camera::Encoding::h264: break;
  }
  return tt__VideoEncoding__H264;
}

tt__H264Profile h264_profile(camera::H264Profile p) {
  switch (p) {
  case camera::H264Profile::baseline: return tt__H264Profile__Baseline;
  case camera::H264Profile::main: return tt__H264Profile__Main;
  case camera::H264Profile::extended: return tt__H264Profile__Extended;
  case camera::H264Profile::high: break;
  }
  return tt__H264Profile__High;
}

tt__VideoEncoderConfiguration *encoder_record(struct soap *soap, const camera::VideoEncoderConfiguration &c) {
  auto *record = context_new<tt__VideoEncoderConfiguration>(soap);
  auto *resolution = context_new<tt__VideoResolution>(soap);
  auto *multicast = context_new<tt__MulticastConfiguration>(soap);
  auto *group = context_new<tt__IPAddress>(soap);
  if (record == nullptr || resolution == nullptr || multicast == nullptr || group == nullptr ||
      (record->token = xsoap_strdup(soap, c.token.c_str())) == nullptr ||
      (record->Name = xsoap_strdup(soap, c.name.c_str())) == nullptr ||
      (record->SessionTimeout = xsoap_strdup(soap, c.session_timeout.c_str())) == nullptr ||
      !services::ip_address(soap, c.multicast_address, group))
    return nullptr;
  record->UseCount = c.use_count;
  record->Encoding = encoding(c.encoding);
  resolution->Width = c.width;
  resolution->Height = c.height;
  record->Resolution = resolution;
  record->Quality = static_cast<float>(c.quality);
  if (c.rate_control.has_value()) {
    auto *rate = context_new<tt__VideoRateControl>(soap);
    if (rate == nullptr)
      return nullptr;
    rate->FrameRateLimit = c.rate_control->frame_rate_limit;
    rate->EncodingInterval = c.rate_control->encoding_interval;
    rate->BitrateLimit = c.rate_control->bitrate_limit;
    record->RateControl = rate;
  }
  if (c.h264.has_value()) {
    auto *h264 = context_new<tt__H264Configuration>(soap);
    if (h264 == nullptr)
      return nullptr;
    h264->GovLength = c.h264->gov_length;
    h264->H264Profile = h264_profile(c.h264->profile);
    record->H264 = h264;
  }
  multicast->Address = group;
  multicast->Port = c.multicast_port;
  multicast->TTL = c.multicast_ttl;
  multicast->AutoStart = c.multicast_auto_start;
  record->Multicast = multicast;
  return record;
}

int no_profile(struct soap *soap) {
  soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_NO_PROFILE, nullptr);
  return SOAP_FAULT;
}

} // namespace

Media::Media(struct soap *soap, camera::MediaConfiguration media) : soap_(soap), media_(std::move(media)) {
  for (const auto &[token, c] : media_.sources)
    if ((sources_[token] = source_record(soap, c)) == nullptr)
      failed_ = true;
  for (const auto &[token, c] : media_.encoders)
    if ((encoders_[token] = encoder_record(soap, c)) == nullptr)
      failed_ = true;
}

tt__Profile *Media::profile(const camera::Profile &p) const {
  auto *record = context_new<tt__Profile>(soap_);
  bool *fixed = services::context_value(soap_, true);
  if (record == nullptr || fixed == nullptr || (record->token = xsoap_strdup(soap_, p.token.c_str())) == nullptr ||
      (record->Name = xsoap_strdup(soap_, p.name.c_str())) == nullptr)
    return nullptr;
  // The profiles are the media configuration's; none can be deleted here.
  record->fixed = fixed;
  if (!p.source.empty())
    record->VideoSourceConfiguration = sources_.at(p.source);
  if (!p.encoder.empty())
    record->VideoEncoderConfiguration = encoders_.at(p.encoder);
  record->PTZConfiguration = ptz_configuration(soap_, media_, p);
  return record;
}

int media_unreadable(struct soap *soap) {
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The media configuration cannot be read");
  return SOAP_FAULT;
}

int begin_media_operation(struct soap *soap, std::optional<Media> &media) {
  std::optional<camera::MediaConfiguration> configuration = camera::media_configuration();
  if (!configuration.has_value())
    return media_unreadable(soap);
  media.emplace(soap, std::move(*configuration));
  return media->failed() ? (soap->error = SOAP_EOM) : SOAP_OK;
}

int begin_profile_operation(struct soap *soap, std::optional<Media> &media, const char *token,
                            const camera::Profile *&profile) {
  if (int rc = begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  profile = media->configuration().find(token);
  return profile != nullptr ? SOAP_OK : no_profile(soap);
}

} // namespace media
