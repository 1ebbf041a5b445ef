#include "5warn/5warn.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "5plane/5plane_testing.h"

#include "2world/2world_testing.h"
#include "5planetype/5planetype_testing.h"

#include "0task/0task.h"
#include "platform/trace.h"
#include "5ai/5ai.h"
#include "5play/5play.h"
#include "5plane/5plane.h"
#include "5session/5session.h"
#include "5weapon/5weapon.h"
#include "5weaptype/5weaptype.h"
#include "5weapview/5weapview.h"

namespace {

// The spoken calls go to the trace (the radio's stand-in): this binary writes
// its trace to a file of its own process, opened on the first line.
std::string TracePath() { return "/tmp/5warn_test_trace_" + std::to_string(getpid()) + ".txt"; }
const bool kTraceSet = [] {
  setenv("PLATFORM_TRACE", TracePath().c_str(), 1);
  std::atexit([] { std::remove(TracePath().c_str()); });
  return true;
}();

std::vector<int64_t> CallTicks(const char* call) {
  platform::TraceFlush();
  std::ifstream in(TracePath());
  std::vector<int64_t> ticks;
  std::string line;
  while (std::getline(in, line))
    if (line.find(std::string("\"") + call + "\"") != std::string::npos) ticks.push_back(std::stoll(line));
  return ticks;
}

void InitX32(Task* t) { PlaneTaskInit(t, "X32", ""); }

int32_t TypeNamed(const char* name) {
  for (int32_t i = 0; i < 28; ++i)
    if (std::string(WeaponTypeGet(i).name) == name) return i;
  return -1;
}

// A computer pilot's X32 and the player's, with missiles fired at them.
class Warnings : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = AircraftTestStart(kAircraftTestWeapons | kAircraftTestFlatWorld);
    session_->eDifficulty = 4;
    WarningsReset();
    WeaponModuleInstall();
    WeaponsLiveCountClear();
    scene_ = TaskCreate(nullptr, nullptr, 100, 0);
    PlaySetTaskForTests(scene_);
    SchedGameTicks = 1;
    jet_ = TaskCreate(nullptr, &InitX32, 5000, 0);
    jet_->player = kPlayerComputer;
    jet_->side = SIDE_ENEMY;
    jet_->position = Vec{0.0, 0.0, -300000.0};
    d_ = PlaneData(jet_);
  }
  void TearDown() override {
    TaskEnd(scene_);
    PlaySetTaskForTests(nullptr);
    TaskPoolInit();
    WeaponsLiveCountClear();
    SessionSetForTests(nullptr);
  }
  // A missile of that type at `range` cm south of the jet, fired by a launcher
  // `fromLauncher` cm behind it.
  Task* Fire(const char* type, double range, double fromLauncher) {
    Task* launcher = TaskCreate(nullptr, nullptr, 100, 0);
    launcher->position = Vec{0.0, -range - fromLauncher, -300000.0};
    const Vec at{0.0, -range, -300000.0};
    Task* m = WeaponLaunch(launcher, TypeNamed(type), -1.0, at, Vec{0, 1, 0}, Vec{0, 800, 0}, jet_,
                           nullptr, 0);
    // The weapon list is rebuilt at the start of a frame; these tests run no frame.
    if (m) TaskLists.list[8][TaskLists.listCount[8]++] = m;
    return m;
  }
  std::unique_ptr<Session> session_;
  Task* scene_ = nullptr;
  Task* jet_ = nullptr;
  AircraftData* d_ = nullptr;
};

}  // namespace

TEST_F(Warnings, AMissileNearItsLauncherIsNotYetIncoming) {
  Task* m = Fire("ARCHER", 100000.0, 40000.0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WarnIncomingRange(jet_), 0.0);
  m->position.y += 20000.0;  // 600 m from its launcher
  EXPECT_NEAR(WarnIncomingRange(jet_), 80000.0, 1.0);
}

TEST_F(Warnings, EachMissileIsAnnouncedOnceToThePlayer) {
  jet_->player = uint8_t(TaskLocalMachine);
  Task* first = Fire("ARCHER", 200000.0, 60000.0);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(WarnIncomingMissile(jet_, WarnIncomingRange(jet_)));
  EXPECT_EQ(*WeaponWarnedFlag(first), 1);
  // A nearer second missile: its own call.
  Task* second = Fire("ADDER", 100000.0, 60000.0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(*WeaponWarnedFlag(second), 0);
  WarnIncomingMissile(jet_, WarnIncomingRange(jet_));
  EXPECT_EQ(*WeaponWarnedFlag(second), 1);
}

TEST_F(Warnings, TheBeepQuickensAsTheMissileCloses) {
  const struct {
    double distance;
    int32_t interval;
  } cases[] = {{499999.0, 14}, {250000.0, 9}, {1.0, 3}};
  Fire("ARCHER", 200000.0, 60000.0);
  for (const auto& c : cases) {
    d_->timers[kTimerMissileBeep] = 0;
    WarnIncomingMissile(jet_, c.distance);
    EXPECT_EQ(d_->timers[kTimerMissileBeep], c.interval) << c.distance;
  }
}

TEST_F(Warnings, DecoysMatchTheSeeker) {
  const struct {
    const char* missile;
    int32_t chaff, flares;
    int32_t pressed;  // 0 none
  } cases[] = {
      {"ARCHER", 10, 10, kAiFlare},  // infrared
      {"ARCHER", 10, 0, 0},          // infrared, no flares: no chaff either
      {"ADDER", 10, 10, kAiChaff},   // radar
      {"ADDER", 0, 10, 0},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    Fire(c.missile, 100000.0, 60000.0);
    d_->stores.chaff = c.chaff;
    d_->stores.flares = c.flares;
    // Skill 1: every 8 ticks.
    SchedGameTicks = 8 - (jet_->defSerial & 7);
    std::memset(d_->controls.commands, 0, sizeof d_->controls.commands);
    EXPECT_EQ(WarnDecoy(jet_, 100000.0), c.pressed != 0) << c.missile << c.chaff << c.flares;
    EXPECT_EQ(d_->controls.commands[kAiFlare], c.pressed == kAiFlare ? 1 : 0);
    EXPECT_EQ(d_->controls.commands[kAiChaff], c.pressed == kAiChaff ? 1 : 0);
  }
}

TEST_F(Warnings, TheBreakTurnGoesSidewaysAtTheAircraftsHeight) {
  Fire("ARCHER", 100000.0, 60000.0);
  ASSERT_TRUE(WarnDefenceTurn(jet_, 100000.0));
  EXPECT_NEAR(VecDistance(d_->pilot.steeringPoint, jet_->position), 100000.0, 1e-6);
  EXPECT_EQ(d_->pilot.steeringPoint.z, jet_->position.z);
  // Out of reach for this pilot: 1.5 km + 5 km x skill.
  EXPECT_FALSE(WarnDefenceTurn(jet_, 660000.0));
}

TEST_F(Warnings, FuelEndurance) {
  d_->fuel = 1000.0;
  const double perTick = d_->planeType->fuelPerHour / 108000.0;
  EXPECT_TRUE(PlaneFuelBelow(jet_, 1000.0 / perTick + 1.0));
  EXPECT_FALSE(PlaneFuelBelow(jet_, 1000.0 / perTick - 1.0));
}

// The damage warning of any aircraft (a wingman's cry) is raised once per
// rise of its total damage, not while it stays, and again after a repair.
TEST_F(Warnings, TheDamageWarningIsRaisedOncePerRise) {
  EXPECT_FALSE(WarnDamage(jet_));
  d_->damage.part[2] = 0.25;
  EXPECT_TRUE(WarnDamage(jet_));
  EXPECT_FALSE(WarnDamage(jet_));
  d_->damage.part[0] = 0.1;
  EXPECT_TRUE(WarnDamage(jet_));
  d_->damage = DamageParts{};
  EXPECT_FALSE(WarnDamage(jet_));
  d_->damage.part[2] = 0.05;
  EXPECT_TRUE(WarnDamage(jet_));
  EXPECT_FALSE(WarnDamage(nullptr));
}

TEST_F(Warnings, TheDamageCallComesAtMostEverySixtyTicks) {
  ASSERT_TRUE(kTraceSet && platform::TraceEnabled());
  jet_->player = uint8_t(TaskLocalMachine);
  const size_t before = CallTicks("C_DAMAGE").size();
  for (int32_t tick = 1; tick <= 200; ++tick) {
    SchedGameTicks = tick;
    SchedTicksRun = tick;  // the trace lines' count
    d_->damage.part[1] += 0.001;  // rising every tick
    WarnDamageCall(jet_);
  }
  std::vector<int64_t> calls = CallTicks("C_DAMAGE");
  calls.erase(calls.begin(), calls.begin() + int64_t(before));
  ASSERT_EQ(calls.size(), 4u);  // ticks 1, 62, 123, 184
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i] - calls[i - 1], 60);
  // Repaired (less damage): no call, and the next rise is called again once the timer allows.
  d_->damage = DamageParts{};
  SchedGameTicks = 300;
  WarnDamageCall(jet_);
  d_->damage.part[1] = 0.5;
  WarnDamageCall(jet_);
  EXPECT_EQ(CallTicks("C_DAMAGE").size(), before + 5);
}
