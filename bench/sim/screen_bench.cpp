// The page copy of ScreenPageEnd (off-screen canvas to the screen) beside a
// plain memcpy of as many bytes, at the 8-bit flying sizes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../common/aligned_pair.h"
#include "g2/canvas.h"
#include "shell/screen.h"

namespace {

void PageCopy(benchmark::State& state) {
  int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  // Both buffers 64-byte aligned and apart modulo 4 KB, as Memcpy's are.
  bench::AlignedPair buffers(static_cast<size_t>(w) * h, 7);
  gr_bitmap source, dest;
  gr_init_bitmap(&source, buffers.second(), BMT_FLAT8, 0, w, h);
  gr_init_bitmap(&dest, buffers.first(), BMT_FLAT8, 0, w, h);
  for (auto _ : state) {
    ScreenCopyBitmap(source, dest, 0, 0);
    benchmark::DoNotOptimize(buffers.first());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffers.size()));
}

void Memcpy(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0) * state.range(1));
  bench::AlignedPair buffers(n, 7);
  for (auto _ : state) {
    std::memcpy(buffers.first(), buffers.second(), n);
    benchmark::DoNotOptimize(buffers.first());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

BENCHMARK(PageCopy)->Args({640, 480})->Args({800, 600});
BENCHMARK(Memcpy)->Args({640, 480})->Args({800, 600});

}  // namespace

BENCHMARK_MAIN();
