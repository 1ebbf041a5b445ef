/*
 * Checks the route arithmetic, the parsing of route files and the shared cache. The plain tests
 * work on routes built in memory and free the arrays themselves. The tests on the Waypoints
 * fixture get a scratch directory and an emptied cache, since WaypointsAlloc reads real files and
 * the cache outlives a test. The aircraft hook is global as well, so a test that sets it takes it
 * out again before its local aircraft record is gone.
 */
#include "5waypoint/5waypoint.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "0task/0task.h"

namespace fs = std::filesystem;

namespace {

// Points are given as action, distance, x, y, z and are not validated, so damaged routes can be
// built too. The caller owns the array. The default name matters: RouteMoveTask treats a route
// without a name as none.
Route MakeRoute(std::initializer_list<Waypoint> points, const char* name = "LOOP") {
  Route r{};
  std::snprintf(r.name, sizeof r.name, "%s", name);
  r.count = int32_t(points.size());
  r.waypoints = new Waypoint[points.size()];
  int i = 0;
  for (const Waypoint& w : points) r.waypoints[i++] = w;
  return r;
}

// Distances 0, 1000, 3000; the last point lies 1999.5 from both others, so the
// closing segment is as long as the one before it.
Route Triangle() {
  return MakeRoute({{0, 0, 0, 0, 0}, {0, 1000, 1000, 0, 0}, {0, 3000, 500, 1936, 0}});
}

class Waypoints : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("zfk_wpt_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "S3");
    // The scenario directory is a relative path, so the working directory has to move; the old one
    // is kept for TearDown.
    old_ = fs::current_path();
    fs::current_path(dir_);
    SetSearchPath("");
    SetScenarioDir("S3\\");
    WaypointsReset();
  }
  void TearDown() override {
    WaypointsReset();
    // Leaves the scratch directory before deleting it, so the process is not left in a directory
    // that no longer exists.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  void Write(const char* name, const std::string& bytes) {
    std::ofstream(dir_ / "S3" / name, std::ios::binary) << bytes;
  }
  fs::path dir_, old_;
};

}  // namespace

// The tolerance covers the cut to whole units. In the first case 4499.76 travelled becomes 4499
// and the closing segment counts as 1999 long, so the result is 2 + 1499 / 1999 = 2.74987.
TEST(RouteMath, AdvanceAcrossTheClosingSegment) {
  // 0 -> 1000 -> 3000 along the route, back to 0 over about 2000: a loop of about 5000.
  Route r = Triangle();
  // 1.5 + 2500: travelled 1000 + 1000 + 2500 = 4500 of a 5000 loop, on the closing segment.
  EXPECT_NEAR(RouteAdvance(&r, 1.5, 2500.0), 2.75, 1e-3);
  // A whole loop comes back to where it started; negative positions wrap too.
  EXPECT_NEAR(RouteAdvance(&r, 0.25, 4999.0), 0.25, 1e-3);
  EXPECT_NEAR(RouteAdvance(&r, 0.0, 500.0), 0.5, 1e-3);
  delete[] r.waypoints;
}

TEST(RouteMath, StepWrapsBothWays) {
  Route r = MakeRoute({{0, 0, 0, 0, 0}, {0, 1, 1, 0, 0}, {0, 2, 2, 0, 0}, {0, 3, 3, 0, 0}});
  WaypointsStep(&r, -1);
  EXPECT_EQ(r.current, 3);
  WaypointsStep(&r, 1);
  EXPECT_EQ(r.current, 0);
  WaypointsStep(&r, 2);  // other directions do nothing
  EXPECT_EQ(r.current, 0);
  Route empty{};
  WaypointsStep(&empty, 1);
  EXPECT_EQ(empty.current, 0);
  delete[] r.waypoints;
}

// The rows sit just either side of the limits: 49900 squared is 2490010000, under 2500000000, and
// 50100 squared is over it; 4999 squared is 24990001, under 25000000, and 5001 squared is over it.
TEST(RouteMath, AdvanceTestsByCraft) {
  struct Case {
    int32_t craft, action;
    Vec at;
    int32_t expected;
  } cases[] = {
      {0, 0, {49900, 0, -900000}, 1},  // aeroplane 499 m away, whatever its height
      {0, 0, {50100, 0, 0}, 0},        // 501 m: not yet
      {1, 0, {0, 4999, 0}, 1},         // helicopter within 50 m
      {1, 0, {0, 0, 5001}, 0},         // helicopter 50 m below: counts in three dimensions
      {1, 3, {0, 0, 0}, 0},            // helicopter stays at ENGINE OFF
  };
  for (const Case& c : cases) {
    // A fresh route for each row, because a reached waypoint changes `current`.
    Route r = MakeRoute({{c.action, 0, 0, 0, 0}, {0, 100000, 100000, 0, 0}});
    WaypointsAdvanceCraft(&r, c.at, c.craft);
    EXPECT_EQ(r.current, c.expected) << "craft " << c.craft << " action " << c.action;
    delete[] r.waypoints;
  }
}

TEST(RouteMath, MoveTaskPlacesAndTurnsTheTask) {
  Route r = MakeRoute({{0, 0, 0, 0, 0}, {0, 1000, 1000, 0, 0}, {0, 2000, 1000, 1000, 0},
                       {0, 3000, 0, 1000, 0}});
  Task t{};
  MatIdentity(t.orientation);
  RouteMoveTask(&t, &r, 0.0, 10, 50.0, 0.0, -300.0, 0);  // 500 along the first leg
  EXPECT_NEAR(t.position.x, 500.0, 1e-6);
  EXPECT_NEAR(t.position.z, -300.0, 1e-6);
  EXPECT_EQ(r.current, 1);
  EXPECT_NEAR(r.position, 0.5, 1e-9);
  EXPECT_NEAR(t.velocity.x, 50.0, 1e-9);
  EXPECT_NEAR(t.orientation.m[2][0], 1.0, 1e-9);  // forward along +x
  // The task still stands at x = 500 from the move above, so a zero position shows that a route
  // without a name really resets it.
  Route none{};
  RouteMoveTask(&t, &none, 0.0, 10, 50.0, 0.0, 0.0, 0);
  EXPECT_TRUE(VecIsZero(t.position));
  delete[] r.waypoints;
}

namespace {
// A stand-in aircraft record for the route hooks.
struct FakeAircraft {
  Route route{};
  double cruise = 0;
  int32_t craft = 0;
  Vec steer{0, 0, 0};
  // Starts at -1 so that a flag cleared to 0 can be told from one that was never written.
  int32_t steerFlag = -1;
};
// While this is null the hook answers false, which plays the part of a task without an aircraft
// record.
FakeAircraft* g_fake = nullptr;
bool FakeHook(Task*, RouteAircraft* out) {
  if (!g_fake) return false;
  *out = RouteAircraft{&g_fake->route, g_fake->cruise, g_fake->craft, &g_fake->steer,
                       &g_fake->steerFlag};
  return true;
}
}  // namespace

TEST(RouteMath, FollowTickMovesByTheCruiseSpeed) {
  FakeAircraft a;
  a.route = MakeRoute({{0, 0, 0, 0, 0}, {0, 1000, 1000, 0, 0}, {0, 2000, 1000, 1000, 0},
                       {0, 3000, 0, 1000, 0}});
  a.cruise = 250.0;
  g_fake = &a;
  RouteSetAircraftHook(&FakeHook);
  Task t{};
  // Three ticks of 250 on a 1000-long leg: 0.75 of it, still flying to waypoint 1.
  for (int k = 0; k < 3; ++k) RouteFollowTick(&t);
  EXPECT_NEAR(a.route.position, 0.75, 1e-9);
  EXPECT_EQ(a.route.current, 1);
  // Past the last waypoint the loop closes: the target is waypoint 0 again.
  a.route.position = 3.5;
  // Segment 3 starts at distance 3000: 3000 + 500 + 250 = 3750 of a 4000 loop gives 3.75, and the
  // waypoint after segment 3 is (3 + 1) % 4 = 0.
  RouteFollowTick(&t);
  EXPECT_NEAR(a.route.position, 3.75, 1e-9);
  EXPECT_EQ(a.route.current, 0);
  // No aircraft record: nothing moves.
  g_fake = nullptr;
  RouteFollowTick(&t);
  EXPECT_NEAR(a.route.position, 3.75, 1e-9);
  RouteSetAircraftHook(nullptr);
  delete[] a.route.waypoints;
}

// The value 128 is the lowest that counts as computer-flown. The last two rows ask for 30 sideways
// yet expect exactly waypoint 1, as offsets do not apply to them.
TEST(RouteMath, SteerTargetByPilotAndCraft) {
  struct Case {
    const char* what;
    uint8_t player;
    int32_t craft;
    double sideways, height;
    Vec want;
    int32_t flag;
  } cases[] = {
      // Computer-flown aeroplane a quarter along 0 -> 1: the point on the line,
      // 0.1 down when no height is asked (z points down).
      {"computer aeroplane", 255, 0, 0.0, 0.0, {250, 0, 0.1}, 1},
      {"with a height", 200, 0, 0.0, -500.0, {250, 0, -500}, 1},
      // Sideways along e x (0, 0, 0.1): for e along +x that is -y.
      {"sideways", 128, 0, 30.0, 0.0, {250, -30, 0.1}, 1},
      {"a player's aircraft", 0, 0, 30.0, 0.0, {1000, 0, 0}, 0},
      {"a helicopter", 255, 1, 30.0, 0.0, {1000, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeAircraft a;
    a.route = MakeRoute({{0, 0, 0, 0, 0}, {0, 1000, 1000, 0, 0}, {0, 2000, 1000, 1000, 0}});
    a.route.position = 0.25;
    // Has to be the waypoint after the position's segment, because the steering line is drawn from
    // waypoint 0 to this one.
    a.route.current = 1;
    a.cruise = 40.0;
    a.craft = c.craft;
    g_fake = &a;
    RouteSetAircraftHook(&FakeHook);
    Task t{};
    t.player = c.player;
    Vec out;
    RouteSteerTarget(&t, out, c.sideways, c.height);
    EXPECT_NEAR(out.x, c.want.x, 1e-9);
    EXPECT_NEAR(out.y, c.want.y, 1e-9);
    EXPECT_NEAR(out.z, c.want.z, 1e-9);
    EXPECT_EQ(a.steerFlag, c.flag);
    // The direction is written only on the path that sets the flag, so the other rows have nothing
    // to compare.
    if (c.flag) {
      EXPECT_NEAR(a.steer.x, 40.0, 1e-9);  // along the leg, at cruise speed
      EXPECT_NEAR(a.steer.y, 0.0, 1e-9);
    }
    delete[] a.route.waypoints;
  }
  // The last record went out of scope with the loop, so the pointer to it must not stay behind.
  g_fake = nullptr;
  RouteSetAircraftHook(nullptr);
}

TEST(RouteMath, ActionNames) {
  EXPECT_STREQ(WaypointActionName(3), "ENGINE OFF");
  EXPECT_STREQ(WaypointActionName(1) + 32, "ENGAGE HOSTILES");
}

TEST(RouteFile, RefusesDamagedFiles) {
  Route good = Triangle();
  std::string bytes = WaypointsEncode(good);
  Route parsed{};
  EXPECT_EQ(WaypointsParse(&parsed, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            "");
  EXPECT_EQ(parsed.count, 3);
  EXPECT_EQ(parsed.waypoints[2].y, 1936);
  delete[] parsed.waypoints;

  struct Case {
    const char* what;
    std::string bytes;
    const char* expected;
  };
  // One byte short: 111 instead of the 112 that three waypoints take.
  std::string shortFile = bytes.substr(0, bytes.size() - 1);
  std::string bigCount = bytes;
  // Changes the lowest and highest bytes of the count, making 3 into 0x7F0000FF. It stays
  // positive, so it passes the test for at least two waypoints and is stopped by the size check.
  bigCount[36] = char(0xFF);
  bigCount[39] = char(0x7F);
  Route flat = Triangle();
  // Equal to the distance of waypoint 1, which shows that a distance has to grow and not merely
  // hold.
  flat.waypoints[2].distance = 1000;
  Route still = Triangle();
  still.waypoints[1] = still.waypoints[0];
  // Distance 1 passes the growth check, so the copied coordinates are what gets the route refused.
  still.waypoints[1].distance = 1;
  Case cases[] = {
      {"truncated", shortFile, "do not fit"},
      {"huge count", bigCount, "do not fit"},
      {"no head", bytes.substr(0, 40), "52-byte head"},
      {"flat distances", WaypointsEncode(flat), "does not grow"},
      {"zero-length segment", WaypointsEncode(still), "has no length"},
  };
  for (const Case& c : cases) {
    Route r{};
    std::string why =
        WaypointsParse(&r, reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_NE(why.find(c.expected), std::string::npos) << c.what << ": " << why;
    // A refused file must leave no array behind, since the caller would not know to free it.
    EXPECT_EQ(r.waypoints, nullptr) << c.what;
  }
  delete[] good.waypoints;
  delete[] flat.waypoints;
  delete[] still.waypoints;
}

TEST_F(Waypoints, SharedSlotIsFreedWithTheLastRelease) {
  Route src = Triangle();
  Write("LOOP.WPT", WaypointsEncode(src));
  // Freed before loading, so what the two routes share comes from the file.
  delete[] src.waypoints;
  Route a{}, b{};
  WaypointsAlloc(&a, "loop");  // lower case: loaded under the upper-case name
  WaypointsAlloc(&b, "LOOP");
  EXPECT_STREQ(a.name, "LOOP");
  EXPECT_EQ(WaypointsCacheCount("LOOP"), 2);
  // The same address shows that the second call took the slot and did not read the file again.
  EXPECT_EQ(a.waypoints, b.waypoints);
  WaypointsFree(&a);
  EXPECT_EQ(WaypointsCacheCount("LOOP"), 1);
  EXPECT_NE(a.waypoints, nullptr);
  WaypointsFree(&b);
  EXPECT_EQ(WaypointsCacheCount("LOOP"), 0);
  EXPECT_EQ(b.waypoints, nullptr);
}

TEST_F(Waypoints, DamagedFileAndUnknownReleaseAreFatal) {
  // Sixty zero bytes are long enough for the head, but the count in it is 0, so the route is
  // refused for having too few waypoints.
  Write("BAD.WPT", std::string(60, '\0'));
  FatalCatcher catcher;
  Route r{};
  try {
    WaypointsAlloc(&r, "BAD");
    FAIL() << "a damaged file was taken";
  } catch (const FatalCaught& f) {
    EXPECT_NE(f.message.find("S3\\BAD.WPT"), std::string::npos) << f.message;
  }
  // The failed load left the route empty, so it is given a name that no slot holds, which makes
  // the release fail.
  std::snprintf(r.name, sizeof r.name, "NOWHERE");
  try {
    WaypointsFree(&r);
    FAIL() << "an unknown route was released";
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, "UNABLE TO DEALLOCATE WAYPOINTS\n");
  }
}

TEST_F(Waypoints, QuickStartRoutesAreOwnedByTheirTask) {
  Route r = MakeRoute({{0, 0, 10000, 0, 0}, {0, 20000, -10000, 0, 0}}, "QUICKSTART");
  // No slot was ever taken for this route; the call itself deletes the array, so the test must
  // not.
  WaypointsFree(&r);
  EXPECT_EQ(r.waypoints, nullptr);
}
