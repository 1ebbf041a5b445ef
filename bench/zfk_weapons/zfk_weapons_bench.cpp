// The cannon rounds: 100 owners of 100 live rounds each (half of them aim
// assisted toward a target out of the assistance range) moved and tested by
// GunRoundsUpdate, per second, beside a plain loop moving as many points with
// one terrain sample each. The ratio is printed; the aim is at least 1/3.
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "../common/rates.h"

#include "0math/0math.h"
#include "0task/0task.h"
#include "2world/2world.h"
#include "2world/2worldfile.h"
#include "5gun/5gun.h"
#include "5weaptype/5weaptype.h"

namespace {

constexpr int kOwners = 100;

// Flat terrain at height 0 (z points down).
void LoadFlatWorld() {
  std::vector<WorldNode> nodes(2);
  for (WorldNode& n : nodes) {
    n.code = 0x22222;
    for (uint16_t& c : n.child) c = 1;
    n.areaMaterial = uint16_t(1 << 8);
  }
  std::array<WorldLayer, kWorldLayers> layers{};
  std::array<WorldMaterial, kWorldMaterials> materials{};
  const std::array<int32_t, 3> centre{};
  const std::vector<uint8_t> map(kWorldMapBytes, 0);
  const std::vector<uint8_t> files[kWorldFileCount] = {
      WorldWriteTree(nodes), WorldWriteLayers(layers), WorldWriteMaterials(materials),
      WorldWriteCentre(centre), WorldWriteHeightMap(map)};
  int failed = -1;
  WorldLoadFromBytes(files, &failed);
}

struct Scene {
  std::vector<GunRounds> owners;
  std::vector<Task*> tasks;
  Task* target = nullptr;
};

// Every owner's 100 rounds, 1 km up, flying level in all directions.
void Refill(Scene& s) {
  for (int o = 0; o < kOwners; ++o) {
    GunRounds& r = s.owners[size_t(o)];
    GunRoundsInit(&r);
    for (int i = 0; i < kGunRoundsMax; ++i) {
      const double a = (o * kGunRoundsMax + i) * 0.01;
      GunFire(&r, 1, Vec{RandomUnit() * 1e6, RandomUnit() * 1e6, -100000}, Vec{std::cos(a), std::sin(a), 0},
              Vec{0, 0, 0}, o % 2 ? s.target : nullptr);
    }
  }
}

Scene& Setup() {
  static Scene s;
  if (!s.owners.empty()) return s;
  TaskPoolInit();
  LoadFlatWorld();
  RandomSeed(7);
  s.target = TaskCreate(nullptr, nullptr, 100, 0);
  s.target->position = Vec{5e7, 5e7, -100000};
  s.owners.resize(kOwners);
  for (int o = 0; o < kOwners; ++o) s.tasks.push_back(TaskCreate(nullptr, nullptr, 100, 0));
  TaskRunFrame();
  Refill(s);
  return s;
}

void RoundsUpdate(benchmark::State& state) {
  Scene& s = Setup();
  int64_t rounds = 0;
  int ticks = 0;
  for (auto _ : state) {
    // Rounds live 60 ticks: the buffers are filled again out of the timing.
    if (++ticks == 50) {
      state.PauseTiming();
      Refill(s);
      ticks = 0;
      state.ResumeTiming();
    }
    for (int o = 0; o < kOwners; ++o) {
      rounds += s.owners[size_t(o)].count;
      GunRoundsUpdate(&s.owners[size_t(o)], s.tasks[size_t(o)], 0, o % 2);
    }
    benchmark::ClobberMemory();
  }
  state.counters["rounds/s"] = benchmark::Counter(double(rounds), benchmark::Counter::kIsRate);
}
BENCHMARK(RoundsUpdate);

void PlainLoop(benchmark::State& state) {
  Scene& s = Setup();
  std::vector<Vec> p(size_t(kOwners) * kGunRoundsMax), v(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    p[i] = s.owners[i / kGunRoundsMax].rounds[i % kGunRoundsMax].position;
    v[i] = s.owners[i / kGunRoundsMax].rounds[i % kGunRoundsMax].velocity;
  }
  int64_t points = 0;
  int64_t below = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < p.size(); ++i) {
      p[i].x += v[i].x, p[i].y += v[i].y, p[i].z += v[i].z;
      WorldSample sample;
      WorldSampleAt(&sample, int32_t(p[i].x), int32_t(p[i].y), 0, 1, 0);
      below += p[i].z > sample.height;
    }
    points += int64_t(p.size());
    benchmark::DoNotOptimize(below);
  }
  state.counters["rounds/s"] = benchmark::Counter(double(points), benchmark::Counter::kIsRate);
}
BENCHMARK(PlainLoop);

}  // namespace

int main(int argc, char** argv) {
  const bench::Rates rates = bench::RunKeepingRates(&argc, argv);
  const double plain = bench::Rate(rates, "PlainLoop", "rounds/s");
  if (plain > 0)
    std::printf("cannon rounds / plain loop of their moves and samples: %.3f (aim: at least 1/3)\n",
                bench::Rate(rates, "RoundsUpdate", "rounds/s") / plain);
  return 0;
}
