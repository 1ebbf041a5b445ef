#include "sky/skyfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "config/config.h"
#include "g2/bmitem.h"
#include "g2/g2_test_util.h"
#include "m3d/p3d.h"
#include "res/resacc.h"
#include "sky/skytest.h"
#include "world/shadtab.h"
#include "world/worldcond.h"

namespace {

TEST(SkyFx, GlareStrength) {
  const struct {
    float centrality, visible, scale, strength;
  } cases[] = {
      {1.0f, 1.0f, 1.0f, 0.8f},      // straight ahead, all seen
      {1.0f, 0.5f, 1.0f, 0.4f},      // half hidden by the terrain: half the strength
      {0.9f, 1.0f, 1.0f, 0.19208f},  // (0.9 * 3 - 2)^4 * 0.8: steep toward the centre
      {0.6f, 1.0f, 1.0f, 0.0f},      // off the view's axis
      {-1.0f, 1.0f, 1.0f, 0.0f},     // behind the viewer
      {1.0f, 0.005f, 1.0f, 0.0f},    // hidden
      {1.0f, 1.0f, 0.16f, 0.128f},   // the moon's flare scale
      {1.0f, 1.0f, 0.0f, 0.0f},      // a body without glare
  };
  for (const auto& c : cases)
    EXPECT_NEAR(c.strength, SkyGlareStrength(c.centrality, c.visible, c.scale), 1e-4f)
        << c.centrality << " " << c.visible << " " << c.scale;
}

TEST(SkyFx, BodyKinds) {
  ASSERT_NE(nullptr, SkyBodyKindOf(0));
  EXPECT_EQ(28224, SkyBodyKindOf(0)->texture);
  EXPECT_EQ(0.0f, SkyBodyKindOf(2)->glare);  // the low sun never glares
  EXPECT_EQ(0.0f, SkyBodyKindOf(2)->flare);
  for (int kind : {-1, 4, 200}) EXPECT_EQ(nullptr, SkyBodyKindOf(kind)) << kind;
}

TEST(SkyFx, NoBodyWithoutItsKindOrTexture) {
  const float up[3] = {0, 0, 1};
  SkyBodyStart(up, 7);  // no such kind: nothing, never a read past the table
  EXPECT_FALSE(SkyBodyActive());
  SkyBodyStart(up, 0);  // no sky file open: no texture, no body
  EXPECT_FALSE(SkyBodyActive());
  EXPECT_EQ(0.0f, SkyGlareDrawFlare(true));
  SkyBodyDraw();  // nothing to draw, and no fault
  SkyBodyStop();
}

// The body, its colours and the veil, over the small day palette.
class SkyFxDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    ResSystemInit();
    OpenTestDayPalette(&files_);
    WorldConditionsReset();
    WorldConditionsApply();
    ShadeInit();
    g2_reset();
    g2test::install_flat_drivers();
  }
  void TearDown() override {
    SkyBodyStop();
    g2_reset();
    ResSystemTerm();
    for (const std::string& f : files_) std::remove(f.c_str());
    config_term();
  }
  // "sky.res" with a sun picture of w x h texels: colour 3 (white) with a
  // grey (200) ring and clear corners.
  void OpenBodies(int w, int h) {
    BitmapItemHeader hd;
    hd.type = BMT_FLAT8, hd.flags = BMF_TRANS, hd.w = int16_t(w), hd.h = int16_t(h), hd.row = uint16_t(w);
    for (int k = 0; (1 << k) < w; ++k) hd.wlog = uint8_t(k + 1);
    for (int k = 0; (1 << k) < h; ++k) hd.hlog = uint8_t(k + 1);
    std::vector<uint8_t> px(size_t(w) * h, 3);
    px[0] = 0, px[1] = 200;
    OpenTestResFile({{28224, 0, 0, BitmapItemWrite(hd, px)}}, "skyfx_sky.res", &files_);
  }
  std::vector<std::string> files_;
};

// The sun's picture seen through fog is kept beside its own when the sky's
// file has it; the other bodies have none, and a missing one leaves the sun
// its one picture.
TEST_F(SkyFxDraw, OnlyTheSunTakesItsFogPicture) {
  BitmapItemHeader hd;
  hd.type = BMT_FLAT8, hd.w = 8, hd.h = 8, hd.row = 8, hd.wlog = 3, hd.hlog = 3;
  const std::vector<uint8_t> px(64, 3);
  const struct {
    int kind;
    bool fileHasIt, expected;
  } cases[] = {{0, true, true}, {0, false, false}, {1, true, false}, {2, true, false}};
  const float up[3] = {0, 0.5f, 0.8f};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", in the file " << c.fileHasIt);
    std::vector<ResWriteItem> items;
    for (uint16_t id : {28224, 28226, 28227}) items.push_back({id, 0, 0, BitmapItemWrite(hd, px)});
    if (c.fileHasIt) items.push_back({28225, 0, 0, BitmapItemWrite(hd, px)});
    ResSystemTerm();
    ResSystemInit();
    OpenTestResFile(items, "skyfx_fog.res", &files_);
    SkyBodyStart(up, c.kind);
    ASSERT_TRUE(SkyBodyActive());
    EXPECT_EQ(c.expected, SkyBodyHasFogPicture());
    SkyBodyStop();
    EXPECT_FALSE(SkyBodyHasFogPicture());
  }
}

TEST_F(SkyFxDraw, PlacedBodyStandsUprightFacingTheViewer) {
  OpenBodies(32, 16);  // twice as wide as high
  const struct {
    float dir[3];
  } cases[] = {{{1, 0, 0.2f}}, {{0, -1, 0.5f}}, {{-0.3f, 0.4f, 0.1f}}, {{0, 0, 1}}};
  for (const auto& c : cases) {
    SkyBodyStart(c.dir, 0);
    ASSERT_TRUE(SkyBodyActive());
    EXPECT_FALSE(SkyBodyPlaced());  // a square on the view until placed
    SkyBodyPlace(c.dir);
    ASSERT_TRUE(SkyBodyPlaced());
    float q[4][3];
    SkyBodyQuad(q);
    const float l = std::sqrt(c.dir[0] * c.dir[0] + c.dir[1] * c.dir[1] + c.dir[2] * c.dir[2]);
    auto dist = [](const float* a, const float* b) {
      return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    };
    for (int k = 0; k < 3; ++k)  // centred on the body's direction
      EXPECT_NEAR(c.dir[k] / l, (q[0][k] + q[1][k] + q[2][k] + q[3][k]) / 4, 1e-5f) << k;
    // Width 2 x 0.075 x 2 (the picture's shape), height 2 x 0.075.
    EXPECT_NEAR(0.3f, dist(q[0], q[1]), 1e-5f);
    EXPECT_NEAR(0.15f, dist(q[1], q[2]), 1e-5f);
    if (c.dir[0] != 0 || c.dir[1] != 0) {
      EXPECT_NEAR(q[0][2], q[1][2], 1e-5f);  // the top edge level with the horizon
      EXPECT_GT(q[0][2], q[3][2]);           // and above the bottom one
    }
    SkyBodyStop();
  }
}

TEST_F(SkyFxDraw, SunColoursLiftTowardWhiteButKeepTheZenith) {
  uint8_t pal[768] = {};
  const uint8_t rgb[5][3] = {{0, 0, 0}, {167, 197, 255}, {100, 100, 100}, {255, 255, 100}, {255, 255, 255}};
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 3; ++k) pal[3 * i + k] = rgb[i][k];
  for (int i = 5; i < 256; ++i) pal[3 * i] = uint8_t(i), pal[3 * i + 1] = uint8_t(i / 2), pal[3 * i + 2] = 0;
  uint8_t remap[256];
  const float zenith[3] = {167, 197, 255};
  // A horizon as far from the zenith as 255 is: every channel goes white
  // except where the zenith is 255 already.
  const float white[3] = {255, 255, 255};
  SkySunColorRemap(zenith, white, pal, remap);
  EXPECT_EQ(0, remap[0]);  // the clear texel stays clear
  EXPECT_EQ(1, remap[1]);  // the zenith's own colour is kept
  EXPECT_EQ(3, remap[2]);  // grey 100 to (255, 255, 100): no lift of blue, the zenith's is 255
  EXPECT_EQ(4, remap[4]);
  // A horizon equal to the zenith lifts nothing.
  SkySunColorRemap(zenith, zenith, pal, remap);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(i, remap[i]) << i;
}

TEST_F(SkyFxDraw, RecolouredBodyLeavesTheResourceAsRead) {
  OpenBodies(16, 16);
  const float up[3] = {0, 0.3f, 1};
  SkyBodyStart(up, 0);
  ASSERT_TRUE(SkyBodyActive());
  const float zenith[3] = {0, 0, 0}, horizon[3] = {128, 128, 128};
  SkySunColors(zenith, horizon);
  SkyBodyStop();
  // A second flight reads the picture as it is in the file.
  const auto* item = static_cast<const uint8_t*>(ResLock(28224));
  ASSERT_NE(nullptr, item);
  const gr_bitmap* bm = BitmapItemBitmap(const_cast<uint8_t*>(item));
  std::string error;
  if (!bm) bm = BitmapItemAttach(const_cast<uint8_t*>(item), ResSize(28224), &error);
  ASSERT_NE(nullptr, bm) << error;
  EXPECT_EQ(200, bm->bits[1]);
  EXPECT_EQ(3, bm->bits[2]);
  ResUnlockById(28224);
}

// The glare's strength follows what the scene leaves of the sun: a ridge of
// terrain drawn after it through its middle leaves about half of its pixels
// and half the strength; a higher one hides it and the glare.
TEST_F(SkyFxDraw, SunHalfHiddenByTerrainGivesAboutHalfTheGlare) {
  OpenBodies(16, 16);
  ResetTestRenderer();
  g2test::TestCanvas canvas(BMT_FLAT8, 160, 120);
  gr_set_canvas(&canvas.c);
  ASSERT_TRUE(p3d_begin_new_context());
  m3_xform view{};  // at the origin, looking along +x
  view.m.v[0] = {1.0f, 0.0f, 0.0f};
  view.m.v[1] = {0.0f, 1.0f, 0.0f};
  view.m.v[2] = {0.0f, 0.0f, 1.0f};
  p3d_set_view_xform(&view);
  p3d_set_zoom(1.0f);
  p3d_set_projection(1);
  const float sun[3] = {1.0f, 0.0f, 0.05f};
  SkyBodyStart(sun, 0);
  ASSERT_TRUE(SkyBodyActive());
  struct Glare {
    float share, strength;
  };
  // The sky, the sun over it, then a ridge 1000 m ahead up to `top` metres.
  auto frame = [&](float top) {
    std::fill(canvas.pixels.begin(), canvas.pixels.end(), uint8_t(1));
    p3d_start_frame();
    SkyBodyDraw();
    if (top > -1000.0f) {
      const m3_vector corners[4] = {{1000, 500, top}, {1000, -500, top}, {1000, -500, -500}, {1000, 500, -500}};
      struct Slot {
        p3d_point p;
        uint8_t spare[64];
      } slots[4] = {};
      p3d_point* list[4];
      p3d_start_frame();
      for (int i = 0; i < 4; ++i) {
        p3d_transform_points(1, &slots[i].p, &corners[i]);
        list[i] = &slots[i].p;
      }
      p3d_set_color(2);
      p3d_set_texture(p3d_source(2));
      p3d_set_poly_mode(0);
      p3d_draw_poly(4, list);
    }
    SkyGlarePrepare();
    const float strength = SkyGlareDrawFlare(true);
    return Glare{SkyBodyVisibleShare(), strength};
  };
  const Glare open = frame(-2000.0f), half = frame(50.0f), hidden = frame(200.0f);
  EXPECT_NEAR(1.0f, open.share, 1e-3f);
  EXPECT_GT(open.strength, 0.7f);
  EXPECT_NEAR(0.5f, half.share, 0.1f);
  EXPECT_NEAR(0.5f * open.strength, half.strength, 0.1f * open.strength);
  EXPECT_EQ(0.0f, hidden.share);
  EXPECT_EQ(0.0f, hidden.strength);
  p3d_end_context();
  p3d_term();
}

TEST_F(SkyFxDraw, VeilLevels) {
  const struct {
    float veil;
    int level;
  } cases[] = {{0.0f, -1}, {0.009f, -1}, {0.01f, 0}, {0.5f, 8}, {0.97f, 15}, {1.0f, 15}, {4.0f, 15}};
  for (const auto& c : cases) EXPECT_EQ(c.level, SkyVeilLevel(c.veil)) << c.veil;
}

TEST_F(SkyFxDraw, VeilBlendsTheViewAndFillsItDeepInAStorm) {
  // The test palette: 3 white, 4..255 a grey ramp; the storm colour grey 60.
  SkyVeilTablesBuild(3, 60);
  g2test::TestCanvas canvas(BMT_FLAT8, 16, 8);
  gr_set_canvas(&canvas.c);
  auto paint = [&] {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) canvas.pixels[size_t(y) * 16 + x] = uint8_t(x < 8 ? 1 : 40);
  };
  paint();
  SkyVeilDraw(0.005f, false, 0, 0, 0);  // no veil: nothing changes
  EXPECT_EQ(1u, canvas.at(0, 0));
  EXPECT_EQ(40u, canvas.at(12, 4));
  SkyVeilDraw(1.0f, false, 0, 0, 0);  // a full white veil
  for (int x : {0, 12}) {
    const uint8_t* p = ShadePhasePalette() + 3 * canvas.at(x, 3);
    EXPECT_GE(p[0] + p[1] + p[2], 3 * 250) << x;
  }
  paint();
  SkyVeilDraw(0.5f, false, 0, 0, 0);  // half way: lighter, not white
  const uint8_t* half = ShadePhasePalette() + 3 * canvas.at(12, 3);
  EXPECT_GT(half[0], 40);
  EXPECT_LT(half[0], 250);
  // Deep in a storm: one colour, the storm grey at the base, white at the top.
  const struct {
    float z;
    int grey;
  } storm[] = {{1000, 158}, {2000, 255}, {1500, 206}};
  for (const auto& s : storm) {
    paint();
    SkyVeilDraw(1.0f, true, s.z, 1000, 2000);
    const uint32_t first = canvas.at(0, 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(first, canvas.at(x, y)) << s.z;
    const uint8_t* p = ShadePhasePalette() + 3 * first;
    EXPECT_NEAR(s.grey, p[0], 3) << s.z;
  }
}

}  // namespace
