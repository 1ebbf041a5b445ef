// Drawing help the weather layers share: the page's depth, a 16-bit colour of
// a palette index for that depth, and 16-bit colour tables of the 8-bit fog
// tables (a 16-bit page fogs a texture through the colours it maps to).
#pragma once
#include <cstdint>

struct gr_bitmap;

namespace skylayers {

// The layers are placed in world coordinates: the object transform is
// identity between these two (the one before is kept and given back).
void WorldSpaceBegin();
void WorldSpaceEnd();
// 8, 15 or 16: the screen mode's depth, or the current canvas's when no mode is set.
int PageDepth();
// Palette entry `index` as a pixel of that depth: the index itself at 8 bits,
// the page's colour table on a 16-bit page, else the phase palette's colour.
uint32_t PixelOfIndex(int index, int depth);
// The 256 colours a textured square fogged through `fog` shows on a 16-bit
// page: `base` (the page's colour table) looked up through the fog table.
// Kept per fog table until ForgetFogColours.
const uint16_t* FogColours(const uint8_t* fog, const uint16_t* base);
void ForgetFogColours();
// A picture of "sky.res" (item 0 of the resource), or null with a log line
// naming it (once: `warned` is set).
const gr_bitmap* SkyPicture(uint32_t id, const char* user, bool* warned);
// One textured square of the plane z, corners (x0, y0)-(x1, y1), repeating the
// texture `repeat` times across it; the page's colours through `fog`.
void DrawPlaneSquare(const gr_bitmap* texture, float x0, float y0, float x1, float y1, float z, float repeat,
                     const uint8_t* fog);
// The same with the texture coordinates of the corners given: (u0, v0) at (x0, y0), (u1, v1) at (x1, y1).
void DrawPlaneRect(const gr_bitmap* texture, float x0, float y0, float x1, float y1, float z, float u0, float v0,
                   float u1, float v1, const uint8_t* fog);
// A palette index as the colour of a flat 3D polygon: the page's pixel in
// software, the index itself for the 3D device (which looks it up through its
// texture remap and the 3D context's fog remap).
uint32_t FlatColourOfIndex(int index);
// The 3D context's fog remap switched on with `table` (null: left as it is)
// for the scope's drawing; the caller's switch and table come back after.
class FogRemapScope {
 public:
  explicit FogRemapScope(const uint8_t* table);
  ~FogRemapScope();
  FogRemapScope(const FogRemapScope&) = delete;
  FogRemapScope& operator=(const FogRemapScope&) = delete;

 private:
  bool set_ = false, on_ = false;
  uint8_t saved_[256] = {};
};
// An untextured rectangle of the plane z in palette colour `index`.
void DrawPlaneFill(float x0, float y0, float x1, float y1, float z, int index);
// The storm cloud's colour (the deck's ceiling seen from below) for the phase
// and whether it rains.
int StormCloudIndex(bool precipitation);

}  // namespace skylayers
