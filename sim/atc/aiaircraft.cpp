/*
 * Runs computer-flown aircraft through a state machine of radio calls and flight paths.
 * AiAircraftAct carries out the current state, AiAircraftNextState chooses the next one partly by
 * chance, and AiAircraftAdvance does both from a timer. In between, the Agent callbacks for what
 * is heard on the radio move the aircraft on. AiAircraftCreate must come before AiAircraftStart,
 * and AgentForget ends the life of the aircraft. The path flown is the controller's while it holds
 * one, else the aircraft's own, so AiAircraftSetController copies it over at a handover.
 */
#include "atc/aiaircraft.h"

#include <cmath>

#include "aircraft/aimodel.h"
#include "atc/aiplan.h"
#include "atc/airport.h"
#include "atc/airspace.h"
#include "atc/aistats.h"
#include "atc/controller.h"
#include "atc/density.h"
#include "atc/path.h"
#include "atc/radio.h"
#include "atc/random.h"
#include "atc/runway.h"
#include "atc/squawk.h"
#include "atc/step.h"
#include "atc/tower.h"
#include "config/config.h"

namespace {

// The hooks to the rest of the simulation. Each may be empty and is tested before it is called.
AiAircraftWorld g_world;

constexpr double kDeg = 180.0 / 3.14159265358979323846;

// Slot numbers for AiStatsBump. They have gaps, so an entry must keep its explicit value.
enum Stat {
  kPracticePlanes = 0,
  kDirectPlanes = 1,
  kTransportPlanes = 2,
  kCreationsAttempted = 3,
  kCreations = 4,
  kDeletions = 5,
  kAtisReceived = 6,
  kTaxiRunwayRequests = 7,
  kTaxiToParkRequests = 8,
  kTakeoffRequests = 13,
  kTowerEntryRequests = 20,
  kPositionReports = 22,
  kVectorsDirectRequests = 29,
  kVectorsIlsRequests = 30,
  kTrafficAdvisoriesRequests = 31,
  kRadarEntryRequests = 32,
  kVfrSegments = 42,
};

void Bump(int stat, const AiAircraft* a) { AiStatsBump(stat, a); }
uint32_t Lagged() { return static_cast<uint32_t>(RandomLagged()); }
// A fresh draw modulo 100, for the probabilities.
int32_t R() { return static_cast<int32_t>(Lagged() % 100u); }
// A draw below 2^31 becomes a fraction from 0 up to but not including 1.
double Unit() { return static_cast<double>(Lagged()) * (1.0 / 2147483648.0); }

void Changed(AiAircraft* a) {
  if (g_world.changed) g_world.changed(a);
}
void Called(AiAircraft* a, int32_t call) {
  if (g_world.called) g_world.called(a, call);
}

int32_t ReadProbability(const char* key, int32_t fallback) {
  char text[32];
  if (!config_get_raw(key, text, sizeof text)) return fallback;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // Text without a leading number gives the fallback; text after the number is ignored, so "45x"
  // reads as 45. The value is not limited to 0 to 100.
  return end == text ? fallback : static_cast<int32_t>(v);
}

RadioAgent* AgentOf(AtcController* c) { return ControllerAgent(c); }

// Runs the next step at once, or later.
void ActLater(AiAircraft* a, double seconds) { AtcAfter(AiAircraftAdvance, a, seconds); }
// Carries out the state the aircraft is already in, for callers that have moved it on themselves.
// As a timer it is separate from AiAircraftAdvance, so both have to be cancelled.
void ActOnly(void* data) { AiAircraftAct(static_cast<AiAircraft*>(data)); }

// The airport the aircraft is arriving at: the next airspace's, else home.
Airport* ArrivalAirport(const AiAircraft* a) {
  if (a->nextAirspace && a->nextAirspace->airport) return a->nextAirspace->airport;
  return a->home;
}

void Clicks(AiAircraft* a) {
  const int32_t phase = g_world.timeOfDayPhase ? g_world.timeOfDayPhase() : 2;
  // Without the time-of-day hook the phase counts as 2 and no clicks are sent.
  if (phase == 2 || !a->controller || a->controller->AgentGetKind() != kAgentKindUnicom) return;
  if (RadioChannel* ch = a->controller->AgentGetChannel()) RadioClicks(ch, a, RadioEveryone(), 12, 5);
}

RunwayEnd* LastMarkRunway(const FlightPath* path) {
  const PlaceHandle* last = path ? PathMarkLastPlace(path) : nullptr;
  return last ? PlaceGetRunway(last) : nullptr;
}

// A position report in two runs: the first asks for a turn on the channel and returns, the next
// finds the counter at 1 and speaks. Without a channel the first run goes straight on.
int32_t ReportStep(ScheduledStep* step) {
  auto* a = static_cast<AiAircraft*>(step->data);
  const int32_t at = step->counter++;
  RadioChannel* ch = a->controller ? a->controller->AgentGetChannel() : nullptr;
  // The tower asks for the report as its point becomes the next mark, and
  // wants it once the aircraft is there: until then the report waits, looked
  // at every second while a mark of that point's kind is still the one ahead.
  if (a->controller && a->reportPlace != 0 && !a->controller->AgentIsExpecting(a)) {
    const FlightPath* p = a->AgentGetPath();
    // Only the top four bits, the kind of place, are compared: 0x3012 and 0x3005 match.
    if (p && PathHasMarks(p) && (PlaceGetId(PathMarkFirstPlace(p)) & 0xF000) == (a->reportPlace & 0xF000)) {
      // The counter goes back to 0 so that the run after the wait still asks for its turn.
      step->counter = 0;
      StepResumeAfter(step, 1.0);
      return 0;
    }
  }
  if (at == 0 && ch) {
    RadioRequestTurn(ch, step, 12, false, nullptr, nullptr);
    return 0;
  }
  // Released before the report is made, so that AgentReportRequested can accept a new one.
  a->radioBusy = 0;
  a->reportPlace = 0;
  if (a->controller && a->controller->AgentIsExpecting(a)) {
    Bump(kPositionReports, a);
    const bool cleared = a->controller->AgentIsLandingCleared(a);
    // Moving on first may change the intent, for instance from closed traffic to a full stop, and
    // the report below then carries the new one. Without a clearance it carries 0.
    if (cleared) AiAircraftNextState(a);
    // A touch-and-go before leaving carries its quadrant in the low bits: it
    // reports as the others do.
    const uint16_t i = a->intent;
    const uint16_t kind = i & 0x1F0;
    if (kind == kAiClosedTraffic || kind == kAiFullStop || kind == kAiTouchAndGo || kind == kAiTouchAndGoDepart)
      AircraftPositionReport(a, PathMarkFirstPlace(a->AgentGetPath()), cleared ? i : 0);
  }
  StepEnd(step);
  return 0;
}

}  // namespace

void AiAircraftSetWorld(const AiAircraftWorld& world) { g_world = world; }
const AiAircraftWorld& AiAircraftGetWorld() { return g_world; }

AiAircraft::AiAircraft() = default;
// Timers and steps hold a bare pointer to the aircraft, so they are cancelled before its memory
// goes. The route and the path are owned and freed here.
AiAircraft::~AiAircraft() {
  AtcCancel(AiAircraftAdvance, this);
  AtcCancel(ActOnly, this);
  StepCancelData(this);
  AiPlanRouteFree(route);
  PathFree(path);
}

// False without a path or with an empty one, and out is then left unchanged.
bool AiAircraft::Position(double out[3]) const {
  const FlightPath* p = const_cast<AiAircraft*>(this)->AgentGetPath();
  if (!p || p->segments.empty()) return false;
  const Dvec d = PathPositionAt(p, AtcNow());
  out[0] = d.x, out[1] = d.y, out[2] = d.z;
  return true;
}

// A controller that holds no segments for the aircraft holds nothing yet:
// the aircraft keeps flying its own path.
FlightPath* AiAircraft::AgentGetPath() {
  if (controller) {
    FlightPath* p = controller->AgentGetTrafficPath(this);
    if (p && !p->segments.empty()) return p;
  }
  return path;
}

void AiAircraft::AgentHearAtis(int32_t letter) {
  Bump(kAtisReceived, this);
  // Only states 0 and 6 wait for the broadcast; in the others it is merely counted.
  if (state != 0 && state != 6) return;
  // A letter of -2 lets one broadcast go by: the first heard turns it into -1 and the second is
  // taken.
  if (atisLetter == -2) {
    atisLetter = -1;
    return;
  }
  atisLetter = letter;
  AiAircraftNextState(this);
  // The state has already moved, so the timer must only act. AiAircraftAdvance here would skip a
  // state.
  AtcAfter(ActOnly, this, 2.0);
}

void AiAircraft::AgentHearInstruction() { AircraftReadBack(this, 0); }
void AiAircraft::AgentHearTaxiInstruction() { AircraftReadBack(this, 1); }
void AiAircraft::AgentHearFrequencyChange() {
  AiAircraftNextState(this);
  AtcAfter(ActOnly, this, 7.0);
}
void AiAircraft::AgentHearTrafficReport(int32_t) { AircraftTrafficAnswer(this, 1); }
void AiAircraft::AgentReportRequested(PlaceHandle* place) {
  // One report at a time: requests are dropped until ReportStep clears the flag. A null place is
  // kept as 0, which makes the report skip its wait for the mark.
  if (radioBusy) return;
  radioBusy = 1;
  reportPlace = place ? PlaceGetId(place) : 0;
  StepStart(ReportStep, this);
}

double AiAircraft::AgentGetAverage(int32_t index) {
  const FlightPath* p = AgentGetPath();
  if (index >= 0 && index <= 2) {
    const Dvec v = PathVelocityAt(p, AtcNow());
    return index == 0 ? v.x : index == 1 ? v.y : v.z;
  }
  if (index == 3) return PathAttitudeAt(p, AtcNow()).bank;
  return 0.0;
}

namespace {
// Past its path's end (a parked aircraft waiting to be retired) the aircraft
// stands where the path ended: the path's samples are zero there, which put it
// at the region's corner.
bool PastEnd(const FlightPath* p, double now) { return p && !p->points.empty() && now >= PathEndTime(p); }
}  // namespace

// The result points into the aircraft and is overwritten by the next call; the velocity and
// attitude calls work the same way.
const double* AiAircraft::AgentGetWorldPosition() {
  const FlightPath* p = AgentGetPath();
  const double now = AtcNow();
  const Dvec d = PastEnd(p, now) ? PathEndPoint(p) : PathPositionAt(p, now);
  position_[0] = d.x, position_[1] = d.y, position_[2] = d.z;
  return position_;
}
const double* AiAircraft::AgentGetWorldVelocity() {
  const Dvec d = PathVelocityAt(AgentGetPath(), AtcNow());
  velocity_[0] = d.x, velocity_[1] = d.y, velocity_[2] = d.z;
  return velocity_;
}
// Roll, pitch and compass heading, in degrees, for the position component.
const double* AiAircraft::AgentGetWorldAttitude() {
  const FlightPath* p = AgentGetPath();
  const double now = AtcNow();
  // Parked, it keeps the attitude of its last moments (the path's half-width
  // of smoothing before the end).
  const PathAttitude t = PathAttitudeAt(p, PastEnd(p, now) ? PathEndTime(p) - 2.0 : now);
  attitude_[0] = t.bank, attitude_[1] = t.pitch, attitude_[2] = t.heading;
  return attitude_;
}
double AiAircraft::AgentGetPathPower() { return PathPowerAt(AgentGetPath(), AtcNow()); }
double AiAircraft::AgentGetPathPhaseFlag() { return PathPhaseFlagAt(AgentGetPath(), AtcNow()); }

bool AiAircraft::AgentGetCourse(double* degrees) {
  // A negative course means none is set, and the bearing is then taken from the path's end to the
  // route's next point.
  if (course >= 0.0) {
    *degrees = course;
    return true;
  }
  const FlightPath* p = AgentGetPath();
  const Dvec end = p && !p->points.empty() ? PathEndPoint(p) : Dvec{};
  const Dvec next = AiPlanNextPoint(route, p);
  // With x first, atan2 measures from +y towards +x: an offset of 1, 0 gives 90, and -1, 0 gives
  // -90, which becomes 270.
  double b = kDeg * std::atan2(next.x - end.x, next.y - end.y);
  if (b < 0.0) b += 360.0;
  *degrees = b;
  return true;
}

void AiAircraft::AgentForget(RadioAgent* agent) {
  if (agent != controller && agent != this) return;
  // The controller is told to forget the aircraft further down and may call back, so a second
  // entry must do nothing. For the same reason controller is cleared before that call.
  if (forgotten) return;
  forgotten = true;
  Bump(kDeletions, this);
  if (controller) {
    RadioAgent* c = controller;
    controller = nullptr;
    c->AgentForget(this);
    if (RadioChannel* ch = c->AgentGetChannel()) RadioChannelLeave(ch, this);
  }
  AtcCancel(AiAircraftAdvance, this);
  AtcCancel(ActOnly, this);
  StepCancelData(this);
  SquawkRelease(squawk);
  PathFree(path);
  path = nullptr;
  if (g_world.listRemove) g_world.listRemove(this);
  state = 9;  // gone: the trace's last word on it
  Changed(this);
  // Comes last, because the steps above still use the aircraft's members.
  if (g_world.deleteObject) g_world.deleteObject(this);
}

double AiAircraft::AgentGetAssignedAltitude(RadioAgent*) {
  // Without a route this is the altitude that state 5 climbs to.
  return route ? AiPlanCruiseAltitude(route, AgentGetPath()) : 9144.0;
}

void AiAircraft::AgentHearSquawk(RadioAgent*, int32_t code) {
  // The code held until now is given back before the new one replaces it.
  SquawkRelease(squawk);
  squawk = static_cast<int16_t>(code);
  AircraftReadBack(this, 2);
}

bool AiAircraft::AgentIsOnGround() {
  const Airport* a = AgentGetAirport();
  double p[3];
  // An aircraft without a path counts as on the ground.
  if (!Position(p)) return true;
  return p[2] < (a ? AirportGetElevation(a) : 0.0) + 10.0;
}

// Quarters centred on 0, 90, 180 and 270 degrees, numbered 0 to 3. 300 becomes -60 and falls in
// quarter 3. On the boundaries 45 belongs to 0, 135 and -135 to 2, and -45 to 3. One turn at most
// is added or taken off, so the bearing must be within about one turn of the range.
int32_t AiDepartureQuadrant(double b) {
  if (b > 180.0) b -= 360.0;
  if (b <= -180.0) b += 360.0;
  if (b > -45.0 && b <= 45.0) return 0;
  if (b > 45.0 && b < 135.0) return 1;
  if (b <= -135.0 || b >= 135.0) return 2;
  return 3;
}

// A weighted draw among the voices in range, leaving out the player's. The weights need not add up
// to 1: with 1 and 3, a draw of 0.2 becomes 0.8 and picks the first, while 0.5 becomes 2 and picks
// the second. An empty pool gives voice 0.
int32_t AiAircraftPickVoice() {
  std::vector<std::pair<int32_t, double>> voices;
  if (g_world.voices) voices = g_world.voices();
  const int32_t player = g_world.playerVoice ? g_world.playerVoice() : -1;
  double total = 0.0;
  std::vector<std::pair<int32_t, double>> pool;
  for (const auto& v : voices)
    if (v.first != player && v.first >= 0 && v.first <= kAgentVoiceMax) {
      pool.push_back(v);
      total += v.second;
    }
  double t = Unit() * total;
  if (pool.empty()) return 0;
  // The last voice is not tested but returned below, so rounding cannot leave the draw without a
  // result.
  for (size_t i = 0; i + 1 < pool.size(); ++i) {
    t -= pool[i].second;
    if (t < 0.0) return pool[i].first;
  }
  return pool.back().first;
}

AiAircraft* AiAircraftCreate(WorldObject* owner, int32_t category, int32_t model) {
  auto* a = new AiAircraft;
  Bump(kCreationsAttempted, a);
  a->owner = owner;
  a->model = model;
  a->probRemain = ReadProbability("aiplane_prob_remain_in_pattern", 60);
  a->probTouchLand = ReadProbability("aiplane_prob_touch_and_go_land", 20);
  a->probTouchDepart = ReadProbability("aiplane_prob_touch_and_go_depart", 20);
  a->probForTouch = ReadProbability("aiplane_prob_for_touch_and_gos", 40);
  a->probForTouchDeparting = ReadProbability("aiplane_prob_for_touch_and_go_departing", 40);
  a->category = static_cast<uint8_t>(category);
  a->voice = AiAircraftPickVoice();
  // No fixed course; AiAircraftChooseDestination sets one for transports.
  a->course = -1.0;
  a->AircraftAgentInit();
  return a;
}

// Takes ownership of path. False means that the aircraft has been forgotten and must not be used
// as a running one.
bool AiAircraftStart(AiAircraft* a, Airport* home, FlightPath* path) {
  a->home = home;
  PathFree(a->path);
  a->path = path;
  a->state = 0;
  a->radioBusy = 0;
  Bump(kCreations, a);
  Bump(a->category == kAiPractice ? kPracticePlanes : a->category == kAiDirect ? kDirectPlanes : kTransportPlanes, a);
  Changed(a);
  AiAircraftAct(a);
  if (a->forgotten) return false;
  // A nonzero remainder counts as true, so 29 of 30 practice aircraft and 8 of 9 direct ones get
  // approach 3. Two thirds of the rest of these get 2, the others 1: for practice aircraft that is
  // 1 in 45 and 1 in 90. AiAircraftChooseDestination may still turn 1 into 0.
  if ((a->category == kAiPractice && Lagged() % 30u) || (a->category == kAiDirect && Lagged() % 9u))
    a->approach = 3;
  else if (a->category <= kAiDirect && Lagged() % 3u)
    a->approach = 2;
  else
    a->approach = 1;
  const bool chosen = AiAircraftChooseDestination(a);
  // Listed even when no destination was found, since AgentForget takes it off the list again.
  if (g_world.listAdd) g_world.listAdd(a);
  if (!chosen) {
    a->AgentForget(a);
    return false;
  }
  return true;
}

void AiAircraftSetController(AiAircraft* a, RadioAgent* c) {
  // Pending timers and steps belong to the old controller's dialogue and are dropped. Anything
  // scheduled for the aircraft must therefore be scheduled after this call.
  AtcCancel(AiAircraftAdvance, a);
  AtcCancel(ActOnly, a);
  StepCancelData(a);
  if (RadioAgent* old = a->controller) {
    FlightPath* held = old->AgentGetTrafficPath(a);
    // The old controller's path is copied while it is still held, so that the aircraft flies on
    // along it after the removal below.
    if (held && !held->segments.empty()) {
      PathFree(a->path);
      a->path = PathCopy(held);
    }
    // Cleared before the removal, so that AgentGetPath already answers with the aircraft's own
    // path.
    a->controller = nullptr;
    old->AgentRemoveTraffic(a);
    if (RadioChannel* ch = old->AgentGetChannel()) RadioChannelLeave(ch, a);
  }
  a->controller = c;
  if (c) {
    c->AgentAddTraffic(a);
    if (RadioChannel* ch = c->AgentGetChannel()) RadioChannelJoin(ch, a);
  }
  if (g_world.controllerChanged) g_world.controllerChanged(a, c ? c->AgentGetFrequency() : 0.0);
}

// Transports get a random course and no destination. Others get a route to an airport other than
// home with a usable landing runway, or false after five draws without one.
bool AiAircraftChooseDestination(AiAircraft* a) {
  if (a->category == kAiTransport) {
    a->course = Unit() * 360.0;
    return true;
  }
  Airport* destination = nullptr;
  for (int tries = 0; tries < 5 && !destination; ++tries) {
    AtcController* ground = DensityPickDestinationFor(AiAircraftType(a), a->category);
    Airport* d = ground ? AgentGetAirport(ground) : nullptr;
    if (!d || d == a->home || !AirportBestLandingRunway(d, reinterpret_cast<const Agent*>(a))) continue;
    destination = d;
  }
  if (!destination) return false;
  // The old route is given up only once a destination is found, so a failed draw leaves it in
  // place.
  AiPlanRouteFree(a->route);
  a->route = AiPlanFindRouteByIndex(AirportIndexOf(a->home), AirportIndexOf(destination));
  // No route to the destination: refused like one without a landing runway.
  if (!a->route) return false;
  // Approaches 0 and 1 are settled anew for each destination by whether it has an ILS runway; 2
  // and 3 stay as drawn.
  if (a->approach <= 1)
    a->approach = AirportBestIlsRunway(destination, reinterpret_cast<const Agent*>(a)) ? 0 : 1;
  float from[3], to[3];
  AirportGetCenter(a->home, from);
  AirportGetCenter(destination, to);
  const double b = kDeg * std::atan2(static_cast<double>(to[0] - from[0]), static_cast<double>(to[1] - from[1]));
  // Only the low four bits are replaced, so the kind of intent set by the caller survives. A
  // destination at bearing 90 puts 1 there.
  a->intent = static_cast<uint16_t>((a->intent & ~0xFu) | static_cast<uint16_t>(AiDepartureQuadrant(b)));
  return true;
}

void AiAircraftAct(AiAircraft* a) {
  if (a->forgotten) return;
  if (a->voice >= 15) a->voice -= 15;
  switch (a->state) {
    case 0: {
      RadioAgent* atis = AgentOf(AirportGetAtis(a->home));
      // With a broadcast to listen to, the aircraft waits in state 0 until AgentHearAtis moves it.
      // Without one it takes the letter 'a' and goes on to state 1 in the same call.
      if (atis && atis->AgentGetKind() == kAgentKindAtis && atis->AgentGetChannel()) {
        AiAircraftSetController(a, atis);
      } else {
        a->atisLetter = 'a';
        AiAircraftNextState(a);
        AiAircraftAct(a);
      }
      break;
    }
    case 1: {
      Bump(kTaxiRunwayRequests, a);
      AiAircraftSetController(a, AgentOf(AirportGetGround(a->home)));
      Clicks(a);
      // Fetched after the change of controller, because AgentGetPath may now answer with the path
      // the ground controller holds.
      const FlightPath* p = a->AgentGetPath();
      AircraftTaxiReady(a, p ? PathMarkFirstPlace(p) : nullptr, LastMarkRunway(p));
      Called(a, 1);
      break;
    }
    case 2: {
      Bump(kTakeoffRequests, a);
      AiAircraftSetController(a, AgentOf(AirportGetTower(a->home)));
      RunwayEnd* runway = LastMarkRunway(a->AgentGetPath());
      if (!runway) runway = AirportBestTakeoffRunway(a->home, reinterpret_cast<const Agent*>(a));
      // Must come before the request: this step chooses between staying in the pattern and
      // departing, and the request passes that intent on.
      AiAircraftNextState(a);
      AircraftTakeoffRequest(a, a->intent, runway);
      Called(a, 2);
      break;
    }
    case 3: {
      Airport* at = ArrivalAirport(a);
      RadioAgent* tower = AgentOf(AirportGetTower(at));
      // An aircraft that means to land is dropped when the tower is full: with a cap of 4, a count
      // of 6 gives 5 and ends it, a count of 5 does not. Transits are exempt.
      if ((a->intent & 0x1F0) != kAiTransit && tower &&
          tower->AgentCountDepartures() - 1 > AirportGetPatternCap(at)) {
        a->AgentForget(a);
        return;
      }
      Bump(kTowerEntryRequests, a);
      AiAircraftSetController(a, tower);
      AircraftEntryRequest(a, a->intent);
      Called(a, 3);
      break;
    }
    // Nothing to do here: ReportStep or a frequency change moves the aircraft on.
    case 4: break;
    case 5: {
      Bump(kVfrSegments, a);
      // Letting the controller go first copies its path into a->path, which the lines below cut
      // and extend.
      AiAircraftSetController(a, nullptr);
      if (!a->path) a->path = PathCreate();
      PathTrimAfterNow(a->path);
      if (a->route) {
        AiPlanBuildPath(a->route, a->path, a->model);
        const int32_t d = AiPlanRouteDestinationIndex(a->route);
        // The destination becomes home from here on, so AiAircraftPlanAirspace recognises it as
        // the place to arrive.
        if (Airport* dest = AirportEnvGet().byIndex ? AirportEnvGet().byIndex(d) : nullptr) a->home = dest;
      } else {
        // The model goes above the low eight bits and 2 below: model 5 gives 0x502.
        PathAddTurnToTrackShortest(a->path, static_cast<uint32_t>(a->model) << 8 | 2, a->course);
        PathAddStraightDistance(a->path, static_cast<uint32_t>(a->model) << 8 | 2, 32186.88);
        PathClimbToAltitude(a->path, 9144.0);
      }
      // Must stay after AiAircraftSetController, which would cancel the timer this call sets.
      AiAircraftPlanAirspace(a);
      break;
    }
    case 6: {
      Airport* at = ArrivalAirport(a);
      AiAircraftSetController(a, AgentOf(AirportGetAtis(at)));
      // A unicom is called at once, where an ATIS would be listened to first.
      if (a->controller && a->controller->AgentGetKind() == kAgentKindUnicom) {
        a->atisLetter = 0;
        AircraftUnicomReport(a);
        Called(a, 6);
        if (at == a->home) Clicks(a);
      }
      break;
    }
    case 7:
      Bump(kTaxiToParkRequests, a);
      AiAircraftSetController(a, AgentOf(AirportGetGround(a->home)));
      AircraftTaxiRequest(a);
      Called(a, 7);
      break;
    case 8: {
      Airport* at = ArrivalAirport(a);
      AiAircraftSetController(a, AgentOf(AirportGetRadar(at)));
      Bump(kRadarEntryRequests, a);
      // The second draw is made only for transports whose first one was odd, so they take the
      // raised voice in 39 of 40 cases and the others in half.
      if (Lagged() % 2u == 0 || (a->category == kAiTransport && Lagged() % 20u)) a->voice += 15;
      if (a->course < 0.0) {
        if (a->approach == 0) {
          Bump(kVectorsIlsRequests, a);
          AircraftRadarRequest(a, 768, at);
        } else if (a->approach == 1) {
          Bump(kVectorsDirectRequests, a);
          AircraftRadarRequest(a, 512, at);
        } else {
          Bump(kTrafficAdvisoriesRequests, a);
          AircraftRadarRequest(a, 256, at);
        }
      } else {
        a->voice += 15;
        Bump(kVectorsDirectRequests, a);
        AircraftRadarRequest(a, 512, nullptr);
      }
      Called(a, 8);
      break;
    }
    default: break;
  }
}

void AiAircraftNextState(AiAircraft* a) {
  // The intent's kind is set first, because choosing the destination then fills in its low bits.
  auto newDestination = [a]() {
    a->intent = kAiTouchAndGoDepart;
    AiAircraftChooseDestination(a);
  };
  switch (a->state) {
    case 0: a->state = 1; break;
    case 1: a->state = 2; break;
    case 2:
      a->state = 4;
      a->intent = static_cast<uint16_t>(a->category == kAiPractice && R() <= a->probRemain
                                             ? kAiClosedTraffic
                                             : kAiDepart | (a->intent & 0xF));
      break;
    case 3:
    case 4: {
      a->state = 4;
      const uint16_t i = a->intent & 0x1F0;
      if (i == kAiClosedTraffic || i == kAiTouchAndGo) {
        // A second draw is made only if the first fails. At 20 and 20, a fifth stop, 64 in 100 go
        // round again and 16 in 100 leave for a new destination.
        if (R() < a->probTouchLand) a->intent = kAiFullStop;
        else if (R() >= a->probTouchDepart) a->intent = kAiTouchAndGo;
        else newDestination();
      } else if (i == kAiDepart || i == kAiTouchAndGoDepart || i == kAiTransit) {
        a->state = 5;
      } else if (i == kAiFullStop || i == kAiStraightInIls) {
        a->state = 7;
      }
      break;
    }
    case 5: {
      const char c = a->nextAirspace ? a->nextAirspace->cls : 0;
      // Classes B, C and X are entered through radar. Other classes, or no airspace at all, go by
      // way of state 6.
      a->state = (c == 'B' || c == 'C' || c == 'X') ? 8 : 6;
      break;
    }
    case 6: {
      a->state = 3;
      Airport* at = a->nextAirspace ? a->nextAirspace->airport : nullptr;
      // Another airport's airspace is only crossed, so the aircraft asks for a transit.
      if (at && at != a->home) {
        a->intent = kAiTransit;
      } else if (a->category == kAiPractice) {
        // At 40 and 40 this gives 40 in 100 touch-and-goes, 36 full stops and 24 departures to a
        // new destination.
        if (R() < a->probForTouch) a->intent = kAiTouchAndGo;
        else if (R() >= a->probForTouchDeparting) a->intent = kAiFullStop;
        else newDestination();
      } else {
        a->intent = kAiFullStop;
      }
      break;
    }
    case 8:
      // The first radar contact of a transport only ends its fixed course. It stays in state 8, so
      // the next action asks radar again, now by its approach.
      if (a->category == kAiTransport && a->course >= 0.0) {
        a->course = -1.0;
        break;
      }
      if (a->approach == 0) {
        a->state = 3;
        a->intent = kAiStraightInIls;
      } else {
        a->state = 6;
      }
      // With the airspace gone, ArrivalAirport falls back on home.
      a->nextAirspace = nullptr;
      break;
    default: break;
  }
  Changed(a);
}

void AiAircraftAdvance(void* data) {
  auto* a = static_cast<AiAircraft*>(data);
  if (a->forgotten) return;
  AiAircraftNextState(a);
  AiAircraftAct(a);
}

// Walks the airspaces in the path's order, picks the one to contact next and sets the time for
// doing so. Home's is taken whenever it is reached.
void AiAircraftPlanAirspace(AiAircraft* a) {
  const FlightPath* p = a->AgentGetPath();
  AirspaceReset();
  const AirspaceFacility* found = nullptr;
  int32_t n = 0;
  double before = -1.0;  // when the path leaves the entry before the one found
  for (;; ++n) {
    const AirspaceFacility* f = AirspaceAt(p, n);
    if (!f || !f->airport) break;
    if (f->airport == a->home) {
      found = f;
      break;
    }
    const double exit = AirspaceExitTime(p, n);
    // An airspace the path leaves within 90 seconds is passed over.
    if (exit - AtcNow() < 90.0) {
      before = exit;
      continue;
    }
    // With approach 3 only classes B, C and D are worth a call.
    if (f->cls == 'B' || f->cls == 'C' || f->cls == 'D' || a->approach != 3) {
      found = f;
      break;
    }
    before = exit;
  }
  a->nextAirspace = found;
  // If the first airspace is the one, there is no earlier one to leave and the aircraft moves on
  // at once.
  if (found && n == 0) {
    AiAircraftAdvance(a);
    return;
  }
  // Two minutes before the path leaves the airspace ahead of the chosen one, or before its end if
  // none was chosen. At time 1000 an exit at 1300 gives 1180, a wait of 180 seconds; an exit at
  // 1050 gives 930, which is raised to now.
  double when = (found ? (before >= 0.0 ? before : AtcNow()) : PathEndTime(p)) - 120.0;
  const double now = AtcNow();
  if (when < now) when = now;
  ActLater(a, when - now);
}

int32_t AiAircraftType(const AiAircraft* a) { return g_world.aircraftType ? g_world.aircraftType(a) : 0; }

// The squared distance, which saves a root when distances are only compared. It is also 0 when
// either position is unknown.
double AiDistance2(RadioAgent* a, RadioAgent* b) {
  double p[3] = {}, q[3] = {};
  if (!a || !b || !a->Position(p) || !b->Position(q)) return 0.0;
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return dx * dx + dy * dy + dz * dz;
}
