// SPDX-License-Identifier: LGPL-2.1-or-later
// Many threads calling the library at once, bounded in count; every answer
// is checked, so that a lost or crossed result fails the test.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "common/soap_holders.h"
#include "emulator.h"
#include "kivtest.h"
#include "kivutil.h"
#include "onvifH.h"

namespace {

constexpr int thread_count = 16;
constexpr int rounds = 500;

// One caller's round: its own context and request record, a URL and a PEM
// body that carry the caller's and the round's number.
bool one_round(int caller, int round) {
  kiv::soap_unique context(xsoap_new());
  struct soap *soap = context.get();
  if (soap == nullptr)
    return false;
  std::string tag = std::to_string(caller) + "x" + std::to_string(round);
  kiv_create_soap_userdata(soap);
  kiv_set_wsscheme_addr_userdata(soap, g_strdup(("http://" + tag).c_str()));
  g_autofree gchar *url = kiv_util_build_http_url(soap, kiv_util_device_xaddr_path());
  bool ok = url != nullptr && std::string(url) == "http://" + tag + "/onvif/device_service";

  std::string pem = "-----BEGIN CERTIFICATE-----\n" + tag + "\nAA\n-----END CERTIFICATE-----\n";
  gchar *body = nullptr;
  ok = ok && kiv_pem_to_der_base64(&body, pem.data()) == 0 && std::string(body) == tag + "AA";
  g_free(body);

  char *copy = xsoap_strdup(soap, tag.c_str());
  ok = ok && copy != nullptr && tag == copy;
  kiv_free_soap_userdata(soap);
  return ok;
}

} // namespace

TEST(StressTest, ConcurrentCallersGetTheirOwnAnswers) {
  std::atomic<int> wrong{0};
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < thread_count; ++t)
    threads.emplace_back([t, &wrong, &done] {
      for (int r = 0; r < rounds; ++r) {
        if (!one_round(t, r))
          ++wrong;
        ++done;
      }
    });
  for (std::thread &th : threads)
    th.join();
  EXPECT_EQ(done.load(), thread_count * rounds);
  EXPECT_EQ(wrong.load(), 0);
  kivtest::expect_no_logs();
}

// Parameter reads straight over D-Bus and writes through the main loop,
// from many threads against the emulated camera: every thread reads back
// exactly what it wrote last, and every read of a shared parameter is right.
TEST(StressTest, ConcurrentParameterTrafficAgainstTheCamera) {
  constexpr int callers = 16;
  constexpr int writes = 40;
  kivtest::MainLoopThread loop(g_main_context_default());
  auto camera = kivtest::start_camera();
  ASSERT_NE(camera, nullptr);
  for (int t = 0; t < callers; ++t)
    camera->parameters().set("root.Stress.T" + std::to_string(t), "start");

  std::atomic<int> wrong{0};
  std::atomic<int> requests{0};
  auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < callers; ++t)
    threads.emplace_back([t, &wrong, &requests] {
      std::string name = "root.Stress.T" + std::to_string(t);
      for (int w = 0; w < writes; ++w) {
        std::string value = std::to_string(t) + "/" + std::to_string(w);
        if (kiv_util_set_parameter(name.c_str(), value.c_str()) != 0)
          ++wrong;
        g_autofree gchar *mine = kiv_util_get_parameter(name.c_str());
        if (mine == nullptr || value != mine)
          ++wrong;
        g_autofree gchar *shared = kiv_util_get_parameter("root.PTZ.NbrOfCameras");
        if (shared == nullptr || std::string(shared) != "1")
          ++wrong;
        requests += 3;
      }
    });
  for (std::thread &th : threads)
    th.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(requests.load(), callers * writes * 3);
  EXPECT_EQ(camera->calls("SetParameter").size(), static_cast<size_t>(callers * writes));
  // A figure for the record, not a check: timing depends on the machine.
  printf("stress: %d requests from %d threads in %.2f s (%.0f requests/s)\n", requests.load(), callers, seconds,
         requests.load() / seconds);
  kivtest::expect_no_logs();
}
