/*
 * Checks the part code from record bytes to forces. The first tests build little-endian records in
 * memory and pass them to PartCreate and PartsBuild, looking at converted values, refusals and
 * list order. The later ones run the physics, mostly on parts filled in by hand: a test sets wind,
 * atmosphere or controls in an AcModelState, calls a routine, then reads back the part and the
 * totals in the state. Steps add to the state's force, so a test that wants the result of one more
 * step alone must clear it first.
 */
#include "aircraft/parts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "aircraft/engine.h"

namespace {

// Radians per degree: the records hold angles in degrees, the built parts and the lift function
// use radians.
constexpr float kDeg = 0.017453293f;

// A part record written field by field, little-endian.
struct Record {
  std::vector<uint8_t> bytes;
  // All bytes start at zero, so a field that a test leaves out reads as 0. The size must be at
  // least 1 to hold the type byte.
  Record(uint8_t type, size_t size) : bytes(size, 0) { bytes[0] = type; }
  // Shifting the copied bits gives little-endian bytes whatever the host's order, and writing
  // bytewise allows unaligned offsets such as 43 or 71. There is no bounds check: at + 4 must not
  // exceed the record size.
  Record& F(size_t at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(bits >> (8 * i));
    return *this;
  }
  Record& B(size_t at, uint8_t v) {
    bytes[at] = v;
    return *this;
  }
};

// The slot is deliberately not checked here, because the refusal tests pass 8, 9 and 12 through
// this same helper.
Record Engine(uint8_t slot) {
  Record r(kPartEngine, 96);
  r.F(2, 120.0f).F(6, 1.0f).F(18, 0.5f).F(22, 0.5f).F(26, 0.5f);
  r.B(42, slot).F(44, 115.0f).F(48, 1.0f).F(52, 12.0f).F(56, 0.95f).F(60, 20.0f).F(64, 20.0f).F(68, 2700.0f);
  return r;
}

TEST(Parts, CreateConvertsUnitsAndAddsTheModelOffset) {
  const m3_vector offset{10, 0, -1};
  std::string error;
  Record e = Engine(3);
  AcPart* engine = PartCreate(e.bytes.data(), e.bytes.size(), &offset, &error);
  ASSERT_NE(engine, nullptr) << error;
  // The record's 1.0 plus the model offset's 10 gives 11; z is 0 in the record, so the offset's -1
  // remains.
  EXPECT_FLOAT_EQ(engine->position.x, 11.0f);
  EXPECT_FLOAT_EQ(engine->position.z, -1.0f);
  // Horsepower to watts: 115 x 745.7 = 85755.5.
  EXPECT_FLOAT_EQ(engine->engine.maxPower, 115.0f * 745.7f);
  EXPECT_FLOAT_EQ(engine->engine.maxSpeed, 2700.0f * kRpmToRadPerSec);
  EXPECT_FLOAT_EQ(engine->engine.minBlade, 20.0f * kDeg);
  EXPECT_FLOAT_EQ(engine->es.blade, 20.0f * kDeg);  // reset at creation
  EXPECT_EQ(engine->slot, 3);
  EXPECT_EQ(engine->step, PartEngineStep);
  // Engine() leaves the angles at zero. The wing below has 90 degrees at byte 30 and so must get a
  // rotation.
  EXPECT_FALSE(engine->hasRotation);
  PartFree(engine);

  Record tank(kPartTank, 47);
  tank.B(42, 1).F(43, 100.0f);
  AcPart* t = PartCreate(tank.bytes.data(), tank.bytes.size(), &offset, &error);
  ASSERT_NE(t, nullptr);
  // A full tank starts with its whole capacity as fuel. At 0.6 mass per unit, 100 units weigh 60,
  // and the threshold 99 is the next whole unit down, where PartTankStep renews the mass.
  EXPECT_EQ(t->fuel, 100.0f);
  EXPECT_FLOAT_EQ(t->mass, 60.0f);
  EXPECT_EQ(t->massThreshold, 99.0f);
  PartFree(t);

  Record wing(kPartSurface, 109);
  wing.F(42, 0.5f).F(54, 0.7f).F(30, 90.0f).F(71, -20.0f).F(83, -15.0f).F(91, 15.0f);
  AcPart* w = PartCreate(wing.bytes.data(), wing.bytes.size(), &offset, &error);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->hasRotation);
  m3_vector y{0, 1, 0};
  PartToBody(w, &y);  // rolled a quarter turn: part y becomes body z
  EXPECT_NEAR(y.z, 1.0f, 1e-6);
  BodyToPart(w, &y);
  EXPECT_NEAR(y.y, 1.0f, 1e-6);
  EXPECT_FLOAT_EQ(w->maxDeflection, -20.0f * kDeg);
  // The drag values are consecutive 4-byte floats from byte 42, so index 3 is read from 42 + 3 x 4
  // = 54.
  EXPECT_FLOAT_EQ(w->drag[0], 0.5f);
  EXPECT_FLOAT_EQ(w->drag[3], 0.7f);
  PartFree(w);
}

TEST(Parts, DamagedRecordsAreRefusedWithAReason) {
  const m3_vector offset{0, 0, 0};
  Record gear(kPartGear, 101);
  gear.B(66, 8);
  Record tank(kPartTank, 47);
  tank.B(42, 200);
  Record group(kPartBallast, 42);
  group.B(1, 4);
  // One byte short, 95 instead of 96, with valid contents otherwise, so only the length can cause
  // the refusal.
  std::vector<uint8_t> cut = Engine(0).bytes;
  cut.pop_back();
  Record noSpeed = Engine(0);
  noSpeed.F(68, 0.0f);
  // The vector of 17 sixes is a type 6 record one byte short of its 18; its contents do not matter
  // because the length is what gets refused.
  const struct {
    std::vector<uint8_t> bytes;
    const char* says;
  } cases[] = {
      {Engine(9).bytes, "engine slot 9"},
      {Engine(8).bytes, "engine slot 8"},
      {gear.bytes, "gear slot 8"},
      {tank.bytes, "tank slot 200"},
      {group.bytes, "group 4"},
      {cut, "shorter than its 96"},
      {std::vector<uint8_t>(17, 6), "shorter than its 18"},
      {noSpeed.bytes, "maximum speed"},
  };
  for (const auto& c : cases) {
    // A new string for each case, so that a message left by the previous one cannot satisfy the
    // search.
    std::string error;
    // An exact-size copy on the heap, so that the sanitizer sees any read past it.
    std::vector<uint8_t> exact(c.bytes);
    EXPECT_EQ(PartCreate(exact.data(), exact.size(), &offset, &error), nullptr) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  std::string error;
  // The size table covers types 0 to 7, so 9 is unknown. The empty error is what tells a caller to
  // skip the record and carry on.
  const uint8_t unknown[3] = {9, 0, 0};
  EXPECT_EQ(PartCreate(unknown, sizeof unknown, &offset, &error), nullptr);
  EXPECT_TRUE(error.empty());  // skipped, not refused
}

TEST(Parts, BuildLinksPartsInOrderAndLimitsTheContacts) {
  // The count is stored low byte first and includes the count and offset items themselves: 5 = 2 +
  // 3 records.
  const uint8_t count[2] = {5, 0};
  const uint8_t offset[12] = {};
  Record engine = Engine(0);
  const uint8_t unknown[1] = {42};
  Record ballast(kPartBallast, 42);
  std::vector<PartItem> items = {{count, 2}, {offset, 12}, {engine.bytes.data(), 96}, {unknown, 1},
                                 {ballast.bytes.data(), 42}};
  std::string error;
  AcPart* head = PartsBuild(items.data(), items.size(), &error);
  ASSERT_NE(head, nullptr) << error;
  EXPECT_EQ(head->type, kPartEngine);
  ASSERT_NE(head->next, nullptr);
  // The unknown record between the two leaves no gap in the list.
  EXPECT_EQ(head->next->type, kPartBallast);
  EXPECT_EQ(head->next->next, nullptr);
  PartsFreeList(head);

  // 33 contact points: too many for the contact tables.
  Record point(kPartContactPoint, 18);
  // The null data is replaced below, before PartsBuild reads it. Items only point at their bytes,
  // so the arrays must outlive the call.
  std::vector<PartItem> many = {{nullptr, 2}, {offset, 12}};
  for (int i = 0; i < 33; ++i) many.push_back({point.bytes.data(), 18});
  const uint8_t manyCount[2] = {35, 0};
  many[0].data = manyCount;
  EXPECT_EQ(PartsBuild(many.data(), many.size(), &error), nullptr);
  EXPECT_NE(error.find("33 gears and contact points"), std::string::npos) << error;
  // Leaves 32 points, the most that is accepted; the count must drop with them, to 2 + 32 = 34.
  many.pop_back();
  const uint8_t fewer[2] = {34, 0};
  many[0].data = fewer;
  head = PartsBuild(many.data(), many.size(), &error);
  EXPECT_NE(head, nullptr) << error;
  PartsFreeList(head);

  // A count beyond the items, a bad record, and no parts at all.
  const uint8_t tooMany[2] = {9, 0};
  items[0].data = tooMany;
  EXPECT_EQ(PartsBuild(items.data(), items.size(), &error), nullptr);
  EXPECT_FALSE(error.empty());
  Record bad = Engine(12);
  items[0].data = count;
  // The error numbers parts from the first record after the count and offset, so items[2] is
  // reported as part 0.
  items[2] = {bad.bytes.data(), 96};
  EXPECT_EQ(PartsBuild(items.data(), items.size(), &error), nullptr);
  EXPECT_NE(error.find("part 0: engine slot 12"), std::string::npos) << error;
  // A count of 2 covers just the count and offset items, leaving no records to build from.
  const uint8_t two[2] = {2, 0};
  items[0].data = two;
  EXPECT_EQ(PartsBuild(items.data(), items.size(), &error), nullptr);
  EXPECT_EQ(error, "no parts");
}

TEST(Parts, LiftCoefficientBranches) {
  const float s = 15.0f * kDeg, n = -15.0f * kDeg, a0 = -2.0f * kDeg, ar = 7.0f;
  // The lift slope of a finite wing, per radian: 2 pi / (2/7 + 1) is about 4.89.
  const float slope = 2.0f * 3.14159265f / (2.0f / ar + 1.0f);
  EXPECT_FLOAT_EQ(AirfoilLiftCoefficient(a0, n, a0, s, ar), 0.0f);
  // 1 degree is 3 above zero lift, giving about 0.256. This angle and the -3 below stay within 15
  // degrees less 0.2 rad, about 3.5 degrees, so both are on the straight line.
  EXPECT_FLOAT_EQ(AirfoilLiftCoefficient(1.0f * kDeg, n, a0, s, ar), slope * 3.0f * kDeg);
  EXPECT_FLOAT_EQ(AirfoilLiftCoefficient(-3.0f * kDeg, n, a0, s, ar), -slope * 1.0f * kDeg);
  // At the onset (0.2 rad short of the stall) the stalled branch is taken: there the
  // parabola continues the line, and the buffet weight is still 0.
  const float onset = s - 0.2f;
  EXPECT_NEAR(AirfoilLiftCoefficient(onset, n, a0, s, ar), slope * (onset - a0), 1e-5);
  // Deep stall: the flat-plate value times a buffet of at most +-100 %.
  const float deep = 60.0f * kDeg;
  // Repeated because the buffet may differ between calls, so only bounds can be tested. The
  // flat-plate value is 0.8 x sin(124 degrees), about 0.66, and the upper bound is twice that.
  for (int i = 0; i < 20; ++i) {
    const float cl = AirfoilLiftCoefficient(deep, n, a0, s, ar);
    EXPECT_GE(cl, 0.0f);
    EXPECT_LE(cl, 2.0f * 0.8f * std::sin(2.0f * (deep - a0)) + 1e-5f);
  }
}

TEST(Parts, SurfaceWithoutSlipstreamEngineBlendsTowardStill) {
  AcModelState state;
  AcPart wing{};
  wing.type = kPartSurface;
  wing.slipstreamSlot = 2;  // no engine there
  wing.slipstreamFraction = 0.25f;
  state.relativeWind = {-40.0f, 0, 0};
  PartAirflow(&wing, &state);
  // A missing engine counts as a slipstream of 0, not as free wind: 0.75 x 40 + 0.25 x 0 = 30.
  EXPECT_FLOAT_EQ(wing.airspeed, 30.0f);
  AcPart engine{};
  engine.es.slipstream = -60.0f;
  state.engines[2] = &engine;
  PartAirflow(&wing, &state);
  // With the engine present, 0.75 x 40 + 0.25 x 60 = 45. The flow direction is kept apart as a
  // unit vector.
  EXPECT_FLOAT_EQ(wing.airspeed, 45.0f);
  EXPECT_FLOAT_EQ(wing.flowBody.x, -1.0f);
}

TEST(Parts, WingLiftsDragsAndPitchesWithTheElevator) {
  AcModelState state;
  const m3_vector ground{0, 0, 0};
  AtmosphereRatios(&state.atmosphere, &ground, 0.0f);
  state.groundHeight = -1000.0f;  // out of ground effect
  AcPart wing{};
  wing.type = kPartSurface;
  wing.size = {1.5f, 10.0f, 0.15f};
  wing.drag[0] = 0.01f;
  wing.chordFraction = 0.25f;
  wing.aspectRatio = 6.7f;
  wing.negativeStall = -15.0f * kDeg;
  wing.positiveStall = 15.0f * kDeg;
  wing.zeroLift = -3.0f * kDeg;
  wing.criticalMach = 0.7f;
  wing.slipstreamSlot = 9;  // out of range: no engine
  // 30 m/s level flight, 2 degrees nose up: the air meets the wing from below.
  state.relativeWind = {-30.0f * std::cos(2.0f * kDeg), 0, 30.0f * std::sin(2.0f * kDeg)};
  PartSurfaceStep(&wing, &state, 0.025f);
  const float q = 0.5f * 1.225f * 900.0f;
  const float slope = 2.0f * 3.14159265f / (2.0f / 6.7f + 1.0f);
  // The angle to zero lift is 2 + 3 = 5 degrees and the area 1.5 x 10 = 15, so the lift is about
  // 0.422 x 551 x 15, or 3490. The tolerance of 40 takes in the drag's share.
  EXPECT_NEAR(state.force.z, slope * 5.0f * kDeg * q * 15.0f, 40.0f);  // lift up, a little drag tilt
  EXPECT_GT(m3_vec_dot(&state.force, &wing.flowBody), 0.0f);          // drag downstream
  // The arm is a quarter of the 1.5 chord, 0.375 ahead of the part's origin; an upward force ahead
  // of it gives a negative torque about y.
  EXPECT_NEAR(state.torque.y, -state.force.z * 0.375f, 20.0f);        // lift at the quarter chord
  // A negative deflection (trailing edge down, as the flaps) adds lift.
  wing.surfaceKind = 3;
  state.force = state.torque = {0, 0, 0};
  state.controls.elevator = 0.2f;
  PartSurfaceStep(&wing, &state, 0.025f);
  const float up = state.force.z;
  // Without this the second reading would include the first step's force and the comparison would
  // prove nothing. The torque is left to add up, as it is not read again.
  state.force = {0, 0, 0};
  state.controls.elevator = -0.2f;
  PartSurfaceStep(&wing, &state, 0.025f);
  EXPECT_GT(state.force.z, up);
  EXPECT_NE(state.stickCentre, 0.0f);
}

TEST(Parts, PropellerForcesSumToThrustAndCouple) {
  AcModelState state;
  Record e = Engine(0);
  const m3_vector none{0, 0, 0};
  std::string error;
  // The engine sits at x = 1 with y and z zero, so its thrust runs along the body x axis and adds
  // no torque about it. That lets torque.x be compared with the engine's own torque.
  AcPart* engine = PartCreate(e.bytes.data(), e.bytes.size(), &none, &error);
  ASSERT_NE(engine, nullptr);
  state.engines[0] = engine;
  state.env.options = kAcOptEngineTorque;
  state.controls.fillFraction = -1.0f;
  state.controls.throttle[0] = state.controls.mixture[0] = 1.0f;
  state.groundHeight = -100.0f;
  const m3_vector ground{0, 0, 0};
  AtmosphereRatios(&state.atmosphere, &ground, 0.0f);
  engine->engine.thrustCoefficient = 2e-6f;
  engine->es.w = 250.0f;
  PartEngineStep(engine, &state, 0.025f);
  EXPECT_GT(engine->es.thrust, 0.0f);
  // The propeller's sideways forces must cancel, leaving thrust along x and nothing in y or z.
  EXPECT_NEAR(state.force.x, engine->es.thrust, 1e-2);
  EXPECT_NEAR(state.force.y, 0.0f, 1e-3);
  EXPECT_NEAR(state.force.z, 0.0f, 1e-3);
  EXPECT_NEAR(state.torque.x, engine->es.torque, 1e-2);
  PartFree(engine);
}

TEST(Parts, TankMassFollowsInWholeUnitsAndALeakEndsWhenDry) {
  AcModelState state;
  AcPart tank{};
  tank.type = kPartTank;
  tank.capacity = tank.fuel = 10.0f;
  tank.mass = 6.0f;
  tank.massThreshold = 9.0f;
  // The state's mass is worked out from this list, so with the tank as its one part the two masses
  // must agree.
  state.parts = &tank;
  tank.failure = AcFailure{1, 0.0f, 2.0f};  // leaks 2 units a second
  // 10 - 2 x 0.25 = 9.5, still above the threshold of 9.
  PartTankStep(&tank, &state, 0.25f);
  EXPECT_FLOAT_EQ(tank.fuel, 9.5f);
  EXPECT_FLOAT_EQ(tank.mass, 6.0f);  // not yet a whole unit down
  // 9.5 - 2 x 0.5 = 8.5 passes the threshold, so the mass becomes 8.5 x 0.6 = 5.1 and the next
  // threshold is 8.
  PartTankStep(&tank, &state, 0.5f);
  EXPECT_FLOAT_EQ(tank.fuel, 8.5f);
  EXPECT_FLOAT_EQ(tank.mass, 8.5f * 0.6f);
  EXPECT_FLOAT_EQ(state.mass, 8.5f * 0.6f);
  EXPECT_EQ(tank.massThreshold, 8.0f);
  // Ten seconds would drain 20 units from 8.5: the fuel must stop at 0, and the leak clears
  // itself.
  PartTankStep(&tank, &state, 10.0f);
  EXPECT_EQ(tank.fuel, 0.0f);
  EXPECT_EQ(tank.failure.kind, 0);
  EXPECT_EQ(tank.mass, 0.0f);
}

// Listen has no context argument, so what it hears is kept here and must be cleared before each
// case.
std::vector<std::pair<int32_t, float>> g_sounds;
void Listen(int32_t which, float value, const m3_vector*) { g_sounds.push_back({which, value}); }

// The warning is switched on once as the wing nears its stall and off once
// when it leaves it; a wing without the warning, a slow one or one whose
// group 0 is gone stays silent.
TEST(Parts, TheStallWarningSoundsOnceOnEachSide) {
  struct Case {
    const char* what;
    uint8_t warning;
    float speed;
    // One bit per group: 15 has groups 0 to 3 intact, 14 lacks group 0. The wing is
    // value-initialised, which puts it in group 0.
    uint8_t groups;
    size_t heard;
  } const cases[] = {{"warning wing", 1, 30.0f, 15, 2},
                     {"plain wing", 0, 30.0f, 15, 0},
                     {"too slow", 1, 14.0f, 15, 0},
                     {"group 0 gone", 1, 30.0f, 14, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AcModelState state;
    const m3_vector ground{0, 0, 0};
    AtmosphereRatios(&state.atmosphere, &ground, 0.0f);
    state.groundHeight = -1000.0f;
    state.intactGroups = c.groups;
    state.env.sound = Listen;
    AcPart wing{};
    wing.type = kPartSurface;
    wing.size = {1.5f, 10.0f, 0.15f};
    wing.chordFraction = 0.25f;
    wing.aspectRatio = 6.7f;
    wing.negativeStall = -15.0f * kDeg;
    wing.positiveStall = 15.0f * kDeg;
    wing.criticalMach = 0.7f;
    wing.slipstreamSlot = 9;
    wing.stallWarning = c.warning;
    g_sounds.clear();
    // 5, then 13 and 14 degrees (past 0.8 x 15), then back to 5.
    for (float a : {5.0f, 13.0f, 14.0f, 5.0f, 4.0f}) {
      state.relativeWind = {-c.speed * std::cos(a * kDeg), 0, c.speed * std::sin(a * kDeg)};
      // The limit is 12 degrees. 13 switches the warning on, 14 adds nothing as it is already on,
      // 5 switches it off and 4 is silent again: two calls in all.
      PartSurfaceStep(&wing, &state, 0.025f);
    }
    // Must be an ASSERT, since the lines below index two entries that a failed count may not have.
    ASSERT_EQ(g_sounds.size(), c.heard);
    if (c.heard) {
      EXPECT_EQ(g_sounds[0], std::make_pair(int32_t(kAcSndStall), 1.0f));
      EXPECT_EQ(g_sounds[1], std::make_pair(int32_t(kAcSndStall), 0.0f));
    }
  }
}

}  // namespace
