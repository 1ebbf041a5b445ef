// Route flight, terrain following, the ground-collision prediction and the
// player's autopilot modes. All of them only place the steering point and
// pick the style in the aircraft's pilot block (see 5ai.h) for the steering
// laws, or set the throttle through SpeedHoldThrottle. Also the computer
// pilot's tick and the installation of all of it into the controls and the
// aircraft (ComputerPilotsInstall).
#pragma once
#include <cstdint>

#include "0math/0math.h"

struct Task;

// The route step of a computer pilot and of the route autopilot.
void AiFollowRoute(Task* aircraft);
void AiSteerToPoint(Task* aircraft, double heightOffset, double lookAhead);
void RouteClimbLimit(Task* aircraft);
bool WaypointIsLow(Task* aircraft);
bool AiRouteEngaged(Task* aircraft);
// A point far ahead along the track at the cruise height (the pilot block is left as it was).
void AiHoldHeading(Vec& out, Task* aircraft);

// ---- the ground-collision prediction ----
void TerrainWarningUpdate(Task* aircraft);
void PredictPosition(Task* aircraft, Vec& out, double seconds);
double TerrainHitSearch(const Vec& end, const Vec& start, const Vec& origin, double referenceZ,
                        int32_t depth, int32_t playerFlag, double span);
void TerrainAvoidSteer(Task* aircraft);
void AutopilotTerrainOverride(Task* aircraft);

// ---- the player's autopilot ----
// "Level": true on the tick it completes (full throttle set).
bool AutopilotLevel(Task* aircraft);
void AutopilotHeadingHold(Task* aircraft);
void AutothrottleMatchTarget(Task* aircraft);
void AutothrottleHold(Task* aircraft);
// The engaged mode's step (0 route, 1 heading and altitude, 2 match the
// locked target's speed, 3 hold the held speed).
void AutopilotModeStep(Task* aircraft, int32_t mode);

// One tick of a computer-flown aircraft: route and combat, warnings, terrain
// escape, steering, weapon release, then its `ai` trace line.
void ComputerPilotTick(Task* aircraft);
// The steering memory's reset with the bingo call's timer.
void ComputerPilotReset(Task* aircraft);

// Puts the computer pilots into the controls' and the aircraft's hooks.
// Called once by the program, after the aircraft module's own install.
void ComputerPilotsInstall();
// The program-wide "Level" countdown back to 0. For tests.
void RouteResetShared();
