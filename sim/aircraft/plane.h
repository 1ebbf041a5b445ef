// The player's aircraft component: the pilot's controls turned into control
// surfaces and levers, the flight model stepped in sub-steps each frame, and
// the ways a new aircraft is started.
#pragma once
#include <cstdint>
#include <vector>

#include "aircraft/acmodel.h"
#include "aircraft/body.h"

struct KeyRamp {
  uint8_t held;
  float ramp;
};

struct PlaneComponent {
  ObjComponent base;
  float aileron, elevator, rudder, flaps;
  float rollInput, pitchInput;
  float elevatorTrim;
  uint8_t trimFollowsStick;
  float yawInput;
  float rudderTrim;
  int32_t flapNotch;
  float flapTarget;
  float leftBrake, rightBrake;
  int32_t selectedEngine;
  float throttle[kAcMaxEngines];
  float propeller[kAcMaxEngines];
  float mixture[kAcMaxEngines];
  uint8_t leftBrakeKey, rightBrakeKey, parkingBrake;
  float throttleLever;
  uint8_t gearLever;
  KeyRamp rollLeft, rollRight, pitchDown, pitchUp;
  float keyboardRudder;
  uint8_t flightModelled;
  AcModelState fm;
  std::vector<float> flapTable;
  int32_t subSteps;  // of the last frame
  AcFailure electricalFailure;  // kept here until the avionics keep it
};

// The player's plane component, or null.
PlaneComponent* PlanePlayer();

ObjComponent* PlaneCreate(WorldObject* object, int32_t resourceId);
// A debris piece flying on with the given parts (an AcPart list it takes over).
ObjComponent* PlaneCreateCopy(WorldObject* object, const void* parts);
AcModelState* PlaneGetFlightState(PlaneComponent* plane);
double PlanePhysicsStep(PlaneComponent* plane, double dt);
void PlaneControlsUpdate(PlaneComponent* plane, float dt);
// The in-flight joystick: raw axes x, y, pedals, throttle (-1..1) and buttons
// (bit i = button i), given each frame before the physics step.
void PlaneStickSetRaw(const float axes[4], uint32_t buttons);
void PlaneStickReset();
const float* PlaneStickSmoothed();
// The joystick's axes as last given (-1..1), before any smoothing.
const float* PlaneStickRaw();
// The object's velocity along its x axis at its current speed, plus the wind
// where it is; no turning (an aircraft taken up again after the free camera).
void ObjectVelocityWithWind(WorldObject* object);

void PlaneGearToggle(PlaneComponent* p);
void PlaneSetGearDown(PlaneComponent* p, bool down);
bool PlaneGearMoving(PlaneComponent* p);
bool PlaneGetGearLever(PlaneComponent* p);
void PlaneRudderTrimStep(PlaneComponent* p, float delta);
void PlaneRudderTrimCentre(PlaneComponent* p);
void PlaneElevatorTrimStep(PlaneComponent* p, float delta);
void PlaneElevatorTrimCentre(PlaneComponent* p);
void PlaneTrimFollowsStickToggle(PlaneComponent* p);
void PlaneRudderKeysCentre(PlaneComponent* p);
void PlaneRudderKeysStep(PlaneComponent* p, float delta);
void PlaneSetArrowKey(PlaneComponent* p, int arrow, uint8_t held);  // 0 up, 1 down, 2 left, 3 right
void PlaneSetBrakeKey(PlaneComponent* p, int right, uint8_t held);
void PlaneParkingBrakeToggle(PlaneComponent* p);
void PlaneFlapsStep(PlaneComponent* p, int32_t direction);
void PlaneSelectNextEngine(PlaneComponent* p);
void PlaneSetThrottle(PlaneComponent* p, int32_t engine, float value);
void PlaneThrottleStep(PlaneComponent* p, int32_t engine, float delta);
float PlaneGetThrottle(PlaneComponent* p, int32_t engine);
void PlaneSetPropeller(PlaneComponent* p, int32_t engine, float value);
void PlanePropellerStep(PlaneComponent* p, int32_t engine, float delta);
void PlaneSetMixture(PlaneComponent* p, int32_t engine, float value);
void PlaneMixtureStep(PlaneComponent* p, int32_t engine, float delta);
float PlaneGetMixture(PlaneComponent* p, int32_t engine);
float PlaneGetPropeller(PlaneComponent* p, int32_t engine);
int32_t PlaneGetSelectedEngine(PlaneComponent* p);
bool PlaneGetTrimFollowsStick(PlaneComponent* p);
// Selects the tank of that slot, or all (-1) when the slot holds none.
void PlaneSelectTank(PlaneComponent* p, int32_t slot);
int32_t PlaneGetSelectedTank(PlaneComponent* p);
// Whether an engine runs (false without engines).
bool PlaneGetEngineState(PlaneComponent* p);
m3_vector PlaneGetRelativeWind(PlaneComponent* p);
float PlaneGetStressValue(PlaneComponent* p);
void PlanePropellerFromThrottle(PlaneComponent* p, int32_t engine);
void PlaneEngineStart(PlaneComponent* p);
void PlaneSetEngineSpeed(PlaneComponent* p, float radPerSec);
void PlaneFillTanks(PlaneComponent* p);
void PlaneSetStartFillFraction(float fraction);
float PlaneLowestPointOffset(PlaneComponent* p);
bool PlaneHasEngine(ObjComponent* body, int32_t slot);
void FlightModelResetContacts(AcModelState* state);

void PlaneStartParked(WorldObject* object);
void PlaneStartOnRunway(WorldObject* object);
void PlaneStartInFlight(WorldObject* object, int32_t model);
void PlaneStartOnApproach(WorldObject* object, int32_t model);
void PlaneStartKind4(WorldObject* object);
float PlaneWheelOffset(WorldObject* object);

// The engines-running flag of the player's aircraft, and the logged flight
// time opened and closed with it (each physics step).
void PlaneEngineWatch(PlaneComponent* p);
// The in-flight joystick's buttons as last given (bit i = button i).
uint32_t PlaneStickButtons();
