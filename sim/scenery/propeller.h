// Propeller discs: the blades of a slowly turning propeller at their angle,
// the blurred disc of a fast one as several faint blade images spread over
// the arc the blades sweep while a frame shows, over the translucent disc of
// the aircraft's glow texture.
#pragma once
#include <cstdint>
#include <vector>

struct GlowTexture;

// One propeller of a model: its hub in model axes (x forward), blade length,
// blade count and the palette colours of the blades and of the blurred disc.
struct PropellerRecord {
  float hub[3] = {0, 0, 0};
  float radius = 1.0f;
  uint8_t blades = 2;
  uint8_t bladeColour = 0;
  uint8_t discColour = 0;
};

// The 16-bit angles of the blade images a propeller is drawn as: each blade
// at `angle` below the blur rate (turning `rate` rad/s), else each blade
// repeated over the arc `blur` (radians) behind it.
std::vector<uint16_t> PropellerBladeAngles(uint16_t angle, float rate, float blur, int blades);
// Whether a propeller turning `rate` rad/s shows as a disc.
bool PropellerIsDisc(float rate, int blades);

// Draws the propeller in the current object transform (a frame started);
// a disc with a glow texture shows the glow under its blade images.
void PropellerDraw(uint16_t angle, float rate, float blur, const PropellerRecord& record,
                   const GlowTexture* glow = nullptr);

// The glowing disc alone, blended into the current canvas (8- or 16-bit) in
// the hub's y-z plane: false (nothing drawn) when the disc is edge-on, behind
// the eye, or the drawing goes through the 3D hardware.
bool PropellerGlowDraw(const PropellerRecord& record, const GlowTexture& glow);
