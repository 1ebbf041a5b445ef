// Debris: the small tumbling pieces an explosion throws. Each is a task of its
// own that flies ballistically, spins, trails smoke and ends on the ground or
// after 7 seconds. The model and spin are loaded once per play.
#pragma once
#include <cstdint>

#include "0math/0math.h"

struct Task;
struct ModelRecord;

constexpr int32_t kDebrisLifetime = 210;

struct DebrisData {
  int32_t lifetime;      // ticks left
  int32_t groundHeight;  // terrain height under the piece (world z)
  Task* trail;
};

void DebrisLoad();
void DebrisRelease();
ModelRecord* DebrisModel();
// Throws truncate(strength / 100) pieces from `position`; kind 0 throws them
// in any direction, other kinds only upwards. Created under the play task.
void DebrisSpawn(const Vec& position, const Vec& velocity, int32_t kind, double strength);
// The task type's Create and the run step, for the task-type table and tests.
void DebrisTaskCreate(Task* task);
void DebrisRun(Task* task);
