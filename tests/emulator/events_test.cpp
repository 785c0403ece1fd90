// SPDX-License-Identifier: LGPL-2.1-or-later
// The emulated event system: events from the event producer, from the
// inputs, the relays and the motion alarms, each one signal with its items,
// and the properties' current state.
#include <event_producer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>

#include "client_fixture.h"
#include "io_control.h"
#include "kivutil.h"

namespace {

using Events = std::vector<std::string>;

// Triggers changes in the emulated camera in several ways and compares the resulting signals, as
// text, with the expected ones. A test calls listen() before its first trigger, because signals
// sent before the subscription are not delivered. Changes made while the camera handles a call are
// collected with events_so_far(); those from the event producer or from a sequence that ends later
// need wait_for_events(). properties() reads the kept state in the same text form, so signals and
// state can be compared alike.
class EventTest : public emutest::ClientTest {
protected:
  // GetProperties, each written as its signal would be; *times gets their times.
  Events properties(std::vector<gint64> *times = nullptr) {
    std::string error;
    g_autoptr(GVariant) reply = call_reply(emutest::events::bus_name, emutest::events::object_path,
                                           emutest::events::interface, emutest::events::get_properties, nullptr, &error);
    Events out;
    if (reply == nullptr) {
      // A fatal assertion cannot be used in a function that returns a value, so the failure is
      // recorded and an empty list goes back.
      ADD_FAILURE() << error;
      return out;
    }
    // The reply is a tuple whose single value is the array of properties.
    g_autoptr(GVariant) list = g_variant_get_child_value(reply, 0);
    for (gsize i = 0; i < g_variant_n_children(list); ++i) {
      g_autoptr(GVariant) p = g_variant_get_child_value(list, i);
      out.push_back(emutest::event_text(p));
      if (times != nullptr) {
        gint64 time = 0;
        // Child 2 is the time, which event_text() leaves out. Times are appended in step with out,
        // so an index fits both lists as long as the caller passes an empty vector.
        g_variant_get_child(p, 2, "x", &time);
        times->push_back(time);
      }
    }
    return out;
  }
};

TEST_F(EventTest, ProducerEventsArriveWithTheirItems) {
  listen();
  // The library's media event, through the stand-in: a pulse whose keys are
  // source items as the topic's description has them.
  const gint64 before = g_get_real_time();
  ASSERT_TRUE(kiv_send_configuration_changed_event("VideoEncoder_1", "VideoEncoder"));
  // The operation between the first two bars is empty for a pulse, and the closing bar is followed
  // by no data items.
  EXPECT_EQ(wait_for_events(1), (Events{"tns1:Media/ConfigurationChanged||Token=VideoEncoder_1,Type=VideoEncoder|"}));

  // A property topic: made, then changed; an undescribed topic is a pulse
  // of data items.
  EventProducer *producer = event_producer_new("test");
  ASSERT_NE(producer, nullptr);
  // The nullptr ends the list of keys. The topic is registered with dots but arrives as
  // "tns1:Device/Trigger/DigitalInput".
  const guint32 input = event_producer_register(producer, "tns1.Device.Trigger.DigitalInput", "LogicalState", "", 4,
                                                "InputToken", "", 4, nullptr);
  const guint32 custom = event_producer_register(producer, "tns1.Test.Custom", "Level", "", 4, nullptr);
  // The assertions inside leave only this lambda, not the test. The event is freed here whether or
  // not sending worked.
  auto send = [producer](guint32 id, const std::vector<std::pair<const char *, const char *>> &values) {
    Event *event = event_producer_prepare_event(producer, id);
    ASSERT_NE(event, nullptr);
    for (const auto &[key, value] : values)
      ASSERT_TRUE(event_set_value(event, key, value));
    g_autoptr(GError) error = nullptr;
    EXPECT_TRUE(event_producer_send_event(producer, event, &error));
    event_free(event);
  };
  // The values are given with LogicalState first, yet InputToken is expected among the source
  // items: the topic's description decides the side, not the order of setting. Token 9 is none of
  // the camera's own inputs, so this first value counts as Initialized and the next as Changed.
  send(input, {{"LogicalState", "true"}, {"InputToken", "9"}});
  send(input, {{"LogicalState", "false"}, {"InputToken", "9"}});
  // "Extra" was not registered for this topic and is still expected to arrive.
  send(custom, {{"Level", "3"}, {"Extra", "x"}});
  EXPECT_EQ(wait_for_events(3), (Events{
                                    "tns1:Device/Trigger/DigitalInput|Initialized|InputToken=9|LogicalState=true",
                                    "tns1:Device/Trigger/DigitalInput|Changed|InputToken=9|LogicalState=false",
                                    "tns1:Test/Custom|||Level=3,Extra=x",
                                }));
  // The state is read only after the producer is gone, so the check below also shows that the
  // property outlives its declaration.
  event_producer_undeclare(producer, input);
  event_producer_undeclare(producer, custom);
  event_producer_free(producer);

  // The producer's property is kept with the camera's own; times are UTC.
  std::vector<gint64> times;
  const Events state = properties(&times);
  // The last signal said Changed, but a state listing reports the current value as Initialized.
  auto it = std::find(state.begin(), state.end(),
                      "tns1:Device/Trigger/DigitalInput|Initialized|InputToken=9|LogicalState=false");
  ASSERT_NE(it, state.end());
  // Six properties of the camera itself plus the one added for input 9.
  EXPECT_EQ(state.size(), 7u);
  // Both bounds are wall-clock microseconds taken around the sends, so the kept time has to lie
  // between them.
  EXPECT_GE(times[it - state.begin()], before);
  EXPECT_LE(times[it - state.begin()], g_get_real_time());
}

TEST_F(EventTest, EveryPropertyHasItsInitialState) {
  // Comparing whole vectors fixes the order as well as the content. Inputs 0 and 1 and relays 2
  // and 3 share one numbering, and relays report "inactive" where inputs report "false".
  EXPECT_EQ(properties(), (Events{
                              "tns1:Device/Trigger/DigitalInput|Initialized|InputToken=0|LogicalState=false",
                              "tns1:Device/Trigger/DigitalInput|Initialized|InputToken=1|LogicalState=false",
                              "tns1:Device/Trigger/Relay|Initialized|RelayToken=2|LogicalState=inactive",
                              "tns1:Device/Trigger/Relay|Initialized|RelayToken=3|LogicalState=inactive",
                              "tns1:VideoSource/MotionAlarm|Initialized|Source=0|State=false",
                              "tns1:VideoSource/MotionAlarm|Initialized|Source=1|State=false",
                          }));

  // The topic set with its message descriptions.
  const std::string topics = event_call(emutest::events::get_topics);
  // The boolean after the topic is true for a property such as the relay and false for a pulse
  // such as ProfileChanged. Searching for a substring lets other topics stand in the list.
  EXPECT_NE(topics.find("('tns1:Device/Trigger/Relay', true, [('RelayToken', 'tt:ReferenceToken')], "
                        "[('LogicalState', 'tt:RelayLogicalState')])"),
            std::string::npos)
      << topics;
  EXPECT_NE(topics.find("('tns1:Media/ProfileChanged', false, [('Token', 'tt:ReferenceToken')], [])"), std::string::npos)
      << topics;
}

TEST_F(EventTest, InputsAndMotionChangeOnce) {
  listen();
  struct {
    const char *method, *token;
    bool on;
    std::string answer;
    Events events;
  } cases[] = {
      {"SetInput", "1", true, "()", {"tns1:Device/Trigger/DigitalInput|Changed|InputToken=1|LogicalState=true"}},
      {"SetInput", "1", true, "()", {}}, // no change, no event
      {"SetInput", "1", false, "()", {"tns1:Device/Trigger/DigitalInput|Changed|InputToken=1|LogicalState=false"}},
      {"SetInput", "2", true, emutest::events::no_such_input_error, {}}, // a relay
      {"SetInput", "7", true, emutest::events::no_such_input_error, {}},
      {"SetMotion", "0", true, "()", {"tns1:VideoSource/MotionAlarm|Changed|Source=0|State=true"}},
      {"SetMotion", "0", false, "()", {"tns1:VideoSource/MotionAlarm|Changed|Source=0|State=false"}},
      {"SetMotion", "2", true, emutest::events::no_such_source_error, {}},
  };
  // The cases build on each other and must keep their order: the second expects no event only
  // because the first already raised input 1.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.token);
    // For a refused call the answer is the D-Bus error's name, otherwise the printed empty reply.
    EXPECT_EQ(event_call(c.method, g_variant_new("(sb)", c.token, c.on)), c.answer);
    // The call made inside events_so_far() is answered after earlier signals, so an empty list
    // means that none was sent, not that one is still on its way.
    EXPECT_EQ(events_so_far(), c.events);
  }
  const Events state = properties();
  EXPECT_NE(std::find(state.begin(), state.end(), "tns1:VideoSource/MotionAlarm|Initialized|Source=0|State=false"),
            state.end());
}

TEST_F(EventTest, RelaysSwitchedThroughTheIoServicesRaiseTheirEvents) {
  listen();
  // Bistable: one event per change.
  ASSERT_TRUE(kiv_set_relay_output("2", TRUE));
  EXPECT_EQ(events_so_far(), (Events{"tns1:Device/Trigger/Relay|Changed|RelayToken=2|LogicalState=active"}));
  ASSERT_TRUE(kiv_set_relay_output("2", TRUE));
  EXPECT_EQ(events_so_far(), Events{});
  ASSERT_TRUE(kiv_set_relay_output("2", FALSE));
  EXPECT_EQ(events_so_far(), (Events{"tns1:Device/Trigger/Relay|Changed|RelayToken=2|LogicalState=inactive"}));

  // Monostable without delay: active and back at once.
  camera->parameters().set("root.IOPort.I3.Output.DelayTime", "0");
  ASSERT_TRUE(kiv_set_relay_output("3", TRUE));
  // Both changes happen before the switching call is answered, so no waiting is needed.
  EXPECT_EQ(events_so_far(), (Events{"tns1:Device/Trigger/Relay|Changed|RelayToken=3|LogicalState=active",
                                     "tns1:Device/Trigger/Relay|Changed|RelayToken=3|LogicalState=inactive"}));

  // A sequence that holds a step: the second change comes when it ends.
  namespace io = kiv::peers::io_state;
  // The steps switch relay 3 on, hold it for 20 and then switch it off. The call is answered
  // without a result value.
  EXPECT_EQ(call(io::bus_name, io::object_path, io::interface, io::start_action_sequence,
                 g_variant_new_parsed("(uint32 3, false, [(true, 20), (false, 0)])")),
            "()");
  // The second change comes from the end of the hold and may follow the answer, so events_so_far()
  // alone could miss it.
  EXPECT_EQ(wait_for_events(2), (Events{"tns1:Device/Trigger/Relay|Changed|RelayToken=3|LogicalState=active",
                                        "tns1:Device/Trigger/Relay|Changed|RelayToken=3|LogicalState=inactive"}));
  // A busy relay is not switched.
  kivemu::io_control_state(*camera).set_busy(true);
  // The call reports success even though the relay stays as it is, so only the missing event shows
  // that nothing was switched.
  EXPECT_TRUE(kiv_set_relay_output("2", TRUE));
  EXPECT_EQ(events_so_far(), Events{});
  kivtest::expect_no_logs();
}

TEST_F(EventTest, CommandLineRaisesAnInput) {
  listen();
  const char *program = g_getenv("KIV_EMULATOR");
  ASSERT_NE(program, nullptr);
  auto run = [&](std::vector<const char *> words) {
    std::vector<const char *> argv = {program, "--address", kivtest::bus_address().c_str()};
    argv.insert(argv.end(), words.begin(), words.end());
    // The spawn function finds the end of the arguments by this nullptr.
    argv.push_back(nullptr);
    gint status = -1;
    g_autoptr(GError) error = nullptr;
    // Blocks until the program has ended, so its request is finished before the events are looked
    // at.
    EXPECT_TRUE(g_spawn_sync(nullptr, const_cast<gchar **>(argv.data()), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                             nullptr, nullptr, nullptr, &status, &error));
    // If the program could not be started, status keeps its -1, which does not read as a normal
    // exit, so the lambda returns -1 and no expected code matches.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run({"input", "1", "active"}), 0);
  EXPECT_EQ(events_so_far(), (Events{"tns1:Device/Trigger/DigitalInput|Changed|InputToken=1|LogicalState=true"}));
  EXPECT_EQ(run({"motion", "1", "on"}), 0);
  EXPECT_EQ(events_so_far(), (Events{"tns1:VideoSource/MotionAlarm|Changed|Source=1|State=true"}));
  // Exit code 1 stands for a well-formed command the camera refuses, here an input it does not
  // have. Code 2 stands for words the command line does not accept, such as "maybe" or "relay".
  EXPECT_EQ(run({"input", "5", "active"}), 1);
  EXPECT_EQ(run({"input", "1", "maybe"}), 2);
  EXPECT_EQ(run({"relay", "2", "on"}), 2);
  // One check covers all three failed runs, since none of them may have raised an event.
  EXPECT_EQ(events_so_far(), Events{});
}

} // namespace
