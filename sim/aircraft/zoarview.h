// The free inspection ("zoar") camera in the running flight: while it is on,
// the frame's camera step moves the viewer by the view-control input instead
// of placing it from the camera controller, and the aircraft waits where it
// is. Leaving it hands the view back to the controller, and the aircraft
// flies on along its nose at the speed it had.
#pragma once

#include "terrain/tlights.h"

// This frame's view-control input: the stick's x and y (u, w) with buttons 0
// and 1 as the altitude and rotate modifiers; keypad 4/6 and 8/2 held add a
// quarter deflection to u and w.
ZoarInput ZoarViewInput();
// The frame's camera step while the free camera is on (true), or on the frame
// it is left (false: the controller places the viewer again).
bool ZoarViewStep();
