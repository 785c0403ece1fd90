// SPDX-License-Identifier: LGPL-2.1-or-later
// What the services run beside their requests: started in the list's
// order, stopped in the reverse order, and once stopped no thread they
// began is left (the process's threads, from /proc/self/task, are those of
// before).
#include <gtest/gtest.h>

#include <dirent.h>

#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/service.h"

using namespace kivd;

namespace {

std::set<std::string> threads() {
  std::set<std::string> ids;
  DIR *d = opendir("/proc/self/task");
  if (d == nullptr)
    return ids;
  while (const struct dirent *e = readdir(d))
    if (e->d_name[0] != '.')
      ids.insert(e->d_name);
  closedir(d);
  return ids;
}

std::vector<std::string> calls;
std::thread worker;

void start_a() {
  calls.emplace_back("start a");
  worker = std::thread([] {});
}
void stop_a() {
  calls.emplace_back("stop a");
  worker.join();
}
void start_b() { calls.emplace_back("start b"); }
void stop_b() { calls.emplace_back("stop b"); }

core::service with_hooks(const char *name, void (*start)(), void (*stop)()) {
  return {.name = name,
          .ns = name,
          .file = nullptr,
          .xaddr_path = nullptr,
          .operations = nullptr,
          .capabilities = nullptr,
          .category = nullptr,
          .capabilities_part = nullptr,
          .type_scopes = {},
          .start = start,
          .stop = stop};
}

TEST(ServiceLifecycle, ServicesStartInTheListsOrderAndStopInReverseWithTheirThreadsJoined) {
  const core::service a = with_hooks("a", start_a, stop_a);
  const core::service b = with_hooks("b", start_b, stop_b);
  // A service with nothing to run beside its requests.
  const core::service c = with_hooks("c", nullptr, nullptr);
  const core::service *list[] = {&a, &c, &b};
  std::set<std::string> before = threads();
  core::start_services(list);
  EXPECT_EQ(calls, (std::vector<std::string>{"start a", "start b"}));
  core::stop_services(list);
  EXPECT_EQ(calls, (std::vector<std::string>{"start a", "start b", "stop b", "stop a"}));
  EXPECT_FALSE(worker.joinable());
  EXPECT_EQ(threads(), before);
}

} // namespace
