// SPDX-License-Identifier: LGPL-2.1-or-later
// Registration and listing on different threads at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services_fixture.h"

namespace {

// A capability function that stays in its call until told to go on, or
// until a bounded wait runs out.
std::mutex gate_mutex;
std::condition_variable gate;
bool in_call = false;
bool unregistered = false;
bool unregistered_during_call = false;

gchar *slow_caps() {
  std::unique_lock lock(gate_mutex);
  in_call = true;
  gate.notify_all();
  gate.wait_for(lock, std::chrono::milliseconds(500), [] { return unregistered; });
  unregistered_during_call = unregistered;
  return g_strdup("<slow/>");
}

template <int N>
gchar *numbered_caps() {
  return g_strdup_printf("<caps n=\"%d\"/>", N);
}

} // namespace

using ConcurrencyTest = ServicesTest;

TEST_F(ConcurrencyTest, UnregisteringWaitsForARunningCapabilityCall) {
  kiv_services_register_service("urn:c:slow", "n", "o", slow_caps, 1, 0, "slow.conf");
  {
    std::lock_guard lock(gate_mutex);
    in_call = unregistered = unregistered_during_call = false;
  }

  std::thread lister([] {
    Listing l(TRUE);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_STREQ(l.at(0)->capabilities, "<slow/>");
  });
  {
    std::unique_lock lock(gate_mutex);
    ASSERT_TRUE(gate.wait_for(lock, std::chrono::seconds(30), [] { return in_call; }));
  }
  std::thread remover([] {
    kiv_services_unregister_service("slow.conf");
    std::lock_guard lock(gate_mutex);
    unregistered = true;
    gate.notify_all();
  });
  lister.join();
  remover.join();

  // The function was not taken away while it ran, and it is gone now.
  EXPECT_FALSE(unregistered_during_call);
  kiv_services_register_service("urn:c:slow", "n", "o", nullptr, 1, 0, "slow.conf");
  Listing l(TRUE);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l.at(0)->capabilities, nullptr);
  kiv_services_unregister_service("slow.conf");
  kivtest::expect_no_logs();
}

TEST_F(ConcurrencyTest, RegistrationsAndListingsInterleaveSafely) {
  constexpr int rounds = 150;
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};

  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([w] {
      const kiv_capabilities_func functions[] = {numbered_caps<0>, numbered_caps<1>, numbered_caps<2>, numbered_caps<3>};
      std::string ns = "urn:c:" + std::to_string(w);
      std::string file = std::to_string(w) + ".conf";
      for (int i = 0; i < rounds; ++i) {
        kiv_services_register_service(ns.c_str(), "n", "o", functions[w], w, i, file.c_str());
        kiv_services_unregister_service(file.c_str());
      }
    });
  }
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        Listing l(TRUE);
        for (guint i = 0; i < l.size(); ++i) {
          kiv_service_record *rec = l.at(i);
          // A capability text, when there is one, is that of the record's own service.
          std::string want = "<caps n=\"" + std::to_string(rec->ver_major) + "\"/>";
          if (rec->capabilities != nullptr && want != rec->capabilities)
            ++wrong;
        }
      }
    });
  }
  for (auto &t : writers)
    t.join();
  done = true;
  for (auto &t : readers)
    t.join();

  EXPECT_EQ(wrong.load(), 0);
  // Files vanish between the directory scan and the read: only the
  // listing's own skip lines may appear, and a writer never fails.
  for (const kivtest::LogRecord &r : kivtest::take_logs()) {
    EXPECT_EQ(r.level, G_LOG_LEVEL_WARNING);
    EXPECT_EQ(r.message.rfind("kiv_services_get_service: err -- ", 0), 0u) << r.message;
  }
  EXPECT_EQ(Listing(FALSE).size(), 0u);
  kivtest::take_logs();
}
