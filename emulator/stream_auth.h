/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The digest authentication of the emulated camera's streams, as the ONVIF
// daemon's web service does it: the daemon's realm, the algorithms it
// offers (the hashing algorithms file it keeps beside its users file, or
// SHA-256 then MD5), qop=auth with a nonce count that must rise, and the
// challenge's nonce bound to the connection it was given on. A response is
// taken for the request it names only (its uri is the request's). Clients
// that answer in RFC 2069's form (no qop, as GStreamer's and live555's RTSP
// clients do) are taken with MD5 on the connection of their nonce.
// Every request but OPTIONS is authenticated before its path is looked at,
// so that unknown paths cannot be told from known ones.
//
// The users are fixed ones and those of a users file (stream_users.h),
// looked at on every request and whenever the file changes: a user removed,
// with a new password or with a lower level is told to users_changed (on
// the thread that noticed), with the generation of the users that no longer
// holds, so that the sessions it authenticated can end (and those
// authenticated since, with the new password, go on).
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include <gst/rtsp-server/rtsp-server.h>

namespace kivemu {

struct StreamAuthSettings {
  std::string realm = "kiv-onvif";
  std::map<std::string, std::string> users; // name -> password
  std::string users_file;                   // none when empty
  // One algorithm name a line, the first preferred ("SHA-256", "MD5");
  // when absent or empty, SHA-256 then MD5.
  std::string algorithms_file;
  // The role every authenticated user's token has.
  std::string role;
  std::function<void(const std::set<std::string> &names, guint64 generation)> users_changed;
};

// A GstRTSPAuth (g_object_unref) that authenticates as above.
GstRTSPAuth *stream_auth_new(const StreamAuthSettings &settings);
// Looks at the users file again now (a file monitor's change).
void stream_auth_refresh(GstRTSPAuth *auth);
// The user last authenticated on client's connection (empty when none), and
// the generation of the users it was authenticated with.
std::string stream_auth_user(GstRTSPAuth *auth, GstRTSPClient *client, guint64 *generation);

} // namespace kivemu
