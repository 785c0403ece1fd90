// SPDX-License-Identifier: LGPL-2.1-or-later
// Decimal numbers with an error flag.
#include <cerrno>
#include <cstring>
#include <string>

#include "fuzz.h"
#include "kivutil.h"

KIV_FUZZ_TARGET(input) {
  std::string text = kivfuzz::c_string(input);
  gboolean error = 2;
  gint64 value = string_to_gint(text.c_str(), &error);
  KIV_FUZZ_CHECK(error == TRUE || error == FALSE);
  KIV_FUZZ_CHECK(!error || value == 0);
  if (!error) {
    // The digits that were read give the value back.
    gint64 again = g_ascii_strtoll(text.c_str(), nullptr, 10);
    KIV_FUZZ_CHECK(again == value);
  }
  // Some digit must follow the blanks and the sign for a success.
  size_t i = 0;
  // The blanks that g_ascii_strtoll passes over (g_ascii_isspace leaves out \v).
  while (i < text.size() && strchr(" \f\n\r\t\v", text[i]) != nullptr && text[i] != '\0')
    ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  bool digit = i < text.size() && g_ascii_isdigit(text[i]);
  KIV_FUZZ_CHECK(digit || error);

  gboolean uerror = 2;
  guint64 uvalue = string_to_guint(text.c_str(), &uerror);
  KIV_FUZZ_CHECK(uerror == TRUE || uerror == FALSE);
  KIV_FUZZ_CHECK(!uerror || uvalue == 0);
  KIV_FUZZ_CHECK(digit || uerror);
  // Where both succeed on a non-negative text they agree.
  if (!error && !uerror && value >= 0)
    KIV_FUZZ_CHECK(uvalue == static_cast<guint64>(value));
  KIV_FUZZ_CHECK(kivfuzz::logs().warnings == 0 && kivfuzz::logs().user == 0);
}
