// Light points: single lights drawn with an inverse-square size law, as
// dots through the 3D device or, in software, as pixels and glows of rings
// blended onto the picture; flashing lights; the light colour ramps.
#pragma once
#include <cstdint>

// The ramps of the light colours (kLightColours) over 16 levels and the
// slope-indicator ramp (red to white) as nearest palette entries; in
// software the blend rows (colour, level) of an 8-bit picture.  Again after
// every palette change.
void LightRamps(const uint8_t palette[768]);
uint8_t LightRampColour(int colour, int level);
// The slope ramp entry for the viewer's elevation ratio z / x in the light's
// space, between the low and high ratios.
uint8_t LightSlopeColour(float low, float high, float ratio);

// What a light point came to: nothing, a pixel, a glow, or a device dot.
enum LightDrawn { kLightNone = 0, kLightPixel, kLightGlow, kLightDot };
// The current 3D context's camera sees the point (world position).
LightDrawn LightPointShow(int colour, const float position[3], float intensity);
// With intensity x the flash envelope at phase + game time.
LightDrawn LightPointFlash(int colour, const float position[3], float intensity, float onFraction, float period,
                           double phase);
// The screen size of a light of that intensity at squared distance d2.
float LightPointSize(float intensity, float d2);

// Resets the per-frame state of the light strings (the 4-pixel limit of a
// piece drawn at once, the pixel count).  Once a frame, before any light.
void LightFrameSetup();
// Pixels that light strings put down this frame as single dots along a line.
int LightStringPixels();

// A row of evenly spaced lights from start towards end: trunc(length /
// spacing + 1) lights, spacing apart, the first at start.
struct LightString {
  int colour = 5;
  float start[3] = {}, end[3] = {};
  float length = 0.0f, spacing = 1.0f;
  float intensity = 1.0f;
};
// Drawn from its far end to its near end; pieces that are straight on the
// screen are drawn at once (in software, as a line of pixels when the lights
// at both ends are smaller than a pixel).
void LightStringDraw(const LightString& s);
// The lights flash one after another: light i with the envelope at
// i x spacing / speed + game time.
void LightPointSequence(const LightString& s, float speed, float onFraction, float period);

// A model's light: its kind and where it sits in model space.
struct ModelLight {
  uint32_t kind;
  float x, y, z;
};
// Draws a model's lights through the current object transform (model to
// world) in a lights-on phase; `identity` de-synchronises the flashers of
// different objects.
void ModelLightsDraw(const ModelLight* lights, int count, uint32_t identity);
// The phase seed (0 .. 255) of an identity, spread evenly.
int ModelLightSeed(uint32_t identity);
