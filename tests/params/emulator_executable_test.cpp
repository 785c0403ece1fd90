// SPDX-License-Identifier: LGPL-2.1-or-later
// kiv-emulator serves the camera from a key file on the given bus.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "kivtest.h"
#include "kivutil.h"

namespace {

// Starts the program named by KIV_EMULATOR as a child process on the test bus, gives it a key file
// with two groups, and reads both values back through the library. The child's first output line
// is the ready signal, so the parameters are read after it arrives; SIGTERM then ends the child,
// which must exit with status 0.
TEST(EmulatorExecutable, ServesTheParametersOfItsDataFile) {
  kivtest::TempRoot root;
  std::string data = root.path() + "/camera.conf";
  root.write("/camera.conf", "[root.Test]\nValue=42\n\n[root.Recording]\nDefaultDiskId=NAS\n");
  const char *program = g_getenv("KIV_EMULATOR");
  ASSERT_NE(program, nullptr);
  const gchar *argv[] = {program, "--data", data.c_str(), "--address", kivtest::bus_address().c_str(), nullptr};
  GPid pid = 0;
  gint out = -1;
  g_autoptr(GError) error = nullptr;
  // DO_NOT_REAP_CHILD leaves the exit status for the waitpid below; without it GLib would detach
  // the child and waitpid could not return this pid.
  ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, const_cast<gchar **>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                       nullptr, &pid, nullptr, &out, nullptr, &error))
      << error->message;
  // It announces itself once it serves.
  std::string line;
  char c;
  // End of file also ends the loop, so a child that exits early gives a short line and a failed
  // comparison, not an endless wait.
  while (read(out, &c, 1) == 1 && c != '\n')
    line += c;
  close(out);
  EXPECT_EQ(line, "kiv-emulator: serving on " + kivtest::bus_address());

  g_autofree gchar *value = kiv_util_get_parameter("root.Test.Value");
  g_autofree gchar *disk = kiv_util_get_parameter("root.Recording.DefaultDiskId");
  EXPECT_STREQ(value, "42");
  EXPECT_STREQ(disk, "NAS");

  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  g_spawn_close_pid(pid);
  kivtest::expect_no_logs();
}

} // namespace
