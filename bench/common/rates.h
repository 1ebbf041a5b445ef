// Runs the registered benchmarks through the console reporter and keeps every
// rate counter of every run by benchmark name, for the ratio a bench prints
// after them.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>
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
      for (const Run& r : runs) {
        if (r.error_occurred) continue;
        for (const auto& [name, counter] : r.counters) rates[r.benchmark_name()][name] = double(counter);
        rates[r.benchmark_name()]["cpu_s"] = r.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
      }
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return reporter.rates;
}

// A run's counter (with repetitions, the median's); 0 when the benchmark did
// not run or has no such counter. "cpu_s" is the CPU seconds of an iteration.
inline double Rate(const Rates& rates, const std::string& benchmark, const std::string& counter) {
  auto b = rates.find(benchmark + "_median");
  if (b == rates.end()) b = rates.find(benchmark);
  if (b == rates.end()) return 0.0;
  const auto c = b->second.find(counter);
  return c == b->second.end() ? 0.0 : c->second;
}

// One line a figure: the path's rate, its reference's and their ratio, with
// the goal. Nothing when either did not run (a filter left it out).
inline void PrintRatio(const Rates& rates, const char* what, const std::string& path, const std::string& reference,
                       const std::string& counter, const char* goal) {
  const double a = Rate(rates, path, counter), r = Rate(rates, reference, counter);
  if (a <= 0 || r <= 0) return;
  std::printf("%s: %s %.4g, %s %.4g %s, ratio %.3f (goal %s)\n", what, path.c_str(), a, reference.c_str(), r,
              counter.c_str(), a / r, goal);
}

// The same for times: the path's CPU time an iteration over its reference's.
inline void PrintTimes(const Rates& rates, const char* what, const std::string& path, const std::string& reference,
                       const char* goal) {
  const double a = Rate(rates, path, "cpu_s"), r = Rate(rates, reference, "cpu_s");
  if (a <= 0 || r <= 0) return;
  std::printf("%s: %s %.4g us, %s %.4g us, %.2f times (goal %s)\n", what, path.c_str(), a * 1e6, reference.c_str(),
              r * 1e6, a / r, goal);
}

// The best of five timed runs of fn(nullptr, &sink, n), in seconds: for the
// benches that time a path and its plain loop outside the runs.
template <class Fn>
inline double BestSeconds(Fn fn, long n) {
  double best = 1e300, sink = 0.0;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    fn(nullptr, &sink, n);
    best = std::fmin(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  benchmark::DoNotOptimize(sink);
  return best;
}

// The usual main of a bench that prints figures after its runs.
#define BENCH_MAIN_PRINTING(print)                               \
  int main(int argc, char** argv) {                              \
    const bench::Rates rates = bench::RunKeepingRates(&argc, argv); \
    print(rates);                                                \
    benchmark::Shutdown();                                       \
    return 0;                                                    \
  }

}  // namespace bench
