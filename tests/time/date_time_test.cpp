// SPDX-License-Identifier: LGPL-2.1-or-later
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

#include "kivtest.h"
#include "kivutil.h"

using kivtest::expect_logs;
using kivtest::expect_no_logs;

namespace {

constexpr time_t untouched = -12345;

struct DateTimeCase {
  const char *text;
  gint result;
  time_t seconds; // meaningful when result is 0
};

// 2013-03-04T10:20:30Z is 1362392430 seconds after the epoch.
constexpr DateTimeCase cases[] = {
    {"2013-03-04T10:20:30Z", 0, 1362392430},
    // No zone: read as UTC, never as local time.
    {"2013-03-04T10:20:30", 0, 1362392430},
    {"2013-03-04T10:20:30.75", 0, 1362392430},
    {"2013-03-04T10:20:30.999999", 0, 1362392430},
    {"2013-03-04T00:00:00", 0, 1362355200},
    {"1970-01-01T00:00:00", 0, 0},
    // Explicit offsets are kept.
    {"2013-03-04T10:20:30+01:00", 0, 1362388830},
    {"2013-03-04T10:20:30.5-05:00", 0, 1362410430},
    {"2013-03-04T10:20:30+05:30", 0, 1362392430 - 19800},
    // One ':' or none, or nothing behind the second: a 'Z' is appended whatever
    // follows; GLib needs the second ':' (the seconds behind it may be empty).
    {"2013-03-04T10:20", -1, 0},
    {"2013-03-04", -1, 0},
    {"2013-03-04T10:20:", 0, 1362392400},
    {"2013-03-04T10:20+01:00", -1, 0},
    // A blank before the zone, or a lower-case z, is no zone: the appended
    // 'Z' makes the text invalid.
    {"2013-03-04T10:20:30 +01:00", -1, 0},
    {"2013-03-04T10:20:30z", -1, 0},
    // A trailing blank is no zone either: the 'Z' goes behind it.
    {"2013-03-04T10:20:30 ", -1, 0},
    {"", -1, 0},
    {"Z", -1, 0},
    {"not a date", -1, 0},
    {"2013-13-04T10:20:30Z", -1, 0},
    {"2013-03-04T10:20:30Zjunk", -1, 0},
    {"\xff\xfe:\x80:", -1, 0},
};

// Runs fn with TZ set to zone, restoring the process's zone afterwards.
template <typename F>
void with_time_zone(const char *zone, F fn) {
  const char *old = getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", zone, 1);
  tzset();
  fn();
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

} // namespace

TEST(DateTimeTest, ParsesInEveryLocalTimeZone) {
  // UTC, a half-hour zone east and a zone with summer time in force in
  // spring west of Greenwich: none of them may shift a zoneless text.
  for (const char *zone : {"UTC0", "KIV-05:30", "KST+11KDT,M3.1.0,M11.1.0"}) {
    with_time_zone(zone, [] {
      for (const DateTimeCase &c : cases) {
        SCOPED_TRACE(c.text);
        time_t out = untouched;
        EXPECT_EQ(kiv_parse_xsd_date_time(c.text, &out), c.result);
        EXPECT_EQ(out, c.result == 0 ? c.seconds : untouched);
      }
    });
    SCOPED_TRACE(zone);
    expect_no_logs();
  }
}

TEST(DateTimeTest, LongTextsAreHandled) {
  std::string text = "2013-03-04T10:20:30." + std::string(5000, '1');
  time_t out = untouched;
  EXPECT_EQ(kiv_parse_xsd_date_time(text.c_str(), &out), 0);
  EXPECT_EQ(out, 1362392430);

  std::string garbage(10000, ':');
  out = untouched;
  EXPECT_EQ(kiv_parse_xsd_date_time(garbage.c_str(), &out), -1);
  EXPECT_EQ(out, untouched);
  expect_no_logs();
}

TEST(DateTimeTest, NullArgumentsArePreconditionFailures) {
  time_t out = untouched;
  EXPECT_EQ(kiv_parse_xsd_date_time(nullptr, &out), -1);
  EXPECT_EQ(out, untouched);
  EXPECT_EQ(kiv_parse_xsd_date_time("2013-03-04T10:20:30Z", nullptr), -1);
  expect_logs({{G_LOG_LEVEL_CRITICAL, "kiv_parse_xsd_date_time: assertion 'text != NULL' failed"},
               {G_LOG_LEVEL_CRITICAL, "kiv_parse_xsd_date_time: assertion 'result != NULL' failed"}});
}
