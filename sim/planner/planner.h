// The region map screens: the flight planner (variant 0, from the airport
// screen), the in-flight map (variant 2) and the airport picker (variant 1),
// with the plan list and the naming mode "FlightPlanSave".
#pragma once
#include <cstdint>

struct LoopMode;
struct DoFlyStart;

void PlannerPush();
void PlannerPushInFlight();
void AirportPickerPush();
// The selector of a start (flag set, from quick flight) or of the current airport.
void FboSelectorPush(bool start);
// The start chosen in the start selector, null when none was chosen since it
// was last opened or forgotten.
const DoFlyStart* FboSelection();
void FboSelectionForget();
LoopMode* PlannerMode();
LoopMode* FlightPlanSaveMode();
