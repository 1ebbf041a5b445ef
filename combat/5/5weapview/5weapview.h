// What a weapon is beside its flight: its drawing (model, motion streak, the
// seeker display when the camera rides it), the update callbacks of its motor
// sounds, the replica that stands for a weapon of another machine and the
// update that feeds it, and the impact predictions with which an aircraft
// aims bombs and glide weapons. The weapon task's own launch, flight, seeker
// and fuse fill its WeaponData; they belong to the weapon module, which
// installs these callbacks into the weapon rows.
//
// Units are the world's: cm, cm per tick, ticks of 1/30 s; z points down.
#pragma once
#include <cstdint>
#include <string>

#include "0math/0math.h"
#include "0task/0task.h"
#include "4graf2d/4graf2d.h"
#include "5sensor/5sensor.h"
#include "5session/5pending.h"

struct SfxInstance;

// The private data of a weapon task on the machine that fired it.
struct WeaponData {
  int32_t type;
  int32_t launchDelay;
  int32_t life;
  int32_t seekerGrace;
  double motor;  // 0..1
  int32_t hold;
  int32_t proximityStage;
  double stageDistance;
  Vec ballisticVelocity;
  Vec targetPoint;
  TaskHandle target;
  TaskHandle firstTarget;
  TaskHandle launcher;
  SensorState seeker;
  GroundProbe groundProbe;
  Task* trail;
  double range;
  int32_t launchTick;  // game tick of the launch: the seeker display's clock
  int32_t released;
  int32_t releaseDelay;
  int32_t lastVehicle;
  int32_t warned;
  TaskSignature signature;
  double wobbleTarget;
  double wobble;
  double pitchRate;
  double yawRate;
  int32_t launcherPlayer;
};

// The private data of a replica of another machine's weapon.
struct WeaponReplicaData {
  int32_t ticksSinceUpdate;
  int32_t lastUpdateTime;  // -1 at creation
  NetReplicaState replica;
  int32_t type;
  double motor;
  TaskSignature signature;
  Task* trail;
  int32_t soundsStarted;
  int32_t warned;
  int32_t targetId;  // -1 at creation
};

// The weapon's position update (kind 0): the common position record, then
// the type, the motor level and the target's id.
constexpr int32_t kWeaponUpdateBytes = kNetPositionBytes + 6;
constexpr int32_t kWeaponReplicaSilentTicks = 150;

// The signature slot of the weapon rows: the replica's for another
// machine's weapon, else the local one.
const double* WeaponSignature(Task* task);

// ---- trails ----
Task* WeaponTrailCreate(Task* task, int32_t length);
void WeaponTrailPoint(Task* task, Task* trail, double motor, int32_t size);

// ---- drawing ----
void WeaponDraw(Task* task);
void WeaponDrawAlongVelocity(Task* task);
// The weapon's forward axis along its velocity (+x when it does not move).
void WeaponOrientAlongVelocity(Task* task);
// The flight clock of the seeker display, minutes:seconds:hundredths.
std::string SeekerClockText(int32_t ticksSinceLaunch);
void SeekerDisplayDraw(Task* task, const WeaponData* data);
// The seeker display into a screen context at a game tick.
void SeekerDisplayPaint(const Graf2dContext& screen, int32_t gameTick, int32_t launchTick,
                        bool targetLive);
void SeekerDisplayLine(const Graf2dContext& screen, double x0, double y0, double x1, double y1);

// ---- sounds ----
// 128 + trunc(motor x 128).
int32_t WeaponMotorVolume(double motor);
void WeaponMotorSound(SfxInstance* sound, Task* task);
void WeaponReplicaMotorSound(SfxInstance* sound, Task* task);

// ---- replicas ----
void WeaponCreateReplica(Task* task);
void WeaponReplicaUpdate(Task* task, const void* message);
void WeaponReplicaRun(Task* task);
void WeaponReplicaDraw(Task* task);
void WeaponReplicaDestroy(Task* task);
// The position update of a local weapon: `out` holds kWeaponUpdateBytes.
void WeaponPackUpdate(Task* task, const WeaponData* data, uint8_t* out);

// ---- impact predictions ----
// 1 with the impact point in `out`; 0 when there is none: a start that is not
// a number, no terrain under the start, or no impact within the step limit.
constexpr int32_t kWeaponPredictSteps = 10000;
int32_t WeaponPredictImpact(int32_t type, const Vec& start, const Vec& velocity, Vec* out,
                            double step);
int32_t WeaponPredictIntercept(int32_t type, const Vec& start, const Vec& velocity,
                               const Vec& targetPoint, Vec* out, double step);
// 1 when the bomb released now falls on the target (the aim point is then the
// target's position), else 0 with the predicted impact as the aim point.
int32_t WeaponAimSolution(Task* aircraft, Task* target, int32_t type);
