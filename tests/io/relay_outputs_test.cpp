// SPDX-License-Identifier: LGPL-2.1-or-later
#include <string>
#include <vector>

#include "io_fixture.h"

using kivtest::expect_logs;
using kivtest::expect_no_logs;
using Strings = std::vector<std::string>;

namespace {

// The text GDBus puts in the error when a call goes to a bus name that nobody owns. After
// stop_io_control() the expected warnings are the method name, " error: " and this text, compared
// in full.
const std::string no_io_control = "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: "
                                  "The name com.zemb.IOControl.State was not provided by any .service files";

using CensusTest = IoTest;

// The fixture starts with two inputs and two relay outputs, so the total is 2 + 2 = 4.
TEST_F(CensusTest, CountsComeFromTheService) {
  EXPECT_EQ(kiv_get_number_of_ioports(), 4);
  EXPECT_EQ(kiv_get_number_of_digital_inputs(), 2);
  EXPECT_EQ(kiv_get_number_of_relay_outputs(), 2);
  // Each count is its own call.
  EXPECT_EQ(camera->calls("GetNbrPorts").size(), 3u);
  // Three inputs and five outputs now. The new totals must show at once, which fails if a count is
  // remembered from the calls above.
  io().set_ports({{3, 5}});
  EXPECT_EQ(kiv_get_number_of_ioports(), 8);
  EXPECT_EQ(kiv_get_number_of_digital_inputs(), 3);
  EXPECT_EQ(kiv_get_number_of_relay_outputs(), 5);
  expect_no_logs();
}

// A count of 0 stands for failure as well as for a camera without ports; the warning is what tells
// the two apart.
TEST_F(CensusTest, NoServiceOrABadReplyMeansNoPorts) {
  // The reply arrives without an error but holds a single integer. Its type is refused before the
  // value is used, so the result is 0 and not 4.
  camera->inject("GetNbrPorts", kivemu::Fault::reply(g_variant_new("(i)", 4)));
  EXPECT_EQ(kiv_get_number_of_ioports(), 0);
  expect_logs({{G_LOG_LEVEL_WARNING, "GetNbrPorts error: unexpected reply type '(i)'"}});
  camera->clear_faults();

  // The injected reply is gone by now, so the three warnings below come from the missing bus name.
  stop_io_control();
  EXPECT_EQ(kiv_get_number_of_ioports(), 0);
  EXPECT_EQ(kiv_get_number_of_digital_inputs(), 0);
  EXPECT_EQ(kiv_get_number_of_relay_outputs(), 0);
  const std::string line = "GetNbrPorts error: " + no_io_control;
  // One line per count: a failed call does not keep the next count from asking the service again.
  expect_logs({{G_LOG_LEVEL_WARNING, line}, {G_LOG_LEVEL_WARNING, line}, {G_LOG_LEVEL_WARNING, line}});
}

using SwitchTest = IoTest;

// The mode decides the number of steps and the delay decides how long the first one holds. The
// delay text is read with C number prefixes, so "0x10" is 16 and "010" is 8. It is unsigned: "-1"
// becomes 4294967295, which stands for no delay and leaves one step, while 4294967294 is still a
// delay and is capped.
TEST_F(SwitchTest, SequencesFollowModeAndDelay) {
  const struct {
    const char *name;
    const char *mode;
    const char *delay;
    gboolean active;
    // The expected arguments: port number, a flag that is false in these cases, and the steps as
    // (state, milliseconds). A delay of 5 s gives 5 * 1000 = 5000. 2147483 s still fits a signed
    // 32-bit step as 2147483000, but 2147484 s would be 2147484000, above 2147483647, so that
    // limit is sent.
    const char *sent;
  } cases[] = {
      {"monostable", "monostable", "5", TRUE, "(3, false, [(true, 5000), (false, 0)])"},
      // Switched to its idle state a monostable relay stays there: no step
      // returns it to active when the delay runs out.
      {"monostable off", "monostable", "5", FALSE, "(3, false, [(false, 0)])"},
      {"monostable off without delay", "monostable", "0", FALSE, "(3, false, [(false, 0)])"},
      {"bistable", "bistable", "5", FALSE, "(3, false, [(false, 0)])"},
      {"bistable on", "bistable", "5", TRUE, "(3, false, [(true, 0)])"},
      {"any other mode is bistable", "Monostable", "5", TRUE, "(3, false, [(true, 0)])"},
      {"active is a plain boolean", "monostable", "1", 2, "(3, false, [(true, 1000), (false, 0)])"},
      {"delay -1 is none", "monostable", "-1", TRUE, "(3, false, [(true, 0)])"},
      {"hex delay", "monostable", "0x10", TRUE, "(3, false, [(true, 16000), (false, 0)])"},
      {"octal delay", "monostable", "010", TRUE, "(3, false, [(true, 8000), (false, 0)])"},
      {"delay 0", "monostable", "0", TRUE, "(3, false, [(true, 0), (false, 0)])"},
      {"largest delay in range", "monostable", "2147483", TRUE, "(3, false, [(true, 2147483000), (false, 0)])"},
      // Longer delays hold for the longest time that a step carries.
      {"huge delay", "monostable", "2147484", TRUE, "(3, false, [(true, 2147483647), (false, 0)])"},
      {"largest delay", "monostable", "4294967294", TRUE, "(3, false, [(true, 2147483647), (false, 0)])"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    set_param("root.IOPort.I3.Output.Mode", c.mode);
    set_param("root.IOPort.I3.Output.DelayTime", c.delay);
    // The sequence of the previous case would otherwise still be recorded, and the comparison with
    // a single entry would fail.
    camera->clear_calls();
    EXPECT_TRUE(kiv_set_relay_output("3", c.active));
    EXPECT_EQ(args_of("StartActionSequence"), Strings{c.sent});
  }
  expect_no_logs();
}

// The text token "2" goes out as the integer 2, without an offset. The calls are not cleared in
// between, so both sequences are compared in the order they were made.
TEST_F(SwitchTest, TheTokenIsTheNumberSent) {
  EXPECT_TRUE(kiv_set_relay_output("2", TRUE));
  EXPECT_TRUE(kiv_set_relay_output("3", TRUE));
  EXPECT_EQ(args_of("StartActionSequence"),
            (Strings{"(2, false, [(true, 0)])", "(3, false, [(true, 5000), (false, 0)])"}));
  expect_no_logs();
}

TEST_F(SwitchTest, RefusedPortsSendNothing) {
  // Each removal takes away one thing that switching needs: port 2 loses its mode, while port 3
  // stays monostable but has no delay to hold for.
  remove_param("root.IOPort.I2.Output.Mode");
  remove_param("root.IOPort.I3.Output.DelayTime");
  for (const char *port :
       {"x", "", "0" /* an input */, "7" /* no such port */, "2" /* no mode */, "3" /* monostable without a delay */}) {
    SCOPED_TRACE(port);
    EXPECT_FALSE(kiv_set_relay_output(port, TRUE));
  }
  EXPECT_FALSE(kiv_set_relay_output(nullptr, TRUE));
  // Checked once at the end, so it covers the loop and the null token together. A refusal is also
  // silent: the caller learns of it from the return value alone.
  EXPECT_TRUE(args_of("StartActionSequence").empty());
  expect_no_logs();
}

// Three failures of the same call. A busy relay gives TRUE and no warning, so TRUE does not prove
// that the relay moved. An error reply or a missing service gives FALSE and a warning.
TEST_F(SwitchTest, BusyCountsAsSwitchedAndOtherErrorsAreLogged) {
  io().set_busy(true);
  EXPECT_TRUE(kiv_set_relay_output("2", TRUE));
  // The sequence was asked for; the relay's own business kept it from running.
  EXPECT_EQ(args_of("StartActionSequence"), Strings{"(2, false, [(true, 0)])"});
  expect_no_logs();
  // Busy is switched off so that the next result comes from the injected error alone.
  io().set_busy(false);

  camera->inject("StartActionSequence", kivemu::Fault::error("com.zemb.IOControl.Error.Failed", "Relay stuck"));
  EXPECT_FALSE(kiv_set_relay_output("2", TRUE));
  expect_logs(
      {{G_LOG_LEVEL_WARNING, "StartActionSequence error: GDBus.Error:com.zemb.IOControl.Error.Failed: Relay stuck"}});
  camera->clear_faults();

  stop_io_control();
  EXPECT_FALSE(kiv_set_relay_output("2", TRUE));
  expect_logs({{G_LOG_LEVEL_WARNING, "StartActionSequence error: " + no_io_control}});
}

// Helpers for both directions: settings() builds the ONVIF structure to pass in, and stored()
// reads the camera's parameters directly, so a write can be checked without relying on the getter
// under test.
class SettingsTest : public IoTest {
protected:
  static tt__RelayOutputSettings settings(tt__RelayMode mode, const char *delay, tt__RelayIdleState idle) {
    tt__RelayOutputSettings s;
    s.Mode = mode;
    // The field is a plain char pointer, hence the cast. The text is not copied here, so it must
    // outlive the structure; the callers pass literals or null.
    s.DelayTime = const_cast<char *>(delay);
    s.IdleState = idle;
    return s;
  }
  // The relay's stored Active, DelayTime and Mode.
  Strings stored(const std::string &port) {
    // A missing parameter shows up as "(absent)" in the result instead of failing here.
    const std::string base = "root.IOPort.I" + port + ".Output.";
    return {param(base + "Active"), param(base + "DelayTime"), param(base + "Mode")};
  }
};

// Idle state and stored Active are opposites: a relay that idles open is active when closed.
// Durations are stored as whole seconds, so PT1M30S becomes 60 + 30 = 90, and P1DT1.9S becomes
// 86400 + 1 = 86401 with the fraction dropped.
TEST_F(SettingsTest, AcceptedSettingsAreWrittenInOrderAndReadBack) {
  const struct {
    tt__RelayMode mode;
    const char *delay;
    tt__RelayIdleState idle;
    Strings stored;
    // Reading gives the duration back in seconds only, so the text may differ from what was
    // written: PT1M30S returns as PT90S.
    const char *read_delay;
  } cases[] = {
      {tt__RelayMode__Bistable, "PT1M30S", tt__RelayIdleState__open, {"closed", "90", "bistable"}, "PT90S"},
      {tt__RelayMode__Monostable, "PT5S", tt__RelayIdleState__closed, {"open", "5", "monostable"}, "PT5S"},
      {tt__RelayMode__Monostable, "P1DT1.9S", tt__RelayIdleState__open, {"closed", "86401", "monostable"}, "PT86401S"},
      // A minus sign on nothing is no negative delay.
      {tt__RelayMode__Monostable, "-PT0S", tt__RelayIdleState__closed, {"open", "0", "monostable"}, "PT0S"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.delay);
    camera->clear_calls();
    renew_soap();
    const tt__RelayOutputSettings in = settings(c.mode, c.delay, c.idle);
    EXPECT_TRUE(kiv_set_relay_output_settings(soap, "2", &in));
    EXPECT_EQ(soap->fault, nullptr);
    // The order is part of the check: Active, DelayTime, Mode. A write that fails part of the way
    // leaves the later ones unsent, as AFailedWriteIsAnActionFaultAndStopsTheWrites relies on.
    EXPECT_EQ(args_of("SetParameter"), (Strings{"('root.IOPort.I2.Output.Active', '" + c.stored[0] + "')",
                                                "('root.IOPort.I2.Output.DelayTime', '" + c.stored[1] + "')",
                                                "('root.IOPort.I2.Output.Mode', '" + c.stored[2] + "')"}));
    EXPECT_EQ(stored("2"), c.stored);

    tt__RelayOutputSettings out;
    ASSERT_TRUE(kiv_get_relay_output(soap, "2", &out));
    EXPECT_EQ(out.Mode, c.mode);
    EXPECT_STREQ(out.DelayTime, c.read_delay);
    EXPECT_EQ(out.IdleState, c.idle);
  }
  expect_no_logs();
}

// Years and months have no fixed length in seconds, PT1S1H has its parts in the wrong order, and
// "30" lacks the leading P. PT2147483648S is one past the largest gint, 2147483647. Empty and null
// texts get the same fault.
TEST_F(SettingsTest, RefusedDelayTimesChangeNothing) {
  const Strings before = stored("2");
  // A negative delay parses but is no delay a relay can have.
  for (const char *delay : {"P1Y", "P1M", "PT1S1H", "30", "PT2147483648S", "", "-PT5S", "-PT1S", "-P1D",
                            static_cast<const char *>(nullptr)}) {
    SCOPED_TRACE(delay != nullptr ? delay : "(null)");
    renew_soap();
    const tt__RelayOutputSettings in = settings(tt__RelayMode__Monostable, delay, tt__RelayIdleState__open);
    EXPECT_FALSE(kiv_set_relay_output_settings(soap, "2", &in));
    EXPECT_EQ(fault(), mode_error_fault());
  }
  // Not even Active, the first parameter in the order, may be written, so the delay has to be
  // checked before the writes begin.
  EXPECT_TRUE(args_of("SetParameter").empty());
  EXPECT_EQ(stored("2"), before);
  expect_no_logs();
}

TEST_F(SettingsTest, UnknownRelayTokenIsAFault) {
  // A port whose Active is empty does not count as a relay output when settings are written,
  // though its other parameters are still there.
  set_param("root.IOPort.I3.Output.Active", "");
  // 121 characters, starting with the number of a real relay. The token must be refused as a
  // whole, not cut down to a port that exists.
  const std::string long_token = "2" + std::string(120, '0');
  const tt__RelayOutputSettings in = settings(tt__RelayMode__Bistable, "PT1S", tt__RelayIdleState__closed);
  for (const char *port : {"3" /* empty Active */, "9", "0.Output", "", long_token.c_str()}) {
    SCOPED_TRACE(port);
    renew_soap();
    EXPECT_FALSE(kiv_set_relay_output_settings(soap, port, &in));
    EXPECT_EQ(fault(), relay_token_fault());
  }
  // The token is checked before the delay.
  renew_soap();
  // Token and delay are both wrong here, so the fault that comes back shows which check runs
  // first.
  const tt__RelayOutputSettings bad = settings(tt__RelayMode__Bistable, "P1Y", tt__RelayIdleState__closed);
  EXPECT_FALSE(kiv_set_relay_output_settings(soap, "9", &bad));
  EXPECT_EQ(fault(), relay_token_fault());
  EXPECT_TRUE(args_of("SetParameter").empty());
  expect_no_logs();
}

// Each round refuses one of the three writes in turn. The refused call is recorded too, so
// refusing DelayTime, index 1, leaves two calls: Active and DelayTime, with no Mode.
TEST_F(SettingsTest, AFailedWriteIsAnActionFaultAndStopsTheWrites) {
  const std::string names[] = {"root.IOPort.I2.Output.Active", "root.IOPort.I2.Output.DelayTime",
                               "root.IOPort.I2.Output.Mode"};
  for (size_t refused = 0; refused < std::size(names); ++refused) {
    SCOPED_TRACE(names[refused]);
    camera->clear_calls();
    renew_soap();
    camera->parameters().refuse(names[refused]);
    const tt__RelayOutputSettings in = settings(tt__RelayMode__Monostable, "PT7S", tt__RelayIdleState__open);
    EXPECT_FALSE(kiv_set_relay_output_settings(soap, "2", &in));
    EXPECT_EQ(fault(), action_fault());
    const Strings calls = args_of("SetParameter");
    ASSERT_EQ(calls.size(), refused + 1);
    // The 3 covers the opening bracket and the two quotes around the name. The value after the
    // name is left out of the comparison.
    EXPECT_EQ(calls.back().substr(0, names[refused].size() + 3), "('" + names[refused] + "'");
    // Without this the next round would stop at the same parameter again and never reach its own.
    camera->parameters().refuse(names[refused], false);
  }
  expect_no_logs();
}

TEST_F(SettingsTest, ReadingNeedsAnOutputAndAllThreeParameters) {
  tt__RelayOutputSettings out;
  EXPECT_FALSE(kiv_get_relay_output(soap, "0", &out)); // an input
  EXPECT_FALSE(kiv_get_relay_output(soap, "9", &out)); // no port
  EXPECT_FALSE(kiv_get_relay_output(soap, nullptr, &out));
  for (const char *name : {"Mode", "DelayTime", "Active"}) {
    SCOPED_TRACE(name);
    const std::string full = std::string("root.IOPort.I3.Output.") + name;
    // The value is kept and put back at the end of the round, so just one parameter is missing at
    // a time and the full read after the loop succeeds.
    const std::string value = param(full);
    remove_param(full);
    tt__RelayOutputSettings partial;
    // Starts as null, so a text found there after the failed call was set by that call.
    partial.DelayTime = nullptr;
    EXPECT_FALSE(kiv_get_relay_output(soap, "3", &partial));
    // Fields read before the missing one stay set.
    if (std::string(name) == "Mode") {
      // DelayTime is read before Mode. A FALSE result therefore does not mean that the structure
      // is untouched, and callers must not use its fields.
      EXPECT_STREQ(partial.DelayTime, "PT5S");
    }
    set_param(full, value);
  }
  ASSERT_TRUE(kiv_get_relay_output(soap, "3", &out));
  EXPECT_EQ(out.Mode, tt__RelayMode__Monostable);
  EXPECT_STREQ(out.DelayTime, "PT5S");
  EXPECT_EQ(out.IdleState, tt__RelayIdleState__closed);
  expect_no_logs();
}

// Reading is lenient where writing is strict. "closed" and "Closed" mean idle open, and the other
// Active texts here, "CLOSED" and the empty one included, mean idle closed. Only the exact
// "monostable" reads as that mode. The delay is unsigned, so "-1" reads as 4294967295, and text
// without a number reads as 0.
TEST_F(SettingsTest, StoredValuesReadAsSettings) {
  const struct {
    const char *delay;
    const char *active;
    const char *mode;
    const char *read_delay;
    tt__RelayIdleState idle;
    tt__RelayMode read_mode;
  } cases[] = {
      {"10", "closed", "bistable", "PT10S", tt__RelayIdleState__open, tt__RelayMode__Bistable},
      {"0x10", "Closed", "monostable", "PT16S", tt__RelayIdleState__open, tt__RelayMode__Monostable},
      {"010", "CLOSED", "Monostable", "PT8S", tt__RelayIdleState__closed, tt__RelayMode__Bistable},
      // Stored values past the gint range still read as durations.
      {"2147483648", "open", "x", "PT2147483648S", tt__RelayIdleState__closed, tt__RelayMode__Bistable},
      {"-1", "", "monostable", "PT4294967295S", tt__RelayIdleState__closed, tt__RelayMode__Monostable},
      {"junk", "open", "", "PT0S", tt__RelayIdleState__closed, tt__RelayMode__Bistable},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.delay);
    set_param("root.IOPort.I3.Output.DelayTime", c.delay);
    set_param("root.IOPort.I3.Output.Active", c.active);
    set_param("root.IOPort.I3.Output.Mode", c.mode);
    tt__RelayOutputSettings out;
    ASSERT_TRUE(kiv_get_relay_output(soap, "3", &out));
    EXPECT_STREQ(out.DelayTime, c.read_delay);
    EXPECT_EQ(out.IdleState, c.idle);
    EXPECT_EQ(out.Mode, c.read_mode);
  }
  expect_no_logs();
}

using OptionsTest = IoTest;

TEST_F(OptionsTest, OptionsForOnePortAndForAllOutputs) {
  // Preset to -1 so that the 0 below proves the call wrote the count even though it returned null.
  gint count = -1;
  EXPECT_EQ(kiv_get_relay_output_options(soap, "0", &count), nullptr);
  EXPECT_EQ(count, 0);
  count = -1;
  EXPECT_EQ(kiv_get_relay_output_options(soap, "9", &count), nullptr);
  EXPECT_EQ(count, 0);

  tt__RelayOutputOptions *one = kiv_get_relay_output_options(soap, "3", &count);
  ASSERT_NE(one, nullptr);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(one[0].token, "3");

  // A null token asks for all relay outputs, unlike kiv_get_relay_output, which refuses null.
  tt__RelayOutputOptions *all = kiv_get_relay_output_options(soap, nullptr, &count);
  ASSERT_NE(all, nullptr);
  ASSERT_EQ(count, 2);
  const char *tokens[] = {"2", "3"};
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(all[i].token, tokens[i]);
    ASSERT_EQ(all[i].__sizeMode, 2);
    // Both modes are offered in this order whatever the relay is set to now: port 2 is bistable
    // and port 3 monostable, yet their options are equal.
    EXPECT_EQ(all[i].Mode[0], tt__RelayMode__Monostable);
    EXPECT_EQ(all[i].Mode[1], tt__RelayMode__Bistable);
    EXPECT_STREQ(all[i].DelayTimes, "1 10000");
    EXPECT_EQ(all[i].Discrete, nullptr);
    EXPECT_EQ(all[i].Extension, nullptr);
    EXPECT_EQ(all[i].__anyAttribute, nullptr);
  }
  expect_no_logs();
}

// The capital in "Output" still makes port 0 an output. Port 2 becomes an input, and port 4 is an
// output beyond the 2 + 2 = 4 ports of the census, so it is not looked at. Ports 0 and 3 remain.
TEST_F(OptionsTest, PortsAreExaminedInOrderUpToTheCensus) {
  set_param("root.IOPort.I0.Direction", "Output");
  set_param("root.IOPort.I2.Direction", "input");
  set_param("root.IOPort.I4.Direction", "output");
  io().set_ports({{2, 2}});
  camera->clear_calls();
  gint count = 0;
  tt__RelayOutputOptions *all = kiv_get_relay_output_options(soap, nullptr, &count);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(all[0].token, "0");
  EXPECT_STREQ(all[1].token, "3");
  // One census, then the directions of ports 0 to 3 in order.
  EXPECT_EQ(camera->calls("GetNbrPorts").size(), 1u);
  EXPECT_EQ(args_of("GetParameter"), (Strings{"('root.IOPort.I0.Direction',)", "('root.IOPort.I1.Direction',)",
                                              "('root.IOPort.I2.Direction',)", "('root.IOPort.I3.Direction',)"}));

  // Without the service the census is 0, so the result is null with a count of 0, and the warning
  // is the one sign that this was a failure.
  stop_io_control();
  count = -1;
  EXPECT_EQ(kiv_get_relay_output_options(soap, nullptr, &count), nullptr);
  EXPECT_EQ(count, 0);
  expect_logs({{G_LOG_LEVEL_WARNING, "GetNbrPorts error: " + no_io_control}});
}

} // namespace
