/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The discovery mode: a non-discoverable device says no Hello and answers
// no Probe. Kept in the file "discovery_mode" of the daemon's state
// directory.
#pragma once

#include <string>

namespace kivd::discovery {

bool discoverable();
// Sets the mode and keeps it; false (and the mode unchanged) when the state
// file cannot be written.
bool set_discoverable(bool on);
// Reads the mode from the state directory dir ("" keeps it in memory only;
// discoverable where nothing was kept). False with a message when the file
// cannot be read or holds something else.
bool load_mode(const std::string &dir, std::string &error);

} // namespace kivd::discovery
