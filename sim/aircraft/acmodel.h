// The flight model's state and parts: an aircraft made of parts that add
// forces and moments, stepped in sub-steps of a frame.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "aircraft/atmosphere.h"
#include "m3d/m3.h"

constexpr int kAcMaxEngines = 8;
constexpr int kAcMaxGears = 8;
constexpr int kAcMaxTanks = 8;
constexpr int kAcMaxContacts = 32;

// Switches of the options the model obeys.
enum AcOption : uint32_t {
  kAcOptInvulnerable = 1u << 0,
  kAcOptEngineFailure = 1u << 1,
  kAcOptEngineTorque = 1u << 2,
  kAcOptJetWash = 1u << 3,
  kAcOptGearDamage = 1u << 4,
  kAcOptCollisions = 1u << 5,  // small scenery objects and other aircraft are hit too
};

struct AcModelState;

// What the model asks of the world around it. Null hooks give game time 0
// and flat land at height 0.
struct AcModelEnv {
  double (*gameTime)() = nullptr;
  float (*groundHeight)(float x, float y, int32_t* surface) = nullptr;  // surface 1 = water
  m3_vector (*wind)(const m3_vector* at) = nullptr;                      // world axes
  // The logbook hears of confirmed contact changes (Part of the player's aircraft only).
  void (*logbook)(int32_t event) = nullptr;
  // A hard knock on the player's aircraft: its size (m/s^2) and direction (radians).
  void (*impact)(float size, float angle) = nullptr;
  // Breaks a group loaded past its limit off the aircraft; without it the
  // group is only marked broken.
  bool (*breakGroup)(AcModelState* state, int32_t group) = nullptr;
  // The sounds the model asks for (see AcSound): a value and, for some, an
  // offset from the aircraft (body axes). Null: silent, as without a sound manager.
  void (*sound)(int32_t which, float value, const m3_vector* offset) = nullptr;
  // The starter's crank sound of an engine slot: it may set how long the
  // crank lasts (s) and how fast it turns (rpm); null or left at 0, the
  // engine cranks 5 s at 100 rpm.
  void (*crank)(int32_t slot, float* duration, float* rpm) = nullptr;
  // A part's looping contact sound (kind 3 a scrape, 1 a float in the water)
  // at its offset from the aircraft: made and started with its pitch and
  // level (null when none can be made), given new values, and stopped.
  void* (*contactSoundStart)(int32_t notGear, int32_t kind, const m3_vector* offset, float pitch, float level) = nullptr;
  void (*contactSoundSet)(void* sound, float pitch, float level) = nullptr;
  void (*contactSoundStop)(void* sound) = nullptr;
  // The scenery collision of a frame, run in its first sub-step; null: the
  // aircraft passes through scenery objects.
  void (*collideScenery)(AcModelState* state) = nullptr;
  // Whether the carburettor heat is on (the panel's switch); null: off.
  bool (*carbHeat)(const AcModelState* state) = nullptr;
  float referencePressure = 101327.27f;  // the current weather's pressure
  uint32_t options = 0;
};

// The pilot's controls the parts read (per engine slot).
struct AcControls {
  float throttle[kAcMaxEngines] = {};
  float propeller[kAcMaxEngines] = {};
  float mixture[kAcMaxEngines] = {};
  float aileron = 0.0f, elevator = 0.0f, rudder = 0.0f, flaps = 0.0f;
  float brakeLeft = 0.0f, brakeRight = 0.0f;
  bool starterCallPlaying = false;  // the spoken starter call holds the crank
  float fillFraction = 1.0f;        // -1: unlimited fuel
};

enum AcPartType : uint8_t {
  kPartSurface = 0,
  kPartBody = 1,
  kPartEngine = 2,
  kPartTank = 3,
  kPartBallast = 4,
  kPartGear = 5,
  kPartContactPoint = 6,
  kPartFloat = 7,
};

struct AcFailure {
  uint8_t kind;     // 0 none
  float countdown;  // s until the failure takes effect
  float rate;
};

// Engine record, in the model's units (watts, radians, rad/s).
struct EngineRecord {
  uint8_t slot;
  uint8_t icingModel;
  float maxPower;
  float boost;
  float propellerMass;
  float propellerRadius;
  float minBlade, maxBlade;
  float maxSpeed;
  float thrustCoefficient;
  float torqueCoefficient;
  float frictionTorque;
  float windage;
  float specificFuel;
  float manifoldExponent;
};

struct EngineState {
  float w;
  float spare;
  float inertia;
  float thrust;
  float blade;
  float torque;
  float manifold;
  float oilTemperature, oilPressure;
  float starterTime;  // 0 idle, 1000 start requested, game-time stamp while cranking, -1 done
  float crankDuration;
  float crankSpeed;
  float carbIce;
  uint8_t stopped;
  float starveCountdown;
  float coughClock;  // game time toward the next draw of the cough's chance
  float slipstream;
  uint8_t icing;  // carburettor icing indicator
};

struct AcModelState;
struct AcPart;
struct PartItem {
  const uint8_t* data;
  size_t size;
};
using AcPartStep = void (*)(AcPart* part, AcModelState* state, float dt);

struct AcPart {
  AcPartStep step;
  m3_matrix rotation;  // part frame to body axes
  uint8_t hasRotation;
  uint8_t contact;
  m3_vector contactNormal;
  m3_vector contactPoint;
  int32_t surface;
  AcFailure failure;
  float airspeed;
  m3_vector flowPart, flowBody, flowWorld;
  uint8_t soundFlags;
  // The contact sound that plays for the part, its kind, and how it is stopped.
  void* contactSound;
  int32_t contactSoundKind;
  void (*contactSoundStop)(void* sound);
  m3_vector world;
  m3_vector offset;
  AcPart* next;
  // record head
  uint8_t type;
  int8_t group;
  float mass;
  m3_vector position;
  m3_vector size;
  m3_vector angles;
  // type-specific
  float drag[6];  // flow toward -x, -y, -z, +x, +y, +z
  uint8_t surfaceKind;
  float chordFraction, maxDeflection, controlDrag, aspectRatio;
  float negativeStall, zeroLift, positiveStall, torqueDeflection, criticalMach;
  uint8_t stallWarning;
  uint8_t slipstreamSlot;
  float slipstreamFraction;
  uint8_t wheelKind;
  float steerOrBrake, sideFriction, rollingFriction, loadLimit, retractTime;
  m3_vector retractVector;
  uint8_t weightOnWheelsLock;
  uint8_t floatKind;
  float waterRudderAngle;
  float tangentialSpeed;  // gear: |vt| of the previous sub-step
  float retraction;       // gear: 0 down .. 1 up
  int8_t motion;          // gear: +1 retracting, -1 extending, 0 still
  uint8_t damaged;
  double impactTime;
  uint8_t slot;
  float capacity;
  float fuel;
  float massThreshold;
  EngineRecord engine;
  EngineState es;
};

struct AcModelState {
  void* owner = nullptr;
  float mass = 0.0f;
  float inertia[3] = {};
  m3_vector centreOfMass = {};
  Atmosphere atmosphere = {};
  AcPart* parts = nullptr;
  m3_vector comPosition = {};
  uint8_t enginesRunning = 0;
  uint8_t intactGroups = 15;
  m3_vector groupLoads[4] = {};
  m3_vector torque = {};
  m3_vector force = {};
  m3_vector relativeWind = {};
  float speed = 0.0f;
  int32_t engineCount = 0;
  AcPart* engines[kAcMaxEngines] = {};
  int32_t selectedTank = -1;
  int32_t tankCount = 0;
  AcPart* tanks[kAcMaxTanks] = {};
  float groundHeight = 0.0f;
  float stickCentre = 0.0f;
  // Motion, read from the position component at the start of a sub-step.
  m3_matrix matrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  m3_vector velocity = {};
  m3_vector angularRate = {};
  m3_vector position = {};
  uint8_t firstSubStep = 0;
  uint8_t isPlayer = 0;
  // Resource values of the plane.
  float trimAuthority = 0.0f, initialTrim = 0.0f, resource2132 = 0.0f, coordinationGain = 0.0f;
  float flapSpeedLimit = 0.0f;
  m3_vector damping = {};
  float stressLimits[4] = {};
  float aileronLimit = 0.0f, flapLimit = 0.0f, elevatorLimit = 0.0f, rudderLimit = 0.0f;
  m3_vector accelA = {}, accelB = {};
  m3_vector jetWash = {};
  int32_t contactState = 0, candidateContact = 0;
  uint8_t flapsBroken = 0;
  double wheelContactTime = -1e9, bodyContactTime = -1e9, contactChangeTime = 0.0;
  // The impact check's knock: the largest of the sub-steps of one game time
  // (told once when that time has passed), and the loudest knock already
  // told in the knock that is going on (0 between knocks).
  float knockSize = 0.0f, knockAngle = 0.0f;
  int32_t knockSurface = 0;
  double knockTime = -1e9;
  uint8_t knockTold = 1;
  float knockHeard = 0.0f;
  float stress = 0.0f;
  m3_vector meanTorque = {}, meanForce = {};
  int32_t gearCount = 0;
  AcPart* gears[kAcMaxGears] = {};
  int32_t contactCount = 0;
  AcPart* contactParts[kAcMaxContacts] = {};
  uint8_t anyContact = 0;
  // The scenery query: the aircraft's transform at the previous frame and
  // at this one (orientation rows, then the world position), the radius
  // searched around it, and whether the query is set up.
  float previousTransform[12] = {};
  float currentTransform[12] = {};
  float sceneryRadius = 0.0f;
  uint8_t scenerySetUp = 0;
  m3_vector wind = {};
  AcControls controls;
  AcModelEnv env;
};

// The plane's resources as the plane file gives them; absent values are null.
struct AcPlaneData {
  const PartItem* partItems = nullptr;  // resource 2138
  size_t partItemCount = 0;
  const float* stressLimits = nullptr;     // 2134, four values
  const float* coordinationGain = nullptr;  // 2136
  const float* damping = nullptr;           // 2137, three values
  const float* resource2132 = nullptr;
  const float* trimAuthority = nullptr;     // 2130
  const float* initialTrim = nullptr;       // 2131
  const float* flapSpeedKnots = nullptr;    // 2133
};

enum AcLogbookEvent : int32_t { kAcLogLanding = 1, kAcLogCrash = 2, kAcLogTakeoff = 3 };
// The model's sound requests: the gear motor at an end of its travel (value 1
// up, 0 down), a tyre's spin-up bump (volume 0..1 at the gear), a knock on the
// aircraft (volume 0..1) and a crash (value 1 on land, 0 on water); the stall
// warning, the splash and the water run switched on (1) or off (0); the
// water entry (0); an engine failing or stopped (value: its slot), and an
// engine's failing and stopped sounds switched off (value: its slot); the
// rolling of the wheels (volume 0..1, or -1 when it is not heard); an engine
// coughing as it runs out of fuel (value: its slot).
enum AcSound : int32_t {
  kAcSndGearMotor = 0,
  kAcSndTyreBump = 1,
  kAcSndBump = 2,
  kAcSndCrash = 3,
  kAcSndStall = 4,
  kAcSndWaterEntry = 5,
  kAcSndSplash = 6,
  kAcSndWaterRun = 7,
  kAcSndEngineFailing = 8,
  kAcSndEngineStopped = 9,
  kAcSndEngineQuiet = 10,
  kAcSndGroundRoll = 11,
  kAcSndEngineCough = 12,
};

// Builds the state from the plane data; false with `error` set (and the state
// left without parts) when the aircraft cannot fly.
bool AcModelInit(AcModelState* state, bool reload, const AcPlaneData* data, std::string* error);
void AcModelFree(AcModelState* state);
void AcModelStep(AcModelState* state, float dt);
// Tells the knock of the last game time stepped (the jolt and the bump or
// crash sound), once; the caller of the sub-steps calls it after the last of
// a frame, else the first sub-step of the next game time does.
void AcModelReportKnock(AcModelState* state);
// Switches off the aircraft's lasting sounds (splash, water run, stall,
// engines failing or stopped) and forgets that they were on.
void AcModelSilence(AcModelState* state);
void AcModelRemovePart(AcModelState* state, AcPart* part);
void AcModelApplyForceAtPoint(AcModelState* state, int32_t group, const m3_vector* force, const m3_vector* point);
void AcModelApplyWorldForceAtPoint(AcModelState* state, int32_t group, const m3_vector* force,
                                   const m3_vector* point);
int32_t FlightModelGetContact(const AcModelState* state);
void FlightModelSetContact(AcModelState* state, int32_t value);
void AcModelStampWheelContact(AcModelState* state);
void AcModelStampBodyContact(AcModelState* state);

// First-order lag: k = dt / tau at most 1 (1 when tau is 0).
float LagFilter(float target, float dt, float current, float tau);

void AcModelApplyForce(AcModelState* state, int8_t group, const m3_vector* arm, const m3_vector* force);
void AcModelMassProperties(AcModelState* state);
float AcModelDrawFuel(AcModelState* state, float amount);
double AcModelGameTime(const AcModelState* state);
// How deep the point lies below the contact plane a scenery hit left on the
// part (its normal into `normal`, surface 0); a point back above it ends the
// contact.
float PartContactDepth(AcPart* part, const m3_vector* point, m3_vector* normal, uint8_t* surface);
// The part's scenery contact of this frame (none once the state has none).
bool PartGetContact(AcPart* part, const AcModelState* state);
// Clears the scenery query's set-up and the any-contact flag: the next frame
// starts the query afresh.
void FlightModelClearContact(AcModelState* state);

// True while the part's failure of that kind has taken effect.
bool PartFailureActive(const AcPart* part, uint8_t kind);
