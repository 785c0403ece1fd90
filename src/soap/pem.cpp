// SPDX-License-Identifier: LGPL-2.1-or-later
// The Base64 body of a PEM certificate as one line.
#include "kivutil.h"

#include <cstring>
#include <string_view>

#include "common/log.h"

// Finds the body by landmarks instead of parsing the format: "CERT", the line feed after it, then
// the next '-' as the start of the footer. It writes a terminator into pem, so the buffer must be
// writable and ends before the footer afterwards. On success the caller owns the new string; on
// failure *der_base64 is untouched.
extern "C" KIV_EXPORT int kiv_pem_to_der_base64(gchar **der_base64, gchar *pem) noexcept {
  KIV_RETURN_VAL_IF_FAIL(der_base64 != NULL, 1);
  KIV_RETURN_VAL_IF_FAIL(pem != NULL, 1);

  char *cert = strstr(pem, "CERT");
  if (cert == nullptr) {
    KIV_WARNING("%sInvalid PEM format");
    return 1;
  }
  char *header_end = strchr(cert, '\n');
  if (header_end == nullptr || header_end[1] == '\0') {
    KIV_WARNING("%sFailed to find PEM body");
    return 1;
  }
  char *body = header_end + 1;
  char *dash = strchr(body, '-');
  if (dash == nullptr || dash[1] == '\0') {
    KIV_WARNING("%sFailed to find PEM footer");
    return 1;
  }
  // The line feed that ends the last body line, strictly after the body start.
  char *cut = nullptr;
  // Searches backwards from the footer. With the body "QUJD\nREVG\n-----END", the line feed at
  // offset 9 is cut and the result is "QUJDREVG".
  for (char *p = dash - 1; p > body; --p) {
    if (*p == '\n') {
      cut = p;
      break;
    }
  }
  if (cut == nullptr) {
    KIV_WARNING("%sFailed to find PEM body");
    return 1;
  }
  *cut = '\0';

  GString *out = g_string_sized_new(static_cast<gsize>(cut - body));
  for (std::string_view rest(body, static_cast<size_t>(cut - body)); !rest.empty();) {
    size_t lf = rest.find('\n');
    g_string_append_len(out, rest.data(), static_cast<gssize>(lf == std::string_view::npos ? rest.size() : lf));
    if (lf == std::string_view::npos)
      break;
    rest.remove_prefix(lf + 1);
  }
  *der_base64 = g_string_free(out, FALSE);
  return 0;
}
