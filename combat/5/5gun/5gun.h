// Cannon rounds: every aircraft, aircraft replica and gun battery owns a
// fixed buffer of up to 100 live rounds. The owner adds a round per shot
// (GunFire) and moves its rounds once a tick (GunRoundsUpdate), which also
// steers them under aim assistance, tests them against the target or the
// collision lists and turns hits into explosions. One tracer task draws every
// registered buffer as short lines.
//
// Units are the world's: cm, cm per tick, ticks of 1/30 s; z points down.
#pragma once
#include <cstdint>

#include "0math/0math.h"
#include "0task/0task.h"
#include "5sensor/5sensor.h"

struct BucketItem;

constexpr int kGunRoundsMax = 100;
constexpr int kTracerRegistryMax = 500;

struct GunRound {
  int32_t type;  // weapon type
  int32_t life;  // ticks; removed below 0
  Vec position;
  Vec velocity;
  GroundProbe probe;
  TaskHandle target;
};

struct GunRounds {
  int32_t count;
  int32_t ticksSinceShot;  // 1000 at start, 0 after a shot
  int32_t burst;           // rounds left in the burst (the owner's)
  GunRound rounds[kGunRoundsMax];
};

void GunRoundsInit(GunRounds* rounds);
// Adds one round; nothing when 100 are live.
void GunFire(GunRounds* rounds, int32_t type, const Vec& muzzle, const Vec& direction,
             const Vec& launcherVelocity, Task* target);
void GunRoundsUpdate(GunRounds* rounds, Task* owner, int32_t noHit, int32_t aimAssist);
// The program-wide aim-assist switch: its three keys held, nothing else.
bool GunAimAssistStrong();
void GunAimAssistReset();  // for tests
// Called when a round of a live owner strikes a task in a scenario game: the
// owner and the task struck (the wingmen's hit calls). Null: nothing.
void GunSetHitHook(void (*hit)(Task* owner, Task* struck));

// The tracer registry: owners register at set-up, unregister when destroyed.
// A full registry refuses (false) rather than writing past its end.
bool TracerRegister(GunRounds* rounds);
void TracerUnregister(GunRounds* rounds);
int32_t TracerCount();
void TracerTaskInit(Task* task);
void TracerTaskDestroy(Task* task);
void TracerDraw(Task* task);
// The line item of a tracer between two projected points, and its drawing.
void TracerLineItemDraw(const BucketItem& item);
void GunModuleInstall();
