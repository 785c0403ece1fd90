// SPDX-License-Identifier: LGPL-2.1-or-later
#include <cstring>
#include <string>
#include <vector>

#include "io_fixture.h"

using kivtest::expect_logs;
using kivtest::expect_no_logs;

namespace {

// GDBus's answer for a path without objects.
std::string no_object(const std::string &path) {
  // The escapes are the UTF-8 bytes of curly quotation marks. A hex escape swallows every hex
  // digit after it, so the literal ends right there and the path is appended separately.
  return "GDBus.Error:org.freedesktop.DBus.Error.UnknownMethod: Object does not exist at path \xe2\x80\x9c" + path +
         "\xe2\x80\x9d";
}

// The tests change the emulated camera's parameters or port counts, call the kiv_ functions, and
// then check the result together with the recorded D-Bus calls and the log. The fixture starts
// with Trig "closed" on both inputs, so a test sets it only where it needs another value.
class DigitalInputsTest : public IoTest {
protected:
  // Port "1" gives "root.IOPort.I1.Input.Trig".
  static std::string trig_of(const std::string &port) { return "root.IOPort.I" + port + ".Input.Trig"; }
  // The result borrows both pointers, so the state passed in must outlive it. Either may be null,
  // which the tests of incomplete input rely on.
  static tt__DigitalInput input(const char *token, tt__DigitalIdleState *state) {
    tt__DigitalInput in;
    in.token = const_cast<char *>(token);
    in.IdleState = state;
    return in;
  }
};

TEST_F(DigitalInputsTest, InputsAreListedInPortOrderWithTheirIdleState) {
  set_param(trig_of("0"), "open");
  // Starts at a value no call should return, so a count that was never written cannot pass for a
  // result.
  gint count = -1;
  tt__DigitalInput *inputs = kiv_get_digital_inputs(soap, &count);
  ASSERT_NE(inputs, nullptr);
  ASSERT_EQ(count, 2);
  const struct {
    const char *token;
    tt__DigitalIdleState state;
  } expected[] = {{"0", tt__DigitalIdleState__open}, {"1", tt__DigitalIdleState__closed}};
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(inputs[i].token, expected[i].token);
    ASSERT_NE(inputs[i].IdleState, nullptr);
    EXPECT_EQ(*inputs[i].IdleState, expected[i].state);
    EXPECT_EQ(inputs[i].__size, 0);
    EXPECT_EQ(inputs[i].__anyAttribute, nullptr);
  }
  // The arguments do not name the port, so the two reads look alike here. The next check filters
  // by object path to show that one of them went to port 1.
  EXPECT_EQ(args_of("Get"), (std::vector<std::string>{"('com.zemb.Configuration.Legacy.IOControl1.Input', 'Trig')",
                                                      "('com.zemb.Configuration.Legacy.IOControl1.Input', 'Trig')"}));
  EXPECT_EQ(args_of("Get", std::string(legacy_path) + "1").size(), 1u);
  expect_no_logs();
}

// Only the case of the first letter is ignored: "Closed" reads as closed, while "CLOSED" falls
// through to open like any other text.
TEST_F(DigitalInputsTest, AnyTrigEndingInLosedIsClosed) {
  const struct {
    const char *trig;
    tt__DigitalIdleState state;
  } cases[] = {{"closed", tt__DigitalIdleState__closed},
               {"Closed", tt__DigitalIdleState__closed},
               {"open", tt__DigitalIdleState__open},
               {"CLOSED", tt__DigitalIdleState__open},
               {"", tt__DigitalIdleState__open}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.trig);
    set_param(trig_of("1"), c.trig);
    gint count = 0;
    tt__DigitalInput *inputs = kiv_get_digital_inputs(soap, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(*inputs[1].IdleState, c.state);
  }
}

TEST_F(DigitalInputsTest, MoreInputsReportedThanFoundLeavesTheRestZero) {
  set_param("root.IOPort.I1.Direction", "output");
  // The first number is the count of inputs, the second that of outputs. Two inputs are reported,
  // but port 1 has just become an output, so the walk finds port 0 alone.
  io().set_ports({{2, 2}});
  gint count = -1;
  tt__DigitalInput *inputs = kiv_get_digital_inputs(soap, &count);
  ASSERT_NE(inputs, nullptr);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(inputs[0].token, "0");
  // The array has room for the reported two inputs while count says one, so this slot may be read
  // and must be zeroed.
  EXPECT_EQ(inputs[1].token, nullptr);
  EXPECT_EQ(inputs[1].IdleState, nullptr);
  expect_no_logs();
}

TEST_F(DigitalInputsTest, TheWalkStopsWhenAllReportedInputsAreFound) {
  // Port 1 is an input too, but with one input reported the walk ends at port 0. The single
  // direction lookup and the single Trig read below prove it.
  io().set_ports({{1, 3}});
  gint count = -1;
  tt__DigitalInput *inputs = kiv_get_digital_inputs(soap, &count);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(inputs[0].token, "0");
  EXPECT_EQ(args_of("GetParameter"), std::vector<std::string>{"('root.IOPort.I0.Direction',)"});
  EXPECT_EQ(args_of("Get").size(), 1u);
  expect_no_logs();
}

TEST_F(DigitalInputsTest, AnUnreadableTrigGivesNoState) {
  // Port 0's value is no string (not logged); port 1 has no value (the
  // service's error is logged by the property read); port 2 became an input
  // after the service was published, so it has no object.
  camera->inject("Get", kivemu::Fault::reply(g_variant_new("(v)", g_variant_new_int32(1))).once(), legacy_bus);
  remove_param(trig_of("1"));
  set_param("root.IOPort.I2.Direction", "input");
  io().set_ports({{3, 1}});
  gint count = -1;
  tt__DigitalInput *inputs = kiv_get_digital_inputs(soap, &count);
  ASSERT_EQ(count, 3);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(inputs[i].token, std::to_string(i).c_str());
    ASSERT_NE(inputs[i].IdleState, nullptr);
    // Read as the int it is stored in: -1 is no value of the enumeration.
    int state = 0;
    // Copies the size of an int, which relies on the enumeration being stored at that width.
    memcpy(&state, inputs[i].IdleState, sizeof state);
    EXPECT_EQ(state, -1);
  }
  const std::string path = legacy_path;
  expect_logs({{G_LOG_LEVEL_WARNING, "kivutil dbus get: " + path +
                                         "1 Trig error: "
                                         "GDBus.Error:org.freedesktop.DBus.Error.Failed: The input has no trigger state"},
               {G_LOG_LEVEL_WARNING, "kivutil dbus get: " + path + "2 Trig error: " + no_object(path + "2")}});
}

TEST_F(DigitalInputsTest, NoInputsOrNoCensus) {
  gint count = -1;
  // A census of zero inputs is a normal answer: null and a count of 0, with nothing logged. The
  // stopped service below gives the same result but leaves a warning.
  io().set_ports({{0, 2}});
  EXPECT_EQ(kiv_get_digital_inputs(soap, &count), nullptr);
  EXPECT_EQ(count, 0);
  expect_no_logs();
  stop_io_control();
  // Reset so that the 0 from the first call cannot satisfy the second check.
  count = -1;
  EXPECT_EQ(kiv_get_digital_inputs(soap, &count), nullptr);
  EXPECT_EQ(count, 0);
  expect_logs({{G_LOG_LEVEL_WARNING, "GetNbrPorts error: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: "
                                     "The name com.zemb.IOControl.State was not provided by any .service files"}});
}

TEST_F(DigitalInputsTest, OptionsAreOneSharedRecordForInputs) {
  const tt__DigitalInputOptions *all = kiv_get_digital_input_options(soap, nullptr);
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(all->__sizeIdleState, 2);
  EXPECT_EQ(all->IdleState[0], tt__DigitalIdleState__open);
  EXPECT_EQ(all->IdleState[1], tt__DigitalIdleState__closed);
  EXPECT_EQ(all->__size, 0);
  EXPECT_EQ(all->__any, nullptr);
  EXPECT_EQ(all->__anyAttribute, nullptr);
  // The same pointer comes back even without a context, so the record is not allocated from one
  // and does not end with it.
  EXPECT_EQ(kiv_get_digital_input_options(nullptr, "1"), all);
  EXPECT_EQ(kiv_get_digital_input_options(soap, "2"), nullptr); // an output
  EXPECT_EQ(kiv_get_digital_input_options(soap, "9"), nullptr);
  expect_no_logs();
}

TEST_F(DigitalInputsTest, SettingTheIdleStateWritesTrigAsAByteString) {
  const struct {
    // Held as an int because the last case, 7, is no value of the enumeration; it is expected to
    // be stored as "open".
    int state;
    const char *stored;
  } cases[] = {{tt__DigitalIdleState__open, "open"}, {tt__DigitalIdleState__closed, "closed"}, {7, "open"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.state);
    // Drops the calls of the previous round, since the check below expects exactly one Set.
    camera->clear_calls();
    tt__DigitalIdleState state;
    // Copying the bytes puts 7 into the variable without converting an out-of-range number to the
    // enumeration.
    memcpy(&state, &c.state, sizeof state);
    const tt__DigitalInput in = input("1", &state);
    EXPECT_TRUE(kiv_set_digital_input_options(&in));
    EXPECT_EQ(param(trig_of("1")), c.stored);
    // In GVariant text form b'open' is a byte string and the angle brackets mark the variant
    // around it. A plain string would print without the b.
    EXPECT_EQ(args_of("Set", std::string(legacy_path) + "1"),
              std::vector<std::string>{std::string("('com.zemb.Configuration.Legacy.IOControl1.Input', 'Trig', <b'") +
                                       c.stored + "'>)"});
  }
  // And it reads back.
  gint count = 0;
  tt__DigitalInput *read = kiv_get_digital_inputs(soap, &count);
  ASSERT_EQ(count, 2);
  // The last round wrote 7, which was stored as "open", so open is what must come back.
  EXPECT_EQ(*read[1].IdleState, tt__DigitalIdleState__open);
  expect_no_logs();
}

TEST_F(DigitalInputsTest, SettingNeedsATokenAStateAndAnObject) {
  tt__DigitalIdleState state = tt__DigitalIdleState__open;
  const tt__DigitalInput no_token = input(nullptr, &state);
  const tt__DigitalInput no_state = input("1", nullptr);
  // Dots and spaces are not allowed in a D-Bus object path, so no valid path can be formed from
  // this token.
  const tt__DigitalInput bad_path = input("1/../0 x", &state);
  EXPECT_FALSE(kiv_set_digital_input_options(nullptr));
  EXPECT_FALSE(kiv_set_digital_input_options(&no_token));
  EXPECT_FALSE(kiv_set_digital_input_options(&no_state));
  EXPECT_FALSE(kiv_set_digital_input_options(&bad_path));
  // The four refusals happen before anything is sent, which is why there is no log entry either.
  EXPECT_TRUE(camera->calls("Set").empty());
  expect_no_logs();

  // The direction is not looked at: an output's token is tried, and the
  // service has no object for it.
  const tt__DigitalInput output = input("2", &state);
  EXPECT_FALSE(kiv_set_digital_input_options(&output));
  const std::string path = std::string(legacy_path) + "2";
  expect_logs({{G_LOG_LEVEL_WARNING,
                std::string("kivutil dbus set: ") + legacy_bus + " " + path + " error: " + no_object(path)}});
  // The failed write to port 2 must not have landed on one of the real inputs.
  EXPECT_EQ(param(trig_of("0")), "closed");
  EXPECT_EQ(param(trig_of("1")), "closed");
}

// The word itself is acceptable but is sent as a string instead of a byte string. The service
// refuses it by type, the call returns false, and the stored value stays "closed".
TEST_F(DigitalInputsTest, TrigRefusesAWriteOfAnotherType) {
  const std::string path = std::string(legacy_path) + "0";
  EXPECT_FALSE(kiv_util_set_dbus_parameter(
      legacy_bus, path.c_str(),
      g_variant_new("(ssv)", "com.zemb.Configuration.Legacy.IOControl1.Input", "Trig", g_variant_new_string("open"))));
  expect_logs({{G_LOG_LEVEL_WARNING, std::string("kivutil dbus set: ") + legacy_bus + " " + path +
                                         " error: GDBus.Error:org.freedesktop.DBus.Error.InvalidArgs: Trig takes the "
                                         "byte string \"open\" or \"closed\""}});
  EXPECT_EQ(param(trig_of("0")), "closed");
}

} // namespace
