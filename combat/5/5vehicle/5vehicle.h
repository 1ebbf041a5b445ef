// Ground vehicles and ships: drive a looping route of ground points, sit on
// the terrain, break off towards a near target when armed, take damage and
// explode. Far from every activation box a vehicle sleeps and catches up on
// its route in bulk.
#pragma once
#include <cstdint>
#include <string>

#include "0task/0task.h"
#include "5gun/5gun.h"
#include "5weapon/5weapon.h"
#include "5waypoint/5waypoint.h"

struct Script;

struct VehicleData {
  int32_t land;  // 1 land vehicle, 0 ship
  double speed, topSpeed, routeSpeed, acceleration;  // cm per second; change per tick
  double heading;     // radians; forward is (-cos, -sin)
  double turnFactor;  // turn per tick = factor x speed, at most factor x 2400
  int32_t closing, armed;
  int32_t nearRadius, farRadius;
  double damage[11];  // damage[0]: 0 intact .. 1 destroyed
  Route route;
  TaskHandle target;
  // The gun's sound while it fires. Held by handle: the effect may end by
  // itself, and a bare pointer would then name a freed task.
  TaskHandle firingSound;
  Stores stores;
  GunRounds rounds;
  Task* shadow;
  int32_t shadowLooked;
};

void VehicleInit(Task* task);
void ShipInit(Task* task);
void VehicleRun(Task* task);
void VehicleRunDormant(Task* task);
void VehicleFollowRoute(Task* task);
int32_t VehicleCheckDestroyed(Task* task);
// Picks a target for the stores, fires at it, moves the rounds; the gun's
// sound runs while the stores' fire timer is 0.
void VehicleWeaponsTick(Task* task);
void VehicleHeadingFromOrientation(Task* task);
// The orientation of a land vehicle from its heading and the ground under it.
void VehiclePose(Task* task);
void VehicleSave(Task* task, std::string& text);
void VehicleLoad(Task* task, Script* script, const char*& cursor);
void VehicleTaskTypesInstall();
