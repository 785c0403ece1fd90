// SPDX-License-Identifier: LGPL-2.1-or-later
// The processors the daemon may use: cgroup v2 cpu.max and /proc/self/cgroup
// as the kernel writes them, a cgroup tree's quotas, the affinity mask.
#include <gtest/gtest.h>

#include <sched.h>

#include <glib/gstdio.h>

#include "core/cpus.h"
#include "kivtest.h"

using namespace kivd;

namespace {

TEST(Cpus, QuotaOfCpuMax) {
  struct Case {
    const char *text;
    std::optional<unsigned> cpus;
  };
  const Case cases[] = {
      {"max 100000\n", std::nullopt},
      {"max 100000", std::nullopt},
      {"200000 100000\n", 2u},
      {"300000 100000\n", 3u},
      // Rounded up, at least one.
      {"150000 100000\n", 2u},
      {"200001 100000\n", 3u},
      {"50000 100000\n", 1u},
      {"1000 1000000\n", 1u},
      {"100000 100000", 1u},
      // What is not the kernel's format gives no quota.
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"max", std::nullopt},
      {"200000\n", std::nullopt},
      {"0 100000\n", std::nullopt},
      {"200000 0\n", std::nullopt},
      {"-200000 100000\n", std::nullopt},
      {"200000 100000 7\n", std::nullopt},
      {"2e5 100000\n", std::nullopt},
      {"99999999999999999999 100000\n", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cpus::quota_of_cpu_max(c.text), c.cpus) << '"' << c.text << '"';
}

TEST(Cpus, CgroupV2PathOfProcSelfCgroup) {
  struct Case {
    const char *text;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"0::/user.slice/user-1000.slice/session-2.scope\n", "/user.slice/user-1000.slice/session-2.scope"},
      {"0::/\n", "/"},
      {"0::/system.slice/kiv.service", "/system.slice/kiv.service"},
      // Hybrid: the v1 hierarchies come first.
      {"12:cpu,cpuacct:/system.slice\n1:name=systemd:/system.slice/kiv.service\n0::/system.slice/kiv.service\n",
       "/system.slice/kiv.service"},
      // v1 only, or nothing the kernel would write.
      {"12:cpu,cpuacct:/system.slice\n1:name=systemd:/system.slice\n", std::nullopt},
      {"", std::nullopt},
      {"0::\n", std::nullopt},
      {"0::relative\n", std::nullopt},
      {"10::/not-v2\n", std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(cpus::v2_cgroup_of(c.text), c.path) << '"' << c.text << '"';
}

TEST(Cpus, TheSmallestQuotaOfTheCgroupAndItsAncestors) {
  kivtest::TempRoot root;
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> files; // cgroup -> its cpu.max
    std::string path;
    std::optional<unsigned> cpus;
  };
  const Case cases[] = {
      {"no cpu.max anywhere", {}, "/a/b", std::nullopt},
      {"none set", {{"/a", "max 100000\n"}, {"/a/b", "max 100000\n"}}, "/a/b", std::nullopt},
      {"its own", {{"/a", "max 100000\n"}, {"/a/b", "250000 100000\n"}}, "/a/b", 3u},
      {"a parent's", {{"/a", "200000 100000\n"}, {"/a/b", "max 100000\n"}}, "/a/b", 2u},
      {"the smaller", {{"/a", "200000 100000\n"}, {"/a/b", "800000 100000\n"}}, "/a/b", 2u},
      {"the namespace's root", {{"", "400000 100000\n"}}, "/", 4u},
      {"the root above", {{"", "400000 100000\n"}}, "/a/b", 4u},
  };
  int n = 0;
  for (const Case &c : cases) {
    std::string top = "/case" + std::to_string(n++);
    for (const auto &[cgroup, text] : c.files)
      root.write(top + cgroup + "/cpu.max", text);
    g_mkdir_with_parents(root.under(top + c.path).c_str(), 0700);
    EXPECT_EQ(cpus::cgroup_quota(root.under(top), c.path), c.cpus) << c.name;
  }
}

TEST(Cpus, UsableFollowsTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const unsigned count = static_cast<unsigned>(CPU_COUNT(&all));
  EXPECT_EQ(cpus::in_affinity_mask(), count);
  EXPECT_GE(cpus::usable(), 1u);
  EXPECT_LE(cpus::usable(), count);

  // Down to one processor of the mask (this thread's mask is what the
  // process's main thread would have when started so).
  int first = 0;
  while (!CPU_ISSET(first, &all))
    first++;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(cpus::in_affinity_mask(), 1u);
  EXPECT_EQ(cpus::usable(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}

} // namespace
