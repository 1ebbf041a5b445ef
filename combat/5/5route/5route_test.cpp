#include "5route/5route.h"

#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "5plane/5plane_testing.h"

#include "2world/2world_testing.h"
#include "5planetype/5planetype_testing.h"

#include "0task/0task.h"
#include "5ai/5ai.h"
#include "5plane/5plane.h"
#include "5session/5session.h"

namespace {

void InitX32(Task* t) { PlaneTaskInit(t, "X32", ""); }

// The player's X32, level and heading north over flat ground at height 0.
class RouteFlight : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = AircraftTestStart(kAircraftTestWeapons | kAircraftTestFlatWorld);
    RouteResetShared();
    SchedGameTicks = 1;
    jet_ = TaskCreate(nullptr, &InitX32, 5000, 0);
    jet_->player = 0;
    jet_->side = SIDE_FRIENDLY;
    MatIdentity(jet_->orientation);
    jet_->orientation.m[1][1] = 0.0, jet_->orientation.m[1][2] = -1.0;
    jet_->orientation.m[2][1] = 1.0, jet_->orientation.m[2][2] = 0.0;
    d_ = PlaneData(jet_);
    d_->gearNose = d_->gearLeft = d_->gearRight = 0.0;
    Place(100000.0, Vec{0.0, 600.0, 0.0});
  }
  void TearDown() override {
    TaskPoolInit();
    SessionSetForTests(nullptr);
  }
  void Place(double height, const Vec& v) {
    jet_->position = Vec{0.0, 0.0, -height};
    d_->heightAboveGround = height;
    jet_->velocity = v;
    d_->speed = VecLength(v);
    d_->pilot.checkCountdown = 0;
  }
  std::unique_ptr<Session> session_;
  Task* jet_ = nullptr;
  AircraftData* d_ = nullptr;
};

}  // namespace

TEST_F(RouteFlight, NoImpactSkipsChecksByTheKilometresOfHeight) {
  const struct {
    double height;  // cm
    int32_t skipped;
  } cases[] = {
      {1000000.0, 256},  // 10 km: 2^(10 - 2)
      {250000.0, 1},     // 2.5 km: every other tick
      {150000.0, 0},     // below 2 km: every tick
      {4000000.0, 1 << 30},  // 40 km: held at 2^30 (2^38 would overflow)
  };
  for (const auto& c : cases) {
    Place(c.height, Vec{0.0, 600.0, 0.0});
    TerrainWarningUpdate(jet_);
    EXPECT_EQ(d_->pilot.checkCountdown, c.skipped) << c.height;
    EXPECT_EQ(d_->groundProximity, 0.0);
  }
  // The countdown runs out before the next prediction.
  Place(1000000.0, Vec{0.0, 600.0, 0.0});
  TerrainWarningUpdate(jet_);
  Place(1000000.0, Vec{0.0, 600.0, 10000.0});  // now diving steeply
  d_->pilot.checkCountdown = 256;
  int32_t ticks = 0;
  while (d_->groundProximity == 0.0 && ticks < 400) {
    TerrainWarningUpdate(jet_);
    ++ticks;
  }
  EXPECT_EQ(ticks, 257) << "256 ticks skipped, the prediction on the 257th";
}

TEST_F(RouteFlight, ADiveWarnsByTheTimeToTheFirstGroundFound) {
  // The player looks 6 s ahead; the search tests halves of the path, so the
  // hit is where a tested point first lies within 35 m of the ground.
  const struct {
    double height, sink;  // cm, cm per tick
    double seconds, warning;
  } cases[] = {
      {13000.0, 88.89, 4.5, 0.75},  // 3 s ahead still 50 m up; 4.5 s ahead 10 m up
      {8000.0, 88.89, 3.0, 1.0},    // on the ground 3 s ahead
  };
  for (const auto& c : cases) {
    Place(c.height, Vec{0.0, 600.0, c.sink});
    TerrainWarningUpdate(jet_);
    EXPECT_NEAR(d_->pilot.timeToImpact, c.seconds, 0.01) << c.height;
    EXPECT_NEAR(d_->groundProximity, c.warning, 0.01) << c.height;
    EXPECT_EQ(d_->pilot.steeringState, kStyleUrgent);
    // The escape point lies above the aircraft.
    EXPECT_LT(d_->pilot.escapePoint.z, jet_->position.z);
  }
}

TEST_F(RouteFlight, GearDownNeverWarns) {
  d_->gearNose = 1.0;
  Place(3000.0, Vec{0.0, 600.0, 300.0});
  TerrainWarningUpdate(jet_);
  EXPECT_EQ(d_->groundProximity, 0.0);
  EXPECT_EQ(d_->pilot.timeToImpact, 0.0);
}

TEST_F(RouteFlight, TheSearchFindsTheFirstGroundAlongThePath) {
  const Vec start{0.0, 0.0, -10000.0}, end{0.0, 100000.0, 10000.0};
  const double r = TerrainHitSearch(end, start, start, 0.0, 0, 1, 100000.0);
  ASSERT_GT(r, 0.0);
  // The path crosses the ground half way; the hit is at most a search step past it.
  EXPECT_NEAR(std::sqrt(r), 51000.0, 8000.0);
  // Far above the ground the halves are pruned: nothing.
  const Vec high{0.0, 0.0, -2000000.0}, highEnd{0.0, 100000.0, -2000000.0};
  EXPECT_EQ(TerrainHitSearch(highEnd, high, high, 0.0, 0, 1, 100000.0), 0.0);
}

TEST_F(RouteFlight, LevelCompletesOnTheTwelfthLevelTick) {
  Place(100000.0, Vec{0.0, 600.0, 0.0});
  d_->controls.levelHold = 1;
  int32_t done = 0;
  for (int32_t tick = 1; tick <= 12; ++tick) {
    d_->controls.throttleSetValid = 0;
    if (tick == 5) {
      // A banked tick in between neither counts nor resets.
      jet_->orientation.m[0][2] = 0.1;
      EXPECT_FALSE(AutopilotLevel(jet_));
      jet_->orientation.m[0][2] = 0.0;
    }
    if (AutopilotLevel(jet_)) done = tick;
  }
  EXPECT_EQ(done, 12);
  EXPECT_EQ(d_->controls.throttleSet, 1.0);
  EXPECT_TRUE(d_->controls.throttleSetValid);
}

TEST_F(RouteFlight, AComputerPilotsRouteIgnoresThePlayersClimbLimit) {
  jet_->player = kPlayerComputer;
  d_->pilot.steeringPoint = Vec{0.0, 1000000.0, -5000000.0};
  RouteClimbLimit(jet_);
  EXPECT_EQ(d_->pilot.steeringPoint.z, -5000000.0);
  // The player's own: 50 m ahead, no steeper than the speed allows.
  jet_->player = 0;
  d_->autopilotAltitude = 5000000.0;
  RouteClimbLimit(jet_);
  const double rise = -(d_->pilot.steeringPoint.z - jet_->position.z);
  EXPECT_GT(rise, 0.0);
  EXPECT_LE(rise, 50000.0 * std::tan(70.0 * 3.14159265358979 / 180.0) + 1.0);
}

TEST_F(RouteFlight, ARouteOfOneWaypointGivesAFinitePoint) {
  jet_->player = kPlayerComputer;
  static Waypoint one[1] = {{0, 0, 0, 500000, -100000}};
  d_->route.waypoints = one;
  d_->route.count = 1;
  d_->route.current = 0;
  d_->pilot.routeEngaged = 1;
  AiFollowRoute(jet_);
  AiSteer(jet_);
  EXPECT_TRUE(std::isfinite(d_->pilot.steeringPoint.x));
  EXPECT_TRUE(std::isfinite(d_->controls.stickX));
  EXPECT_TRUE(std::isfinite(d_->controls.stickY));
  d_->route.waypoints = nullptr;
  d_->route.count = 0;
}
