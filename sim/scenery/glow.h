// Colour helpers between palette colours and the 16-bit pixels of the
// interface and the cockpit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "g2/canvas.h"

// The 16-bit pixel of 8-bit channels: 5-6-5 on a 16-bit (5-6-5) screen, else 5-5-5.
uint16_t ColorRgbToPixel(int r, int g, int b);
// A 16-bit picture's pixels from 5-6-5 to 5-5-5 in place, its transparent
// colour (0) kept; pictures of other types are left.
void ColorConvertPixels555(gr_bitmap* bitmap);
// A bitmap item loaded from a resource, converted when the screen is not 5-6-5.
void ColorConvertBitmap555(void* item);

// A glow's description (a resource): three colours (0..255 a channel), the
// values A and B, the bands (palette colour index and outer radius 0..1) and
// the intensity profile of (radius, value) pairs, radii ascending.
struct GlowDescription {
  float colours[3][3] = {};
  float a = 0.0f, b = 0.0f;
  std::vector<uint8_t> bandColour;
  std::vector<float> bandRadius;
  std::vector<std::pair<float, float>> profile;
};
// The resource's bytes, little-endian, field by field.
std::vector<uint8_t> GlowDescriptionBytes(const GlowDescription& d);
// Reads the bytes within their size; false with the fault in `error`.
bool GlowDescriptionParse(const uint8_t* data, size_t size, GlowDescription* out, std::string* error);

// A glow's two textures with their mip levels (pixel 0 clear, else
// 1 + intensity level + 32 x band colour), its 32 level values and the
// colour ramps of its three colours.
struct GlowTexture {
  float a = 0.0f, b = 0.0f, angle = 0.0f, bScaled = 0.0f;
  float levels[32] = {};
  float tenth = 0.1f;
  uint8_t* ramps[3][32] = {};
  uint16_t packed[3] = {};
  gr_bitmap* streak = nullptr;  // size x size / 2 and its levels
  gr_bitmap* disc = nullptr;    // size x size and its levels
  int streakLevels = 0, discLevels = 0;
};
GlowTexture* GlowTextureCreate(const GlowDescription& description, int size);
// From a resource; null (logged, naming the resource) when absent or damaged.
GlowTexture* GlowTextureFromResource(uint32_t id, int size);
void GlowTextureFree(GlowTexture* glow);
// The profile value at a radius: the first value below the first radius, the
// last above the last, linear between.
float GlowProfileAt(const GlowDescription& d, float r);

// The flight's eight interface colours: palette indices on an 8-bit screen,
// else 16-bit pixels of those entries (black as RGB (8, 8, 8), since pixel 0
// is the clear colour of 16-bit pictures).
void ColorSetupUi();
uint32_t ColorUi(int which);
