/*
 * Checks the status box by drawing on a white 640 by 480 16-bit canvas and looking at which pixels
 * changed. The tests cover the box's size and place, which message wins under which conditions,
 * and when the translucency table is rebuilt. They share the module's global box state, so the
 * fixture resets it before each test and makes its own canvas current.
 */
#include "aircraft/statusbox.h"

#include <gtest/gtest.h>

#include <vector>

#include "g2/canvas.h"
#include "g2/ops.h"

namespace {

class BoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BoxReset();
    gr_set_canvas_ops_table(GR_OPS_FLAT16, &gr_flat16_canvas_ops);
    gr_set_canvas_ops_table(GR_OPS_FLAT8, &gr_flat8_canvas_ops);
    // On a white picture the darkened box shows in its full extent, since no tinted pixel stays
    // 0xFFFF.
    pixels.assign(640 * 480, 0xFFFF);
    gr_init_canvas(&canvas, reinterpret_cast<uint8_t*>(pixels.data()), BMT_FLAT16, 640, 480);
    gr_set_canvas(&canvas);
  }
  // The canvas goes with the fixture: later tests must not draw on it.
  void TearDown() override { gr_set_canvas(nullptr); }
  // The bounds of the pixels that changed.
  void Changed(int* x0, int* y0, int* x1, int* y1) {
    *x0 = *y0 = 1 << 30;
    *x1 = *y1 = -1;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (pixels[size_t(y) * 640 + size_t(x)] != 0xFFFF) {
          *x0 = std::min(*x0, x), *y0 = std::min(*y0, y), *x1 = std::max(*x1, x),
          *y1 = std::max(*y1, y);
        }
  }
  std::vector<uint16_t> pixels;
  gr_canvas canvas;
};

TEST_F(BoxTest, ATwentyCharacterMessageGetsABox240By48CentredWhereAsked) {
  BoxDrawMessage("12345678901234567890", 0.5f, 0.25f);
  int x0, y0, x1, y1;
  Changed(&x0, &y0, &x1, &y1);
  EXPECT_EQ(x0, 320 - 120);
  EXPECT_EQ(x1, 320 + 120 - 1);
  EXPECT_EQ(y0, 120 - 24);
  EXPECT_EQ(y1, 120 + 24 - 1);
  // The picture shows through darkened.
  const uint16_t inside = pixels[size_t(130) * 640 + 210];
  // The sampled pixel at 210, 130 lies between the box's left edge at 200 and the text's start at
  // 240, so it shows the tinted picture alone.
  EXPECT_LT(inside >> 11, 31);
  EXPECT_GT(inside >> 11, 0);
}

// The cases run in order on one box state, so the shown flags left by one case are the starting
// point of the next.
TEST_F(BoxTest, RemindersFollowTheirConditionsAndNeverCoverTheFileWait) {
  struct Case {
    bool wait, viewing, parked, needsStart;
    int drawn;
  } const cases[] = {
      {false, true, true, false, 2}, {false, true, false, true, 3}, {false, true, false, false, 0},
      {false, false, true, true, 0}, {true, true, true, false, 1},  {true, false, false, false, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BoxFrameWith(c.wait, c.viewing, c.parked, c.needsStart), c.drawn)
        << c.wait << c.viewing << c.parked << c.needsStart;
}

TEST_F(BoxTest, TheTableIsKeptForTheSameDepthAndRemadeForAnother) {
  FlightTextInitColors(0);
  int size = 0;
  const uint8_t* table = FlightTextTable(&size);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(size, 1024);
  // Low plus high byte entries of white: 60 % of full in every channel (black tint by day).
  const auto* t = reinterpret_cast<const uint16_t*>(table);
  const uint16_t white = static_cast<uint16_t>(t[0xFF] + t[256 + 0xFF]);
  // Red is 31 * 0.6 cut to 18. Green is 37 as the sum of its two truncated halves, 4 and 33.
  EXPECT_EQ(white >> 11, 18);
  EXPECT_EQ((white >> 5) & 63, 37);
  FlightTextInitColors(1);
  EXPECT_EQ(FlightTextTable(nullptr), table);
  std::vector<uint8_t> small(64 * 64);
  gr_canvas eight;
  // Making an 8-bit canvas current is enough to change the depth, so the table is rebuilt even
  // though keep is 1.
  gr_init_canvas(&eight, small.data(), BMT_FLAT8, 64, 64);
  gr_set_canvas(&eight);
  FlightTextInitColors(1);
  FlightTextTable(&size);
  EXPECT_EQ(size, 256);
}

}  // namespace
