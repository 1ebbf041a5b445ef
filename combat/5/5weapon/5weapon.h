// Weapon stores, battery fire control and the weapon tasks. An aircraft or a
// battery carries its weapons in a Stores record (20 station slots, the
// selection, the pacing timers of a battery's fire); every missile, bomb,
// dispenser and rocket in flight is a weapon task made by WeaponLaunch and
// driven by its row of the weapon-type table.
//
// Units are the world's: cm, cm per tick, ticks of 1/30 s; z points down.
#pragma once
#include <cstdint>

#include "0math/0math.h"
#include "0task/0task.h"

struct AttachSlot;
struct GunRounds;

constexpr int kStoreSlots = 20;
constexpr int32_t kWeaponsLiveMax = 100;

struct StoreSlot {
  int32_t inUse;
  int32_t type;    // -1 empty
  int32_t rounds;  // -1 empty
  AttachSlot* attached;  // the store shown on the aircraft, null none
};

struct Stores {
  int32_t selectedType;  // -1 none
  int32_t lastAirToAir;
  int32_t lastAirToGround;
  int32_t fireTimer;
  int32_t shotTimer;
  int32_t shotsLeft;
  int32_t chaff;
  int32_t flares;
  int32_t slotCursor;
  // Recomputed every tick by the aircraft: seeker sees the lock, bomb
  // solution on the target, release allowed now, cannot fire (bay, inverted).
  int32_t lockFlag;
  int32_t aimSolution;
  int32_t inRange;
  int32_t cannotFire;
  StoreSlot slots[kStoreSlots];
};

// ---- stores ----
void StoresInit(Stores* stores);
// Loads one weapon type into a slot (refused for guns-only games but the
// cannon); an external store of an aircraft is shown on its model.
void StoresLoad(Task* owner, Stores* stores, int32_t slot, int32_t type);
void StoresClearSlot(Stores* stores, int32_t slot);
int32_t StoresCycleWeapon(Stores* stores, int32_t weaponClass, int32_t step, int32_t keepEmpty);
int32_t StoresCount(const Stores* stores, int32_t type);  // -1: not loaded
int32_t StoresCountClass(const Stores* stores, int32_t weaponClass);
double StoresWeight(const Stores* stores);
// Backwards from just below the slot cursor; -1 none.
int32_t StoresFindSlot(const Stores* stores, int32_t type, int32_t includeEmpty);

// ---- battery fire control ----
bool TaskIsHostile(const Task* a, const Task* b);
void StoresAcquireTarget(Task* battery, Stores* stores, TaskHandle* target);
void StoresFireAt(Task* battery, Stores* stores, GunRounds* rounds, Task* target);
void BatteryGunFire(Task* battery, Stores* stores, GunRounds* rounds, Task* target);
void BatteryMissileFire(Task* battery, Stores* stores, Task* target);
int32_t BatteryRadarNearby(Task* battery);
double InterceptTime(const Vec& shooter, const Vec& target, double speed, const Vec& targetVelocity);

// ---- weapon tasks ----
// Null, making nothing, while 100 weapons are live. range -1.0: the type's.
Task* WeaponLaunch(Task* launcher, int32_t type, double range, const Vec& position,
                   const Vec& direction, const Vec& velocity, Task* target, const Vec* targetPoint,
                   int32_t hold);
void WeaponCreate(Task* task);
void WeaponRun(Task* task);
void WeaponDestroy(Task* task);
// Where a homing weapon steers: the target, led for guidance 1, 2000 m
// higher for the anti-radar missile while far or behind.
Vec WeaponSteerAim(Task* weapon, int32_t type, Task* target);
double WeaponSeekerCheck(int32_t type, Task* observer, Task* target, const Matrix& orientation,
                         int32_t lineOfSight);
int32_t WeaponTargetId(Task* weapon);
int32_t WeaponLauncherId(Task* weapon);
Task* WeaponNearestIncoming(Task* task);
int32_t WeaponCountHoming(Task* task);
// The weapon-type row of a weapon task (a replica's too), -1 for any other task.
int32_t WeaponTypeOf(Task* weapon);
// The flag that marks a weapon as announced to its target; null for any other task.
int32_t* WeaponWarnedFlag(Task* weapon);
// Puts the weapon callbacks into the 24 weapon rows and the tracer lines into the view.
void WeaponModuleInstall();
// Called when a weapon with a live launcher strikes in a scenario game: the
// launcher and the task struck (null when it is not known); the wingmen's
// hit calls install it. Null: nothing.
// The cannon rounds get the same hook.
void WeaponSetHitHook(void (*hit)(Task* launcher, Task* struck));
void WeaponCallHitHook(Task* launcher, Task* struck);
