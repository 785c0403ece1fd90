// SPDX-License-Identifier: LGPL-2.1-or-later
// What the library adds to a parameter read and to a main-loop command:
// kiv_util_get_parameter against a bare GetParameter round trip on a held
// connection to the same emulated service, and kiv_util_main_loop_execute
// against a bare hand-off to a main-context thread that waits for the
// callback. Runs on a private bus; prints the two ratios at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "camera.h"
#include "common/dbus_peers.h"
#include "common/holders.h"
#include "kivtest.h"
#include "kivutil.h"

namespace {

constexpr const char parameter[] = "root.PTZ.NbrOfCameras";

// One bare GetParameter round trip on bus; null when it failed.
kiv::variant_unique call_get_parameter(GDBusConnection *bus) {
  namespace peer = kiv::peers::parameters;
  return kiv::variant_unique(g_dbus_connection_call_sync(bus, peer::bus_name, peer::object_path, peer::interface,
                                                         peer::get_parameter, g_variant_new("(s)", parameter), nullptr,
                                                         G_DBUS_CALL_FLAGS_NONE, peer::timeout_ms, nullptr, nullptr));
}

void library_get_parameter(benchmark::State &state) {
  for (auto _ : state) {
    gchar *value = kiv_util_get_parameter(parameter);
    if (value == nullptr) {
      state.SkipWithError("kiv_util_get_parameter failed");
      break;
    }
    g_free(value);
  }
}

void bare_get_parameter(benchmark::State &state) {
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  for (auto _ : state) {
    kiv::variant_unique reply = call_get_parameter(bus);
    if (reply == nullptr) {
      state.SkipWithError("GetParameter failed");
      break;
    }
    const gchar *text = nullptr;
    g_variant_get(reply.get(), "(&s)", &text);
    gchar *value = g_strdup(text);
    g_free(value);
  }
  g_object_unref(bus);
}

// For scale: what each read would cost if it had to connect anew, as it
// would without a kept reference when nothing else holds the connection.
void reconnecting_get_parameter(benchmark::State &state) {
  for (auto _ : state) {
    GDBusConnection *bus = g_dbus_connection_new_for_address_sync(
        kivtest::bus_address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    kiv::variant_unique reply = bus == nullptr ? nullptr : call_get_parameter(bus);
    if (reply == nullptr) {
      state.SkipWithError("GetParameter on a new connection failed");
      if (bus != nullptr)
        g_object_unref(bus);
      break;
    }
    reply.reset();
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
}

gint noop(gpointer data) {
  ++*static_cast<int *>(data);
  return 0;
}

void library_main_loop_execute(benchmark::State &state) {
  kivtest::MainLoopThread loop(g_main_context_default());
  int runs = 0;
  for (auto _ : state)
    kiv_util_main_loop_execute(noop, &runs);
  benchmark::DoNotOptimize(runs);
}

struct HandOff {
  int *runs;
  GMutex mutex;
  GCond cond;
  bool done;
};

void bare_hand_off(benchmark::State &state) {
  kivtest::MainLoopThread loop;
  int runs = 0;
  for (auto _ : state) {
    HandOff h{&runs, {}, {}, false};
    g_mutex_init(&h.mutex);
    g_cond_init(&h.cond);
    g_main_context_invoke(
        loop.context(),
        [](gpointer data) -> gboolean {
          auto *hand_off = static_cast<HandOff *>(data);
          noop(hand_off->runs);
          g_mutex_lock(&hand_off->mutex);
          hand_off->done = true;
          g_cond_signal(&hand_off->cond);
          g_mutex_unlock(&hand_off->mutex);
          return G_SOURCE_REMOVE;
        },
        &h);
    g_mutex_lock(&h.mutex);
    while (!h.done)
      g_cond_wait(&h.cond, &h.mutex);
    g_mutex_unlock(&h.mutex);
    g_cond_clear(&h.cond);
    g_mutex_clear(&h.mutex);
  }
  benchmark::DoNotOptimize(runs);
}

// The console output, and the two ratios from the medians (or the means
// when the runs are not repeated).
class RatioReporter : public benchmark::ConsoleReporter {
public:
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      if (r.error_occurred)
        continue;
      std::string name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        median_[name] = r.GetAdjustedRealTime();
      else if (r.run_type == Run::RT_Iteration)
        single_[name] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    ratio("kiv_util_get_parameter / bare GetParameter", "library_get_parameter", "bare_get_parameter");
    ratio("kiv_util_main_loop_execute / bare hand-off", "library_main_loop_execute", "bare_hand_off");
    ratio("connecting per read / bare GetParameter", "reconnecting_get_parameter", "bare_get_parameter");
  }

private:
  double time_of(const std::string &name) const {
    if (auto it = median_.find(name); it != median_.end())
      return it->second;
    if (auto it = single_.find(name); it != single_.end())
      return it->second;
    return 0;
  }
  void ratio(const char *what, const std::string &library, const std::string &bare) const {
    double l = time_of(library), b = time_of(bare);
    if (l > 0 && b > 0)
      printf("ratio %s: %.3f\n", what, l / b);
  }
  std::map<std::string, double> median_, single_;
};

} // namespace

BENCHMARK(bare_get_parameter)->UseRealTime();
BENCHMARK(library_get_parameter)->UseRealTime();
BENCHMARK(reconnecting_get_parameter)->UseRealTime();
BENCHMARK(bare_hand_off)->UseRealTime();
BENCHMARK(library_main_loop_execute)->UseRealTime();

int main(int argc, char **argv) {
  // Repeated and interleaved unless asked otherwise: the ratios are taken
  // from medians, which a busy machine disturbs least.
  std::vector<char *> args(argv, argv + argc);
  bool repetitions_given = false;
  for (char *a : args)
    repetitions_given |= g_str_has_prefix(a, "--benchmark_repetitions");
  std::string repetitions = "--benchmark_repetitions=10";
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  if (!repetitions_given) {
    args.push_back(repetitions.data());
    args.push_back(interleave.data());
  }
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  argc = n;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  kivtest::start_private_bus();
  int rc = 0;
  {
    kivemu::Camera::Options options;
    options.bus_address = kivtest::bus_address();
    options.data_file = KIV_CAMERA_DATA;
    std::string error;
    auto camera = kivemu::Camera::start(options, &error);
    if (!camera) {
      fprintf(stderr, "bench-params: %s\n", error.c_str());
      rc = 1;
    } else {
      camera->set_recording(false);
      RatioReporter reporter;
      benchmark::RunSpecifiedBenchmarks(&reporter);
    }
  }
  benchmark::Shutdown();
  kivtest::stop_private_bus();
  return rc;
}
