/* SPDX-License-Identifier: LGPL-2.1-or-later */
// A scripted double of the network-device library for the failure paths of
// its callers: each call returns what the script says and is recorded.
// Linked into a test program in place of the real library.
#pragma once

#include <string>
#include <vector>

namespace netdev_double {

struct Script {
  int init_result = 0;
  int lookup_result = 0;
  int mtu_result = 0;
  int mtu = 1500;
};

// Replaces the script and forgets the recorded calls.
void reset(const Script &script);
// The calls since the last reset, in order: "net_init", "net_get_device_by_name(NAME)",
// "net_device_get_mtu", "net_device_free", "net_deinit". A call made with a
// handle other than the one handed out is recorded with " (foreign handle)".
std::vector<std::string> calls();

} // namespace netdev_double
