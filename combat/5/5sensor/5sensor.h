// The detection model: how a radar, an infrared seeker or a range-only sensor
// sees another task and how strongly; the sensor states that aircraft and
// weapon seekers keep (range scale, cone, contacts, lock) and the cycling of
// the lock; the three ground-target lists of an aircraft; the datalink and
// radar-warning records; and the ground probes that cache the terrain height
// under moving points.
//
// Units are the world's: cm, ticks of 1/30 s; z points down.
#pragma once
#include <cstdint>

#include "0math/0math.h"
#include "0task/0task.h"

constexpr int kSensorContacts = 100;
constexpr int kRwrEmitters = 100;

// What a sensor reads of a task: its radar and infrared signatures (the
// task type's signature slot hands out these two values first).
struct TaskSignature {
  double radar;
  double infraRed;
};
// Handed out as a block of two doubles.
static_assert(sizeof(TaskSignature) == 2 * sizeof(double));

// The signature block of `count` doubles (at least 2): the two values, the
// rest cleared.
void SignatureInit(double* block, int32_t count, double radar, double infraRed);
void SignatureInit(TaskSignature* signature, double radar, double infraRed);
// The signature a task's type gives it; false (zeros) when it has none.
bool TaskSignatureGet(Task* task, TaskSignature* out);

// One detection.
struct SensorQuery {
  int32_t kind;  // 1 radar, 2 infrared, 3 range-only; any other sees nothing
  int32_t lineOfSight;
  double range;
  double rangeSquared;
  double signatureRange;
  double cone;
  double tanHalfCone;
  Task* observer;
  Task* target;
  Matrix orientation;
};

// An aircraft's search radar, its second sensor, a weapon's seeker.
struct SensorState {
  int32_t active;
  int32_t sensor;  // row of the weapon-sensor table
  int32_t mode;    // 0..2
  double scale;    // 0.125 .. 1
  double range;
  double cone;
  double tanHalfCone;
  double displayRange;  // 64..384
  int32_t count;
  TaskHandle lock;
  TaskHandle contacts[kSensorContacts];
  float strengths[kSensorContacts];
};

struct ContactList {
  int32_t count;
  TaskHandle selected;
  TaskHandle contacts[kSensorContacts];
};

// An aircraft's ground-target lists.
struct GroundContacts {
  ContactList targets;  // mission targets (list 5)
  Vec aimPoint;         // written by the bomb aiming
  double targetRangeScale;
  double targetRange;
  ContactList vehicles;  // ground vehicles (list 6) in sight
  double vehicleRange;
  ContactList stations;  // radars that see the player (list 7)
  int32_t mode;          // 0 targets, 1 vehicles, 2 stations, 3
};

// ---- detection ----
double SensorDetect(const SensorQuery& query);
double SensorDetectRadar(const SensorQuery& query);
double SensorDetectInfrared(const SensorQuery& query);
double SensorDetectRange(const SensorQuery& query);

// ---- sensor states ----
void SensorStateInit(SensorState* state, int32_t sensor, double scale);
void SensorScan(Task* observer, SensorState* state, const Matrix& orientation, int32_t lineOfSight);
void SensorPrune(SensorState* state);
void SensorToggle(SensorState* state);
void SensorModeCycle(SensorState* state);
void SensorScaleStep(SensorState* state);
void SensorScaleUp(SensorState* state);
void SensorScaleDown(SensorState* state);
void SensorDisplayRangeUp(SensorState* state);
void SensorDisplayRangeDown(SensorState* state);
int32_t TaskIsRadarContact(Task* task, int32_t excludeWeapons);
Task* TargetCycle(Task* aircraft, SensorState* state, int32_t step);

// ---- ground contacts ----
void SensorInit(GroundContacts* contacts);
void SensorCycleMode(GroundContacts* contacts, int32_t step);
void SensorRangeUp(GroundContacts* contacts);
void SensorRangeDown(GroundContacts* contacts);
void ContactsScanTargets(Task* aircraft, GroundContacts* contacts);
void ContactsScanVehicles(Task* aircraft, GroundContacts* contacts);
void ContactsScanStations(Task* aircraft, GroundContacts* contacts);
void ContactsPrune(ContactList* list);
Task* ContactsSelectTarget(Task* aircraft, ContactList* list, int32_t step);
Task* ContactsSelectVehicle(Task* aircraft, ContactList* list, int32_t step);
Task* ContactsSelectStation(Task* aircraft, ContactList* list, int32_t step);

// ---- datalink and radar warning ----
struct IfdlDisplay {
  int32_t active;
  double displayRange;  // 64..384
  TaskHandle awacs;
};

struct RwrEmitter {
  int32_t emitterId;
  int32_t emitterSide;
  int32_t timer;  // ticks left
  Vec emitterPosition;
};

struct RadarWarning {
  int32_t lockWarning;
  int32_t warningTimer;
  int32_t count;
  RwrEmitter emitters[kRwrEmitters];
};

// Task update kinds of the radar warning.
constexpr int32_t kUpdateSensorRadar = 4;  // "UPDATE SENSORRADAR": a paint
constexpr int32_t kUpdateSensorLock = 5;   // the sender holds a lock
constexpr int32_t kRadarPaintBytes = 36;

void IfdlDisplayInit(IfdlDisplay* datalink);
void IfdlFindAwacs(IfdlDisplay* datalink);
void IfdlCheckLost(Task* aircraft, IfdlDisplay* datalink);
void IfdlRangeUp(IfdlDisplay* datalink);
void IfdlRangeDown(IfdlDisplay* datalink);
void RwrInit(RadarWarning* warning);
void RadarPaintNotify(Task* emitter, Task* painted);
// The paint message about an emitter (kRadarPaintBytes, little-endian).
void RadarPaintPack(Task* emitter, uint8_t* out);
void RwrAddEmitter(RadarWarning* warning, int32_t emitterId, int32_t emitterSide,
                   const Vec& emitterPosition);
void RwrSetLockWarning(RadarWarning* warning);
void RwrTick(RadarWarning* warning);

// ---- ground probes ----
struct GroundProbe {
  int32_t sampleX;
  int32_t sampleY;
  int32_t groundHeight;  // terrain z at the sample point
  int32_t nearFlag;      // 1 less than 100 m above the ground, or below it
};
void GroundProbeInit(const Vec& point, GroundProbe* probe);
void GroundProbeUpdate(const Vec& point, GroundProbe* probe);
