#include "pilot/arrival.h"

#include <gtest/gtest.h>

namespace {

TEST(Arrival, TheNearestAirportWithinFourKilometres) {
  // Three fields: at the origin, 8 km east and 3 km north, 3.9 km west.
  const float centres[] = {0, 0, 4, 8000, 3000, 6, -3900, 0, 10};
  struct Case {
    float x, y;
    int32_t want;
  };
  const Case cases[] = {
      {100, 50, 0},       // on the first field
      {7800, 2900, 1},    // on the second
      {-1940, 0, 0},      // between the first and the third, nearer the first
      {-1960, 0, 2},      // nearer the third
      {0, 4100, -1},      // 4.1 km from every field: none
      {2828, 2829, -1},   // just over 4 km from the origin
      {2828, 2827, 0},    // just under
  };
  for (const Case& c : cases) {
    const float pos[3] = {c.x, c.y, 500.0f};  // the height plays no part
    EXPECT_EQ(ArrivalNearest(pos, centres, 3), c.want) << c.x << ", " << c.y;
  }
  const float pos[3] = {0, 0, 0};
  EXPECT_EQ(ArrivalNearest(pos, centres, 0), -1);
}

}  // namespace
