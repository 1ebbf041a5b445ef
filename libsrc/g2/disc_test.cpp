/*
 * Checks discs, rings and span lists by drawing on small canvases and looking at the pixels, and
 * by comparing whole scenes with stored images. The tests change state that outlives them, namely
 * the screen aspect, the plain-ring option and the temporary arena, so the fixture resets the last
 * two after each test.
 */
#include "g2/disc.h"

#include <gtest/gtest.h>

#include "g2/arena.h"
#include "g2/g2_test_util.h"

using namespace g2test;

namespace {

class DiscTest : public G2Test {
 protected:
  // The plain-ring option is a global in the disc code, and a test may leave a span list unfreed,
  // so both are reset here.
  void TearDown() override {
    gr_set_ring_plain(false);
    p3d_temp_release();
    G2Test::TearDown();
  }
  static fix f(double v) { return static_cast<fix>(v * 65536.0); }
  // Rows and widths of what is drawn in colour 1.
  static void extent(const TestCanvas& t, int* w, int* h) {
    // The impossible starting values survive if no pixel is set, and the width and height then
    // come out as 0.
    int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
    for (int y = 0; y < t.c.bm.h; ++y)
      for (int x = 0; x < t.c.bm.w; ++x)
        if (t.at(x, y))
          x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    *w = x1 < 0 ? 0 : x1 - x0 + 1;
    *h = y1 < 0 ? 0 : y1 - y0 + 1;
  }
};

TEST_F(DiscTest, HeightFollowsThePixelAspect) {
  // On the 320 pixel canvas the disc is 64 wide and, at aspect 1.2, about 53 high.
  struct Case {
    int w, h;
    double aspect;
  } cases[] = {{640, 480, 1.0}, {320, 200, 1.2}};
  for (const Case& k : cases) {
    TestCanvas t(BMT_FLAT8, k.w, k.h);
    gr_set_canvas(&t.c);
    g2().screen.aspect = f(k.aspect);
    t.c.colour = 1;
    EXPECT_EQ(gr_fill_disc(f(k.w / 2.0), f(k.h / 2.0), f(0.1)), 0);
    int w, h;
    extent(t, &w, &h);
    EXPECT_NEAR(w, 2 * 0.1 * k.w, 1.0);
    EXPECT_NEAR(h, w / k.aspect, 1.0);
  }
}

TEST_F(DiscTest, TooSmallDrawsNothing) {
  TestCanvas t(BMT_FLAT8, 100, 100);
  gr_set_canvas(&t.c);
  t.c.colour = 1;
  EXPECT_EQ(gr_fill_disc(f(50), f(50), f(0.009)), GR_CLIP_NONE);  // 0.9 pixel
  // The larger radius decides: at 0.9 pixel there is no outer list, so nothing is drawn.
  EXPECT_EQ(gr_fill_ring(f(50), f(50), f(0.009), f(0.005)), GR_CLIP_NONE);
  // A radius of exactly one pixel is still too small, however large the other one is.
  EXPECT_EQ(gr_ellipse_spans(f(50), f(50), f(1.0), f(20)), nullptr);
  for (uint8_t p : t.pixels) ASSERT_EQ(p, 0);
}

TEST_F(DiscTest, SpansHoldThePixelCentresInside) {
  int32_t* s = gr_ellipse_spans(f(10), f(10), f(3), f(2));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s[0], 8);
  EXPECT_EQ(s[1], 12);
  // Row 9 (centre 9.5, dy 0.25): half width 3 * sqrt(1 - 1/16) = 2.90 -> 7..12.
  EXPECT_EQ(s[2 + 2], 7);
  EXPECT_EQ(s[2 + 3], 12);
}

TEST_F(DiscTest, ThinRingsStayClosed) {
  TestCanvas t(BMT_FLAT8, 200, 200);
  gr_set_canvas(&t.c);
  t.c.colour = 1;
  // The radii are 80 and 78 pixels, so the ring is only two pixels thick.
  ASSERT_EQ(gr_fill_ring(f(100), f(100), f(0.4), f(0.39)), 0);
  // Every column the ring covers has pixels in the upper half, every row in the left half:
  // walking along the ring never leaves it through a corner.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      if (!t.at(x, y)) continue;
      const bool v = (y > 0 && t.at(x, y - 1)) || (y < 199 && t.at(x, y + 1));
      const bool h = (x > 0 && t.at(x - 1, y)) || (x < 199 && t.at(x + 1, y));
      EXPECT_TRUE(v || h) << x << "," << y;
      if (!(v || h)) return;
    }
  // Plain rings of equal radii only draw where the ellipses differ: the last row.
  TestCanvas p(BMT_FLAT8, 200, 200);
  gr_set_canvas(&p.c);
  p.c.colour = 1;
  gr_set_ring_plain(true);
  // Both lists are identical, so the hole swallows each row but the last, which is drawn whole
  // when the two lists end together.
  ASSERT_EQ(gr_fill_ring(f(100), f(100), f(0.2), f(0.2)), 0);
  int w, h;
  extent(p, &w, &h);
  EXPECT_EQ(h, 1);
}

TEST_F(DiscTest, Goldens) {
  struct Case {
    int w, h;
    double aspect;
    const char* golden;
  } cases[] = {{640, 480, 1.0, "g2_discs_640x480.bmp"}, {320, 200, 1.2, "g2_discs_320x200.bmp"}};
  for (const Case& k : cases) {
    TestCanvas t(BMT_FLAT8, k.w, k.h);
    gr_set_canvas(&t.c);
    g2().screen.aspect = f(k.aspect);
    t.c.colour = 3;
    gr_fill_disc(f(k.w * 0.25), f(k.h * 0.3), f(0.1));
    t.c.colour = 5;
    gr_fill_ring(f(k.w * 0.6), f(k.h * 0.4), f(0.15), f(0.12));
    t.c.colour = 7;
    // About 3.2 pixels thick on the wide canvas and 1.6 on the small one; the ring in colour 9
    // repeats these radii with the plain option on.
    gr_fill_ring(f(k.w * 0.3), f(k.h * 0.75), f(0.08), f(0.075));  // thin
    gr_set_ring_plain(true);
    t.c.colour = 9;
    gr_fill_ring(f(k.w * 0.8), f(k.h * 0.8), f(0.08), f(0.075));
    gr_set_ring_plain(false);
    t.c.colour = 11;
    // The radius is 32 or 16 pixels, more than the distance to the right and top edges, so the
    // disc must be cut by both.
    gr_fill_disc(f(k.w - 10.0), f(5), f(0.05));  // cut by the corner
    expect_golden(t.c, k.golden);
  }
}

}  // namespace
