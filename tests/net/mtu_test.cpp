// SPDX-License-Identifier: LGPL-2.1-or-later
// The interface MTU against the machine's real interfaces.
#include <gtest/gtest.h>
#include <string>

#include "kivtest.h"
#include "kivutil.h"

using kivtest::expect_logs;
using kivtest::expect_no_logs;

// Calls kiv_util_get_mtu() with real names: the loopback's result must equal the kernel's figure
// in sysfs, and unknown names give -1 without a log. A null name breaks the precondition instead
// and adds a GLib critical line.
TEST(MtuTest, LoopbackHasTheKernelsMtu) {
  g_autofree gchar *sysfs = nullptr;
  ASSERT_TRUE(g_file_get_contents("/sys/class/net/lo/mtu", &sysfs, nullptr, nullptr));
  EXPECT_EQ(kiv_util_get_mtu("lo"), std::stoi(sysfs));
  // Linux's default for the loopback interface.
  EXPECT_EQ(kiv_util_get_mtu("lo"), 65536);
  expect_no_logs();
}

TEST(MtuTest, UnknownInterfacesGiveMinusOneSilently) {
  // The long name exceeds Linux's 15 characters, and lo/../lo would reach the loopback if used as
  // a sysfs path.
  for (const char *name : {"kivnosuch0", "", "an-interface-name-too-long", "lo/../lo", "\xc3\xa9"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kiv_util_get_mtu(name), -1);
  }
  expect_no_logs();

  EXPECT_EQ(kiv_util_get_mtu(nullptr), -1);
  expect_logs({{G_LOG_LEVEL_CRITICAL, "kiv_util_get_mtu: assertion 'interface_name != NULL' failed"}});
}
