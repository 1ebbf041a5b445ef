// The "Physics" loop client (the flight keys while the in-flight mode runs)
// and the sub-step budget that shares each frame's physics among aircraft.
#pragma once
#include <cstdint>

struct LoopClient;

// A frame never gets more sub-steps per aircraft than this: the headless
// clock measures no physics time, so the budget would otherwise grow forever.
constexpr int32_t kPhysicsMaxLoops = 40;

int16_t PhysicsClientEnter(LoopClient* client);
int16_t PhysicsClientExit(LoopClient* client);
// Takes the interface poll's in-flight input values (joystick or mouse stick;
// through the recorder) for the player's controls.
void PhysicsStickPoll();
void PhysicsStepBegin();
void PhysicsStepEnd();
int32_t PhysicsPlayerLoops();
int32_t PhysicsOtherLoops();
// The budget update of one frame: rt the real and gt the game duration of the last frame.
void PhysicsLoopBudget(double rt, double gt);
void PhysicsBudgetReset();
// The number of flight keys installed.
int PhysicsKeyCount();
