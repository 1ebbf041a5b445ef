#include "5gun/5gun.h"

#include <gtest/gtest.h>

#include <vector>

#include "0task/0task.h"
#include "2world/2world_testing.h"
#include "3fireball/3fireball.h"
#include "4sim/4collide.h"
#include "5session/5session.h"
#include "5weaptype/5weaptype.h"

namespace {

TEST(GunRounds, AHundredAndFirstRoundIsIgnoredAndKeepsTheTimer) {
  GunRounds r{};
  GunRoundsInit(&r);
  EXPECT_EQ(r.ticksSinceShot, 1000);
  for (int i = 0; i < kGunRoundsMax; ++i) GunFire(&r, 1, Vec{0, 0, -1e6}, Vec{0, 1, 0}, Vec{0, 0, 0}, nullptr);
  EXPECT_EQ(r.count, 100);
  r.ticksSinceShot = 7;
  GunFire(&r, 1, Vec{0, 0, -1e6}, Vec{0, 1, 0}, Vec{0, 0, 0}, nullptr);
  EXPECT_EQ(r.count, 100);
  EXPECT_EQ(r.ticksSinceShot, 7);
}

TEST(GunRounds, ARoundStartsUpToOneTickBehindTheMuzzleAtMuzzleSpeed) {
  GunRounds r{};
  GunRoundsInit(&r);
  for (int i = 0; i < 50; ++i) GunFire(&r, 1, Vec{0, 0, -1e6}, Vec{0, 1, 0}, Vec{0, 500, 0}, nullptr);
  for (int i = 0; i < r.count; ++i) {
    EXPECT_DOUBLE_EQ(r.rounds[i].velocity.y, 500 + 3240);
    EXPECT_LE(r.rounds[i].position.y, 0.0);
    EXPECT_GE(r.rounds[i].position.y, -3240.0);
    EXPECT_EQ(r.rounds[i].life, 60);
  }
}

TEST(Tracers, TheRegistryRefusesTheFiveHundredAndFirstBuffer) {
  Task root{};
  TracerTaskInit(&root);
  static GunRounds buffers[kTracerRegistryMax + 1];
  for (int i = 0; i < kTracerRegistryMax; ++i) EXPECT_TRUE(TracerRegister(&buffers[i]));
  EXPECT_FALSE(TracerRegister(&buffers[kTracerRegistryMax]));
  EXPECT_EQ(TracerCount(), kTracerRegistryMax);
  TracerUnregister(&buffers[0]);
  EXPECT_EQ(TracerCount(), kTracerRegistryMax - 1);
  EXPECT_TRUE(TracerRegister(&buffers[kTracerRegistryMax]));
  TracerTaskInit(&root);
  EXPECT_EQ(TracerCount(), 0);
}

// Aim assistance steers a round toward its led target without changing its
// speed; a target beyond the cone (cosine below 0.9992) is given up for good.
TEST(GunRounds, AimAssistanceSteersInTheConeAndDropsATargetBeyondIt) {
  TaskPoolInit();
  GunAimAssistReset();
  Task* target = TaskCreate(nullptr, nullptr, 100, 0);
  const struct {
    Vec at;
    bool kept;
  } cases[] = {{{300, 20000, -1e6}, true},     // 0.86 degrees off: steered
               {{3000, 20000, -1e6}, false}};  // 8.5 degrees off: dropped
  for (const auto& c : cases) {
    GunRounds r{};
    GunRoundsInit(&r);
    target->position = c.at;
    target->velocity = Vec{0, 0, 0};
    GunFire(&r, 1, Vec{0, 0, -1e6}, Vec{0, 1, 0}, Vec{0, 0, 0}, target);
    r.rounds[0].position = Vec{0, 0, -1e6};
    GunRoundsUpdate(&r, nullptr, 1, 1);
    ASSERT_EQ(r.count, 1);
    EXPECT_NEAR(VecLength(r.rounds[0].velocity), 3240.0, 1e-9);
    EXPECT_EQ(TaskHandleGet(&r.rounds[0].target) != nullptr, c.kept) << c.at.x;
    EXPECT_EQ(r.rounds[0].velocity.x > 0.0, c.kept) << c.at.x;
    // Back in the cone the next tick: a dropped target stays dropped.
    target->position = Vec{r.rounds[0].position.x, r.rounds[0].position.y + 10000, -1e6};
    GunRoundsUpdate(&r, nullptr, 1, 1);
    EXPECT_EQ(TaskHandleGet(&r.rounds[0].target) != nullptr, c.kept) << c.at.x;
  }
  TaskPoolInit();
}

// A round striking the ground leaves a small fireball beside its owner
// (under the owner's parent): kind 3 of size 200 on land, kind 5 of size 100
// on water; a strike without an owner leaves none.
TEST(GunRounds, AGroundStrikeLeavesASmallFireballBesideItsOwner) {
  for (const int material : {-1, int(kWorldMaterialWater)}) {
    LoadFlatWorld(material);
    for (const bool owned : {true, false}) {
      TaskPoolInit();
      Task* parent = TaskCreate(nullptr, nullptr, 100, 0);
      Task* owner = TaskCreate(parent, nullptr, 100, 0);
      GunRounds r{};
      GunRoundsInit(&r);
      GunFire(&r, 1, Vec{0, 0, -2000}, Vec{0, 0, 1}, Vec{0, 0, 0}, nullptr);
      r.rounds[0].position = Vec{0, 0, -2000};
      GunRoundsUpdate(&r, owned ? owner : nullptr, 1, 0);
      EXPECT_EQ(r.count, 0) << "the round struck";
      std::vector<const Fireball*> fires;
      for (int k = 0; k < TaskLists.count; ++k) {
        const Task* t = TaskLists.list[0][k];
        if (t->priority != -1 && t->run == &FireballRun && t->parent == parent)
          fires.push_back(static_cast<const Fireball*>(t->data));
      }
      ASSERT_EQ(fires.size(), owned ? 1u : 0u) << material;
      if (owned) {
        EXPECT_EQ(fires[0]->type, material == kWorldMaterialWater ? 5 : 3);
      }
      TaskEnd(parent);  // and its children, the fireball with them
    }
    WorldRelease();
  }
  TaskPoolInit();
}

// A round that strikes a task of the collision lists tells the hit hook its
// owner and the task struck, in scenario games only: the wingmen's "good
// kill" after a gun hit needs the victim.
Task* g_hitOwner = nullptr;
Task* g_hitStruck = nullptr;
const double* OneBox(const Task*, int32_t* count) {
  static const double box[6] = {-500, -500, -500, 500, 500, 500};
  *count = 1;
  return box;
}

TEST(GunRounds, AStrikeTellsTheHitHookTheTaskStruckInScenarioGames) {
  LoadFlatWorld(-1);
  Session session{};
  SessionDefaults(&session);
  SessionSetForTests(&session);
  CollideReset();
  CollideSetBoxes(&OneBox);
  GunSetHitHook([](Task* owner, Task* struck) {
    g_hitOwner = owner;
    g_hitStruck = struck;
  });
  for (const int32_t mode : {1, 3}) {
    TaskPoolInit();
    session.gameMode = mode;
    g_hitOwner = g_hitStruck = nullptr;
    Task* parent = TaskCreate(nullptr, nullptr, 100, 0);
    Task* owner = TaskCreate(parent, nullptr, 100, 0);
    Task* target = TaskCreate(parent, nullptr, 100, 0);
    owner->position = Vec{0, 0, -200000};
    target->position = Vec{0, 3000, -200000};
    CollideRegister(target, 1);
    GunRounds r{};
    GunRoundsInit(&r);
    GunFire(&r, 1, owner->position, Vec{0, 1, 0}, Vec{0, 0, 0}, nullptr);
    for (int tick = 0; tick < 10 && r.count > 0; ++tick) GunRoundsUpdate(&r, owner, 0, 0);
    EXPECT_EQ(r.count, 0) << "the round struck";
    EXPECT_EQ(g_hitOwner, mode == 1 ? owner : nullptr) << mode;
    EXPECT_EQ(g_hitStruck, mode == 1 ? target : nullptr) << mode;
    CollideUnregister(target, 1);
    TaskEnd(parent);
  }
  GunSetHitHook(nullptr);
  CollideSetBoxes(nullptr);
  SessionSetForTests(nullptr);
  WorldRelease();
  TaskPoolInit();
}

}  // namespace
