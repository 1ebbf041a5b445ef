#include "5vehicle/5vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "2world/2world.h"
#include "5explode/5explode.h"
#include "5explode/5ground_testing.h"
#include "5weapon/5weapon.h"
#include "5weaptype/5weaptype.h"
#include "5weapview/5weapview.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class Vehicles : public groundtest::Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    ExplodeTaskTypesInstall();
    VehicleTaskTypesInstall();
    Defs("DefineTaskDef(\"T72\", \"TASKTYPE_T72\", \"\", \"\", 0, \"\");"
         "DefineTaskDef(\"TRUCK\", \"TASKTYPE_KRAZ\", \"\", \"\", 0, \"\");"
         "DefineTaskDef(\"EXPLOSION\", \"TASKTYPE_EXPLOSION\", \"\", \"\", 0, \"\");"
         "DefineTaskDef(\"WRECK\", \"TASKTYPE_WRECK\", \"\", \"\", 0, \"\");"
         "DefineTaskDef(\"DEBRIS\", \"TASKTYPE_DEBRIS\", \"\", \"\", 0, \"\");");
  }
  VehicleData* D(Task* t) { return static_cast<VehicleData*>(t->data); }
  // A route held in memory (freed with the task as the quick-start route is).
  void GiveRoute(Task* t, std::initializer_list<std::pair<int, int>> points) {
    Route& r = D(t)->route;
    std::strcpy(r.name, "QUICKSTART");
    r.count = int32_t(points.size());
    r.waypoints = new Waypoint[points.size()]{};
    int i = 0;
    double along = 0;
    for (auto [x, y] : points) {
      if (i > 0) along += std::hypot(x - r.waypoints[i - 1].x, y - r.waypoints[i - 1].y);
      r.waypoints[i].x = x, r.waypoints[i].y = y, r.waypoints[i].distance = int32_t(along);
      ++i;
    }
    r.position = 0;
  }
  // Heading east (forward +x), at `at`.
  Task* Vehicle(const char* def, const Vec& at) {
    Task* t = Make(def, at);
    D(t)->heading = kPi;  // forward (-cos, -sin) = (1, 0)
    VehiclePose(t);
    t->velocity = {1, 0, 0};
    return t;
  }
};

TEST_F(Vehicles, SpeedFollowsTheDistanceToTheSteerPoint) {
  struct Case {
    double distance, speed, after;
  } cases[] = {
      {100000, 0, 6.666666666666667},                            // far: accelerate
      {100000, 3000, 3000 - 6.666666666666667},                 // above the far target
      {1300, 1000, 1000},                                        // at 1300: the route speed
      {650, 1000, 1000 - 2.6 * 6.666666666666667},              // near: brakes 2.6 times harder
      {650, 400, 400 + 6.666666666666667},                       // below half the route speed
  };
  for (const Case& c : cases) {
    Task* t = Vehicle("T72", {-c.distance, 0, 0});
    GiveRoute(t, {{0, 0}, {100000, 0}, {100000, 100000}});
    D(t)->speed = c.speed;
    VehicleFollowRoute(t);
    EXPECT_NEAR(D(t)->speed, c.after, 1e-9) << c.distance << " " << c.speed;
    TaskEnd(t);
  }
}

TEST_F(Vehicles, ClosingStartsInsideOneKilometreAndEndsBeyondThree) {
  Task* t = Vehicle("T72", {0, 0, 0});
  Task* target = Make("TRUCK", {150000, 0, 0});
  TaskHandleSet(&D(t)->target, target);
  struct Step {
    double x;
    int closing;
  } steps[] = {{150000, 0}, {99000, 1}, {250000, 1}, {301000, 0}, {200000, 0}};
  for (const Step& s : steps) {
    target->position = {s.x, 0, t->position.z};  // on the same ground
    VehicleRun(t);
    EXPECT_EQ(D(t)->closing, s.closing) << s.x;
  }
}

TEST_F(Vehicles, AnArmedVehicleClosingSteersToItsTarget) {
  // Moving east; the route's steer point lies to the north, the target to the south.
  for (int armed : {0, 1}) {
    Task* t = Vehicle("T72", {0, 0, 0});
    GiveRoute(t, {{50000, 50000}, {100000, 50000}});
    Task* target = Make("TRUCK", {50000, -50000, 0});
    TaskHandleSet(&D(t)->target, target);
    D(t)->armed = armed;
    D(t)->closing = 1;
    D(t)->speed = 1000;
    VehicleFollowRoute(t);
    // Forward is (-cos, -sin) of the heading: it grows to turn north, shrinks to turn south.
    if (armed)
      EXPECT_LT(D(t)->heading, kPi) << "turns towards the target";
    else
      EXPECT_GT(D(t)->heading, kPi) << "keeps to its route";
    TaskEnd(t);
    TaskEnd(target);
  }
}

TEST_F(Vehicles, ARouteOfOnePointIsNotDrivenButTheVehicleCanBeDestroyed) {
  Task* t = Vehicle("T72", {1000, 2000, 0});
  GiveRoute(t, {{5000, 5000}});
  D(t)->speed = 500;
  VehicleRun(t);  // returns: no endless wrap
  EXPECT_EQ(t->position.x, 1000);
  D(t)->damage[0] = 1.0;
  VehicleRun(t);
  EXPECT_EQ(t->priority, -1);
  EXPECT_EQ(Count("WRECK"), 1);
}

TEST_F(Vehicles, DormantVehiclesCatchUpEvery151Ticks) {
  Task* t = Vehicle("T72", {0, 0, 0});
  GiveRoute(t, {{0, 0}, {1000000, 0}});
  ActiveSetEnabled(true);  // no boxes: far from everything
  SchedGameTicks = 0;
  VehicleRun(t);
  ASSERT_EQ(t->priority, 0);
  for (int i = 0; i < 150; ++i) t->run(t);
  EXPECT_EQ(D(t)->route.position, 0.0);
  t->run(t);  // the 151st: 151 ticks at 1000 / 30 a tick
  EXPECT_NEAR(D(t)->route.position * 1000000, 151 * 1000 / 30.0, 1.0);
  EXPECT_EQ(t->stateTicks, 0);
}

TEST_F(Vehicles, SaveKeepsTheRoutePositionToThreeDecimals) {
  Task* t = Vehicle("T72", {0, 0, 0});
  t->side = 6;
  t->cluster = 2;
  GiveRoute(t, {{0, 0}, {1000, 0}});
  D(t)->route.position = 1.23456;
  std::string out;
  VehicleSave(t, out);
  EXPECT_EQ(out, "6,\r\n2,\r\n\"QUICKSTART\",\r\n1235\r\n");
}

}  // namespace

namespace {

const double* NoSignature(Task*) {
  static const double s[2] = {1.0, 1.0};
  return s;
}

// An armed vehicle's gun fires at a hostile jet in its range and leaves a jet
// of a side nobody is hostile to alone; an unarmed one carries nothing.
TEST_F(Vehicles, AnArmedVehicleFiresItsGunAtAHostileJet) {
  WeaponSensorsInit();
  WeaponModuleInstall();
  for (const uint8_t jetSide : {uint8_t(3), uint8_t(5)}) {
    Task* tank = Vehicle("T72", {0, 0, 0});
    tank->side = 6;
    EXPECT_EQ(D(tank)->stores.selectedType, 2);
    const int32_t loaded = StoresCount(&D(tank)->stores, 2);
    EXPECT_GT(loaded, 0);
    TaskType type{};
    type.NetState = &NoSignature;
    TaskDef def{};
    def.type = &type;
    Task* jet = TaskCreate(play_, nullptr, 100, 0);
    jet->taskDef = &def;
    jet->listMask |= 1u << 3;
    jet->side = jetSide;
    // 1 km north of the tank, 500 m above it (the test world has no ground).
    jet->position = Vec{0, 100000, tank->position.z - 50000};
    int32_t mostRounds = 0;
    for (int i = 0; i < 600; ++i) {
      Frame();
      mostRounds = std::max(mostRounds, D(tank)->rounds.count);
    }
    if (jetSide == 5) {
      EXPECT_EQ(mostRounds, 0);
      EXPECT_EQ(StoresCount(&D(tank)->stores, 2), loaded);
    } else {
      EXPECT_GT(mostRounds, 0);
    }
    TaskEnd(jet);
    TaskEnd(tank);
    Frame();
  }
  Task* truck = Vehicle("TRUCK", {0, 0, 0});
  EXPECT_EQ(D(truck)->stores.selectedType, -1);
  TaskEnd(truck);
}

}  // namespace
