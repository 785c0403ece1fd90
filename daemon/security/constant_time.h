/* SPDX-License-Identifier: LGPL-2.1-or-later */
// Comparison of secrets (digests, MACs) that does not tell by its time where
// they differ.
#pragma once

#include <openssl/crypto.h>
#include <string_view>

namespace kivd::security {

// Whether a and b are equal; the time taken depends on their lengths only.
inline bool equal_constant_time(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace kivd::security
