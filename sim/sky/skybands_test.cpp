#include "sky/skybands.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

double Area(const SkyPoly& p) {
  double a = 0;
  for (int i = 0; i < p.count; ++i) {
    const float* u = p.xy[i];
    const float* v = p.xy[(i + 1) % p.count];
    a += double(u[0]) * v[1] - double(v[0]) * u[1];
  }
  return std::fabs(a) / 2;
}

// True when (x, y) lies inside the convex polygon (either winding).
bool Inside(const SkyPoly& p, float x, float y) {
  if (p.count < 3) return false;
  int sign = 0;
  for (int i = 0; i < p.count; ++i) {
    const float* u = p.xy[i];
    const float* v = p.xy[(i + 1) % p.count];
    const double c = double(v[0] - u[0]) * (y - u[1]) - double(v[1] - u[1]) * (x - u[0]);
    const int s = c > 1e-9 ? 1 : c < -1e-9 ? -1 : 0;
    if (s == 0) continue;
    if (sign == 0) sign = s;
    else if (s != sign) return false;
  }
  return true;
}

// How many of the frame's polygons cover a pixel centre.
int Covering(const SkyBandGeometry& g, float x, float y) {
  int n = Inside(g.fill, x, y) ? 1 : 0;
  for (int i = 0; i < g.bandCount; ++i) n += Inside(g.bands[i], x, y) ? 1 : 0;
  return n;
}

TEST(SkyBands, LevelHorizonGivesEqualBandsBelowTheFill) {
  // Horizon at row 300, band tops at row 260, 40 bands on a 640x480 canvas.
  const float a[2] = {320, 300}, b[2] = {320, 260}, side[2] = {400, 300};
  SkyBandGeometry g;
  SkyBandsGeometry(a, b, side, 40, 640, 480, &g);
  ASSERT_FALSE(g.wholeCanvas);
  ASSERT_EQ(40, g.bandCount);
  EXPECT_NEAR(640.0 * 260, Area(g.fill), 1.0);
  for (int i = 1; i < 40; ++i) EXPECT_NEAR(640.0, Area(g.bands[i]), 0.5) << i;
  // The horizon band also covers the ground side down to the canvas edge.
  EXPECT_NEAR(640.0 * (480 - 299), Area(g.bands[0]), 1.0);
  EXPECT_TRUE(Inside(g.bands[39], 320, 260.5f));
  EXPECT_TRUE(Inside(g.bands[0], 320, 470));
}

TEST(SkyBands, EveryPixelIsCoveredOnceAtAnyBank) {
  // A banked view (the horizon rising to the right), and a steep bank.
  const struct {
    float a[2], b[2], side[2];
  } cases[] = {
      {{320, 240}, {300, 180}, {420, 205}},
      {{320, 240}, {200, 230}, {330, 360}},
      {{320, 240}, {330, 300}, {220, 240}},  // upside down: the sky below
  };
  for (const auto& c : cases) {
    SkyBandGeometry g;
    SkyBandsGeometry(c.a, c.b, c.side, 7, 640, 480, &g);
    ASSERT_FALSE(g.wholeCanvas);
    for (float y = 0.5f; y < 480; y += 13)
      for (float x = 0.5f; x < 640; x += 11) EXPECT_EQ(1, Covering(g, x, y)) << x << "," << y;
  }
}

TEST(SkyBands, HorizonBelowTheCanvasIsOneFill) {
  // Looking up: the band tops lie below the canvas.
  const float a[2] = {320, 900}, b[2] = {320, 700}, side[2] = {400, 900};
  SkyBandGeometry g;
  SkyBandsGeometry(a, b, side, 12, 640, 480, &g);
  EXPECT_TRUE(g.wholeCanvas);
  EXPECT_EQ(0, g.bandCount);
  // A degenerate horizon (both points the same) is one fill too, never a fault.
  const float p[2] = {10, 10};
  SkyBandsGeometry(p, p, p, 3, 640, 480, &g);
  EXPECT_TRUE(g.wholeCanvas);
}

TEST(SkyBands, BandCountIsKeptWithinTheTable) {
  const float a[2] = {320, 300}, b[2] = {320, 100}, side[2] = {400, 300};
  SkyBandGeometry g;
  SkyBandsGeometry(a, b, side, 1000, 640, 480, &g);
  EXPECT_EQ(kSkyMaxBands, g.bandCount);
  SkyBandsGeometry(a, b, side, 0, 640, 480, &g);
  EXPECT_EQ(1, g.bandCount);
}

TEST(SkyBands, GradientIsKept) {
  const uint8_t day[3] = {25, 30, 40};
  SkyGradientSet(day, 3);
  ASSERT_EQ(3, SkyGradientCount());
  EXPECT_EQ(40, SkyGradient()[2]);
  SkyGradientSet(nullptr, 0);  // none: one entry, never an empty gradient
  EXPECT_EQ(1, SkyGradientCount());
}

}  // namespace
