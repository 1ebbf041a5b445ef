/*
 * Pins down the numbers that the flight model's shared helpers must give: the lag filter, the mass
 * sums over a part list, the force and torque totals, and the fuel drawn from the tanks. Parts are
 * stack objects linked by hand, so nothing here builds or frees them. The debug flags and trace
 * are global, which is why the force test resets both before it ends.
 */
#include "aircraft/acmodel.h"

#include <gtest/gtest.h>

#include "aircraft/fmdebug.h"

namespace {

TEST(AcModel, LagFilter) {
  const struct {
    float target, dt, current, tau, want;
  } cases[] = {
      {10.0f, 0.25f, 0.0f, 1.0f, 2.5f},
      {10.0f, 2.0f, 0.0f, 1.0f, 10.0f},  // k limited to 1: no overshoot
      {10.0f, 0.1f, 4.0f, 0.0f, 10.0f},  // no lag
      {-2.0f, 0.0f, 4.0f, 0.5f, 4.0f},   // no time, no change
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(LagFilter(c.target, c.dt, c.current, c.tau), c.want);
}

TEST(AcModel, MassPropertiesOfTwoPartsStartFromZeroEachTime) {
  AcPart a{}, b{};
  a.mass = 100.0f;
  a.position = {2, 0, 0};
  a.size = {1, 2, 3};
  b.mass = 300.0f;
  b.position = {-2, 0, 0};
  b.size = {0, 0, 0};
  a.next = &b;
  AcModelState state;
  state.parts = &a;
  for (int i = 0; i < 2; ++i) {
    AcModelMassProperties(&state);
    EXPECT_FLOAT_EQ(state.mass, 400.0f);
    // (100 * 2 + 300 * -2) / 400 = -1, and each offset is the part's position less that centre.
    EXPECT_FLOAT_EQ(state.centreOfMass.x, -1.0f);
    EXPECT_FLOAT_EQ(a.offset.x, 3.0f);
    EXPECT_FLOAT_EQ(b.offset.x, -1.0f);
    EXPECT_FLOAT_EQ(state.inertia[0], 100.0f / 12.0f * 13.0f);
    // Part b has no size, so it adds just its mass times the squared offset, 300 * 1.
    EXPECT_FLOAT_EQ(state.inertia[1], 100.0f / 12.0f * 10.0f + 100.0f * 9.0f + 300.0f * 1.0f);
    EXPECT_FLOAT_EQ(state.inertia[2], 100.0f / 12.0f * 5.0f + 100.0f * 9.0f + 300.0f * 1.0f);
  }
}

TEST(AcModel, ForcesAddMomentsGroupLoadsAndTraceOnlyInTheFirstSubStep) {
  AcModelState state;
  const m3_vector arm{2, 0, 0}, up{0, 0, 10};
  AcModelApplyForce(&state, 2, &arm, &up);
  AcModelApplyForce(&state, 0, &arm, &up);
  EXPECT_FLOAT_EQ(state.force.z, 20.0f);
  // Each call adds arm x force = (2, 0, 0) x (0, 0, 10) = (0, -20, 0).
  EXPECT_FLOAT_EQ(state.torque.y, -40.0f);  // nose-down from a lift behind the centre
  EXPECT_FLOAT_EQ(state.groupLoads[2].z, 10.0f);
  EXPECT_FLOAT_EQ(state.groupLoads[0].z, 0.0f);
  *FmDebugFlags() = 1;
  AcModelApplyForce(&state, 1, &arm, &up);
  EXPECT_EQ(FmDebugTrace(), nullptr);
  state.firstSubStep = 1;
  AcModelApplyForce(&state, 1, &arm, &up);
  ASSERT_NE(FmDebugTrace(), nullptr);
  EXPECT_EQ(FmDebugTrace()->state, &state);
  *FmDebugFlags() = 0;
  FmDebugTraceClear();
}

TEST(AcModel, DrawFuel) {
  AcPart left{}, right{};
  AcModelState state;
  state.tanks[0] = &left;
  state.tanks[1] = &right;
  left.fuel = 1.0f;
  right.fuel = 10.0f;
  EXPECT_FLOAT_EQ(AcModelDrawFuel(&state, 4.0f), 3.0f);  // all of the left, half the request from the right
  EXPECT_FLOAT_EQ(left.fuel, 0.0f);
  EXPECT_FLOAT_EQ(right.fuel, 8.0f);
  EXPECT_FLOAT_EQ(AcModelDrawFuel(&state, 4.0f), 4.0f);  // only the right holds fuel now
  state.selectedTank = 0;
  EXPECT_EQ(AcModelDrawFuel(&state, 1.0f), 0.0f);
  state.selectedTank = 5;  // no tank in that slot: starved
  EXPECT_EQ(AcModelDrawFuel(&state, 1.0f), 0.0f);
  // The right tank is down to 4 after the second draw, short of the 5 asked for.
  state.selectedTank = 1;
  EXPECT_EQ(AcModelDrawFuel(&state, 5.0f), 0.0f);  // holds less: emptied
  EXPECT_EQ(right.fuel, 0.0f);
  right.fuel = 3.0f;
  // A negative fill fraction grants the whole request and leaves the tank as it was.
  state.controls.fillFraction = -1.0f;
  EXPECT_EQ(AcModelDrawFuel(&state, 2.0f), 2.0f);
  EXPECT_EQ(right.fuel, 3.0f);
}

}  // namespace
