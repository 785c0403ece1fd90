// SPDX-License-Identifier: LGPL-2.1-or-later
// The one write path of the encoder configurations: a change from either
// media service applied to the camera model's record, checked against the
// encoder's options, written to the camera.
#include <glib.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "services/media/configuration.h"
#include "kivutil.h"
#include "media_names.h"

namespace kivd::media {
namespace {

// A whole number of the request as an int: nullopt for a fraction or NaN;
// one beyond int becomes INT_MIN or INT_MAX, which no option holds.
std::optional<int> whole(float v) {
  if (std::isnan(v) || v != std::floor(v))
    return std::nullopt;
  if (v <= static_cast<float>(INT_MIN))
    return INT_MIN;
  if (v >= static_cast<float>(INT_MAX))
    return INT_MAX;
  return static_cast<int>(v);
}

// The change applied to c; the reason it cannot be, or nullptr.
const char *apply(const EncoderChange &change, camera::VideoEncoderConfiguration &c) {
  if (change.name != nullptr)
    c.name = change.name;
  std::optional<camera::Encoding> encoding = kiv::encoding_of(change.encoding);
  if (!encoding.has_value())
    return "The encoding is not one of the options";
  c.encoding = *encoding;
  if (change.resolution.has_value())
    std::tie(c.width, c.height) = *change.resolution;
  std::optional<int> quality = whole(change.quality);
  if (!quality.has_value())
    return "The quality is not a whole number";
  c.quality = *quality;
  if (change.rate.has_value()) {
    std::optional<int> fps = whole(change.rate->frame_rate_limit);
    if (!fps.has_value())
      return "The frame rate is not a whole number";
    int interval =
        change.rate->encoding_interval.value_or(c.rate_control.has_value() ? c.rate_control->encoding_interval : 1);
    c.rate_control = camera::VideoEncoderConfiguration::RateControl{*fps, interval, change.rate->bitrate_limit};
  }
  if (c.encoding != camera::Encoding::h264) {
    c.h264.reset();
  } else {
    camera::VideoEncoderConfiguration::H264 h264 =
        c.h264.value_or(camera::VideoEncoderConfiguration::H264{32, camera::H264Profile::main});
    if (change.gov_length.has_value())
      h264.gov_length = *change.gov_length;
    if (change.h264_profile != nullptr) {
      std::optional<camera::H264Profile> profile = kiv::h264_profile_of(change.h264_profile);
      if (!profile.has_value())
        return "The H.264 profile is not one of the options";
      h264.profile = *profile;
    }
    c.h264 = h264;
  }
  if (const tt__MulticastConfiguration *m = change.multicast; m != nullptr) {
    if (m->Address != nullptr) {
      const char *group = m->Address->Type == tt__IPType__IPv6 ? m->Address->IPv6Address : m->Address->IPv4Address;
      c.multicast_address.text = group != nullptr ? group : "";
    }
    c.multicast_port = m->Port;
    c.multicast_ttl = m->TTL;
    c.multicast_auto_start = m->AutoStart;
  }
  if (change.session_timeout != nullptr)
    c.session_timeout = change.session_timeout;
  return nullptr;
}

// Why c is out of the options, or nullptr.
const char *out_of_options(const camera::VideoEncoderConfiguration &c, const camera::EncoderOptions &options) {
  gint seconds = 0;
  if (c.encoding == camera::Encoding::mpeg4)
    return "MPEG4 is not encoded";
  if (!options.has_resolution(c.width, c.height))
    return "The resolution is not one of the options";
  if (!options.quality.holds(c.quality))
    return "The quality is out of range";
  if (c.rate_control.has_value() && !options.frame_rate.holds(c.rate_control->frame_rate_limit))
    return "The frame rate is out of range";
  if (c.rate_control.has_value() && !options.encoding_interval.holds(c.rate_control->encoding_interval))
    return "The encoding interval is out of range";
  if (c.rate_control.has_value() && !options.bitrate.holds(c.rate_control->bitrate_limit))
    return "The bit rate is out of range";
  if (c.h264.has_value() && !options.gov_length.holds(c.h264->gov_length))
    return "The GOV length is out of range";
  if (c.h264.has_value() && std::ranges::find(options.h264_profiles, c.h264->profile) == options.h264_profiles.end())
    return "The H.264 profile is not one of the options";
  if (c.multicast_port < 0 || c.multicast_port > 65535 || c.multicast_ttl < 0 || c.multicast_ttl > 255 ||
      camera::parse_address(c.multicast_address.text.c_str()) == std::nullopt)
    return "The multicast settings are not valid";
  if (kiv_parse_xsd_duration(c.session_timeout.c_str(), &seconds) != 0 || seconds < 0)
    return "The session timeout is not a duration";
  return nullptr;
}

} // namespace

int change_encoder(struct soap *soap, const Media &media, const EncoderChange &change, bool persist) {
  const camera::VideoEncoderConfiguration *current = nullptr;
  camera::EncoderOptions options;
  if (int rc = find_encoder(soap, media, change.token, current, options); rc != SOAP_OK)
    return rc;
  camera::VideoEncoderConfiguration c = *current;
  const char *wrong = apply(change, c);
  // A bit rate limit out of the options is adapted to them (Media.xml,
  // SetVideoEncoderConfiguration; Media2.xml, Set<entity>Configuration).
  if (c.rate_control.has_value())
    c.rate_control->bitrate_limit = std::clamp(c.rate_control->bitrate_limit, options.bitrate.min, options.bitrate.max);
  if (wrong == nullptr)
    wrong = out_of_options(c, options);
  if (wrong != nullptr) {
    soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_CONFIG_MODIFY, wrong);
    return SOAP_FAULT;
  }
  if (!camera::set_video_encoder_configuration(c, persist)) {
    soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The camera refused the encoder configuration");
    return SOAP_FAULT;
  }
  if (!kiv_send_configuration_changed_event(c.token.c_str(), "VideoEncoder"))
    g_warning("the change of video encoder configuration %s could not be announced", c.token.c_str());
  return SOAP_OK;
}

tt__VideoEncoding encoding(struct soap *soap, camera::Encoding e) {
  tt__VideoEncoding out = tt__VideoEncoding__H264;
  soap_s2tt__VideoEncoding(soap, kiv::encoding_name(e), &out);
  return out;
}

tt__H264Profile h264_profile(struct soap *soap, camera::H264Profile p) {
  tt__H264Profile out = tt__H264Profile__High;
  soap_s2tt__H264Profile(soap, kiv::h264_profile_name(p), &out);
  return out;
}

} // namespace kivd::media
