/*
 * Checks the number, speed and direction of spawned pieces and the two ways they end. The fixture
 * installs the debris type and its definition before anything spawns, since DebrisSpawn creates
 * its pieces from that definition. Pieces then picks the live ones out of the global task list.
 */
#include "5debris/5debris.h"

#include <cmath>

#include <gtest/gtest.h>

#include "2world/2world.h"

#include "5explode/5ground_testing.h"

namespace {

const char kDefs[] = "DefineTaskDef(\"DEBRIS\", \"TASKTYPE_DEBRIS\", \"\", \"\", 0, \"\");";

class Debris : public groundtest::Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    TaskType row{};
    row.Create = &DebrisTaskCreate;
    TaskTypeInstall("TASKTYPE_DEBRIS", row);
    Defs(kDefs);
  }
  std::vector<Task*> Pieces() {
    std::vector<Task*> out;
    for (int k = 0; k < TaskLists.count; ++k) {
      Task* t = TaskLists.list[0][k];
      // An ended task has priority -1 and must not be counted; the taskDef test keeps only tasks
      // made from a definition.
      if (t->priority != -1 && t->id >= 0 && t->taskDef) out.push_back(t);
    }
    return out;
  }
};

TEST_F(Debris, CountSpeedAndDirectionFollowStrengthAndKind) {
  DebrisSpawn({0, 0, -100000}, {0, 0, 0}, 0, 99.9);
  EXPECT_TRUE(Pieces().empty());
  // Strength 250: two pieces, each at truncate((u + 0.25) x 62.5) km/h x 0.7.
  RandomSeed(7);
  // Reads the first random value, then seeds again so that the first piece draws the same one.
  const double u = RandomUnit();
  RandomSeed(7);
  DebrisSpawn({0, 0, -100000}, {100, 0, 0}, 1, 250);
  auto pieces = Pieces();
  ASSERT_EQ(pieces.size(), 2u);
  const double speed = int32_t(100000 * int32_t((u + 0.25) * 62.5) * 9.259259259259259e-06);
  // Pieces take a quarter of the thrower's velocity, so 100 x 0.25 = 25 comes off first.
  Vec own{pieces[0]->velocity.x - 25, pieces[0]->velocity.y, pieces[0]->velocity.z};
  EXPECT_NEAR(VecLength(own), speed * 0.7, 1e-6);
  for (Task* p : pieces) {
    EXPECT_LT(p->velocity.z, 0.0) << "kind 1 throws upwards only";
    EXPECT_EQ(p->position.z, -100200);
    EXPECT_EQ(static_cast<DebrisData*>(p->data)->lifetime, 210);
  }
  // Kind 0 throws in any direction: over many pieces some go down.
  for (Task* p : pieces) TaskEnd(p);
  DebrisSpawn({0, 0, -100000}, {0, 0, 0}, 0, 4000);
  int down = 0;
  for (Task* p : Pieces()) down += p->velocity.z > 0;
  EXPECT_GT(down, 0);
}

TEST_F(Debris, PiecesEndOnTheGroundOrAfterTheirLifetime) {
  // Spawned inside the terrain (ground at 0, z down): ends on its first tick.
  const double ground = WorldHeightAt(0, 0, 0);
  DebrisSpawn({0, 0, ground + 5000}, {0, 0, 0}, 1, 100);
  ASSERT_EQ(Pieces().size(), 1u);
  Task* p = Pieces()[0];
  // From rest, one tick of gravity moves it about 1.09 units further down, so it stays below the
  // ground.
  p->velocity = {0, 0, 0};
  DebrisRun(p);
  EXPECT_EQ(p->priority, -1);
  // High up: ends after 210 runs.
  DebrisSpawn({0, 0, ground - 1e9}, {0, 0, 0}, 1, 100);
  p = Pieces()[0];
  int runs = 0;
  while (p->priority != -1 && runs < 1000) DebrisRun(p), ++runs;
  // Gravity covers less than 25,000 units in 210 ticks, far short of 1e9, so only the lifetime can
  // end it.
  EXPECT_EQ(runs, 210);
}

}  // namespace
