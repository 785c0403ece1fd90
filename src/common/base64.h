/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Base64 (RFC 4648, with padding) as the daemon's files and requests carry
// it: the users file, the emulated camera's copy of it, UsernameToken
// nonces.
#pragma once

#include <glib.h>
#include <string>
#include <string_view>

namespace kiv {

// Decodes text into out. False, out untouched, unless text is a non-empty
// run of Base64 characters whose length is a multiple of 4 and that
// decodes to at least one byte.
inline bool decode_base64(std::string_view text, std::string &out) {
  if (text.empty() || text.size() % 4 != 0)
    return false;
  for (char c : text)
    if (!g_ascii_isalnum(c) && c != '+' && c != '/' && c != '=')
      return false;
  const std::string terminated(text);
  gsize length = 0;
  g_autofree guchar *raw = g_base64_decode(terminated.c_str(), &length);
  if (raw == nullptr || length == 0)
    return false;
  out.assign(reinterpret_cast<const char *>(raw), length);
  return true;
}

} // namespace kiv
