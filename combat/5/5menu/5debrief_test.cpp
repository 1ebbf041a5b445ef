/*
 * Checks the value texts of the statistics popup, the debriefing's outcome lines, the renewal of
 * the world root and the popup's item layout. The statistics tests write raw counters into a
 * session of their own, call MissionStatsFill and compare the texts it leaves. The world test
 * counts live roots through a hook's init and destroy, so a root left behind shows up as a count
 * of two.
 */
#include "5menu/5debrief.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "0task/0task.h"
#include "5menu/5menudraw.h"
#include "5menu/5popup.h"
#include "5session/5root.h"
#include "5session/5session.h"

namespace {

class MissionStats : public ::testing::Test {
 protected:
  // MissionStatsFill takes no session argument, so the test's session has to be registered first;
  // TearDown unregisters it before the fixture's pointer frees it.
  void SetUp() override {
    session_ = std::make_unique<Session>();
    SessionDefaults(session_.get());
    SessionSetForTests(session_.get());
  }
  void TearDown() override { SessionSetForTests(nullptr); }
  int32_t* Counters() { return session_->scenarioCounters; }
  std::unique_ptr<Session> session_;
  char out_[36][32] = {};
};

TEST_F(MissionStats, AirTimeIsHoursRightAlignedMinutesAndSeconds) {
  // The counter runs at 30 ticks a second: 3725 seconds are 1 hour, 2 minutes and 5 seconds, and
  // 29 further ticks are dropped, not rounded up. 360000 seconds fill the three-character hour
  // field.
  struct Case {
    int32_t ticks;
    const char* text;
  } cases[] = {{3725 * 30, "  1:02:05"}, {0, "  0:00:00"}, {3725 * 30 + 29, "  1:02:05"}, {360000 * 30, "100:00:00"}};
  for (const Case& c : cases) {
    Counters()[2] = c.ticks;
    MissionStatsFill(out_);
    EXPECT_STREQ(out_[4], c.text) << c.ticks;
  }
}

TEST_F(MissionStats, AccuracyShowsHitsOfFiredWithOneDecimal) {
  // Guns fired, hit; missiles fired, hit; bombs fired, hit.
  const int32_t shots[6] = {40, 10, 0, 0, 3, 1};
  // The counters run guns, missiles, bombs from 14 on, but the rows show missiles at 30, bombs at
  // 32 and guns at 34.
  std::memcpy(&Counters()[14], shots, sizeof shots);
  MissionStatsFill(out_);
  EXPECT_STREQ(out_[30], "(0/0): 100.0%");  // nothing fired: no division by zero
  EXPECT_STREQ(out_[32], "(1/3): 33.3%");
  EXPECT_STREQ(out_[34], "(10/40): 25.0%");
}

TEST_F(MissionStats, CountsGoToTheirRows) {
  // Each counter holds ten times its own index, so an expected text names its source: "110" can
  // come from counter 11 alone.
  for (int32_t i = 3; i <= 13; ++i) Counters()[i] = i * 10;
  SessionCurrentStats()->flights = 4;
  MissionStatsFill(out_);
  EXPECT_STREQ(out_[2], "  4");
  EXPECT_STREQ(out_[7], "110");   // pilots lost
  EXPECT_STREQ(out_[9], "120");   // planes lost
  EXPECT_STREQ(out_[11], "130");  // ground units lost
  EXPECT_STREQ(out_[14], " 30");  // primary targets
  EXPECT_STREQ(out_[16], " 40");  // fighters
  EXPECT_STREQ(out_[28], "100");  // buildings
}

TEST(DebriefingOutcome, LinesForEachResult) {
  EXPECT_STREQ(DebriefingOutcomeText(1), "Congratulations! You have completed the scenario");
  EXPECT_STREQ(DebriefingOutcomeText(2), "Game over. Your 5 day deadline has expired");
  EXPECT_STREQ(DebriefingOutcomeText(3), "Game over. You have taken too many casualties");
  EXPECT_STREQ(DebriefingOutcomeText(0), "Scenario progress");
  EXPECT_STREQ(DebriefingOutcomeText(7), "Scenario progress");
}

// World roots alive: made by the hook's init, gone by their destroy.
int32_t g_worldRoots = 0;
void WorldRootGone(Task*) { --g_worldRoots; }
void WorldRootMade(Task* t) {
  ++g_worldRoots;
  t->destroy = &WorldRootGone;
}

TEST(DebriefingWorld, TwoEntriesLeaveOneWorldRoot) {
  TaskPoolInit();
  GameHooks hooks{};
  hooks.worldRootInit = &WorldRootMade;
  GameSetHooks(&hooks);
  g_worldRoots = 0;
  EXPECT_FALSE(DebriefingWorldRenew());  // nothing left from the flight
  EXPECT_EQ(g_worldRoots, 1);
  EXPECT_TRUE(DebriefingWorldRenew());  // the first entry's world is ended
  EXPECT_EQ(g_worldRoots, 1);
  EXPECT_NE(WorldRootTask(), nullptr);
  WorldRootEnd();
  EXPECT_EQ(g_worldRoots, 0);
  GameSetHooks(nullptr);
  TaskPoolInit();
}

TEST(DebriefingScreens, ItemsAsLaidOut) {
  DebriefingBuild(kItemMedium | kItemSelectable);
  MenuScreen* stats = MissionStatsScreen();
  ASSERT_EQ(stats->items.size(), 36u);
  EXPECT_STREQ(stats->items[29].label, "MISSILE ACCURACY");
  EXPECT_STREQ(stats->items[35].label, "DONE");
  EXPECT_EQ(stats->focus, 35);
}

}  // namespace
