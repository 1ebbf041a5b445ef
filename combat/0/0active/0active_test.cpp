/*
 * Checks the near and far tests of the activation boxes and the box registry, using one task whose
 * serial is fixed at 5. The tests set SchedGameTicks by hand, so with that serial 27 and 59 are
 * test ticks and 100 is not. The fixture resets the boxes before and after each test, because the
 * registry and its switch are global and would carry over.
 */
#include "0active/0active.h"

#include <gtest/gtest.h>

#include "0error/0error_testing.h"

namespace {

uint32_t g_now = 0;
uint32_t FakeNow() { return g_now; }
void FakeSleep(uint32_t ms) { g_now += ms; }

class ZfkActive : public ::testing::Test {
 protected:
  void SetUp() override {
    SchedSetClock(&FakeNow, &FakeSleep);
    TaskPoolInit();
    ActiveReset();
    task = TaskCreate(nullptr, nullptr, 5000, 0);
    task->defSerial = 5;
  }
  void TearDown() override {
    ActiveReset();
    TaskPoolInit();
    SchedSetClock(nullptr, nullptr);
  }
  ActiveBox box{};
  Task* task = nullptr;
};

TEST_F(ZfkActive, TestTicksAreStaggeredBySerial) {
  ActiveBoxAdd(&box);
  box.radius = 1000;  // the task at the origin lies inside
  struct Case {
    int32_t tick;
    bool near;  // ActiveIsNear answer
    bool far;   // ActiveIsFar answer with the task moved out of reach
  } cases[] = {
      {3, true, true},     // early in a game every tick tests (near up to 10, far up to 5)
      {8, true, false},    // far stops testing after tick 5
      {10, true, false},
      {11, false, false},  // no test tick: no answer either way
      {27, true, true},    // 27 + 5 = 32
      {28, false, false},
      {59, true, true},
  };
  // The task sits at the origin for the near test and 5000 away, beyond the radius of 1000, for
  // the far test, so the two false answers at tick 11 come from the tick gate and not from the
  // distance.
  for (const Case& c : cases) {
    SchedGameTicks = c.tick;
    task->position = {0, 0, 0};
    EXPECT_EQ(ActiveIsNear(task, 0.0), c.near) << c.tick;
    task->position = {5000, 0, 0};
    EXPECT_EQ(ActiveIsFar(task, 0.0), c.far) << c.tick;
  }
}

TEST_F(ZfkActive, RecheckForcesTheNearTestOnce) {
  ActiveBoxAdd(&box);
  box.radius = 1000;
  SchedGameTicks = 100;  // (100 + 5) % 32 != 0
  EXPECT_FALSE(ActiveIsNear(task, 0.0));
  ActiveRecheckAll();
  EXPECT_TRUE(ActiveIsNear(task, 0.0));
  EXPECT_EQ(task->recheck, 0);
  EXPECT_FALSE(ActiveIsNear(task, 0.0));
  task->recheck = 1;  // plays no part in the far test
  task->position = {5000, 0, 0};
  EXPECT_FALSE(ActiveIsFar(task, 0.0));
}

TEST_F(ZfkActive, KeepAliveAnswersActiveNinetyTimes) {
  task->position = {1e9, 0, 0};
  SchedGameTicks = 27;  // a test tick, and no box reaches the task
  ActiveKeepAlive(task);
  // Each pass spends two counts, one per test, so 45 passes use up all 90.
  for (int i = 0; i < 45; ++i) {
    ASSERT_TRUE(ActiveIsNear(task, 0.0)) << i;
    ASSERT_FALSE(ActiveIsFar(task, 0.0)) << i;
  }
  EXPECT_EQ(task->keepAlive, 0);
  EXPECT_FALSE(ActiveIsNear(task, 0.0));
  EXPECT_TRUE(ActiveIsFar(task, 0.0));
}

TEST_F(ZfkActive, NoBoxMeansFarOnTestTicks) {
  SchedGameTicks = 59;
  // Even a huge margin finds nothing, since there is no box to add it to.
  EXPECT_TRUE(ActiveIsFar(task, 1e12));
  EXPECT_FALSE(ActiveIsNear(task, 1e12));
}

TEST_F(ZfkActive, BoundaryCountsAsFarAndMarginAdds) {
  ActiveBoxAdd(&box);
  box.position = {100, 0, 0};
  box.radius = 300;
  SchedGameTicks = 27;
  task->position = {100, 400, 0};  // distance 400 = margin 100 + radius 300
  EXPECT_FALSE(ActiveIsNear(task, 100.0));
  EXPECT_TRUE(ActiveIsFar(task, 100.0));
  // The reach is now 400.5, just over the distance of 400.
  EXPECT_TRUE(ActiveIsNear(task, 100.5));
  EXPECT_FALSE(ActiveIsFar(task, 100.5));
}

TEST_F(ZfkActive, SwitchedOffEverythingIsNear) {
  ActiveSetEnabled(false);
  SchedGameTicks = 100;
  task->position = {1e9, 0, 0};
  EXPECT_TRUE(ActiveIsNear(task, 0.0));
  EXPECT_FALSE(ActiveIsFar(task, 0.0));
}

TEST_F(ZfkActive, RegistryAddRemove) {
  ActiveBox a{}, b{}, c{};
  a.radius = 7;
  ActiveBoxAdd(&a);
  EXPECT_EQ(a.radius, 0.0);  // zeroed on registration
  ActiveBoxAdd(&b);
  ActiveBoxAdd(&c);
  ActiveBoxRemove(&a);  // c takes a's place
  EXPECT_EQ(ActiveBoxCount(), 2);
  c.radius = 10;
  SchedGameTicks = 27;
  // b still has radius 0, which reaches nothing under the strict comparison, so the true answer
  // must come from c in its new slot.
  EXPECT_TRUE(ActiveIsNear(task, 0.0));

  FatalCatcher catcher;
  try {
    ActiveBoxRemove(&a);
    FAIL() << "removing an unknown box must be fatal";
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, "Unable to delete activisation box");
    EXPECT_EQ(f.caption.rfind("Error (../2/2active/", 0), 0u);
  }
}

TEST_F(ZfkActive, RegistryFullIsFatalNotAnOverrun) {
  static ActiveBox boxes[kActiveBoxMax + 1];
  for (int i = 0; i < kActiveBoxMax; ++i) ActiveBoxAdd(&boxes[i]);
  FatalCatcher catcher;
  EXPECT_THROW(ActiveBoxAdd(&boxes[kActiveBoxMax]), FatalCaught);
  // The refused box was turned away before the table or the count changed.
  EXPECT_EQ(ActiveBoxCount(), kActiveBoxMax);
}

}  // namespace
