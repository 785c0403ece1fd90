// SPDX-License-Identifier: LGPL-2.1-or-later
// kiv-emulator serves the camera from a key file on the given bus.
#include <gtest/gtest.h>

#include "emulator_process.h"
#include "kivtest.h"
#include "kivutil.h"

namespace {

TEST(EmulatorExecutable, ServesTheParametersOfItsDataFile) {
  kivtest::TempRoot root;
  // A parameter's name is its group and key joined by a dot: Value=42 under [root.Test] is read
  // below as root.Test.Value.
  root.write("/camera.conf", "[root.Test]\nValue=42\n\n[root.Recording]\nDefaultDiskId=NAS\n");
  kivtest::EmulatorProcess emulator(root.path() + "/camera.conf");
  // Fatal, so that without an emulator process the reads below are not tried.
  ASSERT_NE(emulator.pid(), 0);
  EXPECT_EQ(emulator.announcement(), "kiv-emulator: serving on " + kivtest::bus_address());

  g_autofree gchar *value = kiv_util_get_parameter("root.Test.Value");
  g_autofree gchar *disk = kiv_util_get_parameter("root.Recording.DefaultDiskId");
  EXPECT_STREQ(value, "42");
  EXPECT_STREQ(disk, "NAS");

  // Stopped explicitly so that its result is checked too, and before the log check, which then
  // covers the reads and the stop.
  EXPECT_EQ(emulator.stop(), 0);
  kivtest::expect_no_logs();
}

} // namespace
