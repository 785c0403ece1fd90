/* SPDX-License-Identifier: LGPL-2.1-or-later */
// The ONVIF core document's default access policy: which access
// classes of operations each user level may use.
#pragma once

#include <optional>
#include <string_view>

#include "core/service.h"

namespace kivd::policy {

// The user levels of the ONVIF core document, from the most to the
// least trusted; anonymous is a request without valid credentials, never a
// configured user.
enum class user_level : unsigned char {
  administrator,
  operator_,
  user,
  anonymous,
};

// True when a user of level may use an operation of access class cls.
bool allowed(user_level level, core::access_class cls);

// "Administrator", "Operator", "User", "Anonymous".
const char *to_string(user_level level);
// The class as the ONVIF documents write it ("PRE_AUTH", "READ_MEDIA").
const char *to_string(core::access_class cls);

// The level a user may be configured with, by its ONVIF name
// (Administrator, Operator or User, as written); nullopt for anything else,
// Anonymous among it.
std::optional<user_level> parse_level(std::string_view name);

} // namespace kivd::policy
