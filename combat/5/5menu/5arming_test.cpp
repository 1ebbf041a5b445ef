#include "5menu/5arming.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "0task/0task.h"
#include "5planetype/5planetype.h"
#include "5session/5session.h"

namespace {

// The stores of the one fake aircraft the hooks act on.
struct FakeAircraft {
  std::map<int32_t, int32_t> slots;
  double fuel = -1.0;
  PlaneType type{};
};
FakeAircraft* g_fake = nullptr;

const ArmingAircraftHooks kHooks{
    [](Task*) -> const PlaneType* { return &g_fake->type; },
    [](Task*, int32_t slot) { g_fake->slots.erase(slot); },
    [](Task*, int32_t slot, int32_t key) { g_fake->slots[slot] = key; },
    [](Task*, double kg) { g_fake->fuel = kg; },
};

void PlayerInit(Task* t) { t->player = 0; }

class Arming : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<Session>();
    SessionDefaults(session_.get());
    SessionSetForTests(session_.get());
    session_->nCurrentPlayer = 0;
    session_->players[0].used = 1;
    session_->players[0].plane = 1;
    session_->gameMode = 1;
    fake_ = std::make_unique<FakeAircraft>();
    g_fake = fake_.get();
    fake_->type.fuelCapacity = 8000.0;
    fake_->type.stationCount = 9;
    fake_->type.loadoutCount = 2;
    const int32_t quick[9] = {1, 6, 0, 0, 0, 7, 0, 5, 5}, scenario[9] = {1, 14, 14, 23, 0, 15, 15, 0, 0};
    for (int k = 0; k < 9; ++k) fake_->type.loadouts[0][k] = quick[k], fake_->type.loadouts[1][k] = scenario[k];
    ArmingSetAircraftHooks(&kHooks);
    TaskPoolInit();
    for (int32_t layout = 0; layout < 2; ++layout)
      for (int32_t j = 0; j < kArmingPylons; ++j) ArmingLayout(layout)[j].loaded = nullptr;
    ArmingLayoutSelect();
    ArmingCheck(nullptr, nullptr);
  }
  void TearDown() override {
    TaskPoolInit();
    ArmingSetAircraftHooks(nullptr);
    SessionSetForTests(nullptr);
    g_fake = nullptr;
  }
  static ArmingPylon* Pylon(int32_t j) { return &ArmingGet().pylons[j]; }
  static const ArmingEntry* Entry(int32_t i) { return ArmingCatalogueAt(i); }
  void Load(int32_t j, int32_t entry) {
    ASSERT_EQ(ArmingCheck(Pylon(j), Entry(entry)), 1) << j << " " << entry;
    Pylon(j)->loaded = Entry(entry);
    ArmingCheck(nullptr, nullptr);
  }
  Task* MakePlayer() {
    Task* t = TaskCreate(nullptr, &PlayerInit, 10, 0);
    TaskRunFrame();  // the lists that find it are rebuilt on a tick
    return t;
  }
  std::unique_ptr<Session> session_;
  std::unique_ptr<FakeAircraft> fake_;
};

TEST_F(Arming, TheCatalogueKeepsItsOrderAndFindsByKey) {
  EXPECT_STREQ(Entry(0)->name, "AIM-120C AMRAAM");
  EXPECT_EQ(Entry(9)->key, kArmingRocketPodKey);
  EXPECT_EQ(ArmingCatalogueAt(10), nullptr);
  EXPECT_EQ(ArmingCatalogueAt(-1), nullptr);
  EXPECT_EQ(ArmingCatalogueFind(23), Entry(3));
  EXPECT_EQ(ArmingCatalogueFind(1), nullptr);  // the gun is no catalogue entry
  EXPECT_EQ(ArmingCatalogueFind(0), nullptr);
  EXPECT_STREQ(Entry(4)->description, Entry(3)->description);
  // The rocket pod's weight is its 19 rockets'.
  EXPECT_NEAR(ArmingWeaponWeight(Entry(9)), 19 * 11.93730527270774, 1e-9);
}

TEST_F(Arming, TheLayoutFollowsTheAircraftChoice) {
  struct Case {
    int32_t plane, layout, frame;
    double maxLoad, fullFuel;
    int32_t pylon0x;
  } cases[] = {{1, 0, 0, 6804.264, 8165.117, 202}, {0, 1, 1, 5987.752, 6804.264, 190}, {7, 1, 1, 5987.752, 6804.264, 190}};
  for (const Case& c : cases) {
    session_->players[0].plane = c.plane;
    ArmingLayoutSelect();
    EXPECT_EQ(ArmingGet().layout, c.layout) << c.plane;
    EXPECT_EQ(ArmingGet().aircraftFrame, c.frame) << c.plane;
    EXPECT_DOUBLE_EQ(ArmingGet().maxLoad, c.maxLoad) << c.plane;
    EXPECT_DOUBLE_EQ(ArmingGet().fullFuel, c.fullFuel) << c.plane;
    EXPECT_EQ(ArmingGet().pylons[0].x, c.pylon0x) << c.plane;
  }
}

TEST_F(Arming, FuelLoadToBarAndBack) {
  // 10 % gives -12 by integer division (the bar's own clamp brings it to 0),
  // and the bar at 0 stores 20.
  session_->players[0].fuelLoad = 10;
  ArmingLayoutSelect();
  EXPECT_EQ(ArmingGet().fuelBar, -12);
  EXPECT_EQ(ArmingFuelLoadOf(0), 20);
  EXPECT_EQ(ArmingFuelLoadOf(100), 100);
  EXPECT_EQ(ArmingFuelBarOf(100), 100);
  session_->players[0].fuelLoad = 250;  // out of range: clamped first
  ArmingLayoutSelect();
  EXPECT_EQ(session_->players[0].fuelLoad, 100);
  EXPECT_EQ(ArmingGet().fuelBar, 100);
}

TEST_F(Arming, TheLoadRule) {
  // Pylon 6 holds 453 kg: a JDAM-3 of 907 kg is refused, a JDAM-3 of 453 kg fits.
  EXPECT_EQ(ArmingCheck(Pylon(6), Entry(3)), 0);
  EXPECT_EQ(ArmingGet().dropAllowed, 0);
  EXPECT_EQ(ArmingCheck(Pylon(6), Entry(4)), 1);
  // The rocket pod stays out of the weapons bay.
  for (int j = 0; j < 4; ++j) EXPECT_EQ(ArmingCheck(Pylon(j), Entry(9)), 0) << j;
  for (int j = 4; j < 8; ++j) EXPECT_EQ(ArmingCheck(Pylon(j), Entry(9)), 1) << j;
  EXPECT_EQ(ArmingCheck(Pylon(0), nullptr), 0);
}

TEST_F(Arming, ReplacingAWeaponCountsOnlyTheNewWeight) {
  // Six GBU-31 of 907 kg and two 453 kg stores: 6350 of the X-35B's 6804 kg.
  for (int j = 0; j < 6; ++j) Load(j, 3);
  Load(6, 4);
  Load(7, 4);
  EXPECT_NEAR(ArmingGet().total, 6 * 907.2352007257882 + 2 * 453.6176003628941, 1e-6);
  // Another 907 kg store on top would make 7258 kg; in place of one it is
  // 6350 again and allowed.
  EXPECT_EQ(ArmingCheck(Pylon(0), Entry(3)), 1);
  // A weapon that does not fit the load is refused: the X-32B carries 5988 kg.
  session_->players[0].plane = 0;
  ArmingLayoutSelect();
  ArmingCheck(nullptr, nullptr);
  for (int j = 0; j < 6; ++j) Load(j, 3);
  EXPECT_EQ(ArmingCheck(Pylon(6), Entry(4)), 1);   // 5896
  Pylon(6)->loaded = Entry(4);
  ArmingCheck(nullptr, nullptr);
  EXPECT_EQ(ArmingCheck(Pylon(7), Entry(4)), 0);   // 6350
  EXPECT_EQ(ArmingCheck(Pylon(6), Entry(4)), 1);   // replaced: 5896 again
}

TEST_F(Arming, TotalsAndSignature) {
  EXPECT_STREQ(ArmingGet().radar, "Radar signature: Low");
  Load(0, 0);
  Load(3, 1);
  EXPECT_STREQ(ArmingGet().radar, "Radar signature: Low");
  EXPECT_NEAR(ArmingGet().total, 151.9618961215695 + 85.73372646858698, 1e-9);
  for (int j : {4, 6, 7}) {
    Load(j, 1);
    EXPECT_STREQ(ArmingGet().radar, "Radar signature: High") << j;
    Pylon(j)->loaded = nullptr;
    ArmingCheck(nullptr, nullptr);
    EXPECT_STREQ(ArmingGet().radar, "Radar signature: Low") << j;
  }
  EXPECT_STRNE(ArmingGet().load, "");
}

TEST_F(Arming, ApplyWritesTheConfigurationAndTheStores) {
  Load(0, 0);
  Load(5, 9);
  ArmingApply();  // no aircraft yet: the pilot record only
  EXPECT_TRUE(fake_->slots.empty());
  const int32_t want[9] = {1, 14, 0, 0, 0, 0, 26, 0, 0};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(session_->players[0].weaponConfig[k], want[k]) << k;
  MakePlayer();
  fake_->slots[12] = 7;  // whatever it carried goes
  ArmingApply();
  EXPECT_EQ(fake_->slots, (std::map<int32_t, int32_t>{{0, 1}, {1, 14}, {6, 26}}));
}

TEST_F(Arming, PlayerAircraftArmFollowsTheModeAndTheAircraft) {
  MakePlayer();
  PlayerRecord& p = session_->players[0];
  const int32_t cfg[9] = {1, 15, 0, 23, 0, 0, 0, 24, 0};
  std::memcpy(p.weaponConfig, cfg, sizeof cfg);
  p.fuelLoad = 50;
  // A scenario in an X-35B: the pilot's own configuration and fuel.
  PlayerAircraftArm();
  EXPECT_TRUE(ArmingSelectable());
  EXPECT_EQ(fake_->slots, (std::map<int32_t, int32_t>{{0, 1}, {1, 15}, {3, 23}, {7, 24}}));
  EXPECT_DOUBLE_EQ(fake_->fuel, 4000.0);
  // The quick start: the type's first loadout, ARM PLANE not offered, fuel untouched.
  fake_->fuel = -1.0;
  session_->gameMode = 3;
  PlayerAircraftArm();
  EXPECT_FALSE(ArmingSelectable());
  EXPECT_EQ(fake_->slots, (std::map<int32_t, int32_t>{{0, 1}, {1, 6}, {5, 7}, {7, 5}, {8, 5}}));
  EXPECT_DOUBLE_EQ(fake_->fuel, -1.0);
  // Another aircraft in a scenario: the type's second loadout.
  session_->gameMode = 1;
  p.plane = 5;
  PlayerAircraftArm();
  EXPECT_FALSE(ArmingSelectable());
  EXPECT_EQ(fake_->slots,
            (std::map<int32_t, int32_t>{{0, 1}, {1, 14}, {2, 14}, {3, 23}, {5, 15}, {6, 15}}));
}

}  // namespace
