/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The lines an operator reads in the daemon's log: refused logins,
// throttled addresses, refused requests and configuration writes, and
// start-up problems. They are logged at a level shown by default (message;
// warning for start-up problems and a refused reload), at most a few a second for each kind of
// event (the number left out is said in the next line), and never carry a
// secret: the names a client sent are escaped and cut short. Under systemd
// GLib's default writer hands each line to the journal with the fields
// PEER, USER and OPERATION beside the message.
#pragma once

#include <glib.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivd::oplog {

enum class event : unsigned {
  login_refused,  // credentials that were sent and refused
  throttled,      // an address held back after too many failures
  access_refused, // a request whose user (or no user) may not use it
  write_refused,  // a configuration write that was refused
  start_up,       // a problem that stops or degrades the start
  reload_refused, // a configuration that could not be read again (SIGHUP)
};
inline constexpr std::size_t event_count = 6;

// Where it happened; an empty field is left out.
struct context {
  std::string_view peer;      // the client's address
  std::string_view user;      // the user name the client sent
  std::string_view operation; // the operation or route asked for
};

// One line as it is logged: its level, the text and the structured fields
// (key, value) in the order given to the writer.
struct entry {
  GLogLevelFlags level;
  std::string message;
  std::vector<std::pair<std::string, std::string>> fields;
};

// The line for an event (what: why, in words), left_out being the number
// of such events not logged since the last one.
entry render(event e, const context &where, std::string_view what, unsigned left_out);

// Logs the line for an event unless its kind has logged too often lately
// (now_us: g_get_monotonic_time()).
void report(event e, const context &where, std::string_view what, gint64 now_us = g_get_monotonic_time());

} // namespace kivd::oplog
