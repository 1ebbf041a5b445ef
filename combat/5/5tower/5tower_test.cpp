/*
 * Builds a scene with one tower, adds runways, light lines, a player or a distant requester as a
 * test needs them, and checks the heading chosen and the lights switched. The wind and the tasks
 * outlive a single case, so the looped tests set the wind anew and end their runways before the
 * next one. The clearance functions are called directly, without waiting for the tower's queue.
 */
#include "5tower/5tower.h"

#include <string>

#include <gtest/gtest.h>

#include "5explode/5ground_testing.h"
#include "5line/5line.h"
#include "5marker/5marker.h"
#include "5plane/5plane.h"
#include "5planetype/5planetype_testing.h"

namespace {

void InitX32(Task* t) { PlaneTaskInit(t, "X32", ""); }

class Tower : public groundtest::Scene {
 protected:
  void SetUp() override {
    Scene::SetUp();
    TowerTaskTypesInstall();
    LineTaskTypesInstall();
    MarkerTaskTypesInstall();
    // The definitions name task types and Make needs the definitions, so the installs come first
    // and the tower last.
    Defs("DefineTaskDef(\"TOWER\", \"TASKTYPE_TOWER\", \"\", \"\", 0, \"\");"
         "DefineTaskDef(\"LINE\", \"TASKTYPE_LINE\", \"\", \"\", 0, \"\");"
         "DefineTaskDef(\"RUNWAY1\", \"TASKTYPE_RUNWAY1\", \"\", \"\", 0, \"\");");
    tower_ = Make("TOWER", {0, 0, 0});
  }
  // A runway whose forward axis points north (y) or east (x).
  Task* Runway(bool northSouth) {
    Task* r = Make("RUNWAY1", {0, 100000, 0});
    MatIdentity(r->orientation);
    // Row 2 of the orientation is the forward axis: (0, 1, 0) points north, (1, 0, 0) east.
    r->orientation.m[2][0] = northSouth ? 0 : 1;
    r->orientation.m[2][1] = northSouth ? 1 : 0;
    r->orientation.m[2][2] = 0;
    return r;
  }
  Task* tower_ = nullptr;
};

TEST_F(Tower, TheWindChoosesTheRunway) {
  struct Case {
    bool ns, ew;
    Vec wind;
    int32_t heading;
  } cases[] = {
      // A calm is kept as a wind of one unit along x (from the west).
      {true, false, {0, 0, 0}, 360},   {false, true, {0, 0, 0}, 270},  {true, true, {0, 0, 0}, 270},
      {true, true, {10, -20, 0}, 360}, {true, true, {20, 10, 0}, 270}, {true, false, {0, 5, 0}, 180},
      {false, false, {0, 5, 0}, 180},  // no runway near: taken as north-south
  };
  for (const Case& c : cases) {
    Task* a = c.ns ? Runway(true) : nullptr;
    Task* b = c.ew ? Runway(false) : nullptr;
    WindSet(c.wind);
    // With both runways present the larger wind component picks the axis and its sign the end:
    // (10, -20) gives 360, since 20 beats 10 and y is negative.
    EXPECT_EQ(TowerChooseRunway(tower_, 0), c.heading) << c.ns << c.ew << " " << c.wind.x << "," << c.wind.y;
    EXPECT_EQ(TowerActiveRunwayEnd(), c.heading % 180 == 0 ? 1 : 2);
    if (a) TaskEnd(a);
    if (b) TaskEnd(b);
  }
}

TEST_F(Tower, APlayerOnTheGroundGetsTheRunwayAheadWhateverTheWind) {
  LoadPlaneTypes();
  DefineDemoWeapons();
  Runway(true);
  Task* player = TaskCreate(play_, &InitX32, 5000, 0);
  player->player = 0;
  MatIdentity(player->orientation);
  player->orientation.m[2][0] = 0, player->orientation.m[2][1] = 1, player->orientation.m[2][2] = 0;
  WindSet({0, 30, 0});  // would give 18
  // On the ground the player's northward axis decides and gives 360; once onGround is 0 the same
  // wind along +y gives 180.
  PlaneData(player)->onGround = 1;
  EXPECT_EQ(TowerChooseRunway(tower_, 0), 360);
  PlaneData(player)->onGround = 0;
  EXPECT_EQ(TowerChooseRunway(tower_, 0), 180);
}

TEST_F(Tower, FollowUpsSwitchTheLightSets) {
  Task* line = Make("LINE", {1000, 0, 0});
  Frame();  // the scan walks the task lists
  auto* d = static_cast<LineData*>(line->data);
  struct Case {
    bool ns;
    Vec wind;
    int32_t heading, a, b;
  } cases[] = {{false, {-5, 0, 0}, 90, 1, 0}, {false, {5, 0, 0}, 270, 1, 1},
               {true, {0, -5, 0}, 360, 0, 1}, {true, {0, 5, 0}, 180, 1, 1}};
  for (const Case& c : cases) {
    Task* r = Runway(c.ns);
    WindSet(c.wind);
    *d = LineData{};
    // The spoken call must leave the cleared line dark, so the light sets checked below can come
    // only from the follow-up.
    TowerLandingCall(tower_, tower_->id, nullptr);
    EXPECT_EQ(d->on, 0) << "only the follow-ups switch the lights";
    TowerTakeoffFollowUp(tower_, tower_->id, nullptr);
    EXPECT_EQ(d->on, 1);
    EXPECT_EQ(d->lightSetA, c.a) << c.heading;
    EXPECT_EQ(d->lightSetB, c.b) << c.heading;
    TaskEnd(r);
  }
}

TEST_F(Tower, TakeOffIsClearedAtAnyDistanceLandingOnlyNear) {
  Task* far = Make("TOWER", {3000000, 0, 0});  // a requester 30 km away
  Task* line = Make("LINE", {0, 0, 0});
  Frame();
  auto* d = static_cast<LineData*>(line->data);
  TowerLandingFollowUp(tower_, far->id, nullptr);
  EXPECT_EQ(d->on, 0);
  TowerTakeoffFollowUp(tower_, far->id, nullptr);
  EXPECT_EQ(d->on, 1);
  // Outside a scenario game nobody answers.
  *d = LineData{};
  session_->gameMode = 3;
  TowerTakeoffFollowUp(tower_, far->id, nullptr);
  EXPECT_EQ(d->on, 0);
}

}  // namespace
