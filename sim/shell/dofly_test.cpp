#include "shell/dofly.h"

#include <gtest/gtest.h>

namespace {

bool g_available[4];
bool Available(int i) { return g_available[i]; }

TEST(FlyScreen, SizeSearchStepsInItsDirectionAndUpwardThenDownwardFromNone) {
  struct Case {
    const char* sizes;  // which of the four sizes exist
    int start, direction, found;
  } cases[] = {
      {"1111", 2, 0, 2},  {"1101", 2, 0, 3},  {"1100", 2, 0, 1}, {"1000", 3, 0, 0},
      {"0011", 4, +1, 2}, {"1011", 3, +1, 3}, {"0101", 1, +1, 1}, {"0100", 2, +1, 1},
      {"0100", 2, -1, 1}, {"1010", 3, -1, 2}, {"0000", 2, 0, -1}, {"0000", 1, +1, -1},
      {"0001", -1, -1, 3},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) g_available[i] = c.sizes[i] == '1';
    EXPECT_EQ(FlyScreenSearch(c.start, c.direction, Available), c.found)
        << c.sizes << " from " << c.start << " by " << c.direction;
  }
}

}  // namespace

namespace {

TEST(FlyScreenDeathTest, NoSizeAtAllIsFatal) {
  // Without a display no mode is available.
  EXPECT_EXIT(GetFlyScreenMode(0, nullptr, nullptr), ::testing::ExitedWithCode(1),
              "GetFlyScreenMode: can't find any supported screen mode\\.");
}

}  // namespace
