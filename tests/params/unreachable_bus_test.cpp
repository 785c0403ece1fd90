// SPDX-License-Identifier: LGPL-2.1-or-later
// Parameter access when the system bus cannot be reached, and the first
// commands of a process. This suite runs without a bus: its main points
// DBUS_SYSTEM_BUS_ADDRESS at a socket that does not exist.
#include <gtest/gtest.h>

#include <glib/gstdio.h>

#include <atomic>
#include <thread>
#include <vector>

#include "client_doubles.h"
#include "command_source_control.h"
#include "kivtest.h"
#include "kivutil.h"
#include "policykit_control.h"

namespace {

constexpr const char no_bus[] = "Could not connect: No such file or directory";

TEST(UnreachableBus, ParameterReadsFailWithTheConnectError) {
  gboolean flag = TRUE;
  EXPECT_EQ(kiv_util_get_parameter_or_na("root.PTZ.NbrOfCameras", &flag), nullptr);
  EXPECT_FALSE(flag);
  EXPECT_EQ(kiv_util_get_parameter("root.PTZ.NbrOfCameras"), nullptr);
  const gchar *names[] = {"root.PTZ.NbrOfCameras", nullptr};
  EXPECT_EQ(kiv_util_get_parameters(names), nullptr);
  // The bus is needed before the names are even counted.
  const gchar *none[] = {nullptr};
  EXPECT_EQ(kiv_util_get_parameters(none), nullptr);
  kivtest::expect_logs(
      {{kivtest::LOG_USER, no_bus}, {kivtest::LOG_USER, no_bus}, {kivtest::LOG_USER, no_bus}, {kivtest::LOG_USER, no_bus}});
}

TEST(UnreachableBus, PropertyCallsFailWithOneWarning) {
  EXPECT_EQ(kiv_util_get_dbus_parameter("com.zemb.Test.Door", "/com/zemb/Test/Door/1", "com.zemb.Test.Door", "Name"),
            nullptr);
  GVariant *tuple = g_variant_ref(g_variant_new("(ssv)", "com.zemb.Test.Door", "Name", g_variant_new_string("x")));
  EXPECT_FALSE(kiv_util_set_dbus_parameter("com.zemb.Test.Door", "/com/zemb/Test/Door/1", tuple));
  // Sunk and released by the function; the test's own reference remains.
  EXPECT_FALSE(g_variant_is_floating(tuple));
  g_variant_unref(tuple);
  kivtest::expect_logs({
      {G_LOG_LEVEL_WARNING, std::string("kivutil dbus get: /com/zemb/Test/Door/1 Name error: ") + no_bus},
      {G_LOG_LEVEL_WARNING, std::string("kivutil dbus set: com.zemb.Test.Door /com/zemb/Test/Door/1 error: ") + no_bus},
  });
}

// A command source that cannot be made runs nothing, and the wrappers give
// their failure values; the next command tries to make one again (the test
// after this one makes the process's first).
TEST(FirstCommands, CommandSourceThatCannotBeMadeRunsNothing) {
  ASSERT_EQ(command_source_control_created(), 0u) << "this must come before the process's first command";
  int client_calls = 0;
  count_parameter_client_calls(&client_calls);
  command_source_control_fail_new(G_MAXUINT);
  EXPECT_EQ(kiv_util_set_parameter("root.IOPort.I2.Output.Mode", "monostable"), -1);
  EXPECT_EQ(kiv_util_sync_parameters(), -1);
  EXPECT_EQ(kiv_util_system_reboot(), -1);
  bool ran = false;
  kiv_util_main_loop_execute(
      [](gpointer r) -> gint {
        *static_cast<bool *>(r) = true;
        return 0;
      },
      &ran);
  command_source_control_fail_new(0);
  EXPECT_TRUE(policykit_control::system_calls().empty());
  policykit_control::reset();
  EXPECT_FALSE(ran);
  EXPECT_EQ(client_calls, 0);
  EXPECT_EQ(command_source_control_created(), 0u);
  kivtest::expect_no_logs();
}

TEST(FirstCommands, ConcurrentFirstCommandsCreateOneCommandSource) {
  ASSERT_EQ(command_source_control_created(), 0u) << "this must be the process's first command";
  kivtest::MainLoopThread loop(g_main_context_default());
  constexpr int n = 8;
  GThread *ran_on[n] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i)
    threads.emplace_back([&ran_on, i] {
      kiv_util_main_loop_execute(
          [](gpointer slot) -> gint {
            *static_cast<GThread **>(slot) = g_thread_self();
            return 0;
          },
          &ran_on[i]);
    });
  for (auto &t : threads)
    t.join();
  EXPECT_EQ(command_source_control_created(), 1u);
  for (GThread *t : ran_on)
    EXPECT_EQ(t, loop.thread());
}

} // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  kivtest::install_log_capture();
  g_autofree gchar *dir = g_dir_make_tmp("kivtest-nobus-XXXXXX", nullptr);
  g_autofree gchar *address = g_strdup_printf("unix:path=%s/absent", dir);
  g_setenv("DBUS_SYSTEM_BUS_ADDRESS", address, TRUE);
  g_setenv("DBUS_SESSION_BUS_ADDRESS", address, TRUE);
  int rc = RUN_ALL_TESTS();
  g_rmdir(dir);
  return rc;
}

namespace {

gint count_call(gpointer data) {
  static_cast<std::atomic<int> *>(data)->fetch_add(1);
  return 0;
}

} // namespace

// Without a thread running the default context every command still runs and
// returns: the callers take the context over in turn.
TEST(FirstCommands, CommandsRunWhileNoLoopRuns) {
  std::atomic<int> ran{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&ran] {
      for (int j = 0; j < 25; ++j)
        kiv_util_main_loop_execute(count_call, &ran);
    });
  // A caller whose own thread-default context is another one.
  threads.emplace_back([&ran] {
    GMainContext *own = g_main_context_new();
    g_main_context_push_thread_default(own);
    kiv_util_main_loop_execute(count_call, &ran);
    g_main_context_pop_thread_default(own);
    g_main_context_unref(own);
  });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(ran.load(), 101);
  kivtest::expect_no_logs();
}
