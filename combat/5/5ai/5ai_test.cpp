#include "5ai/5ai.h"

#include <cmath>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "5plane/5plane_testing.h"

#include "2world/2world_testing.h"
#include "5planetype/5planetype_testing.h"

#include "0task/0task.h"
#include "5plane/5plane.h"
#include "5session/5session.h"
#include "5weapon/5weapon.h"

namespace {

void InitX32(Task* t) { PlaneTaskInit(t, "X32", ""); }

// Computer-flown X32s over flat ground in a scenario game of difficulty 4 (skill 1).
class Pilot : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = AircraftTestStart(kAircraftTestWeapons | kAircraftTestFlatWorld);
    session_->eDifficulty = 4;
    PlaneModuleInstall();  // the session tells computer pilots by the aircraft's answers
    SchedGameTicks = 1;
    jet_ = Make(Vec{0.0, 0.0, -100000.0}, SIDE_ENEMY);
    d_ = PlaneData(jet_);
  }
  void TearDown() override {
    TaskPoolInit();
    SessionSetForTests(nullptr);
  }
  // Level, nose north (y), at 500 per tick.
  Task* Make(const Vec& at, uint8_t side) {
    Task* t = TaskCreate(nullptr, &InitX32, 5000, 0);
    t->position = at;
    t->side = side;
    t->player = kPlayerComputer;
    MatIdentity(t->orientation);
    t->orientation.m[1][0] = 0.0, t->orientation.m[1][1] = 0.0, t->orientation.m[1][2] = -1.0;
    t->orientation.m[2][0] = 0.0, t->orientation.m[2][1] = 1.0, t->orientation.m[2][2] = 0.0;
    t->orientation.m[0][0] = 1.0, t->orientation.m[0][1] = 0.0, t->orientation.m[0][2] = 0.0;
    t->velocity = Vec{0.0, 500.0, 0.0};
    AircraftData* d = PlaneData(t);
    d->speed = 500.0;
    d->gearNose = d->gearLeft = d->gearRight = 0.0;
    AutopilotReset(t);
    return t;
  }
  void Steer(const Vec& point, int32_t style, bool moving = false) {
    d_->pilot.steeringPoint = point;
    d_->pilot.steeringState = style;
    d_->pilot.steeringFlag = moving ? 1 : 0;
    std::memset(d_->controls.commands, 0, sizeof d_->controls.commands);
    d_->controls.throttleSetValid = 0;
    AiSteer(jet_);
  }
  std::unique_ptr<Session> session_;
  Task* jet_ = nullptr;
  AircraftData* d_ = nullptr;
};

}  // namespace

TEST_F(Pilot, SpeedHoldThrottleStepsTowardsTheWantedSpeed) {
  const struct {
    double speed, throttle, wanted, out;
    int32_t airbrake;
  } cases[] = {
      {500.0, 0.8, 601.85, 0.83667, 0},
      {700.0, 0.75, 601.85, 0.71467, 1},
      {400.0, 1.0, 601.85, 1.5, 0},  // 150 km/h short at full power: reheat
  };
  for (const auto& c : cases) {
    d_->speed = d_->pilot.previousSpeed = c.speed;
    d_->throttle = c.throttle;
    double out = 0.0;
    int32_t brake = -1;
    SpeedHoldThrottle(jet_, c.wanted, &out, &brake);
    EXPECT_NEAR(out, c.out, 5e-6) << c.speed;
    EXPECT_EQ(brake, c.airbrake) << c.speed;
  }
}

TEST_F(Pilot, ThrottleNeverBelowSevenTenthsAndTheBrakeComesOnThere) {
  d_->speed = d_->pilot.previousSpeed = 1200.0;
  d_->throttle = 0.7;
  double out = 0.0;
  int32_t brake = 0;
  SpeedHoldThrottle(jet_, 300.0, &out, &brake);
  EXPECT_EQ(out, 0.7);
  EXPECT_EQ(brake, 1);
}

TEST_F(Pilot, APointStraightBehindGivesAClimbingTurn) {
  // Level, and banked 30 degrees either way.
  for (double bank : {0.0, 0.5236, -0.5236}) {
    jet_->orientation.m[0][0] = std::cos(bank), jet_->orientation.m[0][2] = std::sin(bank);
    jet_->orientation.m[1][0] = std::sin(bank), jet_->orientation.m[1][2] = -std::cos(bank);
    for (double behind : {100000.0, 2000.0}) {
      d_->pilot.previousRoll = d_->pilot.previousPitch = 0.0;
      Steer(Vec{0.0, -behind, -100000.0}, kStyleRoute);
      EXPECT_GE(d_->controls.stickY, 0.0) << bank << " " << behind;
      // At least 0.4 before the authority's scaling.
      EXPECT_GE(std::fabs(d_->controls.stickX), 0.4 * 25.0 / d_->rollAuthority)
          << bank << " " << behind;
      EXPECT_TRUE(std::isfinite(d_->controls.stickX));
    }
  }
}

// The set-up gives the stick's divisors as the type file's percentages / 100,
// whatever scaling the flight model applies to the type's own values.
TEST_F(Pilot, TheSetUpTakesTheAuthoritiesAsTheTypeFilesPercentages) {
  const struct {
    TaskFn init;
    double roll, pitch;
  } cases[] = {
      {&InitX32, 1.0, 1.0},
      {[](Task* t) { PlaneTaskInit(t, "HIND", ""); }, 0.6, 0.8},
  };
  for (const auto& c : cases) {
    const AircraftData* d = PlaneData(TaskCreate(nullptr, c.init, 5000, 0));
    EXPECT_DOUBLE_EQ(d->rollAuthority, c.roll) << d->planeType->name;
    EXPECT_DOUBLE_EQ(d->pitchAuthority, c.pitch) << d->planeType->name;
  }
}

// A point abeam gives a banked turn towards it: the law's roll of 2.5 times
// 25, not the 0.2 of a stick divided by the type's scaled 350.
TEST_F(Pilot, APointAbeamBanksHardTowardsIt) {
  for (int32_t style : {kStyleCombat, kStyleRoute}) {
    for (double side : {1.0, -1.0}) {
      d_->pilot.previousRoll = d_->pilot.previousPitch = 0.0;
      Steer(Vec{side * 300000.0, 0.0, -100000.0}, style);
      EXPECT_GT(side * d_->controls.stickX, 25.0) << style << " " << side;
      EXPECT_GT(d_->controls.stickY, 0.0) << style << " " << side;
    }
  }
}

TEST_F(Pilot, UrgentStyleBehindIsFullDeflection) {
  Steer(Vec{100.0, -50000.0, -150000.0}, kStyleUrgent);
  EXPECT_EQ(d_->controls.stickX, 50.0);
  EXPECT_EQ(d_->controls.stickY, 80.0);
  d_->pilot.previousRoll = d_->pilot.previousPitch = 0.0;
  Steer(Vec{-100.0, -50000.0, -50000.0}, kStyleUrgent);
  EXPECT_EQ(d_->controls.stickX, -50.0);
  EXPECT_EQ(d_->controls.stickY, -80.0);
  EXPECT_FALSE(d_->controls.throttleSetValid);
}

TEST_F(Pilot, ClosenessHasHysteresis) {
  d_->pilot.steeringDirection = Vec{0.0, 500.0, 0.0};
  const struct {
    int32_t style;
    double in, out;  // metres
  } cases[] = {{kStyleRoute, 500.0, 600.0}, {kStyleCombat, 400.0, 500.0}};
  for (const auto& c : cases) {
    d_->pilot.closeFlag = 0;
    Steer(Vec{0.0, (c.in + 10.0) * 100.0, -100000.0}, c.style, true);
    EXPECT_EQ(d_->pilot.closeFlag, 0);
    Steer(Vec{0.0, (c.in - 10.0) * 100.0, -100000.0}, c.style, true);
    EXPECT_EQ(d_->pilot.closeFlag, 1);
    Steer(Vec{0.0, (c.out - 10.0) * 100.0, -100000.0}, c.style, true);
    EXPECT_EQ(d_->pilot.closeFlag, 1) << "stays close until " << c.out << " m";
    Steer(Vec{0.0, (c.out + 10.0) * 100.0, -100000.0}, c.style, true);
    EXPECT_EQ(d_->pilot.closeFlag, 0);
  }
}

TEST_F(Pilot, ZeroAuthorityAndNoBankLimitStillGiveFiniteCommands) {
  PlaneType odd = *d_->planeType;
  odd.aiSteer = 0.0;
  d_->planeType = &odd;
  d_->pitchAuthority = d_->rollAuthority = 0.0;
  // Banked 60 degrees: with no bank limit the roll is never cut.
  jet_->orientation.m[0][0] = 0.5, jet_->orientation.m[0][2] = 0.866;
  jet_->orientation.m[1][0] = 0.866, jet_->orientation.m[1][2] = -0.5;
  Steer(Vec{300000.0, 300000.0, -100000.0}, kStyleRoute);
  EXPECT_TRUE(std::isfinite(d_->controls.stickX));
  EXPECT_TRUE(std::isfinite(d_->controls.stickY));
  EXPECT_NE(d_->controls.stickX, 0.0);
  // The authority counts as 0.001: 25 / 0.001 times the law's roll.
  EXPECT_GT(std::fabs(d_->controls.stickX), 100.0);
}

TEST_F(Pilot, OnlyAeroplanesAndHelicoptersAreSteered) {
  PlaneType odd = *d_->planeType;
  odd.craft = CRAFT_EJECTMAN;
  d_->planeType = &odd;
  d_->controls.stickX = d_->controls.stickY = 7.0;
  Steer(Vec{300000.0, 300000.0, -100000.0}, kStyleRoute);
  EXPECT_EQ(d_->controls.stickX, 7.0);
  EXPECT_EQ(d_->controls.stickY, 7.0);
  EXPECT_FALSE(d_->controls.throttleSetValid);
}

TEST_F(Pilot, HelicopterAbeamOrBehindYawsFullyAndStaysFinite) {
  PlaneType heli = *d_->planeType;
  heli.craft = CRAFT_HELICOPTER;
  d_->planeType = &heli;
  const struct {
    Vec point;
    double yaw;
  } cases[] = {
      {Vec{0.0, -50000.0, -100000.0}, -50.0},  // behind on the axis
      {Vec{100.0, -50000.0, -100000.0}, 50.0},  // behind, a little right
      {Vec{50000.0, 0.0, -100000.0}, 50.0},     // exactly abeam: d.z is 0
  };
  for (const auto& c : cases) {
    Steer(c.point, kStyleRoute);
    EXPECT_EQ(d_->controls.rudder, c.yaw) << c.point.x << " " << c.point.y;
    EXPECT_TRUE(std::isfinite(d_->controls.stickX));
    EXPECT_TRUE(std::isfinite(d_->controls.stickY));
    EXPECT_TRUE(std::isfinite(d_->controls.throttleSet));
  }
}

// The cyclic flies a speed: a nearly still helicopter noses down towards a
// far point whichever way it drifts (steering by the climb angle of its
// velocity, it pulled full up while sinking and pushed full down while
// climbing or drifting back); over the point it brakes.
TEST_F(Pilot, HelicopterCyclicFliesASpeedNotTheClimbAngle) {
  PlaneType heli = *d_->planeType;
  heli.craft = CRAFT_HELICOPTER;
  d_->planeType = &heli;
  const struct {
    Vec point, velocity;
    double low, high;
  } cases[] = {
      {Vec{0.0, 100000.0, -100000.0}, Vec{0.0, 0.0, 20.0}, -25.5, -24.5},   // sinking
      {Vec{0.0, 100000.0, -100000.0}, Vec{0.0, 0.0, -20.0}, -25.5, -24.5},  // climbing
      {Vec{0.0, 100000.0, -100000.0}, Vec{0.0, -1.0, 0.0}, -25.5, -24.5},   // drifting back
      {Vec{0.0, 100000.0, -100000.0}, Vec{0.0, 1.0, 0.0}, -25.5, -24.5},    // creeping on
      {Vec{0.0, 0.0, -110000.0}, Vec{0.0, 20.0, 0.0}, 24.5, 25.5},          // over it: brake
      {Vec{0.0, 0.0, -110000.0}, Vec{0.0, 5.0, 0.0}, 9.5, 10.5},
  };
  for (const auto& c : cases) {
    jet_->velocity = c.velocity;
    d_->speed = VecLength(c.velocity);
    Steer(c.point, kStyleRoute);
    EXPECT_GE(d_->controls.stickY, c.low) << c.velocity.y << " " << c.velocity.z;
    EXPECT_LE(d_->controls.stickY, c.high) << c.velocity.y << " " << c.velocity.z;
  }
}

TEST_F(Pilot, HelicopterOnTheGroundKeepsTheGearDown) {
  PlaneType heli = *d_->planeType;
  heli.craft = CRAFT_HELICOPTER;
  d_->planeType = &heli;
  jet_->position.z = -4000.0;  // 40 m up, gear up: lower it
  Steer(Vec{0.0, 100000.0, -4000.0}, kStyleRoute);
  EXPECT_EQ(d_->controls.commands[kAiGear], 1);
  d_->gearNose = 1.0;
  Steer(Vec{0.0, 100000.0, -4000.0}, kStyleRoute);
  EXPECT_EQ(d_->controls.commands[kAiGear], 0);
  jet_->position.z = -6000.0;  // 60 m up, gear down: raise it
  Steer(Vec{0.0, 100000.0, -6000.0}, kStyleRoute);
  EXPECT_EQ(d_->controls.commands[kAiGear], 1);
}

TEST_F(Pilot, ATargetWithTooManyAttackersIsSkipped) {
  Task* player = Make(Vec{0.0, 300000.0, -100000.0}, SIDE_FRIENDLY);
  player->player = 0;
  d_->secondSensor.count = 1;
  TaskHandleSet(&d_->secondSensor.contacts[0], player);
  // Skill 1: at most 4 x 1 + 2 = 6 attackers.
  PlaneData(player)->attackers = 6;
  EXPECT_EQ(AiSetTarget(jet_, 1), nullptr);
  PlaneData(player)->attackers = 5;
  EXPECT_EQ(AiSetTarget(jet_, 1), player);
  EXPECT_EQ(PlaneData(player)->attackers, 6);
  EXPECT_EQ(d_->pilot.manoeuvreState, -1);
  // A friend of the pilot's own side is never a target.
  player->side = SIDE_ENEMY;
  PlaneData(player)->attackers = 0;
  PlaneClearTarget(jet_);
  EXPECT_EQ(AiSetTarget(jet_, 0), nullptr);
}

TEST_F(Pilot, PursuitReplansEveryTickOnlyForTheBestPilots) {
  Task* player = Make(Vec{0.0, 300000.0, -100000.0}, SIDE_FRIENDLY);
  player->player = 0;
  d_->secondSensor.count = 1;
  TaskHandleSet(&d_->secondSensor.contacts[0], player);
  ASSERT_EQ(AiSetTarget(jet_, 1), player);
  const struct {
    int32_t difficulty, period;
  } cases[] = {{4, 1}, {1, 16}, {0, 32}};
  for (const auto& c : cases) {
    session_->eDifficulty = c.difficulty;
    int32_t updates = 0;
    for (int32_t tick = 0; tick < 64; ++tick) {
      SchedGameTicks = 1000 + tick;
      d_->pilot.steeringFlag = 0;
      AiPursueTarget(jet_);
      updates += d_->pilot.steeringFlag;
    }
    EXPECT_EQ(updates, 64 / c.period) << c.difficulty;
  }
}

TEST_F(Pilot, WithoutRoundsTheHatchIsPressedOnlyWhileTheBayIsOpen) {
  for (int32_t i = 0; i < kStoreSlots; ++i) StoresClearSlot(&d_->stores, i);
  const struct {
    double bay, command;
    int32_t pressed;
  } cases[] = {{0.0, 0.0, 0}, {0.5, 1.0, 1}, {1.0, 1.0, 1}, {0.5, 0.0, 0}};  // the last closing
  for (const auto& c : cases) {
    d_->bayDoor = c.bay;
    d_->bayCommand = c.command;
    std::memset(d_->controls.commands, 0, sizeof d_->controls.commands);
    EXPECT_EQ(AiFireWeapon(jet_), 0);
    EXPECT_EQ(d_->controls.commands[kAiHatch], c.pressed) << c.bay << " " << c.command;
  }
}

// A missile in the bay: the pilot presses "Hatch" to open the doors and not
// again while they open. Pressed on every weapon tick while the doors moved
// (ticks 4 and 12 apart, the doors taking 30), it closed them again and never
// launched.
TEST_F(Pilot, TheBayOpensForAnInternalMissileWithoutBeingTurnedBack) {
  Task* player = Make(Vec{0.0, 500000.0, -100000.0}, SIDE_FRIENDLY);
  player->player = 0;
  TaskHandleSet(&d_->radar.lock, player);
  int32_t presses = 0, tick = 1;
  for (; tick <= 60 && d_->bayDoor != 1.0; ++tick) {
    SchedGameTicks = tick;
    d_->stores.inRange = 0;
    d_->stores.cannotFire = 1;  // what the weapon step says while the doors are not open
    std::memset(d_->controls.commands, 0, sizeof d_->controls.commands);
    AiFireWeapon(jet_);
    if (d_->controls.commands[kAiHatch]) {
      ++presses;
      d_->bayCommand = d_->bayCommand == 0.0 ? 1.0 : 0.0;
    }
    ApproachValue(&d_->bayDoor, d_->bayCommand, 1.0 / 30.0);
  }
  EXPECT_EQ(d_->bayDoor, 1.0);
  EXPECT_EQ(presses, 1);
  EXPECT_LE(tick, 50);
}

TEST_F(Pilot, EjectionOnlyInScenarioGames) {
  const struct {
    int32_t mode;
    double damage;
    bool eject;
  } cases[] = {{1, 0.61, true}, {1, 0.6, false}, {2, 0.9, false}, {3, 0.9, false}};
  for (const auto& c : cases) {
    session_->gameMode = c.mode;
    d_->damage.part[0] = c.damage;
    d_->controls.commands[kAiEject] = 0;
    EXPECT_EQ(AiEjectCheck(jet_), c.eject) << c.mode << " " << c.damage;
    EXPECT_EQ(d_->controls.commands[kAiEject], c.eject ? 1 : 0);
  }
}

TEST(ClampSlope, LimitsTheRiseToTheSlope) {
  EXPECT_EQ(ClampSlope(0.0, 500.0, 0.3), 500.0);
  EXPECT_EQ(ClampSlope(1000.0, 200.0, 0.3), 200.0);
  EXPECT_EQ(ClampSlope(1000.0, 500.0, 0.3), 300.0);
  EXPECT_EQ(ClampSlope(1000.0, -500.0, 0.3), -300.0);
}

TEST_F(Pilot, TheCannonFiresOnlyBetweenThirtyAndAThousandMetresDeadAhead) {
  Task* player = Make(Vec{0.0, 0.0, -100000.0}, SIDE_FRIENDLY);
  player->player = 0;
  TaskHandleSet(&d_->radar.lock, player);
  const struct {
    double ahead, side;  // cm
    int32_t fired;
  } cases[] = {{2000.0, 0.0, 0}, {30000.0, 0.0, 1}, {99000.0, 0.0, 1}, {101000.0, 0.0, 0},
               {30000.0, 3000.0, 0}};
  for (const auto& c : cases) {
    player->position = Vec{c.side, c.ahead, -100000.0};
    int32_t fired = 0;
    for (int32_t tick = 1; tick <= 16; ++tick) {
      SchedGameTicks = tick;
      d_->stores.inRange = 0;
      std::memset(d_->controls.commands, 0, sizeof d_->controls.commands);
      if (AiFireWeapon(jet_) == 1) {
        ++fired;
        EXPECT_EQ(d_->controls.commands[kAiFireWeapon], 1);
      }
    }
    EXPECT_EQ(fired > 0 ? 1 : 0, c.fired) << c.ahead << " " << c.side;
  }
}

TEST_F(Pilot, BombsLeaveOnlyWithinSevenHundredMetresOfABombingWaypoint) {
  static Waypoint bomb[2] = {{4, 0, 0, 60000, -100000}, {0, 100000, 0, 900000, -100000}};
  d_->route.waypoints = bomb;
  d_->route.count = 2;
  d_->route.current = 0;
  for (double y : {60000.0, 80000.0}) {  // 600 m and 800 m short
    bomb[0].y = int32_t(y);
    int32_t released = 0;
    for (int32_t tick = 1; tick <= 64; ++tick) {
      SchedGameTicks = tick;
      std::memset(d_->controls.commands, 0, sizeof d_->controls.commands);
      if (AiFireWeapon(jet_) == 3) ++released;
    }
    EXPECT_EQ(released, y < 70000.0 ? 2 : 0) << y;
  }
  d_->route.waypoints = nullptr;
  d_->route.count = 0;
}

// A wingman told to fire at the leader's target engages that target only:
// another radar target is stepped past, no target at all gives nothing; the
// enemy's pilot is asked as before.
TEST_F(Pilot, AWingmanFiringAtMyTargetEngagesOnlyThatOne) {
  Task* mine = Make(Vec{0.0, 100000.0, -100000.0}, SIDE_FRIENDLY);
  Task* other = Make(Vec{0.0, 200000.0, -100000.0}, SIDE_FRIENDLY);
  static int32_t command = 1;
  AiSetWingmanCommand([](Task*) { return command; });
  const struct {
    int32_t slot, command;
    Task* target;
    Task* locked;
    bool may, stepped;
  } cases[] = {{0, 1, mine, mine, true, false},    {0, 1, mine, other, false, true},
               {0, 1, nullptr, mine, false, false}, {0, 0, nullptr, mine, true, false},
               {-1, 1, nullptr, mine, true, false}};
  SchedGameTicks = 17;  // not a 16th tick: the enemy's rule presses nothing
  for (const auto& c : cases) {
    d_->wingmanSlot = c.slot;
    command = c.command;
    TaskHandleClear(&d_->pilot.target);
    if (c.target) TaskHandleSet(&d_->pilot.target, c.target);
    TaskHandleSet(&d_->radar.lock, c.locked);
    std::memset(d_->controls.commands, 0, sizeof d_->controls.commands);
    EXPECT_EQ(AiMayFire(jet_, 1), c.may) << c.slot << " " << c.command;
    EXPECT_EQ(d_->controls.commands[kAiTargetNext], c.stepped ? 1 : 0) << c.slot << " " << c.command;
  }
  AiSetWingmanCommand(nullptr);
  d_->wingmanSlot = -1;
}
