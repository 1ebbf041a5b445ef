#include "aircraft/plane.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "aircraft/aimodel.h"
#include "aircraft/avionics.h"
#include "aircraft/collide.h"
#include "aircraft/damage.h"
#include "aircraft/engine.h"
#include "aircraft/forcefb.h"
#include "aircraft/physics.h"
#include "aircraft/planepile.h"
#include "aircraft/statusbox.h"
#include "audio/engsound.h"
#include "audio/flsndmgr.h"
#include "audio/ptsound.h"
#include "audio/traverse.h"
#include "platform/trace.h"
#include "config/config.h"
#include "qm/message.h"
#include "recorder/recorder.h"
#include "shell/gametime.h"
#include "pilot/logbook.h"
#include "terrain/ground.h"
#include "terrain/tlights.h"
#include "world/objfact.h"
#include "world/objpos.h"
#include "world/weather.h"

namespace {

PlaneComponent* g_player = nullptr;
float g_startFill = 1.0f;
// Set while no spoken starter call plays: the call clears it and sets it again at its end.
int32_t g_starterCall = 1;
// The airspeeds between which the stick springs stiffen (m/s), set when the
// player's aircraft is made.
float g_springLow = 0.0f, g_springHigh = 0.0f;
// The stick springs the last controls update asked for (the trace shows them):
// y centre, y strength (and saturation), x strength (and saturation).
struct Springs {
  float yCentre, y, x;
} g_springs{};

// The avionics of an aircraft's object, through their device operations (the
// avionics are linked where the flight is); null when it has none.
ObjComponent* DeviceOf(void* object) {
  return object ? static_cast<WorldObject*>(object)->components[kObjSlotAvionics] : nullptr;
}
const DeviceOps* DeviceOpsOf(ObjComponent* d) { return reinterpret_cast<const DeviceOps*>(d->ops); }

// The airspeed the avionics measure, in world units a second (0 without them).
float Airspeed(const PlaneComponent* p) {
  ObjComponent* d = DeviceOf(p->base.owner);
  return d ? DeviceOpsOf(d)->DeviceGetAirspeed(d) : 0.0f;
}

// The engines ask the panel's carburettor-heat switch, which the key and the
// panel knob set.
bool CarbHeat(const AcModelState* s) {
  ObjComponent* d = DeviceOf(s->owner);
  return d && DeviceOpsOf(d)->DeviceGetCarbHeat(d) != 0;
}

bool ConfigOn(const char* key, bool fallback) {
  int32_t v = fallback ? 1 : 0;
  if (!config_get_value(key, kConfigInt, &v)) return fallback;
  return v != 0;
}

// The stick record: smoothed axes x, y, pedals, throttle (-1..1), the two
// previous raw readings of each, the previous frame's step and the buttons.
struct StickRecord {
  float raw[4] = {};
  float smoothed[4] = {};
  float last[4] = {};
  float before[4] = {};
  float prevDt = 0.1f;
  uint32_t buttons = 0;
  uint32_t previousButtons = 0;
};
StickRecord g_stick;

void Impact(float size, float angle) {
  ForceFeedbackSprings(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  ForceFeedbackJolt(size / 50.0f, angle, 200);
}

// Confirmed contact changes of the player's aircraft go to the logbook.
void LogEvent(int32_t event) {
  ObjComponent* plane = g_player ? &g_player->base : nullptr;
  if (event == kAcLogLanding) LogbookCountLanding(plane, 0);
  else if (event == kAcLogTakeoff) LogbookCountTakeoff(plane, 0);
  else if (event == kAcLogCrash) LogbookCountCrash(plane, 0);
}

// The flap motor: a notch step (down: retracting), and the stop at the
// target (1 at an end stop). Nothing without a sound manager.
void SndFlapsMove(int32_t retracting) {
  if (FlightSoundManager* m = SoundManagerCurrent()) m->PlayStepMove(retracting ? 1 : 0);
}
void SndFlapsStop(int32_t endStop) {
  if (FlightSoundManager* m = SoundManagerCurrent()) m->PlayStepMotion(endStop ? 1 : 0);
}

// The wheels' rolling loop while it is heard. A reference is held on it, so
// the block stays valid when the manager stops every sound meanwhile.
FrameTraversalControl* g_roll = nullptr;

void RollStop() {
  if (!g_roll) return;
  auto* sound = static_cast<FrameTraversalSound*>(g_roll->sound);
  g_roll = nullptr;
  if (platform::TraceEnabled()) platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "fmsound", "11 off");
  // Stopped by the manager already (no sample): only our reference is left to give back.
  if (sound->Sample()) sound->Cancel();
  sound->Release();
}

void RollSound(float volume) {
  if (volume < 0.0f) {
    RollStop();
    return;
  }
  if (g_roll) {
    g_roll->level = g_roll->loudness = volume;
    return;
  }
  FlightSoundManager* m = SoundManagerCurrent();
  if (!m) return;
  g_roll = m->PlayFrameTraversal(volume, volume, 1);
  if (!g_roll) return;
  g_roll->sound->AddRef();
  if (platform::TraceEnabled())
    platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "fmsound", "11 %.3f", volume);
}

// A part's scrape or water run: a point traversal sound at the part, driven
// through its record. The model keeps the record as the part's handle.
void* ContactSoundStart(int32_t notGear, int32_t kind, const m3_vector* offset, float pitch, float level) {
  if (platform::TraceEnabled())
    platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "fmsound", "contact %d %.3f %.3f %.3f start %.3f",
                        int(kind), offset->x, offset->y, offset->z, level);
  FlightSoundManager* m = SoundManagerCurrent();
  if (!m) return nullptr;
  return m->PlayPointTraversal(notGear, kind, &offset->x, pitch, level);
}

void ContactSoundSet(void* sound, float pitch, float level) {
  auto* record = static_cast<TraversalSoundRecord*>(sound);
  // Traced when it is heard to change: a sub-step's small steps are not.
  if (platform::TraceEnabled() && std::fabs(record->level - level) >= 0.02f)
    platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "fmsound", "contact %d %.3f", int(record->kind),
                        level);
  record->pitch = pitch;
  record->level = level;
}

void ContactSoundStop(void* sound) {
  auto* record = static_cast<TraversalSoundRecord*>(sound);
  if (platform::TraceEnabled())
    platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "fmsound", "contact %d off", int(record->kind));
  static_cast<TraversalSound*>(record->owner)->Finish();
}

// The water run is switched every sub-step; the manager and the trace hear
// of changes only.
int8_t g_waterRun = 0;

// The flight model's sounds of the player's aircraft, through the sound
// manager's requests; placed sounds sit at offsets from the aircraft.
void ModelSound(int32_t which, float value, const m3_vector* offset) {
  if (which == kAcSndGroundRoll) {
    RollSound(value);
    return;
  }
  if (which == kAcSndWaterRun) {
    const int8_t on = value != 0.0f ? 1 : 0;
    if (on == g_waterRun) return;
    g_waterRun = on;
  }
  if (platform::TraceEnabled())
    platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "fmsound", "%d %.3f", int(which), value);
  FlightSoundManager* m = SoundManagerCurrent();
  if (!m) return;
  switch (which) {
    case kAcSndGearMotor: m->PlayPartTravel(value != 0.0f ? 1 : 0); break;
    case kAcSndTyreBump:
      if (offset) m->PlayPointSound(value, &offset->x);
      break;
    case kAcSndBump: m->PlayGroundContact(value); break;
    case kAcSndCrash: m->PlayHardContact(nullptr, value != 0.0f ? 1 : 0); break;
    case kAcSndStall: m->PlayPartLoop(value != 0.0f ? 1 : 0); break;
    case kAcSndWaterEntry: m->PlayPartHit(nullptr); break;
    case kAcSndSplash: m->PlayRollLoop(value != 0.0f ? 1 : 0); break;
    case kAcSndWaterRun: m->PlaySkidLoop(value != 0.0f ? 1 : 0); break;
    // A failing engine runs rough on its alternate loops; a stopped one plays
    // its failure sample and stays silent until its sounds are switched off.
    case kAcSndEngineFailing: m->EngineSetAltLoops(static_cast<int>(value), 1); break;
    case kAcSndEngineStopped: m->EngineFail(static_cast<int>(value), 1); break;
    case kAcSndEngineQuiet:
      m->EngineSetAltLoops(static_cast<int>(value), 0);
      m->EngineFail(static_cast<int>(value), 0);
      break;
    // A cough is a stumble of the engine: the stop sound plays over run loops
    // that fall silent for it and come back when it ends.
    case kAcSndEngineCough: m->EngineStopping(static_cast<int>(value)); break;
    default: break;
  }
}

// The crank sound of the player's engine sets the crank's length and speed.
void CrankSound(int32_t slot, float* duration, float* rpm) {
  if (FlightSoundManager* m = SoundManagerCurrent()) m->EngineStarting(slot, duration, rpm);
}

float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
float Toward(float value, float target, float most) {
  if (value < target) return std::min(value + most, target);
  return std::max(value - most, target);
}

PlaneComponent* Plane(ObjComponent* c) { return reinterpret_cast<PlaneComponent*>(c); }
PlaneComponent* PlaneOf(WorldObject* o) {
  return o ? reinterpret_cast<PlaneComponent*>(o->components[kObjSlotBody]) : nullptr;
}

double GameNow() { return g_gameClock.time; }
float Ground(float x, float y, int32_t* surface) {
  const float p[3] = {x, y, 0.0f};
  int kind = 0;
  const float h = TerrainSampleHeight(p, &kind);
  *surface = kind == 1 ? 1 : 0;
  return h;
}

// The air the aircraft flies through: the weather's wind at its centre of mass.
m3_vector Wind(const m3_vector* at) {
  const float p[3] = {at->x, at->y, at->z};
  const float* w = WeatherWindAt(p);
  return m3_vector{w[0], w[1], w[2]};
}

// The model's motion comes from the position component and goes back to it.
void ReadMotion(PlaneComponent* p) {
  ObjPosStatic* pos = ObjPos(p->base.owner);
  if (!pos) return;
  const ObjPosOps* ops = ObjPosOpsOf(pos);
  float w[3];
  ops->ObjPosGetWorld(pos, w);
  p->fm.position = {w[0], w[1], w[2]};
  const float(*m)[3] = ops->ObjPosGetMatrix(pos);
  for (int i = 0; i < 3; ++i) p->fm.matrix.v[i] = {m[i][0], m[i][1], m[i][2]};
}

void WriteMotion(PlaneComponent* p) {
  ObjPosStatic* pos = ObjPos(p->base.owner);
  if (!pos) return;
  const ObjPosOps* ops = ObjPosOpsOf(pos);
  const float w[3] = {p->fm.position.x, p->fm.position.y, p->fm.position.z};
  ops->ObjPosSetWorld(pos, w);
  float m[3][3];
  for (int i = 0; i < 3; ++i) {
    m[i][0] = p->fm.matrix.v[i].x;
    m[i][1] = p->fm.matrix.v[i].y;
    m[i][2] = p->fm.matrix.v[i].z;
  }
  ops->ObjPosSetMatrix(pos, m);
  const float v[3] = {p->fm.velocity.x, p->fm.velocity.y, p->fm.velocity.z};
  ops->ObjPosSetVelocity(pos, v);
  const float s[3] = {p->fm.angularRate.x, p->fm.angularRate.y, p->fm.angularRate.z};
  ops->ObjPosSetSpin(pos, s);
}

// The levers and surfaces the parts read.
void PushControls(PlaneComponent* p) {
  AcControls& c = p->fm.controls;
  for (int e = 0; e < kAcMaxEngines; ++e) {
    c.throttle[e] = p->throttle[e];
    c.propeller[e] = p->propeller[e];
    c.mixture[e] = p->mixture[e];
  }
  c.aileron = p->aileron;
  c.elevator = p->elevator;
  c.rudder = p->rudder;
  c.flaps = p->flaps;
  c.brakeLeft = p->leftBrake;
  c.brakeRight = p->rightBrake;
  c.fillFraction = g_startFill;
  c.starterCallPlaying = g_starterCall == 0;
}

// ---- the body interface as the plane answers it ----

void Destroy(ObjComponent* c) {
  PlaneComponent* p = Plane(c);
  if (g_player == p) {
    // The flight's logged time is closed before the logbook moves on to the next flight.
    LogbookFlightTimeStop(&p->base, 0);
    RollStop();
    g_player = nullptr;
  }
  AcModelFree(&p->fm);
  delete p;
}
double Update(ObjComponent* c, double dt) { return PlanePhysicsStep(Plane(c), dt); }
void Nothing(ObjComponent*) {}
int32_t EngineCount(ObjComponent* c) { return Plane(c)->fm.engineCount; }
AcPart* EngineAt(ObjComponent* c, int32_t e) {
  return e >= 0 && e < kAcMaxEngines ? Plane(c)->fm.engines[e] : nullptr;
}
void EngineOffset(ObjComponent* c, int32_t e, float out[3]) {
  const AcPart* engine = EngineAt(c, e);
  if (!engine) return;
  const AcModelState& s = Plane(c)->fm;
  out[0] = engine->offset.x + s.centreOfMass.x;
  out[1] = engine->offset.y + s.centreOfMass.y;
  out[2] = engine->offset.z + s.centreOfMass.z;
}
float EngineRpm(ObjComponent* c, int32_t e) {
  const AcPart* engine = EngineAt(c, e);
  if (!engine) return 0.0f;
  const float rpm = engine->es.w * 9.549296596425382f;
  return rpm < 6.0f ? 0.0f : rpm;
}
float GearExtension(ObjComponent* c, int32_t g) {
  const AcModelState& s = Plane(c)->fm;
  const AcPart* gear = nullptr;
  if (g < 0) {
    for (const AcPart* candidate : s.gears)
      if (candidate && !gear) gear = candidate;
  } else if (g < kAcMaxGears) {
    gear = s.gears[g];
  }
  return gear ? 1.0f - gear->retraction : 0.0f;
}
float Elevator(ObjComponent* c) { return Plane(c)->elevator; }
float ElevatorTrim(ObjComponent* c) { return Plane(c)->elevatorTrim; }
float Rudder(ObjComponent* c) { return Plane(c)->rudder; }
float RudderTrim(ObjComponent* c) { return Plane(c)->rudderTrim; }
float Aileron(ObjComponent* c) { return Plane(c)->aileron; }
float Flaps(ObjComponent* c) { return Plane(c)->flaps; }
uint8_t Groups(ObjComponent* c) { return Plane(c)->fm.intactGroups; }
bool Modelled(ObjComponent* c) { return Plane(c)->flightModelled != 0; }
bool Stopped(ObjComponent* c, int32_t e) {
  const AcPart* engine = EngineAt(c, e);
  return engine && engine->es.stopped;
}

const BodyOps kPlaneOps = {{Destroy, Update, Nothing, Nothing}, EngineCount, EngineOffset, EngineRpm,
                           GearExtension, Elevator, ElevatorTrim, Rudder, RudderTrim, Aileron, Flaps, Groups,
                           Modelled, Stopped};

template <typename F>
void ForEngines(PlaneComponent* p, int32_t engine, F f) {
  if (engine < 0) engine = p->selectedEngine;
  if (engine < 0) {
    for (int e = 0; e < kAcMaxEngines; ++e) f(e);
  } else if (engine < kAcMaxEngines) {
    f(engine);
  }
}
int32_t ReadSlot(PlaneComponent* p, int32_t engine) {
  if (engine < 0) engine = p->selectedEngine;
  return engine < 0 || engine >= kAcMaxEngines ? 0 : engine;
}

void CommonStart(PlaneComponent* p, float engineSpeed, float throttle, bool gearDown, int contact, bool logOpen) {
  AcModelState& s = p->fm;
  s.velocity = s.angularRate = {0, 0, 0};
  PlaneSetEngineSpeed(p, engineSpeed);
  PlaneSetThrottle(p, -1, throttle);
  for (int e = 0; e < kAcMaxEngines; ++e) {
    p->propeller[e] = 0.5f;
    p->mixture[e] = 1.0f;
  }
  PlaneSetGearDown(p, gearDown);
  // The logged flight time runs from a start with the engines turning.
  if (p == g_player) {
    if (logOpen) LogbookFlightTimeStart(&p->base, 0);
    else LogbookFlightTimeStop(&p->base, 0);
  }
  PlaneFillTanks(p);
  FlightModelResetContacts(&s);
  FlightModelSetContact(&s, contact);
  PlanePropellerFromThrottle(p, -1);
  for (float& m : p->mixture) m = 1.0f;
  PushControls(p);
  WriteMotion(p);
}

void GroundStart(WorldObject* o, float engineSpeed, bool gearDown, bool toggleBrake, bool logOpen) {
  PlaneComponent* p = PlaneOf(o);
  if (!p) return;
  ReadMotion(p);
  if (toggleBrake) PlaneParkingBrakeToggle(p);
  p->elevatorTrim = Clamp(p->fm.initialTrim, -0.5f, 0.5f);
  CommonStart(p, engineSpeed, 0.1f, gearDown, 1, logOpen);
}

void AirStart(WorldObject* o, int32_t word, float trim) {
  PlaneComponent* p = PlaneOf(o);
  if (!p) return;
  ReadMotion(p);
  const int32_t model = (word >> 8) & 0xFF;
  const float power = AiModelPhasePower(static_cast<uint32_t>(word));
  const float most = AiModelMaxPower(model);
  p->elevatorTrim = trim;
  CommonStart(p, power * kRpmToRadPerSec, most > 0.0f ? power / most : 1.0f, false, 0, true);
  const float speed = AiModelPhaseSpeed(static_cast<uint32_t>(word));
  m3_vec_scale(&p->fm.velocity, &p->fm.matrix.v[0], speed);
  if (p == g_player) LogbookEventNone(&p->base, 0);
  WriteMotion(p);
}

}  // namespace

namespace {
// Each aircraft meets the scenery at its own position component.
void CollideScenery(AcModelState* s) { AcModelCollideScenery(s, ObjPos(static_cast<WorldObject*>(s->owner))); }

// The options the model obeys, and the hooks into the world.
void SetUpEnv(AcModelEnv* env) {
  env->collideScenery = CollideScenery;
  env->gameTime = GameNow;
  env->groundHeight = Ground;
  env->wind = Wind;
  env->impact = Impact;
  env->breakGroup = PlaneBreakParts;
  env->carbHeat = CarbHeat;
  env->options = 0;
  if (ConfigOn("opt_invulnerable", false)) env->options |= kAcOptInvulnerable;
  if (ConfigOn("opt_engine_failure", true)) env->options |= kAcOptEngineFailure;
  if (ConfigOn("opt_engine_torque", false)) env->options |= kAcOptEngineTorque;
  if (ConfigOn("opt_jet_wash", false)) env->options |= kAcOptJetWash;
  if (ConfigOn("opt_gear_damage", false)) env->options |= kAcOptGearDamage;
  if (ConfigOn("opt_collisions", true)) env->options |= kAcOptCollisions;
}
}  // namespace

PlaneComponent* PlanePlayer() { return g_player; }

ObjComponent* PlaneCreateCopy(WorldObject* object, const void* parts) {
  auto* p = new PlaneComponent{};
  p->base = {&kPlaneOps.base, object};
  if (object) object->components[kObjSlotBody] = &p->base;
  SetUpEnv(&p->fm.env);
  p->fm.env.impact = nullptr;
  p->fm.parts = static_cast<AcPart*>(const_cast<void*>(parts));
  const int8_t group = p->fm.parts ? p->fm.parts->group : 0;
  std::string error;
  AcPlaneData none;
  // A piece without mass keeps no parts and never moves.
  AcModelInit(&p->fm, false, &none, &error);
  p->fm.damping = {2.0f, 2.0f, 2.0f};
  p->fm.intactGroups = static_cast<uint8_t>(1u << group);
  p->fm.owner = object;
  p->flightModelled = 1;
  p->selectedEngine = -1;
  p->flapTable = {0.0f};
  return &p->base;
}

ObjComponent* PlaneCreate(WorldObject* object, int32_t) {
  auto* p = new PlaneComponent{};
  p->base = {&kPlaneOps.base, object};
  if (object) object->components[kObjSlotBody] = &p->base;
  SetUpEnv(&p->fm.env);
  std::string error;
  {
    PlaneResources res;
    if (!PlaneResourcesRead(&res, &error) || !AcModelInit(&p->fm, true, &res.data, &error)) {
      // No flight starts with an aircraft that cannot fly.
      const std::string why = PlaneResError()[0] ? PlaneResError() : error;
      ReportError(1, "aircraft %s: %s\n", PlaneResFileName()[0] ? PlaneResFileName() : "(no plane file)",
                  why.c_str());
    }
  }
  p->flapTable = PlaneFlapTable();
  p->fm.selectedTank = -1;
  p->fm.intactGroups = 15;
  p->flightModelled = 1;
  p->selectedEngine = -1;
  p->throttleLever = g_stick.raw[3];
  p->fm.owner = object;
  p->fm.isPlayer = 1;
  p->fm.env.logbook = LogEvent;
  p->fm.env.sound = ModelSound;
  p->fm.env.contactSoundStart = ContactSoundStart;
  p->fm.env.contactSoundSet = ContactSoundSet;
  p->fm.env.contactSoundStop = ContactSoundStop;
  p->fm.env.crank = CrankSound;
  for (int e = 0; e < kAcMaxEngines; ++e) {
    p->throttle[e] = 0.1f;
    p->propeller[e] = 0.5f;
    p->mixture[e] = 1.0f;
  }
  g_springs = Springs{};
  g_springLow = 0.8f * AiModelEntryPhaseSpeed(kAiPlayerModel, 9);
  g_springHigh = 1.1f * AiModelEntryPhaseSpeed(kAiPlayerModel, 0);
  g_player = p;
  g_waterRun = 0;
  return &p->base;
}

AcModelState* PlaneGetFlightState(PlaneComponent* p) { return &p->fm; }

void PlaneStickSetRaw(const float axes[4], uint32_t buttons) {
  for (int i = 0; i < 4; ++i) g_stick.raw[i] = Clamp(axes[i], -1.0f, 1.0f);
  g_stick.buttons = buttons;
}

void PlaneStickReset() {
  // A flight starts from the stick as it stands.
  const StickRecord now = g_stick;
  g_stick = StickRecord{};
  for (int i = 0; i < 4; ++i) g_stick.raw[i] = g_stick.smoothed[i] = g_stick.last[i] = g_stick.before[i] = now.raw[i];
  g_stick.buttons = g_stick.previousButtons = now.buttons;
  if (g_player) g_player->throttleLever = now.raw[3];
}

const float* PlaneStickSmoothed() { return g_stick.smoothed; }
const float* PlaneStickRaw() { return g_stick.raw; }

void ObjectVelocityWithWind(WorldObject* o) {
  ObjPosStatic* pos = ObjPos(o);
  if (!pos) return;
  const ObjPosOps* ops = ObjPosOpsOf(pos);
  PlaneComponent* p = PlaneOf(o);
  const bool flown = p && p->base.ops == &kPlaneOps.base;
  const float* was = ops->ObjPosGetVelocity(pos);
  m3_vector v = flown ? p->fm.velocity : m3_vector{was[0], was[1], was[2]};
  const float speed = m3_vec_length(&v);
  float at[3];
  ops->ObjPosGetWorld(pos, at);
  const float(*m)[3] = ops->ObjPosGetMatrix(pos);
  const float* wind = WeatherWindAt(at);
  v = {m[0][0] * speed + wind[0], m[0][1] * speed + wind[1], m[0][2] * speed + wind[2]};
  const float vel[3] = {v.x, v.y, v.z}, still[3] = {0, 0, 0};
  ops->ObjPosSetVelocity(pos, vel);
  ops->ObjPosSetSpin(pos, still);
  if (flown) {
    p->fm.velocity = v;
    p->fm.angularRate = {0, 0, 0};
  }
}

namespace {

// Axis smoothing: a reading far from what the last two predict is a glitch
// and is ignored for the frame. Then the buttons pressed this frame.
void StickSmooth(PlaneComponent* p, float dt) {
  StickRecord& k = g_stick;
  for (int i = 0; i < 4; ++i) {
    const float predicted =
        Clamp(k.last[i] + (k.prevDt > 0.0f ? (k.last[i] - k.before[i]) / k.prevDt * dt : 0.0f), -1.0f, 1.0f);
    if (std::fabs(predicted - k.raw[i]) < 0.3f) k.smoothed[i] = LagFilter(k.raw[i], dt, k.smoothed[i], i == 3 ? 0.4f : 0.2f);
    k.before[i] = k.last[i];
    k.last[i] = k.raw[i];
  }
  k.prevDt = dt;
  const uint32_t pressed = k.buttons & ~k.previousButtons;
  k.previousButtons = k.buttons;
  if (pressed & (1u << 4)) p->elevatorTrim = Clamp(p->elevatorTrim + 0.01f, -0.5f, 0.5f);
  if (pressed & (1u << 7)) p->elevatorTrim = Clamp(p->elevatorTrim - 0.01f, -0.5f, 0.5f);
  if (pressed & (1u << 5)) PlaneGearToggle(p);
  if (pressed & (1u << 6)) PlaneParkingBrakeToggle(p);
}

}  // namespace

void PlaneControlsUpdate(PlaneComponent* p, float dt) {
  StickSmooth(p, dt);
  const float stickX = g_stick.smoothed[0], stickY = g_stick.smoothed[1];
  const float pedals = g_stick.smoothed[2], throttleAxis = g_stick.smoothed[3];
  const bool held[4] = {(g_stick.buttons & 1u) != 0, (g_stick.buttons & 2u) != 0, (g_stick.buttons & 4u) != 0,
                        (g_stick.buttons & 8u) != 0};
  // The stick springs stiffen with airspeed; the lateral one is a fifth of the other.
  const float span = g_springHigh - g_springLow;
  const float k = span > 0.0f ? Clamp((Airspeed(p) - g_springLow) / span, 0.0f, 1.0f) : 0.0f;
  const float limit = p->fm.elevatorLimit;
  g_springs = {p->elevatorTrim - (limit != 0.0f ? p->fm.stickCentre / limit : 0.0f), k, 0.2f * k};
  ForceFeedbackSprings(0.0f, g_springs.yCentre, g_springs.y, g_springs.y, g_springs.x, g_springs.x);
  // The throttle lever moves the throttles only when it moved.
  if (std::fabs(throttleAxis - p->throttleLever) > 0.025f) {
    p->throttleLever = throttleAxis;
    PlaneSetThrottle(p, -1, (1.0f - throttleAxis * 1.2f) * 0.5f * 0.9f + 0.1f);
  }
  // Held buttons 2 and 3 give the stick's y to the mixture and the propeller: pushing it lowers them.
  if (held[2]) PlaneMixtureStep(p, -1, -stickY * dt);
  if (held[3]) PlanePropellerStep(p, -1, -stickY * dt);
  if (ConfigOn("opt_propeller", false))
    for (int e = 0; e < kAcMaxEngines; ++e)
      if (p->fm.engines[e]) p->propeller[e] = EnginePropellerLever(p->fm.engines[e], p->throttle[e]);
  if (p->trimFollowsStick) p->elevatorTrim = Clamp(p->elevatorTrim + stickY * dt * 0.075f, -0.5f, 0.5f);
  // Brakes ramp at 2 a second.
  p->leftBrake = Toward(p->leftBrake, (p->leftBrakeKey || p->parkingBrake) ? 1.0f : 0.0f, 2.0f * dt);
  p->rightBrake = Toward(p->rightBrake, (p->rightBrakeKey || p->parkingBrake) ? 1.0f : 0.0f, 2.0f * dt);
  // With button 0 or 1 held the stick steers the view.
  if (held[0] || held[1]) return;
  for (KeyRamp* k : {&p->rollLeft, &p->rollRight, &p->pitchDown, &p->pitchUp})
    k->ramp = Toward(k->ramp, k->held ? 1.0f : 0.0f, 0.25f * dt);
  if (!held[2] && !held[3]) p->pitchInput = stickY + p->pitchDown.ramp - p->pitchUp.ramp;
  p->rollInput = stickX + p->rollRight.ramp - p->rollLeft.ramp;
  const bool coordinated = ConfigOn("opt_coordinated_rudder", false);
  p->yawInput = pedals + p->keyboardRudder + (coordinated ? stickX : 0.0f);
  const AcModelState& s = p->fm;
  p->elevator = Clamp(p->pitchInput * std::fabs(p->pitchInput) * s.elevatorLimit +
                          p->elevatorTrim * s.elevatorLimit * s.trimAuthority,
                      -s.elevatorLimit, s.elevatorLimit);
  p->aileron = p->rollInput * std::fabs(p->rollInput) * s.aileronLimit;
  const float r = coordinated ? p->rollInput * 0.5f * s.coordinationGain + p->keyboardRudder + pedals : p->yawInput;
  p->rudder = Clamp(r * std::fabs(r) + p->rudderTrim, -1.0f, 1.0f) * s.rudderLimit;
  if (s.flapSpeedLimit > 0.0f && Airspeed(p) > s.flapSpeedLimit && p->flapNotch > 0 &&
      !(s.env.options & kAcOptInvulnerable)) {
    p->fm.flapsBroken = 1;
    p->flaps = p->flapTarget = 0.0f;
    p->flapNotch = 0;
    SndFlapsStop(0);
    const float origin[3] = {0.0f, 0.0f, 0.0f};  // placed sounds sit at offsets from the aircraft
    if (FlightSoundManager* m = SoundManagerCurrent()) m->PlayBreakUp(origin);
  }
  if (p->fm.flapsBroken && !(s.env.options & kAcOptInvulnerable)) return;
  if (p->flaps == p->flapTarget) return;
  p->flaps = Toward(p->flaps, p->flapTarget, 0.2f * dt);
  if (p->flaps == p->flapTarget) SndFlapsStop(p->flaps == 0.0f || p->flaps >= s.flapLimit ? 1 : 0);
}

double PlanePhysicsStep(PlaneComponent* p, double dt) {
  IRecorder* recorder = RecorderCurrent();
  if (ZoarActive() || dt <= 0.0) return 0.02;
  const bool player = p == g_player;
  if (player) {
    PhysicsStickPoll();
    PlaneControlsUpdate(p, static_cast<float>(dt));
    PlaneEngineWatch(p);
    PlaneFailureCheck(p, static_cast<float>(dt));
  }
  PhysicsStepBegin();
  int32_t loops = player ? PhysicsPlayerLoops() : PhysicsOtherLoops();
  if (recorder) recorder->Stream(&loops, sizeof loops, "physloops");
  // A damaged recording cannot ask for no step or for millions of them.
  loops = std::clamp(loops, 1, kPhysicsMaxLoops);
  ReadMotion(p);
  PushControls(p);
  for (int32_t i = 0; i < loops; ++i) {
    p->fm.firstSubStep = i == 0;
    AcModelStep(&p->fm, static_cast<float>(dt / loops));
  }
  AcModelReportKnock(&p->fm);
  p->subSteps = loops;
  WriteMotion(p);
  PhysicsStepEnd();
  if (player && platform::TraceEnabled()) {
    const AcModelState& s = p->fm;
    const m3_vector& x = s.matrix.v[0];
    const float pitch = std::asin(Clamp(x.z, -1.0f, 1.0f)) * 57.29578f;
    const float roll = -std::atan2(s.matrix.v[1].z, s.matrix.v[2].z) * 57.29578f;
    const float heading = std::atan2(x.y, x.x) * 57.29578f;
    float fuel = 0.0f;
    for (const AcPart* t : s.tanks)
      if (t) fuel += t->fuel;
    const float rpm = s.engines[0] ? s.engines[0]->es.w * 9.549296596f : 0.0f;
    const float ground = s.groundHeight;
    float gear = 0.0f;  // the first gear's extension
    for (const AcPart* g : s.gears)
      if (g) {
        gear = 1.0f - g->retraction;
        break;
      }
    int failures = p->electricalFailure.kind != 0;
    for (const AcPart* part = s.parts; part; part = part->next) failures += part->failure.kind != 0;
    platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "fm",
                        "t=%.3f x=%.2f y=%.2f h=%.2f agl=%.2f kt=%.1f vs=%.2f pitch=%.1f roll=%.1f hdg=%.1f "
                        "contact=%d cand=%d rpm=%.0f fuel=%.2f stress=%.3f sub=%d thr=%.3f brk=%.2f,%.2f "
                        "flaps=%.3f elev=%.3f fail=%d gear=%.3f spring=%.3f,%.3f,%.3f",
                        g_gameClock.time, s.position.x, s.position.y, s.position.z, s.comPosition.z - ground,
                        Airspeed(p) / 0.508f, s.velocity.z, pitch, roll, heading, s.contactState,
                        s.candidateContact, rpm, fuel, s.stress, loops, p->throttle[0], p->leftBrake, p->rightBrake,
                        p->flaps, p->elevator, failures, gear, g_springs.yCentre, g_springs.y, g_springs.x);
  }
  return 0.02;
}

void PlaneGearToggle(PlaneComponent* p) {
  p->gearLever = !p->gearLever;
  for (AcPart* g : p->fm.gears)
    if (g && g->retractTime != 0.0f) g->motion = p->gearLever ? -1 : 1;
}

bool PlaneGearMoving(PlaneComponent* p) {
  for (const AcPart* g : p->fm.gears)
    if (g && g->motion != 0) return true;
  return false;
}

bool PlaneGetGearLever(PlaneComponent* p) { return p->gearLever != 0; }

void PlaneSetGearDown(PlaneComponent* p, bool down) {
  p->gearLever = down;
  for (AcPart* g : p->fm.gears) {
    if (!g || g->retractTime == 0.0f) continue;
    g->motion = 0;
    g->retraction = down ? 0.0f : 1.0f;
  }
  AcModelMassProperties(&p->fm);
}

void PlaneRudderTrimStep(PlaneComponent* p, float d) { p->rudderTrim = Clamp(p->rudderTrim + d, -1.0f, 1.0f); }
void PlaneRudderTrimCentre(PlaneComponent* p) { p->rudderTrim = 0.0f; }
void PlaneElevatorTrimStep(PlaneComponent* p, float d) {
  p->elevatorTrim = Clamp(p->elevatorTrim + d, -0.5f, 0.5f);
}
void PlaneElevatorTrimCentre(PlaneComponent* p) { p->elevatorTrim = 0.0f; }
void PlaneTrimFollowsStickToggle(PlaneComponent* p) { p->trimFollowsStick = !p->trimFollowsStick; }
void PlaneRudderKeysCentre(PlaneComponent* p) { p->keyboardRudder = 0.0f; }
void PlaneRudderKeysStep(PlaneComponent* p, float d) { p->keyboardRudder += d; }
void PlaneSetArrowKey(PlaneComponent* p, int arrow, uint8_t held) {
  KeyRamp* keys[4] = {&p->pitchUp, &p->pitchDown, &p->rollLeft, &p->rollRight};
  if (arrow >= 0 && arrow < 4) keys[arrow]->held = held;
}
void PlaneSetBrakeKey(PlaneComponent* p, int right, uint8_t held) {
  (right ? p->rightBrakeKey : p->leftBrakeKey) = held;
}
void PlaneParkingBrakeToggle(PlaneComponent* p) { p->parkingBrake = !p->parkingBrake; }

void PlaneFlapsStep(PlaneComponent* p, int32_t direction) {
  if (p->fm.flapsBroken) return;
  const int32_t count = static_cast<int32_t>(p->flapTable.size());
  if (count == 0) return;
  const int32_t sign = direction > 0 ? 1 : direction < 0 ? -1 : 0;
  const int32_t before = p->flapNotch;
  p->flapNotch = std::clamp(p->flapNotch + sign, 0, count - 1);
  p->flapTarget = p->flapTable[static_cast<size_t>(p->flapNotch)] * 0.0174532925f;
  if (p->flapNotch != before) SndFlapsMove(direction < 0);
}

void PlaneSelectNextEngine(PlaneComponent* p) {
  int32_t e = p->selectedEngine + 1;
  while (e < kAcMaxEngines && !p->fm.engines[e]) ++e;
  p->selectedEngine = e >= kAcMaxEngines ? -1 : e;
}

void PlaneSetThrottle(PlaneComponent* p, int32_t engine, float v) {
  ForEngines(p, engine, [&](int e) { p->throttle[e] = Clamp(v, 0.1f, 1.0f); });
}
void PlaneThrottleStep(PlaneComponent* p, int32_t engine, float d) {
  ForEngines(p, engine, [&](int e) { p->throttle[e] = Clamp(p->throttle[e] + d, 0.1f, 1.0f); });
}
float PlaneGetThrottle(PlaneComponent* p, int32_t engine) { return p->throttle[ReadSlot(p, engine)]; }
void PlaneSetPropeller(PlaneComponent* p, int32_t engine, float v) {
  ForEngines(p, engine, [&](int e) { p->propeller[e] = Clamp(v, 0.0f, 1.0f); });
}
void PlanePropellerStep(PlaneComponent* p, int32_t engine, float d) {
  ForEngines(p, engine, [&](int e) { p->propeller[e] = Clamp(p->propeller[e] + d, 0.0f, 1.0f); });
}
void PlaneSetMixture(PlaneComponent* p, int32_t engine, float v) {
  ForEngines(p, engine, [&](int e) { p->mixture[e] = Clamp(v, 0.0f, 1.0f); });
}
void PlaneMixtureStep(PlaneComponent* p, int32_t engine, float d) {
  ForEngines(p, engine, [&](int e) { p->mixture[e] = Clamp(p->mixture[e] + d, 0.0f, 1.0f); });
}
float PlaneGetMixture(PlaneComponent* p, int32_t engine) { return p->mixture[ReadSlot(p, engine)]; }
float PlaneGetPropeller(PlaneComponent* p, int32_t engine) { return p->propeller[ReadSlot(p, engine)]; }
int32_t PlaneGetSelectedEngine(PlaneComponent* p) { return p->selectedEngine; }
bool PlaneGetTrimFollowsStick(PlaneComponent* p) { return p->trimFollowsStick != 0; }
void PlaneSelectTank(PlaneComponent* p, int32_t slot) {
  p->fm.selectedTank = slot >= 0 && slot < kAcMaxTanks && p->fm.tanks[slot] ? slot : -1;
}
int32_t PlaneGetSelectedTank(PlaneComponent* p) { return p->fm.selectedTank; }
bool PlaneGetEngineState(PlaneComponent* p) { return p->fm.engineCount > 0 && p->fm.enginesRunning; }
m3_vector PlaneGetRelativeWind(PlaneComponent* p) { return p->fm.relativeWind; }
float PlaneGetStressValue(PlaneComponent* p) { return p->fm.stress; }

void PlanePropellerFromThrottle(PlaneComponent* p, int32_t engine) {
  ForEngines(p, engine, [&](int e) {
    if (!p->fm.engines[e]) return;
    EngineBladeAngleFromAirflow(&p->fm, e);
    p->propeller[e] = EnginePropellerLever(p->fm.engines[e], p->throttle[e]);
  });
}

void PlaneEngineStart(PlaneComponent* p) {
  // The spoken starter call comes first: the crank waits while it plays.
  if (g_starterCall && m3_vec_length(&p->fm.velocity) < 2.0f && !p->fm.enginesRunning)
    if (FlightSoundManager* m = SoundManagerCurrent()) m->PlayStarterCall(&g_starterCall);
  ForEngines(p, -1, [&](int e) {
    p->mixture[e] = 1.0f;
    AcPart* engine = p->fm.engines[e];
    if (engine && engine->es.starterTime <= 0.0f && engine->es.w < 5.0f) engine->es.starterTime = 1000.0f;
  });
}

void PlaneSetEngineSpeed(PlaneComponent* p, float w) {
  for (AcPart* e : p->fm.engines)
    if (e) e->es.w = w;
}

void PlaneFillTanks(PlaneComponent* p) {
  for (AcPart* t : p->fm.tanks) {
    if (!t) continue;
    t->fuel = g_startFill == -1.0f ? t->capacity : t->capacity * g_startFill;
    t->massThreshold = t->fuel - 1.0f;
    t->mass = t->fuel * 0.6f;
  }
  AcModelMassProperties(&p->fm);
}

void PlaneSetStartFillFraction(float f) { g_startFill = f < 0.0f ? -1.0f : std::min(f, 1.0f); }

float PlaneLowestPointOffset(PlaneComponent* p) {
  float lowest = 1000.0f;
  for (const AcPart* part = p->fm.parts; part; part = part->next) {
    float z = part->offset.z;
    if (part->type != kPartGear && part->type != kPartContactPoint) z -= part->size.z * 0.5f;
    lowest = std::min(lowest, z);
  }
  return -(lowest + p->fm.centreOfMass.z);
}

bool PlaneHasEngine(ObjComponent* body, int32_t slot) {
  if (!body || body->ops != &kPlaneOps.base || slot < 0 || slot >= kAcMaxEngines) return false;
  return Plane(body)->fm.engines[slot] != nullptr;
}

void FlightModelResetContacts(AcModelState* s) {
  for (AcPart* part = s->parts; part; part = part->next) {
    part->contact = 0;
    part->contactNormal = {0, 0, 0};
  }
  s->anyContact = 0;
  // A moved aircraft sweeps from where it now is, not from where it was.
  if (ObjPosStatic* pos = ObjPos(static_cast<WorldObject*>(s->owner)))
    ObjPosOpsOf(pos)->ObjPosGetTransform(pos, s->previousTransform);
}

void PlaneStartParked(WorldObject* o) { GroundStart(o, 0.0f, true, true, false); }
void PlaneStartOnRunway(WorldObject* o) { GroundStart(o, 10.0f, true, true, true); }
// The standing start keeps a retractable gear up only where the aircraft
// stands on water (an amphibian afloat): on land it would start on its belly.
void PlaneStartKind4(WorldObject* o) {
  int surface = 0;
  if (ObjPosStatic* pos = ObjPos(o)) {
    float w[3];
    ObjPosOpsOf(pos)->ObjPosGetWorld(pos, w);
    TerrainSampleHeight(w, &surface);
  }
  GroundStart(o, 0.0f, surface != 1, false, false);
}
void PlaneStartInFlight(WorldObject* o, int32_t model) { AirStart(o, model, 0.0f); }
void PlaneStartOnApproach(WorldObject* o, int32_t model) { AirStart(o, model, 0.3f); }

float PlaneWheelOffset(WorldObject* o) {
  PlaneComponent* p = PlaneOf(o);
  return p && p->base.ops == &kPlaneOps.base ? PlaneLowestPointOffset(p) : 0.0f;
}

const float* AcModelGetPosition(AcModelState* state) { return &state->position.x; }
float* AcModelJetwash(AcModelState* state) { return &state->jetWash.x; }

void PlaneEngineWatch(PlaneComponent* p) {
  bool running = false;
  for (const AcPart* e : p->fm.engines)
    if (e && (e->es.w > 5.0f || e->es.starterTime > 0.0f)) running = true;
  if (running != (p->fm.enginesRunning != 0)) {
    if (running) LogbookFlightTimeStart(&p->base, 0);
    else LogbookFlightTimeStop(&p->base, 0);
  }
  p->fm.enginesRunning = running ? 1 : 0;
}

namespace {
// The player's plane component of a world object, while its parking brake is
// set and the free camera is off.
PlaneComponent* Parked(WorldObject* o) {
  PlaneComponent* p = PlaneOf(o);
  if (!p || p->base.ops != &kPlaneOps.base || ZoarActive() || !p->parkingBrake) return nullptr;
  return p;
}
}  // namespace

bool PlaneParkedWithEngineRunning(WorldObject* o) {
  const PlaneComponent* p = Parked(o);
  return p && p->fm.enginesRunning;
}

bool PlaneNeedsEngineStart(WorldObject* o) {
  const PlaneComponent* p = Parked(o);
  return p && p->fm.engineCount > 0 && !p->fm.enginesRunning;
}

// What the sounds ask of an aircraft by its body: any body answers the engine
// questions; only a flown aircraft has a relative wind.
int32_t PlaneEngineCount(ObjComponent* body) { return BodyGetEngineCount(body); }
void PlaneEngineOffset(ObjComponent* body, int32_t engine, float out[3]) { BodyGetEngineOffset(body, engine, out); }
float PlaneRelativeWindSpeed(ObjComponent* body) {
  if (!body || body->ops != &kPlaneOps.base) return 0.0f;
  return m3_vec_length(&Plane(body)->fm.relativeWind);
}

uint32_t PlaneStickButtons() { return g_stick.buttons; }
