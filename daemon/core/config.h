/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The daemon's configuration: where it listens, its limits, its users and
// their levels.
#pragma once

#include <map>
#include <string>

#include "core/config_keys.h"
#include "core/http_framing.h"
#include "core/xml_budget.h"
#include "security/access_policy.h"
#include "security/user_store.h"

namespace kivd::daemon_cfg {

// The defaults below, and every range, are those of the table of keys
// (config_keys.h); the comments say what each limit does.
struct Limits {
  // Largest request, largest header section, most header fields.
  http::Limits http;
  // Most start tags and attributes in one body, and attributes on one
  // element.
  xml_budget::Limits xml;
  // Deepest XML nesting accepted.
  unsigned max_depth = config_keys::value<unsigned>("max_depth");
  // Longest string value and most repeated elements accepted.
  long max_string = config_keys::value<long>("max_string");
  size_t max_occurs = config_keys::value<size_t>("max_occurs");
  // Time-outs, seconds: a request whose bytes stop coming for recv_timeout
  // or that is not complete transfer_timeout after its first byte is
  // answered 408; an answer the client does not read for send_timeout is
  // dropped with its connection; a kept-alive connection without a request
  // is closed after idle_timeout.
  int recv_timeout = config_keys::value<int>("recv_timeout");
  int send_timeout = config_keys::value<int>("send_timeout");
  int transfer_timeout = config_keys::value<int>("transfer_timeout");
  int idle_timeout = config_keys::value<int>("idle_timeout");
  // Requests that may block served at once (one worker thread each).
  // Connections cost no worker while a request is being read, nor while it
  // is parked.
  unsigned workers = config_keys::value<unsigned>("workers");
  // Event loops, each a thread that owns its connections and serves the
  // requests that need no blocking call; 0: one per processor.
  unsigned loops = config_keys::value<unsigned>("loops");
  // Open connections in all and from one client address (0: a quarter of
  // max_connections); at either limit the connection idle the longest, or
  // else the slowest partial request, is closed to make room, and a new
  // connection is refused (503) when there is neither.
  unsigned max_connections = config_keys::value<unsigned>("max_connections");
  unsigned max_connections_per_address = config_keys::value<unsigned>("max_connections_per_address");
  // Requests served on one kept-alive connection before it is closed.
  int max_keep_alive = config_keys::value<int>("max_keep_alive");
  // Authenticated tokens remembered against replays, all users together
  // (about 40 bytes each; each user has an equal share of its own).
  unsigned long replay_tokens = config_keys::value<unsigned long>("replay_tokens");
  // How often the local time zone is looked at again, seconds.
  int timezone_refresh = config_keys::value<int>("timezone_refresh");
};

struct Config {
  std::string address{config_keys::text_of("address")};
  int port = config_keys::value<int>("port");
  Limits limits;
  // Whether the WS-Discovery responder runs (UDP port 3702), and how many
  // answers per second it sends to all sources together.
  bool discovery = config_keys::value<bool>("discovery");
  unsigned discovery_rate = config_keys::value<unsigned>("discovery_rate");
  // Whether push subscriptions may send to consumers on this machine
  // (loopback and its own addresses; never its own ports): for tests and
  // demonstrations only, as a subscriber could otherwise aim the camera's
  // requests at services that trust the machine.
  bool local_consumers = config_keys::value<bool>("local_consumers");
  // Where the daemon keeps its state (the users file, the scopes, the
  // discovery mode), readable by it only.
  std::string state_dir{config_keys::text_of("state_dir")};
  // HTTP Digest beside the UsernameToken, and the realm of its challenges
  // (fixed for the device).
  bool http_digest = config_keys::value<bool>("http_digest");
  std::string realm{config_keys::text_of("realm")};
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

// Reads the key file at path into config: [daemon] settings (the keys of
// config_keys::daemon_keys), [users] (name=password) and [levels]
// (name=Administrator|Operator|User, for users of [users]; default_level
// for those it leaves out). A group or a [daemon] key it does not know is
// refused, with its line and the nearest known name. On failure returns
// false and sets error to a message for the operator.
bool load(const char *path, Config &config, std::string &error);

// The users of [users] with their levels: the first users of a device whose
// state directory holds none yet.
std::vector<users::User> seed_users(const Config &config);

} // namespace kivd::daemon_cfg
