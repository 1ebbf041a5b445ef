// The page copy of ScreenPageEnd (off-screen canvas to the screen) beside a
// plain memcpy of as many bytes, at the 8-bit flying sizes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "g2/canvas.h"
#include "shell/screen.h"

namespace {

void PageCopy(benchmark::State& state) {
  int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  std::vector<uint8_t> from(static_cast<size_t>(w) * h, 7), to(from.size());
  gr_bitmap source, dest;
  gr_init_bitmap(&source, from.data(), BMT_FLAT8, 0, w, h);
  gr_init_bitmap(&dest, to.data(), BMT_FLAT8, 0, w, h);
  for (auto _ : state) {
    ScreenCopyBitmap(source, dest, 0, 0);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
}

void Memcpy(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0) * state.range(1));
  std::vector<uint8_t> from(n, 7), to(n);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), n);
    benchmark::DoNotOptimize(to.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}

BENCHMARK(PageCopy)->Args({640, 480})->Args({800, 600});
BENCHMARK(Memcpy)->Args({640, 480})->Args({800, 600});

}  // namespace

BENCHMARK_MAIN();
