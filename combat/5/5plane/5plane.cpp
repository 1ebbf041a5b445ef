/*
 * Runs an aircraft task from creation to removal: PlaneTaskInit builds its AircraftData record,
 * PlaneRun advances it each tick, PlaneDraw shows it and PlaneDestroy releases it. Computer
 * aircraft far from the action switch to PlaneDormantRun, a cheap state that only moves them along
 * their route, until something brings them near again. The record hangs on the task, and PlaneData
 * is the checked way to reach it. PlaneModuleInstall hands small accessor functions to the
 * control, play, message, route and session modules, which is how those reach aircraft data.
 * Positions are in centimetres with z pointing down, so greater heights are more negative.
 */
#include "5plane/5plane.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "0active/0active.h"
#include "0error/0error.h"
#include "0file/0file.h"
#include "0force/0force.h"
#include "0trace/0trace.h"
#include "0win/0win.h"
#include "1model/1model.h"
#include "2world/2world.h"
#include "3raster/3raster.h"
#include "5mfd/5mfd.h"
#include "5planectl/5planectl.h"
#include "5play/5play.h"
#include "5sensor/5planesensor.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace {

// The value the shared glow holds outside an aircraft's drawing and inside a cockpit view; it is
// also the top of the range PlaneDraw computes.
constexpr int32_t kGlowNone = 247;
// Muzzle speed of a cannon round, cm per tick (the gun sight's path history).
constexpr double kCannonMuzzleSpeed = 3333.3333333333335;

// State shared by all aircraft. The aeroplane count goes up in PlaneTaskInit and down in
// PlaneDestroy, while glow and viewSettled are rewritten by each PlaneDraw.
struct PlaneShared {
  int32_t aeroplanes = 0;
  int32_t glow = kGlowNone;
  int32_t viewSettled = 0;
  int32_t lightPhaseNext = 0;
};
PlaneShared g_plane;
PlaneHudHooks g_hud{};
PlanePilotHooks g_pilot{};

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// True on one tick in each period, shifted by the task's serial so that tasks take turns. The
// period must be a power of two because period - 1 serves as a bit mask: with 2 the mask is 1,
// giving alternate ticks.
bool Every(const Task* t, int32_t period, int32_t offset = 0) {
  return ((SchedGameTicks + t->defSerial + offset) & (period - 1)) == 0;
}

bool IsLocalPlayer(const Task* t) { return t->player == uint8_t(TaskLocalMachine); }
bool IsPlayer(const Task* t) { return t->player < 128; }
bool IsEjectman(const AircraftData* d) { return d->planeType->craft == CRAFT_EJECTMAN; }

void QueueRadio(const char* text) { RadioQueue(3, text, 0, 100, 0, nullptr, nullptr, 0, 1); }

Task* CameraFollowedTask() {
  CameraState* c = CameraGet(0);
  return c ? TaskHandleGet(&c->followed) : nullptr;
}

// Without a camera this gives -1, which matches none of the view modes PlaneDraw tests for.
int32_t CameraViewMode() {
  CameraState* c = CameraGet(0);
  return c ? c->viewMode : -1;
}

// Step 32: the route.
void RouteStep(Task* t, AircraftData* d) {
  Route& r = d->route;
  const int32_t craft = d->planeType->craft;
  // Controller 2 steers fixed-wing craft along the route. Helicopters flown by the computer only
  // have their waypoint index advanced here, and the rest of the function serves players.
  if (d->controls.controller == 2 && craft != CRAFT_HELICOPTER) {
    RouteFollowTick(t);
    return;
  }
  if (t->player == kPlayerComputer && craft == CRAFT_HELICOPTER) {
    WaypointsAdvance(&r, t->position, t);
    return;
  }
  if (!IsPlayer(t) || r.count <= 0 || !r.waypoints) return;
  // WaypointsAdvance may move r.current, so the old index is kept to detect an arrival and,
  // without the autopilot, to undo the step.
  const int32_t old = r.current;
  WaypointsAdvance(&r, t->position, t);
  if (r.current == old) return;
  if (d->autopilotOn && d->autopilotMode == 0) {
    QueueRadio("C_WAYPOINT");
    // Waypoint z points down, so its sign is flipped to give an altitude: z = -300000 becomes
    // 300000.
    d->autopilotAltitude = -double(r.waypoints[r.current].z);
    return;
  }
  const int32_t next = r.current;
  // Without the route autopilot the player's selected waypoint must not change by itself, so the
  // index is put back.
  r.current = old;
  // Because the index was put back, the same arrival can be found again on later ticks;
  // remembering the announced waypoint keeps the radio call from repeating.
  if (old != d->lastAnnouncedWaypoint) {
    QueueRadio("C_WAYPOINT");
    d->lastAnnouncedWaypoint = old;
    d->autopilotAltitude = -double(r.waypoints[next].z);
  }
}

// Pushes the dormant state over the normal one, so that TaskPopState in PlaneDormantRun resumes
// PlaneRun. The random timer start spreads the first raids of different aircraft over time. A
// dormant aircraft takes no part in collisions until it wakes.
void GoDormant(Task* t, AircraftData* d) {
  TaskPushState(t, &PlaneDormantRun);
  d->dormantTimer = RandomInt() % 450;
  CollideUnregister(t, 1);
}

// A dormant aircraft placed on its route is kept at least 500 m above ground.
void KeepAboveGround(Task* t) {
  const double floor =
      double(WorldHeightAt(int32_t(t->position.x), int32_t(t->position.y), 0)) - 50000.0;
  // A larger z is lower. With ground at -20000 the limit is -70000, so an aircraft at -30000 is
  // lifted to -70000, while one at -90000 stays put.
  if (t->position.z > floor) t->position.z = floor;
}

// Clears each pointer after ending its task, so a second call finds nothing to end. Used on waking
// and on destruction.
void EndTrails(AircraftData* d) {
  for (Task*& trail : d->damageTrails) {
    if (trail) TaskEnd(trail);
    trail = nullptr;
  }
  for (Task*& trail : d->effectTrails) {
    if (trail) TaskEnd(trail);
    trail = nullptr;
  }
}

// Hooks of the modules below.
bool ControlsAircraftOf(Task* t, ControlsAircraft* out) {
  AircraftData* d = PlaneData(t);
  if (!d) return false;
  // The input and autopilot switch are handed out as pointers into the live record, so the control
  // module can change them; the other values are copies from this moment. The pointers die with
  // the record.
  out->input = &d->controls;
  out->autopilotOn = &d->autopilotOn;
  out->autopilotMode = d->autopilotMode;
  out->onGround = d->onGround;
  out->throttleCommand = d->throttleCommand;
  out->maxThrottle = d->planeType->maxThrottle;
  out->blackout = d->body.blackout;
  return true;
}

MessageList* MessagesOf(Task* t) {
  AircraftData* d = PlaneData(t);
  return d ? &d->messages : nullptr;
}

int32_t CraftOf(const Task* t) {
  const AircraftData* d = PlaneData(t);
  return d ? d->planeType->craft : CRAFT_PLANE;
}

bool RouteAircraftOfPlane(Task* t, RouteAircraft* out) {
  AircraftData* d = PlaneData(t);
  if (!d) return false;
  out->route = &d->route;
  out->cruiseSpeed = d->planeType->cruiseSpeed;
  out->craft = d->planeType->craft;
  out->steerDirection = &d->pilot.steeringDirection;
  out->steerFlag = &d->pilot.steeringFlag;
  return true;
}

int32_t RoleOf(const Task* t) {
  const AircraftData* d = PlaneData(t);
  return d ? d->planeType->role : 0;
}

// Gives the player number only while controller 1 flies the aircraft and -1 otherwise, but 0 for a
// task that is not an aircraft.
int32_t PilotSlotOf(const Task* t) {
  const AircraftData* d = PlaneData(t);
  if (!d) return 0;
  return d->controls.controller == 1 ? t->player : -1;
}

// With a capacity of 4000, 50 percent gives 2000. Tasks that are not aircraft are ignored.
void SetFuelLoad(Task* t, int32_t percent) {
  if (AircraftData* d = PlaneData(t)) d->fuel = percent * d->planeType->fuelCapacity * 0.01;
}

double LowestContact(const Task* t) {
  // The search starts from 0, so the result is never positive: contact points at -150 and 40 give
  // -150, and a type with none gives 0.
  const AircraftData* d = PlaneData(t);
  double lowest = 0.0;
  if (d)
    for (int32_t i = 0; i < d->planeType->simpointCount; ++i)
      lowest = std::min(lowest, d->planeType->simpoints[i].z);
  return lowest;
}

// A quick-start opponent: gear up, flown by the computer on a two-point loop
// 100 m either side of the player's position.
void QuickStartOpponent(Task* t, const Vec& player) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  d->gearCommand = d->gearNose = d->gearLeft = d->gearRight = 0.0;
  d->controls.controller = 2;
  // The old waypoints must be released before the new array replaces them, or they would be lost.
  WaypointsFree(&d->route);
  std::snprintf(d->route.name, sizeof d->route.name, "%s", "QUICKSTART");
  // Starts towards the second point. The points lie at x + 10000 and x - 10000, and the 20000
  // stored in the second one equals the distance between them.
  d->route.current = 1;
  d->route.count = 2;
  d->route.position = 0.0;
  d->route.waypoints = new Waypoint[2];
  const int32_t x = int32_t(player.x), y = int32_t(player.y), z = int32_t(player.z);
  d->route.waypoints[0] = Waypoint{0, 0, x + 10000, y, z};
  d->route.waypoints[1] = Waypoint{0, 20000, x - 10000, y, z};
}

bool OnRunwayOf(const Task* t) {
  const AircraftData* d = PlaneData(t);
  return d && d->onRunway;
}

}  // namespace

// Recognises an aircraft by its destroy function rather than its run function, since run changes
// while the aircraft is dormant. Returns null for a null task, a task without data or another kind
// of task, and callers rely on that.
AircraftData* PlaneData(Task* task) {
  if (!task || !task->data) return nullptr;
  if (task->destroy != &PlaneDestroy) return nullptr;
  return static_cast<AircraftData*>(task->data);
}

const AircraftData* PlaneData(const Task* task) { return PlaneData(const_cast<Task*>(task)); }

// Picks a loadout from 1 to loadoutCount - 1, so number 0 is never chosen. The same id always gets
// the same one: id 7 with 4 loadouts gives 7 % 3 = 1, hence loadout 2. With two or fewer the
// answer is 1.
int32_t PlaneLoadoutFor(int32_t id, int32_t loadoutCount) {
  const int32_t n = loadoutCount - 1;
  if (n > 1) {
    // Ids of other machines are negative in their upper bits; the loadout
    // stays one of the plane type's.
    int32_t m = id % n;
    // The remainder takes the sign of the id: -5 % 3 is -2, and adding 3 makes it 1, so the result
    // is loadout 2.
    if (m < 0) m += n;
    return 1 + m;
  }
  return 1;
}

// Fades a pull above 8 g and a push below -3 g by a tenth per g, reaching zero at 18 g and -13 g.
// At 13 g a stick of 0.8 becomes 0.4. Stick in the relieving direction passes unchanged, so the
// pilot can always unload.
double PlaneGLimit(double stickY, double g) {
  if (g > 8.0 && stickY > 0.0) return stickY * Clamp(1.0 - (g - 8.0) * 0.1, 0.0, 1.0);
  if (g < -3.0 && stickY < 0.0) return stickY * Clamp(1.0 - (-3.0 - g) * 0.1, 0.0, 1.0);
  return stickY;
}

// View modes 1 to 3 count as one group, so a change among them does not make PlaneDraw treat the
// view as unsettled.
int32_t ViewModeGroup(int32_t viewMode) {
  return viewMode >= 1 && viewMode <= 3 ? 1 : viewMode;
}

// The hooks are copied, so the caller's structure need not stay alive. Null clears them, and each
// hook is tested before it is called.
void PlaneSetHudHooks(const PlaneHudHooks* hooks) { g_hud = hooks ? *hooks : PlaneHudHooks{}; }
void PlaneSetPilotHooks(const PlanePilotHooks* hooks) {
  g_pilot = hooks ? *hooks : PlanePilotHooks{};
}

int32_t PlaneExhaustGlow() { return g_plane.glow; }
int32_t PlaneViewSettled() { return g_plane.viewSettled; }
int32_t PlaneCountAeroplanes() { return g_plane.aeroplanes; }

// Remote aircraft are answered from their replica. For the others the pointer leads into the live
// record and must not be kept beyond PlaneDestroy.
const double* PlaneSignatureGet(Task* task) {
  if (TaskIsRemote(task)) return PlaneReplicaSignature(task);
  AircraftData* d = PlaneData(task);
  return d ? &d->signature.radar : nullptr;
}

void PlaneResetViewState(AircraftData* d) {
  d->view = ViewStateRecord{};
  d->head = HeadState{};
}

// Order matters here: the type is looked up before the authorities, attachments, fuel, stores and
// autopilot values that are taken from it.
void PlaneTaskInit(Task* task, const char* planeTypeName, const char* cockpitName) {
  // 1. The record starts zeroed: fields named only as cleared stay 0, and no
  // field is ever read before it is written.
  auto* d = new AircraftData{};
  task->data = d;
  task->listMask |= (1u << 3) | (1u << 4);
  // 2.
  AttachListAlloc(&d->attachments, kAircraftAttachSlots);
  StoresInit(&d->stores);
  GunRoundsInit(&d->gun.rounds);
  // Registers an address inside the record, so PlaneDestroy must unregister it before the record
  // is deleted.
  TracerRegister(&d->gun.rounds);
  // 3.
  d->jammerOn = d->soo = d->sto = d->nightVision = d->hasCockpit = 0;
  d->selectedDisplay = 0;
  PlaneResetViewState(d);
  // 4.
  if (cockpitName && *cockpitName) {
    d->hasCockpit = 1;
    d->cockpitModel = ModelGet(GetScenarioDir(), cockpitName);
  }
  // 5.
  d->throttleCommand = d->throttle = 0.9;
  d->hmd = 1;
  d->contactSpin = 1.0;
  d->flightFlag = 1;
  // 6.
  d->planeType = PlaneTypeFind(planeTypeName);
  const PlaneType* type = d->planeType;
  if (type->craft == CRAFT_PLANE) ++g_plane.aeroplanes;
  // The type's authorities as the percentages its file gives; an aeroplane's
  // were scaled when read (roll x 3.5, pitch x 0.92).
  if (type->craft == CRAFT_PLANE) {
    // Undoes the scaling: a file value of 70 was stored as 245, and 245 / 350 gives 0.7, the same
    // as 70 / 100 for other craft.
    d->rollAuthority = type->rollAuthority / 350.0;
    d->pitchAuthority = type->pitchAuthority / 0.92;
  } else {
    d->rollAuthority = type->rollAuthority / 100.0;
    d->pitchAuthority = type->pitchAuthority;
  }
  // 7. Attach types were checked when the plane types were read.
  for (int32_t i = 0; i < type->attachCount; ++i) {
    const PlaneAttachment& a = type->attachments[i];
    Matrix pose;
    MatIdentity(pose);
    AttachAdd(&d->attachments, a.model, Vec{a.x, a.y, a.z}, pose, a.type);
  }
  // 8.
  d->fuel = type->fuelCapacity * 0.5;
  d->fuelFlow = 0.0;
  task->velocity = Vec{0.0, 500.0, 0.0};
  // 10.
  ControlsInit(&d->controls, 2, 0);
  // 11.
  d->signature.radar = 1.0;
  d->signature.infraRed = 1.0;
  PlaneSensorsInit(d);
  TaskHandleClear(&d->lastWeapon);
  MessageListClear(&d->messages);
  WaypointsClear(&d->route);
  // 12.
  d->masterMode = 2;
  // 13.
  PlaneLoadStores(task, PlaneLoadoutFor(task->id, type->loadoutCount), 0);
  // 14. The ground lists were set up with the sensors.
  // 15.
  d->autopilotAltitude = type->aiHeightA;
  d->autopilotValues[0] = type->aiHeightB;
  // -1 means no wingman slot. PlaneRun lets only such aircraft go dormant, and PlaneDestroy
  // releases any other slot.
  d->wingmanSlot = -1;
  d->autopilotMode = 0;
  d->lastAnnouncedWaypoint = 0;
  d->antiCrash = 1;
  d->autopilotValues[1] = type->cruiseSpeed;
  d->autopilotValues[2] = 0.0;
  d->stores.chaff = type->decoyLoad1;
  d->stores.flares = type->decoyLoad2;
  // 17.
  task->run = &PlaneRun;
  task->destroy = &PlaneDestroy;
  task->draw = &PlaneDraw;
  CollideRegister(task, 1);
  PlaneWarningsReset(d);
  // 18.
  d->creationPlayTick = SessionGet() ? SessionGetPlayTick() : 0;
  // 19.
  const double g = type->craft == CRAFT_HELICOPTER ? 1.0 : 0.0;
  // 1 is gear down and 0 gear up. Command and legs start equal, so nothing moves on the first
  // tick.
  d->gearCommand = d->gearNose = d->gearLeft = d->gearRight = g;
  d->nearBase = 0;
  MatIdentity(d->headOrientation);
  // Lights blink out of step from one aircraft to the next.
  d->lightPhase = (g_plane.lightPhaseNext += 7) % 30;
  if (g_pilot.reset) g_pilot.reset(task);
}

// One tick of an active aircraft. The stick is refined in sequence: control input, trim, terrain
// override and G limit, all before FlightModelStep uses it. Sensors run ahead of the weapons, and
// the state is sent to the network after the flight step so that it carries this tick's motion.
void PlaneRun(Task* t) {
  // 1.
  if (!SchedIsRunning()) return;
  AircraftData* d = PlaneData(t);
  if (!d) return;
  Session* s = SessionGet();
  const bool local = IsLocalPlayer(t);
  // 2.
  if (local) {
    // The third row of the orientation is the nose direction. Scaled to muzzle speed and added to
    // the aircraft's own velocity, it gives the velocity a round fired now would have.
    Vec v{t->orientation.m[2][0], t->orientation.m[2][1], t->orientation.m[2][2]};
    VecScale(v, kCannonMuzzleSpeed);
    VecAdd(v, v, t->velocity);
    if (g_hud.pathRecord) g_hud.pathRecord(t->position, v);
  }
  // 3.
  if (t->player == 0 && s && s->gameMode == 1 && !d->onGround) {
    // The mission's air time for the debriefing; the record keeps the career's.
    ++s->scenarioCounters[SC_FLIGHT_TIME];
    if (StatsRecord* st = SessionCurrentStats()) ++st->airTime;
  }
  // 4.
  PlaneRandomAxisPick(d);
  PlaneCockpitSortKey(t);
  PlaneAttachAnimate(d);
  // 5.
  if (t->reserved == 1) {
    // An aircraft with its own active box carries the box along and, by taking this branch, never
    // goes dormant.
    t->activeBox.position = t->position;
  } else if (d->wingmanSlot == -1 && t->player >= 128 && ActiveIsFar(t, 0.0)) {
    // An ejected pilot far from the action is ended instead of being made dormant, and the tick
    // stops there.
    if (IsEjectman(d)) {
      TaskEnd(t);
      return;
    }
    GoDormant(t, d);
    return;
  }
  // 6.
  if (PlaneCheckDestroyed(t)) return;
  // 7.
  if (IsPlayer(t)) PlayLogFlightPath(t);
  // 8.
  if (d->masterMode != 3) TaskHandleClear(&d->landing.runway);
  // Outside master mode 3 the runway handle has just been cleared, so the check starts without a
  // runway.
  LandingApproachCheck(t);
  // 9.
  MessageListExpire(&d->messages);
  TaskHandleRefresh(&d->lastWeapon);
  // 10-13: sensors and their lists.
  PlaneSensorsTick(t);
  // 14.
  if (t->player != kPlayerComputer) {
    // The stored sound also records that the warning is already playing, so it starts once. It is
    // cleared when the warning ends, letting the next one start afresh.
    if (d->warnings.lockWarning && !d->lockWarningSound)
      d->lockWarningSound = SfxPlayAt(t, nullptr, SFX_SENSOR_LOCK, &SfxCockpitLevelUpdate);
    if (!d->warnings.lockWarning && d->lockWarningSound) {
      TaskEnd(d->lockWarningSound);
      d->lockWarningSound = nullptr;
    }
  }
  // 15.
  PlaneSignatureUpdate(t);
  // Must follow the signature update, whose radar value it replaces.
  if (d->jammerOn) d->signature.radar = 1.0;
  // 16.
  PlaneMassUpdate(t, d);
  // 18.
  if (!IsEjectman(d) && g_pilot.terrainWarning) g_pilot.terrainWarning(t);
  // 19.
  ControlsUpdate(t);
  // The head's look controls (left, right, down, up, centre) are the look
  // commands of this tick's control input: the cockpit views turn the head by them.
  static constexpr int32_t kLookCommands[5] = {37, 38, 40, 39, 41};
  // The table is not in plain numeric order: entry 2 reads command 40 and entry 3 reads command
  // 39.
  for (int32_t k = 0; k < 5; ++k)
    d->head.lookControls[k] = d->controls.commands[kLookCommands[k]] ? 1 : 0;
  // Trim goes in ahead of the G limiter, so trimmed pitch is limited as well.
  d->controls.stickX += d->rollTrim;
  d->controls.stickY += d->pitchTrim;
  // 20.
  if (d->planeType->craft == CRAFT_PLANE && g_pilot.terrainOverride) g_pilot.terrainOverride(t);
  // 21.
  if (IsPlayer(t)) DatalinkEvents(t);
  // 22.
  d->controls.stickY = PlaneGLimit(d->controls.stickY, d->body.gLoad);
  // 23.
  if (d->gunSound) {
    // The gun sound stops when another weapon type is selected, when neither firing command is
    // held, or when the rounds run out without unlimited ammunition.
    const bool firing = d->controls.commands[43] || d->controls.commands[44];
    const bool empty = PlaneCannonRounds(t) <= 0 && !SessionUnlimitedAmmo(t);
    if (d->stores.selectedType != 1 || !firing || empty) {
      TaskEnd(d->gunSound);
      d->gunSound = nullptr;
    }
  }
  // 24.
  PlaneFuelUpdate(t, d);
  // 25.
  if (d->masterMode == 0) d->stores.lastAirToAir = d->stores.selectedType;
  if (d->masterMode == 1) d->stores.lastAirToGround = d->stores.selectedType;
  // 26.
  PlaneControlFunctions(t);
  // 27.
  PlaneWeapons(t);
  // 28.
  if (IsPlayer(t)) PlaneMfdKeys(t);
  // 29.
  CannonRoundsMove(t, IsPlayer(t) && SessionEasyAiming());
  // 30.
  FlightModelStep(t);
  // 31.
  PlaneTrailsUpdate(t, &d->damage, d->planeType, d->damageTrails, d->effectTrails, d->throttle,
                    d->fuelDump && d->fuel > 0.0);
  // 32.
  RouteStep(t, d);
  // 33.
  if (local && s && s->gameMode != 2) PlaneRadarMarkTracked(t);
  // 34.
  if (s && s->gameMode == 2 && (Every(t, 2) || PlaneGunFiredThisTick(t))) {
    // Sent on alternate ticks, staggered between aircraft, and also on any tick the gun fires, so
    // that a shot does not wait for the next turn.
    PlaneNetSendState(t);
    PlaneBaseCheck(t);
  }
  // 35.
  PlaneTimersTick(d);
  // 36.
  if (t->player != kPlayerComputer && d->antiCrash && !(d->autopilotOn && d->autopilotMode == 0) &&
      d->groundProximity > 0.5 && d->timers[kTimerPullUp] == 0) {
    QueueRadio("C_PULLUP");
    // The call cannot repeat until this timer is back at 0. It is also silent while the autopilot
    // is on in mode 0.
    d->timers[kTimerPullUp] = 37;
  }
  // 37.
  if (IsEjectman(d)) d->signature.radar = d->signature.infraRed = 0.0;
  if (local) PlaneTraceCraft(t);
}

namespace {
// The aircraft's modifier values, worked out once per drawing; each mesh drawn
// takes them just before it is drawn, and the model drawing puts its parts
// back afterwards.
ModelModifier g_drawModifiers[kModifierEntries];
void PlaneMeshModifiers(Task*, PboMesh* mesh) {
  ModelModifierApply(mesh, g_drawModifiers, 0, kModifierEntries);
}
}  // namespace

// Sets the shared glow and picture mode for the meshes drawn during this call and puts both back
// at the end, so they do not leak into later models. Only the aircraft the camera follows can get
// cockpit or HUD drawing.
void PlaneDraw(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  // 2.
  if (!d->shadowLookedUp) {
    // Marked before the search, so an aircraft without a shadow is not searched for again at every
    // drawing.
    d->shadowLookedUp = 1;
    d->shadow = ShadowFind(t);
  }
  if (d->shadow) ShadowDraw(d->shadow);
  // 3.
  const double maxThrottle = d->planeType->maxThrottle;
  // Scales the throttle above 1.0 to 0..247. With a maximum of 1.5, a throttle of 1.25 gives
  // 123.5, rounded to 124. Below 1.0 the value is negative and is clamped to 0; types whose
  // maximum is not above 1.0 stay at 0.
  int32_t glow = 0;
  if (maxThrottle > 1.0)
    glow = int32_t(std::lround((d->throttle - 1.0) * 247.0 / (maxThrottle - 1.0)));
  g_plane.glow = glow < 0 ? 0 : glow > 247 ? 247 : glow;
  // 4.
  // Settled on a panel's snap viewpoint: its picture is blitted upright.
  g_plane.viewSettled = MfdCockpitZoom(t) >= 0.98 &&
                        ViewModeGroup(d->view.currentViewMode) ==
                            ViewModeGroup(d->view.requestedViewMode);
  PictureBlitMode = g_plane.viewSettled;
  // 5.
  AttachSlot* slots = d->attachments.slots;
  const int32_t count = d->attachments.count;
  // Slots 10 to 13 are hidden by default and shown again only for the cockpit view. The count
  // check covers aircraft with fewer slots.
  for (int32_t i = 10; i <= 13 && i < count; ++i) slots[i].shown = 0;
  const int32_t mode = CameraViewMode();
  if (CameraFollowedTask() == t && (mode == 0 || mode == 1 || mode == 2)) {
    // 6.
    if ((mode == 1 || mode == 2) && d->hasCockpit) {
      for (int32_t i = 10; i <= 13 && i < count; ++i) slots[i].shown = 1;
      g_plane.glow = kGlowNone;
      CockpitDraw(t);
      // The outside view uses the same slots, so their shown flags are saved, reduced to the
      // cockpit kinds for this one drawing, and then restored.
      int32_t kept[kAircraftAttachSlots];
      for (int32_t i = 0; i < count; ++i) {
        kept[i] = slots[i].shown;
        const int32_t type = slots[i].kind;
        const bool cockpitPart =
            (type >= 9 && type <= 13) || type == 18 || (type >= -6 && type <= -2);
        if (!cockpitPart) slots[i].shown = 0;
      }
      PlaneModelModifiers(t, g_drawModifiers);
      PlaneDrawAttached(t, &d->attachments, d->cockpitModel, 1, &PlaneMeshModifiers);
      for (int32_t i = 0; i < count; ++i) slots[i].shown = kept[i];
      CockpitPickClear();
      CockpitHandDraw(t);
      if (!IsEjectman(d)) {
        if (g_hud.draw) g_hud.draw(t);
        PlaneGOverlay(d);
      }
    } else if (mode == 0) {
      // Mode 0 draws no aircraft model at all, only the HUD and the G overlay, and neither of them
      // for an ejected pilot.
      if (!IsEjectman(d)) {
        if (g_hud.draw) g_hud.draw(t);
        PlaneGOverlay(d);
      }
    } else {
      // Virtual views without a cockpit model show the aircraft from outside.
      PlaneModelModifiers(t, g_drawModifiers);
      ModelDrawAttached(t, &d->attachments, t->model, 1, &PlaneMeshModifiers);
    }
  } else {
    // 7.
    PlaneModelModifiers(t, g_drawModifiers);
    ModelDrawAttached(t, &d->attachments, t->model, 1, &PlaneMeshModifiers);
  }
  // 8.
  if (SchedIsRunning()) {
    // The view's generator: the draw runs only for aircraft in view.
    const double j = 1.0 + ViewRandomInt() * 0.0000101728365;
    d->mainRotorSpeed = d->throttle * 3.0;
    // Roll and yaw vary the tail rotor around the main rotor's speed. At throttle 0.9 the main
    // speed is 2.7; with roll 0.4 and yaw 0.1 the tail factor is 1.02, giving 2.754.
    d->tailRotorSpeed = ((d->rollInput * 0.25 + d->yawInput) * 0.1 + 1.0) * d->mainRotorSpeed;
    d->tailRotorAngle += j * d->tailRotorSpeed;
    d->mainRotorAngle += d->mainRotorSpeed * j;
  }
  // 9.
  g_plane.glow = kGlowNone;
  // The models drawn after the aircraft fill their pictures as usual.
  PictureBlitMode = 0;
}

// Everything that needs the record runs first, and the record is deleted last. Data is then set to
// null, so a repeated call returns at once and PlaneData no longer finds an aircraft.
void PlaneDestroy(Task* t) {
  auto* d = static_cast<AircraftData*>(t->data);
  if (!d) return;
  Session* s = SessionGet();
  const bool computer = t->player == kPlayerComputer;
  // 1.
  if (IsLocalPlayer(t)) {
    // Carries the local pilot's switch settings over into the player record, if a session and a
    // record exist.
    if (PlayerRecord* p = s ? SessionCurrentPlayer() : nullptr) {
      p->antiCrash = d->antiCrash;
      p->dss = d->controls.dssFlag;
      p->radar = d->radar.active;
      p->lights = d->lightsOn;
    }
    if (s && s->gameMode == 3 && d->damage.part[0] >= 1.0) PlayRecordQuickStart();
  }
  // 2.
  if (d->planeType->craft == CRAFT_PLANE) {
    --g_plane.aeroplanes;
    // Only computer-flown aeroplanes whose first damage part has reached 1.0 count as kills;
    // removal for another reason does not.
    if (computer && d->damage.part[0] >= 1.0) PlayKillCount();
  }
  // 3.
  if (d->wingmanSlot != -1) WingmanRelease(d->wingmanSlot);
  // 4.
  if (computer)
    PlaneClearTarget(t);
  else
    ForceStopAll();
  // 5.
  TracerUnregister(&d->gun.rounds);
  EndTrails(d);
  AttachListFree(&d->attachments);
  if (computer) WaypointsFree(&d->route);
  if (t->priority != 0) CollideUnregister(t, 1);
  // 6.
  ModelRelease(t->model);
  t->model = nullptr;
  if (d->cockpitModel) ModelRelease(d->cockpitModel);
  if (t->reserved == 1) {
    ActiveBoxRemove(&t->activeBox);
    t->reserved = 0;
  }
  // 7.
  delete d;
  t->data = nullptr;
}

// Replaces PlaneRun while dormant. The route position is refreshed only when stateTicks passes 60,
// using the ticks gathered since the last placement, so no travel time is lost between refreshes.
void PlaneDormantRun(Task* t) {
  // 1.
  if (!SchedIsRunning()) return;
  AircraftData* d = PlaneData(t);
  if (!d) return;
  // 2.
  ++t->stateTicks;
  // 3.
  if (d->dormantTimer == 0) {
    PlaneAbstractRaid(t);
    // The tick that starts a raid does not count down, so raids come 451 ticks apart.
    d->dormantTimer = 450;
  } else {
    --d->dormantTimer;
  }
  // 4.
  if (t->stateTicks <= 60) {
    // Waking restores the normal state and collisions, then places the aircraft using the ticks
    // gathered so far. Its position may have jumped, so trails from before the dormancy are ended.
    if (ActiveIsNear(t, 0.0)) {
      TaskPopState(t);
      CollideRegister(t, 1);
      PlanePlaceOnRoute(t, d, t->stateTicks);
      KeepAboveGround(t);
      EndTrails(d);
    }
    PlaneCheckDestroyed(t);
    return;
  }
  // 5.
  PlanePlaceOnRoute(t, d, t->stateTicks);
  KeepAboveGround(t);
  // Cleared only after the placement, which needs the elapsed count.
  t->stateTicks = 0;
}

void PlaneTraceCraft(const Task* t) {
  if (!GameTraceOn()) return;
  const AircraftData* d = PlaneData(t);
  if (!d) return;
  std::string pressed;
  // Lists only commands that went down this tick, held now but not on the previous tick. Command 0
  // is left out.
  for (int32_t c = 1; c < kCommandCount; ++c) {
    if (!d->controls.commands[c] || d->controls.previousCommands[c]) continue;
    if (!pressed.empty()) pressed += ',';
    pressed += std::to_string(c);
  }
  if (pressed.empty()) pressed = "-";
  std::string parts;
  for (int32_t i = 0; i < kDamageParts; ++i) {
    char b[16];
    std::snprintf(b, sizeof b, "%s%.2f", i ? "," : "", d->damage.part[i]);
    parts += b;
  }
  // The format and the argument list must stay in step: a new value has to be added at the same
  // place in both.
  GameTrace("craft",
            "%d at %.0f %.0f %.0f vel %.1f %.1f %.1f speed %.1f height %.0f forward %.3f %.3f %.3f "
            "lever %.3f throttle %.3f gear %.0f legs %.3f,%.3f,%.3f flap %.0f/%.3f airbrake "
            "%.0f/%.3f bay %.0f/%.3f brake %d trim %.2f,%.2f stick %.2f,%.2f rudder %.2f "
            "pressed %s fuel %.3f flow %.6f sig %.3f,%.3f g %.3f blackout %.3f redout %.3f "
            "damage %s master %d autopilot %d/%d controller %d radar %d ground %d runway %d "
            "airborne %d wheels %.1f,%.1f,%.1f inputs %.3f,%.3f,%.3f spin %.4f,%.4f,%.4f "
            "chute %d/%.3f model %s contacts %d weapon %d cues %d,%d,%d,%d rounds %d level %d "
            "impact %.1f warning %.3f",
            t->id, t->position.x, t->position.y, t->position.z, t->velocity.x, t->velocity.y,
            t->velocity.z, d->speed, d->heightAboveGround, t->orientation.m[2][0],
            t->orientation.m[2][1], t->orientation.m[2][2], d->throttleCommand, d->throttle,
            d->gearCommand, d->gearNose, d->gearLeft, d->gearRight, d->flapsCommand, d->flaps,
            d->airbrakeCommand, d->airbrake, d->bayCommand, d->bayDoor, d->wheelBrake, d->rollTrim,
            d->pitchTrim, d->controls.stickX, d->controls.stickY, d->controls.rudder,
            pressed.c_str(), d->fuel, d->fuelFlow, d->signature.radar, d->signature.infraRed,
            d->body.gLoad, d->body.blackout, d->body.redout, parts.c_str(), d->masterMode,
            d->autopilotOn, d->autopilotMode, d->controls.controller, d->radar.active, d->onGround,
            d->onRunway, d->airborne, d->wheelCompression[0], d->wheelCompression[1],
            d->wheelCompression[2], d->pitchInput, d->rollInput, d->yawInput, d->body.spinX,
            d->body.spinY, d->body.spinZ, d->ejectedPilot.ejected, d->ejectedPilot.parachute,
            t->model && t->model->name[0] ? t->model->name : "-", d->contactRecords,
            d->stores.selectedType, d->stores.lockFlag, d->stores.aimSolution, d->stores.inRange,
            d->stores.cannotFire, PlaneCannonRounds(const_cast<Task*>(t)), d->controls.levelHold,
            d->pilot.timeToImpact * 30.0, d->groundProximity);
}

std::string PlaneTraceState(const Task* t) {
  const AircraftData* d = PlaneData(t);
  if (!d) return "-";
  char b[96];
  std::snprintf(b, sizeof b, "%s route %s %.3f", t->run == &PlaneDormantRun ? "dormant" : "active",
                d->route.name[0] ? d->route.name : "-", d->route.position);
  return b;
}

// The collision boxes of an object are those of its model.
// A "CB\<name>.CBX" record is 48 bytes: min x, y, z and max x, y, z as doubles.
static const double* ModelBoxes(const Task* t, int32_t* count) {
  // Box i starts at double 6 * i, so box 2 starts at 12. When null is returned the count is left
  // unset, so the caller must test the pointer first.
  const CbxFile* cbx = t->model ? t->model->cbx : nullptr;
  if (!cbx || !cbx->data || cbx->recordCount < 1) return nullptr;
  *count = cbx->recordCount;
  return reinterpret_cast<const double*>(cbx->data);
}

// Connects the aircraft code to the other modules. The hook tables are static because their
// addresses are passed on, and they must outlive this call.
void PlaneModuleInstall() {
  CollideSetBoxes(&ModelBoxes);
  FlightSimpointHandlersInstall();
  PlaneControlsSetEject(&PlaneEject);
  // Keys used in the in-game menu do not also fly the aircraft.
  static const ControlsHooks controls{&ControlsAircraftOf, nullptr, nullptr, nullptr, nullptr,
                                      &PlayMenuOpen};
  ControlsSetHooks(&controls);
  static const PlayAircraftHooks play{&OnRunwayOf,         &CraftOf,        &RoleOf,
                                      &PlaneCountAeroplanes, &PlaneTraceState, &SetFuelLoad,
                                      &LowestContact,        &QuickStartOpponent};
  PlaySetAircraftHooks(&play);
  MessageSetLocalHooks(&TaskFindPlayer, &MessagesOf);
  WaypointsSetCraftHook(&CraftOf);
  RouteSetAircraftHook(&RouteAircraftOfPlane);
  SessionSetPilotSlotHook(&PilotSlotOf);
  MfdSetWeaponRanges(&PlaneWeaponMinRange, &PlaneWeaponMaxRange);
}

// Zeroes the aeroplane count, so it belongs at a point with no live aeroplanes; a later
// PlaneDestroy would otherwise take the count below zero. The HUD and pilot hooks stay as they
// were set.
void PlaneReset() {
  g_plane = PlaneShared{};
  FlightForceReset();
  FlightSimpointHandlersInstall();
  PlaneSmokeKeysReset();
}
