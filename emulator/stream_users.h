/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Who may watch the emulated camera's streams: the users of a file, in
// either of two formats, re-read whenever it changes so that the streams
// take the same users as the ONVIF daemon:
// - the daemon's users file (its state directory's "users": the line
//   "kiv-onvif-users 1", then "<level> <name in Base64> <password in Base64>"
//   per user), which the daemon replaces on every change of its users;
// - a key file's [users] group (user=password, the daemon's configuration).
// Every user may watch, whatever its level. The file holds passwords: one
// that anyone but its owner may read is refused, and no error or log line
// holds a password.
#pragma once

#include <map>
#include <memory>
#include <string>

#include <glib/gstdio.h>

namespace kivemu {

// Reads a users file in either format into *users. False with *error set on
// failure (a file others may read, one that cannot be parsed, an empty
// password, no user at all).
bool load_stream_users(const std::string &path, std::map<std::string, std::string> *users, std::string *error);

// A user of the file: its password and the rank of its level (User 1,
// Operator 2, Administrator 3; 0 for a key file's users, which have none).
struct StreamUser {
  std::string password;
  int rank = 0;
  bool operator==(const StreamUser &) const = default;
};

// The same with each user's level, and the status of the file read in *st.
bool load_stream_user_levels(const std::string &path, std::map<std::string, StreamUser> *users, GStatBuf *st,
                             std::string *error);

} // namespace kivemu
