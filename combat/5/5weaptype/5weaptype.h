// The weapon types and the weapon sensors: two static tables compiled into
// the program and read by index. The stores, the weapon tasks, the sensors
// and the displays hold indices (a weapon type 0..27, a sensor row 0..14),
// never names. Only WeaponSensorsInit writes the sensor rows (the tangent of
// each half cone, at start-up).
//
// Units are the world's: cm, cm per tick, ticks of 1/30 s.
#pragma once
#include <cstdint>

constexpr int kWeaponTypes = 28;
constexpr int kWeaponSensors = 15;

struct WeaponType {
  char name[24];   // task definition of the weapon's task; empty for the guns
  char label[24];  // what the displays show
  int32_t kind;    // 0 gun, 1 weapon task
  int32_t weaponClass;  // 1 gun, 2 air-to-air or surface-to-air, 3 air-to-ground
  double damage;
  double weight;  // kg per round
  int32_t rounds;
  double roundSpeed;
  double roundLife;
  int32_t guidance;  // 0 unguided, 1 homing with lead, 2 glide to a point, 3 homing without lead
  int32_t sensor;    // row of the sensor table, 0 none
  int32_t trail;     // 0 none, 1 smoke trail and tail glow, 2 motion streak
  int32_t trailLength;
  int32_t trailSize;
  int32_t targetMask;
  double maxSpeed;
  double minRange;
  double maxRange;
  double motorRamp;
  int32_t launchDelay;
  int32_t seekerGrace;
  double turnLimit;
  double drag;
  int32_t groundExplosion;
  int32_t motorSound;  // 0 none, 1 effects 15 and 16, 2 effect 16
  double roll;
  double wobble;
};

struct WeaponSensor {
  int32_t kind;  // 1 radar, 2 infrared, 3 range-only
  double range;
  double cone;         // full cone, radians
  double tanHalfCone;  // set by WeaponSensorsInit
};

// The row of a weapon type; callers pass 0..27.
const WeaponType& WeaponTypeGet(int32_t index);
// The row of a sensor, 0..14. Writable for the one caller that scales a row's
// range for a single seeker test and restores it at once.
WeaponSensor& WeaponSensorGet(int32_t index);
// Every sensor row's tangent of its half cone.
void WeaponSensorsInit();

// The live local weapon tasks: counted up at launch, down when one ends,
// cleared by the play set-up at scene start.
int32_t WeaponsLiveCount();
void WeaponsLiveCountAdd(int32_t n);
void WeaponsLiveCountClear();
