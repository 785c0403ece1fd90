/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Notify sent to the consumers of push subscriptions: a few threads of
// their own, each sending one subscription's queued messages at a time
// over a plain HTTP client with bounded connect and exchange times, no
// redirects and nothing but a 2xx answer counted as delivered.
#pragma once

#include <string>

namespace kivd::event::push {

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

// Starts the push threads once.
void start();

} // namespace kivd::event::push
