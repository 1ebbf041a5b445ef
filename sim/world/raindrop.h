// Water on the windscreen in the cockpit views: small drops that gather while
// it rains and dry off one by one after, and larger drops that run across the
// glass with the airflow, some leaving trails. Each drop is a tiny lens: its
// pixels copy the frame just drawn from displaced places.
#pragma once
#include <cstdint>

void RainDropsReset();
void RainDropsEnable(bool on);
bool RainDropsEnabled();
// After the scene of each frame.
void RainDropsFrame();

// The pieces the frame uses, for tests.
struct RainCanvas {
  uint8_t* bits;
  int w, h, row;  // row in bytes
  int depth;      // 8 or 16
};
// Draws a shape of code bytes (w x h) at (x, y); reads come from `source`
// (the canvas when null), clamped to the canvas.
void RainDrawShape(const RainCanvas& c, const uint8_t* shape, int w, int h, int x, int y,
                   const RainCanvas* source = nullptr);
int RainDisplacement(int nibble);
// The panel a view heading (radians, 0 ahead, positive to the left) looks through: 1, 3, 4 or 5.
int RainPanelOfHeading(float heading);
// What the frame keeps, for tests.
int RainSmallDropCount();
int RainRunningDropCount();
// One frame on a given canvas with the given rain, airflow (viewer axes), down
// direction (viewer axes), camera mode and view heading; game time from the clock.
// panelKind: the cockpit's front panel kind (1 or 2).
void RainDropsStep(const RainCanvas& c, float rain, const float airflow[3], const float down[3], int mode,
                   float heading, int panelKind = 1);
// Where the frame learns the cockpit's front panel kind (none: 1).
void RainDropsSetPanelKindSource(int (*kind)());
// What lies on the windscreen under the water (the cockpit's window pieces):
// drawn first by each frame, drops or none.
void RainDropsSetBeforeHook(void (*before)());
