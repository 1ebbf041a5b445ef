#include <array>
#include <filesystem>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "5plane/5plane_testing.h"

#include <unistd.h>

#include "5planetype/5planetype_testing.h"

#include "0file/0file.h"
#include "0script/0script.h"
#include "0task/0task.h"
#include "1model/1model.h"
#include "2world/2world_testing.h"
#include "3view/3modeldraw.h"
#include "2world/2world.h"
#include "2world/2worldfile.h"
#include "5plane/5plane.h"
#include "5play/5play.h"
#include "5session/5session.h"

namespace {


void InitX32(Task* t) { PlaneTaskInit(t, "X32", ""); }

// Level, nose along world +x, at rest: the rows are the body's side, up and forward.
void Level(Task* t) {
  const double rows[3][3] = {{0.0, -1.0, 0.0}, {0.0, 0.0, -1.0}, {1.0, 0.0, 0.0}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t->orientation.m[r][c] = rows[r][c];
  t->velocity = Vec{0.0, 0.0, 0.0};
}

class Flight : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = AircraftTestStart();
    SchedGameTicks = 0;
    root_ = TaskCreate(nullptr, nullptr, 5000, 0);
  }
  void TearDown() override {
    TaskEnd(root_);
    TaskPoolInit();
    SessionSetForTests(nullptr);
    SchedGameTicks = 0;
  }
  Task* Make(TaskFn init = &InitX32) { return TaskCreate(root_, init, 5000, 0); }
  std::unique_ptr<Session> session_;
  Task* root_ = nullptr;
};

}  // namespace

TEST(FlightRules, ThrustOnlyAboveTheSpoolRangeAndApproach) {
  const struct {
    double throttle, factor;
  } cases[] = {{0.0, 0.0}, {0.59, 0.0}, {0.6, 0.0}, {0.8, 0.5}, {1.0, 1.0}, {1.5, 1.5}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(ThrottleThrustFactor(c.throttle), c.factor) << c.throttle;
  double v = 0.0;
  ApproachValue(&v, 0.25, 0.1);
  EXPECT_DOUBLE_EQ(v, 0.1);
  ApproachValue(&v, 0.15, 0.1);
  EXPECT_DOUBLE_EQ(v, 0.15);  // never past the target
  ApproachValue(&v, -1.0, 0.5);
  EXPECT_DOUBLE_EQ(v, -0.35);
}

TEST(FlightRules, PressureCentreMovesBackOnlyWhenSlowOrSideways) {
  EXPECT_DOUBLE_EQ(FlightPressureOffset(Vec{0.0, 0.0, -300.0}, 0).z, 0.0);
  // Still air: the full shift back, limited to 15 m.
  EXPECT_LT(FlightPressureOffset(Vec{0.0, 0.0, 0.0}, 0).z, 0.0);
  EXPECT_GE(FlightPressureOffset(Vec{0.0, 0.0, 0.0}, 3).z, -1500.0);
  EXPECT_LT(FlightPressureOffset(Vec{200.0, 0.0, -100.0}, 0).z, 0.0);
}

TEST_F(Flight, JetSpoolsUpIn180TicksThenFollowsTheLeverAndWindsDownWhenDry) {
  Task* task = Make();
  AircraftData* d = PlaneData(task);
  ASSERT_TRUE(d);
  d->throttle = 0.0;
  d->throttleCommand = 1.0;
  int ticks = 0;
  while (d->throttle < 0.6 && ticks < 1000) FlightEngine(task, d), ++ticks;
  EXPECT_EQ(ticks, 180);
  while (d->throttle < 1.0 - 1e-9 && ticks < 1000) FlightEngine(task, d), ++ticks;
  EXPECT_EQ(ticks, 228);
  // Out of fuel: 1/120 a tick to 0.6 (48 ticks), then 0.005 a tick to 0 (120).
  d->fuel = 0.0;
  ticks = 0;
  while (d->throttle > 0.0 && ticks < 1000) FlightEngine(task, d), ++ticks;
  EXPECT_GE(ticks, 167);
  EXPECT_LE(ticks, 170);
  EXPECT_EQ(d->throttle, 0.0);
}

TEST_F(Flight, StickSmoothingGearLegsAndTheirDamage) {
  Task* task = Make();
  AircraftData* d = PlaneData(task);
  d->controls.stickY = -50.0;  // full push
  d->controls.stickX = 50.0;
  for (int i = 0; i < 100; ++i) FlightEngine(task, d);
  EXPECT_NEAR(d->pitchInput, -0.5, 1e-6);  // pushes only half as far
  EXPECT_NEAR(d->rollInput, 1.0, 1e-6);
  // Legs stay put while the belly rests on the ground.
  d->gearCommand = 1.0;
  d->airborne = 0;
  FlightEngine(task, d);
  EXPECT_EQ(d->gearNose + d->gearLeft + d->gearRight, 0.0);
  // A leg damaged to 0.5 no longer obeys; the nose hangs at 1 - damage.
  d->airborne = 1;
  d->damage.part[9] = 0.5;
  d->damage.part[8] = 0.6;
  for (int i = 0; i < 200; ++i) FlightEngine(task, d);
  EXPECT_NEAR(d->gearNose, 0.4, 1e-12);
  EXPECT_EQ(d->gearLeft, 0.0);
  EXPECT_EQ(d->gearRight, 1.0);
}

TEST_F(Flight, WheelPointFollowsItsLeg) {
  AircraftData* d = PlaneData(Make());
  const struct { double gear, y; } cases[] = {{0.0, 0.0}, {0.5, 0.0}, {1.0, -150.0}};
  for (const auto& c : cases) {
    d->gearNose = d->gearLeft = d->gearRight = c.gear;
    SimContactPoint p{};
    AircraftSimpointGet(d, &p, 1);  // the left wheel: script (-150, 100, -150)
    EXPECT_NEAR(p.y, c.y, 1e-9) << c.gear;
    EXPECT_DOUBLE_EQ(p.x, -150.0);
    EXPECT_DOUBLE_EQ(p.z, -100.0);
  }
  // Hull points only change axes.
  SimContactPoint back{};
  AircraftSimpointGet(d, &back, 4);
  EXPECT_DOUBLE_EQ(back.y, 120.0);
  EXPECT_DOUBLE_EQ(back.z, 0.0);
}

TEST_F(Flight, RestsOnItsWheelsAtIdleAndRollsForwardUnderPower) {
  // Runway surface; over water the surface lies 50 m lower.
  const struct {
    uint8_t kind;
    int32_t runway;
    double ground;
  } cases[] = {{5, 1, 0.0}, {4, 0, 5000.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    LoadFlatWorld(c.kind);
    session_->isNoTurbulence = 1;
    Task* task = Make();
    AircraftData* d = PlaneData(task);
    task->player = 0;
    d->gearCommand = d->gearNose = d->gearLeft = d->gearRight = 1.0;
    d->throttle = d->throttleCommand = 0.0;
    Level(task);
    task->position = Vec{0.0, 0.0, c.ground - 150.0};
    d->flight.mass = 13000.0;
    d->flight.inverseMass = 1.0 / 13000.0;
    for (int i = 0; i < 3; ++i) d->flight.inverseInertia[i] = 1.0 / (160.0 * 160.0 * 13000.0);
    d->heightAboveGround = 150.0;
    for (int i = 0; i < 120; ++i) {
      d->heightAboveGround = c.ground - task->position.z;
      FlightModelStep(task);
    }
    EXPECT_EQ(d->onGround, 1);
    EXPECT_EQ(d->onRunway, c.runway);
    EXPECT_GT(task->position.z, c.ground - 200.0);  // not flown off
    EXPECT_LT(task->position.z, c.ground);          // not sunk through
    EXPECT_LT(d->speed, 2.0);
    const double x0 = task->position.x;
    d->throttleCommand = 1.0;
    for (int i = 0; i < 400; ++i) {
      d->heightAboveGround = c.ground - task->position.z;
      FlightModelStep(task);
    }
    EXPECT_GT(task->position.x - x0, 1000.0);
    EXPECT_GT(d->speed, 10.0);
    TaskEnd(task);
  }
  WorldTreeFree();
}

TEST_F(Flight, TheBumpsPushAJetInTheAirButNotOneSetDownOnItsWheels) {
  // Turbulence on. Set down at the start point, the jet's wheels touch the
  // ground before its first contact step has run; 20 m up it is bumped.
  const struct {
    double clearance;
    bool bumped;
  } cases[] = {{0.0, false}, {2000.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clearance);
    LoadFlatWorld(5);
    session_->isNoTurbulence = 0;
    session_->isNoWind = 1;
    Task* task = Make();
    AircraftData* d = PlaneData(task);
    task->player = 0;
    d->gearCommand = d->gearNose = d->gearLeft = d->gearRight = 1.0;
    d->throttle = d->throttleCommand = 0.0;
    Level(task);
    task->position = Vec{0.0, 0.0, -150.0 - c.clearance};
    d->flight.mass = 13000.0;
    d->flight.inverseMass = 1.0 / 13000.0;
    for (int i = 0; i < 3; ++i) d->flight.inverseInertia[i] = 1.0 / (160.0 * 160.0 * 13000.0);
    const int ticks = c.bumped ? 10 : 120;
    double side = 0.0;
    for (int i = 0; i < ticks; ++i) {
      d->heightAboveGround = -task->position.z;
      FlightModelStep(task);
      side = std::max(side, std::fabs(task->velocity.y));
    }
    if (c.bumped) {
      EXPECT_GT(side, 0.01);
    } else {
      EXPECT_EQ(d->onGround, 1);
      EXPECT_LT(side, 1e-9);
      // Still facing east: the heading box reads "090", not "089".
      EXPECT_LT(std::fabs(task->orientation.m[2][1]), 1e-9);
    }
    TaskEnd(task);
  }
  WorldTreeFree();
}

namespace {
const double kHangar[6] = {-500.0, -500.0, -500.0, 500.0, 500.0, 500.0};
Task* g_hangar = nullptr;
const double* HangarBoxes(const Task* t, int32_t* count) {
  if (t != g_hangar) return nullptr;
  *count = 1;
  return kHangar;
}
}  // namespace

TEST_F(Flight, AnObjectAheadStopsTheAircraftInsteadOfLettingItThrough) {
  LoadFlatWorld(1);
  session_->isNoTurbulence = 1;
  CollideReset();
  CollideSetBoxes(&HangarBoxes);
  Task* task = Make();
  AircraftData* d = PlaneData(task);
  task->player = 0;
  Level(task);
  task->position = Vec{0.0, 0.0, -100000.0};
  task->velocity = Vec{100.0, 0.0, 0.0};  // 108 km/h at the box
  d->flight.mass = 13000.0;
  d->flight.inverseMass = 1.0 / 13000.0;
  for (int i = 0; i < 3; ++i) d->flight.inverseInertia[i] = 1.0 / (160.0 * 160.0 * 13000.0);
  Task* hangar = Make();
  g_hangar = hangar;
  hangar->position = Vec{1000.0, 0.0, -100000.0};
  MatIdentity(hangar->orientation);
  CollideRegister(hangar, 1);
  double furthest = 0.0;
  for (int i = 0; i < 20; ++i) {
    d->heightAboveGround = -task->position.z;
    FlightModelStep(task);
    furthest = std::max(furthest, task->position.x);
  }
  // The nose (4 m ahead of the centre) never stays in the box's face at 500.
  EXPECT_LT(furthest, 200.0);
  EXPECT_LT(task->velocity.x, 46.3);
  CollideReset();
  CollideSetBoxes(nullptr);
  g_hangar = nullptr;
  WorldTreeFree();
}

namespace {
// A contact of the given response (body axes) on a unit-mass body.
struct Touch {
  SimContactRecord record{};
  SimBody body{};
  SimContactPoint point{};
  SimContactContext context{};
  explicit Touch(Task* task, const Vec& response) {
    record.response = response;
    body.mass = body.inverseMass = 1.0;
    context = SimContactContext{&point, &record, &body, task};
  }
};
}  // namespace

TEST_F(Flight, ImpactDamageByWhoFliesAndTheDamageLevel) {
  Task* task = Make();
  AircraftData* d = PlaneData(task);
  // g = |(0.3, 0, 0)| = 0.3 against a threshold of 0.1: 0.2 x factor 0.1,
  // ten times that for the computer.
  const struct {
    uint8_t player;
    int32_t level;
    double part;
  } cases[] = {{255, 0, 0.2}, {255, 1, 0.2}, {0, 0, 0.02}, {0, 1, 0.0}};
  for (const auto& c : cases) {
    task->player = c.player;
    session_->eDamageLevel = c.level;
    d->damage = DamageParts{};
    Touch t(task, Vec{0.3, 0.0, 0.0});
    SimpointImpact(&t.context, 5, 1.0, 1.0, 1.0, 0.1, 0.1);
    EXPECT_NEAR(d->damage.part[5], c.part, 1e-12)
        << int(c.player) << " level " << c.level;
  }
  // Below the threshold nothing happens.
  task->player = 255;
  d->damage = DamageParts{};
  Touch soft(task, Vec{0.05, 0.0, 0.0});
  SimpointImpact(&soft.context, 5, 1.0, 1.0, 1.0, 0.1, 1.0);
  EXPECT_EQ(d->damage.part[5], 0.0);
}

TEST_F(Flight, WingDamageCountsHalfOnTheStructureWheelDamageNever) {
  Task* task = Make();
  AircraftData* d = PlaneData(task);
  task->player = 0;
  session_->eDamageLevel = 0;
  const struct {
    int32_t part;
    double structure;
  } cases[] = {{1, 0.1}, {6, 0.1}, {8, 0.0}, {9, 0.0}, {10, 0.0}, {0, 0.2}};
  for (const auto& c : cases) {
    d->damage = DamageParts{};
    Touch t(task, Vec{0.0, 0.3, 0.0});
    SimpointImpact(&t.context, c.part, 1.0, 1.0, 1.0, 0.1, 1.0);
    EXPECT_NEAR(d->damage.part[c.part], 0.2, 1e-12) << c.part;
    EXPECT_NEAR(d->damage.part[0], c.structure, 1e-12) << c.part;
  }
  // The wheels' hard-landing damage: none for the player at damage level 1
  // in a scenario, clamped at 1 otherwise.
  session_->eDamageLevel = 1;
  d->damage = DamageParts{};
  DamagePartAdd(task, 9, 0.5);
  EXPECT_EQ(d->damage.part[9], 0.0);
  session_->eDamageLevel = 0;
  DamagePartAdd(task, 2, 1.5);
  EXPECT_EQ(d->damage.part[2], 1.0);
  EXPECT_EQ(d->damage.part[0], 0.75);
}

TEST_F(Flight, HardLandingAtTwentyFiveKmhSinkDamagesTheWheel) {
  Task* task = Make();
  AircraftData* d = PlaneData(task);
  task->player = 0;
  session_->isEasyLanding = 0;
  task->velocity = Vec{0.0, 0.0, 25.0 / 1.08};
  Touch t(task, Vec{0.0, 0.0, 0.0});
  t.body.mass = 13000.0;
  t.body.inverseMass = 1.0 / 13000.0;
  EXPECT_NEAR(WheelContact(&t.context, 1, 0.0, 40.0, 25.0, true, 9, 0.0),
              (25.0 / 1.08 - 20.37) * 0.03, 1e-9);
  EXPECT_EQ(d->onGround, 1);
  session_->isEasyLanding = 1;
  EXPECT_EQ(WheelContact(&t.context, 1, 0.0, 40.0, 25.0, true, 9, 0.0), 0.0);
}

TEST_F(Flight, ABlastDamagesPartsAndThePlayerIsImmuneAtDamageLevelOne) {
  Task* task = Make();
  AircraftData* d = PlaneData(task);
  // The blast's reach comes from the model's radius.
  PboMesh mesh{};
  mesh.radius = 1000;
  ModelRecord model{};
  model.levels = 1;
  model.mesh[0] = &mesh;
  task->model = &model;
  MatIdentity(task->orientation);
  task->player = 255;
  PlaneDamage(task, Vec{0.0, 0.0, 0.0}, 100000.0);
  for (int i = 1; i < kDamageParts; ++i) EXPECT_GT(d->damage.part[i], 0.0) << i;
  for (double p : d->damage.part) EXPECT_LE(p, 1.0);
  EXPECT_EQ(d->damage.part[0], 1.0);
  // Aircraft part 3 at factor f: 0.5 f on it, 0.2 f on the structure.
  d->damage = DamageParts{};
  const PlaneDamagePart& fin = d->planeType->damageParts[3];
  const float at[3] = {fin.x, fin.y, fin.z};
  const Vec blast{0.0, 0.0, 0.0};
  const double f = DamageFalloff(task, at, blast, 300.0);
  PlaneDamage(task, blast, 300.0);
  EXPECT_NEAR(d->damage.part[3], std::min(1.0, 0.5 * f), 1e-12);
  // The player in a scenario at damage level 1 takes nothing.
  task->player = 0;
  session_->eDamageLevel = 1;
  d->damage = DamageParts{};
  PlaneDamage(task, blast, 100000.0);
  for (double p : d->damage.part) EXPECT_EQ(p, 0.0);
  task->model = nullptr;
}

TEST_F(Flight, DestructionInTheAirTakesNeighboursWithin50MetresAlong) {
  LoadFlatWorld(1);
  Task* a = Make();
  Task* near = Make();
  Task* far = Make();
  a->position = Vec{0.0, 0.0, -200000.0};
  near->position = Vec{4999.0, 0.0, -200000.0};
  far->position = Vec{5001.0, 0.0, -200000.0};
  // The lists are rebuilt at the start of a frame.
  TaskRunFrame();
  ASSERT_GE(TaskLists.listCount[3], 3);
  PlaneData(a)->damage.part[0] = 1.0;
  EXPECT_FALSE(PlaneCheckDestroyed(near));
  EXPECT_TRUE(PlaneCheckDestroyed(a));
  EXPECT_EQ(a->priority, -1);
  EXPECT_EQ(PlaneData(near)->damage.part[0], 1.0);
  EXPECT_EQ(PlaneData(far)->damage.part[0], 0.0);
  // One destroyed on the ground does not.
  PlaneData(near)->onGround = 1;
  EXPECT_TRUE(PlaneCheckDestroyed(near));
  EXPECT_EQ(PlaneData(far)->damage.part[0], 0.0);
  WorldTreeFree();
}

TEST_F(Flight, ThePilotLandsAndStandsOrDiesTooFast) {
  LoadFlatWorld(1);
  // Standing up he takes the demo set's standing model.
  const auto dir = std::filesystem::temp_directory_path() / ("zfk_pilot_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (const char* f : {"PBT", "PBO"})
    std::filesystem::copy(std::filesystem::path(QM_DEMO_DIR) / f, dir / f,
                          std::filesystem::copy_options::recursive);
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  SetSearchPath("");
  const struct {
    double speed;  // cm per tick, falling
    int32_t level;
    bool dies;
  } cases[] = {{60.0, 0, false}, {70.0, 0, true}, {70.0, 1, false}};
  for (const auto& c : cases) {
    session_->eDamageLevel = c.level;
    Task* pilot = Make([](Task* t) { PlaneTaskInit(t, "EJECTMAN", ""); });
    AircraftData* d = PlaneData(pilot);
    pilot->player = 0;
    d->ejectedPilot.ejected = 2;
    MatIdentity(pilot->orientation);
    pilot->velocity = Vec{0.0, 0.0, c.speed};
    Touch t(pilot, Vec{0.0, 0.0, 0.0});
    t.point.type = SimpointTypeFind("SIMPOINT_FOOT");
    t.point.type->handler(&t.context);
    EXPECT_EQ(d->damage.part[0], c.dies ? 1.0 : 0.0) << c.speed << " level " << c.level;
    EXPECT_EQ(d->ejectedPilot.ejected, c.dies ? 2 : 0);
    if (!c.dies) {
      EXPECT_TRUE(VecIsZero(pilot->velocity));  // he stands
    }
    TaskEnd(pilot);
  }
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  WorldTreeFree();
}

TEST_F(Flight, AWheelExactlyOnTheGroundMakesNoRecordOneCentimetreDeeperDoes) {
  LoadFlatWorld(1);
  Task* task = Make();
  AircraftData* d = PlaneData(task);
  Level(task);
  d->gearNose = d->gearLeft = d->gearRight = 1.0;  // wheels 150 cm under the centre
  const struct {
    double z;
    int32_t records, onGround;
  } cases[] = {{-150.0, 0, 0}, {-149.0, 3, 1}};
  for (const auto& c : cases) {
    task->position = Vec{0.0, 0.0, c.z};
    d->onGround = 0;
    for (double& w : d->wheelCompression) w = 0.0;
    FlightContact(task, d, d->planeType->simpointCount, 0, true, false, false);
    EXPECT_EQ(d->contactRecords, c.records) << c.z;
    EXPECT_EQ(d->onGround, c.onGround) << c.z;
  }
  WorldTreeFree();
}

TEST_F(Flight, APointInAHangarFromTheAircraftsSideIsRecordedUntilPushedOut) {
  CollideReset();
  CollideSetBoxes(&HangarBoxes);
  Task* task = Make();
  AircraftData* d = PlaneData(task);
  Level(task);
  d->gearNose = d->gearLeft = d->gearRight = 0.0;  // the nose wheel 4 m ahead, at centre height
  Task* hangar = TaskCreate(root_, nullptr, 5000, 0);
  g_hangar = hangar;
  hangar->position = Vec{1000.0, 0.0, -100000.0};
  MatIdentity(hangar->orientation);
  CollideRegister(hangar, 1);
  // The nose wheel 50 cm into the box's near face (x 500), the aircraft at rest.
  task->position = Vec{150.0, 0.0, -100000.0};
  FlightContact(task, d, d->planeType->simpointCount, 1, false, true, false);
  EXPECT_EQ(d->contactRecords, 1);
  EXPECT_LT(task->position.x + 400.0, 500.0);  // pushed back out of the box
  EXPECT_TRUE(VecIsZero(task->velocity));      // no movement out of the push
  FlightContact(task, d, d->planeType->simpointCount, 1, false, true, false);
  EXPECT_EQ(d->contactRecords, 0);
  // A hangar centre further than 100 m on an axis is never tested.
  hangar->position = Vec{10150.0 + 400.0, 0.0, -100000.0};
  task->position = Vec{10150.0, 0.0, -100000.0 + 20000.0};
  FlightContact(task, d, d->planeType->simpointCount, 1, false, true, false);
  EXPECT_EQ(d->contactRecords, 0);
  CollideReset();
  CollideSetBoxes(nullptr);
  g_hangar = nullptr;
}

TEST_F(Flight, WaterDestroysAnAircraftTenMetresUnderItsSurfaceAndAPilotInIt) {
  session_->eDamageLevel = 1;  // water destroys even then
  const struct {
    uint8_t kind;
    const char* type;
    double depth;  // cm under the sampled surface
    double structure;
  } cases[] = {{4, "X32", 1001.0, 1.0}, {4, "X32", 999.0, 0.0}, {4, "EJECTMAN", 1.0, 1.0},
               {1, "X32", 5000.0, 0.0}};
  for (const auto& c : cases) {
    LoadFlatWorld(c.kind);
    static const char* type;
    type = c.type;
    Task* t = Make([](Task* task) { PlaneTaskInit(task, type, ""); });
    t->player = 0;
    t->position = Vec{0.0, 0.0, c.depth};
    PlaneMassUpdate(t, PlaneData(t));
    EXPECT_EQ(PlaneData(t)->damage.part[0], c.structure) << c.type << " " << c.depth;
    TaskEnd(t);
    WorldTreeFree();
  }
}

TEST_F(Flight, APushOutOfTheGroundIsNotFeltAsLoad) {
  // A jet at rest reads 1 g. When its wheels lie deeper than they may (here
  // the ground rises 30 cm under it), the contact step puts it back on top;
  // that is no movement of the pilot's head, so the load factor stays at 1.
  LoadFlatWorld(5);
  session_->isNoTurbulence = 1;
  session_->isNoWind = 1;
  Task* task = Make();
  AircraftData* d = PlaneData(task);
  task->player = 0;
  d->gearCommand = d->gearNose = d->gearLeft = d->gearRight = 1.0;
  d->throttle = d->throttleCommand = 0.0;
  Level(task);
  task->position = Vec{0.0, 0.0, -150.0};
  d->flight.mass = 13000.0;
  d->flight.inverseMass = 1.0 / 13000.0;
  for (int i = 0; i < 3; ++i) d->flight.inverseInertia[i] = 1.0 / (160.0 * 160.0 * 13000.0);
  auto step = [&] {
    d->heightAboveGround = -task->position.z;
    FlightModelStep(task);
  };
  for (int i = 0; i < 100; ++i) step();
  EXPECT_NEAR(d->body.gLoad, 1.0, 0.01);
  const double rested = task->position.z;
  task->position.z += 30.0;
  d->body.headPrevPos.z += 30.0;
  for (int i = 0; i < 5; ++i) {
    step();
    SCOPED_TRACE(i);
    EXPECT_NEAR(d->body.gLoad, 1.0, 0.1);
  }
  EXPECT_LT(task->position.z, rested + 15.0);  // it was put back up
  TaskEnd(task);
  WorldTreeFree();
}
