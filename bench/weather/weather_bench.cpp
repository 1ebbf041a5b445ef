// The flight-start shading build against plain loops of the same number of
// squared colour distances, and the wind query (called per aircraft per
// physics step) against a plain loop of 12 sines and cosines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "world/shadtab.h"
#include "world/weather.h"
#include "world/worldcond.h"

namespace {

uint8_t g_palette[768];

// A palette of many distinct colours in a resource file, as the program reads it.
void OpenPalette() {
  static bool open = false;
  if (open) return;
  open = true;
  config_init();
  ResSystemInit();
  for (int i = 0; i < 256; ++i) {
    g_palette[3 * i] = uint8_t(i * 37), g_palette[3 * i + 1] = uint8_t(i * 91), g_palette[3 * i + 2] = uint8_t(i * 13);
  }
  std::vector<uint8_t> file;
  std::string error;
  ResBuildFile({{kResPaletteDay, 0, 0, ShadePaletteItem(g_palette)}}, "bench", &file, &error);
  const std::string path = "/tmp/weather_bench.res";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  ResOpenResFile(path.c_str(), 0, false);
  WorldConditionsReset();
  WorldConditionsApply();
  ShadeInit();
}

void BM_ShadtabDayWithTables(benchmark::State& state) {
  OpenPalette();
  for (auto _ : state) {
    Shadtab(0);
    ShadeFadeToward(nullptr, 1.0f);
  }
}
BENCHMARK(BM_ShadtabDayWithTables)->Unit(benchmark::kMillisecond);

// The same count of squared distances as the build: the inverse palette's
// (every entry against every 5-5-5 cell) and the fade tables' searches.
void BM_PlainDistanceLoop(benchmark::State& state) {
  OpenPalette();
  std::vector<uint32_t> cells(32768);
  for (auto _ : state) {
    int best = 0;
    std::fill(cells.begin(), cells.end(), 0xFFFFFFFFu);
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 32768; ++c) {
        const int d0 = g_palette[3 * i] - ((c & 31) * 8 + 4), d1 = g_palette[3 * i + 1] - ((c >> 5 & 31) * 8 + 4),
                  d2 = g_palette[3 * i + 2] - ((c >> 10) * 8 + 4);
        const uint32_t d = uint32_t(d0 * d0 + d1 * d1 + d2 * d2);
        if (d < cells[size_t(c)]) cells[size_t(c)] = d, best = i;
      }
    for (int level = 0; level < kShadeLevels; ++level)
      for (int j = 0; j < 256; ++j) {
        const double r = j, g = level * 4, b = 128;
        double d0 = 196608.0;
        for (int i = 1; i < 256; ++i) {
          const double dr = g_palette[3 * i] - r, dg = g_palette[3 * i + 1] - g, db = g_palette[3 * i + 2] - b;
          const double d = dr * dr + dg * dg + db * db;
          if (d < d0) d0 = d, best = i;
        }
      }
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_PlainDistanceLoop)->Unit(benchmark::kMillisecond);

double Flat() { return 1000.0; }
float Ground(const float*, float normal[3], int* kind) {
  normal[0] = 0.1f, normal[1] = 0.0f, normal[2] = 0.995f;
  *kind = 2;
  return 0.0f;
}

void BM_WeatherWindAt(benchmark::State& state) {
  OpenPalette();
  WeatherSetClock(Flat);
  WeatherSetGround(Ground);
  WeatherSetTurbulenceOverride(1);
  WorldGetConditions()->WindSpeed = 15.0f;
  WorldGetConditions()->TimeOfDay = 2;
  WorldConditionsApply();
  float p[3] = {100.0f, 200.0f, 150.0f};
  for (auto _ : state) {
    p[0] += 0.5f;
    benchmark::DoNotOptimize(WeatherWindAt(p));
  }
}
BENCHMARK(BM_WeatherWindAt);

void BM_TwelveSinesAndCosines(benchmark::State& state) {
  float x = 0.1f;
  for (auto _ : state) {
    float s = 0.0f;
    for (int i = 0; i < 6; ++i) s += std::sin(x + float(i)) + std::cos(x * float(i));
    x += 0.001f;
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_TwelveSinesAndCosines);

}  // namespace

BENCHMARK_MAIN();
