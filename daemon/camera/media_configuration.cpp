// SPDX-License-Identifier: LGPL-2.1-or-later
// The camera model's media configuration: the profiles of the media
// configuration file and what the camera's parameters say each holds.
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "camera/media_configuration.h"
#include "core/mutex.h"
#include "holders.h"
#include "kivutil.h"
#include "camera/media_file.h"
#include "camera/model.h"
#include "camera/parameters.h"

namespace kivd::camera {
namespace {

// The keys requested ahead for each profile. media_configuration() looks these same keys up in the
// result, so a key added in one place is needed in the other.
constexpr const char *profile_keys[] = {"Name", "VideoSourceConfiguration", "VideoEncoderConfiguration", "StreamPath",
                                        "PTZConfiguration"};
constexpr const char *source_keys[] = {"Name", "SourceToken", "Bounds"};
// The same keys that set_video_encoder_configuration() writes. encoder_configuration() looks them
// up in the second read of media_configuration().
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
  // Goes token by token: two tokens with the three source_keys append six names. The function
  // passed as param decides which group of parameters the names belong to.
  for (const std::string &t : tokens)
    for (const char *k : keys)
      wanted->push_back(param(t, k));
}

std::optional<MediaConfiguration> read_media_configuration();

// What tells one state of the media configuration file from another.
struct FileStamp {
  dev_t device;
  ino_t inode;
  off_t size;
  long mtime_s, mtime_ns;
  bool operator==(const FileStamp &) const = default;
};

std::optional<FileStamp> stamp_of(const char *path) {
  struct stat st {};
  if (stat(path, &st) != 0)
    return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// The last configuration read, for as long as neither the camera's values
// nor the file change. It outlives the static destructors: the model's
// thread may read it until the process ends.
core::Mutex memo_lock;
struct Memo {
  bool valid = false;
  uint64_t generation = 0;
  FileStamp stamp{};
  std::optional<MediaConfiguration> media;
};
Memo *const memo KIVD_PT_GUARDED_BY(memo_lock) = std::make_unique<Memo>().release();

} // namespace

std::optional<MediaConfiguration> media_configuration() {
  // Where the daemon finds no file of its own the library reads one
  // elsewhere (a test root), whose changes nothing here would see.
  std::optional<FileStamp> stamp = model::following() ? stamp_of(media_file::default_path) : std::nullopt;
  if (!stamp.has_value())
    return read_media_configuration();
  const uint64_t generation = model::generation();
  bool file_changed = false;
  {
    core::MutexLock guard(memo_lock);
    if (memo->valid && memo->generation == generation && memo->stamp == *stamp)
      return memo->media;
    file_changed = memo->valid && memo->stamp != *stamp;
  }
  // The file changed: its profiles' values may be new to the model.
  if (file_changed)
    model::refresh();
  std::optional<MediaConfiguration> media = read_media_configuration();
  core::MutexLock guard(memo_lock);
  *memo = Memo{true, generation, *stamp, media};
  return media;
}

// g_strcmp0() accepts a null token, which then equals no profile's token. The pointer returned
// points into profiles and is valid only as long as that vector is unchanged.
const Profile *MediaConfiguration::find(const char *token) const {
  for (const Profile &p : profiles)
    if (g_strcmp0(p.token.c_str(), token) == 0)
      return &p;
  return nullptr;
}

namespace {

// The tokens of the media configuration file's profiles, in its order, and
// those the daemon created. They come from one read of the file, so that a
// profile created or deleted meanwhile is in both or in neither. Where the
// daemon finds no file of its own the library reads one elsewhere (a test
// root): none of its profiles is marked created.
bool profile_tokens(std::vector<std::string> &tokens, std::set<std::string> &created) {
  std::string error;
  bool missing = false;
  std::optional<std::vector<media_file::FileProfile>> in_file =
      media_file::profiles(media_file::default_path, error, &missing);
  if (in_file.has_value()) {
    for (const media_file::FileProfile &f : *in_file) {
      tokens.push_back(f.token);
      if (!f.fixed)
        created.insert(f.token);
    }
    return true;
  }
  gchar *text = nullptr;
  bool listed = missing && kiv_util_get_onvif_media_profiles_names(&text, nullptr);
  kiv::gunique<> names(text);
  tokens = words(names.get());
  return listed;
}

std::optional<MediaConfiguration> read_media_configuration() {
  std::vector<std::string> tokens;
  std::set<std::string> created;
  if (!profile_tokens(tokens, created))
    return std::nullopt;
  std::vector<std::string> wanted = {param::source_configurations, param::encoder_configurations};
  want_params(&wanted, tokens, profile_keys, param::profile);
  Values first(wanted);
  if (!first.ok())
    return std::nullopt;
  MediaConfiguration media;
  for (const std::string &t : tokens) {
    // A created profile whose parameters are gone while the file still had
    // it is being deleted: the file no longer has it either.
    if (created.count(t) != 0 && first.get(param::profile(t, "Name")) == nullptr)
      continue;
    Profile p{t,
              first.text(param::profile(t, "Name")),
              first.text(param::profile(t, "VideoSourceConfiguration")),
              first.text(param::profile(t, "VideoEncoderConfiguration")),
              first.text(param::profile(t, "StreamPath")),
              first.text(param::profile(t, "PTZConfiguration"))};
    // A profile the camera does not describe keeps its token as its name.
    if (p.name.empty())
      p.name = t;
    p.fixed = created.count(t) == 0;
    media.profiles.push_back(std::move(p));
  }
  // The camera's own profiles first, then those created, each in the file's order.
  std::stable_partition(media.profiles.begin(), media.profiles.end(), [](const Profile &p) { return p.fixed; });
  std::vector<std::string> source_tokens = words(first.get(param::source_configurations));
  std::vector<std::string> encoder_tokens = words(first.get(param::encoder_configurations));
  wanted.clear();
  want_params(&wanted, source_tokens, source_keys, param::source_configuration);
  want_params(&wanted, encoder_tokens, encoder_keys, param::encoder_configuration);
  Values second(wanted);
  if (!second.ok())
    return std::nullopt;
  for (const std::string &t : source_tokens) {
    std::optional<VideoSourceConfiguration> c =
        source_configuration(t, [&](const char *key) { return second.get(param::source_configuration(t, key)); });
    if (!c.has_value())
      return std::nullopt;
    media.sources[t] = std::move(*c);
  }
  for (const std::string &t : encoder_tokens) {
    std::optional<VideoEncoderConfiguration> c =
        encoder_configuration(t, [&](const char *key) { return second.get(param::encoder_configuration(t, key)); });
    if (!c.has_value())
      return std::nullopt;
    media.encoders[t] = std::move(*c);
  }
  // Every configuration a profile names must be described; it is in use by
  // every profile that names it.
  for (const Profile &p : media.profiles)
    if ((!p.source.empty() && media.sources.count(p.source) == 0) ||
        (!p.encoder.empty() && media.encoders.count(p.encoder) == 0))
      return std::nullopt;
  for (const Profile &p : media.profiles) {
    if (!p.source.empty())
      media.sources[p.source].use_count++;
    if (!p.encoder.empty())
      media.encoders[p.encoder].use_count++;
  }
  return media;
}

} // namespace

std::optional<VideoSourceConfiguration> source_configuration(const std::string &token, const ConfigurationValue &get) {
  VideoSourceConfiguration c;
  // Bounds: "X Y WIDTH HEIGHT" on the source's image.
  std::vector<std::string> b = words(get("Bounds"));
  const char *source = get("SourceToken");
  if (source == nullptr || b.size() != 4 || !parse_int(b[0].c_str(), 0, 65535, &c.x) ||
      !parse_int(b[1].c_str(), 0, 65535, &c.y) || !parse_int(b[2].c_str(), 1, 65535, &c.width) ||
      !parse_int(b[3].c_str(), 1, 65535, &c.height))
    return std::nullopt;
  const char *name = get("Name");
  c.token = token;
  c.name = name != nullptr ? name : "";
  c.source_token = source;
  return c;
}

std::optional<VideoEncoderConfiguration> encoder_configuration(const std::string &token, const ConfigurationValue &get) {
  VideoEncoderConfiguration c;
  std::optional<Encoding> encoding = kiv::encoding_of(get("Encoding"));
  if (!encoding.has_value() || !parse_resolution(get("Resolution"), &c.width, &c.height) ||
      !parse_int(get("Quality"), 0, 100, &c.quality))
    return std::nullopt;
  c.encoding = *encoding;
  // Rate control where the camera limits the rate.
  if (get("FrameRateLimit") != nullptr) {
    VideoEncoderConfiguration::RateControl rate{};
    if (!parse_int(get("FrameRateLimit"), 1, 1000, &rate.frame_rate_limit) ||
        !parse_int(get("EncodingInterval"), 1, 1000, &rate.encoding_interval) ||
        !parse_int(get("BitrateLimit"), 1, G_MAXINT, &rate.bitrate_limit))
      return std::nullopt;
    c.rate_control = rate;
  }
  if (c.encoding == Encoding::h264) {
    VideoEncoderConfiguration::H264 h264{};
    std::optional<H264Profile> profile = kiv::h264_profile_of(get("H264Profile"));
    if (!parse_int(get("GovLength"), 1, 65535, &h264.gov_length) || !profile.has_value())
      return std::nullopt;
    h264.profile = *profile;
    c.h264 = h264;
  }
  std::optional<Address> group = parse_address(get("MulticastAddress"));
  if (!group.has_value() || !parse_int(get("MulticastPort"), 0, 65535, &c.multicast_port) ||
      !parse_int(get("MulticastTTL"), 0, 255, &c.multicast_ttl))
    return std::nullopt;
  c.multicast_address = *group;
  c.multicast_auto_start = is_yes(get("MulticastAutoStart"));
  gint seconds = 0;
  const char *timeout = get("SessionTimeout");
  if (timeout == nullptr || kiv_parse_xsd_duration(timeout, &seconds) != 0 || seconds < 0)
    return std::nullopt;
  c.session_timeout = timeout;
  const char *name = get("Name");
  c.token = token;
  c.name = name != nullptr ? name : "";
  return c;
}

bool set_profile_configuration(const std::string &profile, ProfilePart part, const std::string &configuration) {
  const char *key = part == ProfilePart::source ? "VideoSourceConfiguration" : "VideoEncoderConfiguration";
  return write(param::profile(profile, key), configuration);
}

} // namespace kivd::camera
