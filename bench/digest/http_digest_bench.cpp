// SPDX-License-Identifier: LGPL-2.1-or-later
// HTTP Digest checks: a right answer, a wrong password, and a brute-force
// run of 10,000 wrong passwords from one address (throttled after its
// burst) while a user with the right password asks from another.
#include <benchmark/benchmark.h>

#include "security/http_digest.h"

using namespace kivd;

namespace {

constexpr const char target[] = "/onvif/device_service";

users::Set the_users() { return users::Set({{"admin", "s3cret", policy::user_level::administrator}}); }

std::string answer(const std::string &nonce, const char *password, unsigned nc) {
  char ncs[9];
  g_snprintf(ncs, sizeof ncs, "%08x", nc);
  return "Digest username=\"admin\", realm=\"bench\", nonce=\"" + nonce + "\", uri=\"" + target + "\", response=\"" +
         digest::response(digest::algorithm::sha256, "admin", "bench", password, "POST", target, nonce, ncs, "c0ffee",
                          "auth") +
         "\", qop=auth, nc=" + ncs + ", cnonce=\"c0ffee\", algorithm=SHA-256";
}

digest::Settings settings() {
  digest::Settings s;
  s.realm = "bench";
  return s;
}

void BM_RightAnswer(benchmark::State &state) {
  digest::Authenticator auth(settings());
  users::Set set = the_users();
  std::string nonce = auth.make_nonce(g_get_monotonic_time());
  unsigned nc = 0;
  for (auto _ : state) {
    std::string h = answer(nonce, "s3cret", ++nc);
    if (auth.check({"POST", target, h.c_str(), "192.0.2.1"}, set, g_get_monotonic_time()).verdict !=
        digest::Verdict::accepted)
      state.SkipWithError("refused");
  }
}
BENCHMARK(BM_RightAnswer);

// Each iteration: 10,000 wrong passwords from one address, then one right
// answer from another. Counters: refusals that were throttled (no digest
// computed) and whether the right user was served.
void BM_BruteForceFromOneAddress(benchmark::State &state) {
  users::Set set = the_users();
  double throttled = 0, served = 0;
  for (auto _ : state) {
    digest::Authenticator auth(settings());
    std::string nonce = auth.make_nonce(g_get_monotonic_time());
    std::string wrong = answer(nonce, "guess", 1);
    for (int i = 0; i < 10000; i++)
      throttled += auth.check({"POST", target, wrong.c_str(), "198.51.100.66"}, set, g_get_monotonic_time()).verdict ==
                   digest::Verdict::throttled;
    std::string right = answer(nonce, "s3cret", 1);
    served += auth.check({"POST", target, right.c_str(), "192.0.2.1"}, set, g_get_monotonic_time()).verdict ==
              digest::Verdict::accepted;
  }
  state.counters["throttled"] = benchmark::Counter(throttled, benchmark::Counter::kAvgIterations);
  state.counters["served"] = benchmark::Counter(served, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BruteForceFromOneAddress)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
