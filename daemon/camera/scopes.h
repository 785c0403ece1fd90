/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The device's ONVIF scopes, shared by GetScopes and the discovery
// responder: the fixed ones from the camera, and the configurable ones that
// clients set, kept in a file of the daemon's state directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivd::scopes {

// Whether text holds only characters a URI may hold (RFC 3986: the
// unreserved and reserved characters and '%').
bool uri_characters(std::string_view text);

// The fixed scopes in the order GetScopes lists them: the type scopes of
// the registered services, the profiles the device conforms to, then name,
// hardware and location from the camera's parameters. False when the camera's parameters cannot be read.
bool fixed(std::vector<std::string> &out);
// The fixed scopes, then the configurable ones. False as for fixed.
bool current(std::vector<std::string> &out);
// The configurable scopes, in the order they were set.
std::vector<std::string> configurable();

// The most configurable scopes kept, and the longest scope accepted.
inline constexpr size_t max_configurable = 32;
inline constexpr size_t max_length = 256;

enum class result {
  ok,
  fixed,      // a fixed scope was named
  too_many,   // more than max_configurable
  invalid,    // not a URI, or too long
  no_scope,   // removing one the device does not have
  unreadable, // the fixed scopes cannot be read
  unwritable, // the state file cannot be written (nothing changed)
};

// Replaces the configurable scopes.
result set(const std::vector<std::string> &items);
// Adds to them; one already there is kept once.
result add(const std::vector<std::string> &items);
// Removes them, all or none.
result remove(const std::vector<std::string> &items);

// Raised on every change of the configurable scopes (from 0 at start).
unsigned generation();

// Loads the configurable scopes from the file "scopes" of the state
// directory dir (one URI a line), when there is one; "" keeps them in
// memory only. False with a message when the file cannot be read or holds
// something other than scopes.
bool load(const std::string &dir, std::string &error);
// Forgets the configurable scopes (the factory default); false when the
// state file cannot be written.
bool reset();

} // namespace kivd::scopes
