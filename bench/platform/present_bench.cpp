// Presenting a frame with the SDL backend: an empty 640x480 picture in each
// pixel format, as an empty frame of the programs costs. Needs a display or
// SDL's dummy video driver (SDL_VIDEODRIVER=dummy, software renderer), e.g.
//   xvfb-run -a build/bench/bench/present_bench
// The harness's virtual clock is turned on so that presenting is not paced
// by the display's refresh.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/backend.h"
#include "platform/display.h"
#include "platform/window.h"

namespace {

platform::Window* TheWindow() {
  static platform::Window* window = [] {
    setenv("PLATFORM_BACKEND", "sdl2", 0);
    setenv("PLATFORM_CLOCK_STEP_MS", "16", 0);
    return platform::WindowCreate({"present", 640, 480, false, true});
  }();
  return window;
}

void PresentEmpty(benchmark::State& state, platform::PixelFormat format) {
  platform::Window* window = TheWindow();
  if (!window || platform::BackendName() != "sdl2") {
    state.SkipWithError("no SDL window (no display, and SDL_VIDEODRIVER=dummy not set)");
    return;
  }
  platform::Surface* surface = platform::SurfaceCreate(640, 480, format);
  platform::Event e;
  for (auto _ : state) {
    platform::Present(window, surface);
    while (platform::PollEvent(e)) {
    }
  }
  state.SetItemsProcessed(state.iterations());
  platform::SurfaceDestroy(surface);
}

void BM_PresentEmpty16(benchmark::State& state) { PresentEmpty(state, platform::PixelFormat::Rgb565); }
void BM_PresentEmpty15(benchmark::State& state) { PresentEmpty(state, platform::PixelFormat::Rgb555); }
void BM_PresentEmpty8(benchmark::State& state) { PresentEmpty(state, platform::PixelFormat::Indexed8); }

BENCHMARK(BM_PresentEmpty16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentEmpty15)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PresentEmpty8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
