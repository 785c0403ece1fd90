// SPDX-License-Identifier: LGPL-2.1-or-later
// The call sequence of the interface MTU against a scripted network-device
// library: every failure path and what it releases.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "kivtest.h"
#include "kivutil.h"
#include "netdev_double.h"

using kivtest::expect_logs;
using kivtest::expect_no_logs;
using Calls = std::vector<std::string>;

namespace {
// Runs kiv_util_get_mtu() against a double whose script sets the result of each step, then
// compares the ordered calls it recorded. Whatever was acquired is released in reverse:
// net_device_free follows a successful lookup, and net_deinit a successful net_init. Each case
// begins with reset(), which loads its script.
const std::string lookup = "net_get_device_by_name(eth0)";
} // namespace

TEST(MtuDoubleTest, SuccessReturnsTheMtuAndReleasesEverything) {
  // 0 is passed on as an MTU like any other; failure is -1.
  for (int mtu : {1500, 0, 9000}) {
    SCOPED_TRACE(mtu);
    netdev_double::reset({.mtu = mtu});
    EXPECT_EQ(kiv_util_get_mtu("eth0"), mtu);
    EXPECT_EQ(netdev_double::calls(), (Calls{"net_init", lookup, "net_device_get_mtu", "net_device_free", "net_deinit"}));
  }
  expect_no_logs();
}

TEST(MtuDoubleTest, InitFailureNeitherLogsNorDeinitialises) {
  netdev_double::reset({.init_result = 1});
  EXPECT_EQ(kiv_util_get_mtu("eth0"), -1);
  EXPECT_EQ(netdev_double::calls(), (Calls{"net_init"}));
  expect_no_logs();
}

TEST(MtuDoubleTest, LookupFailureDeinitialisesSilently) {
  netdev_double::reset({.lookup_result = -1});
  EXPECT_EQ(kiv_util_get_mtu("eth0"), -1);
  EXPECT_EQ(netdev_double::calls(), (Calls{"net_init", lookup, "net_deinit"}));
  expect_no_logs();
}

TEST(MtuDoubleTest, QueryFailureAndNegativeMtuAreLoggedAndReleaseTheHandle) {
  struct Case {
    netdev_double::Script script;
    const char *log;
  } const cases[] = {
      {{.mtu_result = 5}, "Failed to get MTU value"},
      {{.mtu = -1}, "MTU value out of range"},
      {{.mtu = -65536}, "MTU value out of range"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.log);
    netdev_double::reset(c.script);
    // In the rows with a negative MTU the query itself succeeds. The value is still not passed on:
    // -65536 comes back as -1, with a warning of its own.
    EXPECT_EQ(kiv_util_get_mtu("eth0"), -1);
    EXPECT_EQ(netdev_double::calls(), (Calls{"net_init", lookup, "net_device_get_mtu", "net_device_free", "net_deinit"}));
    expect_logs({{G_LOG_LEVEL_WARNING, c.log}});
  }
}
