/*
 * Checks a cloud's launch speed, fall, signature, lifetime and stop on the ground, calling
 * ChaffRun by hand instead of through the scheduler.
 */
#include "5chaff/5chaff.h"

#include <gtest/gtest.h>

#include "2world/2world.h"
#include "5explode/5ground_testing.h"

namespace {

class Chaff : public groundtest::Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    ChaffTaskTypesInstall();
    Defs("DefineTaskDef(\"CHAFF\", \"TASKTYPE_CHAFF\", \"\", \"\", 0, \"\");");
  }
};

TEST_F(Chaff, LeavesAgainstItsDirectionFallsAndEndsAfter61Runs) {
  const double ground = WorldHeightAt(0, 0, 0);
  Task* c = ChaffRelease({0, 0, ground - 1e6}, {0, 0, 0}, {1, 0, 0});
  ASSERT_NE(c, nullptr);
  EXPECT_NEAR(c->velocity.x, -277.78, 0.005);
  ChaffRun(c);
  // One run of drag gives 277.78 x 0.999 = 277.50. Gravity is added before the drag, so the fall
  // is 1.08889 x 0.999 = 1.0878.
  EXPECT_NEAR(c->velocity.x, -277.50, 0.005);
  EXPECT_NEAR(c->velocity.z, 1.0878, 0.0001);
  EXPECT_EQ(ChaffSignature(c)[0], 1.0);  // radar
  EXPECT_EQ(ChaffSignature(c)[1], 0.0);  // no infra-red
  // The run above counts as the first; the limit of 100 ends the loop if the task never does.
  int runs = 1;
  while (c->priority != -1 && runs < 100) ChaffRun(c), ++runs;
  EXPECT_EQ(runs, 61);
}

TEST_F(Chaff, StopsOnTheTerrain) {
  const double ground = WorldHeightAt(0, 0, 0);
  Task* c = ChaffRelease({0, 0, ground - 1}, {0, 0, 50}, {0, 0, 0});
  ChaffRun(c);
  EXPECT_EQ(c->position.z, ground);
  EXPECT_EQ(c->velocity.z, 0.0);
  ChaffRun(c);
  EXPECT_EQ(c->position.z, ground);
}

}  // namespace
