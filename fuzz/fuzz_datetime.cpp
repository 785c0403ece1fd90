// SPDX-License-Identifier: LGPL-2.1-or-later
// xsd:dateTime text to seconds since the epoch.
#include <string>

#include "fuzz.h"
#include "kivutil.h"

namespace {

// An explicit zone after the seconds: ':' ... ':' digits-and-dots then a sign.
bool has_zone(const std::string &s) {
  if (!s.empty() && s.back() == 'Z')
    return true;
  size_t first = s.find(':');
  if (first == std::string::npos || first + 1 >= s.size())
    return false;
  size_t second = s.find(':', first + 1);
  if (second == std::string::npos || second + 1 >= s.size())
    return false;
  size_t i = second + 1;
  while (i < s.size() && (g_ascii_isdigit(s[i]) || s[i] == '.'))
    ++i;
  return i < s.size() && (s[i] == '+' || s[i] == '-');
}

} // namespace

KIV_FUZZ_TARGET(input) {
  std::string text = kivfuzz::c_string(input);
  const time_t preset = 424242;
  time_t t = preset;
  int rc = kiv_parse_xsd_date_time(text.c_str(), &t);
  KIV_FUZZ_CHECK(rc == 0 || rc == -1);
  KIV_FUZZ_CHECK(rc == 0 || t == preset);
  // Without a zone the text reads as UTC: the same as with a 'Z' added.
  if (!has_zone(text)) {
    time_t tz = preset;
    int rcz = kiv_parse_xsd_date_time((text + "Z").c_str(), &tz);
    KIV_FUZZ_CHECK(rcz == rc && tz == t);
  }
  KIV_FUZZ_CHECK(kivfuzz::logs().warnings == 0 && kivfuzz::logs().user == 0);
}
