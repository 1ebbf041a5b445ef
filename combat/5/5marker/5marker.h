// Start points, the network refuel point and the runways: markers of the
// object lists. In a game scene they are invisible (they clear their own
// callbacks on their first call); outside one they draw their models, and
// a key combination switches the runway markers on and off. Runways enter
// the runway table that the tower and the landing aids search.
#pragma once
#include <cstdint>

struct Task;

void StartPointCreate(Task* task);
void RefuelPointCreate(Task* task);
void RunwayCreate0(Task* task);
void RunwayCreate1(Task* task);
void RunwayCreate2(Task* task);
void MarkerDraw(Task* task);
void MarkerToggleRun(Task* task);
bool MarkersShown();
// One look at the switch keys (the first edge-triggered); the markers-shown flag after it.
bool MarkerSwitchStep(bool firstDown, bool secondDown);
void MarkersReset();
// The refuel ring's 17 colours at game tick t: pure red at t = 0, pure blue
// at 0.2 t = pi, each entry darker, the last black.
void RefuelRingColours(double t, uint16_t out[17]);
void MarkerTaskTypesInstall();
