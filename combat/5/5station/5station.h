// Stations: weapon batteries and radars standing on the ground. They sleep
// far from the player (still firing and watching), take blast damage and,
// at full damage, explode and leave a wreck.
#pragma once
#include <cstdint>

#include "0task/0task.h"
#include "5gun/5gun.h"
#include "5weapon/5weapon.h"

struct StationData {
  int32_t kind;          // 0 weapon battery, 1 radar
  int32_t radarContact;  // radar: 1 while the local player's aircraft is seen
  double damage;         // 0..1
  double parts[11];
  TaskHandle target;
  Task* loopSound;
  int32_t storeSlots;    // weapons loaded (the stores' slots)
  int32_t weaponType;
  Stores stores;
  GunRounds rounds;
};

void StationCreate(Task* task);
void StationRun(Task* task);
void StationDamage(Task* task, const Vec& offset, double strength);
void StationLocalEvent(Task* task, const void* message);
// The radar's contact test of this tick: runs when (game ticks + serial) % 16 is 0.
bool StationRadarTick(Task* task);
void StationTaskTypesInstall();
