/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The media configuration file, as far as the daemon writes it: its
// profiles are the groups "WS.ONVIF.Media.Profile.<index>", each with the
// profile's Token and Name. The camera's own profiles are fixed; those the
// daemon creates carry Fixed=false and are the only ones it removes. The
// file is replaced atomically, its comments and its mode kept.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kivd::camera::media_file {

inline constexpr char default_path[] = "/etc/ws/onvif/media/media.conf";

struct FileProfile {
  std::string group, token, name;
  bool fixed = true;
};

// The profiles of the file at path, in its order; nullopt with error set
// when it cannot be read or parsed, and *missing (where given) true when it
// does not exist.
std::optional<std::vector<FileProfile>> profiles(const std::string &path, std::string &error, bool *missing = nullptr);

enum class Change { done, exists, fixed, missing, failed };
// Adds a created profile of token and name in the group of the lowest free
// index: exists when a profile has the token already.
Change add_profile(const std::string &path, const std::string &token, const std::string &name, std::string &error);
// Removes the created profile of token: fixed for one of the camera's own,
// missing when there is none.
Change remove_profile(const std::string &path, const std::string &token, std::string &error);

} // namespace kivd::camera::media_file
