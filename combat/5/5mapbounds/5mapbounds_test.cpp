#include "5mapbounds/5mapbounds.h"

#include <gtest/gtest.h>

namespace {

TEST(MapBounds, CoverTheInnerNineTenthsOfTheWorldSquare) {
  MapBoundsFromExtent(-16777216, -16777216, 16777216, 16777216);
  const MapBounds& b = MapBoundsGet();
  EXPECT_EQ(b.x0, -16777216 + 1677721);
  EXPECT_EQ(b.x1, 16777216 - 1677721);
  EXPECT_EQ(b.y0, 16777216 - 1677721);  // north at the top
  EXPECT_EQ(b.y1, -16777216 + 1677721);
}

TEST(MapBounds, WorldAndMapConvertBothWays) {
  MapBoundsFromExtent(0, 0, 33554432, 33554432);
  const MapBounds& b = MapBoundsGet();
  struct Case {
    int32_t wx, wy, mx, my;
  } cases[] = {
      {b.x0, b.y0, 0, 0},
      {b.x1, b.y1, 1280, 1280},
      {16777216, 16777216, 640, 640},
  };
  for (const Case& c : cases) {
    int32_t mx = -1, my = -1;
    MapFromWorld(&mx, &my, c.wx, c.wy);
    EXPECT_EQ(mx, c.mx);
    EXPECT_EQ(my, c.my);
    int32_t wx = 0, wy = 0;
    MapToWorld(&wx, &wy, c.mx, c.my);
    EXPECT_NEAR(wx, c.wx, 1);
    EXPECT_NEAR(wy, c.wy, 1);
  }
  // Outside the map the conversion goes on linearly (truncated toward zero: map x -1 west of the edge).
  int32_t mx = 0, my = 0;
  MapFromWorld(&mx, &my, b.x0 - 30000, b.y0);
  EXPECT_EQ(mx, -1);
}

}  // namespace
