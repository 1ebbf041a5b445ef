#include "5station/5station.h"

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "5explode/5explode.h"
#include "5explode/5ground_testing.h"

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
    if (parked) {
      ActiveSetEnabled(true);
      SchedGameTicks = 0;
      StationRun(sam);  // parks
      ASSERT_NE(sam->priority, -1);
      sam->run(sam);    // the sleeping run destroys it as well
    } else {
      StationRun(sam);
    }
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

}  // namespace
