/*
 * Flies a small two-box aircraft through set-up, free fall, turning, overload and ground contact,
 * checking the results against sums done by hand. Plane writes the raw part records, and Model
 * sets up a state from them with a hand-driven clock and frees it at the end. The clock and the
 * event log are globals that each new Model resets, so a test must set the time after building its
 * Model.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "aircraft/acmodel.h"
#include "aircraft/parts.h"

namespace {

// Globals because Now and Log are plain functions with no other place to keep state.
double g_now = 0.0;
double Now() { return g_now; }
std::vector<int32_t> g_log;
void Log(int32_t event) { g_log.push_back(event); }

// Writes the float low byte first whatever the host's byte order, as the part records expect.
void PutF(std::vector<uint8_t>& b, size_t at, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(bits >> (8 * i));
}

// Two ballast boxes: 100 kg at x = 4 and 300 kg at x = 0, so the centre of mass is at x = 1.
struct Plane {
  std::vector<uint8_t> count{4, 0};
  std::vector<uint8_t> offset = std::vector<uint8_t>(12, 0);
  std::vector<uint8_t> a = std::vector<uint8_t>(42, 0), b = std::vector<uint8_t>(42, 0);
  std::vector<PartItem> items;
  AcPlaneData data;
  Plane(float massA = 100.0f) {
    a[0] = b[0] = kPartBallast;
    // The mass sits at byte 2, x at 6 and the sizes at 18, 22 and 26. The sizes matter: both boxes
    // lie on the x axis, so without them there would be no inertia about it and AcModelInit would
    // refuse the aircraft.
    PutF(a, 2, massA);
    PutF(a, 6, 4.0f);
    PutF(b, 2, 300.0f);
    PutF(b, 6, 0.0f);
    for (auto* r : {&a, &b})
      for (size_t at : {18, 22, 26}) PutF(*r, at, 1.0f);
    // These point into the object's own vectors, so a copied Plane would still refer to the
    // original's bytes.
    items = {{count.data(), 2}, {offset.data(), 12}, {a.data(), 42}, {b.data(), 42}};
    data.partItems = items.data();
    data.partItemCount = items.size();
  }
};

struct Model {
  AcModelState state;
  Plane plane;
  explicit Model(float massA = 100.0f) : plane(massA) {
    g_now = 0.0;
    g_log.clear();
    state.env.gameTime = Now;
    // The ground is far below, so the aircraft in these tests stays clear of it.
    state.env.groundHeight = [](float, float, int32_t* s) { *s = 0; return -1000.0f; };
    std::string error;
    ok = AcModelInit(&state, true, &plane.data, &error);
  }
  ~Model() { AcModelFree(&state); }
  bool ok;
};

TEST(AcStep, InitBuildsMassAndRefusesAnAircraftThatCannotFly) {
  Model model;
  ASSERT_TRUE(model.ok);
  EXPECT_FLOAT_EQ(model.state.mass, 400.0f);
  EXPECT_FLOAT_EQ(model.state.centreOfMass.x, 1.0f);
  EXPECT_FLOAT_EQ(model.state.stressLimits[0], 0.0f);  // no resource 2134

  // -300 + 300 leaves a mass of zero, which AcModelInit turns down after the parts were built.
  Model massless(-300.0f);
  EXPECT_FALSE(massless.ok);
  EXPECT_EQ(massless.state.parts, nullptr);
  AcModelStep(&massless.state, 0.025f);  // a refused aircraft does not move
  EXPECT_EQ(massless.state.position.z, 0.0f);

  AcModelState empty;
  Plane none;
  // The count takes in the two leading items as well, so 2 leaves no part record.
  none.count[0] = 2;
  std::string error;
  EXPECT_FALSE(AcModelInit(&empty, true, &none.data, &error));
  EXPECT_EQ(error, "no parts");
}

TEST(AcStep, SetUpWithoutReloadKeepsTheRemainingParts) {
  Model model;
  AcModelState& s = model.state;
  AcPart* second = s.parts->next;
  // What remains is the 300 kg box at x = 0, hence the mass and centre expected below.
  AcModelRemovePart(&s, s.parts);  // the 100 kg box broke off
  EXPECT_EQ(s.parts, second);
  std::string error;
  AcPlaneData nothing;  // not read without reload
  ASSERT_TRUE(AcModelInit(&s, false, &nothing, &error)) << error;
  EXPECT_EQ(s.parts, second);
  EXPECT_FLOAT_EQ(s.mass, 300.0f);
  EXPECT_FLOAT_EQ(s.centreOfMass.x, 0.0f);
}

TEST(AcStep, WorldForcesAtPointsTurnIntoBodyAxes) {
  AcModelState s;
  // Yawed a quarter turn left: body x points along world y.
  s.matrix = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
  s.comPosition = {10, 10, 0};
  const m3_vector force{0, 100, 0}, point{10, 12, 0};  // pushing forward at the nose
  // The world arm (0, 2, 0) becomes (2, 0, 0) in body axes and the force (100, 0, 0), so their
  // cross product is zero.
  AcModelApplyWorldForceAtPoint(&s, 0, &force, &point);
  EXPECT_NEAR(s.force.x, 100.0f, 1e-4);
  EXPECT_NEAR(s.force.y, 0.0f, 1e-4);
  EXPECT_NEAR(m3_vec_length(&s.torque), 0.0f, 1e-3);  // along the arm: no moment
  const m3_vector up{0, 0, 100};
  AcModelApplyWorldForceAtPoint(&s, 0, &up, &point);
  // (2, 0, 0) x (0, 0, 100) = (0, -200, 0).
  EXPECT_NEAR(s.torque.y, -200.0f, 1e-3);  // lifting the nose pitches it up (negative y in this frame)
}

TEST(AcStep, FallsUnderGravityAveragingTheForce) {
  Model model;
  model.state.position = {0, 0, 500.0f};
  AcModelStep(&model.state, 0.1f);
  // The first step averages with an empty previous force.
  EXPECT_FLOAT_EQ(model.state.velocity.z, -0.49f);
  AcModelStep(&model.state, 0.1f);
  // The averaged force is now 3/4 of the weight: 0.75 * 9.8 * 0.1 = 0.735.
  EXPECT_NEAR(model.state.velocity.z, -0.49f - 0.735f, 1e-5);
  // 102 steps make 10.2 s. The shortfalls of 1/2, 1/4, 1/8 and so on add up to one step, which
  // leaves 10.1 s of fall.
  for (int i = 0; i < 100; ++i) AcModelStep(&model.state, 0.1f);
  // The averaging costs one step's worth of force in all.
  EXPECT_NEAR(model.state.velocity.z, -9.8f * 10.1f, 1e-2);
  EXPECT_NEAR(model.state.position.z, 500.0f - 0.5f * 9.8f * 10.1f * 10.1f, 0.5f);
}

TEST(AcStep, SpeedAndRateAreClippedWithTheirDirectionKept) {
  Model model;
  model.state.velocity = {3000.0f, 0, 4000.0f};
  model.state.angularRate = {0, 30.0f, 40.0f};
  // With dt 0 nothing is integrated, so the clipping shows alone: 5000 is cut to 1000, or (600, 0,
  // 800).
  AcModelStep(&model.state, 0.0f);
  EXPECT_NEAR(m3_vec_length(&model.state.velocity), 1000.0f, 1e-2);
  EXPECT_NEAR(model.state.velocity.x / model.state.velocity.z, 0.75f, 1e-4);
  EXPECT_NEAR(m3_vec_length(&model.state.angularRate), 10.0f, 1e-4);
  EXPECT_NEAR(model.state.angularRate.y / model.state.angularRate.z, 0.75f, 1e-4);
}

TEST(AcStep, TurnsAboutTheCentreOfMass) {
  Model model(100.0f);
  AcModelState& s = model.state;
  // Moved by hand off the value from set-up; AcModelStep does not recompute it.
  s.centreOfMass = {2.0f, 0, 0};
  s.angularRate = {0, 0, 1.0f};
  s.position = {0, 0, 1000.0f};
  m3_vector before;
  m3_mat_mul_vec(&before, &s.matrix, &s.centreOfMass);
  m3_vec_add_in_place(&before, &s.position);
  // 40 * 0.025 = 1 s at 1 rad/s. The aircraft also falls meanwhile, so x and y alone are compared.
  for (int i = 0; i < 40; ++i) AcModelStep(&s, 0.025f);
  m3_vector after;
  m3_mat_mul_vec(&after, &s.matrix, &s.centreOfMass);
  m3_vec_add_in_place(&after, &s.position);
  EXPECT_NEAR(after.x, before.x, 1e-3);
  EXPECT_NEAR(after.y, before.y, 1e-3);
  EXPECT_NEAR(std::atan2(s.matrix.v[0].y, s.matrix.v[0].x), 1.0f, 1e-3);  // yawed one radian
}

TEST(AcStep, StressStaysZeroWithoutLimitsAndCountsWithThem) {
  Model model;
  AcModelState& s = model.state;
  // A load of 5000 with no arm: it strains the group without turning the aircraft.
  auto push = [](AcPart* part, AcModelState* state, float) {
    const m3_vector arm{0, 0, 0}, force{0, 0, 5000.0f};
    AcModelApplyForce(state, part->group, &arm, &force);
  };
  s.parts->group = 2;
  s.parts->step = push;
  AcModelStep(&s, 0.025f);
  EXPECT_EQ(s.stress, 0.0f);
  EXPECT_EQ(s.intactGroups, 15);
  // A non-zero first value switches the check on, and the limits for groups 1 and 3 are far out of
  // reach.
  const float limits[4] = {1.0f, 1e6f, 4000.0f, 1e6f};
  s.stressLimits[0] = limits[0];
  s.stressLimits[2] = limits[2];
  s.stressLimits[1] = limits[1];
  s.stressLimits[3] = limits[3];
  s.env.options = kAcOptInvulnerable;
  AcModelStep(&s, 0.025f);
  EXPECT_EQ(s.stress, 0.0f);
  s.env.options = 0;
  AcModelStep(&s, 0.025f);
  EXPECT_FLOAT_EQ(s.stress, 1.25f);
  // No breakGroup hook is set, so the check itself clears bit 2 (value 4).
  EXPECT_EQ(s.intactGroups, 15 & ~4);
}

TEST(AcStep, ContactIsConfirmedOnlyAfterItHolds) {
  Model model;
  AcModelState& s = model.state;
  s.isPlayer = 1;
  s.env.logbook = Log;
  // Starts from a confirmed airborne state. The steps below use dt 0, so time passes by g_now
  // alone.
  FlightModelSetContact(&s, 0);
  // A 3 s bounce never reaches the logbook.
  for (g_now = 1.0; g_now < 4.0; g_now += 0.1) {
    AcModelStampWheelContact(&s);
    AcModelStep(&s, 0.0f);
  }
  // Over 0.25 s since the last stamp, so the candidate drops back to 0 before its 4 s are up.
  g_now = 4.5;
  AcModelStep(&s, 0.0f);
  EXPECT_EQ(FlightModelGetContact(&s), 0);
  EXPECT_TRUE(g_log.empty());
  // Rolling for more than 4 s is a landing; 4 s airborne after it a takeoff.
  for (g_now = 10.0; g_now < 15.5; g_now += 0.1) {
    AcModelStampWheelContact(&s);
    AcModelStep(&s, 0.0f);
  }
  EXPECT_EQ(FlightModelGetContact(&s), 1);
  g_now = 16.0;
  AcModelStep(&s, 0.0f);
  EXPECT_EQ(s.candidateContact, 0);
  // 4.05 s after the candidate changed at 16.0, just past the hold.
  g_now = 20.05;
  AcModelStep(&s, 0.0f);
  EXPECT_EQ(FlightModelGetContact(&s), 0);
  // A body scrape without the wheels is a crash after 1 s.
  for (g_now = 30.0; g_now < 31.2; g_now += 0.1) {
    AcModelStampBodyContact(&s);
    AcModelStep(&s, 0.0f);
  }
  EXPECT_EQ(FlightModelGetContact(&s), 2);
  EXPECT_EQ(g_log, (std::vector<int32_t>{kAcLogLanding, kAcLogTakeoff, kAcLogCrash}));
}

}  // namespace
