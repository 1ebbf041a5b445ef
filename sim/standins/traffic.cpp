#include "standins/traffic.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "atc/aiaircraft.h"
#include "atc/aitraffic.h"
#include "atc/airport.h"
#include "atc/airspace.h"
#include "atc/aistats.h"
#include "atc/controller.h"
#include "atc/density.h"
#include "atc/ground.h"
#include "atc/path.h"
#include "atc/runway.h"
#include "atc/step.h"
#include "atc/taxigraph.h"
#include "atc/towerpath.h"
#include "standins/standin.h"

namespace {

const char* kArea = "the ground, tower and radar controllers";
// The tower's counters of what it clears.
constexpr int kTakeoffClearances = 16, kTouchAndGos = 26, kLandings = 27;

// The callbacks carry the aircraft's agent id, so that one gone by then is
// simply not found.
void* Tag(AiAircraft* a) { return reinterpret_cast<void*>(static_cast<intptr_t>(a->Id())); }
AiAircraft* Untag(void* data) {
  return dynamic_cast<AiAircraft*>(RadioAgentById(static_cast<int32_t>(reinterpret_cast<intptr_t>(data))));
}
double Now() { return AtcNow(); }
double Until(double gameTime) { return gameTime > Now() ? gameTime - Now() : 0.0; }

TowerController* TowerOf(Airport* airport) {
  static std::map<Airport*, TowerController> towers;
  TowerController& t = towers[airport];
  t.elevation = AirportGetElevation(airport);
  AtcController* c = AirportGetTower(airport);
  t.unicom = !c || c->unicom || c->kind == kAgentUnicom;
  return &t;
}

Dvec Here(AiAircraft* a) {
  double p[3] = {};
  a->Position(p);
  return Dvec{p[0], p[1], p[2]};
}

// A path standing at the aircraft's position from now, for a start on the ground.
FlightPath* StandingPath(AiAircraft* a) {
  FlightPath* p = PathCreate();
  const Dvec here = Here(a);
  PathSetStartPoint(p, here, Now());
  PathAppendRaw(p, PathSegSlow(), here);
  PathComputeTimes(p);
  return p;
}

void Take(AiAircraft* a, FlightPath* path) {
  PathFree(a->path);
  a->path = path;
}

// A taxi route's marks timed at taxi speed from its first place.
FlightPath* TimeRoute(FlightPath* route) {
  if (!route || !PathHasMarks(route)) return route;
  float at[3];
  if (!PlacePosition(PathMarkFirstPlace(route), at)) return route;
  Dvec last{at[0], at[1], at[2]};
  PathSetStartPoint(route, last, Now());
  const int32_t n = PathMarkCount(route);
  std::vector<double> when(static_cast<size_t>(n) + 1, Now());
  for (int32_t i = 1; i <= n; ++i) {
    const PlaceHandle* h = PathMarkPlace(route, i);
    if ((PlaceGetId(h) & 0xF000) == kTaxiNode && PlacePosition(h, at)) {
      const Dvec p{at[0], at[1], at[2]};
      if (std::hypot(p.x - last.x, p.y - last.y) > 0.01) {
        PathAppendRaw(route, PathSegSlow(), p);
        PathComputeTimes(route);
        last = p;
      }
    }
    when[static_cast<size_t>(i)] = PathEndTime(route);
  }
  if (route->segments.empty()) {
    PathAppendRaw(route, PathSegSlow(), last);
    PathComputeTimes(route);
  }
  for (int32_t i = 1; i <= n; ++i) PathMarkSetTime(route, i, when[static_cast<size_t>(i)]);
  return route;
}

enum Event { kToTower = 1, kPatternEnd, kAct, kAdvance, kParked };
template <int E>
void Fire(void* data);
void Later(AiAircraft* a, void (*fn)(void*), double seconds) { AtcAfter(fn, Tag(a), seconds); }

void Build(AiAircraft* a, TowerTrack* t, bool onGround) {
  if (onGround) {
    PathFree(t->path);
    t->path = StandingPath(a);
  } else {
    PathFree(t->path);
    t->path = PathCopy(a->AgentGetPath());
  }
}

TowerTrack Track(AiAircraft* a, Airport* at, uint16_t intent) {
  TowerTrack t;
  RunwayEnd* r = AirportBestLandingRunway(at, reinterpret_cast<const Agent*>(a));
  if (!r) r = AirportBestTakeoffRunway(at, reinterpret_cast<const Agent*>(a));
  TowerTrackInit(&t, TowerOf(at), r, a->model, intent);
  t.aircraft = reinterpret_cast<const Agent*>(a);
  t.requestedHeading = (intent & 0xF) * 90.0;
  t.assignedAltitude = a->AgentGetAssignedAltitude(a);
  return t;
}

// The departure leaves the tower's care half a minute after the climb-out,
// and not before it is within a minute of leaving the field's airspace (the
// aircraft would otherwise find that airspace ahead and ask to pass it).
double UpwindTime(const FlightPath* p, Airport* home) {
  double when = PathEndTime(p);
  for (int32_t i = 1; i <= PathMarkCount(p); ++i)
    if ((PlaceGetId(PathMarkPlace(p, i)) & 0xF000) == kPatternUpwind) {
      when = PathMarkTime(p, i) + 30.0;
      break;
    }
  const AirspaceFacility* f = AirspaceFind(p, 0);
  if (f && f->airport == home) when = std::max(when, AirspaceExitTime(p, 0) - 60.0);
  AirspaceReset();
  return std::min(when, PathEndTime(p));
}

// The circuit's end (short final): the aircraft decides what comes next and
// the tower builds it on.
void PatternEnd(AiAircraft* a) {
  AiAircraftNextState(a);
  Airport* at = a->AgentGetAirport() ? a->AgentGetAirport() : a->home;
  const bool depart = a->state == 5;
  TowerTrack t = Track(a, at, depart ? static_cast<uint16_t>(kAiDepart | (a->intent & 0xF)) : a->intent);
  Build(a, &t, false);
  if (!t.runway) {
    TowerTrackFree(&t);
    a->AgentForget(a);
    return;
  }
  if (depart) TowerBuildRoute(&t);
  else TowerBuildLegs(&t, kPatternShortFinal);
  Take(a, t.path);
  t.path = nullptr;
  TowerTrackFree(&t);
  AiStatsBump(a->state == 7 ? kLandings : kTouchAndGos, a);
  if (a->state == 4) Later(a, Fire<kPatternEnd>, Until(PathEndTime(a->path) - 5.0));
  else if (a->state == 5) Later(a, Fire<kAct>, Until(UpwindTime(a->path, a->home)));
  else Later(a, Fire<kAct>, Until(PathEndTime(a->path)));
}

// Taxi in: a route from the runway exit to a parking spot; parked, the
// ground lets the aircraft go.
void TaxiIn(AiAircraft* a) {
  AtcController* ground = AirportGetGround(a->home);
  if (!ground || !ground->graph) {
    Later(a, Fire<kParked>, 30.0);
    return;
  }
  double p[3] = {};
  a->Position(p);
  const float here[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
  const uint32_t from = TaxiGraphFind(ground->graph, here);
  int32_t to = DensityPickPlaceFor(ground, AiAircraftType(a), a->category);
  if (to < 0 && !ground->graph->spots.empty()) to = static_cast<int32_t>(kTaxiNode) | ground->graph->spots[0].node;
  FlightPath* route = to >= 0 ? TimeRoute(TaxiGraphRoute(ground->graph, from, static_cast<uint32_t>(to))) : nullptr;
  if (route && !route->segments.empty()) Take(a, route);
  else PathFree(route);
  Later(a, Fire<kParked>, Until(PathEndTime(a->AgentGetPath())) + 30.0);
}

template <int E>
void Fire(void* data) {
  AiAircraft* a = Untag(data);
  if (!a || a->forgotten) return;
  switch (E) {
    case kToTower: a->AgentHearFrequencyChange(); break;
    case kPatternEnd: PatternEnd(a); break;
    case kAct: AiAircraftAct(a); break;
    case kAdvance: AiAircraftAdvance(a); break;
    case kParked: a->AgentForget(a); break;
    default: break;
  }
}

}  // namespace

void AiClearanceStandin(AiAircraft* a, int32_t call) {
  StandinLogOnce("AiClearanceStandin", kArea);
  switch (call) {
    case 2: {  // take-off: circuits or the departure
      TowerTrack t = Track(a, a->home, a->intent);
      Build(a, &t, true);
      if (!t.runway) {
        TowerTrackFree(&t);
        break;
      }
      AiStatsBump(kTakeoffClearances, a);
      if (a->intent == kAiClosedTraffic) TowerBuildLegs(&t, kPatternTouchdown);
      else TowerBuildRoute(&t);
      Take(a, t.path);
      t.path = nullptr;
      TowerTrackFree(&t);
      if (a->intent == kAiClosedTraffic) Later(a, Fire<kPatternEnd>, Until(PathEndTime(a->path) - 5.0));
      else Later(a, Fire<kToTower>, Until(UpwindTime(a->path, a->home)));
      break;
    }
    case 3: {  // entry: the tower's pattern to the runway
      Airport* at = a->AgentGetAirport() ? a->AgentGetAirport() : a->home;
      TowerTrack t = Track(a, at, a->intent);
      Build(a, &t, false);
      if (!t.runway) {
        TowerTrackFree(&t);
        break;
      }
      TowerBuildRoute(&t);
      Take(a, t.path);
      t.path = nullptr;
      TowerTrackFree(&t);
      Later(a, Fire<kPatternEnd>, Until(PathEndTime(a->path) - 5.0));
      break;
    }
    case 6:  // the unicom report: traffic advised, the entry follows
    case 8:  // radar: vectors given
      Later(a, Fire<kAdvance>, 15.0);
      break;
    case 7: TaxiIn(a); break;
    default: break;
  }
}
