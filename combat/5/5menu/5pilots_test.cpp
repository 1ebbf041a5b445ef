/*
 * Checks the record handling behind the pilot screen (choosing, creating and deleting pilots,
 * aircraft names, time text, scenario stepping and career sums) without building the screen
 * itself. The functions reach the session through the global pointer set in SetUp, and the tests
 * write its records directly before each call.
 */
#include "5menu/5pilots.h"

#include <gtest/gtest.h>

#include <memory>

#include "5session/5session.h"

namespace {

class Pilots : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<Session>();
    SessionDefaults(session_.get());
    SessionSetForTests(session_.get());
  }
  // Withdraws the global pointer while session_ still lives; the member is freed only after this.
  void TearDown() override { SessionSetForTests(nullptr); }
  std::unique_ptr<Session> session_;
};

TEST_F(Pilots, AnUndefinedCurrentPilotGivesWayToADefinedOne) {
  // Record 0 holds a pilot, the current record 3 is not in use: the pilot
  // is kept and becomes current.
  PlayerRecordDefaults(&session_->players[0]);
  session_->players[0].used = 1;
  std::snprintf(session_->players[0].callsign, sizeof session_->players[0].callsign, "MAVERICK");
  session_->players[0].plane = 0;
  session_->nCurrentPlayer = 3;
  PilotEnsureCurrent();
  EXPECT_EQ(session_->nCurrentPlayer, 0);
  EXPECT_STREQ(session_->players[0].callsign, "MAVERICK");
  EXPECT_EQ(session_->players[0].plane, 0);
  // With none in use record 0 gets the defaults.
  session_->players[0].used = 0;
  session_->nCurrentPlayer = 5;
  PilotEnsureCurrent();
  EXPECT_EQ(session_->nCurrentPlayer, 0);
  EXPECT_EQ(session_->players[0].used, 1);
  EXPECT_STREQ(session_->players[0].callsign, "ROOKIE");
}

TEST_F(Pilots, NewTakesTheFirstFreeRecordAndDoesNothingWithEight) {
  // Record 4 is the single gap, so the first call has to find it and thereby fills the last place.
  for (int i = 0; i < kSessionPlayers; ++i) session_->players[i].used = i != 4;
  int32_t r = 0;
  PilotNew(&r, nullptr);
  EXPECT_EQ(session_->nCurrentPlayer, 4);
  EXPECT_EQ(session_->players[4].used, 1);
  session_->nCurrentPlayer = 2;
  PilotNew(&r, nullptr);  // all eight in use
  EXPECT_EQ(session_->nCurrentPlayer, 2);
}

TEST_F(Pilots, DeleteMakesTheFirstDefinedCurrent) {
  for (int i : {2, 5}) session_->players[i].used = 1;
  session_->nCurrentPlayer = 2;
  int32_t r = 0;
  // Record 2 is freed and the search from 0 upwards stops at 5. The second call frees 5 too and
  // falls back to number 0, whose record is unused.
  PilotDeleteYes(&r, nullptr);
  EXPECT_EQ(session_->players[2].used, 0);
  EXPECT_EQ(session_->nCurrentPlayer, 5);
  PilotDeleteYes(&r, nullptr);
  EXPECT_EQ(session_->nCurrentPlayer, 0);  // none left
}

TEST_F(Pilots, AircraftNamesAndANegativeChoice) {
  EXPECT_STREQ(PilotPlaneName(0), "X-32B");
  EXPECT_STREQ(PilotPlaneName(1), "X-35B");
  EXPECT_STREQ(PilotPlaneName(16), "Bell");
  EXPECT_STREQ(PilotPlaneName(-5), "MI5");  // -5 into 0..16 is 12, the 13th name
  EXPECT_STREQ(PilotPlaneName(17), "X-32B");
}

TEST_F(Pilots, TimesAndTheScenarioValueWithNothingUnlocked) {
  char t[32];
  PilotTimeText(t, sizeof t, 3725 * 30);
  EXPECT_STREQ(t, "  1:02:05");
  // A pilot with no unlocked scenario: the arrows leave the value alone.
  session_->players[0].used = 1;
  for (auto& disc : session_->players[0].stats)
    for (StatsRecord& r : disc) r.active = 0;
  // The scenario number lives in the screen's global state, not in the session, so it outlasts
  // this test.
  StatsScenario() = 2;
  StatsScenarioStep(1);
  StatsScenarioStep(-1);
  EXPECT_EQ(StatsScenario(), 2);
}

TEST_F(Pilots, CareerSumsRunOverAll32RecordsAndAResetKeepsTheUnlock) {
  PlayerRecord& p = session_->players[0];
  PlayerRecordDefaults(&p);
  for (int d = 0; d < kSessionDiscs; ++d)
    for (int k = 0; k < kSessionScenarios; ++k) {
      // The fields vary along different axes: flights counts records, airTime follows the disc and
      // fighters the slot, so a skipped or repeated record shows up. The totals are 32, 4320 and
      // 48.
      p.stats[d][k].flights = 1;
      p.stats[d][k].airTime = 30 * (d + 1);
      p.stats[d][k].fighters = k;
    }
  StatsRecord sum = PilotCareerSums(p);
  EXPECT_EQ(sum.flights, 32);
  EXPECT_EQ(sum.airTime, 30 * 4 * (1 + 2 + 3 + 4 + 5 + 6 + 7 + 8));
  EXPECT_EQ(sum.fighters, 8 * (0 + 1 + 2 + 3));
  p.stats[0][2].active = 1;
  p.missilesFired = 4;
  StatsRecordResetKeepActive(&p, 0, 2);
  EXPECT_EQ(p.stats[0][2].active, 1);
  EXPECT_EQ(p.stats[0][2].flights, 0);
  EXPECT_EQ(p.missilesFired, 4);  // the career accuracy stays
  EXPECT_EQ(PilotCareerSums(p).flights, 31);
}

}  // namespace
