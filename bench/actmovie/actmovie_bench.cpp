// The movie frame copy: a 320x240 16-bit frame at zoom 2 into 640x480, beside
// a plain copy of the 640x480x2 bytes it writes (the goal: at least half its speed).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "actmovie/imutil.h"

namespace {

void BM_BlitVideoFrameZoom2(benchmark::State& state) {
  std::vector<uint8_t> frame(320 * 240 * 2);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31);
  std::vector<uint8_t> screen(640 * 480 * 2);
  const MovieRect rect{0, 0, 639, 479};
  for (auto _ : state) {
    BlitVideoFrame(frame.data(), 320, 240, screen.data(), 640, 480, 1280, &rect, 16, kBlitBottomUp);
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 640 * 480 * 2);
}
BENCHMARK(BM_BlitVideoFrameZoom2);

void BM_MemcpyScreen(benchmark::State& state) {
  std::vector<uint8_t> from(640 * 480 * 2, 7), screen(640 * 480 * 2);
  for (auto _ : state) {
    std::memcpy(screen.data(), from.data(), screen.size());
    benchmark::DoNotOptimize(screen.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 640 * 480 * 2);
}
BENCHMARK(BM_MemcpyScreen);

}  // namespace

BENCHMARK_MAIN();
