// The object pass over 10,000 objects with one empty update each, beside a
// plain loop of the same indirect calls over an array (the pass should stay
// within 3 times of it); and a grid query of radius 200 among 200 aircraft
// spread over the region, beside a plain scan of those 200 entries (the query
// should be at least as fast).
#include <benchmark/benchmark.h>

#include "../common/rates.h"

#include <cmath>
#include <vector>

#include "shell/gametime.h"
#include "world/objects.h"
#include "world/objgrid.h"
#include "world/objpos.h"

// What the world calls upward, as the least the benchmark needs.
GameClock g_gameClock;
bool ObjRenderIsVisible(ObjComponent*) { return true; }
float ObjRenderGetRadius(ObjComponent*) { return 10.0f; }
float ObjRenderGetExtent(ObjComponent*) { return 10.0f; }
void ObjRenderGetBounds(ObjComponent*, float min[3], float max[3]) {
  for (int i = 0; i < 3; ++i) min[i] = max[i] = 0.0f;
}
void AgentGetWorldPosition(ObjComponent*, double out[3]) { out[0] = out[1] = out[2] = 0.0; }
void AgentGetWorldVelocity(ObjComponent*, double out[3]) { out[0] = out[1] = out[2] = 0.0; }
void AgentGetWorldAttitude(ObjComponent*, double out[3]) { out[0] = out[1] = out[2] = 0.0; }
bool SndManagerExists() { return false; }
const char* SndSampleText(int32_t) { return nullptr; }
const float* AcModelGetPosition(AcModelState*) { return nullptr; }
float* AcModelJetwash(AcModelState*) { return nullptr; }
float BodyGetEngineRpm(ObjComponent*, int32_t) { return 0.0f; }
float AiModelPerfFloat0(int32_t) { return 0.0f; }
float AiModelMaxPower(int32_t) { return 0.0f; }

namespace {

double g_sum = 0.0;
double EmptyUpdate(ObjComponent*, double step) {
  g_sum += step;
  return 0.0;
}
void Free(ObjComponent* c) { delete c; }
const ObjCompOps kOps = {Free, EmptyUpdate, nullptr, nullptr};

constexpr int kObjects = 10000;

void ObjectPass(benchmark::State& state) {
  std::vector<uint32_t> ids;
  for (int i = 0; i < kObjects; ++i) {
    uint32_t id;
    WorldObject* o = ObjectNewId(&id);
    o->components[kObjSlotBody] = new ObjComponent{&kOps, o};
    ids.push_back(id);
  }
  g_gameClock.step = 0.033;
  for (auto _ : state) {
    ObjectUpdateAll();
    benchmark::DoNotOptimize(g_sum);
  }
  for (uint32_t id : ids) ObjectDelete(id);
  ObjectFlushDeleted();
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void PlainCalls(benchmark::State& state) {
  std::vector<ObjComponent> components(kObjects, ObjComponent{&kOps, nullptr});
  std::vector<ObjComponent*> array;
  for (ObjComponent& c : components) array.push_back(&c);
  for (auto _ : state) {
    for (ObjComponent* c : array)
      if (c->ops->ObjCompUpdate) c->ops->ObjCompUpdate(c, 0.033);
    benchmark::DoNotOptimize(g_sum);
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// The same calls on the pass's own components, in the pass's order (bucket by
// bucket, newest first), from an array: what the calls cost where the
// components lie, without the walk over records and slots.
void PlainCallsSameComponents(benchmark::State& state) {
  std::vector<uint32_t> ids;
  std::vector<ObjComponent*> byId;
  for (int i = 0; i < kObjects; ++i) {
    uint32_t id;
    WorldObject* o = ObjectNewId(&id);
    o->components[kObjSlotBody] = new ObjComponent{&kOps, o};
    ids.push_back(id);
    byId.push_back(o->components[kObjSlotBody]);
  }
  std::vector<ObjComponent*> array;
  for (uint32_t bucket = 0; bucket < 256; ++bucket)
    for (int i = kObjects - 1; i >= 0; --i)
      if ((ids[i] & 0xFF) == bucket) array.push_back(byId[i]);
  for (auto _ : state) {
    for (ObjComponent* c : array)
      if (c->ops->ObjCompUpdate) c->ops->ObjCompUpdate(c, 0.033);
    benchmark::DoNotOptimize(g_sum);
  }
  for (uint32_t id : ids) ObjectDelete(id);
  ObjectFlushDeleted();
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// 200 aircraft on a 20 x 10 lattice over a region of 120 x 60 km, with one
// query point among them.
constexpr int kAircraft = 200;
struct Fleet {
  std::vector<uint32_t> ids;
  std::vector<ObjPosMoving*> positions;
  Fleet() {
    ObjGridCreate();
    for (int i = 0; i < kAircraft; ++i) {
      uint32_t id;
      WorldObject* o = ObjectNewId(&id);
      ObjPosMoving* p = ObjPosMovingCreate(o);
      const float at[3] = {static_cast<float>(i % 20) * 6000.0f + 37.0f,
                           static_cast<float>(i / 20) * 6000.0f + 91.0f, 500.0f};
      ObjPosMovingAttach(p, nullptr, at, 4);
      ids.push_back(id);
      positions.push_back(p);
    }
  }
  ~Fleet() {
    for (uint32_t id : ids) ObjectDelete(id);
    ObjectFlushDeleted();
    ObjGridFree();
  }
};
constexpr float kHere[3] = {6000.0f * 7 + 100.0f, 6000.0f * 4 + 50.0f, 500.0f};

void GridQuery(benchmark::State& state) {
  Fleet fleet;
  for (auto _ : state) {
    int near = 0;
    for (ObjGridEntry* e = ObjGridQuery(4, kHere, 200.0f, nullptr, false); e; e = e->resultLink) {
      float dx = e->centre[0] - kHere[0], dy = e->centre[1] - kHere[1];
      near += dx * dx + dy * dy < 200.0f * 200.0f;
    }
    benchmark::DoNotOptimize(near);
  }
}

void PlainScan(benchmark::State& state) {
  Fleet fleet;
  for (auto _ : state) {
    int near = 0;
    for (ObjPosMoving* p : fleet.positions) {
      float dx = p->entry.centre[0] - kHere[0], dy = p->entry.centre[1] - kHere[1];
      near += dx * dx + dy * dy < 200.0f * 200.0f;
    }
    benchmark::DoNotOptimize(near);
  }
}

BENCHMARK(ObjectPass);
BENCHMARK(PlainCalls);
BENCHMARK(PlainCallsSameComponents);
BENCHMARK(GridQuery);
BENCHMARK(PlainScan);

}  // namespace

namespace {
void Print(const bench::Rates& rates) {
  bench::PrintTimes(rates, "world object pass", "ObjectPass", "PlainCalls", "at most 3");
  bench::PrintTimes(rates, "object grid query", "GridQuery", "PlainScan", "-");
}
}  // namespace
BENCH_MAIN_PRINTING(Print)

