// Glows and lens flares. Bright points of the world (the sun, missile
// exhausts, station lights, decoy flares) queue a glow from their draw
// callbacks, which saves the 17 x 17 pixels under the point; the glow task
// draws after the world and lets only the part of that block that was not
// drawn over count toward the glow's brightness. Glows and flare spots are
// run-length intensity sprites of seven sizes made for the view window and
// blitted additively; the sun (strength above 512) also gets a chain of ten
// flare spots across the window. Main thread, inside the view's pass.
#pragma once
#include <cstdint>

#include "0math/0math.h"

struct Task;

constexpr int kGlowKinds = 7;
constexpr int kGlowQueueMax = 110;
constexpr int kGlowCurveBytes = 7 * 256;

struct GlowEntry {
  int32_t strength, visibility;
  int32_t x, y;              // window point, moved by the occlusion test
  int32_t left, top;         // window position of the saved block (clipped)
  int32_t width, height;     // of the saved block
  int32_t bright;
  double intensity;
  uint16_t saved[17 * 17];
};

// The seven sprites for a window of width x height with that aspect (the
// view's glow-image hooks); a kind too small to have a radius gets none.
void GlowSpritesBuild(void* images[kGlowKinds], int32_t width, int32_t height, double aspect);
void GlowSpritesFree(void* images[kGlowKinds]);
// Installs the two above as the view's glow-image hooks.
void GlowInstallHooks();

// Queues a glow at a world point (from a draw callback).
void GlowDraw(const Vec& position, int32_t strength, int32_t bright);
void GlowTaskInit(Task* task);
void GlowTaskDraw(Task* task);
void GlowSetEnabled(int32_t on);
// Whether the current camera view shows lens flares (outside views do).
void FlareSetViewAllowed(int32_t on);

// For tests: the curves read, the queue as it stands, and the curves set by hand.
const uint8_t* GlowCurves();
void GlowCurvesSet(const uint8_t curves[kGlowCurveBytes]);
int32_t GlowQueueCount();
const GlowEntry* GlowQueue();
// What the last draw did: glows drawn, flare elements drawn.
struct GlowDrawn {
  int32_t glows, flares;
  int32_t flareX[10], flareY[10];
};
const GlowDrawn& GlowLastDrawn();
