/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Notify sent to the consumers of push subscriptions: a few threads of
// their own, each sending one subscription's queued messages at a time
// over a plain HTTP client with short connect and exchange times, no
// redirects and nothing but a 2xx answer counted as delivered. The threads
// are shared fairly: the users take turns, a user below an administrator
// has one send in flight at a time and a bounded number a second, and one
// thread serves administrators only, so that consumers that never answer
// hold up nobody but their own account.
#pragma once

#include <string>

#include "core/config_keys.h"
#include "services/event/subscriptions.h"

namespace kivd::event::push {

// Their limits (what each is for: config_keys.h).
inline constexpr int threads = config_keys::value<int>("push_threads");
inline constexpr int connect_timeout_ms = config_keys::value<int>("push_connect_timeout");
inline constexpr int exchange_timeout_ms = config_keys::value<int>("push_exchange_timeout");
inline constexpr unsigned max_sends_per_user_s = config_keys::value<unsigned>("max_sends_per_user");

// The parts of a consumer address: http, a literal IPv4 or IPv6 address
// (names are not resolved: the push threads never wait on a resolver),
// an optional port and a path.
struct Address {
  std::string host; // without brackets
  std::string port;
  std::string path;
};
// False when url is not such an address.
bool parse(const std::string &url, Address &out);

// Whether a consumer at a may be sent to: never to an unspecified,
// link-local, multicast or broadcast address (whatever its spelling), nor
// to the daemon's own ports (web service and RTSP) on any of its
// addresses; to loopback and the machine's other addresses only when local
// consumers are allowed.
bool allowed(const Address &a);
// Whether consumers on this machine may be sent to (for tests: off by
// default).
void allow_local_consumers(bool allow);

// s has messages to send.
void ready(const subscription_ptr &s);

// Starts the push threads; stop() stops and joins them, leaving what was
// queued unsent.
void start();
void stop();

} // namespace kivd::event::push
