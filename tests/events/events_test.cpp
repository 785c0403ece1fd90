// SPDX-License-Identifier: LGPL-2.1-or-later
#include <atomic>
#include <dlfcn.h>
#include <event_producer_control.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "kivtest.h"
#include "kivutil.h"

namespace {

using lines = std::vector<std::string>;

// Hands over the calls the stub has recorded and leaves its record empty, so each result covers
// only what happened since the call before. Tests also call it bare to drop lines they do not want
// to compare.
lines journal() {
  // g_auto frees the vector and its strings on return, hence the copies into std::string below.
  g_auto(GStrv) v = event_producer_stub_take_journal();
  lines out;
  for (gchar **p = v; *p != nullptr; ++p)
    out.emplace_back(*p);
  return out;
}

// Names a producer the way the stub's journal does: "P" and the stub's number, such as "P3", or
// "-" for a null producer, which is where the dash in "prepare - 0 = fail" comes from.
std::string P(const kiv_media_events &e) {
  return e.producer == nullptr
             ? "-"
             : "P" + std::to_string(event_producer_stub_number(static_cast<const EventProducer *>(e.producer)));
}

std::string n(guint32 v) { return std::to_string(v); }

// Declaration text as the journal shows it after "register P3 ". It is compared verbatim, so a
// change to a field's name, order or number fails the tests that look at registrations.
const char profile_decl[] = "tns1.Media.ProfileChanged Token,,4";
const char config_decl[] = "tns1.Media.ConfigurationChanged Token,,4;Type,,4";

// Each test starts from a freshly loaded record.
class EventsTest : public testing::Test {
protected:
  // Clean comes before init because init on an existing record declares nothing. The bare journal
  // call drops the lines of this set-up, so a test sees only its own calls.
  void SetUp() override {
    event_producer_stub_reset();
    media_event_declarations_clean();
    media_event_declarations_init();
    journal();
    // An id of 0 marks an event that is not declared. A failed ASSERT here keeps GoogleTest from
    // running the test body.
    ASSERT_NE(events.producer, nullptr);
    ASSERT_NE(events.profile_changed_id, 0u);
    ASSERT_NE(events.configuration_changed_id, 0u);
  }
  // Checks that senders freed what they prepared, on their failure paths too. The declarations
  // stay in place; the next SetUp withdraws them.
  void TearDown() override {
    event_producer_stub_reset();
    EXPECT_EQ(event_producer_stub_live_events(), 0u) << "an event was not freed";
  }
};

TEST_F(EventsTest, ProfileChangedCarriesTheToken) {
  std::string p = P(events), id = n(events.profile_changed_id);
  EXPECT_TRUE(kiv_send_profile_changed_event("Profile_1"));
  EXPECT_EQ(journal(),
            (lines{"prepare " + p + " " + id, "set Token=Profile_1", "send " + p + " " + id + " Token=Profile_1"}));
  kivtest::expect_no_logs();
}

// The journal keeps the order of calls, so swapping the two set calls fails here even though both
// values would reach the event.
TEST_F(EventsTest, ConfigurationChangedSetsTokenBeforeType) {
  std::string p = P(events), id = n(events.configuration_changed_id);
  EXPECT_TRUE(kiv_send_configuration_changed_event("VideoEncoder_1", "VideoEncoder"));
  EXPECT_EQ(journal(), (lines{"prepare " + p + " " + id, "set Token=VideoEncoder_1", "set Type=VideoEncoder",
                              "send " + p + " " + id + " Token=VideoEncoder_1;Type=VideoEncoder"}));
  kivtest::expect_no_logs();
}

// Breaks each stage of a send in turn. The expected journal stops at the failing call: a failed
// prepare has no set line and a failed set has no send line. The sender returns false, logs one
// warning and leaves no live event.
TEST_F(EventsTest, SendFailures) {
  std::string p = P(events), pid = n(events.profile_changed_id), cid = n(events.configuration_changed_id);
  struct {
    const char *fail;
    bool configuration;
    lines calls;
    std::string log;
  } cases[] = {
      {"prepare",
       false,
       {"prepare " + p + " " + pid + " = fail"},
       "Failed to prepare event for tns1.Media.ProfileChanged with decalaration id " + pid},
      {"set",
       true,
       {"prepare " + p + " " + cid, "set Token=T = fail"},
       "Failed to set event value (Token=T) for tns1.Media.ConfigurationChanged"},
      {"send",
       false,
       {"prepare " + p + " " + pid, "set Token=T", "send " + p + " " + pid + " Token=T = fail"},
       "Failed to send event tns1.Media.ProfileChanged. event queue refused the event"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fail);
    // The second argument is how many calls still succeed first: 0 fails the next one, and 1 with
    // "register" fails the second. A failure is used up once it has struck.
    event_producer_stub_fail(c.fail, 0);
    gboolean ok = c.configuration ? kiv_send_configuration_changed_event("T", "VideoSource")
                                  : kiv_send_profile_changed_event("T");
    EXPECT_FALSE(ok);
    EXPECT_EQ(journal(), c.calls);
    kivtest::expect_logs({{G_LOG_LEVEL_WARNING, c.log}});
    EXPECT_EQ(event_producer_stub_live_events(), 0u);
  }
  // A token that a client chose is quoted on one line.
  event_producer_stub_fail("set", 0);
  EXPECT_FALSE(kiv_send_profile_changed_event("T\n** CRITICAL **: forged"));
  // The producer receives the token with its real newline; only the log text shows it as a
  // backslash and an n.
  EXPECT_EQ(journal(), (lines{"prepare " + p + " " + pid, "set Token=T\n** CRITICAL **: forged = fail"}));
  kivtest::expect_logs({{G_LOG_LEVEL_WARNING,
                         "Failed to set event value (Token=T\\n** CRITICAL **: forged) for tns1.Media.ProfileChanged"}});
}

TEST_F(EventsTest, FailedDeclarationAtLoadIsRetriedBySender) {
  media_event_declarations_clean();
  journal();
  event_producer_stub_fail("register", 0);
  media_event_declarations_init();
  // Init stops at the first failed declaration, so the second topic is not tried, but the producer
  // is kept and still has a number.
  std::string p = P(events);
  EXPECT_EQ(journal(), (lines{"new onvif_tr2_events = " + p, "register " + p + " " + profile_decl + " = fail"}));
  kivtest::expect_logs({{G_LOG_LEVEL_WARNING, "Failed to register event producer for tns1.Media.ProfileChanged event"},
                        {G_LOG_LEVEL_WARNING, "Failed to declare event tns1.Media.ProfileChanged"}});
  EXPECT_EQ(events.profile_changed_id, 0u);
  EXPECT_EQ(events.configuration_changed_id, 0u);

  // Armed again because the failure at load was used up. The send retries the declaration, fails
  // once more and goes on to prepare with id 0, which gives the third warning.
  event_producer_stub_fail("register", 0);
  EXPECT_FALSE(kiv_send_profile_changed_event("A"));
  kivtest::expect_logs(
      {{G_LOG_LEVEL_WARNING, "Failed to register event producer for tns1.Media.ProfileChanged event"},
       {G_LOG_LEVEL_WARNING, "Failed to declare event tns1.Media.ProfileChanged"},
       {G_LOG_LEVEL_WARNING, "Failed to prepare event for tns1.Media.ProfileChanged with decalaration id 0"}});
  journal();

  EXPECT_TRUE(kiv_send_configuration_changed_event("C", "Metadata"));
  // Read only after the send, which fills in both ids: sending one topic declares whatever is
  // missing, profile first. No "new" line appears because the producer from the failed init is
  // reused.
  std::string pid = n(events.profile_changed_id), cid = n(events.configuration_changed_id);
  EXPECT_EQ(journal(), (lines{"register " + p + " " + profile_decl + " = " + pid,
                              "register " + p + " " + config_decl + " = " + cid, "prepare " + p + " " + cid,
                              "set Token=C", "set Type=Metadata", "send " + p + " " + cid + " Token=C;Type=Metadata"}));
  kivtest::expect_no_logs();
}

TEST_F(EventsTest, FailedSecondDeclarationKeepsTheFirst) {
  media_event_declarations_clean();
  journal();
  event_producer_stub_fail("register", 1);
  media_event_declarations_init();
  std::string p = P(events), pid = n(events.profile_changed_id);
  EXPECT_NE(events.profile_changed_id, 0u);
  EXPECT_EQ(events.configuration_changed_id, 0u);
  EXPECT_EQ(journal(), (lines{"new onvif_tr2_events = " + p, "register " + p + " " + profile_decl + " = " + pid,
                              "register " + p + " " + config_decl + " = fail"}));
  kivtest::expect_logs(
      {{G_LOG_LEVEL_WARNING, "Failed to register event producer for tns1.Media.ConfigurationChanged event"},
       {G_LOG_LEVEL_WARNING, "Failed to declare event tns1.Media.ConfigurationChanged"}});

  // A profile send declares the missing topic too, and keeps the first id.
  EXPECT_TRUE(kiv_send_profile_changed_event("A"));
  // The id is known only now, since the send above declared the topic. The profile id in the
  // journal must still be the one read before it.
  std::string cid = n(events.configuration_changed_id);
  EXPECT_EQ(journal(), (lines{"register " + p + " " + config_decl + " = " + cid, "prepare " + p + " " + pid,
                              "set Token=A", "send " + p + " " + pid + " Token=A"}));
  kivtest::expect_no_logs();
}

TEST_F(EventsTest, ProducerCreationFailureMakesSendFail) {
  media_event_declarations_clean();
  journal();
  event_producer_stub_fail("new", 0);
  media_event_declarations_init();
  // A second failure is armed for the send, because the init above used up the first.
  event_producer_stub_fail("new", 0);
  EXPECT_FALSE(kiv_send_configuration_changed_event("A", "B"));
  EXPECT_EQ(journal(), (lines{"new onvif_tr2_events = fail", "new onvif_tr2_events = fail", "prepare - 0 = fail"}));
  kivtest::expect_logs(
      {{G_LOG_LEVEL_WARNING, "Failed to create event producer"},
       {G_LOG_LEVEL_WARNING, "Failed to create event producer"},
       {G_LOG_LEVEL_WARNING, "Failed to prepare event for tns1.Media.ConfigurationChanged with decalaration id 0"}});
}

TEST_F(EventsTest, InitAndCleanAlternate) {
  std::string p = P(events), pid = n(events.profile_changed_id), cid = n(events.configuration_changed_id);
  media_event_declarations_init();
  EXPECT_EQ(journal(), lines{}) << "a second init declares nothing";
  media_event_declarations_clean();
  // Both declarations are withdrawn before the producer they belong to is freed.
  EXPECT_EQ(journal(), (lines{"undeclare " + p + " " + pid, "undeclare " + p + " " + cid, "free " + p}));
  EXPECT_EQ(events.producer, nullptr);
  EXPECT_EQ(events.profile_changed_id, 0u);
  EXPECT_EQ(events.configuration_changed_id, 0u);
  media_event_declarations_clean();
  EXPECT_EQ(journal(), lines{}) << "a second clean undeclares nothing";
  media_event_declarations_init();
  std::string q = P(events);
  EXPECT_NE(q, p);
  EXPECT_EQ(journal(), (lines{"new onvif_tr2_events = " + q,
                              "register " + q + " " + profile_decl + " = " + n(events.profile_changed_id),
                              "register " + q + " " + config_decl + " = " + n(events.configuration_changed_id)}));
  kivtest::expect_no_logs();
}

// A sender that declared the events while the library was torn down keeps
// them: the next init makes nothing a second time.
TEST_F(EventsTest, InitAfterASenderDeclaredMakesNothingMore) {
  media_event_declarations_clean();
  journal();
  // Baselines are taken after the clean, so the checks below measure just what the send adds: one
  // producer and two declarations.
  guint producers = event_producer_stub_live_producers();
  guint declarations = event_producer_stub_live_declarations();
  EXPECT_TRUE(kiv_send_profile_changed_event("P1"));
  std::string p = P(events);
  media_event_declarations_init();
  EXPECT_EQ(P(events), p);
  EXPECT_EQ(event_producer_stub_live_producers(), producers + 1);
  EXPECT_EQ(event_producer_stub_live_declarations(), declarations + 2);
  kivtest::expect_no_logs();
}

TEST_F(EventsTest, ConcurrentSendersAfterTearDownDeclareOnce) {
  media_event_declarations_clean();
  journal();
  guint producers = event_producer_stub_live_producers();
  guint declarations = event_producer_stub_live_declarations();
  // Slow creation widens the window in which senders meet a missing producer.
  event_producer_stub_set_delay("new", 20000);
  event_producer_stub_set_delay("register", 5000);
  constexpr int senders = 8;
  std::vector<std::thread> threads;
  for (int i = 0; i < senders; ++i)
    threads.emplace_back([i] {
      // Even threads send a configuration event and odd ones a profile event, so either path may
      // be the first to find the producer missing.
      std::string token = "P" + std::to_string(i);
      EXPECT_TRUE(i % 2 ? kiv_send_profile_changed_event(token.c_str())
                        : kiv_send_configuration_changed_event(token.c_str(), "VideoSource"));
    });
  for (std::thread &t : threads)
    t.join();
  int made = 0, registered = 0, sent = 0;
  for (const std::string &l : journal()) {
    // rfind with position 0 matches only at the start of the line, and the comparison adds 0 or 1.
    made += l.rfind("new ", 0) == 0;
    registered += l.rfind("register ", 0) == 0;
    sent += l.rfind("send ", 0) == 0;
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(registered, 2);
  EXPECT_EQ(sent, senders);
  EXPECT_EQ(event_producer_stub_live_producers(), producers + 1);
  EXPECT_EQ(event_producer_stub_live_declarations(), declarations + 2);
  kivtest::expect_no_logs();
}

// A send in progress holds the producer and its declaration: a tear-down at
// that moment waits for it instead of freeing what the send still uses, and
// sends after it make a new producer. The slow prepare holds every send in
// the middle of its work while init and clean alternate.
TEST_F(EventsTest, ConcurrentSendsAndTearDownsUseALiveProducer) {
  guint producers = event_producer_stub_live_producers();
  guint declarations = event_producer_stub_live_declarations();
  event_producer_stub_set_delay("prepare", 2000);
  // Four senders with 25 sends each give the 100 prepare and 100 send lines expected below.
  constexpr int senders = 4, sends = 25;
  std::atomic<int> running{senders}, failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < senders; ++i)
    threads.emplace_back([i, &running, &failed] {
      for (int j = 0; j < sends; ++j) {
        std::string token = "T" + std::to_string(i) + "." + std::to_string(j);
        gboolean ok = (i + j) % 2 ? kiv_send_profile_changed_event(token.c_str())
                                  : kiv_send_configuration_changed_event(token.c_str(), "VideoSource");
        failed += !ok;
      }
      // Counted down after the thread's last send, so the loop below keeps cycling while a sender
      // still has work.
      --running;
    });
  int cycles = 0;
  // Runs at least two rounds even if the senders finish first. Each round ends with init, so the
  // record is declared when the loop ends and the live counts can equal the baselines.
  while (running > 0 || cycles < 2) {
    media_event_declarations_clean();
    media_event_declarations_init();
    ++cycles;
  }
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(failed, 0) << "a send used a declaration withdrawn under it";
  int prepared = 0, sent = 0;
  for (const std::string &l : journal()) {
    prepared += l.rfind("prepare ", 0) == 0;
    // A refused send is journalled too, with " = fail" at its end, and must not count as sent.
    sent += l.rfind("send ", 0) == 0 && !l.ends_with(" = fail");
  }
  EXPECT_EQ(prepared, senders * sends);
  EXPECT_EQ(sent, senders * sends);
  // What the last init made, no more.
  EXPECT_EQ(event_producer_stub_live_producers(), producers);
  EXPECT_EQ(event_producer_stub_live_declarations(), declarations);
  kivtest::expect_no_logs();
}

// The shared library, loaded and unloaded: its constructor declares the
// events, its destructor withdraws them.
TEST(EventsLoadTest, DlopenDeclaresAndDlcloseWithdraws) {
  journal();
  guint producers = event_producer_stub_live_producers();
  // KIV_BUILD_ROOT must be set in the environment, because the string is built straight from what
  // g_getenv returns.
  std::string path = std::string(g_getenv("KIV_BUILD_ROOT")) + "/src/libkivutil.so.0";
  // RTLD_LOCAL keeps the library's symbols out of the global scope, so they are reached through
  // dlsym on this handle.
  void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto *loaded = static_cast<kiv_media_events *>(dlsym(lib, "events"));
  auto send = reinterpret_cast<gboolean (*)(const gchar *)>(dlsym(lib, "kiv_send_profile_changed_event"));
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(send, nullptr);
  // The test program has a record of the same name; equal addresses would mean that the checks
  // below look at that one.
  ASSERT_NE(loaded, &events) << "the test's own copy answered";
  // Copied into strings now, because the pointer leads into the library and must not be used after
  // dlclose.
  std::string p = P(*loaded), pid = n(loaded->profile_changed_id), cid = n(loaded->configuration_changed_id);
  EXPECT_EQ(journal(), (lines{"new onvif_tr2_events = " + p, "register " + p + " " + profile_decl + " = " + pid,
                              "register " + p + " " + config_decl + " = " + cid}));
  EXPECT_EQ(event_producer_stub_live_producers(), producers + 1);

  EXPECT_TRUE(send("A"));
  EXPECT_EQ(journal(), (lines{"prepare " + p + " " + pid, "set Token=A", "send " + p + " " + pid + " Token=A"}));

  ASSERT_EQ(dlclose(lib), 0);
  EXPECT_EQ(journal(), (lines{"undeclare " + p + " " + pid, "undeclare " + p + " " + cid, "free " + p}));
  EXPECT_EQ(event_producer_stub_live_producers(), producers);
  kivtest::expect_no_logs();
}

} // namespace
