// SPDX-License-Identifier: LGPL-2.1-or-later
// The duration parsers against the regular-expression algorithm that they
// replace, on one mixed corpus of near-valid and broken texts. After the
// runs the speed-up of each parser is printed as "ratio ...".
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "duration_corpus.h"
#include "duration_reference.h"
#include "kivutil.h"

namespace {

const std::vector<std::string> &corpus() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> v = reference::duration_corpus(4000, 77);
    // Plus the everyday forms that a camera is sent.
    for (const char *t : {"PT30S", "PT1M30S", "P1DT2H", "PT0.5S", "PT10S", "P1D", "PT1H"})
      v.insert(v.end(), 200, t);
    return v;
  }();
  return texts;
}

template <typename Out, gint (*parse)(const gchar *, Out *)>
void run(benchmark::State &state) {
  const std::vector<std::string> &texts = corpus();
  size_t i = 0;
  for (auto _ : state) {
    Out out{};
    benchmark::DoNotOptimize(parse(texts[i].c_str(), &out));
    benchmark::DoNotOptimize(out);
    if (++i == texts.size())
      i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(run<gint, reference::parse_xsd_duration>)->Name("regex/int");
BENCHMARK(run<gint, kiv_parse_xsd_duration>)->Name("direct/int");
BENCHMARK(run<gdouble, reference::parse_xsd_durationd>)->Name("regex/double");
BENCHMARK(run<gdouble, kiv_parse_xsd_durationd>)->Name("direct/double");

// Keeps the time per parse of each benchmark for the ratios: the median
// when there are repetitions, else the one run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &r : runs) {
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        median_[name] = r.GetAdjustedRealTime();
      else if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        ns_[name] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratios() {
    for (const auto &[name, ns] : median_)
      ns_[name] = ns;
    for (const char *kind : {"int", "double"}) {
      auto slow = ns_.find(std::string("regex/") + kind), fast = ns_.find(std::string("direct/") + kind);
      if (slow != ns_.end() && fast != ns_.end() && fast->second > 0)
        std::printf("ratio %s: %.1fx (regex %.1f ns, direct %.1f ns a parse)\n", kind, slow->second / fast->second,
                    slow->second, fast->second);
    }
  }

private:
  std::map<std::string, double> ns_, median_;
};

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
