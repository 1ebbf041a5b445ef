// The region map shown while the traffic is run ahead before a flight: the
// region's outline and airports drawn once on both screen pages, then crosses
// for the traffic's aircraft and a bar of how far the warm-up has come.
#pragma once
#include <cstdint>

struct gr_canvas;
struct gr_font;

// Draws the map on both pages, remembers the start time and switches marking on.
void RegionMapSetup();
// Brackets one pass of marks and the bar: the display canvas, locked.
void RegionMapBeginDraw();
void RegionMapEndDraw();
// A cross at a world position's map point while marking is on.
void RegionMapMarkPosition(const float world[3]);
// The bar: how far the game time has come from the start toward the target.
void RegionMapDrawProgress();
// Switches marking off (the warm-up is over); returns value.
int RegionMapDisable(int value);
// The game time (whole seconds) the warm-up runs to.
void RegionMapSetTarget(int32_t seconds);

// The parts, for tests: a map point's screen point on a canvas of w x h; one
// page of the map on the current canvas (outline: pairs of map units ended
// by a negative x, `bytes` long; font or heading may be null).
void RegionMapScreenPoint(const float map[2], int w, int h, int* x, int* y);
void RegionMapWorldToMap(const float world[3], float map[2]);
void RegionMapDrawPage(const uint8_t* outline, uint32_t bytes, const gr_font* font, const char* heading);
// The bar for a start, now and target (seconds) on the current canvas.
void RegionMapDrawBar(int32_t start, int32_t now, int32_t target);
void RegionMapSetStart(int32_t seconds);
bool RegionMapMarking();
