// SPDX-License-Identifier: LGPL-2.1-or-later
// Reading device parameters from the emulated parameter service.
#include <gtest/gtest.h>

#include "emulator.h"
#include "kivtest.h"
#include "kivutil.h"

namespace {

// Checks how single and grouped parameter reads turn service replies into strings, NULL, flags and
// log lines. A test shapes the emulated service, by setting a value, injecting a fault or taking
// its name off the bus, then calls the library and compares the result, the recorded calls and the
// collected log. The single read checks the reply type and tells a missing parameter from a
// failure through its flag, while the grouped read hands element 0 back unexamined. The failure
// tables share one camera, so they restore the service after a case.
constexpr const char durvik[] = "com.zemb.PolicyKitDurvik";

using ParametersTest = kivtest::CameraTest;

// Takes over the string and frees it, so a g_variant_print result can be passed straight in. NULL
// becomes (null), since a std::string cannot be built from a null pointer.
std::string text_of(gchar *value) {
  std::string s = value != nullptr ? value : "(null)";
  g_free(value);
  return s;
}

TEST_F(ParametersTest, ValuesAbsenceAndLetterCase) {
  camera->parameters().set("root.Test.Empty", "");
  // The service marks a missing name with the text Param Not Available. The same words in capitals
  // or in small letters are ordinary values, so the library has to compare with regard to letter
  // case.
  camera->parameters().set("root.Test.Shouting", "PARAM NOT AVAILABLE");
  camera->parameters().set("root.Test.Lower", "param not available");
  struct Case {
    const char *name;
    const char *value; // nullptr: NULL expected
    gboolean not_available;
  } cases[] = {
      {"root.PTZ.NbrOfCameras", "1", FALSE},
      {"root.IOPort.I2.Direction", "output", FALSE},
      {"root.Test.Empty", "", FALSE},
      {"root.Test.Shouting", "PARAM NOT AVAILABLE", FALSE},
      {"root.Test.Lower", "param not available", FALSE},
      {"root.No.Such.Parameter", nullptr, TRUE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The record is emptied so that the count of 2 below covers this case alone: one call from the
    // read with a flag and one from the plain read.
    camera->clear_calls();
    // The flag starts as the opposite of what is expected, so a read that leaves it untouched
    // fails the check.
    gboolean flag = !c.not_available;
    g_autofree gchar *value = kiv_util_get_parameter_or_na(c.name, &flag);
    if (c.value == nullptr)
      EXPECT_EQ(value, nullptr);
    else
      EXPECT_STREQ(value, c.value);
    EXPECT_EQ(flag, c.not_available);
    g_autofree gchar *plain = kiv_util_get_parameter(c.name);
    // EXPECT_STREQ takes two null pointers as equal, so this also covers the absent parameter.
    EXPECT_STREQ(plain, value);

    auto calls = camera->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].bus_name, durvik);
    EXPECT_EQ(calls[0].object_path, "/com/zemb/PolicyKitDurvik");
    EXPECT_EQ(calls[0].interface, "com.zemb.PolicyKitDurvik");
    EXPECT_EQ(calls[0].method, "GetParameter");
    // The arguments are recorded as printed GVariant text, a tuple of one string:
    // ('root.PTZ.NbrOfCameras',) for the first case.
    EXPECT_EQ(calls[0].args, std::string("('") + c.name + "',)");
  }
  kivtest::expect_no_logs();
}

TEST_F(ParametersTest, NullNameFailsThePreconditionAndLeavesTheFlag) {
  // 42 is neither TRUE nor FALSE, so a write of either value to the flag would show.
  gboolean flag = 42;
  EXPECT_EQ(kiv_util_get_parameter_or_na(nullptr, &flag), nullptr);
  EXPECT_EQ(flag, 42);
  EXPECT_EQ(kiv_util_get_parameter(nullptr), nullptr);
  EXPECT_EQ(kiv_util_get_parameters(nullptr), nullptr);
  // The second line comes from kiv_util_get_parameter yet names the _or_na function: the plain
  // read passes its argument on and has no check of its own.
  kivtest::expect_logs({
      {G_LOG_LEVEL_CRITICAL, "kiv_util_get_parameter_or_na: assertion 'parameter != NULL' failed"},
      {G_LOG_LEVEL_CRITICAL, "kiv_util_get_parameter_or_na: assertion 'parameter != NULL' failed"},
      {G_LOG_LEVEL_CRITICAL, "kiv_util_get_parameters: assertion 'parameters != NULL' failed"},
  });
  EXPECT_TRUE(camera->calls().empty());
}

// Covers the ways a single read can fail: an error from the service, a missing service and replies
// of the wrong type. The flag must go from TRUE to FALSE, because NULL with a set flag would mean
// that the parameter does not exist.
TEST_F(ParametersTest, FailuresLogOneLineAndClearTheFlag) {
  struct Case {
    const char *what;
    std::function<void()> arrange;
    const char *line;
  } cases[] = {
      {"remote error",
       [&] { camera->inject("GetParameter", kivemu::Fault::error("com.zemb.Test.Error.Busy", "Store is busy")); },
       "GDBus.Error:com.zemb.Test.Error.Busy: Store is busy"},
      {"service absent", [&] { ASSERT_TRUE(camera->set_present(durvik, false)); },
       "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: The name com.zemb.PolicyKitDurvik was not provided by "
       "any .service files"},
      {"empty tuple", [&] { camera->inject("GetParameter", kivemu::Fault::reply(g_variant_new("()"))); },
       "Unexpected reply type '()' to GetParameter"},
      {"element 0 a number", [&] { camera->inject("GetParameter", kivemu::Fault::reply(g_variant_new("(i)", 7))); },
       "Unexpected reply type '(i)' to GetParameter"},
      {"element 0 an array",
       [&] {
         // The ^as format turns a null-terminated C array into a string array, so the reply has
         // type (as): the string is there, but one level too deep.
         const gchar *values[] = {"1", nullptr};
         camera->inject("GetParameter", kivemu::Fault::reply(g_variant_new("(^as)", values)));
       },
       "Unexpected reply type '(as)' to GetParameter"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    gboolean flag = TRUE;
    EXPECT_EQ(kiv_util_get_parameter_or_na("root.PTZ.NbrOfCameras", &flag), nullptr);
    EXPECT_FALSE(flag);
    kivtest::expect_logs({{kivtest::LOG_USER, c.line}});
    camera->clear_faults();
    // This runs for cases that did not remove the service as well, so set_present must also return
    // true when the name is already there.
    ASSERT_TRUE(camera->set_present(durvik, true));
  }
  // Served normally again once the faults are gone.
  g_autofree gchar *value = kiv_util_get_parameter("root.PTZ.NbrOfCameras");
  EXPECT_STREQ(value, "1");
}

TEST_F(ParametersTest, UnansweredReadFailsAtTheTimeOut) {
  // The fault keeps the reply back, so the test takes as long as the time-out of the library's own
  // call. The logged text has no GDBus.Error prefix, because the error arises on the caller's
  // side.
  camera->inject("GetParameter", kivemu::Fault::no_reply());
  gboolean flag = TRUE;
  EXPECT_EQ(kiv_util_get_parameter_or_na("root.PTZ.NbrOfCameras", &flag), nullptr);
  EXPECT_FALSE(flag);
  kivtest::expect_logs({{kivtest::LOG_USER, "Timeout was reached"}});
}

TEST_F(ParametersTest, ConnectionIsKeptBetweenCalls) {
  // Nothing but the library holds the shared connection between the reads,
  // and the bus daemon never hands out a unique name twice.
  g_autofree gchar *first = kiv_util_get_parameter("root.PTZ.NbrOfCameras");
  auto calls = camera->calls("GetParameter");
  ASSERT_EQ(calls.size(), 1u);
  // Asks the bus daemon whether the sender of the first read is still connected. The question goes
  // over the camera's connection, so that the test does not itself keep the library's connection
  // alive.
  g_autoptr(GVariant) owner =
      g_dbus_connection_call_sync(camera->connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", calls[0].sender.c_str()),
                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  gboolean connected = FALSE;
  g_variant_get(owner, "(b)", &connected);
  EXPECT_TRUE(connected);
  g_autofree gchar *second = kiv_util_get_parameter("root.PTZ.NbrOfCameras");
  calls = camera->calls("GetParameter");
  ASSERT_EQ(calls.size(), 2u);
  // An equal sender means the same connection, since a new one would have been given a new unique
  // name.
  EXPECT_EQ(calls[1].sender, calls[0].sender);
  EXPECT_STREQ(first, "1");
  EXPECT_STREQ(second, "1");
}

TEST_F(ParametersTest, GetParametersHandsBackElementZero) {
  const gchar *names[] = {"root.PTZ.NbrOfCameras", "root.No.Such", "root.IOPort.I0.Direction", nullptr};
  g_autoptr(GVariant) values = kiv_util_get_parameters(names);
  ASSERT_NE(values, nullptr);
  // The dictionary comes back without the tuple around it. An unknown name keeps its entry, with
  // the marker text as value, so a caller of the grouped read must look for that text itself.
  EXPECT_EQ(text_of(g_variant_print(values, TRUE)), "{'root.PTZ.NbrOfCameras': '1', 'root.No.Such': 'Param Not Available', "
                                                    "'root.IOPort.I0.Direction': 'input'}");
  auto calls = camera->calls("GetParameters");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, "(['root.PTZ.NbrOfCameras', 'root.No.Such', 'root.IOPort.I0.Direction'],)");
  kivtest::expect_no_logs();
}

TEST_F(ParametersTest, GetParametersWithNoNamesMakesNoCall) {
  // A list holding nothing but its terminator is valid input: NULL comes back with no call and no
  // log, whereas a null list pointer logs a critical message.
  const gchar *none[] = {nullptr};
  EXPECT_EQ(kiv_util_get_parameters(none), nullptr);
  EXPECT_TRUE(camera->calls().empty());
  kivtest::expect_no_logs();
}

// The grouped read logs less than the single one: for the same fault the message Store is busy is
// left out and the error name stands alone.
TEST_F(ParametersTest, GetParametersFailures) {
  const gchar *names[] = {"root.PTZ.NbrOfCameras", nullptr};
  struct Case {
    const char *what;
    std::function<void()> arrange;
    const char *line;
  } cases[] = {
      // A remote error is reported by its name alone.
      {"remote error",
       [&] { camera->inject("GetParameters", kivemu::Fault::error("com.zemb.Test.Error.Busy", "Store is busy")); },
       "com.zemb.Test.Error.Busy"},
      {"service absent", [&] { ASSERT_TRUE(camera->set_present(durvik, false)); },
       "org.freedesktop.DBus.Error.ServiceUnknown"},
      {"empty tuple", [&] { camera->inject("GetParameters", kivemu::Fault::reply(g_variant_new("()"))); },
       "Unexpected reply type '()' to GetParameters"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    EXPECT_EQ(kiv_util_get_parameters(names), nullptr);
    kivtest::expect_logs({{kivtest::LOG_USER, c.line}});
    camera->clear_faults();
    ASSERT_TRUE(camera->set_present(durvik, true));
  }
}

TEST_F(ParametersTest, GetParametersPassesAnyElementZeroOn) {
  // The library does not look inside element 0.
  camera->inject("GetParameters", kivemu::Fault::reply(g_variant_new("(is)", 3, "x")));
  const gchar *names[] = {"root.PTZ.NbrOfCameras", nullptr};
  g_autoptr(GVariant) values = kiv_util_get_parameters(names);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(text_of(g_variant_print(values, TRUE)), "3");
  kivtest::expect_no_logs();
}

} // namespace
