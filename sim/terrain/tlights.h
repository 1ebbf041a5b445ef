// Light palette entries, flashing lights, lit texels kept in mipmaps, and the
// small render options of the 3D view (model drawing, the frame-rate text,
// the terrain's perspective mode, the inspection camera's switches).
#pragma once
#include <cstdint>

// Light colours 0 red, 1 green, 2 blue, 3 yellow, 4 orange, 5 white.
extern const uint8_t kLightColours[6][3];

// The time-of-day phase the lights follow (0 dawn .. 5 night, 7 too): lights
// are on in phases 0, 4, 5 and 7.
void LightsSetPhase(int phase);
int LightsPhase();
bool LightsOnPhase(int phase);
// False below index 242; else the colour a light index shows in this phase.
bool LightColourOfIndex(int index, uint8_t rgb[3]);

// A flasher of period P (s) lit for the fraction f: rises 1 - e^(-20 q), then
// decays e^(-10 q').
float LightFlashEnvelope(float period, float onFraction, double t);

// The light weight of each palette index (0 for non-lights).
void LightWeightsBuild(int32_t weights[256]);
// Keeps lit texels visible in the smaller levels of a mip chain: each level
// (w x h, rows of w bytes) is made from the one before it.
void MipLightLevel(const int32_t weights[256], const uint8_t* from, int fromW, int fromH, uint8_t* to);

// At flight start, after the time of day's phase is set: the light weight
// table is filled, and in a lights-on phase the model loader is given
// MipLightHook for the textures it loads.
void ModelLightsSetup();
// Levels 1 .. count-1 of a mip chain (level i is widths[i] x heights[i])
// made again from the level before, keeping lit texels.
using ModelTextureHook = void (*)(uint8_t* const levels[], const int widths[], const int heights[], int count,
                                  const char* name);
void MipLightHook(uint8_t* const levels[], const int widths[], const int heights[], int count, const char* name);
// The hook the model loader runs on each texture it loads (null: none).
ModelTextureHook ModelLightsLoadHook();

// Render options.
void RenderReadOptions();
void RenderReadZoarOptions();
bool RenderToggleKey(uint16_t key);
bool ZoarToggleKey(uint16_t key);
bool RenderKeyHandler(uint16_t key);
int RenderPerspectiveStep(int n);
// The terrain's perspective mode: 0 linear, 1 by the cell's depth, 2 perspective.
int RenderPerspectiveMode();
bool RenderDrawModels();
// The distance-clipping option's factor of the terrain's visible distance
// (0.3 until the options set it).
void RenderSetClipFactor(double factor);
float RenderClipFactor();
// The terrain-detail option's factor (1 until the options set it): the
// terrain's subdivision scale is divided by it, so a smaller factor draws
// finer ground.
void RenderSetDetailFactor(double factor);
float RenderDetailFactor();
bool RenderFrameRateOn();
// The flight key's display flag: the frame-rate text, on or off.
void RenderToggleDisplayFlag();
bool ZoarEnabled();
bool ZoarActive();

// What drives the inspection camera: the two view-control axes (-1 .. 1)
// and the two modifier flags of the in-flight input.
struct ZoarInput {
  float u = 0.0f, w = 0.0f;
  bool altitude = false, rotate = false;
};
// The speed (units a second) of an axis value: +-4 (50^(|a| / 0.5) - 1).
float ZoarSpeed(float a);
// Moves the inspection camera (rows forward, left, up; t its position) by a
// frame of dt seconds while it is active, then keeps it 0.5 above the ground.
void ZoarCameraStep(float position[3], float matrix[3][3], const ZoarInput& in, float dt);
