// SPDX-License-Identifier: LGPL-2.1-or-later
// Writes and system operations run in the thread of the default main
// context, through the command source and the policykit clients.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "client_doubles.h"
#include "command_source_control.h"
#include "emulator.h"
#include "kivtest.h"
#include "kivutil.h"
#include "policykit_control.h"

namespace {

class CommandsTest : public kivtest::CameraTest {
protected:
  void SetUp() override {
    policykit_control::reset();
    kivtest::CameraTest::SetUp();
    loop = std::make_unique<kivtest::MainLoopThread>(g_main_context_default());
  }
  void TearDown() override {
    command_source_control_refuse(FALSE);
    loop.reset();
    kivtest::CameraTest::TearDown();
    policykit_control::reset();
  }
  std::unique_ptr<kivtest::MainLoopThread> loop;
};

TEST_F(CommandsTest, CallbackRunsToCompletionOnTheLoopThread) {
  struct Data {
    GThread *thread = nullptr;
    bool finished = false;
  } data;
  kiv_util_main_loop_execute(
      [](gpointer d) -> gint {
        auto *seen = static_cast<Data *>(d);
        seen->thread = g_thread_self();
        g_usleep(20000);
        seen->finished = true;
        return 0;
      },
      &data);
  EXPECT_TRUE(data.finished);
  EXPECT_EQ(data.thread, loop->thread());
}

TEST_F(CommandsTest, NullCallbackFailsThePrecondition) {
  kiv_util_main_loop_execute(nullptr, nullptr);
  kivtest::expect_logs({{G_LOG_LEVEL_CRITICAL, "kiv_util_main_loop_execute: assertion 'callback != NULL' failed"}});
}

TEST_F(CommandsTest, WritesGoThroughTheParameterServiceInOrder) {
  const std::pair<const char *, const char *> writes[] = {
      {"root.IOPort.I2.Output.Mode", "monostable"},
      {"root.IOPort.I2.Output.DelayTime", "7"},
      {"root.IOPort.I2.Output.Active", "open"},
  };
  for (const auto &[name, value] : writes) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kiv_util_set_parameter(name, value), 0);
    // Written by the time the call returns.
    EXPECT_EQ(camera->parameters().get(name), value);
  }
  auto calls = camera->calls("SetParameter");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].args, "('root.IOPort.I2.Output.Mode', 'monostable')");
  EXPECT_EQ(calls[1].args, "('root.IOPort.I2.Output.DelayTime', '7')");
  EXPECT_EQ(calls[2].args, "('root.IOPort.I2.Output.Active', 'open')");

  EXPECT_EQ(kiv_util_sync_parameters(), 0);
  EXPECT_EQ(camera->parameters().syncs(), 1);
  ASSERT_EQ(camera->calls("SyncParameters").size(), 1u);
  kivtest::expect_no_logs();
}

TEST_F(CommandsTest, RefusedWritesFail) {
  camera->parameters().refuse("root.IOPort.I2.Output.Mode");
  EXPECT_NE(kiv_util_set_parameter("root.IOPort.I2.Output.Mode", "monostable"), 0);
  EXPECT_EQ(camera->parameters().get("root.IOPort.I2.Output.Mode"), "bistable");
  EXPECT_NE(kiv_util_set_parameter("root.No.Such", "1"), 0);
  EXPECT_FALSE(camera->parameters().contains("root.No.Such"));
  camera->inject("SyncParameters", kivemu::Fault::error("com.zemb.Test.Error.Busy"));
  EXPECT_NE(kiv_util_sync_parameters(), 0);
  kivtest::expect_no_logs();
}

TEST_F(CommandsTest, CommandFromTheLoopThreadRunsAtOnce) {
  gint result = -2;
  GThread *ran_on = nullptr;
  loop->run_sync([&] {
    result = kiv_util_set_parameter("root.IOPort.I3.Output.DelayTime", "9");
    kiv_util_main_loop_execute(
        [](gpointer d) -> gint {
          *static_cast<GThread **>(d) = g_thread_self();
          return 0;
        },
        &ran_on);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(camera->parameters().get("root.IOPort.I3.Output.DelayTime"), "9");
  EXPECT_EQ(ran_on, loop->thread());
}

TEST_F(CommandsTest, ParameterClientResultsComeBackUnchanged) {
  std::vector<std::pair<std::string, std::string>> asked;
  for (gint client : {0, 5, -1}) {
    SCOPED_TRACE(client);
    policykit_control::set_durvik_double(
        [&, client](const gchar *name, const gchar *value) {
          asked.emplace_back(name, value);
          return client;
        },
        [client] { return client; });
    EXPECT_EQ(kiv_util_set_parameter("root.A", "b"), client);
    EXPECT_EQ(kiv_util_sync_parameters(), client);
  }
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], std::make_pair(std::string("root.A"), std::string("b")));
}

// The system operations, each with what the client must have been asked.
struct Operation {
  const char *name; // the client call, without the policykit_system_ prefix
  std::function<intptr_t()> invoke;
  std::vector<const void *> args;
  const char *service;
};

int first, second, third;

std::vector<Operation> zero_or_minus_one_operations() {
  return {
      {"reboot", [] { return kiv_util_system_reboot(); }, {}, ""},
      {"reload_service", [] { return kiv_util_reload_httpd(); }, {}, "httpd"},
      {"restart_service", [] { return kiv_util_restart_httpd(); }, {}, "httpd"},
      {"set_time_of_day", [] { return kiv_set_time_of_day(&first, &second); }, {&first, &second}, ""},
      {"update_release_file", [] { return kiv_update_release_file(&first); }, {&first}, ""},
  };
}

TEST_F(CommandsTest, SystemOperationsPassArgumentsAndATrailingNull) {
  std::vector<Operation> all = zero_or_minus_one_operations();
  all.push_back({"read_log_file", [] { return reinterpret_cast<intptr_t>(kiv_read_log_file(&first)); }, {&first}, ""});
  all.push_back({"digest", [] { return reinterpret_cast<intptr_t>(kiv_digest(&second)); }, {&second}, ""});
  all.push_back({"get_network_speed_duplex",
                 [] {
                   kiv_get_network_speed_duplex(&first, &second, &third);
                   return intptr_t{0};
                 },
                 {&first, &second, &third},
                 ""});
  for (const Operation &op : all) {
    SCOPED_TRACE(op.name);
    policykit_control::reset();
    op.invoke();
    auto calls = policykit_control::system_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, op.name);
    EXPECT_EQ(calls[0].args, op.args);
    EXPECT_EQ(calls[0].service, op.service);
    EXPECT_TRUE(calls[0].trailing_null);
    EXPECT_EQ(calls[0].thread, loop->thread());
  }
  kivtest::expect_no_logs();
}

TEST_F(CommandsTest, GbooleanResultsBecomeZeroOrMinusOne) {
  const std::pair<intptr_t, intptr_t> results[] = {{1, 0}, {5, 0}, {-3, 0}, {0, -1}};
  for (const Operation &op : zero_or_minus_one_operations()) {
    for (const auto &[client, expected] : results) {
      SCOPED_TRACE(std::string(op.name) + " " + std::to_string(client));
      policykit_control::set_result(op.name, client);
      EXPECT_EQ(op.invoke(), expected);
    }
  }
}

TEST_F(CommandsTest, DigestResultComesBackUnchanged) {
  for (intptr_t client : {intptr_t{0}, intptr_t{5}, reinterpret_cast<intptr_t>(&third)}) {
    SCOPED_TRACE(client);
    policykit_control::set_result("digest", client);
    EXPECT_EQ(kiv_digest(&first), reinterpret_cast<gpointer>(client));
  }
}

TEST_F(CommandsTest, ReadLogFileReturnsTheOutValueOnlyOnSuccess) {
  struct Case {
    intptr_t client;
    gpointer stored;
    gpointer expected;
  } cases[] = {
      {1, &second, &second},
      {1, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.client);
    policykit_control::set_result("read_log_file", c.client);
    policykit_control::set_log_file_out(c.stored);
    EXPECT_EQ(kiv_read_log_file(&first), c.expected);
  }

  // On success the contents are the caller's.
  policykit_control::set_log_file_contents("kernel: up\n");
  policykit_control::set_result("read_log_file", 1);
  g_autofree gchar *contents = static_cast<gchar *>(kiv_read_log_file(&first));
  EXPECT_STREQ(contents, "kernel: up\n");
  policykit_control::set_log_file_contents(nullptr);

  // What a failing client stored stays its own: memory the library does not
  // own (here a static buffer) is neither freed nor handed out.
  static char client_buffer[] = "kernel: client's own buffer\n";
  policykit_control::set_log_file_out(client_buffer);
  policykit_control::set_result("read_log_file", 0);
  EXPECT_EQ(kiv_read_log_file(&first), nullptr);
  EXPECT_EQ(policykit_control::last_log_file_out(), client_buffer);
  EXPECT_STREQ(client_buffer, "kernel: client's own buffer\n");
  kivtest::expect_no_logs();
}

// A command source that refuses the command runs nothing: every wrapper
// gives its failure value, the parameter writes and the sync included.
TEST_F(CommandsTest, RefusedCommandsReportFailure) {
  int client_calls = 0;
  count_parameter_client_calls(&client_calls);
  command_source_control_refuse(TRUE);
  EXPECT_EQ(kiv_util_set_parameter("root.IOPort.I2.Output.Mode", "monostable"), -1);
  EXPECT_EQ(kiv_util_sync_parameters(), -1);
  for (const Operation &op : zero_or_minus_one_operations()) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(op.invoke(), -1);
  }
  EXPECT_EQ(kiv_read_log_file(&first), nullptr);
  EXPECT_EQ(kiv_digest(&first), nullptr);
  bool ran = false;
  kiv_util_main_loop_execute(
      [](gpointer r) -> gint {
        *static_cast<bool *>(r) = true;
        return 0;
      },
      &ran);
  command_source_control_refuse(FALSE);
  EXPECT_FALSE(ran);
  EXPECT_EQ(client_calls, 0);
  EXPECT_TRUE(policykit_control::system_calls().empty());
  EXPECT_EQ(camera->parameters().get("root.IOPort.I2.Output.Mode"), "bistable");
  kivtest::expect_no_logs();
}

TEST_F(CommandsTest, DelayedRebootDoesNotWait) {
  // Hold the main loop: the reboot can only be requested once it is free,
  // so a call that waited for it would never return.
  std::mutex gate_mutex;
  std::condition_variable gate_cond;
  bool open = false;
  std::atomic<bool> holding{false};
  struct Hold {
    std::function<void()> fn;
  } hold{[&] {
    holding = true;
    std::unique_lock lock(gate_mutex);
    gate_cond.wait(lock, [&] { return open; });
  }};
  g_main_context_invoke(
      g_main_context_default(),
      [](gpointer h) -> gboolean {
        static_cast<Hold *>(h)->fn();
        return G_SOURCE_REMOVE;
      },
      &hold);
  while (!holding)
    g_usleep(1000);

  EXPECT_EQ(kiv_util_delay_reboot(0), 0);
  EXPECT_TRUE(policykit_control::system_calls().empty());
  {
    std::lock_guard lock(gate_mutex);
    open = true;
  }
  gate_cond.notify_all();
  ASSERT_TRUE(policykit_control::wait_for_system_calls(1));
  auto calls = policykit_control::system_calls();
  EXPECT_EQ(calls[0].operation, "reboot");
  EXPECT_EQ(calls[0].thread, loop->thread());
  kivtest::expect_no_logs();
}

// The reboot is requested after its delay, and the call does not wait for
// it: a call that slept its delay of an hour would not return in this test.
TEST_F(CommandsTest, DelayedRebootComesAfterItsDelay) {
  EXPECT_EQ(kiv_util_delay_reboot(3600ul * G_USEC_PER_SEC), 0);
  constexpr gulong delay_us = 200000;
  const gint64 start = g_get_monotonic_time();
  EXPECT_EQ(kiv_util_delay_reboot(delay_us), 0);
  ASSERT_TRUE(policykit_control::wait_for_system_calls(1, 60000));
  // A lower bound only: a slow machine makes the interval longer, never shorter.
  EXPECT_GE(g_get_monotonic_time() - start, static_cast<gint64>(delay_us)) << "the reboot came before its delay";
  auto calls = policykit_control::system_calls();
  ASSERT_EQ(calls.size(), 1u) << "the reboot of the hour-long delay came early";
  EXPECT_EQ(calls[0].operation, "reboot");
  kivtest::expect_no_logs();
}

// Leaves the address space no room for another thread's stack.
void limit_address_space() {
  pthread_attr_t attr;
  size_t stack = 0;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }
  if (stack == 0)
    _exit(2);
  kivtest::limit_address_space(stack / 2);
}

// In the child: the delayed reboot with no room for its thread. Exits 0
// when it gave -1 and logged exactly the documented line.
[[noreturn]] void delay_reboot_without_room() {
  // The child needs no bus; its own goes now, with its directory, since
  // _exit() skips the suite's clean-up.
  kivtest::stop_private_bus();
  limit_address_space();
  const gint result = kiv_util_delay_reboot(0);
  const std::vector<kivtest::LogRecord> logs = kivtest::take_logs();
  const std::vector<kivtest::LogRecord> want = {
      {"", G_LOG_LEVEL_WARNING, "kiv_util_delay_reboot:1316 Failed to create the reboot thread"}};
  std::string seen;
  for (const kivtest::LogRecord &r : logs)
    seen += " | " + kivtest::to_string(r);
  fprintf(stderr, "result %d%s\n", result, seen.c_str());
  _exit(result == -1 && logs == want ? 0 : 1);
}

// No thread can be started: the documented line and -1, seen in a child
// process that runs under a tight address-space limit.
TEST(DelayedRebootTest, ThreadCreationFailureIsLoggedAndFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(delay_reboot_without_room(), testing::ExitedWithCode(0),
              "result -1 \\| \\[\\(default\\) WARNING\\] kiv_util_delay_reboot:1316 Failed to create the reboot thread");
}

} // namespace
