// SPDX-License-Identifier: LGPL-2.1-or-later
// The media service at "/onvif/services": the media profiles with their
// video source and encoder configurations, the video sources and the stream
// addresses.
#include <arpa/inet.h>
#include <glib.h>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "camera_params.h"
#include "kivutil.h"
#include "modules.h"
#include "onvifdH.h"
#include "server.h"

namespace {

// Handed to server::begin_operation, which each operation in this service calls before doing
// anything else.
constexpr const char service_name[] = "media";

// The camera's image sources: their number, and per source n (from 0) its
// resolution ("WIDTHxHEIGHT") and frame rate. Source n is video source "n".
constexpr const char param_source_count[] = "root.ImageSource.NbrOfSources";
// The %u takes the source number, so source 1 is read from "root.ImageSource.I1.Resolution".
// GetVideoSources fills in both patterns.
constexpr const char param_resolution[] = "root.ImageSource.I%u.Resolution";
constexpr const char param_framerate[] = "root.ImageSource.I%u.Framerate";
// More image sources than any camera has: a count above it is refused
// rather than allocated.
constexpr guint64 max_sources = 64;

// The value of name in an a{ss} reply of the parameter service, or nullptr
// when the camera has no such parameter.
const gchar *lookup(GVariant *values, const char *name) {
  // "&s" borrows the string from the dictionary instead of copying it, so the result is valid only
  // while values is alive and must not be freed. The camera may also report a missing parameter as
  // the text "Param Not Available", which is treated like an absent key.
  const gchar *value = nullptr;
  if (!g_variant_lookup(values, name, "&s", &value) || g_strcmp0(value, "Param Not Available") == 0)
    return nullptr;
  return value;
}

// A decimal number in [1, 65535], the whole text.
bool parse_dimension(const gchar *text, int *out) {
  // Signs, surrounding spaces and trailing characters make the conversion fail, as does 0 or
  // 65536. *out is written only on success.
  guint64 n = 0;
  if (!g_ascii_string_to_unsigned(text, 10, 1, 65535, &n, nullptr))
    return false;
  *out = static_cast<int>(n);
  return true;
}

// "WIDTHxHEIGHT".
bool parse_resolution(const gchar *text, tt__VideoResolution *out) {
  // The split has no limit on parts, so "640x480" gives two and passes, while "640x480x2" gives
  // three and is refused. When only the second number is bad, out->Width has already been written,
  // so callers must not use *out after false.
  g_auto(GStrv) parts = g_strsplit(text, "x", -1);
  return g_strv_length(parts) == 2 && parse_dimension(parts[0], &out->Width) && parse_dimension(parts[1], &out->Height);
}

// A positive, finite number of frames per second, the whole text.
bool parse_framerate(const gchar *text, float *out) {
  // g_ascii_strtod reads a dot as the decimal point whatever the locale, so "29.97" parses the
  // same everywhere. It stops at the first character it cannot use; end then tells empty text (end
  // == text) and trailing characters (*end != '\0') from a clean number.
  gchar *end = nullptr;
  double rate = g_ascii_strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(rate) || rate <= 0 || rate > 1e6)
    return false;
  *out = static_cast<float>(rate);
  return true;
}

// Builds the fault and returns its code, so a caller can end with a single return statement.
int sources_unreadable(struct soap *soap) {
  soap_fault_generic(soap, ONVIF_FAULT_GENERIC_ACTION, "The video sources cannot be read");
  return SOAP_FAULT;
}

} // namespace

// Reads the number of sources, then the values of all of them in one request, then builds the
// records in the request's context. The response is filled only after the last source has parsed,
// so a failure part way leaves no partial list in it.
int __trt__GetVideoSources(struct soap *soap, struct _trt__GetVideoSources *,
                           struct _trt__GetVideoSourcesResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  g_autofree gchar *count_text = kiv_util_get_parameter(param_source_count);
  guint64 count = 0;
  // A missing, malformed or too large count ends here. The limit of 64 also bounds the name list
  // and keeps the allocation sizes below from overflowing.
  if (count_text == nullptr || !g_ascii_string_to_unsigned(count_text, 10, 0, max_sources, &count, nullptr))
    return sources_unreadable(soap);
  // A camera with no sources is a valid answer: the response is left as it came, and the code
  // below can rely on count being at least 1.
  if (count == 0)
    return SOAP_OK;
  // One round trip to the parameter service for every source's values.
  g_autoptr(GPtrArray) names = g_ptr_array_new_with_free_func(g_free);
  // Names go in pairs, resolution at index 2 * i and frame rate at 2 * i + 1; the loop that reads
  // the values back relies on this order. For two sources the indexes are 0 to 3.
  for (guint i = 0; i < count; i++) {
    g_ptr_array_add(names, g_strdup_printf(param_resolution, i));
    g_ptr_array_add(names, g_strdup_printf(param_framerate, i));
  }
  // The array is passed on as a null-terminated string list. The terminator is harmless when the
  // array is freed, since g_free accepts null.
  g_ptr_array_add(names, nullptr);
  g_autoptr(GVariant) values = kiv_util_get_parameters(reinterpret_cast<const gchar *const *>(names->pdata));
  // The type is checked first because g_variant_lookup, used in lookup, works only on a
  // dictionary.
  if (values == nullptr || !g_variant_is_of_type(values, G_VARIANT_TYPE("a{ss}")))
    return sources_unreadable(soap);
  // Two parallel arrays: the records themselves and the resolutions they point to. Both belong to
  // the request's context, so nothing here frees them, not even on the error returns.
  auto *sources = static_cast<tt__VideoSource *>(xsoap_malloc0(soap, sizeof(tt__VideoSource) * count));
  auto *resolutions = static_cast<tt__VideoResolution *>(xsoap_malloc0(soap, sizeof(tt__VideoResolution) * count));
  if (sources == nullptr || resolutions == nullptr)
    return soap->error = SOAP_EOM;
  for (guint i = 0; i < count; i++) {
    // Both values are borrowed from values, which lives until the function returns; they are
    // parsed at once and not kept.
    const gchar *resolution = lookup(values, static_cast<const char *>(names->pdata[2 * i]));
    const gchar *framerate = lookup(values, static_cast<const char *>(names->pdata[2 * i + 1]));
    // A source the camera counts but cannot describe is a fault, not a
    // source of size zero.
    if (resolution == nullptr || framerate == nullptr || !parse_resolution(resolution, &resolutions[i]) ||
        !parse_framerate(framerate, &sources[i].Framerate))
      return sources_unreadable(soap);
    // The token is the source number in decimal, "0" for the first. This buffer is freed at the
    // end of each pass, so the record needs its own copy in the context.
    g_autofree gchar *token = g_strdup_printf("%u", i);
    if ((sources[i].token = xsoap_strdup(soap, token)) == nullptr)
      return soap->error = SOAP_EOM;
    sources[i].Resolution = &resolutions[i];
  }
  response->__sizeVideoSources = static_cast<int>(count);
  response->VideoSources = sources;
  return SOAP_OK;
}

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
// The RTSP parameters are not part of Media; GetStreamUri reads them itself, after the profile has
// been found.
constexpr const char param_rtsp_enabled[] = "root.Network.RTSP.Enabled";
constexpr const char param_rtsp_port[] = "root.Network.RTSP.Port";

// For token "P1" and key "Name" this gives "root.Media.Profile.P1.Name". The same function builds
// the name for the request and for the later lookup, so the two cannot drift apart.
std::string profile_param(const std::string &token, const char *key) {
  return "root.Media.Profile." + token + "." + key;
}
std::string source_param(const std::string &token, const char *key) {
  return "root.Media.VideoSourceConfiguration." + token + "." + key;
}
std::string encoder_param(const std::string &token, const char *key) {
  return "root.Media.VideoEncoderConfiguration." + token + "." + key;
}

// These three lists decide what is requested from the camera. A key that the constructor or a load
// function reads must be listed here, or its value is never asked for.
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

// source and encoder hold configuration tokens, not records; empty means the profile has no such
// configuration. The constructor fills the struct by position, so the order of the fields matters.
struct Profile {
  std::string token, name, source, encoder, path;
};

// The media configuration as the camera describes it, its records built in
// the request's context. error is set when it cannot be read or describes
// something the camera cannot stand behind.
class Media {
public:
  // Does all the reading. It does not throw on a bad configuration but leaves failed() true, so
  // check that before using anything else.
  explicit Media(struct soap *soap);

  // After a failure the profiles and maps may be partly filled and their cross references
  // unchecked.
  bool failed() const { return error_; }
  const std::vector<Profile> &profiles() const { return profiles_; }
  // Returns nullptr when no profile has the token. The pointer leads into profiles_, so it must
  // not outlive this object.
  const Profile *find(const char *token) const;
  // The profile record (context) of p.
  tt__Profile *profile(const Profile &p) const;
  // The maps hold pointers to records owned by the request's context, and iterate in token order
  // rather than in the order the camera lists them.
  const std::map<std::string, tt__VideoSourceConfiguration *> &sources() const { return sources_; }
  const std::map<std::string, tt__VideoEncoderConfiguration *> &encoders() const { return encoders_; }

private:
  // The load functions build one record from values already fetched and add it to their map; false
  // means bad values or no memory, and the constructor then gives up.
  bool load_source(const camera::Values &v, const std::string &token);
  bool load_encoder(const camera::Values &v, const std::string &token);

  struct soap *soap_;
  // Starts true and is cleared by the constructor's last statement, so each early return there
  // counts as a failure without further code.
  bool error_ = true;
  std::vector<Profile> profiles_;
  std::vector<std::string> source_tokens_, encoder_tokens_;
  std::map<std::string, tt__VideoSourceConfiguration *> sources_;
  std::map<std::string, tt__VideoEncoderConfiguration *> encoders_;
};

// Appends to wanted the parameter of every key of every token.
template <size_t N>
void want_params(std::vector<std::string> *wanted, const std::vector<std::string> &tokens, const char *const (&keys)[N],
                 std::string (*param)(const std::string &, const char *)) {
  // Grows the list token by token: two profiles with four keys each add eight names. Existing
  // entries stay, which lets the constructor put the two token lists in front.
  for (const std::string &t : tokens)
    for (const char *k : keys)
      wanted->push_back(param(t, k));
}

// Reads in two rounds because the second depends on the first: the profile tokens give the first
// set of names, whose values include the configuration tokens needed to name the second set.
// Records are then built, references checked and uses counted, in that order.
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
    // The values are copied into strings, so the profiles do not depend on first once the
    // constructor ends.
    Profile p{t, first.text(profile_param(t, "Name")), first.text(profile_param(t, "VideoSourceConfiguration")),
              first.text(profile_param(t, "VideoEncoderConfiguration")), first.text(profile_param(t, "StreamPath"))};
    // A profile the camera does not describe keeps its token as its name.
    if (p.name.empty())
      p.name = t;
    profiles_.push_back(std::move(p));
  }
  source_tokens_ = camera::words(first.get(param_source_configs));
  encoder_tokens_ = camera::words(first.get(param_encoder_configs));
  // The list is reused for the second round; without clearing it, the first round's parameters
  // would be requested again.
  wanted.clear();
  want_params(&wanted, source_tokens_, source_keys, source_param);
  want_params(&wanted, encoder_tokens_, encoder_keys, encoder_param);
  camera::Values second(wanted);
  if (!second.ok())
    return;
  // One configuration that cannot be described fails the whole object, even if no profile names
  // it.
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
    // The check above guarantees the token is in the map, so the brackets find a record and never
    // insert a null one. Counts start at zero because the records are allocated zeroed; two
    // profiles naming the same source leave its count at 2.
    if (!p.source.empty())
      sources_[p.source]->UseCount++;
    if (!p.encoder.empty())
      encoders_[p.encoder]->UseCount++;
  }
  error_ = false;
}

// Needs SourceToken and valid Bounds. Everything allocated here belongs to the context, so an
// early return has nothing to free.
bool Media::load_source(const camera::Values &v, const std::string &token) {
  auto *c = static_cast<tt__VideoSourceConfiguration *>(xsoap_malloc0(soap_, sizeof(tt__VideoSourceConfiguration)));
  auto *bounds = static_cast<tt__IntRectangle *>(xsoap_malloc0(soap_, sizeof(tt__IntRectangle)));
  if (c == nullptr || bounds == nullptr)
    return false;
  // Bounds: "X Y WIDTH HEIGHT" on the source's image.
  std::vector<std::string> b = camera::words(v.get(source_param(token, "Bounds")));
  const char *source = v.get(source_param(token, "SourceToken"));
  // The count of words is tested before any of them is indexed. Offsets may be 0 but sizes start
  // at 1: "0 0 1920 1080" passes, "0 0 0 1080" does not. The rectangle is not compared with the
  // source's resolution.
  if (source == nullptr || b.size() != 4 || !camera::parse_int(b[0].c_str(), 0, 65535, &bounds->x) ||
      !camera::parse_int(b[1].c_str(), 0, 65535, &bounds->y) ||
      !camera::parse_int(b[2].c_str(), 1, 65535, &bounds->width) ||
      !camera::parse_int(b[3].c_str(), 1, 65535, &bounds->height))
    return false;
  // The strings are copied into the context because the record is still needed when the reply is
  // written, after this Media is gone. The three copies are checked together below.
  c->token = xsoap_strdup(soap_, token.c_str());
  c->Name = xsoap_strdup(soap_, v.text(source_param(token, "Name")));
  c->SourceToken = xsoap_strdup(soap_, source);
  c->Bounds = bounds;
  if (c->token == nullptr || c->Name == nullptr || c->SourceToken == nullptr)
    return false;
  // Added last, so the map holds complete records only.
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
  // g_strcmp0 accepts null, so a missing encoding matches none of the names and is refused like an
  // unknown one.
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
  // The camera gives a whole number from 0 to 100, while the record holds a float; it is parsed as
  // an integer first, so the range is checked before the conversion.
  int quality = 0;
  if (!camera::parse_int(get("Quality"), 0, 100, &quality))
    return false;
  c->Quality = static_cast<float>(quality);
  // Rate control where the camera limits the rate.
  if (get("FrameRateLimit") != nullptr) {
    // FrameRateLimit alone decides whether there is rate control. Once it is present,
    // EncodingInterval and BitrateLimit must be valid too; when it is absent, those two are not
    // looked at and RateControl stays null.
    auto *rate = static_cast<tt__VideoRateControl *>(xsoap_malloc0(soap_, sizeof(tt__VideoRateControl)));
    if (rate == nullptr || !camera::parse_int(get("FrameRateLimit"), 1, 1000, &rate->FrameRateLimit) ||
        !camera::parse_int(get("EncodingInterval"), 1, 1000, &rate->EncodingInterval) ||
        !camera::parse_int(get("BitrateLimit"), 1, G_MAXINT, &rate->BitrateLimit))
      return false;
    c->RateControl = rate;
  }
  // For JPEG and MPEG4 the H264 pointer stays null, and GovLength and H264Profile are ignored even
  // if the camera supplies them.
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
    // The names must match exactly, case included. An unknown or missing profile fails the load
    // instead of leaving the zero value, which could pass for a real choice.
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
  // inet_pton serves to validate and to tell the two families apart; the binary results are
  // dropped and the camera's text is stored. It accepts numeric addresses only, so a host name is
  // refused.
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
  // Zero is accepted for both the port and the TTL.
  if (!camera::parse_int(get("MulticastPort"), 0, 65535, &multicast->Port) ||
      !camera::parse_int(get("MulticastTTL"), 0, 255, &multicast->TTL))
    return false;
  multicast->AutoStart = camera::is_yes(get("MulticastAutoStart"));
  multicast->Address = group;
  c->Multicast = multicast;
  gint seconds = 0;
  // The duration is parsed only to check that it is well formed and not negative. The record keeps
  // the original text, which GetStreamUri later copies as the timeout of the stream address.
  const char *timeout = get("SessionTimeout");
  if (timeout == nullptr || kiv_parse_xsd_duration(timeout, &seconds) != 0 || seconds < 0)
    return false;
  c->token = xsoap_strdup(soap_, token.c_str());
  c->Name = xsoap_strdup(soap_, v.text(encoder_param(token, "Name")));
  c->SessionTimeout = xsoap_strdup(soap_, timeout);
  // Just one of the two address fields was set above, by family, so both being null means that
  // copy failed.
  if (c->token == nullptr || c->Name == nullptr || c->SessionTimeout == nullptr ||
      (group->IPv4Address == nullptr && group->IPv6Address == nullptr))
    return false;
  encoders_[token] = c;
  return true;
}

// Compares exactly and returns the first match. A null token from a request matches nothing, since
// g_strcmp0 never treats null as equal to a string.
const Profile *Media::find(const char *token) const {
  for (const Profile &p : profiles_)
    if (g_strcmp0(p.token.c_str(), token) == 0)
      return &p;
  return nullptr;
}

// Call it only after failed() returned false: the constructor has then verified that each named
// configuration exists, so the at() calls cannot throw. The only cause of nullptr is lack of
// memory.
tt__Profile *Media::profile(const Profile &p) const {
  auto *record = static_cast<tt__Profile *>(xsoap_malloc0(soap_, sizeof(tt__Profile)));
  // The record holds fixed through a pointer, so the flag needs storage in the context that lasts
  // as long as the record.
  auto *fixed = static_cast<bool *>(xsoap_malloc0(soap_, sizeof(bool)));
  if (record == nullptr || fixed == nullptr || (record->token = xsoap_strdup(soap_, p.token.c_str())) == nullptr ||
      (record->Name = xsoap_strdup(soap_, p.name.c_str())) == nullptr)
    return nullptr;
  // The profiles are the media configuration's; none can be deleted here.
  *fixed = true;
  record->fixed = fixed;
  // The record points to the shared configuration and does not copy it, so profiles naming the
  // same token show the same data and use count. A configuration the profile lacks stays null.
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

// The counterpart of media_unreadable for a token that find does not know: the configuration was
// read, but the request named no existing profile.
int no_profile(struct soap *soap) {
  soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_NO_PROFILE, nullptr);
  return SOAP_FAULT;
}

// The host part of the address the client used ("http://HOST[:PORT]"),
// brackets kept around an IPv6 address; "" when there is none.
std::string request_host(struct soap *soap) {
  const gchar *prefix = kiv_get_wsscheme_addr_userdata(soap);
  const char *host = prefix != nullptr ? strstr(prefix, "://") : nullptr;
  if (host == nullptr)
    return "";
  host += 3;
  // For "camera:8080" the length is 6, giving "camera". An IPv6 address contains colons itself, so
  // its end is the closing bracket, and the 1 added keeps that bracket. If the bracket is missing,
  // that sum runs one past the end of the text, and strnlen cuts it back.
  size_t len = host[0] == '[' ? strcspn(host, "]") + 1 : strcspn(host, ":/");
  return std::string(host, strnlen(host, len));
}

// Starts a media operation: checks the credentials, then reads the media
// configuration into media. SOAP_OK, or the code of the fault it built.
int begin_media_operation(struct soap *soap, std::optional<Media> &media) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  // The optional lets the caller own the object while it is built only here, after begin_operation
  // has succeeded; a refused request causes no parameter reads. Each request builds a new Media,
  // so nothing is cached between requests.
  media.emplace(soap);
  return media->failed() ? media_unreadable(soap) : SOAP_OK;
}

// Starts an operation on one profile: as begin_media_operation, then finds
// the profile of token (the NoProfile fault when there is none).
int begin_profile_operation(struct soap *soap, std::optional<Media> &media, const char *token, const Profile *&profile) {
  if (int rc = begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  // profile points into *media, so the caller must keep media alive for as long as it uses the
  // profile.
  profile = media->find(token);
  return profile != nullptr ? SOAP_OK : no_profile(soap);
}

// Answers with every configuration of the map, copied into one array in the
// request's context.
template <typename T, typename Response>
int answer_configurations(struct soap *soap, const std::map<std::string, T *> &configurations, Response *response) {
  size_t n = configurations.size(), i = 0;
  // With an empty map one element is still allocated, so a null result can mean only lack of
  // memory. The reply then carries a size of 0.
  auto *list = static_cast<T *>(xsoap_malloc0(soap, sizeof(T) * (n > 0 ? n : 1)));
  if (list == nullptr)
    return soap->error = SOAP_EOM;
  for (const auto &[token, c] : configurations)
    list[i++] = *c;
  // The copies are shallow: nested records such as Bounds or Resolution are shared with the
  // originals, which is sound because both live in the same context.
  response->__sizeConfigurations = static_cast<int>(n);
  response->Configurations = list;
  return SOAP_OK;
}

} // namespace

// Builds each profile record on its own, then copies it into one contiguous array, the form the
// response takes. The profiles keep the order of the camera's list.
int __trt__GetProfiles(struct soap *soap, struct _trt__GetProfiles *, struct _trt__GetProfilesResponse *response) {
  std::optional<Media> media;
  if (int rc = begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  size_t n = media->profiles().size();
  auto *profiles = static_cast<tt__Profile *>(xsoap_malloc0(soap, sizeof(tt__Profile) * (n > 0 ? n : 1)));
  if (profiles == nullptr)
    return soap->error = SOAP_EOM;
  for (size_t i = 0; i < n; i++) {
    const tt__Profile *p = media->profile(media->profiles()[i]);
    if (p == nullptr)
      return soap->error = SOAP_EOM;
    profiles[i] = *p;
  }
  response->__sizeProfiles = static_cast<int>(n);
  response->Profiles = profiles;
  return SOAP_OK;
}

int __trt__GetProfile(struct soap *soap, struct _trt__GetProfile *request, struct _trt__GetProfileResponse *response) {
  std::optional<Media> media;
  const Profile *p = nullptr;
  // On success p is not null, so it can be dereferenced below; a read failure and an unknown token
  // have already become faults.
  if (int rc = begin_profile_operation(soap, media, request->ProfileToken, p); rc != SOAP_OK)
    return rc;
  if ((response->Profile = media->profile(*p)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}

int __trt__GetVideoSourceConfigurations(struct soap *soap, struct _trt__GetVideoSourceConfigurations *,
                                        struct _trt__GetVideoSourceConfigurationsResponse *response) {
  std::optional<Media> media;
  if (int rc = begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  // The map and its records are read only here; the response gets copies with the use counts
  // already filled in.
  return answer_configurations(soap, media->sources(), response);
}

int __trt__GetVideoEncoderConfigurations(struct soap *soap, struct _trt__GetVideoEncoderConfigurations *,
                                         struct _trt__GetVideoEncoderConfigurationsResponse *response) {
  std::optional<Media> media;
  if (int rc = begin_media_operation(soap, media); rc != SOAP_OK)
    return rc;
  return answer_configurations(soap, media->encoders(), response);
}

// Checks run from the request to the device: the profile, the requested transport, the RTSP
// settings, then whether this profile has a stream. The address is put together only when all of
// them pass.
int __trt__GetStreamUri(struct soap *soap, struct _trt__GetStreamUri *request,
                        struct _trt__GetStreamUriResponse *response) {
  std::optional<Media> media;
  const Profile *p = nullptr;
  if (int rc = begin_profile_operation(soap, media, request->ProfileToken, p); rc != SOAP_OK)
    return rc;
  // RTP over RTSP, unicast: over UDP, TCP or interleaved in the RTSP
  // connection. Neither multicast nor RTSP tunnelled in HTTP is served.
  const tt__StreamSetup *setup = request->StreamSetup;
  // The null tests come before the fields they guard, so a request without a setup or a transport
  // gets the same fault as an unsupported one.
  if (setup == nullptr || setup->Stream != tt__StreamType__RTP_Unicast || setup->Transport == nullptr ||
      setup->Transport->Protocol == tt__TransportProtocol__HTTP) {
    soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_INVALID_STREAM_SETUP, nullptr);
    return SOAP_FAULT;
  }
  camera::Values v({param_rtsp_enabled, param_rtsp_port});
  int port = 0;
  // The port is checked before the enabled flag, so an unreadable port gives the read fault even
  // when RTSP is turned off.
  if (!v.ok() || !camera::parse_int(v.get(param_rtsp_port), 1, 65535, &port))
    return media_unreadable(soap);
  // The stream address reuses the host the client used for this request and takes just the port
  // from the RTSP settings.
  std::string host = request_host(soap);
  if (!camera::is_yes(v.get(param_rtsp_enabled)) || p->encoder.empty() || p->path.empty() || host.empty()) {
    soap_fault_media_service(soap, ONVIF_FAULT_MEDIA_INVALID_STREAM_SETUP, "The profile has no stream on this device");
    return SOAP_FAULT;
  }
  // A slash is added only where the path lacks one: "live" and "/live" give the same address.
  // Reading path[0] relies on the test for an empty path above.
  std::string uri = "rtsp://" + host + ":" + std::to_string(port) + (p->path[0] == '/' ? "" : "/") + p->path;
  auto *media_uri = static_cast<tt__MediaUri *>(xsoap_malloc0(soap, sizeof(tt__MediaUri)));
  // at() cannot throw here: an empty encoder was refused above, and the constructor verified that
  // a named one is in the map.
  if (media_uri == nullptr || (media_uri->Uri = xsoap_strdup(soap, uri.c_str())) == nullptr ||
      (media_uri->Timeout = xsoap_strdup(soap, media->encoders().at(p->encoder)->SessionTimeout)) == nullptr)
    return soap->error = SOAP_EOM;
  media_uri->InvalidAfterConnect = false;
  media_uri->InvalidAfterReboot = false;
  response->MediaUri = media_uri;
  return SOAP_OK;
}

// Does not build a Media, so it can answer even when the media configuration cannot be read.
int __trt__GetServiceCapabilities(struct soap *soap, struct _trt__GetServiceCapabilities *,
                                  struct _trt__GetServiceCapabilitiesResponse *response) {
  if (int rc = server::begin_operation(soap, service_name); rc != SOAP_OK)
    return rc;
  if ((response->Capabilities = modules::media_capabilities(soap)) == nullptr)
    return soap->error = SOAP_EOM;
  return SOAP_OK;
}
