// The region map screens: the flight planner (variant 0, from the airport
// screen), the in-flight map (variant 2) and the airport picker (variant 1),
// with the plan list and the naming mode "FlightPlanSave".
#pragma once
#include <cstdint>

struct LoopMode;

void PlannerPush();
void PlannerPushInFlight();
void AirportPickerPush();
LoopMode* PlannerMode();
LoopMode* FlightPlanSaveMode();
