/* SPDX-License-Identifier: LGPL-2.1-or-later */
// What a factory default puts back that the daemon cannot read from the
// camera: the first users, as the configuration gives them.
#pragma once

#include <vector>

#include "security/user_store.h"

namespace kivd::device {

// The users a factory default restores; set once at start.
void set_factory_users(std::vector<users::User> seed);

} // namespace kivd::device
