#include "g2/span.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "g2/g2_test_util.h"
#include "g2/palette.h"

namespace {

using g2test::G2Test;
using g2test::TestCanvas;

class Span : public G2Test {
 protected:
  void SetUp() override {
    G2Test::SetUp();
    gr_span_reset();
    // 4 shade rows: row r maps index i to i + 64·r (within a byte).
    for (int r = 0; r < 4; ++r)
      for (int i = 0; i < 256; ++i) shade_[r * 256 + i] = static_cast<uint8_t>(i + 64 * r);
    gr_set_shade_table(shade_, 4);
  }
  void TearDown() override {
    gr_span_reset();
    G2Test::TearDown();
  }
  static gr_vertex V(double x, double y, float u = 0, float v = 0, float i = 0) {
    gr_vertex r{};
    r.x = fix(x * 65536);
    r.y = fix(y * 65536);
    r.u = u;
    r.v = v;
    r.i = i;
    return r;
  }
  uint8_t shade_[4 * 256];
};

TEST_F(Span, FlatTriangleCoversPixelCentresInside) {
  TestCanvas c(BMT_FLAT8, 8, 8);
  gr_set_canvas(&c.c);
  c.c.colour = 5;
  gr_poly_state* s = gr_cur_poly();
  ASSERT_EQ(gr_flat_setup(s, nullptr), 0);
  // Clockwise (y down): a right triangle covering the centres x <= y, rows 0..3.
  const gr_vertex a = V(-0.5, -0.5), b = V(3.5, 3.5), d = V(-0.5, 3.5);
  gr_draw_triangle(s, &a, &b, &d);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The right edge runs along x = y; centres on it belong to the next polygon.
      const bool in = y < 4 && x < y;
      EXPECT_EQ(c.at(x, y), in ? 5u : 0u) << x << "," << y;
    }
  // Counter-clockwise triangles have their edges crossed and draw nothing.
  std::vector<uint8_t> before = c.pixels;
  c.c.colour = 9;
  gr_draw_triangle(s, &a, &d, &b);
  EXPECT_EQ(c.pixels, before);
}

TEST_F(Span, DegenerateTrianglesDrawNothingAndHaveNoGradients) {
  TestCanvas c(BMT_FLAT8, 8, 8);
  gr_set_canvas(&c.c);
  gr_poly_state* s = gr_cur_poly();
  ASSERT_EQ(gr_gouraud_setup(s, nullptr), 0);
  // Three vertices in one row after rounding up.
  const gr_vertex a = V(0, 2.2, 0, 0, 0.1f), b = V(6, 2.9, 0, 0, 0.9f), d = V(3, 2.5, 0, 0, 0.5f);
  gr_draw_triangle(s, &a, &b, &d);
  EXPECT_EQ(c.pixels, std::vector<uint8_t>(64, 0));
  // Zero area: on one line.
  const gr_vertex e = V(0, 0, 0, 0, 0), f = V(2, 2, 0, 0, 1), g = V(4, 4, 0, 0, 0.5f);
  tri_setup_gradients(s, &e, &f, &g);
  EXPECT_EQ(s->ew.dadx[0], 0);
  EXPECT_EQ(s->ew.dady[0], 0);
}

TEST_F(Span, GouraudStepsThroughShadeRows) {
  TestCanvas c(BMT_FLAT8, 8, 1);
  gr_set_canvas(&c.c);
  c.c.colour = 3;
  gr_poly_state* s = gr_cur_poly();
  ASSERT_EQ(gr_gouraud_setup(s, nullptr), 0);
  // Intensity 0 at x -0.5 to 1 at x 7.5 (4 levels): rows 0,0,1,1,2,2,3,3.
  const gr_vertex a = V(-0.5, -0.5, 0, 0, 0), b = V(7.5, -0.5, 0, 0, 1), d = V(-0.5, 0.5, 0, 0, 0);
  const gr_vertex e = V(7.5, 0.5, 0, 0, 1);
  gr_draw_triangle(s, &a, &b, &e);
  gr_draw_triangle(s, &a, &e, &d);
  const uint8_t expect[8] = {3, 3, 3 + 64, 3 + 64, 3 + 128, 3 + 128, 3 + 192, 3 + 192};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(c.at(x, 0), expect[x]) << x;
}

TEST_F(Span, PowerOfTwoTexturesWrapWhileGenericReadsTheFirstTexel) {
  std::vector<uint8_t> texels(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) texels[y * 64 + x] = static_cast<uint8_t>(1 + x);
  gr_bitmap tex;
  gr_init_bitmap(&tex, texels.data(), BMT_FLAT8, 0, 64, 64);
  ASSERT_TRUE(tex.flags & BMF_POW2);
  // One row of 8 pixels whose u runs from 60 to 68 texels.
  const gr_vertex a = V(-0.5, -0.5, 60 / 64.f, 0), b = V(7.5, -0.5, 68 / 64.f, 0), d = V(-0.5, 0.5, 60 / 64.f, 0);
  const gr_vertex e = V(7.5, 0.5, 68 / 64.f, 0);
  auto draw = [&]() {
    gr_poly_state* s = gr_cur_poly();
    ASSERT_EQ(gr_tex_setup(s, &tex), 0);
    gr_draw_triangle(s, &a, &b, &e);
    gr_draw_triangle(s, &a, &e, &d);
  };
  TestCanvas pow2(BMT_FLAT8, 8, 1);
  gr_set_canvas(&pow2.c);
  draw();
  EXPECT_EQ(gr_cur_poly()->kind, GR_SPAN_POW2);
  const uint8_t wrapped[8] = {61, 62, 63, 64, 1, 2, 3, 4};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(pow2.at(x, 0), wrapped[x]) << x;

  // Fill 2 takes the generic span: past the last row the first texel is read,
  // within the bitmap an index past the row end continues on the next row.
  TestCanvas generic(BMT_FLAT8, 8, 1);
  generic.c.fill = FILL_XOR;
  gr_set_canvas(&generic.c);
  const gr_vertex a2 = V(-0.5, -0.5, 60 / 64.f, 63.5f / 64), b2 = V(7.5, -0.5, 68 / 64.f, 63.5f / 64);
  const gr_vertex d2 = V(-0.5, 0.5, 60 / 64.f, 63.5f / 64), e2 = V(7.5, 0.5, 68 / 64.f, 63.5f / 64);
  gr_poly_state* s = gr_cur_poly();
  ASSERT_EQ(gr_tex_setup(s, &tex), 0);
  EXPECT_EQ(s->kind, GR_SPAN_GENERIC);
  gr_draw_triangle(s, &a2, &b2, &e2);
  gr_draw_triangle(s, &a2, &e2, &d2);
  const uint8_t first[8] = {61, 62, 63, 64, 1, 1, 1, 1};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(generic.at(x, 0), first[x]) << x;
}

TEST_F(Span, LitPowerOfTwoCarriesTheLevelFraction) {
  std::vector<uint8_t> texels(8 * 8, 10);
  gr_bitmap tex;
  gr_init_bitmap(&tex, texels.data(), BMT_FLAT8, 0, 8, 8);
  TestCanvas c(BMT_FLAT8, 8, 1);
  gr_set_canvas(&c.c);
  gr_poly_state* s = gr_cur_poly();
  ASSERT_EQ(gr_lit_tex_setup(s, &tex), 0);
  // Level 2.5 rows everywhere in one triangle, 2.5 + tiny in another: the
  // first spans two rows of the table only through the carry.
  const float i25 = 2.5f / 4;
  const gr_vertex a = V(-0.5, -0.5, 0, 0, i25), b = V(7.5, -0.5, 1, 0, i25), e = V(7.5, 0.5, 1, 1, i25);
  const gr_vertex d = V(-0.5, 0.5, 0, 1, 3.2f / 4);  // second triangle leaves row 2
  gr_draw_triangle(s, &a, &b, &e);  // one shade row: drawn through row 2's table
  EXPECT_EQ(s->kind, GR_SPAN_POW2_LUT);
  gr_draw_triangle(s, &a, &e, &d);  // different rows: the carrying loop
  EXPECT_EQ(s->kind, GR_SPAN_LIT_POW2);
  // Row 0: the first triangle covers the upper-right half, all row 2.
  for (int x = 0; x < 8; ++x) {
    const uint32_t px = c.at(x, 0);
    EXPECT_TRUE(px == 10 + 128 || px == 10 + 192) << x;
  }
}

TEST_F(Span, LitOutputLoopAlternatesBetweenRows) {
  std::vector<uint8_t> texels(8 * 8, 10);
  gr_bitmap tex;
  gr_init_bitmap(&tex, texels.data(), BMT_FLAT8, 0, 8, 8);
  TestCanvas c(BMT_FLAT8, 8, 1);
  gr_set_canvas(&c.c);
  gr_poly_state* s = gr_cur_poly();
  ASSERT_EQ(gr_lit_tex_setup(s, &tex), 0);
  s->lit_pow2 = false;  // force the carrying loop for a constant level
  s->ew.mask = 7;
  const float i25 = 2.5f / 4;
  const gr_vertex a = V(-0.5, -0.5, 0, 0, i25), b = V(7.5, -0.5, 1, 0, i25), e = V(7.5, 0.5, 1, 1, i25);
  const gr_vertex d = V(-0.5, 0.5, 0, 1, i25);
  gr_draw_triangle(s, &a, &b, &e);
  gr_draw_triangle(s, &a, &e, &d);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(c.at(x, 0), 10u + 64 * (x % 2 ? 3 : 2)) << x;
}

TEST_F(Span, SixteenBitTexelsSkipTheKey) {
  std::vector<uint8_t> texels(4 * 4 * 2);
  for (int i = 0; i < 16; ++i) {
    const uint16_t v = i % 2 ? 0x1234 : 0;  // key 0 in the even columns
    texels[2 * i] = uint8_t(v);
    texels[2 * i + 1] = uint8_t(v >> 8);
  }
  gr_bitmap tex;
  gr_init_bitmap(&tex, texels.data(), BMT_FLAT16, BMF_TRANS, 4, 4);
  TestCanvas c(BMT_FLAT16, 4, 1);
  for (int x = 0; x < 4; ++x) c.pixels[2 * x] = 0x77;
  gr_set_canvas(&c.c);
  gr_poly_state* s = gr_cur_poly();
  ASSERT_EQ(gr_tex_setup(s, &tex), 0);
  const gr_vertex a = V(-0.5, -0.5, 0, 0), b = V(3.5, -0.5, 1, 0), e = V(3.5, 0.5, 1, 0.25f), d = V(-0.5, 0.5, 0, 0.25f);
  gr_draw_triangle(s, &a, &b, &e);
  gr_draw_triangle(s, &a, &e, &d);
  const uint32_t expect[4] = {0x77, 0x1234, 0x77, 0x1234};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(c.at(x, 0), expect[x]) << x;
}

TEST_F(Span, MatchRatioCountsOpaqueTexelsOverEqualPixels) {
  std::vector<uint8_t> texels = {0, 7, 7, 0};  // 2 x 2, two opaque
  gr_bitmap tex;
  gr_init_bitmap(&tex, texels.data(), BMT_FLAT8, 0, 2, 2);
  TestCanvas c(BMT_FLAT8, 2, 2);
  c.pixels = {0, 7, 3, 0};
  gr_set_canvas(&c.c);
  const gr_vertex a = V(-0.5, -0.5, 0, 0), b = V(1.5, -0.5, 1, 0), e = V(1.5, 1.5, 1, 1), d = V(-0.5, 1.5, 0, 1);
  const gr_vertex* quad[4] = {&a, &b, &e, &d};
  EXPECT_EQ(gr_poly_match_ratio(&tex, 4, quad), 0x8000);
  EXPECT_EQ(c.pixels, (std::vector<uint8_t>{0, 7, 3, 0}));  // nothing drawn
}

// Flat triangles on the flat drivers store their spans directly; the pixels
// must be those of the canvas's line, on both depths, clipped or not, with
// small, large, fractional and far-off vertices.
TEST_F(Span, DirectFlatSpansMatchTheCanvasLine) {
  for (int type : {BMT_FLAT8, BMT_FLAT16}) {
    const int bpp = type == BMT_FLAT16 ? 2 : 1;
    constexpr int W = 72, H = 40;
    std::vector<uint8_t> direct(W * H * bpp + 1, 0), line(W * H * bpp + 1, 0);
    gr_canvas cd, cl, subd, subl;
    // One byte in, so that 16-bit rows also start at odd pixel pairs.
    gr_init_canvas(&cd, direct.data() + 1, type, W, H);
    gr_init_canvas(&cl, line.data() + 1, type, W, H);
    gr_make_sub_canvas(&cd, &subd, 3, 2, 61, 33);
    gr_make_sub_canvas(&cl, &subl, 3, 2, 61, 33);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> small(-2, 12), far(-300, 300), frac(0, 1);
    for (int i = 0; i < 4000; ++i) {
      gr_canvas* pair[2] = {i % 3 ? &subd : &cd, i % 3 ? &subl : &cl};
      const double ox = frac(rng) * 60, oy = frac(rng) * 30;
      auto pick = [&](std::uniform_real_distribution<double>& d) { return V(ox + d(rng), oy + d(rng)); };
      gr_vertex v[3];
      for (gr_vertex& x : v) x = i % 5 == 4 ? pick(far) : pick(small);
      if (i % 7 == 0) v[1].x = v[0].x;  // vertical edges
      for (int k = 0; k < 2; ++k) {
        gr_set_canvas(pair[k]);
        pair[k]->colour = static_cast<uint32_t>(0x1234 + i);
        gr_poly_state* s = gr_cur_poly();
        ASSERT_EQ(gr_flat_setup(s, nullptr), 0);
        if (k == 0) {
          ASSERT_NE(s->flat_direct, 0);
        } else {
          s->flat_direct = 0;
        }
        gr_draw_triangle(s, &v[0], &v[1], &v[2]);
        gr_draw_triangle(s, &v[0], &v[2], &v[1]);
      }
      ASSERT_EQ(direct, line) << "type " << type << " triangle " << i;
    }
    EXPECT_EQ(direct[0], 0);  // nothing before the canvas
  }
}

// The edge start is worked out in integers where the double sum is exact;
// it must equal the double formula everywhere, the range's ends included.
TEST(EdgeWalker, EdgeStartMatchesTheDoubleFormula) {
  auto reference = [](const gr_vertex* top, const gr_vertex* bottom, int32_t* slope, int32_t* start) {
    const double dy = static_cast<double>(bottom->y) - top->y;
    *slope = dy != 0.0 ? EdgeTrunc32((static_cast<double>(bottom->x) - top->x) / dy * 65536.0) : 0;
    const double fy = (static_cast<double>(fix_ceil(top->y)) - top->y) / 65536.0;
    *start = EdgeTrunc32(static_cast<double>(top->x) + 0xFFFF + *slope * fy);
  };
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), near(-0x40000, 0x40000);
  const int32_t ends[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, 0xFFFF, 0x10000, INT32_MAX - 0x10000, INT32_MAX - 1,
                          INT32_MAX};
  for (int i = 0; i < 200000; ++i) {
    gr_vertex t{}, b{};
    auto value = [&](int k) { return k == 0 ? any(rng) : k == 1 ? near(rng) : ends[rng() % 10]; };
    t.x = value(i % 3);
    t.y = value((i / 3) % 3);
    b.x = value((i / 9) % 3);
    b.y = value((i / 27) % 3);
    int32_t s1, s2, p1, p2;
    EdgeSlopeStart(&t, &b, &s1, &p1);
    reference(&t, &b, &s2, &p2);
    ASSERT_EQ(s1, s2) << t.x << " " << t.y << " " << b.x << " " << b.y;
    ASSERT_EQ(p1, p2) << t.x << " " << t.y << " " << b.x << " " << b.y;
  }
}

TEST_F(Span, WildTrianglesNeverWriteOutsideTheClipRectangle) {
  // A 32 x 32 canvas inside a larger buffer: the border must stay untouched.
  constexpr int W = 48, H = 48, X0 = 8, Y0 = 8;
  std::vector<uint8_t> buf(W * H, 0xEE);
  gr_canvas parent;
  gr_init_canvas(&parent, buf.data(), BMT_FLAT8, W, H);
  gr_canvas c;
  gr_make_sub_canvas(&parent, &c, X0, Y0, 32, 32);
  gr_set_canvas(&c);
  std::vector<uint8_t> texels(16 * 16, 1);
  gr_bitmap tex;
  gr_init_bitmap(&tex, texels.data(), BMT_FLAT8, 0, 16, 16);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pos(-200, 240);
  std::uniform_real_distribution<float> attr(-3, 3);
  for (int i = 0; i < 3000; ++i) {
    gr_poly_state* s = gr_cur_poly();
    c.colour = 2;
    switch (i % 4) {
      case 0: gr_flat_setup(s, nullptr); break;
      case 1: gr_gouraud_setup(s, nullptr); break;
      case 2: gr_tex_setup(s, &tex); break;
      default: gr_lit_tex_setup(s, &tex); break;
    }
    const gr_vertex a = V(pos(rng), pos(rng), attr(rng), attr(rng), attr(rng));
    const gr_vertex b = V(pos(rng), pos(rng), attr(rng), attr(rng), attr(rng));
    const gr_vertex d = V(pos(rng), pos(rng), attr(rng), attr(rng), attr(rng));
    gr_draw_triangle(s, &a, &b, &d);
    gr_draw_triangle(s, &a, &d, &b);
  }
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool inside = x >= X0 && x < X0 + 32 && y >= Y0 && y < Y0 + 32;
      if (!inside) {
        ASSERT_EQ(buf[y * W + x], 0xEE) << x << "," << y;
      }
    }
}

}  // namespace

namespace {

// Texel at (u, v) by the 16.16 formula: the reference for the stepping loops.
uint8_t TexelAt(const gr_bitmap& t, int64_t u, int64_t v) {
  const int64_t tu = u >> 16, tv = v >> 16;
  if (tu < 0 || tv < 0 || tu >= t.w || tv >= t.h) return t.bits[0];
  return t.bits[tv * t.row + tu];
}

TEST(SteppingLoops, MatchTheFixedPointWalkForEveryLoop) {
  // 13 x 7 texture (not a power of two: the loops step by its row bytes), with
  // zero texels sprinkled in for the transparent loops.
  std::vector<uint8_t> texels(13 * 7);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = i % 5 == 0 ? 0 : uint8_t(1 + i);
  gr_bitmap tex;
  gr_init_bitmap(&tex, texels.data(), BMT_FLAT8, 0, 13, 7);
  uint8_t remap[256];
  for (int i = 0; i < 256; ++i) remap[i] = uint8_t(255 - i);

  const struct {
    fix u, v, du, dv;
    int n;
  } cases[] = {
      {0, 0, 0x10000, 0, 13},                        // one texel per pixel
      {0x8000, 0x28000, 0x6000, 0, 30},              // magnified, fractions carry
      {0, 0x10000, 0x28000, 0x8000, 5},              // minified, v carries every other pixel
      {13 * 0x10000 - 1, 0x30000, -0x10000, 0, 13},  // mirrored run from the last column
      {12 * 0x10000, 6 * 0x10000 + 0xFFFF, -0x9000, -0x7000, 15},  // both down and left
      {0x20000, 0, 0x10000, 0x10000, 20},            // runs off the texture: first texel there
      {-0x8000, 0x10000, 0x4000, 0, 6},              // starts left of it
  };
  using Loop = void (*)(uint8_t*, int, fix, fix, const gr_step_loop*);
  const struct {
    Loop fn;
    bool trans, remap;
  } loops[] = {{gr_step_copy, false, false},
               {gr_step_copy_trans, true, false},
               {gr_step_remap, false, true},
               {gr_step_remap_trans, true, true}};
  for (const auto& c : cases) {
    for (const auto& l : loops) {
      gr_step_loop loop;
      gr_step_prepare(&loop, &tex, c.du, c.dv, remap);
      std::vector<uint8_t> dst(c.n + 2, 0xEE), want(c.n + 2, 0xEE);
      l.fn(dst.data() + 1, c.n, c.u, c.v, &loop);
      for (int i = 0; i < c.n; ++i) {
        const uint8_t t = TexelAt(tex, int64_t(c.u) + int64_t(c.du) * i, int64_t(c.v) + int64_t(c.dv) * i);
        if (l.trans && !t) continue;
        want[1 + i] = l.remap ? remap[t] : t;
      }
      EXPECT_EQ(dst, want) << "u " << c.u << " du " << c.du << " trans " << l.trans << " remap " << l.remap;
    }
  }
}

TEST(SteppingLoops, RemapWithoutATableLeavesThePixels) {
  uint8_t texels[4] = {1, 2, 3, 4};
  gr_bitmap tex;
  gr_init_bitmap(&tex, texels, BMT_FLAT8, 0, 4, 1);
  gr_step_loop loop;
  gr_step_prepare(&loop, &tex, 0x10000, 0, nullptr);
  uint8_t dst[4] = {9, 9, 9, 9};
  gr_step_remap(dst, 4, 0, 0, &loop);
  EXPECT_EQ(dst[0], 9);
  EXPECT_EQ(dst[3], 9);
}

}  // namespace
