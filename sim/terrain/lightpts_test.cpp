// Light points: the size law (nothing below 1/16 of a pixel, one pixel whose
// level grows with the size, a glow of rings from 4.604 up), the blend onto
// 8- and 16-bit pictures, the ramps and the slope ramp, flashing lights.
#include "terrain/lightpts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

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

// Changed pixels and the rows and columns they span.
struct Marks {
  int count = 0, rowMin = 1 << 20, rowMax = -1, colMin = 1 << 20, colMax = -1;
};
Marks Mark(g2test::TestCanvas& c) {
  const uint32_t ground = c.at(0, 0);
  Marks m;
  for (int y = 0; y < c.c.bm.h; ++y)
    for (int x = 0; x < c.c.bm.w; ++x)
      if (c.at(x, y) != ground) {
        ++m.count;
        m.rowMin = std::min(m.rowMin, y), m.rowMax = std::max(m.rowMax, y);
        m.colMin = std::min(m.colMin, x), m.colMax = std::max(m.colMax, x);
      }
  return m;
}

LightString Row(float x, float y0, float y1, float z, float spacing, float intensity) {
  LightString s;
  s.colour = 5;
  s.start[0] = x, s.start[1] = y0, s.start[2] = z;
  s.end[0] = x, s.end[1] = y1, s.end[2] = z;
  s.length = std::fabs(y1 - y0);
  s.spacing = spacing;
  s.intensity = intensity;
  return s;
}

// The screen column and row of a world point.
std::pair<int, int> Screen(float x, float y, float z) {
  const m3_vector p = {x, y, z};
  p3d_point q{};
  p3d_transform_points(1, &q, &p);
  return {q.sv.x >> 16, q.sv.y >> 16};
}

TEST_F(LightPoints, AFarStringIsALineOfPixelsANearOneLightByLight) {
  // 64 lights 10 apart across the view, 2000 ahead: each a quarter of a
  // pixel, drawn at once as one pixel a light along a screen row.
  {
    g2test::TestCanvas canvas(BMT_FLAT8, 64, 64);
    Begin(&canvas);
    LightFrameSetup();
    LightStringDraw(Row(2000.0f, -315.0f, 315.0f, 0.0f, 10.0f, 1.0f));
    EXPECT_EQ(LightStringPixels(), 64);
    const Marks m = Mark(canvas);
    EXPECT_EQ(m.rowMin, m.rowMax);  // one row
    const auto left = Screen(2000.0f, 315.0f, 0.0f), right = Screen(2000.0f, -315.0f, 0.0f);
    EXPECT_NEAR(m.colMin, left.first, 1);
    EXPECT_NEAR(m.colMax, right.first, 1);
    p3d_end_context();
  }
  // The same kind of row 20 units off: lights of 2500 pixels, each a glow of
  // its own.
  {
    g2test::TestCanvas canvas(BMT_FLAT8, 64, 64);
    Begin(&canvas);
    LightFrameSetup();
    LightStringDraw(Row(20.0f, -6.0f, 6.0f, 0.0f, 3.0f, 1.0f));
    EXPECT_EQ(LightStringPixels(), 0);
    EXPECT_GT(Mark(canvas).count, 5 * 8);  // five glows
    p3d_end_context();
  }
  // Per frame: the count starts again.
  LightFrameSetup();
  EXPECT_EQ(LightStringPixels(), 0);
}

TEST_F(LightPoints, AStringLooksTheSameFromEitherEndAndBehindTheEyeIsDropped) {
  // A row running away from the camera down the view, then the same lights
  // given from the other end: drawn far to near both times.
  const LightString along = [] {
    LightString s;
    s.start[0] = 40.0f, s.start[1] = 3.0f, s.start[2] = -4.0f;
    s.end[0] = 440.0f, s.end[1] = 3.0f, s.end[2] = -4.0f;
    s.length = 400.0f, s.spacing = 20.0f, s.intensity = 0.5f, s.colour = 3;
    return s;
  }();
  LightString back = along;
  std::swap(back.start, back.end);
  g2test::TestCanvas a(BMT_FLAT8, 64, 64), b(BMT_FLAT8, 64, 64);
  Begin(&a);
  LightStringDraw(along);
  p3d_end_context();
  Begin(&b);
  LightStringDraw(back);
  p3d_end_context();
  EXPECT_GT(Mark(a).count, 3);  // the far lights meet near the middle
  EXPECT_EQ(a.pixels, b.pixels);
  // From 400 behind the eye to 400 ahead: only the lights ahead show, as the
  // half of the row ahead alone does.
  LightString through = along;
  through.start[0] = -400.0f;
  through.end[0] = 400.0f;
  through.length = 800.0f;
  LightString ahead = through;
  ahead.start[0] = 20.0f;  // the first light ahead of the eye (and the near plane)
  ahead.length = 380.0f;
  g2test::TestCanvas c(BMT_FLAT8, 64, 64), d(BMT_FLAT8, 64, 64);
  Begin(&c);
  LightStringDraw(through);
  p3d_end_context();
  Begin(&d);
  LightStringDraw(ahead);
  p3d_end_context();
  EXPECT_GT(Mark(c).count, 0);
  EXPECT_EQ(c.pixels, d.pixels);
}

TEST_F(LightPoints, SequencedLightsFlashOneAfterAnother) {
  // Lights 100 apart across the view at speed 1000: light i is 0.1 i s into
  // a 1 s period lit half the time.  At t = 0 light 0 is dark, 1 .. 4 rise,
  // 5 .. 9 decay.
  g_gameClock.time = 0.0;
  g2test::TestCanvas canvas(BMT_FLAT8, 64, 64);
  Begin(&canvas);
  const LightString s = Row(1200.0f, -450.0f, 450.0f, 0.0f, 100.0f, 1.0f);
  LightPointSequence(s, 1000.0f, 0.5f, 1.0f);
  auto lit = [&](int i) {
    const m3_vector p = {1200.0f, -450.0f + 100.0f * float(i), 0.0f};
    p3d_point q{};
    p3d_transform_points(1, &q, &p);
    return canvas.at(q.sv.x >> 16, q.sv.y >> 16) != 10u;
  };
  EXPECT_FALSE(lit(0));
  EXPECT_TRUE(lit(3));
  EXPECT_TRUE(lit(6));
  // Half a period later light 0 is at the top of its rise.
  p3d_end_context();
  g_gameClock.time = 0.45;
  g2test::TestCanvas later(BMT_FLAT8, 64, 64);
  Begin(&later);
  LightPointSequence(s, 1000.0f, 0.5f, 1.0f);
  const m3_vector p0 = {1200.0f, -450.0f, 0.0f};
  p3d_point q{};
  p3d_transform_points(1, &q, &p0);
  EXPECT_NE(later.at(q.sv.x >> 16, q.sv.y >> 16), 10u);
  g_gameClock.time = 0.0;
}

TEST_F(LightPoints, ModelLightsFollowTheObjectAndShowOnlyInLitPhases) {
  // A steady blue light at the model's origin, one of a kind that is never
  // drawn 200 to its left, the white blinker 200 to its right.
  const ModelLight lights[] = {{5, 0, 0, 0}, {40, 0, 200, 0}, {63, 0, -200, 0}};
  const struct {
    int phase;
    double time;
    bool steady, blinker;
  } cases[] = {
      {2, 1.0, false, false},  // day: none
      {5, 1.0, true, true},    // night, the blinker at its peak
      {5, 3.0, true, false},   // the blinker is dark in the second half of its 4 s
      {4, 1.0, true, true},
  };
  for (const auto& c : cases) {
    LightsSetPhase(c.phase);
    g_gameClock.time = c.time;
    g2test::TestCanvas canvas(BMT_FLAT8, 64, 64);
    Begin(&canvas);
    // The model stands 800 ahead: the lights are placed by its transform.
    const m3_vector at = {800.0f, 0.0f, 0.0f};
    p3d_start_object_at(&at);
    p3d_start_frame();
    ModelLightsDraw(lights, 3, 77);
    p3d_end_object();
    p3d_start_frame();
    auto changed = [&](float y) {
      const auto p = Screen(800.0f, y, 0.0f);
      return canvas.at(p.first, p.second) != 10u;
    };
    EXPECT_EQ(changed(0.0f), c.steady) << c.phase << " " << c.time;
    EXPECT_EQ(changed(-200.0f), c.blinker) << c.phase << " " << c.time;
    EXPECT_FALSE(changed(200.0f)) << c.phase << " " << c.time;
    p3d_end_context();
  }
  LightsSetPhase(2);
  g_gameClock.time = 0.0;
  // The seed spreads identities over 0 .. 255.
  EXPECT_NE(ModelLightSeed(1), ModelLightSeed(2));
  for (uint32_t id : {0u, 1u, 77u, 0xFFFFFFFFu}) {
    EXPECT_GE(ModelLightSeed(id), 0);
    EXPECT_LE(ModelLightSeed(id), 255);
  }
}

}  // namespace
