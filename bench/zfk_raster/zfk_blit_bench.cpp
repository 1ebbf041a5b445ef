// The screen doubler, the glow sprite blitter and 2D text: ScreenDoubleFull
// blowing a 320 x 240 frame up to 640 x 480 beside memcpy of the same 614,400
// bytes (the ratio is printed; the aim is at least 1/2), glow sprites per
// second in each mode, and text characters per second at 640 x 480.
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "0vga/0vga.h"
#include "3raster/3raster.h"
#include "4graf2d/4graf2d.h"

namespace {

// Runs every benchmark into one shared static screen buffer and compares those that count bytes.
// Memcpy and the two doublers set bytes processed, which RatioReporter gathers as runs are
// reported and divides by Memcpy's rate once all have finished. Glow and Text count sprites and
// characters instead, so they appear in the normal console output but not in the ratio table.
constexpr int kW = 640, kH = 480;

std::vector<uint16_t>& Screen() {
  static std::vector<uint16_t> s(size_t(kW) * kH);
  return s;
}

void Memcpy(benchmark::State& state) {
  static std::vector<uint16_t> src(size_t(kW) * kH, 0x1234);
  for (auto _ : state) {
    std::memcpy(Screen().data(), src.data(), size_t(kW) * kH * 2);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 2);
}
BENCHMARK(Memcpy);

void ScreenDouble(benchmark::State& state) {
  static std::vector<uint16_t> half(size_t(kW / 2) * (kH / 2));
  for (size_t i = 0; i < half.size(); ++i) half[i] = uint16_t(i * 31);
  for (auto _ : state) {
    if (state.range(0))
      ScreenDoubleFull(Screen().data(), half.data(), kW / 2, kH / 2, kW);
    else
      ScreenDoubleAlternate(Screen().data(), half.data(), kW / 2, kH / 2, kW);
    benchmark::ClobberMemory();
  }
  // The bytes of the visible frame the call fills: every line, or every other.
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * (state.range(0) ? 2 : 1));
}
BENCHMARK(ScreenDouble)->Name("ScreenDoubleFull")->Arg(1);
BENCHMARK(ScreenDouble)->Name("ScreenDoubleAlternate")->Arg(0);

// A round glow of 64 x 64: repeat runs of 0 around literal runs of a falloff.
std::vector<uint8_t> GlowFrame() {
  std::vector<uint8_t> b;
  // Words are stored low byte first: 64 becomes 0x40, 0x00.
  auto u16 = [&](uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  u16(64);
  u16(64);
  // Each row is a count of runs, then the runs. A run word with the top bit set is followed by
  // that many literal bytes; without it, by one byte to repeat.
  for (int y = 0; y < 64; ++y) {
    // half grows until it reaches the circle of radius 32. Row 8 has dy = -24 and stops at 22,
    // giving 10 zeros, 44 literals and 10 zeros, 64 in all. Row 0 gives half = 0 and takes the
    // single run below. At row 32 half is 32, so the outer runs have length 0 but still carry
    // their byte.
    int dy = y - 32, half = 0;
    while (half < 32 && (half * half + dy * dy) < 32 * 32) ++half;
    if (half == 0) {
      u16(1);
      u16(64);
      b.push_back(0);
      continue;
    }
    u16(3);
    u16(uint32_t(32 - half));
    b.push_back(0);
    u16(0x8000u | uint32_t(2 * half));
    for (int x = -half; x < half; ++x) {
      int d2 = x * x + dy * dy;
      b.push_back(uint8_t(255 - d2 * 255 / (32 * 32)));
    }
    u16(uint32_t(32 - half));
    b.push_back(0);
  }
  return b;
}

void Glow(benchmark::State& state) {
  static std::vector<uint16_t> lookup(2 * 65536);
  static uint16_t blue[32], green[32];
  for (int k = 0; k < 32; ++k) {
    blue[k] = uint16_t(k);
    green[k] = uint16_t(k << 5);
  }
  for (uint32_t i = 0; i < lookup.size(); ++i) lookup[i] = uint16_t(i * 7);
  // The tables hold bare pointers, so the arrays behind them are static too, and lookup is never
  // resized.
  static const GlowTables tables{0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, blue, green, lookup.data()};
  static const std::vector<uint8_t> frame = GlowFrame();
  const uint8_t* frames[1] = {frame.data()};
  SpriteBlitSetFrame(Screen().data(), kW);
  int i = 0;
  for (auto _ : state) {
    // The first two values step through 100 to 539 and 100 to 379, so successive sprites land in
    // different places: i = 12 gives 104 and 176.
    SpriteBlitParams p{100 + (i * 37) % 440, 100 + (i * 53) % 280, 0, int32_t(state.range(0)), 220,
                       0, 0, 0, kW, kH, &tables, frames};
    SpriteBlitRle(&p);
    ++i;
    benchmark::ClobberMemory();
  }
  state.counters["sprites"] = benchmark::Counter(double(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(Glow)->Name("SpriteBlitRle64x64")->ArgName("mode")->Arg(0)->Arg(1)->Arg(2);

void Text(benchmark::State& state) {
  // A 12 x 12 font of solid 10 x 10 glyphs.
  static bool loaded = [] {
    std::vector<uint8_t> f(FontFileBytes(1), 0);
    // A row of 16 glyphs takes 16 * 144 bytes and a pixel row 192, so 'A' (65) starts 4 * 2304 +
    // 12 = 9228 bytes past the header. The space is solid as well, so all 39 characters of the
    // line cost the same ink.
    for (int ch = 0; ch < 256; ++ch)
      for (int y = 1; y < 11; ++y)
        for (int x = 0; x < 10; ++x)
          f[kFontHeaderBytes + size_t(ch / 16) * 16 * 144 + size_t(ch % 16) * 12 + y * 192 + x] = 1;
    return FontSet(1, f.data(), f.size());
  }();
  benchmark::DoNotOptimize(loaded);
  Graf2dContext c = Graf2dScreenContext(Screen().data(), kW, kH, kW);
  const char* line = "Airport not safe. Take off immediately!";
  const int n = int(std::strlen(line));
  for (auto _ : state) {
    // Both cases use the value 3; the outlined one adds kTextOutline to it.
    TextDrawScaled(c, line, 0.5, 0.68, int(state.range(0)) ? kTextOutline + 3 : 3, 2);
    benchmark::ClobberMemory();
  }
  state.counters["characters"] =
      benchmark::Counter(double(state.iterations()) * n, benchmark::Counter::kIsRate);
}
BENCHMARK(Text)->Name("TextDraw12x12")->ArgName("outline")->Arg(0)->Arg(1);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Repeated runs also report aggregates such as the mean, which would add extra rows to the
      // table.
      if (r.run_type != Run::RT_Iteration) continue;
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) rates_.emplace_back(r.benchmark_name(), double(it->second));
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // The division waits until here so that it does not depend on the order of the runs. If a
    // filter leaves Memcpy out, the rate stays 0 and no table is printed; if it was repeated, its
    // last run is the divisor.
    double memcpy = 0;
    for (auto& [name, rate] : rates_)
      if (name == "Memcpy") memcpy = rate;
    if (memcpy <= 0) return;
    std::printf("\nframe bytes a second as a fraction of memcpy's %.0f MB/s:\n", memcpy / 1e6);
    for (auto& [name, rate] : rates_)
      std::printf("  %-24s %8.0f MB/s  %.2f\n", name.c_str(), rate / 1e6, rate / memcpy);
  }

 private:
  std::vector<std::pair<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the library's own flags out of argv, so it comes before the run they control.
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
