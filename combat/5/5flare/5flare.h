// Flares: infra-red decoys an aircraft ejects. A flare burns at full glow
// for 60 ticks, then fades by 5 a tick from 512, falling and trailing smoke;
// it ends when its glow is gone (on its 162nd run).
#pragma once
#include <cstdint>

#include "0math/0math.h"

struct Task;

struct FlareData {
  int32_t burnTicks;   // 60 at launch
  int32_t intensity;   // 512 at launch
  double signature[10];  // [0] radar 0.0, [1] infra-red 1.0
  int32_t groundHeight;
  Task* trail;
};

Task* FlareLaunch(const Vec& position, const Vec& velocity, const Vec& direction);
void FlareCreate(Task* task);
void FlareRun(Task* task);
const double* FlareNetState(Task* task);
void FlareLaunchFrom(Task* aircraft);
void FlareTaskTypesInstall();
