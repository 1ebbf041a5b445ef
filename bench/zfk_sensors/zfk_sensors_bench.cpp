// The radar scan: 100 observers each scanning 100 targets with the search
// radar at full scale (no line-of-sight test), per second, beside a plain
// loop of the same work (the offset, its length, the three dot products of
// the observer's frame and the two square roots of the cone and strength
// tests). The ratio is printed; the aim is at least 1/3.
#include <cmath>
#include <cstdio>
#include <vector>

#include <benchmark/benchmark.h>

#include "../common/rates.h"

#include "0math/0math.h"
#include "0task/0task.h"
#include "5sensor/5sensor.h"
#include "5tasktype/5tasktype.h"
#include "5weaptype/5weaptype.h"

namespace {

constexpr int kObservers = 100, kTargets = 100;
const double kSignature[10] = {1.0, 1.0};
const double* Signature(Task*) { return kSignature; }
TaskType g_type{};
TaskDef g_def{};

struct Scene {
  std::vector<Task*> observers, targets;
  std::vector<SensorState> states;
};

Scene& Setup() {
  static Scene s;
  if (!s.observers.empty()) return s;
  WeaponSensorsInit();
  TaskPoolInit();
  g_type.NetState = &Signature;
  g_def.type = &g_type;
  RandomSeed(7);
  auto place = [](Task* t) {
    // Within 50 km of each other, facing anywhere in the horizontal plane.
    t->position = Vec{RandomUnit() * 5e6, RandomUnit() * 5e6, -RandomUnit() * 1e6};
    const double a = RandomUnit() * 6.283185307179586;
    Matrix& m = t->orientation;
    m.m[0][0] = std::cos(a), m.m[0][1] = -std::sin(a), m.m[0][2] = 0;
    m.m[1][0] = 0, m.m[1][1] = 0, m.m[1][2] = -1;
    m.m[2][0] = std::sin(a), m.m[2][1] = std::cos(a), m.m[2][2] = 0;
    m.count = 0;
  };
  for (int i = 0; i < kObservers; ++i) {
    Task* t = TaskCreate(nullptr, nullptr, 100, 0);
    place(t);
    s.observers.push_back(t);
  }
  for (int i = 0; i < kTargets; ++i) {
    Task* t = TaskCreate(nullptr, nullptr, 100, 0);
    t->listMask |= 1u << 4;
    t->taskDef = &g_def;
    place(t);
    s.targets.push_back(t);
  }
  s.states.resize(kObservers);
  for (SensorState& st : s.states) SensorStateInit(&st, 1, 1.0);
  TaskRunFrame();  // the task lists
  return s;
}

void Scan(benchmark::State& state) {
  Scene& s = Setup();
  int64_t pairs = 0, seen = 0;
  for (auto _ : state) {
    for (int i = 0; i < kObservers; ++i) {
      SensorScan(s.observers[size_t(i)], &s.states[size_t(i)], s.observers[size_t(i)]->orientation, 0);
      seen += s.states[size_t(i)].count;
    }
    pairs += int64_t{kObservers} * kTargets;
    benchmark::ClobberMemory();
  }
  state.counters["pairs/s"] = benchmark::Counter(double(pairs), benchmark::Counter::kIsRate);
  state.counters["seen"] = pairs ? double(seen) / double(pairs) : 0;
}
BENCHMARK(Scan);

void PlainLoop(benchmark::State& state) {
  Scene& s = Setup();
  const double tanHalf = s.states[0].tanHalfCone, range = s.states[0].range;
  int64_t pairs = 0;
  double sum = 0;
  for (auto _ : state) {
    for (Task* o : s.observers) {
      const Matrix& m = o->orientation;
      for (Task* t : s.targets) {
        const double rx = t->position.x - o->position.x, ry = t->position.y - o->position.y,
                     rz = t->position.z - o->position.z;
        const double d2 = rx * rx + ry * ry + rz * rz;
        const double lx = m.m[0][0] * rx + m.m[0][1] * ry + m.m[0][2] * rz;
        const double ly = m.m[1][0] * rx + m.m[1][1] * ry + m.m[1][2] * rz;
        const double lz = m.m[2][0] * rx + m.m[2][1] * ry + m.m[2][2] * rz;
        const double cone = std::sqrt(lx * lx + ly * ly) / lz;
        const double strength = range / std::sqrt(d2);
        sum += cone < tanHalf && lz > 0 && d2 <= range * range ? strength : 0.0;
      }
    }
    pairs += int64_t{kObservers} * kTargets;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["pairs/s"] = benchmark::Counter(double(pairs), benchmark::Counter::kIsRate);
}
BENCHMARK(PlainLoop);

}  // namespace

int main(int argc, char** argv) {
  const bench::Rates rates = bench::RunKeepingRates(&argc, argv);
  const double plain = bench::Rate(rates, "PlainLoop", "pairs/s");
  if (plain > 0)
    std::printf("radar scan / plain loop of its arithmetic: %.3f (aim: at least 1/3)\n",
                bench::Rate(rates, "Scan", "pairs/s") / plain);
  return 0;
}
