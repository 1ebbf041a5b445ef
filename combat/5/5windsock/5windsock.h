// The airfield wind sock: turns slowly into the wind at 5 m and fills its
// sixteen sock segments with the wind's strength; the segment levels bend
// the model when it is drawn.
#pragma once
#include <cstdint>

struct Task;

constexpr int kSockLevels = 16;

struct WindTaskData {
  int32_t firstTick;  // 1 until the first turn
  double heading;     // radians, 0..2 pi
  double levels[kSockLevels];
};

void WindTaskCreate(Task* task);
void WindTaskRun(Task* task);
void WindSockTaskTypesInstall();
