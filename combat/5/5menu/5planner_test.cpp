#include "5menu/5planner.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "2world/2world_testing.h"
#include "5menu/5menudraw.h"
#include "5session/5session.h"
#include "5waypoint/5waypoint.h"

namespace {

class Planner : public ::testing::Test {
 protected:
  void SetUp() override {
    MenuBuffersAllocate();
    std::memset(MenuDraw().background, 7, kMenuPictureBytes);
    std::memset(MenuDraw().backing, 7, kMenuPictureBytes);
    std::memset(MenuDraw().dirty, 0, sizeof MenuDraw().dirty);
    session_ = std::make_unique<Session>();
    SessionDefaults(session_.get());
    SessionSetForTests(session_.get());
    LoadFlatWorld();
    ClusterReset();
    // The home base in the middle of the world: map 640, 640.
    *ClusterGet(0) = ClusterDefinedRecord(0, 2, 0, 0, 0, 0, 0);
    ClusterGet(0)->iconSide = 3;
    ClusterGet(0)->kind = 6;
    ClusterGet(0)->iconX = ClusterGet(0)->iconZ = 0;
    PlannerViewGet() = PlannerView{2, 0, 0, "MAP", false};
    PlannerFiltersGet() = PlannerFilters{};
    PlannerSetFuelSource(nullptr);
    PlannerReset(false);
    while (PlannerWaypointCount() > 1) WaypointDelete(PlannerWaypointCount() - 1);
    // What the reset drew of the last test's route is wiped: a clean picture.
    std::memcpy(MenuDraw().background, MenuDraw().backing, kMenuPictureBytes);
  }
  void TearDown() override {
    SessionSetForTests(nullptr);
    MenuBuffersRelease();
  }
  // Pixels that differ from the clean picture.
  int Drawn() const {
    int n = 0;
    for (size_t i = 0; i < kMenuPictureBytes; i += 3)
      n += std::memcmp(MenuDraw().background + i, MenuDraw().backing + i, 3) != 0;
    return n;
  }
  bool At(int x, int y) const {
    return std::memcmp(MenuDraw().background + (size_t(y) * kMenuWidth + x) * 3,
                       MenuDraw().backing + (size_t(y) * kMenuWidth + x) * 3, 3) != 0;
  }
  std::unique_ptr<Session> session_;
};

TEST_F(Planner, TheMapCoversTheInnerNineTenthsOfTheWorld) {
  const MapBounds& b = MapBoundsGet();
  EXPECT_EQ(b.x0, -16777216 + 1677721);
  EXPECT_EQ(b.x1, 16777216 - 1677721);
  EXPECT_EQ(b.y0, 16777216 - 1677721);  // north at the top
  EXPECT_EQ(b.y1, -16777216 + 1677721);
}

TEST_F(Planner, LinesLeaveTheirEndPixelAndEraseExactly) {
  MapLineDraw(20, 20, 20, 20, 1);  // a point: one pixel
  EXPECT_EQ(Drawn(), 1);
  EXPECT_TRUE(At(10, 10));
  MapLineErase(20, 20, 20, 20, 1);
  EXPECT_EQ(Drawn(), 0);
  struct Case {
    int x1, y1, x2, y2, pixels;
  };
  // Map units at zoom 2: half as many screen pixels.
  for (const Case& c : {Case{0, 0, 40, 0, 20}, Case{0, 0, 40, 40, 20}, Case{0, 0, 10, 40, 20},
                        Case{40, 40, 0, 30, 20}}) {
    MapLineDraw(c.x1, c.y1, c.x2, c.y2, 0);
    EXPECT_EQ(Drawn(), c.pixels) << c.x2 << " " << c.y2;
    EXPECT_FALSE(At(c.x2 / 2, c.y2 / 2));
    MapLineErase(c.x1, c.y1, c.x2, c.y2, 0);
    EXPECT_EQ(Drawn(), 0);
  }
  // Far outside the screen nothing is written.
  MapLineDraw(-5000, -5000, -4000, 9000, 1);
  EXPECT_EQ(Drawn(), 0);
}

TEST_F(Planner, CirclesHaveMoreChordsAtTheCloserZoomAndEraseExactly) {
  ClusterRecord r = ClusterDefinedRecord(4, 8, 0, 0, 0, 0, 0);  // highlighted enemy
  r.mapX = 400;
  r.mapY = 400;
  EXPECT_EQ(MapCircleDraw(r, 100, 1), 32);
  EXPECT_EQ(MapColour().r, 255);
  EXPECT_EQ(MapColour().g, 69);
  EXPECT_EQ(MapColour().b, 35);
  EXPECT_GT(Drawn(), 0);
  MapCircleErase(r, 100, 1);
  EXPECT_EQ(Drawn(), 0);
  PlannerViewGet().zoom = 1;
  EXPECT_EQ(MapCircleDraw(r, 100, 1), 128);
  MapCircleErase(r, 100, 1);
  EXPECT_EQ(Drawn(), 0);
}

TEST_F(Planner, ASizeSixSquareSpansThirteenPixelsAtEitherZoom) {
  for (int zoom : {2, 1}) {
    PlannerViewGet().zoom = zoom;
    PlannerWaypoint m{1, 6, 200, 200, 0, 0, 0, 6, 1, 1};
    MapMarkerDraw(m);
    int minX = 640, maxX = -1, minY = 480, maxY = -1;
    for (int y = 0; y < kMenuHeight; ++y)
      for (int x = 0; x < kMenuWidth; ++x)
        if (At(x, y)) {
          minX = std::min(minX, x), maxX = std::max(maxX, x);
          minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    EXPECT_EQ(maxX - minX + 1, 13) << zoom;
    EXPECT_EQ(maxY - minY + 1, 13) << zoom;
    MapMarkerErase(m);
    EXPECT_EQ(Drawn(), 0);
  }
  // The triangle's hit area: zero wide at its apex, 2c + 1 at its base.
  PlannerViewGet().zoom = 2;
  EXPECT_TRUE(MapMarkerHit(100, 88, 100, 100, 6, 2));
  EXPECT_FALSE(MapMarkerHit(101, 88, 100, 100, 6, 2));
  EXPECT_TRUE(MapMarkerHit(88, 112, 100, 100, 6, 2));
  EXPECT_FALSE(MapMarkerHit(87, 112, 100, 100, 6, 2));
}

TEST_F(Planner, WaypointsAppendInsertDeleteAndStopAtAHundred) {
  EXPECT_EQ(WaypointAppend(100, 100), 1);
  const PlannerWaypoint* w = PlannerWaypointGet(1);
  EXPECT_EQ(w->shape, 1);
  EXPECT_EQ(w->band, 4);
  EXPECT_EQ(w->size, 4);
  EXPECT_EQ(w->altitude, kTerrainFollowing);
  PlannerBandSelection() = 4;
  EXPECT_EQ(WaypointAppend(300, 100), 1);
  EXPECT_EQ(PlannerWaypointGet(2)->altitude, -975360);
  // Insert into the leg 1-2 keeps the order; the totals follow.
  EXPECT_EQ(LegAt(200, 100), 1);
  EXPECT_EQ(WaypointInsert(1, 200, 100), 1);
  ASSERT_EQ(PlannerWaypointCount(), 4);
  EXPECT_EQ(PlannerWaypointGet(2)->mapX, 400);
  EXPECT_EQ(PlannerWaypointGet(3)->mapX, 600);
  for (int k = 1; k < 4; ++k)
    EXPECT_EQ(PlannerWaypointGet(k)->total, PlannerWaypointGet(k - 1)->total + PlannerWaypointGet(k)->leg);
  EXPECT_EQ(WaypointAt(200, 100), 2);
  EXPECT_EQ(WaypointDelete(0), 0);  // the start point stays
  EXPECT_EQ(WaypointDelete(2), 1);
  EXPECT_EQ(PlannerWaypointCount(), 3);
  EXPECT_EQ(PlannerWaypointGet(2)->mapX, 600);
  while (PlannerWaypointCount() < kPlannerWaypointMax) ASSERT_EQ(WaypointAppend(10, 10), 1);
  EXPECT_EQ(WaypointAppend(20, 20), 0);
  EXPECT_EQ(WaypointInsert(1, 20, 20), 0);
  EXPECT_EQ(PlannerWaypointCount(), kPlannerWaypointMax);
  PlannerBandSelection() = 0;
}

TEST_F(Planner, FlatSegmentsSplitIntoOneWaypointPerTwoMillionUnits) {
  struct Case {
    int32_t length, waypoints;
  };
  for (const Case& c : {Case{1900000, 0}, Case{3000000, 1}, Case{5000000, 3}}) {
    while (PlannerWaypointCount() > 1) WaypointDelete(PlannerWaypointCount() - 1);
    RouteSplit(0, 0, c.length, 0, 1);
    EXPECT_EQ(PlannerWaypointCount() - 1, c.waypoints) << c.length;
    int32_t lastX = -1;
    for (int k = 1; k < PlannerWaypointCount(); ++k) {
      int32_t x, y;
      MapToWorld(&x, &y, PlannerWaypointGet(k)->mapX, PlannerWaypointGet(k)->mapY);
      EXPECT_GT(x, lastX);  // in route order
      lastX = x;
    }
  }
}

TEST_F(Planner, TheRouteLiesAtLeastAHundredAboveTheGroundAndIsWrittenAsBuilt) {
  WaypointAppend(100, 100);
  PlannerBandSelection() = 2;
  WaypointAppend(200, 150);
  PlannerBandSelection() = 0;
  RouteBuild();
  const Route* r = PlannerGetRoute();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->count, 3);
  EXPECT_STREQ(r->name, "PLAYER0 WAYPOINTS");
  EXPECT_EQ(r->waypoints[0].action, 2);  // the home base
  EXPECT_EQ(r->waypoints[0].x, 0);
  EXPECT_EQ(r->waypoints[1].action, 0);
  EXPECT_EQ(r->waypoints[0].z, -100);  // on the ground: lifted to 100 above it
  EXPECT_EQ(r->waypoints[1].z, -100);
  EXPECT_EQ(r->waypoints[2].z, -487730);
  EXPECT_EQ(r->waypoints[2].distance, PlannerWaypointGet(2)->total);
  EXPECT_EQ(PlannerWaypointGet(1)->shape, -1);  // hidden until placed again
}

TEST_F(Planner, LegsPastTheFuelTurnRed) {
  PlannerSetFuelSource([] { return PlannerFuel{0.01, 1.0, 0.0, 1.0}; });
  WaypointAppend(50, 50);
  WaypointAppend(600, 400);
  RouteFuelCheck();
  EXPECT_EQ(PlannerWaypointGet(0)->fuelOk, 1);
  // A tiny tank: the first leg already burns it.
  EXPECT_EQ(PlannerWaypointGet(1)->fuelOk, 0);
  EXPECT_EQ(PlannerWaypointGet(2)->fuelOk, 0);
  PlannerMapDraw();
  int red = 0;
  for (size_t i = 0; i < kMenuPictureBytes; i += 3)
    red += MenuDraw().background[i] == 255 && MenuDraw().background[i + 1] == 53;
  EXPECT_GT(red, 0);
  PlannerSetFuelSource(nullptr);
}


// Clusters at map positions of the fixture's view (zoom 2, no scroll: a
// screen pixel is two map units).
ClusterRecord* Place(int i, int32_t kind, int32_t iconSide, int32_t mapX, int32_t mapY) {
  ClusterRecord* c = ClusterGet(i);
  *c = ClusterDefinedRecord(i, CLUSTER_ENEMY, 1, 1, 1, 1, 0);
  c->kind = kind;
  c->iconSide = iconSide;
  c->mapX = mapX;
  c->mapY = mapY;
  c->iconX = c->iconZ = 0;
  return c;
}

TEST_F(Planner, TheFiltersDecideWhatIsShownAndFoundUnderTheMouse) {
  // Without the simulation's rules every cluster counts as available.
  Place(1, CLUSTER_FACTORY, 8, 200, 200);   // primary
  Place(2, CLUSTER_FACTORY, 7, 210, 200);   // secondary, nearer to (104, 100)
  Place(3, CLUSTER_AWACS, 6, 600, 600);     // enemy aircraft
  Place(4, 2, 1, 800, 800);                 // neutral tank
  Place(5, CLUSTER_FACTORY, 4, 900, 900);   // side "Secret": never shown
  ClusterRecord* marker = Place(100, CLUSTER_EXPLOSION, 8, 1000, 1000);
  marker->number = 0;
  PlannerFilters& f = PlannerFiltersGet();
  f.primary = 0;
  f.air = 0;
  f.mobile = 0;
  MarkerFilterApply();
  EXPECT_EQ(ClusterGet(0)->shown, 1);  // the home base always
  EXPECT_EQ(ClusterGet(1)->shown, 0);
  EXPECT_EQ(ClusterGet(2)->shown, 1);
  EXPECT_EQ(ClusterGet(3)->shown, 0);
  EXPECT_EQ(ClusterGet(4)->shown, 1);  // neutral, whatever the filters
  EXPECT_EQ(ClusterGet(5)->shown, 0);
  EXPECT_EQ(marker->shown, 1);
  // The hidden primary is not found: a click there is a free point.
  EXPECT_EQ(MapObjectAt(100, 100), ClusterGet(2));
  EXPECT_EQ(WaypointAppend(100, 100), 1);
  EXPECT_EQ(PlannerWaypointGet(1)->shape, 0);
  EXPECT_EQ(PlannerWaypointGet(1)->mapX, 210);
  f.primary = 1;
  MarkerFilterApply();
  // Both under the mouse: the nearer wins, the lower number on a tie.
  EXPECT_EQ(MapObjectAt(102, 100), ClusterGet(1));
  EXPECT_EQ(MapObjectAt(103, 100), ClusterGet(2));
  ClusterGet(2)->mapX = 200;
  EXPECT_EQ(MapObjectAt(100, 100), ClusterGet(1));
  EXPECT_EQ(MapObjectAt(300, 300), nullptr);
  // An airborne cluster's waypoint flies; small icons shrink the hit circle.
  f.air = 1;
  MarkerFilterApply();
  WaypointAppend(300, 300);
  EXPECT_EQ(PlannerWaypointGet(2)->altitude, -487680);
  f.smallIcons = 1;
  EXPECT_EQ(MapObjectAt(306, 300), nullptr);
  EXPECT_EQ(MapObjectAt(304, 300), ClusterGet(3));
  f = PlannerFilters{};
}

TEST_F(Planner, SwitchingTheSamZonesOffErasesEveryCircleExactly) {
  PlannerSetSamRange([] { return 3000000.0; });
  PlannerFilters& f = PlannerFiltersGet();
  f.names = f.namesWas = 0;
  Place(1, 13, 6, 300, 300)->sam = 1;
  Place(2, 13, 6, 700, 500)->sam = 1;
  Place(3, 13, 6, 500, 700);  // no battery: no circle
  MarkerFilterApply();
  f.sam = 1;
  f.samWas = 0;
  SamZonesUpdate();
  const int drawn = Drawn();
  EXPECT_GT(drawn, 0);
  // A circle reaches 3,000,000 world units: about 127 map units.
  EXPECT_EQ(SamRadius(), 127);
  EXPECT_TRUE(At(150, (300 + 127) / 2));  // the first chord's first pixel
  // Hidden clusters lose their circles too.
  ClusterGet(2)->shown = 0;
  f.sam = 0;
  SamZonesUpdate();
  EXPECT_EQ(Drawn(), 0);

  PlannerSetSamRange(nullptr);
  f = PlannerFilters{};
}

TEST_F(Planner, TheGridIsAlignedOnTheHomeBaseAndRemovedExactly) {
  PlannerFilters& f = PlannerFiltersGet();
  f.grid = 1;
  f.gridWas = 0;
  MapGridUpdate();
  // The home base sits at map 640, 640: screen column and row 320.
  const uint8_t* p = MenuDraw().background + (size_t(100) * kMenuWidth + 320) * 3;
  EXPECT_EQ(p[0] + p[1] + p[2], 0);
  const uint8_t* q = MenuDraw().background + (size_t(320) * kMenuWidth + 100) * 3;
  EXPECT_EQ(q[0] + q[1] + q[2], 0);
  // Lines every 1,000,000 units: 1280 / 30,198,990 of a map unit each, about
  // 42 map units or 21 pixels; the grid covers much of the screen but not all.
  int columns = 0;
  for (int x = 0; x < kMenuWidth; ++x) columns += At(x, 5) && At(x, 6) && At(x, 470);
  EXPECT_GE(columns, 28);
  EXPECT_LE(columns, 32);
  f.grid = 0;
  MapGridUpdate();
  EXPECT_EQ(Drawn(), 0);
  f = PlannerFilters{};
}

}  // namespace
