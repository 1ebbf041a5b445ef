#include "world/regionmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "config/config.h"
#include "g2/canvas.h"
#include "g2/g2_test_util.h"
#include "scenery/glow.h"
#include "world/shadtab.h"

namespace {

class RegionMap : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    g2test::install_flat_drivers();
    gr_set_canvas(&page_.c);
    ShadeInit();     // no palette resource: every named colour is entry 1 of the empty palette
    ColorSetupUi();
  }
  void TearDown() override {
    RegionMapDisable(0);
    g2_reset();
    config_term();
  }
  int Lit() const {
    int n = 0;
    for (int y = 0; y < page_.c.bm.h; ++y)
      for (int x = 0; x < page_.c.bm.w; ++x) n += page_.at(x, y) != 0;
    return n;
  }
  g2test::TestCanvas page_{BMT_FLAT8, 640, 480};
};

std::vector<uint8_t> Outline(std::initializer_list<int16_t> values) {
  std::vector<uint8_t> b;
  for (int16_t v : values) b.push_back(uint8_t(v & 0xFF)), b.push_back(uint8_t(uint16_t(v) >> 8));
  return b;
}

TEST_F(RegionMap, MapPointsScaleToTheScreenAroundItsLeftThird) {
  struct Case {
    float map[2];
    int w, h, x, y;
  };
  const Case cases[] = {
      {{160.0f, 0.0f}, 640, 480, 0, 0},
      {{400.0f, 240.0f}, 640, 480, 312, 240},
      {{400.0f, 240.0f}, 320, 240, 156, 120},
      {{100.0f, 10.0f}, 640, 480, -78, 10},
  };
  for (const Case& c : cases) {
    int x, y;
    RegionMapScreenPoint(c.map, c.w, c.h, &x, &y);
    EXPECT_EQ(c.x, x) << c.map[0];
    EXPECT_EQ(c.y, y) << c.map[1];
  }
}

// Pixel of a map point on the 640 x 480 page.
bool LitAt(const g2test::TestCanvas& page, float mx, float my) {
  const float map[2] = {mx, my};
  int x, y;
  RegionMapScreenPoint(map, 640, 480, &x, &y);
  return page.at(x, y) != 0;
}

TEST_F(RegionMap, TheOutlineRunsThroughItsPointsUpToTheNegativeX) {
  // A square, the end marker, then a point that must not be joined.
  const std::vector<uint8_t> square = Outline({200, 100, 400, 100, 400, 300, 200, 300, 200, 100, -1, 0, 600, 470});
  RegionMapDrawPage(square.data(), uint32_t(square.size()), nullptr, nullptr);
  for (const auto& [x, y] : {std::pair{200.0f, 100.0f}, {400.0f, 100.0f}, {400.0f, 300.0f}, {200.0f, 300.0f}, {300.0f, 100.0f}})
    EXPECT_TRUE(LitAt(page_, x, y)) << x << "," << y;
  EXPECT_FALSE(LitAt(page_, 300.0f, 200.0f));  // inside
  EXPECT_FALSE(LitAt(page_, 500.0f, 400.0f));  // toward the point past the marker
  const int drawn = Lit();

  // A first x that is negative: a start point, no line. An odd byte count
  // reads the whole pairs only.
  std::fill(page_.pixels.begin(), page_.pixels.end(), 0);
  const std::vector<uint8_t> none = Outline({-5, 100, 400, 100, 400, 300});
  RegionMapDrawPage(none.data(), uint32_t(none.size()), nullptr, nullptr);
  EXPECT_EQ(0, Lit());
  std::vector<uint8_t> cut(square.begin(), square.begin() + 11);
  RegionMapDrawPage(cut.data(), uint32_t(cut.size()), nullptr, nullptr);
  EXPECT_TRUE(LitAt(page_, 300.0f, 100.0f));   // the first side
  EXPECT_FALSE(LitAt(page_, 400.0f, 200.0f));  // the second needs the third pair, cut short
  EXPECT_LT(Lit(), drawn);
}

TEST_F(RegionMap, TheBarShowsHowFarTheWarmUpHasCome) {
  RegionMapDrawBar(100, 150, 200);  // half way: top at 480 - 50 x 3.5
  EXPECT_NE(0u, page_.at(45, 400));
  EXPECT_NE(0u, page_.at(45, 310));
  EXPECT_NE(0u, page_.at(45, 290));  // the cap above it
  EXPECT_EQ(0u, page_.at(45, 280));
  EXPECT_EQ(0u, page_.at(15, 400));
  EXPECT_EQ(0u, page_.at(75, 400));

  std::fill(page_.pixels.begin(), page_.pixels.end(), 0);
  RegionMapDrawBar(100, 130, 100);  // the target is the start: no bar
  EXPECT_EQ(0, Lit());
}

TEST_F(RegionMap, MarkingEndsWithTheWarmUp) {
  RegionMapSetStart(0);
  EXPECT_TRUE(RegionMapMarking());
  EXPECT_EQ(7, RegionMapDisable(7));
  EXPECT_FALSE(RegionMapMarking());
  const float anywhere[3] = {0.0f, 0.0f, 0.0f};
  RegionMapMarkPosition(anywhere);
  EXPECT_EQ(0, Lit());
}

}  // namespace
