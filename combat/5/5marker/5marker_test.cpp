#include "5marker/5marker.h"

#include <cmath>

#include <gtest/gtest.h>

#include "0vga/0vga.h"
#include "5explode/5ground_testing.h"

namespace {

class Markers : public groundtest::Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    MarkerTaskTypesInstall();
    MarkersReset();
    Defs("DefineTaskDef(\"RUNWAY1\", \"TASKTYPE_RUNWAY1\", \"\", \"\", 0, \"\");"
         "DefineTaskDef(\"RUNWAY2\", \"TASKTYPE_RUNWAY2\", \"\", \"\", 0, \"\");"
         "DefineTaskDef(\"SP\", \"TASKTYPE_STARTPOINT\", \"\", \"\", 0, \"\");");
  }
};

TEST_F(Markers, RunwaysRegisterTheirLengthUntilTheyEnd) {
  Task* r1 = Make("RUNWAY1", {0, 0, 0});
  Task* r2 = Make("RUNWAY2", {0, 0, 0});
  int32_t value = 0;
  EXPECT_EQ(RunwayAt(0, &value), r1);
  EXPECT_EQ(value, 240000);
  EXPECT_EQ(RunwayAt(1, &value), r2);
  EXPECT_EQ(value, 300000);
  TaskEnd(r1);
  EXPECT_EQ(RunwayAt(0, &value), nullptr);
  // In a game scene a marker clears its own callbacks at its first call.
  Frame();
  EXPECT_EQ(r2->run, nullptr);
  EXPECT_EQ(r2->draw, nullptr);
  Task* sp = Make("SP", {0, 0, 0});
  EXPECT_EQ(sp->priority, 0);
  sp->draw(sp);
  EXPECT_EQ(sp->draw, nullptr);
}

TEST_F(Markers, TheSwitchFlipsOncePerPressOfItsFirstKey) {
  EXPECT_FALSE(MarkerSwitchStep(true, false));  // first key alone
  EXPECT_FALSE(MarkerSwitchStep(true, true));   // held before the second: no edge
  EXPECT_FALSE(MarkerSwitchStep(false, true));
  EXPECT_TRUE(MarkerSwitchStep(true, true));    // pressed with the second held
  EXPECT_TRUE(MarkerSwitchStep(true, true));    // held: no second flip
  EXPECT_TRUE(MarkerSwitchStep(false, true));
  EXPECT_FALSE(MarkerSwitchStep(true, true));
}

TEST_F(Markers, RefuelRingPulsesFromRedToBlue) {
  uint16_t c[17];
  RefuelRingColours(0, c);
  EXPECT_EQ(c[0], PackRgb16(254, 0, 0));
  EXPECT_EQ(c[8], PackRgb16((8 * 254) >> 4, 0, 0));
  EXPECT_EQ(c[16], PackRgb16(0, 0, 0));
  const double pi = 3.14159265358979323846;
  RefuelRingColours(5 * pi, c);  // 0.2 t = pi
  EXPECT_EQ(c[0], PackRgb16(0, 0, 254));
  EXPECT_EQ(c[16], PackRgb16(0, 0, 0));
}

}  // namespace
