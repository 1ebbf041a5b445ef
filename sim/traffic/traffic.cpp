#include "traffic/traffic.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "aircraft/aimodel.h"
#include "aircraft/body.h"
#include "aircraft/camera.h"
#include "atc/aiaircraft.h"
#include "atc/aiplan.h"
#include "atc/airport.h"
#include "atc/airporttrace.h"
#include "atc/airspace.h"
#include "atc/aistats.h"
#include "atc/aitraffic.h"
#include "atc/controller.h"
#include "atc/density.h"
#include "atc/ground.h"
#include "atc/path.h"
#include "atc/radar.h"
#include "atc/radio.h"
#include "atc/runway.h"
#include "atc/step.h"
#include "audio/flsndmgr.h"
#include "audio/sndworld.h"
#include "audio/voicemgr.h"
#include "config/config.h"
#include "platform/trace.h"
#include "radio/pilot.h"
#include "radio/radioworld.h"
#include "shell/gametime.h"
#include "terrain/ground.h"
#include "world/objfact.h"
#include "world/objpos.h"
#include "world/regionmap.h"
#include "world/regions.h"
#include "world/worldcond.h"

namespace {

// The agent component (slot 6) of a computer-flown aircraft's object.
struct AiComponent {
  ObjComponent base;
  AiAircraft* aircraft;
};
void DestroyAi(ObjComponent* c) {
  auto* a = reinterpret_cast<AiComponent*>(c);
  AiListRemove(a->aircraft);
  delete a->aircraft;
  delete a;
}
const ObjCompOps kAiOps = {DestroyAi, nullptr, nullptr, nullptr};

AiAircraft* Of(ObjComponent* c) {
  return c && c->ops == &kAiOps ? reinterpret_cast<AiComponent*>(c)->aircraft : nullptr;
}

bool g_running = false;

void TraceState(AiAircraft* a) {
  if (!platform::TraceEnabled()) return;
  const RadioAgent* c = a->controller;
  platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "ai_state",
                      "id=%d time=%.1f state=%d intent=0x%02x category=%d controller=%d kind=%d home=%s", a->Id(),
                      SchedTime(), a->state, a->intent, a->category, c ? c->Id() : 0, c ? c->AgentGetKind() : 0,
                      a->home ? AirportGetIdent(a->home) : "-");
}

void DeleteObject(AiAircraft* a) {
  // While its factory is still making it the object is not the aircraft's
  // yet: the factory deletes both.
  if (a->owner && Of(a->owner->components[kObjSlotAgent]) == a) ObjectDelete(a->owner->id);
}

std::vector<std::pair<int32_t, double>> Voices() {
  std::vector<std::pair<int32_t, double>> out;
  if (FlightSoundManager* m = SoundManagerCurrent())
    for (const VoiceListEntry& e : VoiceListVoices(m)) out.push_back({e.voice, static_cast<double>(e.value)});
  return out;
}
int32_t PlayerVoice() {
  RadioAgent* p = PilotCurrent();
  return p ? p->AgentGetVoice() : -1;
}

// The radio heard follows the viewed aircraft.
void ControllerChanged(AiAircraft* a, double mhz) {
  ObjComponent* cam = CameraCurrent();
  FlightSoundManager* m = SoundManagerCurrent();
  if (!cam || !m || !a->owner) return;
  if (CamGetTarget(cam) == ObjPos(a->owner)) VoiceSetRadioFrequency(m, static_cast<float>(mhz));
}

void ListAdd(RadioAgent* agent) { AiListAdd(agent); }

int32_t AircraftType(const AiAircraft* a) {
  auto* name = a->owner ? reinterpret_cast<ObjName*>(a->owner->components[kObjSlotName]) : nullptr;
  return name ? name->nameSoundGroup : 0;
}

void InstallAircraftWorld() {
  AiAircraftWorld w;
  w.deleteObject = DeleteObject;
  w.voices = Voices;
  w.playerVoice = PlayerVoice;
  w.timeOfDayPhase = TimeOfDayPhase;
  w.controllerChanged = ControllerChanged;
  w.listAdd = ListAdd;
  w.listRemove = AiListRemove;
  w.aircraftType = AircraftType;
  w.changed = TraceState;
  AiAircraftSetWorld(w);
}

// The ground controller as the agent factory of the aircraft made at its
// spots: the ground's launch makes the aircraft on the object being made.
struct GroundFactory {
  AgentFactory base;
  AtcController* ground;
  int32_t model;
};
WorldObject* g_making = nullptr;
ObjComponent* Launch(AgentFactory* f, WorldObject* o, int32_t place, int32_t category, ObjName*) {
  auto* g = reinterpret_cast<GroundFactory*>(f);
  PlaceHandle* start = PlaceNew(&g->ground->owner, static_cast<uint32_t>(place));
  g_making = o;
  RadioAgent* agent = GroundLaunch(g->ground, g->model, start, category);
  g_making = nullptr;
  PlaceFree(start);
  auto* a = dynamic_cast<AiAircraft*>(agent);
  if (!a) return nullptr;
  auto* c = new AiComponent{{&kAiOps, o}, a};
  return &c->base;
}
void CreateAiPlane(int32_t kind, int32_t group, int32_t number, AtcController* ground, int32_t place,
                   int32_t category, int32_t modelId) {
  GroundFactory f{{Launch}, ground, kind};
  ObjectCreateAiPlane(kind, group, number, &f.base, place, category, modelId);
}
RadioAgent* GroundCreateAircraft(int32_t model, const PlaceHandle*, int32_t kind, RadioAgent*) {
  return AiAircraftCreate(g_making, kind, model);
}
// The aircraft starts on a copy: one that cannot start has forgotten (and
// freed) its path, and the ground frees the route it keeps.
bool GroundHandRoute(RadioAgent* agent, FlightPath* route) {
  auto* a = dynamic_cast<AiAircraft*>(agent);
  if (!a) return false;
  // The route's places are its ground's (a place's owner is its controller).
  Airport* home = nullptr;
  if (const PlaceHandle* first = PathMarkFirstPlace(route))
    if (auto* c = reinterpret_cast<AtcController*>(PlaceGetOwner(first))) home = AgentGetAirport(c);
  if (!AiAircraftStart(a, home, PathCopy(route))) return false;
  PathFree(route);
  return true;
}
void GroundDestroyAircraft(RadioAgent* agent) { delete agent; }

int DensityAfter(void (*fn)(void*), double seconds) { return SchedAfter(fn, nullptr, seconds); }
void DensityCancel(void (*fn)(void*)) { SchedCancel(fn, nullptr); }

void StuckCheck(void*) {
  SchedAfter(StuckCheck, nullptr, 300.0);
  AiStuckCheck();
}

// The warm-up's marks: every aircraft's position each 20 s of it. They are
// drawn once, when it is over, with the bar: the warm-up presents that one
// picture and no other frame.
std::vector<std::array<float, 3>> g_marks;

void WarmupPaint(void*) {
  SchedAfter(WarmupPaint, nullptr, 20.0);
  for (AiListEntry* e = AiListFirst(); e; e = e->next) {
    double p[3];
    if (e->agent->Position(p))
      g_marks.push_back({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
  }
}

void PaintWarmup() {
  RegionMapBeginDraw();
  for (const auto& m : g_marks) RegionMapMarkPosition(m.data());
  RegionMapDrawProgress();
  RegionMapEndDraw();
  g_marks.clear();
}

// One line per aircraft and frame.
void FrameTrace(void*) {
  if (!platform::TraceEnabled()) return;
  for (AiListEntry* e = AiListFirst(); e; e = e->next) {
    auto* a = dynamic_cast<AiAircraft*>(e->agent);
    if (!a) continue;
    const double* p = a->AgentGetWorldPosition();
    const double* v = a->AgentGetWorldVelocity();
    const double* t = a->AgentGetWorldAttitude();
    double heading = std::fmod(90.0 - t[2] + 720.0, 360.0);
    platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "ai",
                        "id=%d object=%u category=%d model=%d state=%d intent=0x%02x controller=%d pos=%.1f,%.1f,%.1f "
                        "heading=%.1f speed=%.2f",
                        a->Id(), a->owner ? a->owner->id : 0u, a->category, a->model, a->state, a->intent,
                        a->controller ? a->controller->Id() : 0, p[0], p[1], p[2], heading,
                        std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
  }
}

// The radar keeps its vectors 1000 ft above the coarse terrain (detail level 2).
double RadarTerrain(double x, double y) {
  const float p[3] = {static_cast<float>(x), static_cast<float>(y), 0.0f};
  return TerrainHeightAtLevel(p, 2);
}

int32_t RunwayClass(const Agent* agent) {
  auto* a = reinterpret_cast<RadioAgent*>(const_cast<Agent*>(agent));
  return a->AgentGetClass();
}
int32_t RunwayModel(const Agent* agent) {
  auto* a = dynamic_cast<AiAircraft*>(reinterpret_cast<RadioAgent*>(const_cast<Agent*>(agent)));
  return a ? a->model : kAiPlayerModel;
}

}  // namespace

void AiInit() {
  float warmup = 1800.0f;
  if (!config_get_value("ai_init_time", kConfigFloat, &warmup)) warmup = 1800.0f;
  AiPlanLoad();
  // The controllers time their routes on the paths' clock: the scheduler's.
  PathUseWorld();
  RadarSetTerrain(RadarTerrain);
  RadioWorldStart();
  AiStatsClear();
  AirspaceLoad();
  InstallAircraftWorld();
  RunwayEnv r = RunwayEnvGet();
  r.aircraftClass = RunwayClass;
  r.aircraftModel = RunwayModel;
  RunwayEnvSet(r);
  for (int32_t i = 0; Airport* a = AirportByIndex(i); ++i) {
    AirportFlightStart(a);
    AirportTraceStart(a);
  }
  if (RadioAgent* pilot = PilotCurrent()) AiListAdd(pilot);
  // The aircraft's bodies answer for their engines (heard as traffic) and
  // gear from their flight paths.
  AiBodySetSources(
      [](WorldObject* o) {
        AiAircraft* a = AiAircraftOfObject(o);
        return a ? static_cast<float>(a->AgentGetPathPower()) : 0.0f;
      },
      [](WorldObject* o) {
        AiAircraft* a = AiAircraftOfObject(o);
        return a ? static_cast<float>(a->AgentGetPathPhaseFlag()) : 0.0f;
      });
  GroundTraffic traffic;
  traffic.create = GroundCreateAircraft;
  traffic.takeRoute = GroundHandRoute;
  traffic.destroy = GroundDestroyAircraft;
  GroundSetTraffic(traffic);
  DensitySetWorld({DensityAfter, DensityCancel, CreateAiPlane});
  DensityStart(true);
  SchedAfter(StuckCheck, nullptr, 0.0);
  g_running = true;
  // The warm-up: everything the scheduler holds for the traffic runs through
  // the whole period before the first frame.
  const double start = g_gameClock.time;
  RegionMapSetTarget(static_cast<int32_t>(start + warmup));
  GameTimeSet(start + (warmup > 0.0f ? warmup : 0.0f));
  SchedAfter(WarmupPaint, nullptr, 0.0);
  SchedRunDue();
  WarmupPaint(nullptr);  // where they are at its end
  SchedCancel(WarmupPaint, nullptr);
  if (warmup > 0.0f) PaintWarmup();
  g_marks.clear();
  SchedFrameAdd(FrameTrace, nullptr);
}

void AiTerm() {
  if (!g_running) return;
  g_running = false;
  SchedFrameRemove(FrameTrace, nullptr);
  if (platform::TraceEnabled()) {
    char line[2048];
    int n = 0;
    for (int i = 0; i < kAiStatsCount && n < static_cast<int>(sizeof line) - 64; ++i)
      n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%s%s=%u", i ? " " : "", kAiStatsNames[i],
                         AiStatsGet(i));
    platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "aistats", "%s", line);
  }
  RadioStop();
  SchedCancel(StuckCheck, nullptr);
  for (int32_t i = 0; Airport* a = AirportByIndex(i); ++i) AirportFlightEnd(a);
  // The aircraft still flying go with the flight.
  while (AiListEntry* e = AiListFirst()) {
    RadioAgent* agent = e->agent;
    if (auto* a = dynamic_cast<AiAircraft*>(agent)) a->AgentForget(a);
    if (AiListFirst() && AiListFirst()->agent == agent) AiListRemove(agent);
  }
  ObjectFlushDeleted();
  DensityStop();
  AirspaceFree();
  RadioWorldStop();
  StepPoolFree();
  AiPlanFree();
  AiListClear();
  AiBodySetSources(nullptr, nullptr);
}

void AiDataFree() {
  AiModelFree();
  DensityFree();
}

AiAircraft* AiAircraftOfObject(WorldObject* o) { return o ? Of(o->components[kObjSlotAgent]) : nullptr; }

WorldObject* AiNearestAircraft(const float at[3]) {
  WorldObject* best = nullptr;
  double bestD = 0.0;
  for (AiListEntry* e = AiListFirst(); e; e = e->next) {
    auto* a = dynamic_cast<AiAircraft*>(e->agent);
    if (!a || !a->owner) continue;
    const double* p = a->AgentGetWorldPosition();
    const double d = (p[0] - at[0]) * (p[0] - at[0]) + (p[1] - at[1]) * (p[1] - at[1]) + (p[2] - at[2]) * (p[2] - at[2]);
    if (!best || d < bestD) best = a->owner, bestD = d;
  }
  return best;
}

// What the world asks of the traffic's agents: their state now, in world
// metres, metres a second and degrees (roll, pitch positive nose down, and
// the heading as the position component keeps it).
void AgentGetWorldPosition(ObjComponent* agent, double out[3]) {
  AiAircraft* a = Of(agent);
  const double* p = a ? a->AgentGetWorldPosition() : nullptr;
  for (int i = 0; i < 3; ++i) out[i] = p ? p[i] : 0.0;
}
void AgentGetWorldVelocity(ObjComponent* agent, double out[3]) {
  AiAircraft* a = Of(agent);
  const double* p = a ? a->AgentGetWorldVelocity() : nullptr;
  for (int i = 0; i < 3; ++i) out[i] = p ? p[i] : 0.0;
}
void AgentGetWorldAttitude(ObjComponent* agent, double out[3]) {
  AiAircraft* a = Of(agent);
  const double* p = a ? a->AgentGetWorldAttitude() : nullptr;
  out[0] = p ? p[0] : 0.0;
  out[1] = p ? -p[1] : 0.0;
  out[2] = p ? p[2] : 0.0;
}

// The traffic's engines for their sounds: the aircraft within range.
std::vector<SoundTraffic> TrafficEnginesNear(const float at[3], float range) {
  std::vector<SoundTraffic> out;
  for (AiListEntry* e = AiListFirst(); e; e = e->next) {
    auto* a = dynamic_cast<AiAircraft*>(e->agent);
    if (!a || !a->owner) continue;
    const double* p = a->AgentGetWorldPosition();
    if (std::fabs(p[0] - at[0]) >= range || std::fabs(p[1] - at[1]) >= range || std::fabs(p[2] - at[2]) >= range)
      continue;
    out.push_back({a->owner, static_cast<int32_t>(a->owner->id), a->model, AiModelPerfFloat3(a->model),
                   AiModelMaxPower(a->model)});
  }
  return out;
}

bool TrafficEngineFind(int32_t key, SoundTraffic* out) {
  WorldObject* o = ObjectFind(static_cast<uint32_t>(key));
  AiAircraft* a = AiAircraftOfObject(o);
  if (!a) return false;
  *out = {o, key, a->model, AiModelPerfFloat3(a->model), AiModelMaxPower(a->model)};
  return true;
}
