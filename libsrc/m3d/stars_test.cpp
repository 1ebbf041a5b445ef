/*
 * Checks the star field by drawing into a 64 x 48 8-bit canvas and counting the pixels that are
 * not 0. The fixture builds the canvas and a 3D context for each test and resets the star state on
 * both sides, because that state is shared by the whole process.
 */
#include "m3d/stars.h"

#include <gtest/gtest.h>

#include <vector>

#include "g2/ops.h"
#include "g2/state.h"
#include "m3d/p3d.h"

namespace {

constexpr int kW = 64, kH = 48;

class StarsTest : public testing::Test {
 protected:
  void SetUp() override {
    g2_reset();
    // Stars are read and plotted through the canvas operations, so the 8-bit table is registered
    // after the reset and before the canvas is made current.
    gr_set_canvas_ops_table(GR_OPS_FLAT8, &gr_flat8_canvas_ops);
    p3d_temp_release();
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
    pixels_.assign(kW * kH, 0);
    gr_init_canvas(&canvas_, pixels_.data(), BMT_FLAT8, kW, kH);
    gr_set_canvas(&canvas_);
    ASSERT_NE(p3d_begin_new_context(), nullptr);
    stars_reset();
  }
  void TearDown() override {
    while (p3d_get_context()) p3d_end_context();
    p3d_temp_release();
    p3d_term();
    stars_reset();
    g2_reset();
  }
  int lit() const {
    int n = 0;
    for (uint8_t p : pixels_) n += p != 0;
    return n;
  }
  std::vector<uint8_t> pixels_;
  gr_canvas canvas_{};
};

TEST_F(StarsTest, RampTables) {
  stars_set_ramp(200, 210, 16000);
  const uint8_t* M = stars_magnitude_table();
  EXPECT_EQ(M[0], 0);
  EXPECT_EQ(M[1], 0);  // floor(0.079 x 12) = 0
  EXPECT_EQ(M[255], 210);
  for (int i = 1; i < 256; ++i) EXPECT_GE(M[i], M[i - 1]);
  for (int c = 200; c <= 210; ++c) {
    const int r = stars_colour_magnitude(c);
    if (r) {
      EXPECT_EQ(M[r], c);
      // Magnitude 255 is the last table entry and has no successor to compare.
      if (r < 255) {
        EXPECT_NE(M[r + 1], c);  // the largest such magnitude
      }
    }
  }
  EXPECT_EQ(stars_colour_magnitude(199), 0);
  EXPECT_EQ(stars_colour_magnitude(210), 255);
}

// One star straight ahead (world x forward), between pixel centres.
const float kAhead[3] = {10.0f, 0.13f, 0.07f};

TEST_F(StarsTest, OnePassPerArmingAndSplatsFromTheSplatWidth) {
  const uint8_t colour[1] = {210};
  stars_set_list(1, kAhead, colour);
  stars_set_ramp(200, 210, 16000);
  stars_draw();  // not armed
  EXPECT_EQ(lit(), 0);
  stars_arm();
  stars_draw();
  EXPECT_EQ(lit(), 1);  // narrower than the splat width: one pixel
  // Cleared so that a pixel left from the previous pass cannot be counted as a new one.
  std::fill(pixels_.begin(), pixels_.end(), 0);
  stars_draw();  // the arming is used up
  EXPECT_EQ(lit(), 0);

  // A splat width equal to the canvas width is enough, as the comparison is inclusive.
  stars_set_ramp(200, 210, kW);
  stars_arm();
  stars_draw();
  // Corners whose share maps to magnitude 0 are skipped, hence a range and not exactly four.
  EXPECT_GE(lit(), 2);  // a splat over neighbouring pixels
  EXPECT_LE(lit(), 4);
}

TEST_F(StarsTest, PixelTestKeepsDrawnPixels) {
  const uint8_t colour[1] = {205};
  stars_set_list(1, kAhead, colour);
  stars_set_ramp(200, 210, 16000);
  std::fill(pixels_.begin(), pixels_.end(), 7);
  stars_arm();
  stars_draw();
  for (uint8_t p : pixels_) ASSERT_EQ(p, 7);
  // Without the test the star overwrites the 7 beneath it, in its own colour because the canvas is
  // below the splat width.
  stars_set_pixel_test(false);
  stars_arm();
  stars_draw();
  int hits = 0;
  for (uint8_t p : pixels_) hits += p == 205;
  EXPECT_EQ(hits, 1);
}

}  // namespace
