/*
 * Checks the wingmen in a small world built by hand: a player's jet in the air and two X-32s
 * created on it. A test changes the player, the records or the command mask, runs game ticks
 * through Tick, then reads back the wingman records, the pilots' steering and the texts queued on
 * the radio. Height is a negative z. SetUp installs the definitions and the task type before it
 * creates the wingmen, and TearDown gives back the global state, such as the scheduler's clock and
 * the session.
 */
#include "5wingman/5wingman.h"

#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "5plane/5plane_testing.h"

#include "0script/0script.h"
#include "0task/0task.h"
#include "5message/5message.h"
#include "5plane/5plane.h"
#include "5planetype/5planetype_testing.h"
#include "5radio/5radio.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace {

// Milliseconds of the fake clock. Sleeping adds to it, so a wait ends at once and no test depends
// on real time.
uint32_t g_now = 0;
void InitX32(Task* t) { PlaneTaskInit(t, "X32", ""); }
void InitPlayer(Task* t) {
  PlaneTaskInit(t, "X32", "");
  t->player = 0;
}

Matrix Heading(double a) {  // forward (sin a, cos a, 0), up -z
  Matrix m{};
  const Vec f{std::sin(a), std::cos(a), 0.0}, u{0, 0, -1};
  Vec r;
  // Up cross forward gives right: at heading 0, (0, 0, -1) x (0, 1, 0) = (1, 0, 0), and at pi/2 it
  // is (0, -1, 0), south. The loop below stores right, up and forward as rows 0, 1 and 2.
  VecCross(r, u, f);
  for (int k = 0; k < 3; ++k) {
    m.m[0][k] = (&r.x)[k];
    m.m[1][k] = (&u.x)[k];
    m.m[2][k] = (&f.x)[k];
  }
  return m;
}

// A player's jet in the air and two X-32 wingmen made on it.
class Wingmen : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = AircraftTestStart(0);
    RadioReset();
    SchedGameTicks = 1000;
    SchedSetClock([] { return g_now; }, [](uint32_t ms) { g_now += ms; });
    SchedSetPaused(false);
    TaskRunFrame();
    // Set again so that what follows starts from tick 1000 whatever the frame above did to the
    // count.
    SchedGameTicks = 1000;
    TaskDefsReset();
    static const char kDefs[] = "DefineTaskDef(\"X32\", \"TASKTYPE_X32\", \"\", \"\", 0, \"X-32\");\n";
    TaskDefsReadText("MISC\\OBJECT.FLP", kDefs, sizeof kDefs - 1);
    DefineDemoWeapons();
    TaskType x32{};
    x32.Create = &InitX32;
    TaskTypeInstall("TASKTYPE_X32", x32);
    root_ = TaskCreate(nullptr, nullptr, 5000, 0);
    player_ = TaskCreate(root_, &InitPlayer, 5000, 0);
    player_->position = Vec{0, 0, -2000000};
    player_->orientation = Heading(0.0);
    player_->velocity = Vec{0, 500, 0};
    PlaneData(player_)->onGround = 0;
    WingmenReset();
    ASSERT_TRUE(WingmanCreate(root_, player_, 0, 0, 1));
    ASSERT_TRUE(WingmanCreate(root_, player_, 1, 0, 1));
    // One frame is flown here, which is why the creation test compares height and speed with a
    // tolerance.
    TaskRunFrame();
  }
  void TearDown() override {
    WingmenReset();
    TaskPoolInit();
    TaskDefsReset();
    RadioReset();
    // session_ is destroyed after TearDown, so the global pointer is dropped while the object
    // still lives.
    SessionSetForTests(nullptr);
    SchedSetClock(nullptr, nullptr);
  }
  // Runs the wingmen's steps and the radio for `ticks` game ticks.
  void Tick(int ticks) {
    // TaskRunFrame is not called here; just the wingman steps run. The tick count goes up after
    // the slots have run, so they see the same tick. A slot whose task has ended gives null and is
    // skipped, and the later slots keep their numbers.
    for (int i = 0; i < ticks; ++i) {
      for (int s = 0; s < WingmanCount(); ++s)
        if (Task* t = WingmanGetTask(s)) {
          WingmanThink(t);
          WingmanReactToThreats(t);
          WingmanCombatTick(t);
        }
      ++SchedGameTicks;
    }
  }
  static std::string Queued(int32_t channel) {
    const RadioChannelView c = RadioChannel(channel);
    std::string out;
    for (int i = 0; i < c.count; ++i) out += std::string(c.messages[i].text) + ";";
    return out;
  }
  std::unique_ptr<Session> session_;
  Task* root_ = nullptr;
  Task* player_ = nullptr;
};

TEST_F(Wingmen, CreationPlacesThemAboveTheLeaderWithTheirDefaults) {
  ASSERT_EQ(WingmanCount(), 2);
  for (int s = 0; s < 2; ++s) {
    Task* t = WingmanGetTask(s);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(PlaneData(t)->wingmanSlot, s);
    // Up is negative z: slot 0 starts at -2100000 and slot 1 at -2110000, which is 100000 and
    // 110000 above the leader.
    EXPECT_NEAR(t->position.z, -2000000.0 - 100000.0 - 10000.0 * s, 10.0);  // one tick flown
    EXPECT_NEAR(std::hypot(t->velocity.x, t->velocity.y), 555.5555555555555, 5.0);
    EXPECT_EQ(t->side, 3);
    const WingmanRecord* w = WingmanGet(s);
    EXPECT_EQ(w->mode, 3);
    EXPECT_EQ(w->formation, 2);
    EXPECT_EQ(w->fireMode, 1);
    EXPECT_EQ(w->separation, 1);
    EXPECT_EQ(PlaneData(t)->route.count, 3);
    EXPECT_EQ(PlaneData(t)->route.waypoints[1].x, -300000);
  }
  EXPECT_EQ(WingmanGetCommand(player_), 6);
  EXPECT_FALSE(WingmanCreate(root_, player_, 2, 17, 0));  // no such plane type
}

TEST_F(Wingmen, FormationStationsFollowTheLeadersFrameAndSeparation) {
  struct Case {
    int32_t formation, separation, slot;
    double heading;
    Vec offset;  // expected, in world axes
  } cases[] = {
      {2, 1, 1, 0.0, {80000, 0, 0}},                 // card, normal: to the right
      {2, 0, 1, 0.0, {80000.0 / 3, 0, 0}},           // close
      {2, 1, 1, M_PI / 2, {0, -80000, 0}},           // leader heading east: right is south
      {0, 1, 0, 0.0, {-15000, -15000, 0}},           // four ship, slot 0: left and behind
      {5, 1, 0, 0.0, {0, -15000, -15000}},           // vertical: above and behind
      {2, 1, 3, 0.0, {0, 0, 0}},
  };
  // WingmanStation returns a world position, so the leader's is subtracted. With the leader facing
  // east, right is (0, -1, 0) and 80000 along it gives (0, -80000, 0); close separation divides
  // the 80000 by three. The last row turns the leader back to heading 0 for the tick below.
  for (const Case& c : cases) {
    player_->orientation = Heading(c.heading);
    const Vec p = WingmanStation(player_, c.formation, c.separation, c.slot);
    EXPECT_NEAR(p.x - player_->position.x, c.offset.x, 1e-6) << c.formation << "/" << c.slot;
    EXPECT_NEAR(p.y - player_->position.y, c.offset.y, 1e-6) << c.formation << "/" << c.slot;
    EXPECT_NEAR(p.z - player_->position.z, c.offset.z, 1e-6) << c.formation << "/" << c.slot;
  }
  // In the air the wingman steers to its station and matches the leader's velocity.
  Tick(1);
  const AircraftData* d = PlaneData(WingmanGetTask(1));
  const Vec want = WingmanStation(player_, 2, 1, 1);
  EXPECT_NEAR(d->pilot.steeringPoint.x, want.x, 1e-6);
  EXPECT_NEAR(d->pilot.steeringPoint.y, want.y, 1e-6);
  EXPECT_EQ(d->pilot.steeringFlag, 1);
  EXPECT_DOUBLE_EQ(d->pilot.steeringDirection.y, player_->velocity.y);
}

TEST_F(Wingmen, ACommandWaitsForTheAcknowledgementThenItsOwnDelay) {
  Tick(300);  // past the acknowledgement's first interval
  WingmanAddressMaskSet(0xFFFF);
  WingmanCommand(0);
  for (int s = 0; s < 2; ++s) {
    const EventQueue& q = WingmanGet(s)->calls;
    ASSERT_EQ(q.count, 2) << s;
    EXPECT_GE(q.entries[0].delay, 26);  // the acknowledgement
    EXPECT_LE(q.entries[0].delay, 71);
    // The command: 22 to 67 ticks, 51 more for the second wingman.
    EXPECT_GE(q.entries[1].delay, 22 + 51 * s) << s;
    EXPECT_LE(q.entries[1].delay, 67 + 51 * s) << s;
  }
  // The delays are copied before the queue runs and empties. They add up: with 60 for the
  // acknowledgement and 30 for the command, the formation is still 2 after 61 ticks and is 0 after
  // 31 more.
  const int32_t ack = WingmanGet(0)->calls.entries[0].delay, cmd = WingmanGet(0)->calls.entries[1].delay;
  Tick(ack + 1);
  EXPECT_NE(Queued(1).find("W1_ID| |W1_COPY|"), std::string::npos) << Queued(1);
  EXPECT_EQ(WingmanGet(0)->formation, 2);
  Tick(cmd + 1);
  EXPECT_EQ(WingmanGet(0)->formation, 0);
  // A second command within seven seconds goes without an acknowledgement.
  WingmanAddressMaskSet(1);
  WingmanCommand(39);
  EXPECT_EQ(WingmanGet(0)->calls.count, 1);
  Tick(100);
  EXPECT_EQ(WingmanGet(0)->radio, 0);
  // Under radio silence status requests are not answered.
  WingmanCommand(15);
  Tick(100);
  EXPECT_EQ(Queued(1).find("W1_FUEL"), std::string::npos) << Queued(1);
}

TEST_F(Wingmen, StatusReportsSpeakTheirKeywordsInOrder) {
  Task* t = WingmanGetTask(0);
  PlaneData(t)->fuel = 1e9;
  // The second argument picks the parts of the report: 1 is fuel, 4 what the wingman is doing, 8
  // damage, and 0xFFFF all of them.
  EXPECT_EQ(WingmanStatusReport(t, 1), "W1_ID| |W1_FUEL| |W1_OK|");
  WingmanGet(0)->mode = 0;
  std::string full = WingmanStatusReport(t, 0xFFFF);
  // The demo X-32's first loadout: a cannon and missiles enough.
  EXPECT_EQ(full, "W1_ID| |W1_AOK| |W1_ACTION| |W1_FORM|");
  PlaneData(t)->damage.part[0] = 0.5;
  PlaneData(t)->damage.part[7] = 0.2;
  EXPECT_EQ(WingmanStatusReport(t, 8), "W1_ID| |W1_STRUCT||,| |W1_ENGINE| |W1_DAMAGE|");
  WingmanGet(0)->mode = 6;
  EXPECT_EQ(WingmanStatusReport(t, 4), "W1_ID| |W1_ACTION| |W1_WAY|");
}

TEST_F(Wingmen, PositionCallsSpeakBearingRangeAndAngels) {
  Task* a = WingmanGetTask(0);
  Task* b = WingmanGetTask(1);
  a->position = Vec{0, 0, -1000000};
  b->position = Vec{0, 1000000, -1000000};  // straight along +y: bearing 0 is 36
  session_->isMetric = 1;
  // Bearing, range and height are two digits each. A distance of 1000000 is spoken as 10, and so
  // is a height of 1000000. Both planes are equally high, so the call does not show whose height
  // is used.
  EXPECT_EQ(RadioPositionCall(a, b, "W1_"),
            "|W1_3||W1_6||,| |W1_1||W1_0||,| |W1_ANGELS| |W1_1||W1_0|");
  a->position = Vec{0, 0, 500000};
  b->position = Vec{1000000, 0, 500000};  // east, below the sea: angels 00, never "-"
  EXPECT_EQ(RadioPositionCall(a, b, "A_"), "|A_0||A_9||,| |A_1||A_0||,| |A_ANGELS| |A_0||A_0|");
}

TEST_F(Wingmen, TheHitCallIsQueuedWithItsKeyAndKeywords) {
  Tick(1000);  // past every first interval
  WingmanCallHit(WingmanGetTask(0), player_);
  Tick(80);
  EXPECT_NE(Queued(1).find("W1_ID| |W1_HIT|"), std::string::npos) << Queued(1);
  EXPECT_EQ(RadioChannel(1).messages[0].key, 110);
}

TEST_F(Wingmen, WithoutAPlayerTheyEngageAndFireAtWillLedByTheFirstSurvivor) {
  WingmanGet(0)->fireMode = 3;
  WingmanGet(1)->mode = 0;
  TaskEnd(player_);
  TaskEnd(WingmanGetTask(0));
  Tick(1);
  EXPECT_EQ(WingmanLeaderSlot(), 1);
  EXPECT_EQ(WingmanGet(1)->mode, 2);
  EXPECT_EQ(WingmanGet(1)->fireMode, 1);
  EXPECT_EQ(WingmanGet(1)->formation, 2);
  EXPECT_EQ(WingmanGetTask(0), nullptr);
}

TEST_F(Wingmen, WhenThePlayerEjectsTheyEngageAndFireAtWillLedByTheFirstSurvivor) {
  WingmanGet(0)->fireMode = 3;
  WingmanGet(0)->mode = 0;
  WingmanGet(1)->mode = 0;
  // The player's task lives on here; its plane type changes, and that alone has to count as losing
  // the leader.
  PlaneData(player_)->planeType = PlaneTypeFind("EJECTMAN");
  Tick(1);
  EXPECT_EQ(WingmanLeaderSlot(), 0);
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(WingmanGet(s)->mode, 2) << s;
    EXPECT_EQ(WingmanGet(s)->fireMode, 1) << s;
  }
  // The leader flies its own route; the other keeps card on it.
  const AircraftData* lead = PlaneData(WingmanGetTask(0));
  const Waypoint& wp = lead->route.waypoints[lead->route.current];
  EXPECT_DOUBLE_EQ(lead->pilot.steeringPoint.x, double(wp.x));
  // Slot 0 now stands where the player did: the same station call, made with the new leader's
  // task.
  const Vec card = WingmanStation(WingmanGetTask(0), 2, 1, 1);
  EXPECT_NEAR(PlaneData(WingmanGetTask(1))->pilot.steeringPoint.x, card.x, 1e-6);
}

}  // namespace
