// Stars and light points. The star field is a task of 200 fixed stars on the
// upper half of a sphere around the camera, blended into the frame at the
// scene light's star strength and twinkling from frame to frame. Light
// points are the coloured lights of models and light lines: discs of up to
// 48 pixels close up, single pixels fading with distance far away. Both draw
// into the view window inside the view's drawing pass (main thread).
#pragma once
#include <cstdint>

#include "0math/0math.h"

struct Task;

constexpr int kStarCount = 200;
constexpr int kLightColours = 15;

struct Star {
  Vec direction;  // length 65536, z <= 0
  int32_t brightness;  // 32..223
};
const Star* Stars();

struct LightPoint {
  Vec position;
  int32_t x, y, depth;
  // Negative: disc size code (more negative is larger); 0..255: transparency
  // of a single pixel (0 opaque); 256 or more: not drawn.
  int32_t size;
};

void StarsTaskInit(Task* task);
void StarsDraw(Task* task);
// The twinkle generator's two words (for tests); it runs for the whole program.
void StarsTwinkleState(int32_t* a, int32_t* b);
void StarsTwinkleSet(int32_t a, int32_t b);

// The frame the light points draw into: the view window's first pixel, size,
// pitch in pixels and the camera's night vision. Done by the first light of
// each view frame; tests call it themselves.
void LightsFrameSetup(uint16_t* buffer, int32_t width, int32_t height, int32_t pitch,
                      int32_t nightVision);
// Projects the point and sets its size for colour entry `colour`.
void LightPointProject(LightPoint* point, int32_t colour);
// Draws one projected light.
void LightPointDraw(int32_t x, int32_t y, int32_t depth, int32_t colour, int32_t size);
// Projects and draws a light in one step (the lights of models).
void LightPointShow(const Vec& position, int32_t colour);
// The size factor of a colour entry (2 for an entry outside 0..14).
int32_t LightColourSizeFactor(int32_t colour);
