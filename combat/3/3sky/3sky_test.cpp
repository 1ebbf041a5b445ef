/*
 * Checks SkyShift at ground level, at full height and halfway, where the shift must be linear, and
 * the alignment of the colour table.
 */
#include "3sky/3sky.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Sky, TheDomeRisesWithTheCamera) {
  struct Case {
    double z, shift;
  } cases[] = {{0.0, 62.5}, {-33554432.0, 125.0}, {-16777216.0, 93.75}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(SkyShift(c.z), c.shift) << c.z;
}

TEST(Sky, TheColourTableStartsOnA1024ByteBoundary) {
  EXPECT_EQ(reinterpret_cast<uintptr_t>(SkyColourTable) % 1024, 0u);
}

}  // namespace
