// The front end's full redraw: all 1200 cells composed blended over tiles,
// the text layer averaged in and converted to a 5-6-5 surface, per second,
// beside memcpy of the 921,600 bytes of a 640 x 480 picture. A full redraw
// touches each picture byte about three times (compose, text, present), so
// the figure printed is bytes/s of the redraw over memcpy's bytes/s / 3; the
// aim is at least 1/16.
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "../common/rates.h"

#include "5menu/5menudraw.h"

namespace {


void Setup() {
  MenuBuffersAllocate();
  MenuBuffers& d = MenuDraw();
  for (size_t i = 0; i < kMenuPictureBytes; ++i) d.background[i] = uint8_t(i * 7);
  std::vector<uint8_t> tiles(kMenuTilesBytes);
  for (size_t i = 0; i < tiles.size(); ++i) tiles[i] = uint8_t(i % 5 == 0 ? 0 : i);
  MenuTilesConvert(tiles.data());
  std::vector<uint8_t> map(kMenuCells);
  for (int i = 0; i < kMenuCells; ++i) map[size_t(i)] = uint8_t(i % 3 ? i % 7 + 1 : 0);
  MenuTileMapSet(map.data());
  uint8_t pal[768];
  for (int i = 0; i < 768; ++i) pal[i] = uint8_t(i);
  MenuPaletteBuild(pal);
  // Text on a third of the rows, a third of their samples lit: a screen
  // full of labels.
  for (size_t i = 0; i < size_t(1280) * 960; ++i) d.text[i] = (i / 1280) % 24 < 8 && i % 3 == 0 ? uint8_t(17) : 0;
}

void Redraw(benchmark::State& state) {
  Setup();
  std::vector<uint16_t> surface(size_t(kMenuWidth) * kMenuHeight);
  int64_t frames = 0;
  for (auto _ : state) {
    MenuDirtyAll();
    MenuComposeBlend();
    MenuComposeText();
    MenuPresentTo(surface.data(), kMenuWidth, 6);
    benchmark::ClobberMemory();
    ++frames;
  }
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(frames * int64_t(kMenuPictureBytes));
  MenuBuffersRelease();
}
BENCHMARK(Redraw);

// The three passes of a redraw one by one, to see where its time goes.
template <int Pass>
void Stage(benchmark::State& state) {
  Setup();
  std::vector<uint16_t> surface(size_t(kMenuWidth) * kMenuHeight);
  for (auto _ : state) {
    MenuDirtyAll();
    MenuDraw().page = 0;
    if (Pass == 0) MenuComposeBlend();
    if (Pass == 1) MenuComposeText();
    if (Pass == 2) MenuPresentTo(surface.data(), kMenuWidth, 6);
    benchmark::ClobberMemory();
  }
  MenuBuffersRelease();
}
BENCHMARK(Stage<0>)->Name("ComposeBlend");
BENCHMARK(Stage<1>)->Name("ComposeText");
BENCHMARK(Stage<2>)->Name("Present");

void Memcpy(benchmark::State& state) {
  std::vector<uint8_t> a(kMenuPictureBytes, 1), b(kMenuPictureBytes);
  int64_t frames = 0;
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::ClobberMemory();
    ++frames;
  }
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(frames * int64_t(kMenuPictureBytes));
}
BENCHMARK(Memcpy);

}  // namespace

int main(int argc, char** argv) {
  const bench::Rates rates = bench::RunKeepingRates(&argc, argv);
  const double memcpyRate = bench::Rate(rates, "Memcpy", "frames/s");
  if (memcpyRate > 0)
    std::printf("full menu redraw / (memcpy of the picture / 3): %.3f (aim: at least 1/16)\n",
                bench::Rate(rates, "Redraw", "frames/s") / (memcpyRate / 3));
  return 0;
}
