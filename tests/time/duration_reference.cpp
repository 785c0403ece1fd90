// SPDX-License-Identifier: LGPL-2.1-or-later
#include "duration_reference.h"

#include <cerrno>
#include <cstring>

namespace reference {
namespace {

// The numbers are ASCII digits, as in the xsd:duration lexical form: GLib's
// \d would also take the digits of other scripts (which then convert to 0).
constexpr const char *pattern =
    "((?:[0-9]+Y)?)((?:[0-9]+M)?)((?:[0-9]+D)?)((?:T)?)((?:[0-9]+H)?)((?:[0-9]+M)?)((?:[1234567890.]+S)?)";

gint add_component(const gchar *field, gint multiplier, gint *total) {
  gint64 limit = (G_MAXINT - *total) / multiplier;
  gchar *end = nullptr;
  errno = 0;
  gint64 value = g_ascii_strtoll(field, &end, 10);
  if (errno == ERANGE && (value == G_MAXINT64 || value == G_MININT64))
    return -1;
  if (errno != 0 && value == 0)
    return -1;
  if (value > limit)
    return -1;
  *total += static_cast<gint>(multiplier * value);
  return 0;
}

gdouble add_componentd(const gchar *field, gint multiplier, gdouble *total) {
  gchar *end = nullptr;
  errno = 0;
  gdouble value = g_ascii_strtod(field, &end);
  if (errno == ERANGE)
    return -1.0;
  if (errno != 0 && value == 0.0)
    return -1.0;
  gdouble limit = (2147483647.0 - *total) / multiplier;
  if (value > limit)
    return -1.0;
  *total += multiplier * value;
  return 0.0;
}

bool failed(gint r) { return r != 0; }
bool failed(gdouble r) { return r != 0.0; }

template <typename Total, typename Add>
gint parse(const gchar *text, Total *out, Add add) {
  if (strlen(text) < 3)
    return -1;
  gint sign;
  const gchar *rest;
  if (text[0] == 'P') {
    sign = 1;
    rest = text + 1;
  } else if (text[0] == '-' && text[1] == 'P') {
    sign = -1;
    rest = text + 2;
  } else {
    return -1;
  }
  gchar **parts =
      g_regex_split_simple(pattern, rest, static_cast<GRegexCompileFlags>(0), static_cast<GRegexMatchFlags>(0));
  // GLib gives no array at all for text that is not UTF-8.
  if (parts == nullptr)
    return -1;
  if (parts[0] == nullptr) {
    g_strfreev(parts);
    return -1;
  }
  gint result = 0;
  Total total = 0;
  bool year_or_month = false, t_seen = false, added = false;
  for (gint i = 0; parts[i] != nullptr && result == 0; ++i) {
    const gchar *e = parts[i];
    if (*e == '\0')
      continue;
    // Outside the pattern, or an hour, minute or second part before the "T".
    if (i == 0 || i >= 8 || (i >= 5 && !t_seen)) {
      result = -1;
    } else if (i == 1 || i == 2) {
      year_or_month = true;
    } else if (i == 4) {
      t_seen = true;
    } else {
      static constexpr gint multipliers[] = {0, 0, 0, 86400, 0, 3600, 60, 1};
      if (failed(add(e, multipliers[i], &total)))
        result = -3;
      else
        added = true;
    }
  }
  g_strfreev(parts);
  if (result != 0)
    return result;
  if (year_or_month)
    return -2;
  if (!added)
    return -1;
  *out = total * sign;
  return 0;
}

} // namespace

gint parse_xsd_duration(const gchar *text, gint *seconds) { return parse(text, seconds, add_component); }
gint parse_xsd_durationd(const gchar *text, gdouble *seconds) { return parse(text, seconds, add_componentd); }

} // namespace reference
