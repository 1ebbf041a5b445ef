#include "sky/skybands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "g2/g2_test_util.h"
#include "m3d/p3d.h"
#include "sky/skytest.h"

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

// The bands and the fill drawn for a camera 250 m up: six gradient colours
// (10, the zenith, to 15 at the horizon), zoomed in on the horizon, from a
// level and from a banked view.
TEST(SkyBands, BandsGolden) {
  const struct {
    const char* name;
    float pitch, bank;
  } cases[] = {{"bands_6_alt250_level_zoom4_96x72.bmp", 0.0f, 0.0f},
                 {"bands_6_alt250_pitch0.02_bank0.4_zoom4_96x72.bmp", 0.02f, 0.4f}};
  const uint8_t gradient[6] = {10, 11, 12, 13, 14, 15};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetTestRenderer();
    SkyGradientSet(gradient, 6);
    g2test::TestCanvas canvas(BMT_FLAT8, 96, 72);
    gr_set_canvas(&canvas.c);
    ASSERT_TRUE(p3d_begin_new_context());
    // Looking along +x, up by the pitch, turned about the view axis by the bank.
    const float cp = std::cos(c.pitch), sp = std::sin(c.pitch), cb = std::cos(c.bank), sb = std::sin(c.bank);
    const float forward[3] = {cp, 0.0f, sp}, side[3] = {0.0f, 1.0f, 0.0f}, up[3] = {-sp, 0.0f, cp};
    m3_xform view{};
    view.m.v[0] = {forward[0], forward[1], forward[2]};
    view.m.v[1] = {side[0] * cb + up[0] * sb, side[1] * cb + up[1] * sb, side[2] * cb + up[2] * sb};
    view.m.v[2] = {up[0] * cb - side[0] * sb, up[1] * cb - side[1] * sb, up[2] * cb - side[2] * sb};
    view.t = {0.0f, 0.0f, 250.0f};
    p3d_set_view_xform(&view);
    p3d_set_zoom(4.0f);  // the bands a few pixels each
    p3d_set_projection(1);
    p3d_start_frame();
    SkyBandsBuild(1);
    SkyBandsFillDraw(1);
    SkyBandsBandDraw(1);
    ExpectSkyGolden(canvas.c, c.name);
    // Every pixel is the sky's: the fill or a band.
    for (int y = 0; y < 72; ++y)
      for (int x = 0; x < 96; ++x) ASSERT_GE(canvas.at(x, y), 10u) << x << "," << y;
    p3d_end_context();
    p3d_term();
  }
}

}  // namespace
