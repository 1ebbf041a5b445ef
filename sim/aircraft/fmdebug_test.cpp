/*
 * Checks that the force trace records nothing while its switch is off, keeps its order and colours
 * while on, and that the reload switch is reported.
 */
#include "aircraft/fmdebug.h"

#include <gtest/gtest.h>

namespace {

TEST(FmDebug, BothSwitchesStartOffAndThenNothingIsRecorded) {
  EXPECT_EQ(*FmDebugFlags(), 0);
  EXPECT_FALSE(FmDebugReloadPending());
  const m3_vector arm{1, 2, 3}, force{4, 5, 6};
  FmDebugSetColour(7);
  FmDebugAddForce(nullptr, &arm, &force);
  EXPECT_EQ(FmDebugTrace(), nullptr);
}

TEST(FmDebug, TraceKeepsForcesNewestFirstWithTheirColour) {
  *FmDebugFlags() = 1;
  // A made-up address will do, because the trace stores the pointer and the test just compares it.
  auto* state = reinterpret_cast<AcModelState*>(0x10);
  const m3_vector arm{1, 0, 0}, first{0, 0, 10}, second{0, -5, 0};
  FmDebugSetColour(3);
  FmDebugAddForce(state, &arm, &first);
  FmDebugSetColour(9);
  FmDebugAddForce(state, &arm, &second);
  const FmDebugForce* top = FmDebugTrace();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->colour, 9);
  EXPECT_EQ(top->force.y, -5.0f);
  ASSERT_NE(top->next, nullptr);
  EXPECT_EQ(top->next->colour, 3);
  EXPECT_EQ(top->next->force.z, 10.0f);
  EXPECT_EQ(top->next->arm.x, 1.0f);
  EXPECT_EQ(top->next->state, state);
  EXPECT_EQ(top->next->next, nullptr);
  *FmDebugFlags() = 0;
  // The switch and the list outlive the test, so both are put back for tests that expect them off
  // and empty.
  FmDebugTraceClear();
}

TEST(FmDebug, ReloadSwitch) {
  *FmDebugReloadFlag() = 1;
  EXPECT_TRUE(FmDebugReloadPending());
  *FmDebugReloadFlag() = 0;
  EXPECT_FALSE(FmDebugReloadPending());
}

}  // namespace
