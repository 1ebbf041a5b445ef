#include "qmd3d/pt_main.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "g2/g2_test_util.h"
#include "g2/palette.h"
#include "g2/span.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/qmd3d_test_util.h"

namespace {

using qmd3dtest::ExpectGolden;

class PortalMappers : public testing::Test {
 protected:
  void SetUp() override {
    g2test::install_flat_drivers();
    pt_reset();
    pt_init();
    // Shade row r maps index i to i + 16·r (wrapping).
    for (int r = 0; r < 16; ++r)
      for (int i = 0; i < 256; ++i) shade_[r * 256 + i] = static_cast<uint8_t>(i + 16 * r);
    gr_set_shade_table(shade_, 16);
    // 16 x 16 texture: texel (x, y) = 1 + x + 16·(y & 7), a zero hole in the
    // middle of rows 4 and 5 for the transparent writer.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) texels_[y * 16 + x] = uint8_t(1 + x + 16 * (y & 7));
    for (int x = 5; x < 11; ++x) texels_[4 * 16 + x] = texels_[5 * 16 + x] = 0;
    gr_init_bitmap(&tex_, texels_, BMT_FLAT8, 0, 16, 16);
    for (int i = 0; i < 256; ++i) remap_[i] = uint8_t(255 - i);
  }
  void TearDown() override {
    pt_reset();
    g2_reset();
  }

  // A perspective quad across most of the canvas: the far edge (top) at
  // depth 4, the near one at depth 1.
  void DrawQuad(gr_canvas* c, bool lit) {
    gr_set_canvas(c);
    gr_vertex v[4] = {};
    const float xs[4] = {20, 44, 62, 2}, ys[4] = {6, 6, 60, 60}, ws[4] = {0.25f, 0.25f, 1, 1};
    const float us[4] = {0, 2, 2, 0}, vs[4] = {0, 0, 2, 2}, is[4] = {0.05f, 0.3f, 0.999f, 0.6f};
    gr_vertex* list[4];
    for (int i = 0; i < 4; ++i) {
      v[i].x = fix(xs[i] * 65536);
      v[i].y = fix(ys[i] * 65536);
      v[i].w = ws[i];
      v[i].u = us[i];
      v[i].v = vs[i];
      v[i].i = is[i];
      list[i] = &v[i];
    }
    if (lit) pt_select_lit_texture(&tex_);
    else pt_select_texture(&tex_);
    EXPECT_EQ(pt_draw_3d(4, list), 0);
  }

  uint8_t shade_[16 * 256];
  uint8_t texels_[256];
  uint8_t remap_[256];
  gr_bitmap tex_;
};

TEST(PortalSpans, LengthsTakeTheThreeRegimes) {
  struct Case {
    int n;
    std::uintptr_t address;
    std::vector<int> runs;
  } cases[] = {
      {11, 0, {11}},                // one affine run
      {12, 0, {8, 4}},              // runs of 8 from the start, then the rest
      {22, 5, {8, 8, 6}},
      {23, 8 * 40 + 3, {9, 8, 6}},  // aligning first run
      {23, 0, {8, 8, 7}},
      {40, 8 * 3 + 2, {6, 8, 8, 8, 10}},
  };
  for (const Case& c : cases) {
    int runs[PT_MAX_RUNS];
    const int k = pt_span_runs(c.n, c.address, runs);
    EXPECT_EQ(std::vector<int>(runs, runs + k), c.runs) << "n " << c.n << " address " << c.address;
    int sum = 0;
    for (int i = 0; i < k; ++i) sum += runs[i];
    EXPECT_EQ(sum, c.n);
  }
  // A long row: every run after the first starts on a 4-byte boundary.
  int runs[PT_MAX_RUNS];
  const int k = pt_span_runs(640, 8 * 9 + 5, runs);
  std::uintptr_t at = 8 * 9 + 5 + std::uintptr_t(runs[0]);
  for (int i = 1; i < k; ++i) {
    EXPECT_EQ(at % 4, 0u);
    at += std::uintptr_t(runs[i]);
  }
}

TEST_F(PortalMappers, WritersMatchGoldenImages) {
  struct Case {
    const char* name;
    bool lit, trans, remap;
  } cases[] = {
      {"pt_plain.bmp", false, false, false},
      {"pt_remap.bmp", false, false, true},
      {"pt_trans.bmp", false, true, false},
      {"pt_lit.bmp", true, false, false},
  };
  for (const Case& k : cases) {
    g2test::TestCanvas c(BMT_FLAT8, 64, 64);
    for (auto& p : c.pixels) p = 0xEE;
    tex_.flags = k.trans ? BMF_TRANS : 0;
    c.c.fill = k.remap ? FILL_REMAP : FILL_COPY;
    c.c.fill_param = k.remap ? reinterpret_cast<uintptr_t>(remap_) : 0;
    DrawQuad(&c.c, k.lit);
    ExpectGolden(c.c, k.name);
    if (k.trans) {
      // Where the texture is 0 the background stays, inside 8-pixel runs too.
      int background = 0;
      for (int y = 10; y < 60; ++y)
        for (int x = 8; x < 56; ++x) background += c.at(x, y) == 0xEE;
      EXPECT_GT(background, 20);
    }
  }
}

TEST_F(PortalMappers, PerspectiveSamplesFollowDepth) {
  // The far half of the quad (small w) holds fewer texture rows per screen
  // row than the near half: along the centre column v advances faster at the top.
  g2test::TestCanvas c(BMT_FLAT8, 64, 64);
  DrawQuad(&c.c, false);
  auto row_of = [&](int y) { return (c.at(32, y) - 1) / 16; };  // texel row & 7
  int changes_top = 0, changes_bottom = 0;
  for (int y = 7; y < 33; ++y) changes_top += row_of(y) != row_of(y + 1);
  for (int y = 33; y < 59; ++y) changes_bottom += row_of(y) != row_of(y + 1);
  EXPECT_GT(changes_top, changes_bottom);
}

TEST_F(PortalMappers, CoordinatesWrapAndIntensityGivesLevels) {
  // Fan triangles with constant u = w + 1.5 texels: every pixel is column 1.
  g2test::TestCanvas c(BMT_FLAT8, 64, 64);
  gr_set_canvas(&c.c);
  p3d_point p[3] = {};
  const float xs[3] = {4, 60, 30}, ys[3] = {4, 10, 50};
  p3d_point* list[3];
  for (int i = 0; i < 3; ++i) {
    p[i].sv.x = fix(xs[i] * 65536);
    p[i].sv.y = fix(ys[i] * 65536);
    p[i].sv.w = 1;
    p[i].sv.u = (16 + 1.5f) / 16;
    p[i].sv.v = 2.5f / 16;
    p[i].sv.i = 0.999f;
    list[i] = &p[i];
  }
  pt_draw_poly_fan(&tex_, 3, list, 0);
  EXPECT_EQ(c.at(30, 20), texels_[2 * 16 + 1]);
  EXPECT_EQ(c.at(10, 6), texels_[2 * 16 + 1]);
  // Lit: intensity 0.999 is level 15, whatever the texel.
  pt_draw_poly_fan(&tex_, 3, list, 1);
  EXPECT_EQ(c.at(30, 20), uint8_t(texels_[2 * 16 + 1] + 16 * 15));
  // Intensities are interpolated, not levels: half way between 0 and 0.999 is level 7.
  p[0].sv.i = p[1].sv.i = 0;
  p[2].sv.i = 0.999f;
  pt_draw_poly_fan(&tex_, 3, list, 1);
  const int level = (c.at(30, 27) - texels_[2 * 16 + 1]) / 16;
  EXPECT_GE(level, 6);
  EXPECT_LE(level, 8);
}

TEST_F(PortalMappers, DegeneratePolygonsDrawNothing) {
  g2test::TestCanvas c(BMT_FLAT8, 64, 64);
  gr_set_canvas(&c.c);
  gr_vertex v[3] = {};
  gr_vertex* list[3] = {&v[0], &v[1], &v[2]};
  for (int i = 0; i < 3; ++i) {
    v[i].x = fix((5 + 20 * i) * 65536);
    v[i].y = fix(30 * 65536 + 100);  // all on one row
    v[i].w = 1;
  }
  pt_select_texture(&tex_);
  EXPECT_NE(pt_draw_3d(3, list), 0);
  for (uint8_t p : c.pixels) ASSERT_EQ(p, 0);
}

TEST_F(PortalMappers, TallCanvasRowsPastTheOldTableAreDrawn) {
  // The edge table grows with the canvas instead of being written past.
  g2test::TestCanvas c(BMT_FLAT8, 16, 1000);
  gr_set_canvas(&c.c);
  gr_vertex v[3] = {};
  const float xs[3] = {0, 16, 8}, ys[3] = {700, 700, 1000};
  gr_vertex* list[3];
  for (int i = 0; i < 3; ++i) {
    v[i].x = fix(xs[i] * 65536);
    v[i].y = fix(ys[i] * 65536);
    v[i].w = 1;
    v[i].u = float(i) / 2;
    list[i] = &v[i];
  }
  pt_select_texture(&tex_);
  EXPECT_EQ(pt_draw_3d(3, list), 0);
  EXPECT_NE(c.at(8, 990), 0u);
  EXPECT_NE(c.at(8, 760), 0u);
}

TEST_F(PortalMappers, SoftwarePathHandsThemPerspectivePolygonsOfEightBitCanvases) {
  struct Case {
    int type, fill, flags;
    bool taken;
  } cases[] = {
      {BMT_FLAT8, FILL_COPY, 0, true},
      {BMT_FLAT8, FILL_REMAP, 0, true},
      {BMT_FLAT8, FILL_COPY, BMF_TRANS, false},  // transparent textures: the driver's loops
      {BMT_FLAT8, FILL_BLEND, 0, false},
      {BMT_FLAT16, FILL_COPY, 0, false},
  };
  for (const Case& k : cases) {
    g2test::TestCanvas c(k.type, 32, 32);
    c.c.fill = k.fill;
    c.c.fill_param = k.fill == FILL_REMAP ? reinterpret_cast<uintptr_t>(remap_) : 0;
    gr_set_canvas(&c.c);
    tex_.flags = uint8_t(k.flags);
    EXPECT_EQ(pt_take_texture(&tex_, false), k.taken) << k.type << " " << k.fill << " " << k.flags;
  }
  // Closed mappers take nothing.
  pt_reset();
  g2test::TestCanvas c(BMT_FLAT8, 32, 32);
  gr_set_canvas(&c.c);
  tex_.flags = 0;
  EXPECT_FALSE(pt_take_texture(&tex_, false));
}

TEST_F(PortalMappers, NonFlatEightCanvasIsFatal) {
  g2test::TestCanvas c(BMT_FLAT16, 16, 16);
  gr_set_canvas(&c.c);
  EXPECT_EXIT(pt_select_texture(&tex_), testing::ExitedWithCode(1), "non-flat 8 mode");
}

}  // namespace
