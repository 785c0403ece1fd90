/* SPDX-License-Identifier: LGPL-2.1-or-later */
// What the core knows of a service: its namespace, where it is served, its
// registration with the library, the operations its WSDL defines (with the
// access class of each and whether the daemon serves it) and its
// capabilities. Each service folder defines one descriptor; the list of them
// (services/services.cpp) is all the core reads.
#pragma once

#include <span>
#include <string_view>

struct soap;

namespace core {

// The access classes of the ONVIF core specification's default access
// policy, from the least to the most demanding for reading, then writing.
enum class access_class : unsigned char {
  pre_auth,
  read_system,
  read_system_sensitive,
  read_system_secret,
  write_system,
  unrecoverable,
  read_media,
  actuate,
};

// One operation of a service's WSDL, by the local name of its request
// element. Until its row says otherwise an operation needs an administrator.
struct operation {
  std::string_view name;
  access_class access = access_class::unrecoverable;
  bool served = false; // false: defined, not implemented (ActionNotSupported)
  // Whether serving it may wait on a blocking call (the D-Bus, a main-loop
  // command, a reboot): such requests go to a worker, the others are served
  // on the event loop that read them.
  bool blocks = true;
};

} // namespace core
