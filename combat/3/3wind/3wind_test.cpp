/*
 * Checks the gust table and the gusts built from it, setting the game tick by hand instead of
 * running the scheduler. The fixture refills the table at tick 0 before each test and puts the
 * tick back afterwards, because it is global state. Refilling also resets the wind, so tests that
 * need one set it themselves.
 */
#include "3wind/3wind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "0task/0task.h"

namespace {

class Wind : public ::testing::Test {
 protected:
  void SetUp() override {
    SchedGameTicks = 0;
    TurbulenceInit();
  }
  void TearDown() override { SchedGameTicks = 0; }
};

TEST_F(Wind, AZeroWindReadsBackAsUnitX) {
  WindSet(Vec{0, 0, 0});
  Vec w;
  WindGet(w);
  EXPECT_EQ(w.x, 1.0);
  EXPECT_EQ(w.y, 0.0);
  EXPECT_EQ(w.z, 0.0);
}

TEST_F(Wind, TheTableIsTheSameForEveryFillingAndStaysInRange) {
  std::vector<double> first(TurbulenceTable(), TurbulenceTable() + kTurbulenceEntries);
  RandomSeed(77);  // whatever the generator held before
  TurbulenceInit();
  for (int i = 0; i < kTurbulenceEntries; ++i) {
    EXPECT_EQ(TurbulenceTable()[i], first[size_t(i)]) << i;
    EXPECT_GE(first[size_t(i)], 0.0);
    EXPECT_LE(first[size_t(i)], 1.0);
  }
  // A step curve smoothed: no jump keeps the full 0.4 of a step.
  for (int i = 1; i < kTurbulenceEntries; ++i)
    EXPECT_LT(std::fabs(first[size_t(i)] - first[size_t(i - 1)]), 0.4) << i;
}

TEST_F(Wind, DampingNearTheGround) {
  WindSet(Vec{13.89, 0, 0});
  for (int tick : {0, 37, 500, 4000}) {
    SchedGameTicks = tick;
    Vec low, free900, damped900, free2000, damped2000;
    // Under 300 units the scale is exactly 0.0, so the length needs no tolerance.
    TurbulenceGet(low, 1, 299.0);
    EXPECT_EQ(VecLength(low), 0.0) << tick;
    TurbulenceGet(free900, 0, 900.0);
    // Both calls pass the same height because height also shifts the sampling periods; the damping
    // of (900 - 300) / 1200 = 0.5 is then the sole difference.
    TurbulenceGet(damped900, 1, 900.0);
    EXPECT_NEAR(damped900.x, free900.x * 0.5, 1e-12);
    EXPECT_NEAR(damped900.y, free900.y * 0.5, 1e-12);
    EXPECT_NEAR(damped900.z, free900.z * 0.5, 1e-12);
    TurbulenceGet(free2000, 0, 2000.0);
    TurbulenceGet(damped2000, 1, 2000.0);
    EXPECT_EQ(damped2000.x, free2000.x);
  }
}

TEST_F(Wind, GustsScaleTheWindBetweenMinusAQuarterAndOneAndAddCrossGusts) {
  const double speed = 13.89;  // 15 km/h from the west
  WindSet(Vec{speed, 0, 0});
  double lo = 1e9, hi = -1e9, side = 0, lift = 0;
  int changes = 0;
  Vec last{};
  for (int tick = 0; tick < 20000; ++tick) {
    SchedGameTicks = tick;
    Vec g;
    // Height 0 leaves the along-wind periods at exactly 14 and 12 ticks, which the step check
    // below relies on.
    TurbulenceGet(g, 0, 0.0);
    // The cross vectors are perpendicular to a wind along x, so x carries the along-wind gust
    // alone.
    const double f = g.x / speed;
    lo = std::min(lo, f);
    hi = std::max(hi, f);
    side = std::max(side, std::fabs(g.y));
    lift = std::max(lift, std::fabs(g.z));
    if (tick > 0 && g.x != last.x) {
      ++changes;
      // The along-wind factor steps only where tick / 12 or tick / 14 does.
      EXPECT_TRUE(tick % 12 == 0 || tick % 14 == 0) << tick;
    }
    last = g;
  }
  EXPECT_GE(lo, -0.25 - 1e-12);
  EXPECT_LE(hi, 1.0 + 1e-12);
  EXPECT_GT(hi - lo, 0.3);  // it does gust
  EXPECT_GT(changes, 100);
  EXPECT_LE(side, 0.3 * speed + 1e-9);
  EXPECT_LE(lift, 0.3 * speed + 1e-9);
  EXPECT_GT(side, 0.0);
  EXPECT_GT(lift, 0.0);
}

}  // namespace
