// SPDX-License-Identifier: LGPL-2.1-or-later
#include "services/media/configuration.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

#include "services/context.h"
#include "services/ip_address.h"
#include "kivutil.h"
#include "services/media/media.h"

using namespace kivd;

using services::context_new;

namespace kivd::media {
namespace {

// Builds the schema record of one video source configuration, with its strings duplicated through
// the context. A failed allocation returns nullptr and frees nothing, since the pieces already
// made belong to the request's context. The Media constructor turns that nullptr into its failed
// flag.
tt__VideoSourceConfiguration *source_record(struct soap *soap, const camera::VideoSourceConfiguration &c) {
  auto *record = context_new<tt__VideoSourceConfiguration>(soap);
  auto *bounds = context_new<tt__IntRectangle>(soap);
  if (record == nullptr || bounds == nullptr || (record->token = xsoap_strdup(soap, c.token.c_str())) == nullptr ||
      (record->Name = xsoap_strdup(soap, c.name.c_str())) == nullptr ||
      (record->SourceToken = xsoap_strdup(soap, c.source_token.c_str())) == nullptr)
    return nullptr;
  // Filled only after the whole chain above has succeeded, so a record that is returned has its
  // token, name, source token and bounds set.
  bounds->x = c.x;
  bounds->y = c.y;
  bounds->width = c.width;
  bounds->height = c.height;
  record->Bounds = bounds;
  record->UseCount = c.use_count;
  return record;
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
  record->Encoding = encoding(soap, c.encoding);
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
    h264->H264Profile = h264_profile(soap, c.h264->profile);
    record->H264 = h264;
  }
  multicast->Address = group;
  multicast->Port = c.multicast_port;
  multicast->TTL = c.multicast_ttl;
  multicast->AutoStart = c.multicast_auto_start;
  record->Multicast = multicast;
  return record;
}

// The host of the service address ("http://HOST[:PORT]": the address the
// connection arrived on, never what the request names), brackets kept
// around an IPv6 address; "" when there is none.
std::string request_host(struct soap *soap) {
  const gchar *prefix = kiv_get_wsscheme_addr_userdata(soap);
  const char *host = prefix != nullptr ? strstr(prefix, "://") : nullptr;
  if (host == nullptr)
    return "";
  host += 3;
  size_t len = host[0] == '[' ? strcspn(host, "]") + 1 : strcspn(host, ":/");
  // strnlen caps the length at the end of the string. With an opening bracket and no closing one,
  // len is one more than the characters left, and the copy would otherwise run past the
  // terminator.
  return std::string(host, strnlen(host, len));
}

// Builds the fault and returns its code in one step, so that a caller can return the result
// directly.
int no_profile(struct soap *soap) {
  soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_NO_PROFILE, nullptr);
  return SOAP_FAULT;
}

} // namespace

// The body reads the member media_, not the parameter media, which has been moved from by then. A
// record that cannot be built leaves a nullptr in its map and sets failed_, so the maps may be
// used only after failed() has answered false.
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
  bool *fixed = services::context_value(soap_, p.fixed);
  if (record == nullptr || fixed == nullptr || (record->token = xsoap_strdup(soap_, p.token.c_str())) == nullptr ||
      (record->Name = xsoap_strdup(soap_, p.name.c_str())) == nullptr)
    return nullptr;
  // The camera's own profiles are fixed; those created can be deleted.
  record->fixed = fixed;
  // Profiles point at the shared records in the maps instead of copies. An empty token means that
  // the profile lacks that part; at() throws for a token that is not in the map, so p must come
  // from this same configuration.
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
  // The Media is emplaced even when its records could not all be built. The optional then holds a
  // value, so callers must go by the returned code and not by has_value().
  media.emplace(soap, std::move(*configuration));
  return media->failed() ? (soap->error = SOAP_EOM) : SOAP_OK;
}

int find_encoder(struct soap *soap, const Media &media, const char *token,
                 const camera::VideoEncoderConfiguration *&encoder, camera::EncoderOptions &options) {
  // A missing token is treated as not found before find is reached, because a null pointer cannot
  // be made into a string key.
  auto it = token != nullptr ? media.configuration().encoders.find(token) : media.configuration().encoders.end();
  if (it == media.configuration().encoders.end()) {
    soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_NO_CONFIG, nullptr);
    return SOAP_FAULT;
  }
  std::optional<camera::VideoSource> source = camera::encoder_source(media.configuration(), it->first);
  if (!source.has_value())
    return media_unreadable(soap);
  // encoder points into the configuration held by media, so it is valid only as long as that Media
  // lives. Both outputs are written only on success.
  encoder = &it->second;
  options = camera::encoder_options(*source);
  return SOAP_OK;
}

int begin_profile_operation(struct soap *soap, std::optional<Media> &media, const char *token,
                            const camera::Profile *&profile) {
  if (int rc = begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  // profile points into the configuration inside media, so the caller must keep media alive and
  // unchanged while using it.
  profile = media->configuration().find(token);
  return profile != nullptr ? SOAP_OK : no_profile(soap);
}

} // namespace kivd::media

namespace kivd::media {

std::string stream_uri(struct soap *soap, const camera::Profile &p, bool http_tunnel) {
  std::optional<camera::Rtsp> rtsp = camera::rtsp();
  if (!rtsp.has_value()) {
    media_unreadable(soap);
    return "";
  }
  if (p.source.empty() || p.encoder.empty()) {
    soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_INCOMPLETE_CONFIGURATION,
                             "The profile needs a video source and an encoder configuration to stream");
    return "";
  }
  std::string host = request_host(soap);
  if (!rtsp->enabled || p.path.empty() || host.empty()) {
    soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_INVALID_STREAM_SETUP, "The profile has no stream on this device");
    return "";
  }
  // RTSP tunnelled in HTTP goes through the web service's own port, which
  // relays it to the RTSP server (Media.xml and Media2.xml, GetStreamUri:
  // "the same port as the web service"); the address names the protocol the
  // client speaks first.
  const std::string slash = p.path[0] == '/' ? "" : "/";
  if (http_tunnel)
    return kiv_get_wsscheme_addr_userdata(soap) + slash + p.path;
  return "rtsp://" + host + ":" + std::to_string(rtsp->port) + slash + p.path;
}

std::string snapshot_uri(struct soap *soap, const camera::Profile &p) {
  const gchar *prefix = kiv_get_wsscheme_addr_userdata(soap);
  if (prefix == nullptr || p.source.empty()) {
    soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_INVALID_STREAM_SETUP, "The profile has no picture");
    return "";
  }
  g_autofree gchar *token = g_uri_escape_string(p.token.c_str(), nullptr, FALSE);
  return std::string(prefix) + snapshot_path + token;
}

} // namespace kivd::media
