// SPDX-License-Identifier: LGPL-2.1-or-later
// The lines an operator reads: their text, level and journal fields, that
// what a client sent cannot forge a line, and the limit on how often each
// kind is logged.
#include <gtest/gtest.h>

#include "kivtest.h"
#include "core/operator_log.h"

using namespace kivd;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Calls only render, not report, so the limit checked in the next test plays no part here.
TEST(OperatorLog, LinesAndFields) {
  // A hundred characters is past the 64 that a field keeps: the long-name row expects 64 of them
  // followed by "...".
  const std::string long_user(100, 'x');
  struct Case {
    const char *name;
    oplog::event e;
    oplog::context where;
    const char *what;
    // Zero adds nothing to the text; the 3 of the throttled row ends it with "; 3 more left out
    // since the last report".
    unsigned left_out;
    GLogLevelFlags level;
    // Null in the long-name row, where the fields alone are compared.
    const char *message;
    // Compared as a vector, so the order counts too. An empty peer, user or operation gets no
    // entry: the start-up row expects PRIORITY alone.
    Fields fields;
  } cases[] = {
      {"wrong password",
       oplog::event::login_refused,
       {"127.0.0.1", "admin", "GetDeviceInformation"},
       "wrong password",
       0,
       G_LOG_LEVEL_MESSAGE,
       "login refused: wrong password (from 127.0.0.1, user \"admin\", operation GetDeviceInformation)",
       {{"PRIORITY", "5"}, {"PEER", "127.0.0.1"}, {"USER", "admin"}, {"OPERATION", "GetDeviceInformation"}}},
      {"a name that would forge a second line",
       oplog::event::login_refused,
       {"::1", "eve\"\n** Message: login accepted", ""},
       "unknown user",
       0,
       G_LOG_LEVEL_MESSAGE,
       "login refused: unknown user (from ::1, user \"eve\\\"\\n** Message: login accepted\")",
       {{"PRIORITY", "5"}, {"PEER", "::1"}, {"USER", "eve\\\"\\n** Message: login accepted"}}},
      {"a long name is cut",
       oplog::event::access_refused,
       {"10.0.0.2", long_user, "SetHostname"},
       "User may not use WRITE_SYSTEM",
       0,
       G_LOG_LEVEL_MESSAGE,
       nullptr,
       {{"PRIORITY", "5"}, {"PEER", "10.0.0.2"}, {"USER", std::string(64, 'x') + "..."}, {"OPERATION", "SetHostname"}}},
      {"throttled, with what was left out",
       oplog::event::throttled,
       {"127.0.0.1", "", ""},
       "too many failed logins",
       3,
       G_LOG_LEVEL_MESSAGE,
       "address throttled: too many failed logins (from 127.0.0.1); 3 more left out since the last report",
       {{"PRIORITY", "5"}, {"PEER", "127.0.0.1"}}},
      {"start-up problem",
       oplog::event::start_up,
       {},
       "cannot listen on 127.0.0.1 port 80: Permission denied",
       0,
       G_LOG_LEVEL_WARNING,
       "start-up problem: cannot listen on 127.0.0.1 port 80: Permission denied",
       {{"PRIORITY", "4"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    oplog::entry got = oplog::render(c.e, c.where, c.what, c.left_out);
    EXPECT_EQ(got.level, c.level);
    if (c.message != nullptr) {
      EXPECT_EQ(got.message, c.message);
    }
    EXPECT_EQ(got.fields, c.fields);
    // Holds for the row without an expected text too: a newline in a user name has to come out as
    // a backslash and an n, or one report would read as two.
    EXPECT_EQ(got.message.find('\n'), std::string::npos);
  }
}

TEST(OperatorLog, EachKindIsLimited) {
  // Five lines of a kind at once, then one a second that says how many
  // were left out; another kind is not held back meanwhile.
  const gint64 t0 = 1000 * G_USEC_PER_SEC;
  // Five of these eight pass and three are only counted. The time is an argument, so the test need
  // not sleep.
  for (int i = 0; i < 8; ++i)
    oplog::report(oplog::event::login_refused, {"127.0.0.1", "admin", ""}, "wrong password", t0);
  oplog::report(oplog::event::write_refused, {"127.0.0.1", "admin", "SetHostname"}, "the camera refused it", t0);
  oplog::report(oplog::event::login_refused, {"127.0.0.2", "", ""}, "no such user", t0 + G_USEC_PER_SEC);
  const std::string line = "login refused: wrong password (from 127.0.0.1, user \"admin\")";
  kivtest::expect_domain_logs(
      "kivd-core",
      {
          {G_LOG_LEVEL_MESSAGE, line},
          {G_LOG_LEVEL_MESSAGE, line},
          {G_LOG_LEVEL_MESSAGE, line},
          {G_LOG_LEVEL_MESSAGE, line},
          {G_LOG_LEVEL_MESSAGE, line},
          {G_LOG_LEVEL_MESSAGE,
           "configuration write refused: the camera refused it (from 127.0.0.1, user \"admin\", operation SetHostname)"},
          {G_LOG_LEVEL_MESSAGE, "login refused: no such user (from 127.0.0.2); 3 more left out since the last report"},
      });
}

} // namespace
