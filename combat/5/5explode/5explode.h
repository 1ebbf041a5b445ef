// Explosions and wrecks. An explosion sends blast damage at once to every
// aircraft, vehicle, ground object and station in reach, then lives for one
// run of its task: fireball, blast sound, debris. A destroyed ground object
// or station leaves a wreck that smokes for a minute and then stays.
#pragma once
#include <cstdint>
#include <string>

#include "0math/0math.h"
#include "0task/0task.h"
#include "5netcomm/5netcomm.h"  // DamageMessage

struct Task;

struct ExplosionData {
  int32_t debris;  // non-zero: throw debris
  int32_t kind;    // 0..5 (3 is stored as 1)
  double strength;
  Vec velocity;    // of the exploding object
};

constexpr int32_t kWreckSmokeTicks = 1800;
struct WreckData {
  int32_t smokeTicks;
  Task* trail;
};

void ExplosionCreate(const Vec& position, const Vec& velocity, int32_t kind, double strength,
                     int32_t debris, int32_t attacker);
void BlastDamage(int32_t list, const Vec& centre, double strength, int32_t attacker);
// True when the blast sound was played (at most one every 10 game ticks).
bool ExplosionFireballs(Task* task, int32_t kind, double strength);
void ExplosionReset();
void WreckCreate(const Vec& position);

// The fireball type and sound effect of an explosion kind and strength;
// false for a kind outside 0..5.
bool ExplosionKindLook(int32_t kind, double strength, int32_t* fireball, int32_t* sound);

void ExplosionTaskCreate(Task* task);
void WreckTaskCreate(Task* task);
void WreckRun(Task* task);

// Puts the explosion, wreck, debris and ground-object handlers into their
// task-type rows and the debris model and blast-sound clock into the play set-up.
void ExplodeTaskTypesInstall();
// What the object trace shows of a ground family's task: each family adds
// its describer (empty string: not one of its tasks).
using GroundTraceFn = std::string (*)(const Task* task);
void GroundTraceAdd(GroundTraceFn fn);
// The play set-up's terrain-objects task (installed by its module).
void GroundSetTerrainObjectsInit(TaskFn init);
