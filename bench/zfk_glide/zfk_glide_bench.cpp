// The card's texture load: 64 pages reduced 2 x 2 by nearest colour (the
// 5-6-5 cache warm, as after the first pages of a set), beside a plain loop
// that sums the same 4 MB. Both count bytes of page read.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <random>
#include <vector>

#include "3dfx/3dfx.h"

namespace {

constexpr int kPages = 64;

struct Pages {
  std::vector<uint8_t> bytes;
  uint8_t palette[128][3];
  Pages() : bytes(size_t(kPages) * 65536) {
    std::mt19937 rng(7);
    // Textures are smooth: runs of one colour with a few neighbours.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(((i / 64 + rng() % 3) % 120 + 4) * 2);
    for (int i = 0; i < 128; ++i)
      palette[i][0] = uint8_t(i * 2), palette[i][1] = uint8_t(255 - i), palette[i][2] = uint8_t(i * 7);
  }
};

Pages& Data() {
  static Pages p;
  return p;
}

void ReduceAll(const Pages& p, std::vector<uint8_t>& out) {
  for (int page = 0; page < kPages; ++page) {
    const uint8_t* base = p.bytes.data() + size_t(page) * 65536;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x)
        out[size_t(page) * 16384 + size_t(y * 128 + x)] =
            uint8_t(GlideTexReduce(base + y * 512 + x * 2, 2, false));
  }
}

void BM_Reduce64Pages(benchmark::State& state) {
  Pages& p = Data();
  std::vector<uint8_t> out(size_t(kPages) * 16384);
  GlideReduceBegin(p.palette, false);
  ReduceAll(p, out);  // warms the cache
  for (auto _ : state) {
    ReduceAll(p, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.bytes.size()));
}
BENCHMARK(BM_Reduce64Pages)->Unit(benchmark::kMillisecond);

void BM_Sum4MB(benchmark::State& state) {
  Pages& p = Data();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint8_t b : p.bytes) sum += b;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.bytes.size()));
}
BENCHMARK(BM_Sum4MB)->Unit(benchmark::kMillisecond);

}  // namespace

// The ratio of the reduction's byte rate to the plain loop's (aim: 1/8 or more).
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Ratio : benchmark::ConsoleReporter {
    double reduce = 0, sum = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& r : runs) {
        const double rate = r.counters.count("bytes_per_second") ? double(r.counters.at("bytes_per_second")) : 0;
        if (r.benchmark_name().find("Reduce") != std::string::npos) reduce = rate;
        if (r.benchmark_name().find("Sum") != std::string::npos) sum = rate;
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.sum > 0) std::printf("reduction / plain loop: 1/%.1f\n", reporter.sum / reporter.reduce);
  benchmark::Shutdown();
  return 0;
}
