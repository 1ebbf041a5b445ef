// The control tower: a ground object that can be destroyed, and the speaker
// of the airfield's clearances. A request puts two delayed calls on its queue:
// the spoken clearance, then a follow-up that also lights the runway for the
// direction chosen from the wind (or the player's heading on the ground).
#pragma once
#include <cstdint>

#include "0event/0event.h"

struct Task;

struct TowerData {
  double damage[11];  // damage[0]: 0 intact .. 1 destroyed
  EventQueue queue;
};

void TowerCreate(Task* task);
// The runway heading (90, 180, 270 or 360) for `tower`; with `switchLights`
// the nearest light line is switched on with the light sets of that heading.
int32_t TowerChooseRunway(Task* tower, int32_t switchLights);
void TowerRunwayScan(Task** line, int32_t* ns, int32_t* ew, Task* tower);
void TowerSetRunwayLights(Task* line, int32_t heading);
void TowerLandingCall(void* tower, int32_t requester, void* data);
void TowerLandingFollowUp(void* tower, int32_t requester, void* data);
void TowerEmergencyCall(void* tower, int32_t requester, void* data);
void TowerEmergencyFollowUp(void* tower, int32_t requester, void* data);
void TowerTakeoffCall(void* tower, int32_t requester, void* data);
void TowerTakeoffFollowUp(void* tower, int32_t requester, void* data);
int32_t TowerActiveRunwayEnd();
void TowerTaskTypesInstall();
