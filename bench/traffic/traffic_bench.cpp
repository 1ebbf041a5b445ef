// The traffic's warm-up without the program around it: 30 computer-flown
// aircraft (60 an hour over the 1800 s) on circuit paths, the agent list's
// stuck check every 300 s and the warm-up's position marks every 20 s, run
// through a timed-callback queue; beside it as many bare PathPositionAt
// calls as the warm-up makes position queries. The figure: game seconds of
// warm-up per second of real time (asked: 1,000 or more).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <queue>
#include <vector>

#include "aircraft/aimodel.h"
#include "atc/aiaircraft.h"
#include "atc/aitraffic.h"
#include "atc/path.h"
#include "atc/step.h"

namespace {

constexpr uint32_t kWord = 3u << 8 | 2u;
constexpr int kAircraft = 30;
constexpr double kWarmup = 1800.0;

struct Item {
  double due;
  void (*fn)(void*);
  void* data;
  bool operator<(const Item& o) const { return due > o.due; }
};
std::priority_queue<Item> g_queue;
double g_now = 0.0;
int After(void (*fn)(void*), void* data, double delay) {
  g_queue.push({g_now + delay, fn, data});
  return 1;
}
bool Cancel(void (*)(void*), void*) { return false; }
double Now() { return g_now; }
long g_queries = 0;

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  const float a[7] = {1.0f, 100.0f, 200.0f, 20.0f, 700.0f, 1500.0f, 1200.0f};
  uint32_t b[12];
  for (uint32_t& e : b) e = 90u | (50u << 10) | (1u << 17);
  AiModelSetEntry(3, a, b);
  PathEnvSet(Now, [](PathWind* w) { *w = PathWind{}; });
  AtcSchedulerSet({After, Cancel, Now});
}

FlightPath* Circuit(double start, double offset) {
  FlightPath* p = PathCreate();
  PathSetStartPoint(p, Dvec{offset, 0.0, 300.0}, start);
  double h = 0.0;
  for (int i = 0; i < 60; ++i) {
    PathAppend(p, PathSegStraight(h, 40.0 + 10.0 * (i % 3), kWord));
    PathAppend(p, PathSegTurn(h, h + 90.0, kWord));
    h += 90.0;
  }
  return p;
}

void Marks(void*) {
  After(Marks, nullptr, 20.0);
  double sum = 0.0;
  for (AiListEntry* e = AiListFirst(); e; e = e->next) {
    double p[3];
    if (e->agent->Position(p)) sum += p[0];
    ++g_queries;
  }
  benchmark::DoNotOptimize(sum);
}
void Stuck(void*) {
  After(Stuck, nullptr, 300.0);
  AiStuckCheck();
  g_queries += AiListCount();
}
std::vector<AiAircraft*> g_made;
void Make(void*) {
  if (g_made.size() >= kAircraft) return;
  auto* a = AiAircraftCreate(nullptr, 0, 3);
  a->path = Circuit(g_now, 100.0 * static_cast<double>(g_made.size()));
  a->state = 4;
  AiListAdd(a);
  g_made.push_back(a);
  After(Make, nullptr, kWarmup / kAircraft);
}

// One warm-up; returns the position queries it made.
long Warmup() {
  Setup();
  g_now = 0.0;
  g_queries = 0;
  After(Make, nullptr, 0.0);
  After(Marks, nullptr, 0.0);
  After(Stuck, nullptr, 0.0);
  while (!g_queue.empty() && g_queue.top().due <= kWarmup) {
    const Item it = g_queue.top();
    g_queue.pop();
    g_now = it.due;
    it.fn(it.data);
  }
  while (!g_queue.empty()) g_queue.pop();
  AiListClear();
  for (AiAircraft* a : g_made) delete a;
  g_made.clear();
  return g_queries;
}

void BM_Warmup(benchmark::State& state) {
  long queries = 0;
  for (auto _ : state) queries = Warmup();
  state.counters["game_s_per_s"] = benchmark::Counter(kWarmup * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["queries"] = double(queries);
}
BENCHMARK(BM_Warmup)->Unit(benchmark::kMillisecond);

void BM_BarePositions(benchmark::State& state) {
  Setup();
  const long n = Warmup();
  FlightPath* p = Circuit(0.0, 0.0);
  for (auto _ : state) {
    double sum = 0.0;
    for (long i = 0; i < n; ++i) sum += PathPositionAt(p, std::fmod(double(i) * 7.3, kWarmup)).x;
    benchmark::DoNotOptimize(sum);
  }
  state.counters["game_s_per_s"] = benchmark::Counter(kWarmup * double(state.iterations()), benchmark::Counter::kIsRate);
  PathFree(p);
}
BENCHMARK(BM_BarePositions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
