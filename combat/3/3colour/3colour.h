// Colour and lighting tables: the three 128-colour palettes of a scene turned
// into depth-cue tables (fog level x light level x colour -> finished 16-bit
// pixel), the light state interpolated to the time of day, the sun direction,
// night-vision colours, the pixel-format masks and the brighten table used by
// sprite and glow blitting. Main thread only; the drawing code only reads.
#pragma once
#include <cstdint>

#include "0math/0math.h"
#include "0vga/0vga.h"

constexpr int kClutEntries = 32 * 32 * 128;  // fog x light x colour
constexpr int kLightSettingCount = 36;

struct Clut {
  uint8_t palette[128][3];
  uint16_t* table;   // kClutEntries, on an 8 KB boundary inside storage
  uint8_t* storage;  // 256 KB + 8 KB of slack
};

struct Rgb8 {
  uint8_t r, g, b;
};

// 835 bytes: sky gradient then the 67-byte parameter block (the layout the
// scene script writes).
#pragma pack(push, 1)
struct LightSetting {
  uint8_t skyGradient[256][3];
  Rgb8 ambientColour, glideColour, terrainLightColour, objectLightColour, fogColour;
  Rgb8 skyStart[2], skyEnd[2];
  int32_t layerCentre, layerFactor, fogAmount, sunElevation, sunAzimuth, sunValue, starValue,
      reserved55, lightFloor, reserved63;
};
#pragma pack(pop)
static_assert(sizeof(LightSetting) == 835);

struct LightState {
  double time;
  Rgb8 fogColour, ambientColour, glideColour, terrainLightColour, objectLightColour;
  Rgb8 skyStart[2], skyEnd[2];
  int32_t layerCentre, layerFactor, fogAmount, sunValue, starValue, reserved55, lightFloor,
      reserved63;
  LightSetting settings[kLightSettingCount];
};

extern Clut SceneClut, FixedClut, ObjectClut;
extern LightState Light;
// 2 x 65536 entries on a 64 KB boundary.
extern uint16_t* BrightenTable;

struct PixelMasks {
  uint16_t red, green, blue, redGreen, redBlue, greenBlue;
  uint16_t greenTable[32], blueTable[32];
};
extern PixelMasks PixelMaskValues;

// Reads exactly 384 bytes of directory + name + ".128"; a missing or short
// file is the file layer's fatal error.
void PaletteLoad128(Clut* clut, const char* directory, const char* name);
void ClutAlign8K(Clut* clut);
void ClutAlign64K();

void LightSettingPair(const LightSetting** a, const LightSetting** b, double* wA, double* wB,
                      const LightState& state);
void LightSettingsApply(LightState* state);
void LightSettingAt(Vec* out, const LightState& state);

void DepthCueClutBuild(Clut* clut, const LightState& state, const PixelFormat& format,
                       bool skyGradient, bool fullBrightTop, bool terrainLight);
void NightVisionColour(int* r, int* g, int* b);
void PixelFormatSet(const PixelFormat& format);

// The calling order of a scene start or a mode change: apply the settings for
// `time`, rebuild the three tables (and the brighten table with `modeChange`).
void ColourTablesRebuild(double time, const PixelFormat& format, bool modeChange);

// Installs the colour entries of the kernel's renderer hooks and of the world's
// hooks (palette loading, light settings), keeping the entries others set.
void ColourInstallHooks();
