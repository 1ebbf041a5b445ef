// The blackout overlay at progress 0.5 on a 640x480 16-bit frame (the worst
// case: every block but the four corners lies in the dithered band, so every
// pixel is read, tested and written), next to a memset of the same frame.
// Rates are in pixels/s.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "5overlay/5overlay.h"

namespace {

constexpr int kW = 640, kH = 480;

void BM_TunnelVisionDraw(benchmark::State& state) {
  std::vector<uint16_t> frame(size_t(kW) * kH, 0);
  TunnelVisionReset();
  for (auto _ : state) {
    TunnelVisionSet(255, 0, 0.5, 0);
    TunnelVisionDrawInto(frame.data(), kW, kH, kW, 0xF800);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_TunnelVisionDraw);

void BM_FrameMemset(benchmark::State& state) {
  std::vector<uint16_t> frame(size_t(kW) * kH, 0);
  for (auto _ : state) {
    std::memset(frame.data(), 0x5A, frame.size() * sizeof frame[0]);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_FrameMemset);

}  // namespace

BENCHMARK_MAIN();
