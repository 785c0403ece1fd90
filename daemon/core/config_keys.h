/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Every key of the daemon's configuration file and every fixed limit of the
// device, as one table: type, range, default and what it is for. The
// configuration's defaults, its checks, the error for a key it does not
// know and kiv-onvif-daemon --print-config all come from here, and so do
// the limits that the services and the users file enforce; a limit is
// written nowhere else.
#pragma once

#include <iterator>
#include <span>
#include <string>
#include <string_view>

namespace kivd::config_keys {

enum class type {
  integer, // a whole number within [min, max]
  boolean, // true or false
  text,    // any text
  path,    // an absolute path
};

struct key {
  std::string_view name;
  config_keys::type type;
  // integer: the range and the default; boolean: the default, 0 or 1.
  long long min = 0, max = 0, value = 0;
  // text and path: the default.
  std::string_view text = {};
  // What it is for, one line.
  std::string_view description = {};
  // The default means something else than its number ("0: one per
  // processor"); empty: the number says it.
  std::string_view default_note = {};
};

inline constexpr long long kib = 1024;
inline constexpr long long mib = 1024 * kib;

constexpr key integer(std::string_view name, long long min, long long max, long long value,
                      std::string_view description, std::string_view default_note = {}) {
  return {name, type::integer, min, max, value, {}, description, default_note};
}
constexpr key boolean(std::string_view name, bool value, std::string_view description) {
  return {name, type::boolean, 0, 1, value ? 1 : 0, {}, description, {}};
}
constexpr key text(std::string_view name, config_keys::type t, std::string_view value, std::string_view description) {
  return {name, t, 0, 0, 0, value, description, {}};
}

// The keys of the [daemon] group, in the order the documentation lists them.
inline constexpr key daemon_keys[] = {
    text("address", type::text, "127.0.0.1", "address to listen on"),
    integer("port", 0, 65535, 8080, "port to listen on", "0: any free port"),
    text("state_dir", type::path, "/var/lib/kiv-onvif-daemon",
         "directory of the daemon's state (users, scopes, discovery mode), the daemon's only; without it, "
         "under systemd, the unit's StateDirectory"),
    boolean("http_digest", true, "HTTP Digest beside the WS-Security UsernameToken"),
    text("realm", type::text, "kiv-onvif", "realm of the HTTP Digest challenges"),
    boolean("discovery", false, "answer WS-Discovery probes and announce the device (UDP port 3702)"),
    integer("discovery_rate", 1, 10000, 16, "WS-Discovery answers per second, to all sources together"),
    boolean("local_consumers", false,
            "push notifications to consumers on this machine (loopback, its addresses; never the daemon's own "
            "ports): for tests only"),
    integer("workers", 1, 1024, 32, "requests that may block served at once (a thread each)"),
    integer("loops", 0, 256, 0, "event loops, each a thread serving the requests that need no blocking call",
            "0: one per processor"),
    integer("max_connections", 4, 1000000, 1024, "open connections in all"),
    integer("max_connections_per_address", 0, 1000000, 0, "open connections from one client address",
            "0: a quarter of max_connections"),
    integer("max_keep_alive", 1, 1000000, 1000, "requests served on one kept-alive connection"),
    integer("max_request_bytes", kib, 16 * mib, 64 * kib, "largest request, headers and body, in bytes"),
    integer("max_header_bytes", kib, mib, 16 * kib, "largest header section of a request, in bytes"),
    integer("max_headers", 8, 10000, 64, "most header fields in a request"),
    integer("max_elements", 16, 1000000, 4096, "most start tags in a request body"),
    integer("max_attributes", 16, 1000000, 1024, "most attributes in a request body"),
    integer("max_attributes_per_element", 4, 10000, 32, "most attributes on one element"),
    integer("max_depth", 8, 1000, 32, "deepest XML nesting of a request"),
    integer("recv_timeout", 1, 300, 5, "seconds a request's bytes may pause before it is answered 408"),
    integer("transfer_timeout", 1, 600, 10, "seconds a request may take from its first byte before it is answered 408"),
    integer("send_timeout", 1, 300, 5, "seconds an answer may wait for the client to read it"),
    integer("idle_timeout", 1, 3600, 30, "seconds a kept-alive connection may wait for its next request"),
    integer("replay_tokens", kib, 16 * mib, 128 * kib,
            "authenticated tokens remembered against replays, all users together (about 40 bytes each)"),
    integer("timezone_refresh", 1, 3600, 60, "seconds between looks at the local time zone"),
};

// The limits of the device that no configuration changes, answered with
// their faults where a request goes past them.
inline constexpr key fixed_limits[] = {
    integer("max_string", 16 * kib, 16 * kib, 16 * kib, "longest string value in a request, in bytes"),
    integer("max_occurs", 1024, 1024, 1024, "most repetitions of one element in a request"),
    integer("max_users", 32, 32, 32, "users of the device"),
    integer("max_user_name", 32, 32, 32, "characters of a user name"),
    integer("max_password", 64, 64, 64, "characters of a password"),
    integer("max_subscriptions", 2048, 2048, 2048, "event subscriptions (pull points and push) in all"),
    integer("max_subscriptions_per_user", 1024, 1024, 1024, "event subscriptions of one user"),
    integer("max_queued", 100, 100, 100, "messages one subscription holds (the oldest go)"),
    integer("max_filter_bytes", 4 * kib, 4 * kib, 4 * kib, "topic and content expressions of an event filter"),
    integer("max_pull_timeout", 600, 600, 600, "seconds of PullMessages' Timeout"),
    integer("max_message_limit", 100, 100, 100, "messages one PullMessages answer carries"),
    integer("default_termination", 60, 60, 60, "seconds a subscription lasts without InitialTerminationTime"),
    integer("max_termination", 86400, 86400, 86400, "seconds a subscription is granted at once"),
    integer("administrators_reserve", 256, 256, 256,
            "of max_subscriptions, those only administrators' subscriptions may take"),
    integer("max_subscriptions_per_address", 1024, 1024, 1024,
            "event subscriptions from one client address, administrators' aside"),
    integer("max_filter_work", 64 * kib, 64 * kib, 64 * kib,
            "steps of the content filters of all subscriptions together (a step is a few bytes of an "
            "expression): what one event may cost"),
    integer("max_filter_work_per_user", 16 * kib, 16 * kib, 16 * kib,
            "steps of the content filters of one user below an administrator"),
    integer("filter_work_reserve", 8 * kib, 8 * kib, 8 * kib,
            "of max_filter_work, the steps only administrators' filters may take"),
    integer("max_backlog", 1024, 1024, 1024,
            "events waiting for the subscriptions with content filters (beyond, the oldest is lost to them)"),
    integer("push_threads", 4, 4, 4, "threads sending Notify to push consumers, one of them for administrators only"),
    integer("push_connect_timeout", 2000, 2000, 2000, "milliseconds a push consumer may take to accept"),
    integer("push_exchange_timeout", 4000, 4000, 4000,
            "milliseconds a push consumer may take to accept, read the Notify and answer"),
    integer("max_sends_per_user", 20, 20, 20,
            "Notify requests a second for the subscriptions of one user below an administrator (one at a time)"),
    integer("parked_share_divisor", 2, 2, 2,
            "parked requests (PullMessages that wait) hold at most max_connections / this; the rest of the "
            "table keeps room for requests that do not park"),
    integer("parked_reserve_divisor", 8, 8, 8, "of the parked share, the part / this only administrators may take"),
    integer("parked_user_divisor", 4, 4, 4,
            "of the parked share, the part / this one user below an administrator may take"),
    integer("parked_address_divisor", 2, 2, 2,
            "of one client address's connections, those / this may be parked (administrators' aside)"),
    integer("worker_reserve_divisor", 8, 8, 8, "of the workers, those / this only administrators' requests may take"),
    integer("worker_user_divisor", 4, 4, 4,
            "of the workers, those / this the requests of one user below an administrator may hold at once"),
    integer("worker_address_divisor", 4, 4, 4,
            "of the workers, those / this the requests from one client address may hold at once (administrators' "
            "aside)"),
    integer("max_discovery_datagram", 8 * kib, 8 * kib, 8 * kib, "largest WS-Discovery datagram looked at"),
    integer("max_discovery_message_id", 256, 256, 256, "characters of a WS-Discovery Probe's MessageID"),
    integer("discovery_source_burst", 5, 5, 5, "WS-Discovery datagrams looked at from one source at once"),
    integer("discovery_source_rate", 1, 1, 1, "then WS-Discovery datagrams a second from one source"),
    integer("discovery_sources", 4096, 4096, 4096, "WS-Discovery sources remembered for their rate"),
    integer("max_dns_servers", 2, 2, 2, "DNS servers the camera holds"),
    integer("max_video_sources", 64, 64, 64, "video sources of the camera"),
    integer("max_profiles", 8, 8, 8, "media profiles, the camera's and those created"),
    integer("max_profile_name", 64, 64, 64, "characters of a profile's name"),
    integer("max_profile_token", 63, 63, 63, "characters of a profile's token"),
};

// The groups of the file besides [daemon]: their keys are names the
// configuration chooses (a user's, for [users] and [levels]).
inline constexpr std::string_view other_groups[] = {"users", "levels"};

// The default of an integer or boolean key of [daemon], or the value of a
// fixed limit, as T; a name that no such row has stops the build. (The rows
// are indexed rather than pointed at: with UBSan's null checks GCC takes no
// pointer comparison for a constant.)
template <typename T>
consteval T value(std::string_view name) {
  for (size_t i = 0; i < std::size(daemon_keys); i++)
    if (daemon_keys[i].name == name && (daemon_keys[i].type == type::integer || daemon_keys[i].type == type::boolean))
      return static_cast<T>(daemon_keys[i].value);
  for (size_t i = 0; i < std::size(fixed_limits); i++)
    if (fixed_limits[i].name == name)
      return static_cast<T>(fixed_limits[i].value);
  throw "no integer or boolean key of that name";
}

// The default of a text or path key of [daemon].
consteval std::string_view text_of(std::string_view name) {
  for (size_t i = 0; i < std::size(daemon_keys); i++)
    if (daemon_keys[i].name == name && (daemon_keys[i].type == type::text || daemon_keys[i].type == type::path))
      return daemon_keys[i].text;
  throw "no text key of that name";
}

// Of the names in known, the one nearest to name (fewest letters changed,
// added or taken away) when it is near enough to be a misspelling of it;
// empty otherwise.
std::string_view nearest(std::string_view name, std::span<const std::string_view> known);

// Every key and fixed limit as text for an operator: a commented line with
// its description, range and default, then the key with its default
// (commented out, so that the text is a configuration file that changes
// nothing); the fixed limits last, commented.
std::string describe();

} // namespace kivd::config_keys
