/*
 * Checks a flare's timing, landing and glow in the shared test scene. The first two tests call
 * FlareRun directly instead of running frames, so each call is exactly one run; the scene's
 * opening frame has already started game time, without which FlareRun would return at once. The
 * drawing test renders a small frame and looks into the glow queue from a probe task.
 */
#include "5flare/5flare.h"

#include <gtest/gtest.h>

#include <vector>

#include "2world/2world.h"
#include "3glow/3glow.h"
#include "3view/3view.h"
#include "5explode/5ground_testing.h"

namespace {

class Flare : public groundtest::Scene {
 protected:
  void SetUp() override {
    // The scene's set-up clears the definitions, so it goes first; the type is installed before
    // the definition that names it.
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
  // A priority of -1 marks an ended task. The limit of 400 stops the loop if the flare never ends.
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
  // From 10 cm up, with no starting speed, the flare has fallen about 10.9 cm by its fourth run
  // and is set on the ground. Twenty runs stay inside the 60-tick burn, so the intensity is still
  // 512.
  for (int i = 0; i < 20; ++i) FlareRun(f);
  EXPECT_EQ(f->position.z, ground);
  EXPECT_EQ(D(f)->intensity, 512);
  EXPECT_NE(f->priority, -1);
}

// Starts at -1 so that a probe that was never drawn differs from an empty queue, which gives 0.
int32_t g_queuedStrength = -1;

// The burning flare shows as a glow of its intensity (512: no lens flares).
TEST_F(Flare, DrawsAsAGlowOfItsIntensity) {
  const double ground = WorldHeightAt(0, 0, 0);
  Task* f = FlareLaunch({0, 0, ground - 5000}, {0, 0, 0}, {0, 0, 0});
  ASSERT_NE(f, nullptr);
  // Last in the frame: what the glow queue holds then.
  Task* probe = TaskCreate(nullptr, nullptr, 100, -(1 << 30));
  probe->draw = [](Task*) { g_queuedStrength = GlowQueueCount() ? GlowQueue()[0].strength : 0; };
  Task vt{};
  ViewTaskInit(&vt);
  auto* view = static_cast<ViewState*>(vt.data);
  view->position = Vec{0, 0, ground - 10000};  // above it, looking down (the identity pose)
  std::vector<uint16_t> px(64 * 48, 0);
  GlowSetEnabled(1);
  ViewDrawFrame(view, ViewFrame{px.data(), 64, 64, 48, PixelFormat{5, 6, 5, 11, 5, 0, {0, 0}}});
  // The view task is a local variable, not one from TaskCreate, so its data is released by hand.
  ViewTaskDestroy(&vt);
  EXPECT_EQ(g_queuedStrength, 512);
  TaskEnd(probe);
}

}  // namespace
