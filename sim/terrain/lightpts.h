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
