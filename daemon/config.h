// The daemon's configuration: where it listens, its limits and its users.
#pragma once

#include <map>
#include <string>

namespace daemon_cfg {

struct Limits {
  // Largest request accepted, headers and body together, in bytes.
  unsigned long max_request_bytes = 64 * 1024;
  // Deepest XML nesting accepted.
  unsigned max_depth = 32;
  // Longest string value and most repeated elements accepted.
  long max_string = 16 * 1024;
  size_t max_occurs = 1024;
  // Stall time-outs for one receive or send and for a whole message, seconds.
  int recv_timeout = 5;
  int send_timeout = 5;
  int transfer_timeout = 10;
  // Connections served at once (one worker thread each) and accepted
  // connections waiting for a worker.
  unsigned workers = 32;
  unsigned queue = 64;
  // Requests served on one kept-alive connection before it is closed.
  int max_keep_alive = 1000;
};

struct Config {
  std::string address = "127.0.0.1";
  int port = 8080;
  Limits limits;
  // Whether the WS-Discovery responder runs (UDP port 3702), and how many
  // answers per second it sends to all sources together.
  bool discovery = false;
  unsigned discovery_rate = 16;
  // User name -> password, for the UsernameToken check.
  std::map<std::string, std::string> users;
};

// Reads the key file at path into config. On failure returns false and sets
// error to a message for the operator.
bool load(const char *path, Config &config, std::string &error);

} // namespace daemon_cfg
