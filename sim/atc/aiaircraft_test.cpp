/*
 * Pins down how computer-flown aircraft decide: the state table, the draws behind it, the choice
 * of destination and voice, and the retiring of aircraft that stand still. The aircraft are made
 * without a world object, and what they ask of the program goes to hooks that record into globals.
 * Where a draw matters, the test restarts the generator from a known seed first, so the result can
 * be repeated. Probabilities must be set before an aircraft is created, because creation is when
 * they are read. The traffic list tests use a small agent whose position they set by hand.
 */
#include "atc/aiaircraft.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "atc/aistats.h"
#include "atc/airport.h"
#include "atc/aitraffic.h"
#include "atc/controller.h"
#include "atc/density.h"
#include "atc/path.h"
#include "atc/random.h"
#include "config/config.h"

namespace {

namespace fs = std::filesystem;

// Restarts the generator by way of the configuration text. The same seed gives the same sequence
// again, which lets a test look at a draw and then hand the identical draw to the code it checks.
void Reseed(const char* seed) {
  config_set_text("random", seed, kConfigLevelTyped);
  RandomInit();
}

// The hooks are plain function pointers, so their lambdas cannot capture; what they see is kept in
// these globals, which SetUp empties.
std::vector<RadioAgent*> g_listed;
std::vector<RadioAgent*> g_unlisted;
int g_deleted = 0;

class AiAircrafts : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    AiStatsClear();
    g_listed.clear();
    g_unlisted.clear();
    g_deleted = 0;
    AiAircraftWorld w;
    w.listAdd = [](RadioAgent* a) { g_listed.push_back(a); };
    w.listRemove = [](RadioAgent* a) { g_unlisted.push_back(a); };
    w.deleteObject = [](AiAircraft*) { ++g_deleted; };
    AiAircraftSetWorld(w);
  }
  // The hooks come out first, so that nothing done later in the tear-down or in another test
  // reaches them, and the configuration goes last.
  void TearDown() override {
    AiAircraftSetWorld({});
    DensityFree();
    config_term();
  }
  // Has to run before AiAircraftCreate: an aircraft keeps the five values it read when it was
  // made.
  static void AllProbabilities(const char* value) {
    for (const char* key : {"aiplane_prob_remain_in_pattern", "aiplane_prob_touch_and_go_land",
                            "aiplane_prob_touch_and_go_depart", "aiplane_prob_for_touch_and_gos",
                            "aiplane_prob_for_touch_and_go_departing"})
      config_set_text(key, value, kConfigLevelTyped);
  }
};

TEST_F(AiAircrafts, WithEveryProbabilityZeroAPracticeAircraftDepartsUnlessItsFirstDrawIsZero) {
  AllProbabilities("0");
  bool sawZero = false, sawOther = false;
  // A draw of zero turns up about once in a hundred seeds, so 3000 seeds leave ample room to meet
  // both outcomes.
  for (int seed = 1; seed < 3000 && !(sawZero && sawOther); ++seed) {
    const std::string s = std::to_string(seed);
    Reseed(s.c_str());
    AiAircraft* a = AiAircraftCreate(nullptr, kAiPractice, 0);
    EXPECT_EQ(a->probRemain, 0);
    a->state = 2;
    a->intent = 0x3;  // the quadrant toward its destination
    // The draw the next state will make.
    Reseed(s.c_str());
    const uint32_t r = RandomLagged() % 100u;
    // Looking at the draw used it up, so the generator goes back to the seed and NextState meets
    // the same number.
    Reseed(s.c_str());
    AiAircraftNextState(a);
    EXPECT_EQ(a->state, 4);
    if (r == 0) {
      sawZero = true;
      // At zero percent a draw of 0 still counts as a hit: of the values 0 to 99, one remains in
      // the pattern.
      EXPECT_EQ(a->intent, kAiClosedTraffic) << "seed " << seed;
      // Then touch-and-goes without end.
      for (int i = 0; i < 5; ++i) {
        AiAircraftNextState(a);
        EXPECT_EQ(a->state, 4);
        EXPECT_EQ(a->intent, kAiTouchAndGo);
      }
    } else {
      sawOther = true;
      // The quadrant is carried over from the old intention: 0x50 with 3 gives 0x53.
      EXPECT_EQ(a->intent, kAiDepart | 0x3) << "seed " << seed;
      AiAircraftNextState(a);
      EXPECT_EQ(a->state, 5);  // leaving
    }
    delete a;
  }
  EXPECT_TRUE(sawZero);
  EXPECT_TRUE(sawOther);
}

TEST_F(AiAircrafts, ProbabilitiesAreReadWhenTheAircraftIsMade) {
  config_set_text("aiplane_prob_remain_in_pattern", "100", kConfigLevelTyped);
  config_set_text("aiplane_prob_touch_and_go_land", "0", kConfigLevelTyped);
  AiAircraft* a = AiAircraftCreate(nullptr, kAiPractice, 1);
  EXPECT_EQ(a->probRemain, 100);
  EXPECT_EQ(a->probTouchLand, 0);
  EXPECT_EQ(a->probTouchDepart, 20);  // defaults for the rest
  EXPECT_EQ(a->probForTouch, 40);
  EXPECT_EQ(a->atisLetter, -2);
  EXPECT_EQ(a->squawk, 1212);
  EXPECT_EQ(a->course, -1.0);
  EXPECT_EQ(AiStatsGet(3), 1u);  // PlaneCreationsAttempted
  // Remaining in the pattern at 100: circuits whatever the draw.
  a->state = 2;
  // Draws run from 0 to 99, all within 100, so no seed is needed here.
  AiAircraftNextState(a);
  EXPECT_EQ(a->intent, kAiClosedTraffic);
  delete a;
}

TEST_F(AiAircrafts, NextStateTable) {
  AllProbabilities("0");
  // State, intention and category before the step, then the state and intention expected after it.
  struct Case {
    uint8_t state;
    uint16_t intent;
    uint8_t category;
    uint8_t wantState;
    uint16_t wantIntent;
  } cases[] = {
      {0, 0, kAiPractice, 1, 0},
      {1, 0, kAiPractice, 2, 0},
      {2, 0x1, kAiDirect, 4, 0x51},  // other categories always depart
      {4, 0x52, kAiDirect, 5, 0x52},
      {4, 0x90, kAiDirect, 5, 0x90},
      {4, 0x60, kAiDirect, 7, 0x60},
      {3, 0xc0, kAiDirect, 7, 0xc0},
      {5, 0x52, kAiDirect, 6, 0x52},  // no next airspace: no radar
      {6, 0x52, kAiDirect, 3, 0x60},  // arriving at home: a full stop
      {7, 0x60, kAiDirect, 7, 0x60},  // done
      {8, 0x52, kAiDirect, 6, 0x52},  // vectors without ILS
  };
  for (const Case& c : cases) {
    Reseed("99");
    AiAircraft* a = AiAircraftCreate(nullptr, c.category, 0);
    a->state = c.state;
    a->intent = c.intent;
    // Radar vectors, which keep state 8 from turning into a straight-in; the case after the loop
    // sets 0 and gets one.
    a->approach = 1;
    AiAircraftNextState(a);
    EXPECT_EQ(a->state, c.wantState) << "from state " << int(c.state) << " intent " << c.intent;
    EXPECT_EQ(a->intent, c.wantIntent) << "from state " << int(c.state) << " intent " << c.intent;
    delete a;
  }
  // Radar arrival with an ILS wanted: the straight-in.
  AiAircraft* a = AiAircraftCreate(nullptr, kAiDirect, 0);
  a->state = 8;
  a->approach = 0;
  AiAircraftNextState(a);
  EXPECT_EQ(a->state, 3);
  EXPECT_EQ(a->intent, kAiStraightInIls);
  // A transport with a course gives it up first and stays.
  a->category = kAiTransport;
  a->state = 8;
  a->course = 90.0;
  AiAircraftNextState(a);
  EXPECT_EQ(a->state, 8);
  EXPECT_EQ(a->course, -1.0);
  delete a;
}

TEST_F(AiAircrafts, DepartureQuadrants) {
  // The borders are not shared out evenly: 45 belongs to 0, 135 and 225 (given as -135) to 2, and
  // 315 to 3, so quadrant 1 owns neither of its ends. Negative bearings mean the same as with 360
  // added.
  const std::pair<double, int32_t> cases[] = {{0.0, 0},    {45.0, 0},   {45.1, 1},   {90.0, 1},  {134.9, 1},
                                              {135.0, 2},  {180.0, 2},  {-135.0, 2}, {-134.9, 3}, {-45.0, 3},
                                              {-44.9, 0},  {270.0, 3},  {315.0, 3},  {315.1, 0}};
  for (auto [b, q] : cases) EXPECT_EQ(AiDepartureQuadrant(b), q) << b;
}

// A ground controller whose airport is the aircraft's home: the only
// destination the density offers.
TEST_F(AiAircrafts, FiveDrawsAllHittingHomeRemoveItAtOnce) {
  // The process number keeps test runs at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("aiaircraft_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "fltdnsty.dat") << "0 2  2 2 0 700 5 70000 0  0\n";
  std::ofstream(dir / "fltdnsty.nam") << "home 0\n";
  ASSERT_TRUE(DensityLoadFrom((dir / "fltdnsty.dat").c_str(), (dir / "fltdnsty.nam").c_str()));
  Airport field{};
  Airport* home = &field;
  AtcController ground;
  ground.airport = home;
  ASSERT_TRUE(DensityAddPlace("home", &ground, 0x8001));
  DensityFinish();
  AiAircraftWorld w = AiAircraftGetWorld();
  // The type must be the one the density is asked for below. That check shows a destination
  // exists, so the later failure comes from its being home and not from an empty table.
  w.aircraftType = [](const AiAircraft*) { return 5; };
  AiAircraftSetWorld(w);
  EXPECT_EQ(DensityPickDestinationFor(5, 0), &ground);

  AiAircraft* a = AiAircraftCreate(nullptr, kAiPractice, 0);
  a->home = home;
  EXPECT_FALSE(AiAircraftChooseDestination(a));
  // Started, it joins the list and leaves it at once.
  EXPECT_FALSE(AiAircraftStart(a, home, PathCreate()));
  EXPECT_TRUE(a->forgotten);
  ASSERT_EQ(g_listed.size(), 1u);
  ASSERT_EQ(g_unlisted.size(), 1u);
  EXPECT_EQ(g_listed[0], a);
  EXPECT_EQ(g_unlisted[0], a);
  // The hook counts but deletes nothing, so the aircraft can still be looked at and the test has
  // to delete it.
  EXPECT_EQ(g_deleted, 1);
  EXPECT_EQ(AiStatsGet(kAiStatPlaneCreations), 1u);
  EXPECT_EQ(AiStatsGet(kAiStatPlaneDeletions), 1u);
  // Forgetting again counts nothing more.
  a->AgentForget(a);
  EXPECT_EQ(AiStatsGet(kAiStatPlaneDeletions), 1u);
  delete a;
  fs::remove_all(dir);
}

TEST_F(AiAircrafts, ATransportDrawsACourseAndNeedsNoDestination) {
  Reseed("5");
  AiAircraft* a = AiAircraftCreate(nullptr, kAiTransport, 0);
  EXPECT_TRUE(AiAircraftChooseDestination(a));
  EXPECT_GE(a->course, 0.0);
  // 360 is excluded because it is the same heading as 0.
  EXPECT_LT(a->course, 360.0);
  double c = -1.0;
  EXPECT_TRUE(a->AgentGetCourse(&c));
  EXPECT_EQ(c, a->course);
  delete a;
}

TEST_F(AiAircrafts, VoicesAreDrawnByWeightWithoutThePlayers) {
  AiAircraftWorld w = AiAircraftGetWorld();
  w.voices = []() { return std::vector<std::pair<int32_t, double>>{{1, 1.0}, {2, 3.0}, {3, 1.0}}; };
  w.playerVoice = []() { return int32_t{3}; };
  AiAircraftSetWorld(w);
  Reseed("1");
  int counts[4] = {};
  for (int i = 0; i < 4000; ++i) ++counts[AiAircraftPickVoice()];
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[3], 0);  // the player's voice is left out
  // Without voice 3 the weights are 1 and 3, hence a quarter and three quarters. Over 4000 draws
  // the standard deviation is about 0.007, so 0.04 leaves nearly six of them.
  EXPECT_NEAR(counts[2] / 4000.0, 0.75, 0.04);
  EXPECT_NEAR(counts[1] / 4000.0, 0.25, 0.04);
}

// An agent standing wherever the test puts it.
class Standing : public AircraftAgent {
 public:
  double at[3] = {};
  bool player = false;
  int forgotten = 0;
  bool Position(double out[3]) const override {
    for (int i = 0; i < 3; ++i) out[i] = at[i];
    return true;
  }
  bool AgentIsPlayer() const override { return player; }
  int32_t AgentGetSpeakerRole() const override { return 3; }
  int32_t AgentGetVoice() const override { return 0; }
  // Calls about other agents are ignored. For its own, the agent leaves the list while the check
  // that called it is still running.
  void AgentForget(RadioAgent* agent) override {
    if (agent != this) return;
    ++forgotten;
    AiListRemove(this);
  }
};

TEST(AiTraffic, AStandingAircraftIsRetiredAtTheSecondCheckButNeverThePlayer) {
  // The list keeps pointers to these local objects, so it must be emptied before the test ends.
  Standing still, moving, player, exempt;
  player.player = true;
  AiListAdd(&still);
  AiListAdd(&moving);
  AiListAdd(&player);
  AiListAdd(&exempt)->flags |= kAiListExempt;
  EXPECT_EQ(AiListFirst()->agent, &exempt);  // newest first
  // The first check only samples the new entries.
  AiStuckCheck();
  EXPECT_EQ(still.forgotten, 0);
  // 0.2 m is beyond the 0.1 m limit, so this one passes.
  moving.at[0] = 0.2;
  AiStuckCheck();
  EXPECT_EQ(still.forgotten, 1);
  EXPECT_EQ(moving.forgotten, 0);
  EXPECT_EQ(player.forgotten, 0);
  EXPECT_EQ(exempt.forgotten, 0);
  EXPECT_EQ(AiListCount(), 3);
  // Moving less than 0.1 m since the last check is standing.
  moving.at[0] = 0.25;
  // The comparison is with the last check and not the starting place: from 0.2 to 0.25 is 0.05 m,
  // although the agent is 0.25 m from where it began.
  AiStuckCheck();
  EXPECT_EQ(moving.forgotten, 1);
  AiListRemove(&player);
  AiListRemove(&player);  // no entry: nothing happens
  AiListClear();
  EXPECT_EQ(AiListCount(), 0);
}

TEST(AiTraffic, DistanceIsSquaredBetweenPositions) {
  Standing a, b;
  b.at[0] = 3.0, b.at[1] = 4.0, b.at[2] = 12.0;
  // 9 + 16 + 144 = 169, so height counts too and no root is taken.
  EXPECT_DOUBLE_EQ(AiDistance2(&a, &b), 169.0);
}

}  // namespace
