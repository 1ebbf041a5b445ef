// Piston engine and propeller: manifold pressure, shaft torque, blade angle,
// thrust and engine speed from the pilot's levers and the air; fuel burn,
// starting, carburettor ice, oil and failures.
#pragma once
#include <cstdint>

#include "aircraft/acmodel.h"

constexpr float kRpmToRadPerSec = 0.104719755f;

void EngineReset(AcPart* engine);
void EngineStep(AcPart* engine, AcModelState* state, float dt);
void EngineCrank(AcPart* engine, AcModelState* state, float dt);
// Sets the blade angle the airflow would give and returns the squared speed
// fraction (0 for an empty slot).
float EngineBladeAngleFromAirflow(AcModelState* state, int32_t slot);
float EnginePropellerLever(const AcPart* engine, float throttle);
void EngineGovernor(AcPart* engine, AcModelState* state, float dt);
bool EngineGroundStrike(const AcPart* engine, const AcModelState* state);
