#include "4sim/4sim.h"
#include "4sim/4collide.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "4sim/4simpoint.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Body x to the side, y up, z forward; world z points down.
Matrix LevelOrientation() {
  Matrix m{{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, 0};
  return m;
}
Matrix InvertedOrientation() {
  Matrix m{{{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, 0};
  return m;
}

SimBody MakeBody(double mass) {
  SimBody b{};
  SimBodyInit(&b);
  b.forcesOn = 1;
  b.mass = mass;
  b.inverseMass = 1.0 / mass;
  b.gyrationX = 10;
  b.gyrationY = 20;
  b.gyrationZ = 30;
  b.inverseInertiaX = 1.0 / (mass * 100);
  b.inverseInertiaY = 1.0 / (mass * 400);
  b.inverseInertiaZ = 1.0 / (mass * 900);
  return b;
}

Task MakeTask(const Matrix& orientation, uint8_t player = 255) {
  Task t{};
  t.orientation = orientation;
  t.player = player;
  return t;
}

TEST(SimBody, InitClearsStateAndTurnsForcesOff) {
  SimBody b;
  std::memset(&b, 0x5A, sizeof b);
  SimBodyInit(&b);
  EXPECT_EQ(b.spinX, 0.0);
  EXPECT_EQ(b.spinZ, 0.0);
  EXPECT_EQ(b.forcesOn, 0);
  EXPECT_EQ(b.density, 1.0);
  EXPECT_EQ(b.thrustFactor, 1.0);
  EXPECT_TRUE(VecIsZero(b.accel));
  EXPECT_EQ(b.headValid, 0);
  EXPECT_EQ(b.headVelValid, 0);
  EXPECT_EQ(b.gLoad, 0.0);
  EXPECT_EQ(b.blackout, 0.0);
  EXPECT_EQ(b.redout, 0.0);
  EXPECT_TRUE(VecIsZero(b.feltAccel));
  EXPECT_TRUE(VecIsZero(b.rawAccel));
  // Ignored until the first mass update turns forces on.
  SimApplyForceAt(&b, {1, 2, 3}, {4, 5, 6}, 0);
  SimApplyGravity(nullptr, &b, 10);
  EXPECT_TRUE(VecIsZero(b.accel));
  EXPECT_EQ(b.spinY, 0.0);
}

TEST(SimBody, TorqueTerm) {
  struct Case {
    double a, b, g, k;
    int lever;
    double expected;
  } cases[] = {
      {0.0, 5.0, 10, 0.5, 0, 0.0},       // no lever arm
      {3.0, 0.0, 10, 0.5, 1, 0.0},       // no force component
      {3.0, 5.0, 10, 0.5, 0, 1500.0},    // 200 a b k
      {3.0, 5.0, 10, 0.5, 1, 3250.0},    // lever 1.5 + 5
      {-3.0, 5.0, 10, 0.5, 1, -3250.0},  // lever -1.5 - 5
      {0.002, 5.0, 10, 0.5, 1, 0.5},     // a/2 = 0.001: not beyond, lever stays 0.001
      {0.0021, 1.0, 10, 1.0, 1, 200.0 * (0.00105 + 5.0)},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(SimTorqueTerm(c.a, c.b, c.g, c.k, c.lever), c.expected)
        << c.a << " " << c.b << " lever " << c.lever;
}

TEST(SimBody, ForceAtAPointAddsAccelerationAndSpin) {
  SimBody b = MakeBody(100);
  // An upward force at the nose: pitch only.
  SimApplyForceAt(&b, {0, 0, 50}, {0, 10, 0}, 0);
  EXPECT_DOUBLE_EQ(b.accel.y, 0.1);
  EXPECT_DOUBLE_EQ(b.spinX, 200.0 * 50 * -10 / (100 * 100));
  EXPECT_EQ(b.spinY, 0.0);
  EXPECT_EQ(b.spinZ, 0.0);
  // A sideways force at the right wing tip: yaw and roll, all six terms.
  SimBody c = MakeBody(100);
  SimApplyForceAt(&c, {400, 10, 0}, {0, 0, -20}, 0);
  EXPECT_DOUBLE_EQ(c.spinX, 200.0 * 10 * -20 / (100 * 100));
  EXPECT_DOUBLE_EQ(c.spinY, 200.0 * 400 * 20 / (100 * 400));
  EXPECT_EQ(c.spinZ, 0.0);
  EXPECT_DOUBLE_EQ(c.accel.z, -0.2);
  // A contact record acts the same, through its point and response.
  SimBody d = MakeBody(100);
  SimContactRecord rec{};
  rec.point = {400, 10, 0};
  rec.response = {0, 0, -20};
  SimApplyContact(&d, &rec, 0);
  EXPECT_DOUBLE_EQ(d.spinY, c.spinY);
}

TEST(SimBody, GravityTurnsIntoBodyAxes) {
  SimBody b = MakeBody(200);
  Task level = MakeTask(LevelOrientation());
  SimApplyGravity(&level, &b, 200);
  EXPECT_NEAR(b.accel.y, -kSimGravity, 1e-12);  // straight down is body -y
  EXPECT_NEAR(b.accel.x, 0.0, 1e-12);
  EXPECT_NEAR(b.accel.z, 0.0, 1e-12);
}

TEST(SimBody, SurfaceForce) {
  SimBody b = MakeBody(1000);
  SimSurface wing{{100, 0, 0}, {0, 1, 0}, 50.0};
  Vec air{0, -10, 100};
  double speed = VecLength(air);
  SimSurfaceForce(&b, &wing, air, speed, {0, 0, 5});
  double k = -10 / speed;
  double magnitude = k * speed * 50.0 * 1.0 * (1 - 0.95 * std::fabs(k));
  EXPECT_DOUBLE_EQ(b.accel.y, magnitude / 1000);
  // Applied at point + offset: (100, 0, 5) with force along y.
  EXPECT_DOUBLE_EQ(b.spinX, SimTorqueTerm(5, -magnitude, 10, b.inverseInertiaX, 0));
  EXPECT_DOUBLE_EQ(b.spinZ, SimTorqueTerm(100, magnitude, 30, b.inverseInertiaZ, 0));
  // Thinner air, smaller force.
  SimBody thin = MakeBody(1000);
  thin.density = 0.5;
  SimSurfaceForce(&thin, &wing, air, speed, {0, 0, 0});
  EXPECT_DOUBLE_EQ(thin.accel.y, b.accel.y * 0.5);
  // No normal or no airspeed: nothing.
  SimBody none = MakeBody(1000);
  SimSurface flat{{1, 1, 1}, {0, 0, 0}, 50.0};
  SimSurfaceForce(&none, &flat, air, speed, {0, 0, 0});
  SimSurfaceForce(&none, &wing, {0, 0, 0}, 0.0, {0, 0, 0});
  EXPECT_TRUE(VecIsZero(none.accel));
  EXPECT_EQ(none.spinX, 0.0);
}

TEST(SimBody, IntegrateMovesTurnsAndKeepsSlowObjectsStill) {
  SimBody b = MakeBody(100);
  Task t = MakeTask(LevelOrientation());
  t.position = {1000, 2000, -300};
  // Forward thrust in body z is world +y for this orientation.
  b.accel = {0, 0, 0.1};
  SimIntegrate(&t, &b);
  EXPECT_NEAR(t.velocity.y, 0.1, 1e-12);
  // A step of 0.1 cm per tick is below 0.2 km/h: the velocity changes, the position not.
  EXPECT_EQ(t.position.x, 1000);
  EXPECT_EQ(t.position.y, 2000);
  EXPECT_EQ(t.position.z, -300);
  t.velocity = {0, 50, 0};
  b.accel = {0, 0, 0};
  SimIntegrate(&t, &b);
  EXPECT_NEAR(t.position.y, 2050, 1e-9);

  // A quarter turn a tick about body y (spin 1024 = pi/2).
  Task turn = MakeTask(LevelOrientation());
  SimBody s = MakeBody(100);
  s.spinY = 1024;
  SimIntegrate(&turn, &s);
  Matrix rotation, expected;
  MatFromAngles(rotation, 0, kPi / 2, 0);
  Matrix level = LevelOrientation();
  MatMultiply(expected, level, rotation);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(turn.orientation.m[i][j], expected.m[i][j], 1e-12);
  EXPECT_EQ(turn.orientation.count, 1);
}

int32_t g_keys[256];
int32_t g_count;
int32_t KeyDown(int32_t code) { return g_keys[code & 255]; }
int32_t KeysDownCount() { return g_count; }

TEST(SimBody, HiddenKeysSpeedUpOnlyAPlayersStep) {
  SimKeyboard kbd{&KeyDown, &KeysDownCount};
  SimSetKeyboard(&kbd);
  std::memset(g_keys, 0, sizeof g_keys);
  g_keys[252] = g_keys[0x2C] = g_keys[0x25] = 1;
  struct Case {
    uint8_t player;
    int32_t count;
    double moved;
  } cases[] = {{0, 3, 1000}, {255, 3, 10}, {0, 4, 10}};
  for (const Case& c : cases) {
    g_count = c.count;
    SimBody b = MakeBody(100);
    Task t = MakeTask(LevelOrientation(), c.player);
    t.velocity = {10, 0, 0};
    SimIntegrate(&t, &b);
    EXPECT_NEAR(t.position.x, c.moved, 1e-9) << int(c.player) << " " << c.count;
    EXPECT_EQ(t.velocity.x, 10);  // only the step grows
  }
  SimSetKeyboard(nullptr);
}

// Runs the g tracking for `ticks` ticks under a constant world acceleration.
void Fly(SimBody& b, Task& t, const Vec& accel, int ticks) {
  for (int i = 0; i < ticks; ++i) {
    SimTrackGLoad(&b, &t);
    VecAdd(t.velocity, t.velocity, accel);
    VecAdd(t.position, t.position, t.velocity);
  }
}

TEST(SimBody, GLoadInLevelAndInvertedFlight) {
  for (bool inverted : {false, true}) {
    SimBody b = MakeBody(100);
    b.headOffset = {0, 80, 300};
    Task t = MakeTask(inverted ? InvertedOrientation() : LevelOrientation());
    t.velocity = {0, 250, 0};
    SimTrackGLoad(&b, &t);  // first: only the head position
    EXPECT_EQ(b.headValid, 1);
    EXPECT_EQ(b.headVelValid, 0);
    Fly(b, t, {0, 0, 0}, 1);  // second: only the head velocity
    EXPECT_EQ(b.headVelValid, 1);
    EXPECT_EQ(b.gLoad, 0.0);
    Fly(b, t, {0, 0, 0}, 2);
    EXPECT_NEAR(b.gLoad, inverted ? -1.0 : 1.0, 1e-9);
    EXPECT_NEAR(b.feltAccel.y, (inverted ? -1 : 1) * kSimGravity * 0.005, 1e-12);
    EXPECT_NEAR(VecLength(b.rawAccel), 0.0, 1e-12);
  }
}

TEST(SimBody, BlackoutAndRedoutBuildUpCapAndRecover) {
  SimBody b = MakeBody(100);
  Task t = MakeTask(LevelOrientation());
  // A 10 g pull: 9 g of upward acceleration on top of gravity's reaction.
  Vec pull{0, 0, -9 * kSimGravity};
  Fly(b, t, pull, 3);
  EXPECT_NEAR(b.gLoad, 10.0, 1e-6);
  double before = b.blackout;
  Fly(b, t, pull, 1);
  EXPECT_NEAR(b.blackout - before, 0.007 * 0.9, 1e-6);
  Fly(b, t, pull, 1000);
  EXPECT_EQ(b.blackout, 3.0);
  EXPECT_EQ(b.redout, 0.0);
  // The head's acceleration is measured a tick late: the last pull still counts.
  Fly(b, t, {0, 0, 0}, 3);
  EXPECT_NEAR(b.blackout, 3.0 - 2 * 0.0045, 1e-9);
  Fly(b, t, {0, 0, 0}, 1000);
  EXPECT_EQ(b.blackout, 0.0);

  // A -5 g push: 6 g downwards.
  Vec push{0, 0, 6 * kSimGravity};
  Fly(b, t, push, 3);
  EXPECT_NEAR(b.gLoad, -5.0, 1e-6);
  before = b.redout;
  Fly(b, t, push, 1);
  EXPECT_NEAR(b.redout - before, 0.007 * 1.2, 1e-6);
  Fly(b, t, push, 1000);
  EXPECT_EQ(b.redout, 1.5);
  EXPECT_EQ(b.blackout, 0.0);
  Fly(b, t, {0, 0, 0}, 1000);
  EXPECT_EQ(b.redout, 0.0);
}

TEST(SimBody, ResetGTrackingStartsOver) {
  SimBody b = MakeBody(100);
  Task t = MakeTask(LevelOrientation());
  Fly(b, t, {0, 0, -9 * kSimGravity}, 50);
  SimResetGTracking(&b);
  EXPECT_EQ(b.headValid, 0);
  EXPECT_EQ(b.blackout, 0.0);
  EXPECT_EQ(b.gLoad, 0.0);
}

TEST(Simpoint, TableLookupIsExact) {
  const SimpointType* rotor = SimpointTypeFind("SIMPOINT_ROTOR");
  ASSERT_NE(rotor, nullptr);
  EXPECT_EQ(rotor - SimpointTypes, 13);
  EXPECT_EQ(rotor->kind, SIMPOINT_KIND_ROTOR);
  EXPECT_EQ(SimpointTypeFind("SIMPOINT_NOSE_WHEEL")->kind, SIMPOINT_KIND_NOSE_WHEEL);
  EXPECT_EQ(SimpointTypeFind("simpoint_rotor"), nullptr);
  EXPECT_EQ(SimpointTypeFind("SIMPOINT_ROTOR "), nullptr);
  for (const SimpointType& t : SimpointTypes) EXPECT_EQ(t.fullDepth, 20.0);
}

}  // namespace

namespace {

// One 10 m cube from -500 to 500 on each axis, for every task.
const double kCube[6] = {-500.0, -500.0, -500.0, 500.0, 500.0, 500.0};
const double* CubeBoxes(const Task*, int32_t* count) {
  *count = 1;
  return kCube;
}

Task MakeObject(const Vec& at) {
  Task t{};
  t.position = at;
  MatIdentity(t.orientation);
  return t;
}

}  // namespace

TEST(Collide, ListsKeepOrderAndRemoveTheFirstOccurrence) {
  CollideReset();
  Task a{}, b{}, c{};
  CollideRegister(&a, 1);
  CollideRegister(&b, 3);
  CollideRegister(&c, 1);
  CollideRegister(&a, 1);
  EXPECT_EQ(CollideListCount(1), 4);
  EXPECT_EQ(CollideListCount(2), 1);
  CollideUnregister(&a, 1);
  ASSERT_EQ(CollideListCount(1), 3);
  EXPECT_EQ(CollideListAt(1, 0), &b);
  EXPECT_EQ(CollideListAt(1, 1), &c);
  EXPECT_EQ(CollideListAt(1, 2), &a);
  CollideUnregister(&b, 2);
  EXPECT_EQ(CollideListCount(2), 0);
  // A full list takes no more.
  CollideReset();
  for (int i = 0; i < kCollisionListCapacity + 5; ++i) CollideRegister(&a, 2);
  EXPECT_EQ(CollideListCount(2), kCollisionListCapacity);
  CollideReset();
}

TEST(Collide, SegmentCrossesOnlyAnEntryFace) {
  CollideSetBoxes(&CubeBoxes);
  const Task box = MakeObject(Vec{1000.0, 0.0, 0.0});
  Vec hit{}, local{}, normal{};
  // From the left into the box: the min x face, normal -x.
  ASSERT_EQ(CollideSegment(&hit, Vec{0.0, 0.0, 0.0}, Vec{600.0, 10.0, 0.0}, &box, &local, &normal), 1);
  EXPECT_DOUBLE_EQ(hit.x, 500.0);
  EXPECT_DOUBLE_EQ(local.x, -500.0);
  EXPECT_DOUBLE_EQ(normal.x, -1.0);
  // Short of the face, passing beside it, and starting inside: no crossing.
  EXPECT_EQ(CollideSegment(&hit, Vec{0.0, 0.0, 0.0}, Vec{400.0, 0.0, 0.0}, &box, &local, &normal), 0);
  EXPECT_EQ(CollideSegment(&hit, Vec{0.0, 600.0, 0.0}, Vec{2000.0, 600.0, 0.0}, &box, &local, &normal), 0);
  EXPECT_EQ(CollideSegment(&hit, Vec{900.0, 0.0, 0.0}, Vec{1100.0, 0.0, 0.0}, &box, &local, &normal), 0);
  // Bounds are inclusive for the point test.
  EXPECT_EQ(CollidePointInside(Vec{1500.0, 500.0, -500.0}, &box), 1);
  EXPECT_EQ(CollidePointInside(Vec{1501.0, 0.0, 0.0}, &box), 0);
  // The search over a list skips far objects and the excluded one.
  CollideReset();
  Task far = MakeObject(Vec{20000.0, 0.0, 0.0});
  Task boxTask = box;
  CollideRegister(&far, 2);
  CollideRegister(&boxTask, 2);
  EXPECT_EQ(CollideSegmentAll(&hit, Vec{0.0, 0.0, 0.0}, Vec{600.0, 0.0, 0.0}, 2, &local, &normal,
                              nullptr),
            1);
  EXPECT_EQ(CollideSegmentAll(&hit, Vec{0.0, 0.0, 0.0}, Vec{600.0, 0.0, 0.0}, 2, &local, &normal,
                              &boxTask),
            0);
  EXPECT_EQ(CollideSegmentAll(&hit, Vec{0.0, 0.0, 0.0}, Vec{600.0, 0.0, 0.0}, 1, &local, &normal,
                              nullptr),
            0);
  CollideReset();
  CollideSetBoxes(nullptr);
}
