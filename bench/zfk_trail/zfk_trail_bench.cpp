// Smoke-trail puffs: solid puffs of radius 7 drawn by the segment drawer into
// a 640 x 480 frame, per second, beside memset of the same span bytes (the
// ratio is printed; the aim is at least 1/16).
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "3raster/3raster.h"
#include "3trail/3trail.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr double kScale = 480.0;  // a 640 x 480 view's projection scales
double g_puffRate = 0, g_memsetRate = 0;

std::vector<uint16_t>& Frame() {
  static std::vector<uint16_t> f(size_t(kW) * kH);
  return f;
}

void Setup() {
  RasterSetFrame(reinterpret_cast<uint8_t*>(Frame().data()), kW * 2, kW, kH, 0xF7DE);
  TrailPuffTablesBuild(kScale, kScale);
  TrailType& t = TrailTypes[0];
  std::memset(&t, 0, sizeof t);
  for (int a = 0; a < kTrailAges; ++a) {
    t.ageColours[a] = 1;
    t.size[a] = 7000;  // radius 7000 x 32 / 32 / 1000 = 7 at depth 1000
    for (int j = 0; j < 8; ++j) t.colours[0][a][j] = t.colours[1][a][j] = 0x7BEF;
  }
  TrailSetTransparent(0);
}

// One segment across the frame: 127 puffs.
TrailSegment Segment() {
  return TrailSegment{100, 540, 240, 240, 0, 0, 32, 0x8001, 1000, 1000};
}

void Puffs(benchmark::State& state) {
  Setup();
  const TrailSegment s = Segment();
  TrailPuffCount = 0;
  TrailPuffPixels = 0;
  for (auto _ : state) {
    TrailPuffsDraw(s, kScale, kScale);
    benchmark::ClobberMemory();
  }
  state.counters["puffs/s"] = benchmark::Counter(double(TrailPuffCount), benchmark::Counter::kIsRate);
  state.counters["bytes/puff"] = TrailPuffCount ? 2.0 * double(TrailPuffPixels) / TrailPuffCount : 0;
  state.SetBytesProcessed(TrailPuffPixels * 2);
}
BENCHMARK(Puffs);

// memset of the spans the same puffs cover: one call per puff row.
void MemsetSpans(benchmark::State& state) {
  Setup();
  TrailPuffCount = 0;
  TrailPuffPixels = 0;
  TrailPuffsDraw(Segment(), kScale, kScale);
  const int64_t bytesPerPuff = TrailPuffCount ? 2 * TrailPuffPixels / TrailPuffCount : 0;
  const int32_t rows = TrailPuffRowCount(7);
  const size_t span = rows > 0 ? size_t(bytesPerPuff / rows) : 0;
  int64_t puffs = 0;
  for (auto _ : state) {
    for (int i = 0; i < 127; ++i)
      for (int32_t r = 0; r < rows; ++r)
        std::memset(Frame().data() + size_t(232 + r) * kW + size_t(100 + 3 * i), 0x5A, span);
    puffs += 127;
    benchmark::ClobberMemory();
  }
  state.counters["puffs/s"] = benchmark::Counter(double(puffs), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(puffs * bytesPerPuff);
}
BENCHMARK(MemsetSpans);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Reporter : benchmark::ConsoleReporter {
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs) {
        const double rate = r.counters.count("puffs/s") ? double(r.counters.at("puffs/s")) : 0;
        if (r.benchmark_name() == "Puffs") g_puffRate = rate;
        if (r.benchmark_name() == "MemsetSpans") g_memsetRate = rate;
      }
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_memsetRate > 0) std::printf("puffs / memset of their spans: %.3f (aim: at least 1/16)\n", g_puffRate / g_memsetRate);
  return 0;
}
