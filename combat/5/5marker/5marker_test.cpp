/*
 * Tests the markers in a ground scene and the refuel ring through a view set up by hand. The
 * ring's line drawer is replaced by a recorder, so its segments are checked as numbers, without
 * reading the screen. Switch steps and ring colours are called directly with chosen key states and
 * times. The fixtures build on each other: the scene, then the marker types and definitions, then
 * the view.
 */
#include "5marker/5marker.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "0task/0task.h"
#include "0vga/0vga.h"
#include "3colour/3colour.h"
#include "3view/3view.h"
#include "5explode/5ground_testing.h"

namespace {

class Markers : public groundtest::Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    // The types are installed before the definitions below name them.
    MarkerTaskTypesInstall();
    // The shown flag and the key state are globals and would otherwise carry over from the test
    // before.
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
  // The entry is emptied in place: slot 0 is vacant although the second runway was registered
  // after it.
  EXPECT_EQ(RunwayAt(0, &value), nullptr);
  // In a game scene a marker clears its own callbacks at its first call.
  Frame();
  EXPECT_EQ(r2->run, nullptr);
  EXPECT_EQ(r2->draw, nullptr);
  Task* sp = Make("SP", {0, 0, 0});
  EXPECT_EQ(sp->priority, 0);
  // Calling draw directly shows that the start point clears its own pointer without a run
  // callback.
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
  // Entry 8 has half the weight: (8 * 254) >> 4 = 127.
  EXPECT_EQ(c[8], PackRgb16((8 * 254) >> 4, 0, 0));
  EXPECT_EQ(c[16], PackRgb16(0, 0, 0));
  const double pi = 3.14159265358979323846;
  RefuelRingColours(5 * pi, c);  // 0.2 t = pi
  EXPECT_EQ(c[0], PackRgb16(0, 0, 254));
  EXPECT_EQ(c[16], PackRgb16(0, 0, 0));
}

struct RingSegment {
  int32_t x0, y0, x1, y1;
  double i0, i1;
};
std::vector<RingSegment> g_ring;
// Stands in for the line drawer and leaves the colours out, since the pulse test covers them.
void RecordRing(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double i0, double i1, const uint16_t*) {
  g_ring.push_back({x0, y0, x1, y1, i0, i1});
}

class Ring : public Markers {
 protected:
  void SetUp() override {
    Markers::SetUp();
    // ViewProjection is shared by the whole program, so it is saved here and put back in TearDown.
    saved_ = ViewProjection;
    ViewProjection.cameraPosition = Vec{0, 0, 0};
    // With the identity orientation and the eye at the origin, view depth is simply world z.
    ViewProjection.cameraOrientation = Matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0};
    ViewProjection.scaleX = ViewProjection.scaleY = 478;
    ViewProjection.widthMinusOne = 639, ViewProjection.heightMinusOne = 479;
    MarkerSetRingLineDraw(&RecordRing);
    g_ring.clear();
  }
  void TearDown() override {
    // Null restores the normal line drawer, so that later tests do not write to the recorder.
    MarkerSetRingLineDraw(nullptr);
    ViewProjection = saved_;
    Markers::TearDown();
  }
  ViewProjectionRecord saved_{};
};

TEST_F(Ring, AWholeRingInFrontDrawsTwoHundredSegmentsWithAlternatingShade) {
  RefuelRingDrawAt(Vec{0, 0, 100000}, 0, 0);
  ASSERT_EQ(g_ring.size(), 200u);
  EXPECT_DOUBLE_EQ(g_ring[0].i0, 1 - 0.35 * 0.5);  // point 1: cos(pi / 2) = 0
  EXPECT_DOUBLE_EQ(g_ring[0].i1, 0.65);            // point 0: cos 0 = 1, the dimmest
  EXPECT_DOUBLE_EQ(g_ring[1].i0, 1.0);             // point 2: cos pi = -1, the brightest
  // The closing segment joins point 0 to point 199.
  EXPECT_EQ(g_ring[199].x0, g_ring[0].x1);
  // Recorded segment 198 runs from point 199 to point 198, so its first end must meet the closing
  // segment.
  EXPECT_EQ(g_ring[199].x1, g_ring[198].x0);
  EXPECT_DOUBLE_EQ(g_ring[199].i0, 0.65);
  for (const RingSegment& r : g_ring) {  // within 5000 at 100,000 of 478: about 24 pixels
    // The centre is 639 / 2 = 319 and 479 / 2 = 239.
    EXPECT_NEAR(r.x0, 319, 30);
    EXPECT_NEAR(r.y0, 239, 30);
  }
}

TEST_F(Ring, OnlySegmentsWithBothEndsInFrontAreDrawn) {
  // Round the eye: about half the points lie behind it, some exactly at depth 0
  // would have divided by zero.
  RefuelRingDrawAt(Vec{0, 0, 0}, 0, 0);
  // Bounds rather than an exact count, as the number depends on where the curve crosses the eye's
  // plane.
  EXPECT_GT(g_ring.size(), 0u);
  EXPECT_LT(g_ring.size(), 200u);
  g_ring.clear();
  RefuelRingDrawAt(Vec{0, 0, -100000}, 0, 0);  // wholly behind
  EXPECT_TRUE(g_ring.empty());
}

TEST_F(Markers, TheSunGlowStandsFarAlongTheSun) {
  Task* t = TaskCreate(nullptr, &SunGlowTaskInit, 5000, (1 << 30) - 200);
  ASSERT_NE(t, nullptr);
  Vec sun;
  // The expected place is computed from the same light setting that the task reads.
  LightSettingAt(&sun, Light);
  EXPECT_DOUBLE_EQ(t->position.x, sun.x * 2097152.0);
  EXPECT_DOUBLE_EQ(t->position.z, sun.z * 2097152.0);
  EXPECT_NE(t->draw, nullptr);
  EXPECT_NE(t->run, nullptr);
  TaskEnd(t);
}

}  // namespace
