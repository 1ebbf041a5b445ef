/*
 * Checks how the adventure designer turns a typed name into a file name and four text fields into
 * scheduled failures. Record takes the place of the real scheduler: it appends each call to
 * g_scheduled, so the tests can compare order and values without a plane.
 */
#include "planner/designer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Scheduled {
  int kind;
  int number;
  float time;
};
// Record only appends, so this is cleared before each scheduling run; otherwise older entries
// would be counted again.
std::vector<Scheduled> g_scheduled;
void Record(PlaneComponent*, uint8_t kind, int32_t number, float time) { g_scheduled.push_back({kind, number, time}); }

TEST(AdventureDesigner, FileNamesAreUpperCaseWithOneExtension) {
  const struct {
    const char* typed;
    // Only a final ".adv", in either case, counts as the extension: "a.b" keeps its dot and
    // becomes "A.B.ADV".
    const char* file;
  } cases[] = {{"trip", "TRIP.ADV"}, {"trip.adv", "TRIP.ADV"}, {"Lake.Adv", "LAKE.ADV"}, {"a.b", "A.B.ADV"}, {"", ".ADV"}};
  for (const auto& c : cases) {
    char out[64];
    AdventureDesignerFileName(c.typed, out, sizeof out);
    EXPECT_STREQ(out, c.file) << c.typed;
  }
}

TEST(AdventureDesigner, FailureFieldsScheduleInTheirOrder) {
  g_scheduled.clear();
  // Items 0 (part of type 3), 1 (engine), 2 (part of type 5), 3 (electrics).
  const char* const fields[4] = {"30 2", "120 1", "", "45"};
  EXPECT_EQ(AdventureDesignerSchedule(nullptr, fields, Record), 3);
  ASSERT_EQ(g_scheduled.size(), 3u);
  // Order items 0, 3, 2, 1; kinds 1-4; a missing number is 0.
  EXPECT_EQ(g_scheduled[0].kind, 1);
  EXPECT_EQ(g_scheduled[0].number, 2);
  EXPECT_FLOAT_EQ(g_scheduled[0].time, 30.0f);
  EXPECT_EQ(g_scheduled[1].kind, 4);
  EXPECT_EQ(g_scheduled[1].number, 0);
  EXPECT_EQ(g_scheduled[2].kind, 2);
  EXPECT_EQ(g_scheduled[2].number, 1);
  EXPECT_FLOAT_EQ(g_scheduled[2].time, 120.0f);
  // Empty fields and text that is no time schedule nothing.
  g_scheduled.clear();
  const char* const none[4] = {"", nullptr, "soon", ""};
  // The refused text is logged, so stderr is captured to check that the message quotes it.
  testing::internal::CaptureStderr();
  EXPECT_EQ(AdventureDesignerSchedule(nullptr, none, Record), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("\"soon\" is no time"), std::string::npos);
  EXPECT_TRUE(g_scheduled.empty());
}

}  // namespace
