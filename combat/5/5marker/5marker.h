// Start points, the network refuel point and the runways: markers of the
// object lists. In a game scene they are invisible (they clear their own
// callbacks on their first call); outside one they draw their models, and
// a key combination switches the runway markers on and off. Runways enter
// the runway table that the tower and the landing aids search.
#pragma once
#include <cstdint>

#include "0math/0math.h"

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
// The ring of 200 points on a sphere of radius 5000 round `position`, at game
// tick t (colour) and time base c (shape), through the view: the segments
// whose two ends lie in front of the eye, and the closing one.

using RingLineFn = void (*)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double intensity0,
                            double intensity1, const uint16_t colours[17]);
void RefuelRingDrawAt(const Vec& position, double t, double c);
void MarkerSetRingLineDraw(RingLineFn fn);  // null: the shaded 2D line drawer
// The sun's glow: a task of the scene lighting, at the sun's direction far
// away, drawing the glow of the light setting's sun value.
void SunGlowTaskInit(Task* task);
void MarkerTaskTypesInstall();
