// Sub-steps of the demo aircraft's flight model per second, in level flight
// at full throttle, and their ratio to real time at 0.025 s a sub-step; beside
// a plain loop of about as many trigonometric calls as one sub-step makes.
// Figure to keep: at least 2,000 times real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "aircraft/acmodel.h"
#include "aircraft/planepile.h"
#include "atc/random.h"
#include "res/resacc.h"

namespace {

double g_now = 0.0;
double Now() { return g_now; }

void DemoSubSteps(benchmark::State& state) {
  ResSystemInit();
  if (!ResFileIsValid(QM_DEMO_PLANE)) {
    state.SkipWithError("the demo aircraft is missing (build demo_data)");
    return;
  }
  const int slot = ResOpenResFile(QM_DEMO_PLANE, 0, false);
  RandomSetSeed(1);
  AcModelState s;
  s.env.gameTime = Now;
  std::string error;
  {
    PlaneResources res;
    if (!PlaneResourcesRead(&res, &error) || !AcModelInit(&s, true, &res.data, &error)) {
      state.SkipWithError(error.c_str());
      ResCloseFile(slot);
      return;
    }
  }
  for (int e = 0; e < kAcMaxEngines; ++e) {
    s.controls.throttle[e] = s.controls.propeller[e] = s.controls.mixture[e] = 1.0f;
    if (s.engines[e]) s.engines[e]->es.w = 250.0f;
  }
  s.controls.fillFraction = -1.0f;  // unlimited fuel: the run never changes regime
  const m3_vector start{0, 0, 500.0f}, cruise{45.0f, 0, 0};
  int64_t steps = 0;
  for (auto _ : state) {
    // Each batch starts from the same level flight.
    s.position = start;
    s.velocity = cruise;
    s.angularRate = {0, 0, 0};
    s.matrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    for (int i = 0; i < 400; ++i) {
      g_now += 0.025;
      s.firstSubStep = (i % 4) == 0;
      AcModelStep(&s, 0.025f);
    }
    steps += 400;
    benchmark::DoNotOptimize(s.position);
  }
  state.counters["substeps_per_s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(steps) * 0.025, benchmark::Counter::kIsRate);
  AcModelFree(&s);
  ResCloseFile(slot);
}

// Per sub-step: six surfaces (two atan2, an acos, an atan, two square roots
// each), the body's rotation (three sines and cosines) and the parts' flows.
void PlainTrigonometry(benchmark::State& state) {
  float x = 0.3f, acc = 0.0f;
  int64_t steps = 0;
  for (auto _ : state) {
    for (int i = 0; i < 400; ++i) {
      for (int k = 0; k < 6; ++k) {
        acc += std::atan2(x, 1.0f + acc * 1e-9f) + std::atan2(acc * 1e-9f, x) + std::acos(x * 0.5f) +
               std::atan(x) + std::sqrt(x + 1.0f) + std::sqrt(x + 2.0f);
      }
      acc += static_cast<float>(std::sin(x) + std::cos(x) + std::sin(x * 2) + std::cos(x * 2) + std::sin(x * 3) +
                                std::cos(x * 3));
      for (int k = 0; k < 17; ++k) acc += std::sqrt(x + static_cast<float>(k));
      x = 0.3f + acc * 1e-12f;
    }
    steps += 400;
    benchmark::DoNotOptimize(acc);
  }
  state.counters["substeps_per_s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

BENCHMARK(DemoSubSteps);
BENCHMARK(PlainTrigonometry);

}  // namespace
BENCHMARK_MAIN();
