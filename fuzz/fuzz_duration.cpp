// SPDX-License-Identifier: LGPL-2.1-or-later
// xsd:duration text to seconds (both parsers) and seconds to text.
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz.h"
#include "kivutil.h"

namespace {

// The formatter's accepted form: -?P(nD)?(T(nH)?(nM)?(nS)?)? with at least one part.
bool formatted_ok(const char *text) {
  std::string_view s(text);
  if (s.starts_with('-'))
    s.remove_prefix(1);
  if (!s.starts_with('P') || s.size() < 3)
    return false;
  s.remove_prefix(1);
  const char *order = "DTHMS";
  size_t at = 0;
  while (!s.empty()) {
    size_t digits = 0;
    while (digits < s.size() && g_ascii_isdigit(s[digits]))
      ++digits;
    if (digits == s.size())
      return false;
    const char *unit = strchr(order + at, s[digits]);
    if (unit == nullptr || (s[digits] == 'T') != (digits == 0))
      return false;
    at = static_cast<size_t>(unit - order) + 1;
    s.remove_prefix(digits + 1);
  }
  return true;
}

void round_trip(gint seconds) {
  g_autofree gchar *text = kiv_convert_seconds_to_xsd_duration(seconds);
  KIV_FUZZ_CHECK(text != nullptr && formatted_ok(text));
  gint back = 12345;
  int rc = kiv_parse_xsd_duration(text, &back);
  if (seconds == G_MININT) {
    KIV_FUZZ_CHECK(rc == -3 && back == 12345);
    return;
  }
  KIV_FUZZ_CHECK(rc == 0 && back == seconds);
  gdouble backd = 0;
  KIV_FUZZ_CHECK(kiv_parse_xsd_durationd(text, &backd) == 0 && backd == seconds);
}

} // namespace

KIV_FUZZ_TARGET(input) {
  std::string text = kivfuzz::c_string(input);
  const gint preset = -777;
  gint seconds = preset;
  int rc = kiv_parse_xsd_duration(text.c_str(), &seconds);
  gdouble secondsd = 0.25;
  int rcd = kiv_parse_xsd_durationd(text.c_str(), &secondsd);
  KIV_FUZZ_CHECK(rc >= -3 && rc <= 0);
  KIV_FUZZ_CHECK(rcd >= -3 && rcd <= 0);
  KIV_FUZZ_CHECK(rc == 0 || seconds == preset);
  KIV_FUZZ_CHECK(rcd == 0 || secondsd == 0.25);
  // The parsers differ only in how they read numbers: the form decides
  // -1 and -2 alike, and only a fraction of a second can tip the double
  // total over the bound.
  if (rc == -1 || rc == -2 || rcd == -1 || rcd == -2)
    KIV_FUZZ_CHECK(rc == rcd);
  if (rcd == 0)
    KIV_FUZZ_CHECK(rc == 0);
  // Every character of the accepted form is ASCII: a text that passed each
  // field (0, or -2 for a year or month) has no other byte.
  if (rc == 0 || rc == -2)
    for (char c : text)
      KIV_FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
  if (rc == 0) {
    KIV_FUZZ_CHECK(seconds != G_MININT);
    if (rcd == 0)
      KIV_FUZZ_CHECK(std::fabs(secondsd - seconds) < 1.0 + 1e-6);
    round_trip(seconds);
  }
  // The input's first bytes as a number of seconds, for the formatter.
  gint raw = 0;
  memcpy(&raw, input.data(), std::min(input.size(), sizeof raw));
  round_trip(raw);
  KIV_FUZZ_CHECK(kivfuzz::logs().warnings == 0 && kivfuzz::logs().user == 0);
}
