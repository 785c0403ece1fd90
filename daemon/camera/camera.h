/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The camera model: what the services serve of the camera, read from its
// parameters and validated into plain records. Each reader makes one round
// trip to the parameter service (the media configuration two) and answers
// nullopt when the camera cannot be read or holds values it cannot stand
// behind; the handlers serialize what they get.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "camera/camera_params.h"
#include "core/config_keys.h"
#include "media_names.h"

namespace kivd::camera {

// ---- The device ----

struct DeviceInformation {
  std::string manufacturer, model, firmware, serial_number, hardware_id; // "" when the camera has none
};
std::optional<DeviceInformation> device_information();

// The serial number, "" when the camera has none or cannot be read.
std::string serial_number();

// The camera's name, model and where it is mounted, for its scopes
// ("" for what it does not have).
struct Identity {
  std::string name, hardware, location;
};
std::optional<Identity> identity();

// ---- The network ----

std::optional<std::string> hostname();
// False when the camera refused the name or could not be asked.
bool set_hostname(const char *name);

struct NetworkInterface {
  std::string name, mac;
  bool dhcp = false;
  // Its IPv4 address with the prefix of its netmask, when both are valid.
  std::optional<Address> address;
  int prefix_length = 0;
};
// nullopt also when the camera names no interface.
std::optional<NetworkInterface> network_interface();

struct Dns {
  bool dhcp = false;
  std::vector<Address> servers; // the valid ones among the two
  std::vector<std::string> search_domains;
};
std::optional<Dns> dns();

struct NtpServer {
  enum class Kind { ipv4, ipv6, dns_name } kind;
  std::string text;
};
struct Ntp {
  bool dhcp = false;
  std::vector<NtpServer> servers; // the valid ones
};
std::optional<Ntp> ntp();

// The default gateway; nullopt when there is none, no valid one, or the
// camera cannot be read.
std::optional<Address> default_gateway();

struct Rtsp {
  bool enabled = false;
  int port = 0; // 1 to 65535
};
std::optional<Rtsp> rtsp();

// Writes of the network settings, through the camera's parameters (the
// camera applies them itself): false when the camera refused one or could
// not be asked; the writes before it stay.
bool set_hostname_from_dhcp(bool on);
// Whether the host name comes from DHCP; nullopt when it cannot be read.
std::optional<bool> hostname_from_dhcp();
// The time servers (addresses or DNS names), and whether DHCP gives them.
bool set_ntp(bool dhcp, const std::vector<std::string> &servers);
// At most two name servers, and the search domains.
inline constexpr size_t max_dns_servers = config_keys::value<size_t>("max_dns_servers");
bool set_dns(const std::vector<std::string> &servers, const std::vector<std::string> &domains);
// The default gateway's address; "" for none.
bool set_default_gateway(const std::string &address);
// The interface's IPv4 configuration: from DHCP, or address/prefix_length.
bool set_ipv4(bool dhcp, const std::string &address, int prefix_length);
bool set_rtsp(const Rtsp &rtsp);

// ---- The image sources ----

// More image sources than any camera has: a count above it is refused
// rather than allocated.
inline constexpr int max_video_sources = config_keys::value<int>("max_video_sources");

struct VideoSource {
  int width = 0, height = 0;
  float framerate = 0;
};
// Their number, 0 to max_video_sources.
std::optional<int> video_source_count();
// Source n is the nth; a source the camera counts but cannot describe makes
// the whole list unreadable.
std::optional<std::vector<VideoSource>> video_sources();

// ---- The media configuration ----

struct Profile {
  std::string token, name, source, encoder, path; // source, encoder: configuration tokens, "" for none
  std::string ptz;                                // its PTZ configuration's token, "" for none
  bool fixed = true;                              // false for a profile created through the daemon
};

// The most profiles the camera holds, its own and those created (the
// media services' MaximumNumberOfProfiles).
inline constexpr size_t max_profiles = config_keys::value<size_t>("max_profiles");
// The longest profile name, in characters, and the longest client-given
// token: the library reads the file's tokens into 64 bytes, so a longer one
// would make the whole media configuration unreadable.
inline constexpr size_t max_profile_name = config_keys::value<size_t>("max_profile_name");
inline constexpr size_t max_profile_token = config_keys::value<size_t>("max_profile_token");

struct VideoSourceConfiguration {
  std::string token, name, source_token;
  int x = 0, y = 0, width = 0, height = 0; // its bounds on the source's image
  int use_count = 0;                       // the profiles that name it
};

// The encodings and H.264 profiles, with their names (media_names.h).
using Encoding = kiv::Encoding;
using H264Profile = kiv::H264Profile;

struct VideoEncoderConfiguration {
  std::string token, name;
  Encoding encoding = Encoding::jpeg;
  int width = 0, height = 0;
  int quality = 0; // 0 to 100
  struct RateControl {
    int frame_rate_limit, encoding_interval, bitrate_limit;
  };
  std::optional<RateControl> rate_control; // where the camera limits the rate
  struct H264 {
    int gov_length;
    H264Profile profile;
  };
  std::optional<H264> h264; // with H.264 encoding
  Address multicast_address;
  int multicast_port = 0, multicast_ttl = 0;
  bool multicast_auto_start = false;
  std::string session_timeout; // xsd:duration, not negative
  int use_count = 0;           // the profiles that name it
};

struct MediaConfiguration {
  std::vector<Profile> profiles;
  // By token; every configuration a profile names is here.
  std::map<std::string, VideoSourceConfiguration> sources;
  std::map<std::string, VideoEncoderConfiguration> encoders;

  // The profile of token, or nullptr.
  const Profile *find(const char *token) const;
};
std::optional<MediaConfiguration> media_configuration();
// Names configuration (a token, "" for none) as profile's video source or
// encoder configuration; false when the camera refused the write.
enum class ProfilePart { source, encoder };
bool set_profile_configuration(const std::string &profile, ProfilePart part, const std::string &configuration);

// Creating and deleting profiles (the only ones that can be deleted are
// those created): exists for a token in use, full at max_profiles, fixed
// for one of the camera's own, missing for no such profile, failed when the
// camera or the media configuration file refused (nothing is left half
// made). create_profile makes a token ("Profile_<n>") when token is empty
// and sets it; a given token is one of letters, digits, '_' and '-'.
enum class ProfileChange { done, exists, full, fixed, missing, failed };
ProfileChange create_profile(std::string &token, const std::string &name);
ProfileChange delete_profile(const std::string &token);

// What an encoder configuration may hold on a source of width x height at
// up to framerate frames a second: the camera's encoders (H.264 and JPEG;
// JPEG over RTP carries sides in multiples of 8, and every resolution here
// is one) scaled from the source's picture, never above it.
struct EncoderOptions {
  struct Range {
    int min, max;
    bool holds(int v) const { return v >= min && v <= max; }
  };
  std::vector<std::pair<int, int>> resolutions; // width, height; the largest first
  Range quality{0, 100}, frame_rate{1, 1}, encoding_interval{1, 1}, gov_length{1, 300}, bitrate{64, 16384};
  std::vector<H264Profile> h264_profiles{H264Profile::baseline, H264Profile::main, H264Profile::high};

  bool has_resolution(int width, int height) const;
};
EncoderOptions encoder_options(const VideoSource &source);
// The image source the encoder configuration of token is seen through: that
// of the first profile holding it, else source 0; nullopt when the camera
// has no such source or cannot be read.
std::optional<VideoSource> encoder_source(const MediaConfiguration &media, const std::string &token);

// Writes an encoder configuration (its token names an existing one) to the
// camera's parameters, and with persist has the camera keep it across a
// restart. False when the camera refused a value; the values written before
// it stay.
bool set_video_encoder_configuration(const VideoEncoderConfiguration &c, bool persist);
// The same for a video source configuration: its name, source and bounds.
bool set_video_source_configuration(const VideoSourceConfiguration &c, bool persist);

} // namespace kivd::camera
