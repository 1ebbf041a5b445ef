// Runs the registered benchmarks through the console reporter and keeps every
// rate counter of every run by benchmark name, for the ratio a bench prints
// after them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace bench {

using Rates = std::map<std::string, std::map<std::string, double>>;

inline Rates RunKeepingRates(int* argc, char** argv) {
  benchmark::Initialize(argc, argv);
  struct Reporter : benchmark::ConsoleReporter {
    Rates rates;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs)
        for (const auto& [name, counter] : r.counters) rates[r.benchmark_name()][name] = double(counter);
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return reporter.rates;
}

// A run's counter; 0 when the benchmark did not run or has no such counter.
inline double Rate(const Rates& rates, const std::string& benchmark, const std::string& counter) {
  const auto b = rates.find(benchmark);
  if (b == rates.end()) return 0.0;
  const auto c = b->second.find(counter);
  return c == b->second.end() ? 0.0 : c->second;
}

}  // namespace bench
