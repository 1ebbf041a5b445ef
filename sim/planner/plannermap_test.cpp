/*
 * Tests the planner's map state together with the configuration and plan code it calls, without
 * drawing. That state outlives a single test, so the fixture rebuilds it each time: a 640 by 480
 * view with scales 1, 2 and 4, no track, and a route holding only a start at airport 0 on the
 * world origin. The tests then edit the route, zoom, record a track or parse text, and read the
 * results back through the public functions.
 */
#include "planner/plannermap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/config.h"

namespace {

class PlannerMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    const float zoom[3] = {1.0f, 2.0f, 4.0f};
    config_set_values("reg_fbo_map_zoom", kConfigFloat, zoom, 3);
    *MapViewCurrent() = MapView{};
    // One map unit a kilometre, north up.
    const float t[3][2] = {{0.001f, 0.0f}, {0.0f, -0.001f}, {320.0f, 240.0f}};
    // Set before PlannerReset, which keeps the transform. The last row puts the world origin at
    // the screen's centre, and the negative y factor turns north upwards.
    std::memcpy(MapViewCurrent()->transform, t, sizeof t);
    PlannerReset();
    // The route is not part of PlannerReset, so it is emptied separately before the new start goes
    // in.
    PlannerRouteForget();
    MapTrackReset(0);
    const float start[3] = {0, 0, 0};
    PlannerRouteStart(start, 0);
  }
  void TearDown() override { config_term(); }
  static void Add(float x, float y, int airport = -1) {
    const float p[3] = {x, y, 0};
    PlannerAddPoint(p, airport);
  }
};

TEST_F(PlannerMapTest, RouteHoldsTwentyOnePointsAndNoMore) {
  // Asks for 24 points; 20 fit beside the start, so the last one kept is at x = 20000.
  for (int i = 1; i < 25; ++i) Add(float(i) * 1000.0f, 0.0f);
  EXPECT_EQ(PlannerRouteCount(), kPlannerMaxPoints);
  const float p[3] = {1, 2, 0};
  EXPECT_FALSE(PlannerAddPoint(p, -1));
  EXPECT_EQ(PlannerRoutePoint(20)->pos[0], 20000.0f);
}

TEST_F(PlannerMapTest, LegsCarryKindAirportDistanceAndCourse) {
  // 18288 / 1828.8 = 10, so the expected distance is a whole number.
  Add(0.0f, 18288.0f);          // 10 NM north
  Add(18288.0f, 18288.0f, 1);   // 10 NM east, at airport 1
  ASSERT_EQ(PlannerRouteCount(), 3);
  EXPECT_EQ(PlannerRouteLeg(0)->kind, kPlanPointAirport);
  EXPECT_EQ(PlannerRouteLeg(0)->airport, 0);
  EXPECT_EQ(PlannerRouteLeg(1)->kind, kPlanPointMap);
  EXPECT_EQ(PlannerRouteLeg(1)->airport, -1);
  EXPECT_EQ(PlannerRouteLeg(1)->distance, 10);
  EXPECT_EQ(PlannerRouteLeg(1)->course, 0);
  EXPECT_EQ(PlannerRouteLeg(2)->kind, kPlanPointAirport);
  EXPECT_EQ(PlannerRouteLeg(2)->airport, 1);
  EXPECT_EQ(PlannerRouteLeg(2)->course, 90);
}

TEST_F(PlannerMapTest, DeletingAMiddlePointMovesTheRestDown) {
  Add(1000, 0);
  Add(2000, 0);
  Add(3000, 0, 2);
  EXPECT_FALSE(PlannerDeletePoint(0));  // the start stays
  ASSERT_TRUE(PlannerDeletePoint(2));
  ASSERT_EQ(PlannerRouteCount(), 3);
  EXPECT_EQ(PlannerRoutePoint(1)->pos[0], 1000.0f);
  EXPECT_EQ(PlannerRoutePoint(2)->pos[0], 3000.0f);
  EXPECT_EQ(PlannerRouteLeg(2)->airport, 2);
  // The leg now runs from x = 1000 to 3000. Its length before the delete was 1000 m, which
  // truncates to 0, so a 1 here proves the recompute.
  EXPECT_EQ(PlannerRouteLeg(2)->distance, int(2000 / 1828.8));
  EXPECT_EQ(PlannerRoutePoint(3), nullptr);
}

TEST_F(PlannerMapTest, DestinationRemovesThePointsAfterIt) {
  for (int i = 1; i < 5; ++i) Add(float(i) * 1000.0f, 0.0f, i);
  PlannerVisit(2, 2);
  EXPECT_EQ(PlannerRouteCount(), 3);
  EXPECT_EQ(PlannerDestination(), 2);
  Add(9000, 0);  // a new point takes the destination away
  EXPECT_EQ(PlannerDestination(), -1);
  // The two visit choices go to different points, and neither removes any.
  PlannerVisit(1, 0);
  PlannerVisit(2, 1);
  EXPECT_EQ(PlannerRouteLeg(1)->stopOver, 1);
  EXPECT_EQ(PlannerRouteLeg(2)->pattern, 1);
  EXPECT_EQ(PlannerRouteLeg(2)->patternAltitude, 1500);
}

TEST_F(PlannerMapTest, DropOnAnAirportMakesAnAirportPoint) {
  Add(1000, 0);
  const float at[3] = {5000, 5000, 0};
  // From the origin to (5000, 5000) both differences are equal, hence the course of 45.
  PlannerMovePoint(1, at, 3);
  EXPECT_EQ(PlannerRouteLeg(1)->kind, kPlanPointAirport);
  EXPECT_EQ(PlannerRouteLeg(1)->airport, 3);
  EXPECT_EQ(PlannerRouteLeg(1)->pos[1], 5000.0f);
  EXPECT_EQ(PlannerRouteLeg(1)->course, 45);
}

TEST_F(PlannerMapTest, ClearKeepsTheStartAndResetsTheView) {
  Add(1000, 0);
  MapViewCurrent()->flags = 3;
  // Leaves level 0 first, so that the clear has a level to reset.
  MapZoom(1, 320, 240);
  PlannerClearRoute();
  EXPECT_EQ(PlannerRouteCount(), 1);
  EXPECT_EQ(MapViewCurrent()->level, 0);
  EXPECT_EQ(MapViewCurrent()->flags, 0);
  EXPECT_EQ(PlannerRouteLeg(0)->kind, kPlanPointAirport);
}

TEST_F(PlannerMapTest, ScreenAndWorldAreInverse) {
  const float w[3] = {12000, -7000, 0};
  float s[2], back[3];
  MapWorldToScreen(s, w);
  // 12000 * 0.001 + 320 = 332, and -7000 * -0.001 + 240 = 247.
  EXPECT_FLOAT_EQ(s[0], 332.0f);
  EXPECT_FLOAT_EQ(s[1], 247.0f);
  MapScreenToWorld(back, s[0], s[1]);
  // Half a metre of tolerance covers float rounding; it is 0.0005 of a pixel at this scale.
  EXPECT_NEAR(back[0], 12000.0f, 0.5f);
  EXPECT_NEAR(back[1], -7000.0f, 0.5f);
  const float offset[2] = {5.0f, -3.0f};
  // No reset follows: the next conversion must pick up the offset by itself, moving the point by 5
  // and -3.
  config_set_values("reg_fbo_map_offset", kConfigFloat, offset, 2);
  MapWorldToScreen(s, w);
  EXPECT_FLOAT_EQ(s[0], 337.0f);
  EXPECT_FLOAT_EQ(s[1], 244.0f);
}

TEST_F(PlannerMapTest, ZoomAtTheRightEdgeClampsAndZoomOutRestores) {
  MapZoom(1, 639, 240);
  const MapView& v = *MapViewCurrent();
  EXPECT_EQ(v.level, 1);
  EXPECT_EQ(v.scrollX, 640 - 1280);  // the picture's right edge on the screen's
  // y is not clamped: 240 becomes 480 in the doubled picture, and 240 - 480 = -240 lies within
  // -480 to 0.
  EXPECT_EQ(v.scrollY, -240);
  const int16_t x1 = v.scrollX, y1 = v.scrollY;
  // Aims at another place so that level 2 has its own scroll, and the way back must restore the
  // saved one.
  MapZoom(1, 100, 100);
  EXPECT_EQ(v.level, 2);
  MapZoom(-1, 0, 0);
  EXPECT_EQ(v.level, 1);
  EXPECT_EQ(v.scrollX, x1);
  EXPECT_EQ(v.scrollY, y1);
  MapZoom(-1, 0, 0);
  EXPECT_EQ(v.level, 0);
  EXPECT_EQ(v.scrollX, 0);
  EXPECT_EQ(v.scrollY, 0);
  // A further zoom out at level 0 must change nothing.
  MapZoom(-1, 0, 0);
  EXPECT_EQ(v.level, 0);
}

TEST_F(PlannerMapTest, FullTrackHalves) {
  MapTrackReset(kTrackStart);
  for (int i = 0; i < 500; ++i) {
    const float p[3] = {float(i), 0, 0};
    MapTrackAdd(p);
  }
  EXPECT_EQ(MapTrackCount(), 500);
  const float p[3] = {1000, 0, 0};
  // The 501st point thins the track to the 250 even-numbered ones, then joins them as number 250,
  // making 251.
  MapTrackAdd(p);
  EXPECT_EQ(MapTrackCount(), 251);
  EXPECT_EQ(MapTrackPoint(1)[0], 2.0f);
  EXPECT_EQ(MapTrackPoint(249)[0], 498.0f);
  EXPECT_EQ(MapTrackPoint(250)[0], 1000.0f);
  // With capacity zero, adding is ignored.
  MapTrackReset(0);
  MapTrackAdd(p);
  EXPECT_EQ(MapTrackCount(), 0);
}

TEST_F(PlannerMapTest, RouteRoundTripsThroughThePlan) {
  Add(1000, 2000);
  Add(3000, 2000, 1);
  PlannerVisit(2, 1);
  PlannerToPlan();
  // Empties the route so that what is read back can only come from the plan.
  PlannerRouteForget();
  EXPECT_EQ(PlannerRouteCount(), 0);
  PlannerFromPlan();
  ASSERT_EQ(PlannerRouteCount(), 3);
  // Positions travel inside the legs; the points are rebuilt from them.
  EXPECT_EQ(PlannerRoutePoint(1)->pos[1], 2000.0f);
  EXPECT_EQ(PlannerRouteLeg(2)->airport, 1);
  EXPECT_EQ(PlannerRouteLeg(2)->pattern, 1);
}

TEST_F(PlannerMapTest, PoiLinesGiveNamesWithoutLineEnds) {
  const char text[] = "1000.0 2000.0 Old Mill\r\n-5 6.5 Lighthouse\n";
  // The size leaves out the literal's closing zero byte.
  ASSERT_EQ(PoiParse(text, sizeof text - 1), 2);
  EXPECT_EQ(PoiPosition(0)[0], 1000.0f);
  EXPECT_EQ(PoiPosition(0)[1], 2000.0f);
  EXPECT_EQ(PoiPosition(0)[2], 0.0f);
  EXPECT_STREQ(PoiName(0), "Old Mill");
  EXPECT_STREQ(PoiName(1), "Lighthouse");
  std::string many;
  // 90 valid lines, so the count of 75 comes from the limit and not from the text's end.
  for (int i = 0; i < 90; ++i) many += std::to_string(i) + " 0 P\n";
  EXPECT_EQ(PoiParse(many.data(), many.size()), kPoiMax);
  // The bad second line ends the parse, so "3 4 B" is not reached; the count of 1 also shows the
  // earlier 75 are gone.
  const char bad[] = "1 2 A\nnot a number\n3 4 B\n";
  EXPECT_EQ(PoiParse(bad, sizeof bad - 1), 1);
}

}  // namespace
