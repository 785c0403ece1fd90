// SPDX-License-Identifier: LGPL-2.1-or-later
#include "configuration.h"

#include <arpa/inet.h>
#include <glib.h>

#include "kivutil.h"
#include "media.h"
#include "server.h"

namespace media {
namespace {

// The media configuration names the profiles by their tokens; what each
// profile holds is the camera's: per profile token P the parameters
// root.Media.Profile.P.{Name, VideoSourceConfiguration,
// VideoEncoderConfiguration, StreamPath}, and per configuration token C the
// groups root.Media.VideoSourceConfiguration.C and
// root.Media.VideoEncoderConfiguration.C. root.Media lists every
// configuration token.
constexpr const char param_source_configs[] = "root.Media.VideoSourceConfigurations";
constexpr const char param_encoder_configs[] = "root.Media.VideoEncoderConfigurations";

std::string profile_param(const std::string &token, const char *key) {
  return "root.Media.Profile." + token + "." + key;
}
std::string source_param(const std::string &token, const char *key) {
  return "root.Media.VideoSourceConfiguration." + token + "." + key;
}
std::string encoder_param(const std::string &token, const char *key) {
  return "root.Media.VideoEncoderConfiguration." + token + "." + key;
}

constexpr const char *profile_keys[] = {"Name", "VideoSourceConfiguration", "VideoEncoderConfiguration", "StreamPath"};
constexpr const char *source_keys[] = {"Name", "SourceToken", "Bounds"};
constexpr const char *encoder_keys[] = {"Name",
                                        "Encoding",
                                        "Resolution",
                                        "Quality",
                                        "FrameRateLimit",
                                        "EncodingInterval",
                                        "BitrateLimit",
                                        "GovLength",
                                        "H264Profile",
                                        "MulticastAddress",
                                        "MulticastPort",
                                        "MulticastTTL",
                                        "MulticastAutoStart",
                                        "SessionTimeout"};
// Appends to wanted the parameter of every key of every token.
template <size_t N>
void want_params(std::vector<std::string> *wanted, const std::vector<std::string> &tokens, const char *const (&keys)[N],
                 std::string (*param)(const std::string &, const char *)) {
  for (const std::string &t : tokens)
    for (const char *k : keys)
      wanted->push_back(param(t, k));
}

} // namespace

Media::Media(struct soap *soap) : soap_(soap) {
  g_autofree gchar *names = nullptr;
  if (!kiv_util_get_onvif_media_profiles_names(&names, nullptr))
    return;
  std::vector<std::string> tokens = camera::words(names);
  std::vector<std::string> wanted = {param_source_configs, param_encoder_configs};
  want_params(&wanted, tokens, profile_keys, profile_param);
  camera::Values first(wanted);
  if (!first.ok())
    return;
  for (const std::string &t : tokens) {
    Profile p{t, first.text(profile_param(t, "Name")), first.text(profile_param(t, "VideoSourceConfiguration")),
              first.text(profile_param(t, "VideoEncoderConfiguration")), first.text(profile_param(t, "StreamPath"))};
    // A profile the camera does not describe keeps its token as its name.
    if (p.name.empty())
      p.name = t;
    profiles_.push_back(std::move(p));
  }
  source_tokens_ = camera::words(first.get(param_source_configs));
  encoder_tokens_ = camera::words(first.get(param_encoder_configs));
  wanted.clear();
  want_params(&wanted, source_tokens_, source_keys, source_param);
  want_params(&wanted, encoder_tokens_, encoder_keys, encoder_param);
  camera::Values second(wanted);
  if (!second.ok())
    return;
  for (const std::string &t : source_tokens_)
    if (!load_source(second, t))
      return;
  for (const std::string &t : encoder_tokens_)
    if (!load_encoder(second, t))
      return;
  // Every configuration a profile names must be described.
  for (const Profile &p : profiles_)
    if ((!p.source.empty() && sources_.count(p.source) == 0) || (!p.encoder.empty() && encoders_.count(p.encoder) == 0))
      return;
  // A configuration is in use by every profile that names it.
  for (const Profile &p : profiles_) {
    if (!p.source.empty())
      sources_[p.source]->UseCount++;
    if (!p.encoder.empty())
      encoders_[p.encoder]->UseCount++;
  }
  error_ = false;
}

bool Media::load_source(const camera::Values &v, const std::string &token) {
  auto *c = static_cast<tt__VideoSourceConfiguration *>(xsoap_malloc0(soap_, sizeof(tt__VideoSourceConfiguration)));
  auto *bounds = static_cast<tt__IntRectangle *>(xsoap_malloc0(soap_, sizeof(tt__IntRectangle)));
  if (c == nullptr || bounds == nullptr)
    return false;
  // Bounds: "X Y WIDTH HEIGHT" on the source's image.
  std::vector<std::string> b = camera::words(v.get(source_param(token, "Bounds")));
  const char *source = v.get(source_param(token, "SourceToken"));
  if (source == nullptr || b.size() != 4 || !camera::parse_int(b[0].c_str(), 0, 65535, &bounds->x) ||
      !camera::parse_int(b[1].c_str(), 0, 65535, &bounds->y) ||
      !camera::parse_int(b[2].c_str(), 1, 65535, &bounds->width) ||
      !camera::parse_int(b[3].c_str(), 1, 65535, &bounds->height))
    return false;
  c->token = xsoap_strdup(soap_, token.c_str());
  c->Name = xsoap_strdup(soap_, v.text(source_param(token, "Name")));
  c->SourceToken = xsoap_strdup(soap_, source);
  c->Bounds = bounds;
  if (c->token == nullptr || c->Name == nullptr || c->SourceToken == nullptr)
    return false;
  sources_[token] = c;
  return true;
}

bool Media::load_encoder(const camera::Values &v, const std::string &token) {
  auto get = [&](const char *key) { return v.get(encoder_param(token, key)); };
  auto *c = static_cast<tt__VideoEncoderConfiguration *>(xsoap_malloc0(soap_, sizeof(tt__VideoEncoderConfiguration)));
  auto *resolution = static_cast<tt__VideoResolution *>(xsoap_malloc0(soap_, sizeof(tt__VideoResolution)));
  auto *multicast = static_cast<tt__MulticastConfiguration *>(xsoap_malloc0(soap_, sizeof(tt__MulticastConfiguration)));
  auto *group = static_cast<tt__IPAddress *>(xsoap_malloc0(soap_, sizeof(tt__IPAddress)));
  if (c == nullptr || resolution == nullptr || multicast == nullptr || group == nullptr)
    return false;
  const char *encoding = get("Encoding");
  if (g_strcmp0(encoding, "H264") == 0)
    c->Encoding = tt__VideoEncoding__H264;
  else if (g_strcmp0(encoding, "JPEG") == 0)
    c->Encoding = tt__VideoEncoding__JPEG;
  else if (g_strcmp0(encoding, "MPEG4") == 0)
    c->Encoding = tt__VideoEncoding__MPEG4;
  else
    return false;
  if (!camera::parse_resolution(get("Resolution"), &resolution->Width, &resolution->Height))
    return false;
  c->Resolution = resolution;
  int quality = 0;
  if (!camera::parse_int(get("Quality"), 0, 100, &quality))
    return false;
  c->Quality = static_cast<float>(quality);
  // Rate control where the camera limits the rate.
  if (get("FrameRateLimit") != nullptr) {
    auto *rate = static_cast<tt__VideoRateControl *>(xsoap_malloc0(soap_, sizeof(tt__VideoRateControl)));
    if (rate == nullptr || !camera::parse_int(get("FrameRateLimit"), 1, 1000, &rate->FrameRateLimit) ||
        !camera::parse_int(get("EncodingInterval"), 1, 1000, &rate->EncodingInterval) ||
        !camera::parse_int(get("BitrateLimit"), 1, G_MAXINT, &rate->BitrateLimit))
      return false;
    c->RateControl = rate;
  }
  if (c->Encoding == tt__VideoEncoding__H264) {
    auto *h264 = static_cast<tt__H264Configuration *>(xsoap_malloc0(soap_, sizeof(tt__H264Configuration)));
    if (h264 == nullptr || !camera::parse_int(get("GovLength"), 1, 65535, &h264->GovLength))
      return false;
    static constexpr struct {
      const char *name;
      tt__H264Profile value;
    } h264_profiles[] = {{"Baseline", tt__H264Profile__Baseline},
                         {"Main", tt__H264Profile__Main},
                         {"Extended", tt__H264Profile__Extended},
                         {"High", tt__H264Profile__High}};
    const char *name = get("H264Profile");
    bool known = false;
    for (const auto &hp : h264_profiles)
      if (g_strcmp0(name, hp.name) == 0) {
        h264->H264Profile = hp.value;
        known = true;
      }
    if (!known)
      return false;
    c->H264 = h264;
  }
  const char *address = get("MulticastAddress");
  struct in_addr a4;
  struct in6_addr a6;
  if (address != nullptr && inet_pton(AF_INET, address, &a4) == 1) {
    group->Type = tt__IPType__IPv4;
    group->IPv4Address = xsoap_strdup(soap_, address);
  } else if (address != nullptr && inet_pton(AF_INET6, address, &a6) == 1) {
    group->Type = tt__IPType__IPv6;
    group->IPv6Address = xsoap_strdup(soap_, address);
  } else {
    return false;
  }
  if (!camera::parse_int(get("MulticastPort"), 0, 65535, &multicast->Port) ||
      !camera::parse_int(get("MulticastTTL"), 0, 255, &multicast->TTL))
    return false;
  multicast->AutoStart = camera::is_yes(get("MulticastAutoStart"));
  multicast->Address = group;
  c->Multicast = multicast;
  gint seconds = 0;
  const char *timeout = get("SessionTimeout");
  if (timeout == nullptr || kiv_parse_xsd_duration(timeout, &seconds) != 0 || seconds < 0)
    return false;
  c->token = xsoap_strdup(soap_, token.c_str());
  c->Name = xsoap_strdup(soap_, v.text(encoder_param(token, "Name")));
  c->SessionTimeout = xsoap_strdup(soap_, timeout);
  if (c->token == nullptr || c->Name == nullptr || c->SessionTimeout == nullptr ||
      (group->IPv4Address == nullptr && group->IPv6Address == nullptr))
    return false;
  encoders_[token] = c;
  return true;
}

const Profile *Media::find(const char *token) const {
  for (const Profile &p : profiles_)
    if (g_strcmp0(p.token.c_str(), token) == 0)
      return &p;
  return nullptr;
}

tt__Profile *Media::profile(const Profile &p) const {
  auto *record = static_cast<tt__Profile *>(xsoap_malloc0(soap_, sizeof(tt__Profile)));
  auto *fixed = static_cast<bool *>(xsoap_malloc0(soap_, sizeof(bool)));
  if (record == nullptr || fixed == nullptr || (record->token = xsoap_strdup(soap_, p.token.c_str())) == nullptr ||
      (record->Name = xsoap_strdup(soap_, p.name.c_str())) == nullptr)
    return nullptr;
  // The profiles are the media configuration's; none can be deleted here.
  *fixed = true;
  record->fixed = fixed;
  if (!p.source.empty())
    record->VideoSourceConfiguration = sources_.at(p.source);
  if (!p.encoder.empty())
    record->VideoEncoderConfiguration = encoders_.at(p.encoder);
  return record;
}

int media_unreadable(struct soap *soap) {
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The media configuration cannot be read");
  return SOAP_FAULT;
}

namespace {

int no_profile(struct soap *soap) {
  soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_NO_PROFILE, nullptr);
  return SOAP_FAULT;
}

} // namespace

// Starts a media operation: checks the credentials, then reads the media
// configuration into media. SOAP_OK, or the code of the fault it built.
int begin_media_operation(struct soap *soap, std::optional<Media> &media) {
  if (int rc = server::begin_operation(soap, media::service_name); rc != SOAP_OK)
    return rc;
  media.emplace(soap);
  return media->failed() ? media_unreadable(soap) : SOAP_OK;
}

// Starts an operation on one profile: as begin_media_operation, then finds
// the profile of token (the NoProfile fault when there is none).
int begin_profile_operation(struct soap *soap, std::optional<Media> &media, const char *token, const Profile *&profile) {
  if (int rc = begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  profile = media->find(token);
  return profile != nullptr ? SOAP_OK : no_profile(soap);
}

} // namespace media
