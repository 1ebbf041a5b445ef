/*
 * Checks the numbers sent to the stick, the rule that the library is used whole or not at all, and
 * that calls without a force stick do nothing.
 */
#include "aircraft/forcefb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "aircraft/iforce.h"
#include "platform/joystick.h"
#include "qm/dynload.h"

namespace {

// A strength outside 0 to 1 is sent as full, even a negative one. Angle 0 maps to 180, and a
// quarter turn either way to 90 or 270.
TEST(ForceFeedback, JoltValuesFollowTheStickConventions) {
  const struct {
    float strength;
    int32_t sent;
  } strengths[] = {{0.0f, 0}, {0.5f, 50}, {1.0f, 100}, {1.5f, 100}, {-0.2f, 100}};
  for (const auto& c : strengths) EXPECT_EQ(ForceFeedbackJoltStrength(c.strength), c.sent) << c.strength;
  const struct {
    float angle;
    int32_t direction;
  } angles[] = {{0.0f, 180}, {1.5707964f, 90}, {3.1415927f, 0}, {-1.5707964f, 270}};
  for (const auto& c : angles) EXPECT_EQ(ForceFeedbackJoltDirection(c.angle), c.direction) << c.angle;
}

TEST(ForceFeedback, SpringValuesAreHundredthsHeldToAHundred) {
  const struct {
    float v;
    bool strength;
    int32_t sent;
  } cases[] = {{0.5f, true, 50},    {0.999f, true, 99},  {1.5f, true, 100},  {-0.2f, true, 100},
               {0.25f, false, 25},  {1.5f, false, 100},  {-0.3f, false, -30}, {-2.0f, false, -200}};
  for (const auto& c : cases) EXPECT_EQ(ForceFeedbackSpringValue(c.v, c.strength), c.sent) << c.v << " " << c.strength;
}

// The library must offer every entry: one missing and it is not used at all.
TEST(ForceFeedback, ALibraryMissingAnEntryIsNotLoaded) {
  // This load also makes the one-time offer of the library; were it made by the later load, it
  // would put back the entry withdrawn below.
  ASSERT_TRUE(ForceFeedbackLoad());
  ForceFeedbackUnload();
  DynLoadProvide("iforce.dll", "_YSpringClear", nullptr);
  EXPECT_FALSE(ForceFeedbackLoad());
  EXPECT_FALSE(ForceFeedbackInit(-1));
  EXPECT_FALSE(ForceFeedbackEnabled());
  // Load does not offer the library a second time, so the full set is restored here for the tests
  // that follow.
  IForceProvide();
  EXPECT_TRUE(ForceFeedbackLoad());
  ForceFeedbackUnload();
}

TEST(ForceFeedback, WithoutAForceStickEverythingStaysSilent) {
  ::unsetenv("PLATFORM_JOYSTICK_FORCE");
  EXPECT_FALSE(ForceFeedbackInit(-1));
  EXPECT_FALSE(ForceFeedbackEnabled());
  ForceFeedbackSprings(0, 0, 1, 1, 0.2f, 0.2f);  // nothing to send to; no crash
  ForceFeedbackJolt(1.0f, 0.0f, 200);
  ForceFeedbackClose();
}

}  // namespace
