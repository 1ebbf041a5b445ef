// The radar's vector search for one of 16 clients converging on a field at
// one level, beside a plain loop of the ClosestApproach calls it makes (one
// per other client for each candidate tried, on the same paths); and the
// ground's separation of one of 20 clients taxiing over a grid of taxiways,
// beside a plain loop of its conflict tests and ClosestApproach calls on the
// same routes. The figure asked for each is at most 3 times its loop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "../common/rates.h"

#include "aircraft/aimodel.h"
#include "atc/airportfiles.h"
#include "atc/controller.h"
#include "atc/ground.h"
#include "atc/controllerradio.h"
#include "atc/path.h"
#include "atc/radar.h"
#include "atc/radioagent.h"
#include "atc/step.h"
#include "atc/taxigraph.h"

namespace {

double g_now = 0.0;
double Now() { return g_now; }
void Still(PathWind* out) { *out = PathWind{}; }
int After(void (*)(void*), void*, double) { return 1; }
bool Cancel(void (*)(void*), void*) { return true; }

// An aircraft at a point of a circle round the field, flying across it.
class Inbound : public AircraftAgent {
 public:
  Inbound(double bearing, double z) {
    const double r = 20000.0, a = bearing / 57.29577951308232;
    at_[0] = r * std::sin(a), at_[1] = r * std::cos(a), at_[2] = z;
    path_ = PathCreate();
    PathSetStartPoint(path_, Dvec{at_[0], at_[1], z}, 0.0);
    PathAppendRaw(path_, PathSegSlow(), Dvec{-at_[0], -at_[1], z});
    path_->points[1].time = 600.0;
  }
  ~Inbound() override { PathFree(path_); }
  int32_t AgentGetSpeakerRole() const override { return 3; }
  int32_t AgentGetVoice() const override { return 15; }
  bool Position(double out[3]) const override {
    for (int i = 0; i < 3; ++i) out[i] = at_[i];
    return true;
  }
  FlightPath* AgentGetPath() override { return path_; }

 private:
  double at_[3];
  FlightPath* path_;
};

struct Radar {
  AtcController controller;
  std::vector<Inbound*> aircraft;
  std::vector<RadarClient*> clients;
  Radar() {
    const float a[7] = {0, 0, 2700, 700, 700, 900, 600};
    const uint32_t b[12] = {0x00052c64, 0x0005185a, 0x0005045a, 0x0002f050, 0x0002f050, 0x0002b450,
                            0x0002a046, 0x00019046, 0x00019034, 0x00005032, 0x0001901e, 0x0000281e};
    AiModelSetEntry(0, a, b);
    PathEnvSet(Now, Still);
    AtcSchedulerSet({After, Cancel, Now});
    controller.kind = kAgentKindRadar;
    controller.agent = RadarAgentNew(&controller);
    for (int i = 0; i < 16; ++i) {
      aircraft.push_back(new Inbound(i * 22.5, 5 * 304.8));
      controller.agent->AgentAddTraffic(aircraft.back());
    }
    for (Inbound* a : aircraft) {
      RadarClient* c = RadarFindClient(controller.agent, a);
      c->service = 512;
      c->A = c->R = RadarVectorMake(180, 5, 3);
      clients.push_back(c);
    }
  }
  ~Radar() {
    delete controller.agent;  // its clients and their paths
    for (Inbound* a : aircraft) delete a;
  }
};

Radar& TheRadar() {
  static Radar r;
  return r;
}

// The tries the search makes for the first client (the vector in force and
// the candidates), counted once through the search's own try.
std::vector<uint16_t> g_tried;
RadarTry Counted(RadarClient* c, bool terrain) {
  g_tried.push_back(c->V);
  return RadarTryVector(c, terrain);
}
// The paths the search evaluates: the expected path with each vector tried.
const std::vector<FlightPath*>& TriedPaths() {
  static std::vector<FlightPath*> paths;
  if (paths.empty()) {
    RadarClient* c = TheRadar().clients[0];
    c->V = c->A;
    RadarFindVector(c, Counted);
    FlightPath* expected = c->path;
    for (uint16_t v : g_tried) {
      c->V = v;
      c->path = PathCopy(expected);
      RadarApplyVector(c, true);
      paths.push_back(c->path);
    }
    c->path = expected;
    c->V = c->A;
  }
  return paths;
}
int CandidatesTried() { return static_cast<int>(TriedPaths().size()); }

void Search(benchmark::State* state, double* out, long n) {
  RadarClient* c = TheRadar().clients[0];
  double sum = 0.0;
  for (long i = 0; state ? state->KeepRunning() : i < n; ++i) {
    c->V = c->A;
    sum += RadarFindVector(c);
  }
  benchmark::DoNotOptimize(sum);
  if (out) *out = sum;
}

// The same number of ClosestApproach calls on the same paths.
void Plain(benchmark::State* state, double* out, long n) {
  Radar& r = TheRadar();
  const std::vector<FlightPath*>& tried = TriedPaths();
  double sum = 0.0;
  for (long i = 0; state ? state->KeepRunning() : i < n; ++i)
    for (const FlightPath* own : tried)
      for (size_t o = 1; o < r.clients.size(); ++o) sum += ClosestApproach(own, r.clients[o]->path, 7063.232);
  benchmark::DoNotOptimize(sum);
  if (out) *out = sum;
}

void BM_RadarFindVector(benchmark::State& state) { Search(&state, nullptr, 0); }
BENCHMARK(BM_RadarFindVector);
void BM_PlainClosestApproachLoop(benchmark::State& state) { Plain(&state, nullptr, 0); }
BENCHMARK(BM_PlainClosestApproachLoop);


// ---- the ground ----

// A 6 x 6 grid of taxiways 150 m apart.
std::vector<uint8_t> GridImage() {
  std::vector<TaxiNodeSpec> nodes(36);
  std::vector<TaxiEdgeSpec> edges;
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 6; ++i) {
      TaxiNodeSpec& n = nodes[static_cast<size_t>(j * 6 + i)];
      n.x = 150.0f * static_cast<float>(i), n.y = 150.0f * static_cast<float>(j);
      if (i < 5) edges.push_back({j * 6 + i, j * 6 + i + 1, "A"});
      if (j < 5) edges.push_back({j * 6 + i, (j + 1) * 6 + i, "B"});
    }
  return TaxiGraphWrite(nodes, edges);
}
TaxiGraph* LoadGrid(PlaceOwner* owner, Airport* airport, bool) {
  static const std::vector<uint8_t> image = GridImage();
  std::string why;
  return TaxiGraphParse(owner, airport, image.data(), image.size(), false, &why);
}

// A taxiing aircraft: it flies the route it was given.
class Taxiing : public AircraftAgent {
 public:
  explicit Taxiing(FlightPath* route) : route_(route) {}
  ~Taxiing() override { PathFree(route_); }
  int32_t AgentGetSpeakerRole() const override { return 3; }
  int32_t AgentGetVoice() const override { return 15; }
  bool Position(double out[3]) const override {
    const Dvec p = PathPositionAt(route_, g_now);
    out[0] = p.x, out[1] = p.y, out[2] = p.z;
    return true;
  }
  FlightPath* AgentGetPath() override { return route_; }

 private:
  FlightPath* route_;
};

struct Ground {
  AtcController* controller = nullptr;
  std::vector<Taxiing*> aircraft;
  std::vector<GroundClient*> clients;
  Ground() {
    TheRadar();  // the clock, the scheduler and the models
    GroundSetGraphLoader(LoadGrid);
    controller = GroundCreate(nullptr);
    // Twenty routes across the grid, edge to edge, each a few seconds after
    // the one before.
    for (int k = 0; k < 20; ++k) {
      const uint32_t from = kTaxiNode | static_cast<uint32_t>(k % 2 ? (k / 2 % 6) * 6 : k / 2 % 6);
      const uint32_t to = kTaxiNode | static_cast<uint32_t>(k % 2 ? (k / 2 % 6) * 6 + 5 : 30 + k / 2 % 6);
      FlightPath* route = TaxiGraphRoute(controller->graph, from, to);
      if (!route) continue;
      GroundTimeRoute(controller, route, nullptr, g_now + 3.0 * k);
      PathHoldClear(route);
      aircraft.push_back(new Taxiing(route));
      controller->agent->AgentAddTraffic(aircraft.back());
    }
    for (size_t k = 0; k < aircraft.size(); ++k) {
      GroundClient* c = GroundClientOf(controller, aircraft[k]);
      c->orderTime = 1.0 + static_cast<double>(k);
      c->request.enabled = 1;
      clients.push_back(c);
    }
  }
  ~Ground() {
    // The routes' places are the controller's: they go first.
    for (Taxiing* a : aircraft) controller->agent->AgentForget(a);
    for (Taxiing* a : aircraft) delete a;
    ControllerFree(controller);
  }
};

Ground& TheGround() {
  static Ground g;
  return g;
}

void Separate(benchmark::State* state, double* out, long n) {
  Ground& g = TheGround();
  GroundClient* c = g.clients.back();
  double sum = 0.0;
  for (long i = 0; state ? state->KeepRunning() : i < n; ++i) sum += GroundSeparate(g.controller, c) ? 1.0 : 0.0;
  benchmark::DoNotOptimize(sum);
  if (out) *out = sum;
}

// Its tests of every other client's route (within 1.2 clearances) and the
// closest approach (at 2.4) of those that come near.
void PlainGround(benchmark::State* state, double* out, long n) {
  Ground& g = TheGround();
  const FlightPath* own = g.clients.back()->route;
  const double c = 0.5 * 10.0 + 10.0 + 0.5 * 10.0;
  double sum = 0.0;
  for (long i = 0; state ? state->KeepRunning() : i < n; ++i)
    for (size_t o = 0; o + 1 < g.clients.size(); ++o) {
      const FlightPath* other = g.clients[o]->route;
      if (PathsConflictAny(own, other, 1.2 * c, false)) sum += ClosestApproach(own, other, 2.4 * c);
    }
  benchmark::DoNotOptimize(sum);
  if (out) *out = sum;
}

void BM_GroundSeparate(benchmark::State& state) { Separate(&state, nullptr, 0); }
BENCHMARK(BM_GroundSeparate);
void BM_PlainGroundConflictLoop(benchmark::State& state) { PlainGround(&state, nullptr, 0); }
BENCHMARK(BM_PlainGroundConflictLoop);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const long n = 200;
  const double s = bench::BestSeconds(Search, n), plain = bench::BestSeconds(Plain, n);
  std::printf("figure: radar vector search %.1f us (%d tries), plain loop of its %d ClosestApproach calls %.1f us, "
              "%.2f times the loop (goal: at most 3)\n",
              s / n * 1e6, CandidatesTried(), CandidatesTried() * 15, plain / n * 1e6, s / plain);
  const long m = 2000;
  const double gs = bench::BestSeconds(Separate, m), gplain = bench::BestSeconds(PlainGround, m);
  std::printf("figure: ground separation of one of %zu taxiing clients %.1f us, plain loop of its conflict tests %.1f us, "
              "%.2f times the loop (goal: at most 3)\n",
              TheGround().clients.size(), gs / m * 1e6, gplain / m * 1e6, gs / gplain);
  for (FlightPath* p : TriedPaths()) PathFree(p);
  return 0;
}
