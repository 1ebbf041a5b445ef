/*
 * Runs the stores, the side check, the intercept time and the weapon tasks through fixed cases
 * whose expected numbers can be worked by hand. The stores and steering cases use bare records and
 * need no world. The flight cases share a fixture that sets up the task pool, a made-up clock,
 * flat ground, task definitions and a session, state that outlives a test unless TearDown clears
 * it. There Launch makes a weapon and remembers it, Tick runs the remembered ones that still live,
 * and the test reads the weapon's data between ticks.
 */
#include "5weapon/5weapon.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0task/0task.h"
#include "2world/2world.h"
#include "2world/2world_testing.h"
#include "2world/2worldfile.h"
#include "5explode/5explode.h"
#include "5plane/5plane.h"
#include "5play/5play.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"
#include "5weaptype/5weaptype.h"
#include "5weapview/5weapview.h"

namespace {


Stores Fresh() {
  Stores s{};
  StoresInit(&s);
  return s;
}

TEST(Stores, InitEmptiesEverySlotAndPacesTheFirstShot) {
  // The first shot's timer may fall anywhere from 150 to 330 ticks in whole seconds, 5 to 11 of
  // them at 30 ticks each, so twenty fresh records are tried rather than one.
  for (int i = 0; i < 20; ++i) {
    Stores s = Fresh();
    EXPECT_EQ(s.selectedType, -1);
    EXPECT_EQ(s.slotCursor, 1);
    EXPECT_GE(s.fireTimer, 150);
    EXPECT_LE(s.fireTimer, 330);
    EXPECT_EQ(s.fireTimer % 30, 0);
    for (const StoreSlot& k : s.slots) EXPECT_EQ(k.type, -1);
  }
}

TEST(Stores, CountsAndWeighsBySlotAndClass) {
  Stores s = Fresh();
  StoresLoad(nullptr, &s, 0, 1);
  StoresLoad(nullptr, &s, 3, 5);
  StoresLoad(nullptr, &s, 4, 5);
  StoresLoad(nullptr, &s, 6, 14);
  s.slots[6].rounds = 0;
  EXPECT_EQ(s.selectedType, 14);  // a load selects
  EXPECT_EQ(StoresCount(&s, 1), 1850);
  EXPECT_EQ(StoresCount(&s, 5), 2);
  EXPECT_EQ(StoresCount(&s, 14), 0);   // loaded, emptied
  EXPECT_EQ(StoresCount(&s, 7), -1);   // never loaded
  EXPECT_EQ(StoresCountClass(&s, 2), 2);
  // 462.5 kg of cannon rounds and 209.572 kg for the two of type 5 make 672.072; the emptied slot
  // 6 adds nothing.
  EXPECT_NEAR(StoresWeight(&s), 1850 * 0.25 + 2 * 104.786, 0.01);
  // Row 20 loads no rounds: an empty slot.
  StoresLoad(nullptr, &s, 9, 20);
  EXPECT_EQ(StoresCount(&s, 20), 0);
  StoresClearSlot(&s, 9);
  EXPECT_EQ(StoresCount(&s, 20), -1);
}

TEST(Stores, FindSlotSearchesBackwardsFromBelowTheCursor) {
  Stores s = Fresh();
  for (int k : {0, 19, 18, 5}) StoresLoad(nullptr, &s, k, 5);
  s.slots[0].rounds = 0;
  // Cursor 1: slot 0 first (empty: skipped without includeEmpty), then 19.
  EXPECT_EQ(StoresFindSlot(&s, 5, 0), 19);
  EXPECT_EQ(StoresFindSlot(&s, 5, 1), 0);
  // Cursor 0 starts at slot 19: the plain remainder would read slot -1.
  s.slotCursor = 0;
  EXPECT_EQ(StoresFindSlot(&s, 5, 1), 19);
  // From cursor 19 the search starts at slot 18; slot 19, loaded too, would come up last, on the
  // twentieth step.
  s.slotCursor = 19;
  EXPECT_EQ(StoresFindSlot(&s, 5, 0), 18);
  EXPECT_EQ(StoresFindSlot(&s, 7, 1), -1);
}

TEST(Stores, CycleWrapsAndKeepsGunsInEveryClass) {
  Stores s = Fresh();
  StoresLoad(nullptr, &s, 0, 1);
  StoresLoad(nullptr, &s, 5, 7);
  StoresLoad(nullptr, &s, 7, 5);
  s.selectedType = -1;
  EXPECT_EQ(StoresCycleWeapon(&s, 2, 1, 0), 1850);  // the cannon is in every class
  EXPECT_EQ(s.selectedType, 1);
  EXPECT_EQ(StoresCycleWeapon(&s, 2, 1, 0), 1);
  EXPECT_EQ(s.selectedType, 5);
  EXPECT_EQ(StoresCycleWeapon(&s, 2, 1, 0), 1850);  // wraps past 27
  s.selectedType = -1;
  EXPECT_EQ(StoresCycleWeapon(&s, 3, -1, 0), 1);  // -1 steps to 27 first
  EXPECT_EQ(s.selectedType, 7);
  Stores none = Fresh();
  EXPECT_EQ(StoresCycleWeapon(&none, 0, 1, 0), -1);
  EXPECT_EQ(none.selectedType, -1);
}

TEST(Stores, GunsOnlyGamesLoadTheCannonAlone) {
  auto ses = std::make_unique<Session>();
  SessionDefaults(ses.get());
  ses->gameMode = 3;
  ses->isQuickStartGunsOnly = 1;
  SessionSetForTests(ses.get());
  Stores s = Fresh();
  StoresLoad(nullptr, &s, 1, 5);
  StoresLoad(nullptr, &s, 0, 1);
  EXPECT_EQ(StoresCount(&s, 5), -1);
  EXPECT_EQ(StoresCount(&s, 1), 1850);
  // The session is freed when the test returns, so its pointer has to be withdrawn first or later
  // tests would read freed memory.
  SessionSetForTests(nullptr);
}

TEST(Hostility, FriendlyAgainstTheThreeEnemySidesOnly) {
  Task a{}, b{};
  const struct {
    uint8_t a, b;
    bool hostile;
  } cases[] = {{3, 6, true}, {6, 3, true}, {3, 7, true}, {8, 3, true}, {6, 8, false},
               {3, 5, false}, {5, 6, false}, {3, 3, false}, {3, 9, false}, {0, 6, false}};
  for (const auto& c : cases) {
    a.side = c.a;
    b.side = c.b;
    EXPECT_EQ(TaskIsHostile(&a, &b), c.hostile) << int(c.a) << "-" << int(c.b);
  }
}

// A meeting time t solves |d + v t| = 100 t. Running away at 50 gives 3000 + 50 t = 100 t, so 60,
// while the other root, -20, lies in the past; a result of 0 stands for no meeting ahead.
TEST(InterceptTime, LargerRootAndTheDegenerateCases) {
  const Vec o{0, 0, 0};
  // Still target: distance over speed.
  EXPECT_DOUBLE_EQ(InterceptTime(o, Vec{3000, 0, 0}, 100, Vec{0, 0, 0}), 30.0);
  // Target running away at 50 from 3000: 3000 / (100 - 50).
  EXPECT_NEAR(InterceptTime(o, Vec{3000, 0, 0}, 100, Vec{50, 0, 0}), 60.0, 1e-9);
  // Coming head on at 50: 3000 / 150.
  EXPECT_NEAR(InterceptTime(o, Vec{3000, 0, 0}, 100, Vec{-50, 0, 0}), 20.0, 1e-9);
  // Faster than the round and running away: no real root.
  EXPECT_EQ(InterceptTime(o, Vec{3000, 0, 0}, 100, Vec{200, 0, 0}), 0.0);
  // As fast as the round: the linear root; coming on it meets half way...
  EXPECT_NEAR(InterceptTime(o, Vec{3000, 0, 0}, 100, Vec{-100, 0, 0}), 15.0, 1e-9);
  // ...running away never (a negative root is no intercept).
  EXPECT_EQ(InterceptTime(o, Vec{3000, 0, 0}, 100, Vec{100, 0, 0}), 0.0);
}

// Milliseconds of a made-up clock: the scheduler reads it and its waits advance it, so no test
// waits for real time.
uint32_t g_now = 0;

// Weapon tasks of every type, made under a bare scene task over flat ground.
class WeaponFlight : public ::testing::Test {
 protected:
  void SetUp() override {
    TaskPoolInit();
    SchedGameTicks = 0;
    SchedSetClock([] { return g_now; }, [](uint32_t ms) { g_now += ms; });
    SchedSetPaused(false);
    TaskRunFrame();
    LoadFlatWorld();
    TaskDefsReset();
    std::string text;
    // Rows 4 to 27 carry a task name, the guns' names being empty, so this writes 24 definitions,
    // one for each weapon task type.
    for (int i = 4; i < kWeaponTypes; ++i) {
      const char* n = WeaponTypeGet(i).name;
      text += std::string("DefineTaskDef(\"") + n + "\", \"TASKTYPE_" + n + "\", \"\", \"\", 0, \"" + n + "\");\n";
    }
    text += "DefineTaskDef(\"EXPLOSION\", \"TASKTYPE_EXPLOSION\", \"\", \"\", 0, \"Explosion\");\n";
    TaskDefsReadText("OBJECT.FLP", text.c_str(), text.size());
    ExplodeTaskTypesInstall();
    WeaponModuleInstall();
    WeaponsLiveCountClear();
    scene_ = TaskCreate(nullptr, nullptr, 100, 0);
    PlaySetTaskForTests(scene_);
    // A single-player session: the weapons' task updates ask its game mode.
    SessionDefaults(&session_);
    session_.gameMode = 1;
    SessionSetForTests(&session_);
  }
  // The session is a member of the fixture, so its pointer must go before the fixture does; the
  // pool, the definitions, the live count and the clock are reset so that the next test inherits
  // none of them.
  void TearDown() override {
    SessionSetForTests(nullptr);
    TaskEnd(scene_);
    PlaySetTaskForTests(nullptr);
    TaskPoolInit();
    TaskDefsReset();
    WeaponsLiveCountClear();
    SchedSetClock(nullptr, nullptr);
  }
  Session session_{};
  static WeaponData* D(Task* t) { return static_cast<WeaponData*>(t->data); }
  // An ended task keeps its record in the pool with priority -1, so this may still be asked; its
  // data may be gone, so the loops that watch released ask this before reading D.
  static bool Alive(const Task* t) { return t->priority != -1; }
  // One tick of every live weapon (the ones made this tick run from the next).
  void Tick() {
    // Only weapons made through Launch are listed: the bomblets a dispenser drops count as live
    // but are not run here.
    std::vector<Task*> live;
    for (Task* t : weapons_)
      if (Alive(t)) live.push_back(t);
    for (Task* t : live) WeaponRun(t);
    ++SchedGameTicks;
  }
  Task* Launch(int32_t type, const Vec& at, const Vec& dir, const Vec& v, Task* target = nullptr,
               double range = -1.0) {
    Task* t = WeaponLaunch(nullptr, type, range, at, dir, v, target, nullptr, 0);
    if (t) weapons_.push_back(t);
    return t;
  }
  Task* scene_ = nullptr;
  std::vector<Task*> weapons_;
};

TEST_F(WeaponFlight, AnAlamoAtDefaultRangeBurnsOutAfterItsLifePlusATenthAtMost) {
  // Starting 200 km up keeps the ground out of the test: even 1,860 ticks of free fall cover less
  // than 19 km.
  Task* m = Launch(4, Vec{0, 0, -2e7}, Vec{0, 1, 0}, Vec{0, 600, 0});
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(D(m)->range, 5000000.0);
  int32_t ticks = 0, motorStart = -1;
  while (Alive(m) && ticks < 3000) {
    Tick();
    ++ticks;
    if (motorStart < 0 && D(m)->launchDelay == 0) motorStart = ticks;
  }
  // Half a second of launch delay comes first; the life is counted from there, 1678 ticks plus up
  // to a tenth, 167, so 56 to 61.5 seconds.
  EXPECT_EQ(motorStart, 15);
  EXPECT_FALSE(Alive(m));
  EXPECT_GE(ticks - motorStart, 1678);
  EXPECT_LE(ticks - motorStart, 1678 + 167);
  EXPECT_EQ(WeaponsLiveCount(), 0);
}

TEST_F(WeaponFlight, NoHundredAndFirstLiveWeapon) {
  for (int i = 0; i < kWeaponsLiveMax; ++i) ASSERT_NE(Launch(7, Vec{0, 0, -2e7}, Vec{0, 1, 0}, Vec{0, 0, 0}), nullptr);
  EXPECT_EQ(Launch(7, Vec{0, 0, -2e7}, Vec{0, 1, 0}, Vec{0, 0, 0}), nullptr);
  EXPECT_EQ(WeaponsLiveCount(), kWeaponsLiveMax);
}

TEST_F(WeaponFlight, ABombFallsToTheGroundWithoutALifeCount) {
  Task* b = Launch(7, Vec{0, 0, -50000}, Vec{0, 1, 0}, Vec{0, 300, 0});
  ASSERT_NE(b, nullptr);
  int32_t ticks = 0;
  while (Alive(b) && ticks < 1000) {
    EXPECT_EQ(D(b)->life, 0);
    Tick();
    ++ticks;
  }
  EXPECT_FALSE(Alive(b));
  // Falling 500 m without drag takes about 303 ticks, the square root of 2 x 50000 / 1.0889; the
  // rest of the bound is room for the drag of 0.999.
  EXPECT_LT(ticks, 400);
  EXPECT_EQ(WeaponsLiveCount(), 0);
}

TEST_F(WeaponFlight, TheGlideDispenserScattersTwentyFiveBombletsBelow325Metres) {
  // Above 325 m: nothing.
  Task* high = Launch(16, Vec{0, 0, -40000}, Vec{0, 1, 0}, Vec{0, 0, 0});
  // Ten ticks of falling cost about 60 cm, so it stays near 400 m, well over the 325 m limit.
  for (int i = 0; i < 10; ++i) Tick();
  EXPECT_EQ(D(high)->released, 0);
  TaskEnd(high);
  WeaponsLiveCountAdd(-1);
  Task* low = Launch(16, Vec{0, 0, -30000}, Vec{0, 1, 0}, Vec{0, 0, 0});
  int32_t before = WeaponsLiveCount();
  Tick();
  EXPECT_EQ(D(low)->released, 1);
  EXPECT_EQ(WeaponsLiveCount(), before + 1);
  int32_t released = 0;
  for (int i = 0; i < 200 && Alive(low); ++i) {
    Tick();
    if (Alive(low)) released = D(low)->released;
  }
  EXPECT_EQ(released, 25);
}

TEST_F(WeaponFlight, ACanisterFiresItsFourProjectilesOnlyAtFullMotor) {
  Task* c = Launch(20, Vec{0, 0, -30000}, Vec{0, 0, 1}, Vec{0, 0, 0});
  ASSERT_NE(c, nullptr);
  int32_t ticks = 0;
  while (Alive(c) && D(c)->motor < 1.0 && ticks < 200) {
    EXPECT_EQ(D(c)->released, 0) << "motor " << D(c)->motor;
    Tick();
    ++ticks;
  }
  ASSERT_EQ(D(c)->motor, 1.0);
  int32_t released = 0;
  for (int i = 0; i < 100 && Alive(c); ++i) {
    Tick();
    if (Alive(c)) released = D(c)->released;
  }
  EXPECT_EQ(released, 4);
}

TEST_F(WeaponFlight, TheProximityFuseBurstsAbeamOrBehindNotAhead) {
  // The targets stand 10 to 10.8 m away, so the angle decides and not the distance.
  const struct {
    Vec rel;  // target from the missile, the missile flying north
    bool burst;
  } cases[] = {{{0, 1000, 0}, false},   // 10 m ahead
               {{400, 1000, 0}, false},  // 21.8 degrees off the nose
               {{1000, 0, 0}, true},     // exactly abeam
               {{0, -1000, 0}, true}};   // behind
  for (const auto& c : cases) {
    Task* target = TaskCreate(scene_, nullptr, 100, 0);
    Task* m = Launch(5, Vec{0, 0, -1e6}, Vec{0, 1, 0}, Vec{0, 0, 0}, target);
    ASSERT_NE(m, nullptr);
    target->position = Vec{c.rel.x, c.rel.y, -1e6 + 1.0888888888888889};  // level after the tick's fall
    Tick();
    EXPECT_EQ(!Alive(m), c.burst) << c.rel.x << "," << c.rel.y;
    if (Alive(m)) {
      TaskEnd(m);
      WeaponsLiveCountAdd(-1);
    }
    TaskEnd(target);
  }
}

TEST(WeaponSteering, TheAntiRadarMissileAimsHighBeyondFiveKilometresOrBehind) {
  Task m{}, target{};
  Matrix& o = m.orientation;
  MatIdentity(o);  // nose along +z... turned to fly north (+y)
  // Row 2 is the nose and row 1 the up axis, -1 because z points down; row 0 stays (1, 0, 0),
  // which is up cross nose, so the axes remain at right angles.
  o.m[2][0] = 0, o.m[2][1] = 1, o.m[2][2] = 0;
  o.m[1][0] = 0, o.m[1][1] = 0, o.m[1][2] = -1;
  // A raise is 2000 m, and as z points down it lowers the aim's z by 200000. Legs of 3 km and 4 km
  // give exactly 5 km, which is not beyond; the target 1 km behind is raised in spite of being
  // near.
  const struct {
    Vec at;
    double raise;
  } cases[] = {{{0, 600000, 0}, 200000},   // 6 km ahead
               {{0, 400000, 0}, 0},        // 4 km ahead
               {{300000, 400000, 0}, 0},   // 5 km off the nose, exactly: not beyond
               {{0, -100000, 0}, 200000}};  // behind
  for (const auto& c : cases) {
    target.position = c.at;
    const Vec aim = WeaponSteerAim(&m, 19, &target);
    EXPECT_DOUBLE_EQ(aim.z, -c.raise) << c.at.x << "," << c.at.y;
    // Guidance 3 homes without lead.
    EXPECT_DOUBLE_EQ(aim.y, c.at.y);
  }
}

}  // namespace
