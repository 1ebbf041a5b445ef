// Sky bands: the sky background drawn in screen space as a few bands of the
// gradient's colours just above the projected horizon, and one polygon in the
// zenith colour above them. The geometry is built once a frame and drawn in
// separate passes so that stars can go between the fill and the bands.
#pragma once
#include <cstdint>

constexpr int kSkyMaxBands = 256;
constexpr int kSkyMaxPolyVertices = 8;

struct SkyPoly {
  int count = 0;
  float xy[kSkyMaxPolyVertices][2] = {};
};

// The band geometry of one frame (screen pixels of the canvas).
struct SkyBandGeometry {
  int bandCount = 0;
  SkyPoly bands[kSkyMaxBands];  // band 0 at the horizon
  SkyPoly fill;                 // above the bands, toward the zenith
  bool wholeCanvas = false;     // the horizon misses the canvas: all one fill
};

// The geometry from the projected horizon point `a` (straight ahead at the
// visible distance), the point `b` above it that ends the bands, a second
// point `side` on the horizon line through `a`, and `bands` bands between.
// The first band also covers everything below the horizon line, so that
// nothing of the view is left undrawn where the terrain does not reach.
void SkyBandsGeometry(const float a[2], const float b[2], const float side[2], int bands, float width, float height,
                      SkyBandGeometry* out);

// Once per flight.
void SkyBandsInit();
// mode 1: the gradient's bands; mode 0: one band and the fill (a storm or the
// overcast seen from below).
void SkyBandsBuild(int mode);
void SkyBandsFillDraw(int mode);
void SkyBandsBandDraw(int mode);
const SkyBandGeometry& SkyBandsLast();

// The gradient the bands are drawn in: palette indices, the zenith first and
// the horizon (lightest) last.
void SkyGradientSet(const uint8_t* indices, int count);
int SkyGradientCount();
const uint8_t* SkyGradient();
