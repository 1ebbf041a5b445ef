// The ground-collision prediction: 100 computer-flown X32s 300 m above the
// demo scene's hills, level at 650 km/h on headings all round, each
// predicting every tick, beside a plain loop of as many ground-height reads
// as those predictions made. Rates are ground reads per second; the figure
// asked is the prediction at 1/2 of the plain loop or better.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../common/rates.h"

#include "0script/0script.h"
#include "0task/0task.h"
#include "2world/2world.h"
#include "5plane/5plane.h"
#include "5planetype/5planetype.h"
#include "5route/5route.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace {

// Every total shared by the two benchmarks rests on this count: the setup sums reads over this
// many aircraft, and the plain loop divides by it again.
constexpr int kAircraft = 100;

// The order of kWorldFileExtensions fixes which slot each file takes, and a missing file returns
// false before the loader sees anything. The loader's empty result means success.
bool LoadWorld() {
  std::vector<uint8_t> files[kWorldFileCount];
  for (int i = 0; i < kWorldFileCount; ++i) {
    std::ifstream in(std::string(QM_DEMO_DIR) + "/S0/SCENE" + kWorldFileExtensions[i], std::ios::binary);
    if (!in) return false;
    files[i].assign(std::istreambuf_iterator<char>(in), {});
  }
  int failed = -1;
  return WorldLoadFromBytes(files, &failed).empty();
}

// The early return skips the store definitions as well, so both are read together, once.
bool LoadTypes() {
  if (PlaneTypeCount() > 0) return true;
  std::ifstream in(std::string(QM_SOURCE_DIR) + "/data/demo/zfk-world/MISC/PTYPE.txt");
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  Script* s = ScriptOpenText("MISC\\PTYPE.FLP", 75, text.data(), text.size());
  PlaneTypesRun(s);
  ScriptClose(s);
  // The X32's stores are made from their definitions.
  static const char kStores[] =
      "DefineTaskDef(\"ARCHER\", \"TASKTYPE_ARCHER\", \"\", \"\", 0, \"Archer\");\n"
      "DefineTaskDef(\"ADDER\", \"TASKTYPE_ADDER\", \"\", \"\", 0, \"Adder\");\n"
      "DefineTaskDef(\"FAB500\", \"TASKTYPE_FAB500\", \"\", \"\", 0, \"FAB-500\");\n"
      "DefineTaskDef(\"ROCKETPOD\", \"TASKTYPE_ROCKETPOD\", \"\", \"\", 0, \"Rockets\");\n";
  // The minus 1 leaves the terminating null out of the text.
  TaskDefsReadText("MISC\\OBJECT.FLP", kStores, sizeof kStores - 1);
  return PlaneTypeCount() > 0;
}

// World z grows downward, 100 units to the metre, so 300 m above the ground is this value minus
// 30000.
double Ground(const Vec& p) { return double(WorldHeightAt(int32_t(p.x), int32_t(p.y), 0)); }

// The ground reads of one search: its midpoints that the first test lets through.
int64_t SearchReads(const Vec& end, const Vec& start, double zRef, int depth, double span) {
  // With flat ground, level flight 30000 up and a span of 126000, depths 0 to 3 read 1, 2, 4 and 8
  // times. At depth 4 the span is 7875 and the limit 23187.5 up, so those midpoints return 0 and
  // the total is 15.
  const Vec m{(start.x + end.x) * 0.5, (start.y + end.y) * 0.5, (start.z + end.z) * 0.5};
  if (m.z < zRef - 2.5 * span - 3500.0) return 0;
  const double g = Ground(m);
  // The read just made counts as one. A midpoint less than 3500 above the ground ends the search,
  // and so does depth 4, which caps a search at 31 reads.
  if (m.z > g - 3500.0 || depth >= 4) return 1;
  // zRef is the ground under a segment's start: the first half keeps it, the second starts at the
  // midpoint and takes the height just read.
  return 1 + SearchReads(m, start, zRef, depth + 1, span * 0.5) +
         SearchReads(end, m, g, depth + 1, span * 0.5);
}

struct Fleet {
  std::unique_ptr<Session> session;
  std::vector<Task*> planes;
  int64_t readsPerRound = 0;
  // A failed load returns before any aircraft is made, and the benchmarks recognise failure by the
  // empty list.
  bool Make() {
    if (!LoadTypes() || !LoadWorld()) return false;
    session = std::make_unique<Session>();
    SessionDefaults(session.get());
    session->gameMode = 1;
    SessionSetForTests(session.get());
    TaskPoolInit();
    PlaneReset();
    // A fixed seed keeps places and headings, and with them the read count, the same from run to
    // run.
    RandomSeed(11);
    for (int i = 0; i < kAircraft; ++i) {
      Task* t = TaskCreate(nullptr, [](Task* task) { PlaneTaskInit(task, "X32", ""); }, 5000, 0);
      const double a = RandomUnit() * 6.283185307179586;
      t->position = Vec{(RandomUnit() - 0.5) * 4e6, (RandomUnit() - 0.5) * 4e6, 0.0};
      t->position.z = Ground(t->position) - 30000.0;
      // 650 km/h is about 18056 units a second, so 601.85 is the way flown in one tick at 30 ticks
      // a second.
      t->velocity = Vec{601.85 * std::sin(a), 601.85 * std::cos(a), 0.0};
      AircraftData* d = PlaneData(t);
      d->speed = 601.85;
      d->heightAboveGround = 30000.0;
      d->gearCommand = d->gearNose = d->gearLeft = d->gearRight = 0.0;
      planes.push_back(t);
      Vec P;
      // Position, velocity and speed must be set before this, since the counted path starts from
      // them.
      PredictPosition(t, P, 7.0);
      readsPerRound += SearchReads(P, t->position, Ground(t->position), 0,
                                   std::hypot(P.x - t->position.x, P.y - t->position.y));
    }
    return true;
  }
  // The session pointer is cleared here because the member that owns the session frees it only
  // after this body ends.
  ~Fleet() {
    TaskPoolInit();
    SessionSetForTests(nullptr);
    WorldTreeFree();
  }
};

// The library may call a benchmark function several times; the statics make setup run once, even
// when it fails, and give both benchmarks the same aircraft.
Fleet& TheFleet() {
  static Fleet f;
  static const bool made = f.Make();
  (void)made;
  return f;
}

void Prediction(benchmark::State& state) {
  Fleet& f = TheFleet();
  if (f.planes.empty()) {
    state.SkipWithError("no plane types or demo scene");
    return;
  }
  double warned = 0;
  for (auto _ : state) {
    for (Task* t : f.planes) {
      // Zeroing the countdown makes the prediction due on each call instead of on some.
      PlaneData(t)->pilot.checkCountdown = 0;
      TerrainWarningUpdate(t);
      warned += PlaneData(t)->groundProximity;
    }
    benchmark::DoNotOptimize(warned);
  }
  state.counters["reads/s"] =
      benchmark::Counter(double(state.iterations() * f.readsPerRound), benchmark::Counter::kIsRate);
  state.counters["reads/round"] = double(f.readsPerRound);
}
BENCHMARK(Prediction);

void PlainLoop(benchmark::State& state) {
  Fleet& f = TheFleet();
  if (f.planes.empty()) {
    state.SkipWithError("no plane types or demo scene");
    return;
  }
  // Rounded up by one whole read: 1500 reads a round give 16 per aircraft, not 15. The counter
  // below multiplies by the same number, so the rate stays exact.
  const int64_t per = f.readsPerRound / kAircraft + 1;
  double sum = 0;
  for (auto _ : state) {
    for (Task* t : f.planes)
      for (int64_t k = 0; k < per; ++k)
        sum += WorldHeightAt(int32_t(t->position.x + 2500.0 * k), int32_t(t->position.y), 0);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["reads/s"] =
      benchmark::Counter(double(state.iterations() * per * kAircraft), benchmark::Counter::kIsRate);
}
BENCHMARK(PlainLoop);

}  // namespace

int main(int argc, char** argv) {
  const bench::Rates rates = bench::RunKeepingRates(&argc, argv);
  const double plain = bench::Rate(rates, "PlainLoop", "reads/s");
  // Guards the division when the plain loop has no rate.
  if (plain > 0)
    std::printf("ground-collision prediction / plain ground reads: %.3f (aim: at least 1/2)\n",
                bench::Rate(rates, "Prediction", "reads/s") / plain);
  return 0;
}
