// SPDX-License-Identifier: LGPL-2.1-or-later
// kiv_services_get_services over 200 registration files, against a bare loop
// that reads and parses the same files with GLib key files into the same
// records. Run: bench-services [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>
#include <filesystem>
#include <glib.h>
#include <string>

#include "common/holders.h"
#include "common/paths.h"
#include "kivutil.h"

namespace {

// Times two ways of loading the same directory of registration files into a kiv::service_list.
// main fills a temporary root and sets run_dir before any benchmark runs, and the bare loop
// depends on that path. Both loops check the count on each pass and empty the list inside the
// timed part, so freeing the records is measured on both sides.
constexpr int file_count = 200;
std::string run_dir;

void BM_GetServices(benchmark::State &state) {
  kiv::service_list records;
  for (auto _ : state) {
    kiv_services_get_services(records.array(), static_cast<gboolean>(state.range(0)));
    if (records.size() != file_count)
      state.SkipWithError("wrong number of records");
    records.clear();
  }
}
// The argument reaches the library call as its second parameter through range(0), so the two runs
// differ only in that flag.
BENCHMARK(BM_GetServices)->Arg(FALSE)->Arg(TRUE);

void BM_BareKeyFileLoop(benchmark::State &state) {
  kiv::service_list records;
  GArray *array = records.array();
  for (auto _ : state) {
    GDir *dir = g_dir_open(run_dir.c_str(), 0, nullptr);
    while (const gchar *name = g_dir_read_name(dir)) {
      if (!g_str_has_suffix(name, ".conf"))
        continue;
      gchar *path = g_build_filename(run_dir.c_str(), name, nullptr);
      GKeyFile *kf = g_key_file_new();
      // A file that does not load adds no record, so it shows up as a wrong count below.
      if (g_key_file_load_from_file(kf, path, G_KEY_FILE_NONE, nullptr)) {
        // Zeroed, so a field not filled here stays null or 0.
        auto *r = g_new0(kiv_service_record, 1);
        r->service_namespace = g_key_file_get_string(kf, "SERVICE", "NAMESPACE", nullptr);
        r->nelor_xaddr = g_key_file_get_string(kf, "SERVICE", "NELOR_XADDR", nullptr);
        r->onvif_xaddr = g_key_file_get_string(kf, "SERVICE", "ONVIF_XADDR", nullptr);
        r->ver_major = g_key_file_get_integer(kf, "SERVICE", "VER_MAJOR", nullptr);
        r->ver_minor = g_key_file_get_integer(kf, "SERVICE", "VER_MINOR", nullptr);
        g_array_append_val(array, r);
      }
      g_key_file_free(kf);
      g_free(path);
    }
    g_dir_close(dir);
    if (records.size() != file_count)
      state.SkipWithError("wrong number of records");
    // The list outlives the pass: without this the second one would count 400 records.
    records.clear();
  }
}
BENCHMARK(BM_BareKeyFileLoop);

} // namespace

int main(int argc, char **argv) {
  gchar *root = g_dir_make_tmp("kiv-bench-services-XXXXXX", nullptr);
  if (root == nullptr)
    return 1;
  kiv::set_test_root(root);
  run_dir = kiv::fixed_path("/var/run/kiv/services/");
  for (int i = 0; i < file_count; ++i) {
    std::string n = std::to_string(i);
    std::string ns = "http://www.onvif.org/ver10/service" + n + "/wsdl";
    std::string addr = "http://192.0.2.1/onvif/service" + n;
    // Each i needs its own file name, or registrations would share a file and the count would fall
    // short of 200; 7 gives service7.conf.
    kiv_services_register_service(ns.c_str(), addr.c_str(), addr.c_str(), nullptr, 2, i,
                                  ("service" + n + ".conf").c_str());
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::error_code ec;
  // The error_code overload reports a failed removal without throwing; root is still read here, so
  // it is freed later.
  std::filesystem::remove_all(root, ec);
  kiv::set_test_root(nullptr);
  g_free(root);
  return 0;
}
