// 100 X32s stepped by the flight model, half rolling on a runway, half in the
// air, next to a plain loop that only turns their contact points into the
// world and samples the ground height under each. Rates are aircraft steps/s;
// the figure asked is the flight model at 1/3 of the plain loop or better.
#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "0script/0script.h"
#include "0task/0task.h"
#include "2world/2world.h"
#include "2world/2worldfile.h"
#include "5plane/5plane.h"
#include "5planetype/5planetype.h"
#include "5session/5session.h"

namespace {

constexpr int kAircraft = 100;

// A gently rolling world of runway surface: every sample reads the tree.
bool LoadWorld() {
  std::vector<WorldNode> nodes(2);
  for (WorldNode& n : nodes) {
    n.code = 0x22222;
    for (uint16_t& c : n.child) c = 1;
    n.areaMaterial = uint16_t(1 << 8);
  }
  std::array<WorldLayer, kWorldLayers> layers{};
  std::array<WorldMaterial, kWorldMaterials> materials{};
  materials[1].bytes = {5, 1, 2, 3, 4, 5};
  const std::array<int32_t, 3> centre{};
  const std::vector<uint8_t> map(kWorldMapBytes, 0);
  const std::vector<uint8_t> files[kWorldFileCount] = {
      WorldWriteTree(nodes), WorldWriteLayers(layers), WorldWriteMaterials(materials),
      WorldWriteCentre(centre), WorldWriteHeightMap(map)};
  int failed = -1;
  return WorldLoadFromBytes(files, &failed).empty();
}

bool LoadTypes() {
  if (PlaneTypeCount() > 0) return true;
  const char* root = std::getenv("QM_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : QM_SOURCE_DIR) +
                   "/data/demo/zfk-world/MISC/PTYPE.txt");
  if (!in) return false;
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  Script* s = ScriptOpenText("MISC\\PTYPE.FLP", 75, text.data(), text.size());
  PlaneTypesRun(s);
  ScriptClose(s);
  return PlaneTypeCount() > 0;
}

struct Fleet {
  std::unique_ptr<Session> session;
  Task* root = nullptr;
  std::vector<Task*> planes;

  bool Make() {
    if (!LoadTypes() || !LoadWorld()) return false;
    session = std::make_unique<Session>();
    SessionDefaults(session.get());
    session->gameMode = 1;
    session->isNoTurbulence = 1;
    SessionSetForTests(session.get());
    TaskPoolInit();
    PlaneReset();
    root = TaskCreate(nullptr, nullptr, 5000, 0);
    for (int i = 0; i < kAircraft; ++i)
      planes.push_back(TaskCreate(root, [](Task* t) { PlaneTaskInit(t, "X32", ""); }, 5000, 0));
    Place();
    return true;
  }
  // Back to the start: the even ones rolling on the runway, the odd ones
  // cruising 1 km up, so that the mix holds however long the run.
  void Place() {
    for (int i = 0; i < kAircraft; ++i) {
      Task* t = planes[size_t(i)];
      AircraftData* d = PlaneData(t);
      t->player = 1;  // a player's aircraft: every contact point, objects too
      const double rows[3][3] = {{0.0, -1.0, 0.0}, {0.0, 0.0, -1.0}, {1.0, 0.0, 0.0}};
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t->orientation.m[r][c] = rows[r][c];
      d->flight.mass = 13000.0;
      d->flight.inverseMass = 1.0 / 13000.0;
      for (int k = 0; k < 3; ++k) d->flight.inverseInertia[k] = 1.0 / (160.0 * 160.0 * 13000.0);
      const bool rolling = i % 2 == 0;
      d->gearCommand = d->gearNose = d->gearLeft = d->gearRight = rolling ? 1.0 : 0.0;
      d->throttle = d->throttleCommand = 1.0;
      d->damage = DamageParts{};
      d->body.spinX = d->body.spinY = d->body.spinZ = 0.0;
      t->position = Vec{double(i) * 20000.0, 0.0, rolling ? -150.0 : -100000.0};
      t->velocity = Vec{rolling ? 50.0 : 250.0, 0.0, 0.0};
    }
  }
  ~Fleet() {
    if (root) TaskEnd(root);
    TaskPoolInit();
    SessionSetForTests(nullptr);
    WorldTreeFree();
  }
};

void BM_FlightModelStep(benchmark::State& state) {
  Fleet fleet;
  if (!fleet.Make()) {
    state.SkipWithError("no plane types or world");
    return;
  }
  int steps = 0;
  for (auto _ : state) {
    if (++steps % 128 == 0) {
      state.PauseTiming();
      fleet.Place();
      state.ResumeTiming();
    }
    for (Task* t : fleet.planes) {
      AircraftData* d = PlaneData(t);
      d->heightAboveGround = -t->position.z;
      FlightModelStep(t);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kAircraft);
}
BENCHMARK(BM_FlightModelStep);

// The least work a contact step cannot avoid: each contact point into the
// world and the ground height under it.
void BM_TransformAndHeightLoop(benchmark::State& state) {
  Fleet fleet;
  if (!fleet.Make()) {
    state.SkipWithError("no plane types or world");
    return;
  }
  for (auto _ : state) {
    double sum = 0.0;
    for (Task* t : fleet.planes) {
      const AircraftData* d = PlaneData(t);
      for (int32_t i = 0; i < d->planeType->simpointCount; ++i) {
        const SimContactPoint& s = d->planeType->simpoints[i];
        Vec p{s.x, s.z, -s.y};
        MatRotateInv(p, t->orientation);
        VecAdd(p, p, t->position);
        sum += p.z - WorldHeightAt(int32_t(p.x), int32_t(p.y), 0);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kAircraft);
}
BENCHMARK(BM_TransformAndHeightLoop);

}  // namespace

BENCHMARK_MAIN();
