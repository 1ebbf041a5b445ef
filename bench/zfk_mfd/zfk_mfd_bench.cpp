// The six cockpit panels redrawn into their pages (what a frame zoomed onto
// a panel costs), per second, beside memset of the bytes the panels cover
// (the ratio is printed; the aim is at least 1/20).
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../common/rates.h"

#include "0task/0task.h"
#include "4graf2d/4graf2d.h"
#include "5mfd/5mfd.h"
#include "5plane/5plane.h"

namespace {

// Four 128 x 168 panels and two 128 x 128 ones, 16 bits a pixel.
constexpr size_t kPanelBytes = (4 * 168 + 2 * 128) * 128 * 2;

std::map<std::string, std::vector<uint8_t>>& Pages() {
  static std::map<std::string, std::vector<uint8_t>> pages;
  return pages;
}
uint8_t* Find(const char* name) {
  auto& p = Pages()[name];
  if (p.empty()) p.assign(65536, 0);
  return p.data();
}

// Every printable glyph of the 6 x 8 panel font a hollow box, as text costs.
void Font() {
  const int w = kFontShapes[3].width, h = kFontShapes[3].height;
  std::vector<uint8_t> f(FontFileBytes(3), 0);
  for (int ch = 33; ch < 127; ++ch)
    for (int y = 0; y < h - 1; ++y)
      for (int x = 0; x < w - 1; ++x)
        if (x == 0 || y == 0 || x == w - 2 || y == h - 2)
          f[kFontHeaderBytes + size_t(ch / 16) * 16 * w * h + size_t(ch % 16) * w + size_t(y) * 16 * w + x] = 1;
  FontSet(3, f.data(), f.size());
}

AircraftData g_data{};
void Init(Task* t) { t->data = &g_data; }

Task* Scene() {
  static Task* t = nullptr;
  if (t) return t;
  TaskPoolInit();
  t = TaskCreate(nullptr, &Init, 5000, 0);
  MatIdentity(t->orientation);
  // Level, heading north: right east, up, forward north.
  t->orientation.m[1][1] = 0, t->orientation.m[1][2] = -1;
  t->orientation.m[2][1] = 1, t->orientation.m[2][2] = 0;
  SensorStateInit(&g_data.radar, 1, 0.25);
  Font();
  TextColoursBuild();
  MfdSetTextureFind(&Find);
  MfdPanelsInit(t);
  std::vector<uint8_t> map(kMapPictureBytes, 7), damage(kDamagePictureBytes, 0x13);
  MfdPicturesSet(map.data(), damage.data());
  MfdPanelGet(1)->avi = 1;  // one attitude overlay too
  return t;
}

void SixPanels(benchmark::State& state) {
  Task* t = Scene();
  int64_t frames = 0;
  for (auto _ : state) {
    for (int p = 1; p <= kMfdPanels; ++p) MfdPanelDraw(t, p);
    ++frames;
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(frames * int64_t(kPanelBytes));
}
BENCHMARK(SixPanels);

void MemsetPanels(benchmark::State& state) {
  Scene();
  int64_t frames = 0;
  for (auto _ : state) {
    for (auto& [name, page] : Pages()) std::memset(page.data(), 0x5A, name == "COCKP8" ? 65536 : 168 * 256);
    ++frames;
    benchmark::ClobberMemory();
  }
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(frames * int64_t(kPanelBytes));
}
BENCHMARK(MemsetPanels);

}  // namespace

int main(int argc, char** argv) {
  const bench::Rates rates = bench::RunKeepingRates(&argc, argv);
  const double memsetRate = bench::Rate(rates, "MemsetPanels", "frames/s");
  if (memsetRate > 0)
    std::printf("six panels / memset of their %zu bytes: %.3f (aim: at least 1/20)\n", kPanelBytes,
                bench::Rate(rates, "SixPanels", "frames/s") / memsetRate);
  return 0;
}
