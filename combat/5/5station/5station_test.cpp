#include "5station/5station.h"

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "5explode/5explode.h"
#include "5explode/5ground_testing.h"
#include "5sensor/5sensor.h"
#include "5weaptype/5weaptype.h"
#include "5weapon/5weapon.h"
#include "5weapview/5weapview.h"

namespace {

class Stations : public groundtest::Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    ExplodeTaskTypesInstall();
    StationTaskTypesInstall();
    Defs("DefineTaskDef(\"SAM\", \"TASKTYPE_SAMBATTERY\", \"\", \"\", 0, \"\");"
         "DefineTaskDef(\"RADAR\", \"TASKTYPE_RADAR\", \"\", \"\", 0, \"\");"
         "DefineTaskDef(\"EXPLOSION\", \"TASKTYPE_EXPLOSION\", \"\", \"\", 0, \"\");"
         "DefineTaskDef(\"WRECK\", \"TASKTYPE_WRECK\", \"\", \"\", 0, \"\");");
  }
  StationData* D(Task* t) { return static_cast<StationData*>(t->data); }
};

TEST_F(Stations, TwoBlastsOfSixTenthsDestroyAStationAtItsNextRun) {
  groundtest::FakeModel m(300);
  for (bool parked : {false, true}) {
    Task* sam = Make("SAM", {0, 0, 0}, &m.record);
    EXPECT_EQ(D(sam)->kind, 0);
    if (parked) {
      ActiveSetEnabled(true);
      SchedGameTicks = 0;
      StationRun(sam);  // parks
      ASSERT_EQ(sam->priority, 0);
    }
    // Blasts that each add 0.6: a strength found by halving.
    double lo = 0, hi = 1e6;
    for (int i = 0; i < 200; ++i) {
      const double mid = (lo + hi) / 2;
      D(sam)->damage = 0;
      StationDamage(sam, {0, 0, 0}, mid);
      (D(sam)->damage < 0.6 ? lo : hi) = mid;
    }
    D(sam)->damage = 0;
    StationDamage(sam, {0, 0, 0}, hi);
    EXPECT_NEAR(D(sam)->damage, 0.6, 1e-6);
    StationDamage(sam, {0, 0, 0}, hi);
    EXPECT_EQ(D(sam)->damage, 1.0);
    sam->run(sam);  // parked, the sleeping run destroys it as well
    EXPECT_EQ(sam->priority, -1);
    EXPECT_EQ(Count("WRECK"), parked ? 2 : 1);
    ActiveSetEnabled(false);
  }
}

TEST_F(Stations, RadarsTestOnStaggeredTicksAndAnUnknownKindIsFatal) {
  Task* a = Make("RADAR", {0, 0, 0});
  Task* b = Make("RADAR", {0, 0, 0});
  ASSERT_EQ(b->defSerial, a->defSerial + 1);
  int ticksA = 0, ticksB = 0, together = 0;
  for (SchedGameTicks = 0; SchedGameTicks < 64; ++SchedGameTicks) {
    const bool ra = StationRadarTick(a), rb = StationRadarTick(b);
    ticksA += ra, ticksB += rb, together += ra && rb;
  }
  EXPECT_EQ(ticksA, 4);
  EXPECT_EQ(ticksB, 4);
  EXPECT_EQ(together, 0);
  D(a)->kind = 2;
  FatalCatcher catcher;
  try {
    StationRun(a);
    FAIL();
  } catch (const FatalCaught& c) {
    EXPECT_NE(c.message.find("Illegal station type!"), std::string::npos);
  }
}

double g_signature[2] = {1.0, 1.0};
int g_paints = 0;
const double* PlayerSignature(Task*) { return g_signature; }
void PlayerEvent(Task*, const void* message) {
  if (static_cast<const TaskUpdateMessage*>(message)->kind == kUpdateSensorRadar) ++g_paints;
}

TEST_F(Stations, ARadarSeesAndPaintsThePlayerWithinItsRangeAndSignature) {
  WeaponSensorsInit();
  Task* radar = Make("RADAR", {0, 0, 0});
  TaskType type{};
  type.NetState = &PlayerSignature;
  type.LocalEvent = &PlayerEvent;
  TaskDef def{};
  def.type = &type;
  Task* jet = TaskCreate(play_, nullptr, 100, 0);
  jet->player = 0;
  jet->taskDef = &def;
  struct Case {
    Vec at;
    double signature;
    int contact;
  };
  const Case cases[] = {
      {{0, 1000000, -100000}, 1.0, 1},
      {{-3000000, 0, 0}, 1.0, 1},     // any direction: the radar turns to it
      {{0, 0, -3900000}, 1.0, 1},     // straight up
      {{0, 4000000, 0}, 1.0, 0},      // at the range: not below it
      {{0, 1000000, 0}, 0.2, 0},      // too faint
  };
  SchedGameTicks = 16 - radar->defSerial % 16;
  for (const Case& c : cases) {
    jet->position = c.at;
    g_signature[0] = c.signature;
    g_paints = 0;
    ASSERT_TRUE(StationRadarTick(radar));
    EXPECT_EQ(D(radar)->radarContact, c.contact) << c.at.x << " " << c.at.y << " " << c.at.z;
    EXPECT_EQ(g_paints, c.contact);
  }
  jet->taskDef = nullptr;
}

// A SAM battery with its radar near: a hostile jet in its band is taken as
// the target on a 16th tick, and after the battery's first delay (5 to 11 s)
// a missile leaves 4 m above it straight up on a 16th tick; the next waits 20
// to 39 s; three are left. A jet of a side it is not hostile to draws nothing.
// The camera's activation box parks and wakes stations as it moves: a
// battery counts down its delay alike on every tick, parking and waking
// ones among them.
TEST_F(Stations, ParkingAndWakingLeaveTheBatteryTimerAsIfAwake) {
  WeaponSensorsInit();
  WeaponModuleInstall();
  TaskType type{};
  type.NetState = &PlayerSignature;
  TaskDef def{};
  def.type = &type;
  g_signature[0] = 1.0;
  // The timer after 200 ticks, the station always awake or with the box
  // near it for 40 ticks in every 100 and far otherwise.
  auto timer = [&](bool moving) {
    Task* sam = Make("SAM", {0, 0, 0});
    Task* radar = Make("RADAR", {0, 100000, 0});
    sam->side = radar->side = 6;
    sam->defSerial = radar->defSerial = 0;  // the same staggered ticks in both runs
    Task* jet = TaskCreate(play_, nullptr, 100, 0);
    jet->taskDef = &def;
    jet->listMask |= 1u << 3;
    jet->side = 3;
    jet->position = Vec{0, 1000000, -300000};
    Frame();  // the lists
    D(sam)->stores.fireTimer = 300;
    ActiveBox box{};
    ActiveBoxAdd(&box);
    box.radius = 1000.0;
    RandomReset();
    for (int32_t tick = 0; tick < 200; ++tick) {
      SchedGameTicks = 20 + tick;
      box.position = Vec{!moving || tick % 100 < 40 ? 0.0 : 1e9, 0, 0};
      ActiveRecheckAll();
      ActiveSetEnabled(false);
      radar->run(radar);
      ActiveSetEnabled(moving);
      sam->run(sam);
    }
    ActiveSetEnabled(false);
    ActiveBoxRemove(&box);
    const int32_t left = D(sam)->stores.fireTimer;
    TaskEnd(jet);
    TaskEnd(sam);
    TaskEnd(radar);
    Frame();
    return left;
  };
  const int32_t awake = timer(false);
  EXPECT_LT(awake, 300 - 150);
  EXPECT_EQ(timer(true), awake);
}

TEST_F(Stations, ASamBatteryFiresAtAHostileJetOnA16thTickAfterItsDelay) {
  WeaponSensorsInit();
  WeaponModuleInstall();
  WeaponsLiveCountClear();
  Defs("DefineTaskDef(\"SA3\", \"TASKTYPE_SA3\", \"\", \"\", 0, \"\");");
  for (const uint8_t jetSide : {uint8_t(3), uint8_t(5)}) {
    Task* sam = Make("SAM", {0, 0, 0});
    sam->side = 6;
    Task* radar = Make("RADAR", {0, 100000, 0});
    radar->side = 6;
    TaskType type{};
    type.NetState = &PlayerSignature;
    TaskDef def{};
    def.type = &type;
    Task* jet = TaskCreate(play_, nullptr, 100, 0);
    jet->taskDef = &def;
    jet->listMask |= 1u << 3;
    jet->side = jetSide;
    jet->position = Vec{0, 1000000, -300000};
    g_signature[0] = 1.0;
    const int32_t delay = D(sam)->stores.fireTimer;
    EXPECT_EQ(StoresCount(&D(sam)->stores, 8), 4);
    int32_t launched = -1;
    for (int i = 0; i < 400 && launched < 0; ++i) {
      Frame();
      if (WeaponsLiveCount() > 0) launched = SchedGameTicks - 1;
    }
    if (jetSide == 5) {
      EXPECT_EQ(launched, -1);
      EXPECT_EQ(StoresCount(&D(sam)->stores, 8), 4);
    } else {
      ASSERT_GE(launched, delay);
      EXPECT_LE(launched, delay + 32);
      EXPECT_EQ(((launched + sam->defSerial) & 15), 0);
      EXPECT_EQ(StoresCount(&D(sam)->stores, 8), 3);
      EXPECT_GE(D(sam)->stores.fireTimer, 20 * 30 - 1);
      EXPECT_LE(D(sam)->stores.fireTimer, 39 * 30);
      Task* missile = Find("SA3");
      ASSERT_NE(missile, nullptr);
      EXPECT_NEAR(missile->position.z, -400.0, 1.0);  // 4 m up (and a tick of motor)
      EXPECT_EQ(missile->orientation.m[2][2], -1.0);  // nose straight up
      TaskEnd(missile);
    }
    TaskEnd(jet);
    TaskEnd(sam);
    TaskEnd(radar);
    Frame();
    WeaponsLiveCountClear();
  }
}

}  // namespace
