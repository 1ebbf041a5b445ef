// Light points: the size law (nothing below 1/16 of a pixel, one pixel whose
// level grows with the size, a glow of rings from 4.604 up), the blend onto
// 8- and 16-bit pictures, the ramps and the slope ramp, flashing lights.
#include "terrain/lightpts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "g2/g2_test_util.h"
#include "m3d/p3d.h"
#include "qmd3d/canvas_prims.h"
#include "shell/gametime.h"
#include "terrain/tlights.h"

namespace {

// A grey ramp palette: entry i is (i, i, i), the coloured lights at 240 up.
void Palette(uint8_t pal[768]) {
  for (int i = 0; i < 256; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = uint8_t(i);
  for (int c = 0; c < 5; ++c)
    for (int k = 0; k < 3; ++k) pal[3 * (240 + c) + k] = kLightColours[c][k];
}

class LightPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    g2test::install_flat_drivers();
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
    qmd3d_install_canvas_prims();
    uint8_t pal[768];
    Palette(pal);
    LightRamps(pal);
  }
  void TearDown() override {
    while (p3d_get_context()) p3d_end_context();
    p3d_term();
    g2_reset();
  }
  // A camera at the origin looking along +x over a 64 x 64 picture of grey 10.
  void Begin(g2test::TestCanvas* c) {
    gr_set_canvas(&c->c);
    gr_fill_clip(c->c.bm.type == BMT_FLAT16 ? 0x0841u : 10u);
    ASSERT_TRUE(p3d_begin_new_context());
    m3_xform cam{};
    cam.m.v[0] = {1, 0, 0};
    cam.m.v[1] = {0, 1, 0};
    cam.m.v[2] = {0, 0, 1};
    p3d_set_view_xform(&cam);
    p3d_set_zoom(1.0f);
    p3d_start_frame();
  }
  static int Changed(g2test::TestCanvas& c) {
    const uint32_t ground = c.at(0, 0);
    int n = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) n += c.at(x, y) != ground;
    return n;
  }
};

TEST_F(LightPoints, SizeLawPixelsAndGlows) {
  // Intensity 1 at distance d: size 10^6 / d^2.
  const struct {
    float distance;
    LightDrawn drawn;
    int minChanged, maxChanged;
  } cases[] = {
      {5000.0f, kLightNone, 0, 0},    // 0.04 of a pixel
      {3000.0f, kLightPixel, 1, 1},   // 0.11: a faint pixel
      {1100.0f, kLightPixel, 1, 1},   // 0.83
      {480.0f, kLightPixel, 1, 1},    // 4.34: still one pixel
      {10.0f, kLightGlow, 60, 200},   // 10^4: rings of about 6 pixels
  };
  for (const auto& c : cases) {
    g2test::TestCanvas canvas(BMT_FLAT8, 64, 64);
    Begin(&canvas);
    const float pos[3] = {c.distance, 0.0f, 0.0f};
    EXPECT_EQ(LightPointShow(5, pos, 1.0f), c.drawn) << c.distance;
    const int changed = Changed(canvas);
    EXPECT_GE(changed, c.minChanged) << c.distance;
    EXPECT_LE(changed, c.maxChanged) << c.distance;
    p3d_end_context();
  }
  // Behind the camera: nothing.
  g2test::TestCanvas canvas(BMT_FLAT8, 64, 64);
  Begin(&canvas);
  const float behind[3] = {-100.0f, 0.0f, 0.0f};
  EXPECT_EQ(LightPointShow(5, behind, 1.0f), kLightNone);
  EXPECT_EQ(Changed(canvas), 0);
}

TEST_F(LightPoints, BrighterWithSizeOnEightAndSixteenBits) {
  for (int type : {BMT_FLAT8, BMT_FLAT16}) {
    int last = -1;
    for (float d : {3000.0f, 1500.0f, 1050.0f}) {  // sizes 0.11, 0.44, 0.91
      g2test::TestCanvas canvas(type, 64, 64);
      Begin(&canvas);
      const float pos[3] = {d, 0.0f, 0.0f};
      ASSERT_EQ(LightPointShow(5, pos, 1.0f), kLightPixel);
      int bright = 0;
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          const uint32_t v = canvas.at(x, y);
          bright = std::max(bright, type == BMT_FLAT16 ? int(v >> 11) : int(v));
        }
      EXPECT_GT(bright, last) << type << " " << d;
      last = bright;
      p3d_end_context();
    }
  }
}

TEST_F(LightPoints, RampsAndTheSlopeRamp) {
  EXPECT_EQ(LightRampColour(5, 15), 255);  // full white
  EXPECT_EQ(LightRampColour(5, 0), 0);
  EXPECT_EQ(LightRampColour(0, 15), 240);  // full red
  EXPECT_EQ(LightSlopeColour(0.0f, 0.16f, -1.0f), 240);  // below the path: red
  EXPECT_EQ(LightSlopeColour(0.0f, 0.16f, 1.0f), 255);   // above: white
}

TEST_F(LightPoints, AFlasherIsDarkAtTheStartOfItsPeriod) {
  g_gameClock.time = 0.0;
  g2test::TestCanvas canvas(BMT_FLAT8, 64, 64);
  Begin(&canvas);
  const float pos[3] = {500.0f, 0.0f, 0.0f};
  EXPECT_EQ(LightPointFlash(0, pos, 1.0f, 0.5f, 1.3f, 0.0), kLightNone);  // rising from 0
  EXPECT_EQ(LightPointFlash(0, pos, 1.0f, 0.5f, 1.3f, 0.6), kLightPixel);
}

}  // namespace
