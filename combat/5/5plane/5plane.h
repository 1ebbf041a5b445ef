// The aircraft task: every aircraft of a game (the player's jet, computer
// fighters, bombers, helicopters, wingmen, the ejected pilot) is a task whose
// private data is an AircraftData record. This module sets it up, runs it once
// a tick, draws it, puts it to sleep far from every activation box, and holds
// its smaller systems: mass, fuel, signatures, G overlay, trails, the model's
// animation, the scenario-list lines and the engine and gun sounds.
//
// Units are the world's: cm, cm per tick, ticks of 1/30 s; z points down.
#pragma once
#include <cstdint>
#include <string>

#include "0math/0math.h"
#include "0sfx/0sfx.h"
#include "0task/0task.h"
#include "1model/1pbo.h"
#include "4attach/4attach.h"
#include "4sim/4collide.h"
#include "4sim/4sim.h"
#include "5input/5input.h"
#include "5message/5message.h"
#include "5planetype/5planetype.h"
#include "5radio/5radio.h"
#include "5sensor/5sensor.h"
#include "5session/5pending.h"
#include "5waypoint/5waypoint.h"
#include "5gun/5gun.h"
#include "5weapon/5weapon.h"

struct Script;

constexpr int kDamageParts = 11;
constexpr int kEffectTrails = 4;
constexpr int kAircraftAttachSlots = 35;
constexpr int kModifierEntries = 35;
constexpr int kAircraftTimers = 6;

// Sides of the task's side byte that the aircraft tests.
enum : int32_t {
  SIDE_NEUTRAL = 1,
  SIDE_CIVILIAN = 2,
  SIDE_FRIENDLY = 3,
  SIDE_SECRET = 4,
  SIDE_NORMAL = 5,
  SIDE_ENEMY = 6,
  SIDE_SECONDARY = 7,
  SIDE_PRIMARY = 8,
};

// The `player` byte of a computer-flown aircraft, and of one whose pilot ejected.
constexpr uint8_t kPlayerComputer = 255;
constexpr uint8_t kPlayerEjected = 254;

// Part damage: 0 intact to 1 destroyed; part 0 is the structure.
struct DamageParts {
  double part[kDamageParts];
};

// What sensors and seekers test against, then the values the cockpit shows.
struct SignatureBlock {
  double radar;
  double infraRed;
  double thrustTerm;
  double speedTerm;
  double terrainMasking;
  double radarBase;
  double bayDoor;
  double externalStores;
  double gearAverage;
  double airbrake;
};

// The flight model's block: the mass properties and air factors written here
// every tick and the flight model's own state. The pilot's G load, blackout
// and redout live in the rigid body (`body`) alone: a second copy here was
// never written, so every reader saw 0 g.
struct FlightModelBlock {
  double mass;
  double inverseMass;
  double inertia[3];
  double inverseInertia[3];
  double airDensity;
  double thrustAltitude;
  // The flight model's state (the flight module's).
  Vec angularVelocity;
  Vec force;
  Vec torque;
  int32_t valid;
};

// The cannon: its rounds in flight, the cool-down between bursts and
// whether it fired this tick.
struct GunRecord {
  GunRounds rounds;
  int32_t coolDown;
  int32_t firedThisTick;  // by "Fire Gun"
  // What the network update of this tick says: a gun fired, and its weapon type.
  int32_t sentFired;
  int32_t sentType;
};
struct ViewStateRecord {
  int32_t currentViewMode;
  int32_t requestedViewMode;
  double headYaw;    // half-turns
  double headPitch;  // half-turns
  double viewTransition;
  Vec impactVector;
};

struct LandingAidState {
  TaskHandle runway;
  int32_t approach;
};

// The computer pilot's block: what the behaviour layers choose (a steering
// point, a style, a target velocity) and the steering laws' memory. The
// computer pilots (5ai, 5route, 5warn) own it; the autopilot modes use it too.
struct ComputerPilotBlock {
  int32_t steeringState;  // style: 0 route, 1 low route, 2 urgent, 3 combat
  int32_t steeringFlag;   // target-moving flag: steeringDirection is a valid velocity
  Vec steeringDirection;  // the pursued target's velocity or the route leg's (per tick)
  Vec steeringPoint;
  TaskHandle target;
  int32_t closeFlag;  // last tick's closeness (hysteresis)
  double previousRoll, previousPitch;
  double previousSpeed;
  double previousHeight;  // last tick's z (the helicopter's collective damping)
  double terrainMemory;   // last tick's highest terrain along the look-ahead
  int32_t manoeuvreState;  // -1 new target, 0..8
  int32_t manoeuvreTimer;  // tick at which the jink point is renewed
  Vec anchor;              // climb reference and jink point
  int32_t missileTimer;    // tick from which the next missile may leave
  int32_t routeEngaged = 1;
  int32_t searchRange;  // wingman command: the second sensor searches farther
  int32_t landingState, descentFlag;
  int32_t landingWaitEnd = 2147483647;  // tick; the largest value: none
  // The ground-collision prediction.
  double timeToImpact;  // s, 0 none
  Vec impactPoint, escapePoint;
  int32_t checkCountdown;
  int32_t fireResult;  // last AiFireWeapon: 0 none, 1 cannon, 2 missile, 3 bomb
};

// The ejected pilot: `ejected` is the parachute state (0 standing, 1 falling
// with the canopy packed, 2 under the open canopy), `parachute` its opening.
struct EjectedPilotValues {
  double parachute;
  int32_t ejected;
  double limbPhase;
  double limbAmplitude;
  int32_t jump;
  double walkLevel;
  Vec walkBob;
};

struct AircraftData {
  double heightAboveGround;
  double speed;
  double airspeed;  // the flight model's |air| of the last step: what the head-up display reads
  double throttle;
  double airbrake;
  double flaps;
  double gearNose, gearLeft, gearRight;
  double pitchInput, rollInput, yawInput;
  double flightValue;
  double bayDoor;
  double wheelCompression[3];  // nose, left, right
  double shake;
  double fuel;
  double fuelFlow;
  double mainRotorSpeed, tailRotorSpeed, mainRotorAngle, tailRotorAngle;
  double cleared0;
  double smokeLevel;
  double damping[2];  // pitch, span
  double rollTrim, pitchTrim;
  // The computer pilot divides its stick by these: 1.0 for a plane type of
  // plain (100 %) pitch and roll authority.
  double pitchAuthority, rollAuthority;
  double cleared1[3];
  double randomAxis[3];
  int32_t autopilotOn;
  int32_t nightVision;
  int32_t hmd;
  int32_t lightsOn;
  int32_t cleared2;
  int32_t onGround;
  int32_t airborne;
  int32_t onRunway;
  double contactSpin;
  double cleared3[4];
  int32_t wheelBrake;
  FlightModelBlock flight;
  double throttleCommand;
  double airbrakeCommand;
  double flapsCommand;
  double gearCommand;
  double flightCommands[3];
  double bayCommand;
  double smokeOn;
  int32_t flightFlag;
  ControlInput controls;
  const PlaneType* planeType;
  DamageParts damage;
  SignatureBlock signature;
  TaskHandle lastWeapon;
  SensorState radar;
  SensorState secondSensor;
  IfdlDisplay datalink;
  RadarWarning warnings;
  MessageList messages;
  Route route;
  double routeSideOffset, routeHeightOffset;
  Stores stores;
  int32_t jettisonActive, externalJettisonDone, internalJettisonDone;
  int32_t fuelDump;
  int32_t jammerOn;
  int32_t jettisonInterval;
  GroundContacts groundSensor;  // mode: the ground target class (0 targets, 1 vehicles, 2 stations)
  GunRecord gun;
  int32_t shadowLookedUp;
  int32_t selectedDisplay;
  ViewStateRecord view;
  int32_t sto, soo;
  LandingAidState landing;
  int32_t masterMode;  // 0 air-to-air, 1 air-to-ground, 2 navigation, 3 landing
  ComputerPilotBlock pilot;
  double autopilotAltitude;
  double autopilotValues[3];
  int32_t autopilotMode;  // 0 route, 1 orbit, 2 match target, 3 autothrottle
  int32_t lastAnnouncedWaypoint;
  double groundProximity;
  int32_t antiCrash;
  int32_t tracked, trackedTick;
  int32_t attackers;
  int32_t wingmanSlot;  // -1 none
  double damageWarned;  // the total damage the last damage warning was raised for
  EjectedPilotValues ejectedPilot;
  Task* damageTrails[kDamageParts];
  Task* effectTrails[kEffectTrails];
  ModelRecord* cockpitModel;
  int32_t hasCockpit;
  double cockpitZoom;  // 0..1, non-zero while the cockpit camera zooms onto a panel
  Task* shadow;
  AttachList attachments;
  Task* engineSound;
  Task* gunSound;
  Task* lockWarningSound;
  TaskHandle effectTask;
  Task* lockTargetAtTickStart;
  int32_t previousLockFlag;
  int32_t timers[kAircraftTimers];  // 0..3 countdowns (0 the pull-up), 4 the in-range tone, 5 the effect ticks
  int32_t creationPlayTick;
  int32_t dormantTimer;
  Matrix headOrientation;
  int32_t nearBase;
  int32_t lightPhase;  // fixed for the aircraft's lifetime: its lights blink out of step
  // The flight model's own values.
  SimBody body;
  double wheelBrakeLevel;  // 0..1, ramped while the brake is on
  int32_t groundTicks;     // ticks since a wheel last touched
  int32_t hullContact;
  double buffetX, buffetY, buffetTargetX, buffetTargetY;
  double bumpX, bumpY;
  double liftRatio;
  Vec eyePoint;
  int32_t noseSteeringOff;
  double skidMemory;
  int32_t skidCooldown;  // ticks
  TaskHandle rumbleSound;
  int32_t rumbleTicks;  // ticks since a wheel last rolled off the runway
  int32_t contactRecords;  // the contact records of the last step
  HeadState head;  // the pilot's head in the cockpit views
};

// Indices of the timers.
// Timer 1 spaces the angle-of-attack warning tone (set by the head-up display).
// Timer 2 spaces the incoming-missile beeps (set by the warnings).
enum : int32_t { kTimerPullUp = 0, kTimerWarnTone = 1, kTimerMissileBeep = 2, kTimerTone = 4, kTimerEffect = 5 };

// The aircraft of a task, or null when the task is no local aircraft.
AircraftData* PlaneData(Task* task);
const AircraftData* PlaneData(const Task* task);

// ---- the flight model ----
void FlightModelStep(Task* task);
void FlightEngine(Task* task, AircraftData* data);
void ApproachValue(double* value, double target, double step);
double ThrottleThrustFactor(double throttle);
Vec FlightPressureOffset(const Vec& air, int32_t serial);
void AircraftSimpointGet(const AircraftData* data, SimContactPoint* out, int32_t index);
// Integrates the body, then the contacts of the first `count` simpoints with
// the terrain (nearGround) and the objects of the selected collision lists.
void FlightContact(Task* task, AircraftData* data, int32_t count, int32_t listMask,
                   bool nearGround, bool objects, bool useUpper);

// The contact handlers of the simpoint table and what they share.
struct SimContactContext;
void FlightSimpointHandlersInstall();
// Impact damage of a part from the contact's response; returns the damage added.
double SimpointImpact(SimContactContext* context, int32_t part, double wx, double wy, double wz,
                      double threshold, double factor);
void DamagePartAdd(Task* task, int32_t part, double amount);
// A wheel on its sprung, braked, steered leg; returns the hard-landing damage.
double WheelContact(SimContactContext* context, int32_t wheel, double steer, double maxTravel,
                    double stiffness, bool isMain, int32_t part, double lockedFriction);
void EjectChuteUpdate(Task* task, AircraftData* data, const Vec& air);
// Forgets what the force effects remember between steps.
void FlightForceReset();
// Replaces the task's model and gives its children with a model the second one.
void TaskSetModel(Task* task, const char* name, const char* childName);

// ---- damage, destruction and ejection ----
void PlaneDamage(Task* task, const Vec& offset, double strength);
// True when the aircraft was destroyed and ended this tick.
bool PlaneCheckDestroyed(Task* task);
void PlaneBlastNearby(const Vec& point);
void PlaneEject(Task* task);

// ---- weapons ----
// The per-tick weapon step: selection, jettison, cannon, lock, cues, launches.
void PlaneWeapons(Task* task);
void PlaneGunFire(AircraftData* data, Task* task, int32_t slot, int32_t type, int32_t burst);
void PlaneStoresExpend(Task* task, AircraftData* data, int32_t type, int32_t slot, int32_t count,
                       int32_t jettisoned);
void PlaneGroundModeForWeapon(GroundContacts* ground, const Stores* stores);
double PlaneWeaponMinRange(Task* task);
double PlaneWeaponMaxRange(Task* task);
// Loads a loadout into the stores (internalOnly: the bay's stations only).
void PlaneLoadStores(Task* task, int32_t loadout, int32_t internalOnly);
double PlaneStoresWeight(Task* task);
bool PlaneGunFiredThisTick(Task* task);
int32_t PlaneCannonRounds(Task* task);
void CannonRoundsMove(Task* task, bool easyAiming);
void PlaneClearTarget(Task* task);
void PlaneTargetAddAttacker(Task* task);
void PlaneRearmAtBase(Task* task, AircraftData* data);
void PlaneRearmQuickStart(Task* task, AircraftData* data);
// A network player's new aircraft: the default loadout and the network fuel supply.
void PlaneRespawnRefill(Task* task, AircraftData* data);
// Network games: rearms once per visit within 50 m of the network start point.
void PlaneBaseCheck(Task* task);
// ---- the task ----
void PlaneTaskInit(Task* task, const char* planeTypeName, const char* cockpitName);
void PlaneRun(Task* task);
void PlaneDraw(Task* task);
void PlaneDestroy(Task* task);
void PlaneDormantRun(Task* task);
void PlaneResetViewState(AircraftData* data);
int32_t PlaneCountAeroplanes();
// The signature block that sensors read (the task type's NetState slot): a
// replica's is what its owner last sent.
const double* PlaneSignatureGet(Task* task);
// Network games: the owner's position update, every other tick; the
// replicas of other machines' aircraft (CreateReplica, ReplicaUpdate); the
// events for an aircraft of this machine (LocalEvent).
void PlaneNetSendState(Task* task);
void PlaneReplicaInit(Task* task, const char* planeTypeName, const char* cockpitName);
void PlaneReplicaUpdate(Task* task, const void* message);
void PlaneLocalEvent(Task* task, const void* message);
const double* PlaneReplicaSignature(Task* task);
// The cannon rounds a replica has in flight; null for any other task.
const GunRounds* PlaneReplicaRounds(Task* task);
int32_t ViewModeGroup(int32_t viewMode);
// The loadout a new aircraft takes from its id and the plane type's loadout count.
int32_t PlaneLoadoutFor(int32_t id, int32_t loadoutCount);
// The G limiter of a tick: the stick's pitch after it.
double PlaneGLimit(double stickY, double g);
// The shared exhaust-glow level (247 outside an aircraft's drawing).
int32_t PlaneExhaustGlow();
// 1 when the view transition is settled (set by PlaneDraw).
int32_t PlaneViewSettled();
// The trace line of the local player's aircraft ("craft").
void PlaneTraceCraft(const Task* task);
// What the object trace shows of an aircraft: "active" or "dormant" and its route position.
std::string PlaneTraceState(const Task* task);

// ---- mass, fuel, signatures, G, trails ----
void PlaneMassUpdate(Task* task, AircraftData* data);
void PlaneDampingUpdate(AircraftData* data);
void PlaneFuelUpdate(Task* task, AircraftData* data);
void PlaneSignatureUpdate(Task* task);
// The signature rules of one update (no staggering), for tests and the update.
void PlaneSignatureCompute(Task* task, AircraftData* data);
void PlaneGOverlay(AircraftData* data);
void PlaneTrailsUpdate(Task* task, DamageParts* parts, const PlaneType* type, Task** damageTrails,
                       Task** effectTrails, double throttle, int32_t streaming);
void PlaneRandomAxisPick(AircraftData* data);
void PlaneCockpitSortKey(Task* task);
void PlaneRadarMarkTracked(Task* task);
void PlaneTimersTick(AircraftData* data);
void PlaneWarningsReset(AircraftData* data);
// The process-wide memory of the smoke keys (Control and S down together).
void PlaneSmokeKeysReset();

// ---- model animation ----
void PlaneAttachAnimate(AircraftData* data);
// Fills the 35 modifier entries of the aircraft's model.
void PlaneModelModifiers(Task* task, ModelModifier* entries);
void EjectmanLimbSwing(ModelModifier* entry, double swing, double angle, double amplitude);
// An attach type that the animation knows (-6..18, 21..24).
bool PlaneAttachTypeValid(int32_t type);

// ---- scenario lists ----
void PlaneSave(Task* task, std::string& text);
void PlaneLoad(Task* task, Script* script, const char*& cursor);
void PlaneAdvance(Task* task, int32_t ticks);
int32_t PlaneAbstractRaid(Task* task);
// The route placement of a dormant aircraft after that many ticks.
void PlanePlaceOnRoute(Task* task, AircraftData* data, int32_t ticks);

// ---- sounds ----
struct JetSoundLevels {
  int32_t volume, frequency, afterburner;
};
JetSoundLevels PlaneJetSoundLevels(double throttle, double maxThrottle);
struct RotorSoundLevels {
  int32_t volume, frequency;
};
RotorSoundLevels HeliRotorSoundLevels(double throttle);
void PlaneJetSoundUpdate(SfxInstance* sound, Task* task);
void HeliRotorSoundUpdate(SfxInstance* sound, Task* task);
// The same sounds of a network replica, from the throttle its owner sent.
void PlaneReplicaJetSoundUpdate(SfxInstance* sound, Task* task);
void HeliReplicaRotorSoundUpdate(SfxInstance* sound, Task* task);
// A replica's throttle and plane type; false for any other task.
bool PlaneReplicaEngine(Task* task, double* throttle, const PlaneType** type);
void PlaneGunSoundUpdate(SfxInstance* sound, Task* task);
// Camera view modes 0, 1 and 2 are the cockpit views.
bool PlaneCockpitView();

// The head-up display sits above the aircraft (it reads AircraftData) and
// installs its entries here: the draw of the player's display and the gun
// path record of every tick. Null entries: nothing drawn or kept.
struct PlaneHudHooks {
  void (*draw)(Task* aircraft);
  void (*pathRecord)(const Vec& position, const Vec& velocity);
};
void PlaneSetHudHooks(const PlaneHudHooks* hooks);  // null clears them

// The computer pilots sit above the aircraft and install the ground-collision
// prediction (every tick, before the controls), the forced escape of a
// player's aeroplane on its route (after the controls) and the steering
// memory's reset (at set-up). Null entries: no warning, no escape.
struct PlanePilotHooks {
  void (*terrainWarning)(Task* aircraft);
  void (*terrainOverride)(Task* aircraft);
  void (*reset)(Task* aircraft);
};
void PlaneSetPilotHooks(const PlanePilotHooks* hooks);  // null clears them

// Puts the aircraft's answers into the modules below it (controls, play,
// messages, routes, the session). Called once by the program.
void PlaneModuleInstall();
// Back to the program-start state (no aeroplanes counted, shared flags). For tests.
void PlaneReset();
