// SPDX-License-Identifier: LGPL-2.1-or-later
// The camera model's encoder options and the writes of the encoder and
// video source configurations.
#include <glib.h>

#include "camera/camera.h"
#include "kivutil.h"
#include "camera/parameters.h"

namespace kivd::camera {
namespace {

// The encoders' sizes: 16:9 steps whose sides are all multiples of 8.
constexpr std::pair<int, int> sizes[] = {{1920, 1080}, {1280, 720}, {640, 360}, {320, 184}};

} // namespace

bool EncoderOptions::has_resolution(int width, int height) const {
  for (const auto &[w, h] : resolutions)
    if (w == width && h == height)
      return true;
  return false;
}

// Keeps the listed sizes that fit the source in both directions: a 1280x800 source gets 1280x720,
// 640x360 and 320x184. A source smaller than 320x184 gets no resolution.
EncoderOptions encoder_options(const VideoSource &source) {
  EncoderOptions o;
  for (const auto &[w, h] : sizes)
    if (w <= source.width && h <= source.height)
      o.resolutions.emplace_back(w, h);
  // The cast drops a fraction, so 29.97 gives 29; the floor of 1 keeps a lower rate from becoming
  // a maximum of 0.
  o.frame_rate.max = source.framerate >= 1 ? static_cast<int>(source.framerate) : 1;
  return o;
}

std::optional<VideoSource> encoder_source(const MediaConfiguration &media, const std::string &token) {
  std::optional<std::vector<VideoSource>> sources = video_sources();
  if (!sources.has_value())
    return std::nullopt;
  // An encoder that no profile pairs with a source is taken to be on source "0". Otherwise the
  // first such profile in the list decides.
  std::string source_token = "0";
  for (const Profile &p : media.profiles)
    if (p.encoder == token && !p.source.empty()) {
      // at() throws for an unknown token; media_configuration() has already made sure that each
      // source named by a profile is in the map.
      source_token = media.sources.at(p.source).source_token;
      break;
    }
  int n = 0;
  // The source token is used as an index into the sources, so it must be a number both below the
  // fixed limit and below the count just read.
  if (!parse_int(source_token.c_str(), 0, max_video_sources - 1, &n) || static_cast<size_t>(n) >= sources->size())
    return std::nullopt;
  return (*sources)[n];
}

bool set_video_encoder_configuration(const VideoEncoderConfiguration &c, bool persist) {
  auto text = [](int v) { return std::to_string(v); };
  std::vector<std::pair<std::string, std::string>> values = {
      {"Name", c.name},
      {"Resolution", text(c.width) + "x" + text(c.height)},
      {"Quality", text(c.quality)},
      {"MulticastAddress", c.multicast_address.text},
      {"MulticastPort", text(c.multicast_port)},
      {"MulticastTTL", text(c.multicast_ttl)},
      {"MulticastAutoStart", c.multicast_auto_start ? "yes" : "no"},
      {"SessionTimeout", c.session_timeout},
  };
  if (c.rate_control.has_value()) {
    values.emplace_back("FrameRateLimit", text(c.rate_control->frame_rate_limit));
    values.emplace_back("EncodingInterval", text(c.rate_control->encoding_interval));
    values.emplace_back("BitrateLimit", text(c.rate_control->bitrate_limit));
  }
  if (c.h264.has_value()) {
    values.emplace_back("GovLength", text(c.h264->gov_length));
    values.emplace_back("H264Profile", kiv::h264_profile_name(c.h264->profile));
  }
  // The encoding last: a camera that refuses a value of the new encoding
  // (an encoder without H.264 settings made H.264) keeps a configuration it
  // can still describe.
  values.emplace_back("Encoding", kiv::encoding_name(c.encoding));
  for (const auto &[key, value] : values)
    if (!write(param::encoder_configuration(c.token, key.c_str()), value))
      return false;
  return !persist || sync_parameters();
}

bool set_video_source_configuration(const VideoSourceConfiguration &c, bool persist) {
  std::string bounds =
      std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.width) + " " + std::to_string(c.height);
  const std::pair<const char *, std::string> values[] = {
      {"Name", c.name}, {"SourceToken", c.source_token}, {"Bounds", bounds}};
  for (const auto &[key, value] : values)
    if (!write(param::source_configuration(c.token, key), value))
      return false;
  return !persist || sync_parameters();
}

} // namespace kivd::camera
