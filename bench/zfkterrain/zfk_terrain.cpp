// The terrain mesh of one frame at 640 x 480 (a self-similar cell with waving
// edges, seen from 200 m over its centre), in vertices a second, beside a
// plain rotate-and-divide of as many points. The argument is the terrain
// detail setting (100 the lowest the options offer, 256 the session's default).
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "../common/rates.h"

#include "3terrain/3terrain.h"

namespace {

struct Setup {
  std::vector<TerrainVertex> pool = std::vector<TerrainVertex>(kTerrainPoolSize);
  std::vector<uint16_t> hash = std::vector<uint16_t>(kTerrainHashSlots);
  std::array<TerrainCell, 2> cells{};
  TerrainWorld world{};
  HazeBand haze{};
  Setup() {
    Terrain = TerrainState{};
    Terrain.pool = pool.data();
    Terrain.hash = hash.data();
    // Every vertex is hazed with the view's haze band, as the terrain task has it.
    Terrain.fogAmount = &ObjectHazeLevel;
    haze = ViewHazeBand();
    Terrain.haze = &haze;
    TerrainView& v = Terrain.view;
    v.width = 640, v.height = 480, v.centreX = 320, v.centreY = 240;
    v.scaleX = v.scaleY = 320;
    v.tanX = 1.0f, v.tanY = 0.75f;
    const float r[9] = {1, 0, 0, 0, 0.2f, -0.98f, 0, 0.98f, 0.2f};
    for (int i = 0; i < 9; ++i) v.rotation[i] = r[i];
    const double light[3] = {0.3, 0.4, -1.0};
    TerrainLightTableBuild(light);
    TerrainShadeTableBuild();
    cells[1].edges = 0x11110;
    for (uint16_t& c : cells[1].child) c = 1;
    world.cells = cells.data();
    world.cellCount = 2;
    world.area = {1, 1, 0, 0, 0};
    world.cameraZ = -20000;
  }
};

void BM_TerrainDrawFrame(benchmark::State& state) {
  Setup s;
  int64_t vertices = 0;
  uint32_t tick = 0;
  for (auto _ : state) {
    BucketsReset();
    vertices += TerrainDrawFrame(s.world, 0, int32_t(state.range(0)), tick++).vertices;
  }
  state.counters["vertices/s"] = benchmark::Counter(double(vertices), benchmark::Counter::kIsRate);
  state.counters["vertices"] = double(vertices) / double(state.iterations());
}
BENCHMARK(BM_TerrainDrawFrame)->Arg(100)->Arg(256);

void BM_RotateAndDivide(benchmark::State& state) {
  Setup s;
  BucketsReset();
  const int32_t n = TerrainDrawFrame(s.world, 0, int32_t(state.range(0)), 0).vertices;
  std::vector<std::array<int32_t, 3>> points(size_t(std::max(n, 1)));
  for (size_t i = 0; i < points.size(); ++i)
    points[i] = {int32_t(i * 977 % 20000) - 10000, int32_t(i * 131 % 30000) + 100, 300};
  const float* r = Terrain.view.rotation;
  int64_t done = 0;
  for (auto _ : state) {
    int64_t sum = 0;
    for (const auto& p : points) {
      const double x = r[0] * p[0] + r[1] * p[1] + r[2] * p[2];
      const double y = r[3] * p[0] + r[4] * p[1] + r[5] * p[2];
      const double z = r[6] * p[0] + r[7] * p[1] + r[8] * p[2];
      const double inv = 1.0 / (z > 1 ? z : 1);
      sum += int64_t(320 + x * 320 * inv) + int64_t(240 - y * 320 * inv);
    }
    benchmark::DoNotOptimize(sum);
    done += int64_t(points.size());
  }
  state.counters["vertices/s"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RotateAndDivide)->Arg(100)->Arg(256);

}  // namespace

namespace {
void Print(const bench::Rates& rates) {
  for (const char* arg : {"/100", "/256"})
    bench::PrintRatio(rates, "zfk terrain mesh", std::string("BM_TerrainDrawFrame") + arg,
                      std::string("BM_RotateAndDivide") + arg, "vertices/s", "at least 1/4");
}
}  // namespace
BENCH_MAIN_PRINTING(Print)

