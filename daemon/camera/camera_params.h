/* SPDX-License-Identifier: LGPL-2.1-or-later */
// How the camera model reads the camera's parameters: several names in one
// round trip to the parameter service, and the one set of parsers their
// values go through.
#pragma once

#include <glib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/model.h"

namespace kivd::camera {

class Values {
public:
  // Reads every name at once, from the model's memory where it holds them;
  // ok() is false when the camera could not be asked or answered with
  // something other than a{ss}.
  explicit Values(const std::vector<std::string> &names);

  bool ok() const { return values_ != nullptr; }
  // The value (borrowed, valid as long as this object), or nullptr when the
  // camera has no such parameter.
  const char *get(const std::string &name) const;
  // The value, or "" when there is none.
  const char *text(const std::string &name) const;

private:
  std::shared_ptr<const model::Table> values_;
};

// Writes a parameter; false when the camera refused it or could not be
// asked. What the camera accepted the model holds at once.
bool write(const std::string &name, const std::string &value);
// Has the camera keep its parameters across a restart.
bool sync_parameters();

// An IP address as text, with its family.
struct Address {
  bool ipv6 = false;
  std::string text;
};

// "yes", "true", "1" and "on" (any case) are true.
bool is_yes(const char *value);
// A decimal integer in [min, max], the whole text.
bool parse_int(const char *text, long min, long max, int *out);
// "WIDTHxHEIGHT", each from 1 to 65535.
bool parse_resolution(const char *text, int *width, int *height);
// A positive, finite number of frames per second, the whole text.
bool parse_framerate(const char *text, float *out);
// A numeric IPv4 or IPv6 address; nullopt for anything else.
std::optional<Address> parse_address(const char *text);
// The length of the prefix of a dotted IPv4 netmask; -1 when it is none.
int prefix_length(const char *mask);
// The words of a space-separated list (empty words dropped).
std::vector<std::string> words(const char *list);

} // namespace kivd::camera
