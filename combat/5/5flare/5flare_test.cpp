#include "5flare/5flare.h"

#include <gtest/gtest.h>

#include "2world/2world.h"
#include "5explode/5ground_testing.h"

namespace {

class Flare : public groundtest::Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    FlareTaskTypesInstall();
    Defs("DefineTaskDef(\"FLARE\", \"TASKTYPE_FLARE\", \"\", \"\", 0, \"\");");
  }
  FlareData* D(Task* t) { return static_cast<FlareData*>(t->data); }
};

TEST_F(Flare, BurnsFadesFromFiveHundredTwelveAndEndsOnIts162ndRun) {
  const double ground = WorldHeightAt(0, 0, 0);
  Task* f = FlareLaunch({0, 0, ground - 100}, {0, 0, 0}, {0, 1, 0});
  ASSERT_NE(f, nullptr);
  EXPECT_NEAR(f->velocity.y, -277.78, 0.005);
  EXPECT_EQ(FlareNetState(f)[1], 1.0);
  int runs = 0;
  while (f->priority != -1 && runs < 400) {
    FlareRun(f);
    ++runs;
    if (runs == 59) {
      EXPECT_EQ(D(f)->intensity, 512);
    }
    if (runs == 60) {
      EXPECT_EQ(D(f)->intensity, 507);  // the burn ends and the first step is taken
    }
  }
  EXPECT_EQ(runs, 162);
}

TEST_F(Flare, RestsOnTheTerrainWhileItGlows) {
  const double ground = WorldHeightAt(0, 0, 0);
  Task* f = FlareLaunch({0, 0, ground - 10}, {0, 0, 0}, {0, 0, 0});
  for (int i = 0; i < 20; ++i) FlareRun(f);
  EXPECT_EQ(f->position.z, ground);
  EXPECT_EQ(D(f)->intensity, 512);
  EXPECT_NE(f->priority, -1);
}

}  // namespace
