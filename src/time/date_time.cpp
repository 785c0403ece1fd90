// SPDX-License-Identifier: LGPL-2.1-or-later
// xsd:dateTime text to seconds since the epoch. A text without a zone is
// read as UTC: a 'Z' is appended before GLib's ISO 8601 parser sees it, so
// the process's local time zone never applies.
#include "kivutil.h"

#include <cstring>
#include <glib.h>

#include "common/log.h"

namespace {

// True when the text carries its own zone: a final 'Z', or a '+' or '-'
// right behind the seconds (digits and '.' after the second ':').
bool has_zone(const gchar *text, size_t n) {
  if (n == 0)
    return false;
  if (text[n - 1] == 'Z')
    return true;
  const gchar *colon = strchr(text, ':');
  if (colon == nullptr || colon[1] == '\0')
    return false;
  colon = strchr(colon + 1, ':');
  if (colon == nullptr || colon[1] == '\0')
    return false;
  const gchar *p = colon + 1;
  while (g_ascii_isdigit(*p) || *p == '.')
    ++p;
  return *p == '+' || *p == '-';
}

} // namespace

extern "C" {

KIV_EXPORT gint kiv_parse_xsd_date_time(const gchar *text, time_t *result) noexcept {
  KIV_RETURN_VAL_IF_FAIL(text != NULL, -1);
  KIV_RETURN_VAL_IF_FAIL(result != NULL, -1);

  g_autofree gchar *with_zone = has_zone(text, strlen(text)) ? nullptr : g_strconcat(text, "Z", nullptr);

  // GLib's ISO 8601 reading (fields, ranges, fractions, offsets) is the
  // contract here; its successor GDateTime parses differently, so the
  // deprecated call is kept.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GTimeVal tv = {0, 0};
  gboolean ok = g_time_val_from_iso8601(with_zone != nullptr ? with_zone : text, &tv);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!ok)
    return -1;
  *result = static_cast<time_t>(tv.tv_sec);
  return 0;
}

} // extern "C"
