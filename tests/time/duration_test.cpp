// SPDX-License-Identifier: LGPL-2.1-or-later
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "duration_corpus.h"
#include "duration_reference.h"
#include "kivtest.h"
#include "kivutil.h"

using kivtest::expect_logs;
using kivtest::expect_no_logs;

namespace {

// Preset into the out-parameters, so that a write on failure shows.
constexpr gint unset = 777;
constexpr gdouble unsetd = 777.25;

// The text with its control and non-ASCII bytes escaped, for messages (the
// test log is XML and takes no stray bytes).
std::string shown(const std::string &text) {
  g_autofree gchar *escaped = g_strescape(text.c_str(), nullptr);
  return std::string("\"") + escaped + "\"";
}

struct ParseCase {
  const char *text;
  gint code;
  gint seconds;  // the whole-seconds result (code 0 only)
  gdouble exact; // the double result (code 0 only)
};

constexpr ParseCase parse_cases[] = {
    {"PT0S", 0, 0, 0.0},
    {"P0D", 0, 0, 0.0},
    {"-P0D", 0, 0, 0.0},
    {"P1D", 0, 86400, 86400.0},
    {"-PT1M", 0, -60, -60.0},
    {"PT1H1M1S", 0, 3661, 3661.0},
    {"P1DT1H1M1S", 0, 90061, 90061.0},
    {"PT1.9S", 0, 1, 1.9},
    {"PT.5S", 0, 0, 0.5},
    {"PT1M", 0, 60, 60.0},
    {"P1DT", 0, 86400, 86400.0},
    {"PT1M30S", 0, 90, 90.0},
    {"P007DT", 0, 604800, 604800.0},
    {"PT00000000000000000000001S", 0, 1, 1.0},
    {"PT.S", 0, 0, 0.0},
    {"PT1.2.3S", 0, 1, 1.2},
    {"P24855DT3H14M7S", 0, 2147483647, 2147483647.0},
    {"-P24855DT3H14M7S", 0, -2147483647, -2147483647.0},
    {"PT2147483647S", 0, 2147483647, 2147483647.0},
    // Years and months.
    {"P1M", -2, 0, 0},
    {"P0Y1D", -2, 0, 0},
    {"P1YT1H", -2, 0, 0},
    {"P1Y", -2, 0, 0},
    {"P1Y2M3DT4H5M6S", -2, 0, 0},
    // Malformed.
    {"P1H", -1, 0, 0},
    {"P1D1H", -1, 0, 0},
    {"P1Y1H", -1, 0, 0},
    {"P1D2D", -1, 0, 0},
    {"PT1S1H", -1, 0, 0},
    {"P1W", -1, 0, 0},
    {"PT", -1, 0, 0},
    {"-P", -1, 0, 0},
    {"P1", -1, 0, 0},
    {"P12", -1, 0, 0},
    {"", -1, 0, 0},
    {"+P1D", -1, 0, 0},
    {"p1D", -1, 0, 0},
    {" P1D", -1, 0, 0},
    {"P1D ", -1, 0, 0},
    {"P1DT", 0, 86400, 86400.0},
    {"PTT1H", -1, 0, 0},
    {"P1Y1W", -1, 0, 0},
    {"P1M1M", -1, 0, 0},
    {"PT1.5", -1, 0, 0},
    {"P-1D", -1, 0, 0},
    {"P1DT1H\xff", -1, 0, 0},
    {"P\xc3", -1, 0, 0},
    // The form's digits are 0 to 9: an Arabic-Indic three, a fullwidth five.
    {"P\xd9\xa3"
     "D",
     -1, 0, 0},
    {"PT1\xd9\xa3H", -1, 0, 0},
    {"P1D\xd9\xa3", -1, 0, 0},
    {"PT\xef\xbc\x95S", -1, 0, 0},
    // Out of range.
    {"P24855DT3H14M8S", -3, 0, 0},
    {"P24856D", -3, 0, 0},
    {"PT2147483648S", -3, 0, 0},
    {"P12345678901234567890D", -3, 0, 0},
    {"P99999999999D1H", -3, 0, 0},
    {"P99999999999DT1H1W", -3, 0, 0},
    {"P99999999999D\xd9\xa3", -3, 0, 0},
    {"PT35791395M", -3, 0, 0},
};

TEST(DurationParse, CasesGiveTheirCodeAndValue) {
  for (const ParseCase &c : parse_cases) {
    SCOPED_TRACE(shown(c.text));
    gint seconds = unset;
    gdouble exact = unsetd;
    EXPECT_EQ(kiv_parse_xsd_duration(c.text, &seconds), c.code);
    EXPECT_EQ(kiv_parse_xsd_durationd(c.text, &exact), c.code);
    if (c.code == 0) {
      EXPECT_EQ(seconds, c.seconds);
      EXPECT_DOUBLE_EQ(exact, c.exact);
    } else {
      // A failure leaves the caller's value.
      EXPECT_EQ(seconds, unset);
      EXPECT_EQ(exact, unsetd);
    }
  }
  expect_no_logs();
}

TEST(DurationParse, DoubleKeepsTheFractionAndRefusesWhatLeavesTheRange) {
  // Underflow is a range error too.
  const std::string tiny = "PT." + std::string(400, '0') + "1S";
  const struct {
    const char *text;
    gint code;
    gdouble exact;
  } cases[] = {
      {"PT0.25S", 0, 0.25},
      {"-PT1.5S", 0, -1.5},
      {"PT2147483646.5S", 0, 2147483646.5},
      {"PT2147483647.5S", -3, 0},
      {"P24855DT3H14M7.000001S", -3, 0},
      {tiny.c_str(), -3, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(shown(c.text));
    gdouble exact = unsetd;
    EXPECT_EQ(kiv_parse_xsd_durationd(c.text, &exact), c.code);
    EXPECT_EQ(exact, c.code == 0 ? c.exact : unsetd);
  }
}

TEST(DurationParse, NullArgumentsArePreconditionFailures) {
  gint seconds = unset;
  gdouble exact = unsetd;
  EXPECT_EQ(kiv_parse_xsd_duration(nullptr, &seconds), -1);
  EXPECT_EQ(kiv_parse_xsd_duration("PT1S", nullptr), -1);
  EXPECT_EQ(kiv_parse_xsd_durationd(nullptr, &exact), -1);
  EXPECT_EQ(kiv_parse_xsd_durationd("PT1S", nullptr), -1);
  expect_logs({{G_LOG_LEVEL_CRITICAL, "kiv_parse_xsd_duration: assertion 'duration != NULL' failed"},
               {G_LOG_LEVEL_CRITICAL, "kiv_parse_xsd_duration: assertion 'seconds != NULL' failed"},
               {G_LOG_LEVEL_CRITICAL, "kiv_parse_xsd_durationd: assertion 'duration != NULL' failed"},
               {G_LOG_LEVEL_CRITICAL, "kiv_parse_xsd_durationd: assertion 'seconds != NULL' failed"}});
  EXPECT_EQ(seconds, unset);
  EXPECT_EQ(exact, unsetd);
}

TEST(DurationFormat, CasesGiveTheirText) {
  const struct {
    gint seconds;
    const char *text;
  } cases[] = {
      {0, "PT0S"},
      {1, "PT1S"},
      {59, "PT59S"},
      {60, "PT1M"},
      {3600, "PT1H"},
      {3661, "PT1H1M1S"},
      {86400, "P1D"},
      {86401, "P1DT1S"},
      {90061, "P1DT1H1M1S"},
      {172800, "P2D"},
      {172860, "P2DT1M"},
      {-1, "-PT1S"},
      {-90061, "-P1DT1H1M1S"},
      {G_MAXINT, "P24855DT3H14M7S"},
      {G_MININT, "-P24855DT3H14M8S"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.seconds);
    g_autofree gchar *text = kiv_convert_seconds_to_xsd_duration(c.seconds);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(DurationFormat, ParsingTheTextGivesTheSecondsBack) {
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) {
    gint seconds = static_cast<gint>(rng());
    if (seconds == G_MININT) // its magnitude is past the parser's bound
      continue;
    g_autofree gchar *text = kiv_convert_seconds_to_xsd_duration(seconds);
    gint back = unset;
    ASSERT_EQ(kiv_parse_xsd_duration(text, &back), 0) << text;
    ASSERT_EQ(back, seconds) << text;
  }
}

// The library against the literal regular-expression algorithm.
void expect_same_as_reference(const std::string &text) {
  gint lib = unset, ref = unset;
  gdouble libd = unsetd, refd = unsetd;
  gint lib_code = kiv_parse_xsd_duration(text.c_str(), &lib);
  gint ref_code = reference::parse_xsd_duration(text.c_str(), &ref);
  gint lib_coded = kiv_parse_xsd_durationd(text.c_str(), &libd);
  gint ref_coded = reference::parse_xsd_durationd(text.c_str(), &refd);
  ASSERT_EQ(lib_code, ref_code) << shown(text);
  ASSERT_EQ(lib, ref) << shown(text);
  ASSERT_EQ(lib_coded, ref_coded) << shown(text);
  // Bit for bit, so that -0.0 and the last place count.
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
  ASSERT_EQ(std::memcmp(&libd, &refd, sizeof libd), 0) << shown(text) << ' ' << libd << " vs " << refd;
}

TEST(DurationDifferential, EdgeCasesAgreeWithTheReference) {
  for (const ParseCase &c : parse_cases)
    expect_same_as_reference(c.text);
}

TEST(DurationDifferential, GeneratedCorpusAgreesWithTheReference) {
  const std::vector<std::string> corpus = reference::duration_corpus(200000, 20261222);
  size_t by_code[4] = {};
  for (const std::string &text : corpus) {
    expect_same_as_reference(text);
    if (HasFatalFailure())
      return;
    gint s;
    by_code[-kiv_parse_xsd_duration(text.c_str(), &s)]++;
  }
  // The corpus reaches every result, each often.
  for (size_t n : by_code)
    EXPECT_GT(n, corpus.size() / 50);
  expect_no_logs();
}

TEST(DurationDifferential, OnlyAsciiDigitsAreDigits) {
  // The reference is costly, so it is run on the digits of every script (as
  // GLib's regular expressions know them) and on a sample of the other code
  // points; the library's verdict is checked on every code point.
  g_autoptr(GRegex) digit =
      g_regex_new("^\\d$", static_cast<GRegexCompileFlags>(0), static_cast<GRegexMatchFlags>(0), nullptr);
  ASSERT_NE(digit, nullptr);
  size_t other_digits = 0;
  for (gunichar c = 1; c < 0x110000; ++c) {
    if (c >= 0xD800 && c < 0xE000)
      continue;
    char utf8[8] = {};
    g_unichar_to_utf8(c, utf8);
    const std::string text = std::string("PT") + utf8 + "H";
    gint seconds = unset;
    const bool ascii_digit = c >= '0' && c <= '9';
    ASSERT_EQ(kiv_parse_xsd_duration(text.c_str(), &seconds), ascii_digit ? 0 : -1) << "U+" << std::hex << c;
    const bool regex_digit = g_regex_match(digit, utf8, static_cast<GRegexMatchFlags>(0), nullptr);
    other_digits += regex_digit && !ascii_digit;
    if (regex_digit || c % 997 == 0) {
      expect_same_as_reference(text);
      expect_same_as_reference(std::string("P1") + utf8 + "DT" + utf8 + "M");
    }
  }
  // The digits of other scripts were there to be refused.
  EXPECT_GT(other_digits, 100u);
}

} // namespace
