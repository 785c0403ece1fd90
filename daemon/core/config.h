/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The daemon's configuration: where it listens, its limits, its users and
// their levels.
#pragma once

#include <map>
#include <string>

#include "security/access_policy.h"
#include "security/user_store.h"

namespace kivd::daemon_cfg {

struct Limits {
  // Largest request accepted, headers and body together, in bytes.
  unsigned long max_request_bytes = 64 * 1024;
  // Largest header section and most header fields in one request.
  unsigned long max_header_bytes = 16 * 1024;
  unsigned max_headers = 64;
  // Most start tags and attributes in one body, and attributes on one element.
  unsigned long max_elements = 4096;
  unsigned long max_attributes = 1024;
  unsigned max_attributes_per_element = 32;
  // Deepest XML nesting accepted.
  unsigned max_depth = 32;
  // Longest string value and most repeated elements accepted.
  long max_string = 16 * 1024;
  size_t max_occurs = 1024;
  // Time-outs, seconds: a request whose bytes stop coming for recv_timeout
  // or that is not complete transfer_timeout after its first byte is
  // answered 408; an answer the client does not read for send_timeout is
  // dropped with its connection; a kept-alive connection without a request
  // is closed after idle_timeout.
  int recv_timeout = 5;
  int send_timeout = 5;
  int transfer_timeout = 10;
  int idle_timeout = 30;
  // Requests that may block served at once (one worker thread each).
  // Connections cost no worker while a request is being read, nor while it
  // is parked.
  unsigned workers = 32;
  // Event loops, each a thread that owns its connections and serves the
  // requests that need no blocking call; 0: one per processor.
  unsigned loops = 0;
  // Open connections in all and from one client address (0: a quarter of
  // max_connections); at either limit the connection idle the longest, or
  // else the slowest partial request, is closed to make room, and a new
  // connection is refused (503) when there is neither.
  unsigned max_connections = 1024;
  unsigned max_connections_per_address = 0;
  // Requests served on one kept-alive connection before it is closed.
  int max_keep_alive = 1000;
  // Authenticated tokens remembered against replays, all users together
  // (about 40 bytes each; each user has an equal share of its own).
  unsigned long replay_tokens = 131072;
  // How often the local time zone is looked at again, seconds.
  int timezone_refresh = 60;
};

struct Config {
  std::string address = "127.0.0.1";
  int port = 8080;
  Limits limits;
  // Whether the WS-Discovery responder runs (UDP port 3702), and how many
  // answers per second it sends to all sources together.
  bool discovery = false;
  unsigned discovery_rate = 16;
  // Whether push subscriptions may send to consumers on this machine
  // (loopback and its own addresses; never its own ports): for tests and
  // demonstrations only, as a subscriber could otherwise aim the camera's
  // requests at services that trust the machine.
  bool local_consumers = false;
  // Where the daemon keeps its state (the users file, the scopes, the
  // discovery mode), readable by it only.
  std::string state_dir = "/var/lib/kiv-onvif-daemon";
  // HTTP Digest beside the UsernameToken, and the realm of its challenges
  // (fixed for the device).
  bool http_digest = true;
  std::string realm = "kiv-onvif";
  // User name -> password: the first users, when the state directory holds
  // none yet.
  std::map<std::string, std::string> users;
  // User name -> level, for the access policy: one entry for each user.
  std::map<std::string, policy::user_level> levels;
};

// The level of a user that [levels] does not name: the lowest, so that an
// account nobody gave a level can read but never change or reboot the
// device.
inline constexpr policy::user_level default_level = policy::user_level::user;

// Reads the key file at path into config: [daemon] settings (state_dir among them), [users]
// (name=password) and [levels] (name=Administrator|Operator|User, for users
// of [users]; default_level for those it leaves out). On failure returns
// false and sets error to a message for the operator.
bool load(const char *path, Config &config, std::string &error);

// The users of [users] with their levels: the first users of a device whose
// state directory holds none yet.
std::vector<users::User> seed_users(const Config &config);

} // namespace kivd::daemon_cfg
