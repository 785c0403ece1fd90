// SPDX-License-Identifier: LGPL-2.1-or-later
// Strict conversions of parameter values: decimal numbers with an error
// flag, and a parameter read checked against a list of allowed values.
#include "kivutil.h"

#include <cerrno>
#include <cstdarg>
#include <strings.h>

#include "common/log.h"

extern "C" {

// Failure and a real zero both return 0, so callers must read *error: "0" leaves it FALSE, while
// "abc", "" and NULL set it TRUE.
KIV_EXPORT gint64 string_to_gint(const gchar *str, gboolean *error) noexcept {
  KIV_RETURN_VAL_IF_FAIL(error != NULL, 0);
  // The parser sets errno only on failure, so a value left by an earlier call would be mistaken
  // for one.
  errno = 0;
  *error = FALSE;
  if (str != nullptr) {
    gchar *end = nullptr;
    gint64 value = g_ascii_strtoll(str, &end, 10);
    bool range = errno == ERANGE && (value == G_MAXINT64 || value == G_MININT64);
    if (!range && !(errno != 0 && value == 0) && end != str)
      return value;
  }
  *error = TRUE;
  return 0;
}

KIV_EXPORT guint64 string_to_guint(const gchar *str, gboolean *error) noexcept {
  KIV_RETURN_VAL_IF_FAIL(error != NULL, 0);
  errno = 0;
  *error = FALSE;
  if (str != nullptr) {
    gchar *end = nullptr;
    guint64 value = g_ascii_strtoull(str, &end, 10);
    // The largest value is also a legal result, so errno decides: 18446744073709551615 passes,
    // 18446744073709551616 gives the same value with ERANGE and is refused.
    bool range = errno == ERANGE && value == G_MAXUINT64;
    if (!range && !(errno != 0 && value == 0) && end != str)
      return value;
  }
  *error = TRUE;
  return 0;
}

// The variable arguments must end with NULL. NULL is returned both when the parameter cannot be
// read and when nothing in the list matches.
KIV_EXPORT gchar *kiv_prm_read_validate(const gchar *parameter, ...) noexcept {
  g_autofree gchar *stored = kiv_util_get_parameter(parameter);
  if (stored == nullptr)
    return nullptr;
  va_list allowed;
  va_start(allowed, parameter);
  const gchar *first = va_arg(allowed, const gchar *);
  gchar *result = nullptr;
  if (first == nullptr) {
    // No list: no validation asked for.
    result = g_strdup(stored);
  } else {
    for (const gchar *value = first; value != nullptr; value = va_arg(allowed, const gchar *)) {
      if (strcasecmp(value, stored) == 0) {
        // The list's spelling is returned, not the stored one: a stored "ON" checked against "on"
        // gives "on".
        result = g_strdup(value);
        break;
      }
    }
  }
  va_end(allowed);
  return result;
}

} // extern "C"
