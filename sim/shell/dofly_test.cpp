#include "shell/dofly.h"

#include <gtest/gtest.h>

namespace {

bool g_available[4];
bool Available(int i) { return g_available[i]; }

TEST(FlyScreen, SizeSearchStepsInItsDirectionAndUpwardThenDownwardFromNone) {
  struct Case {
    const char* sizes;  // which of the four sizes exist
    int start, direction, found;
  } cases[] = {
      {"1111", 2, 0, 2},  {"1101", 2, 0, 3},  {"1100", 2, 0, 1}, {"1000", 3, 0, 0},
      {"0011", 4, +1, 2}, {"1011", 3, +1, 3}, {"0101", 1, +1, 1}, {"0100", 2, +1, 1},
      {"0100", 2, -1, 1}, {"1010", 3, -1, 2}, {"0000", 2, 0, -1}, {"0000", 1, +1, -1},
      {"0001", -1, -1, 3},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 4; ++i) g_available[i] = c.sizes[i] == '1';
    EXPECT_EQ(FlyScreenSearch(c.start, c.direction, Available), c.found)
        << c.sizes << " from " << c.start << " by " << c.direction;
  }
}

}  // namespace

namespace {

TEST(FlyScreenDeathTest, NoSizeAtAllIsFatal) {
  // Without a display no mode is available.
  EXPECT_EXIT(GetFlyScreenMode(0, nullptr, nullptr), ::testing::ExitedWithCode(1),
              "GetFlyScreenMode: can't find any supported screen mode\\.");
}

}  // namespace

namespace {

TEST(FlyStartRecord, ReadsKindAndPlaceAndRefusesWhatIsNotOne) {
  struct Case {
    const char* text;
    bool ok;
    int kind;
    float x, y, z;
    const char* why;
  } cases[] = {
      {"4,300,2300,0", true, 4, 300, 2300, 0, ""},
      {"2, -150.5, 80, 400", true, 2, -150.5f, 80, 400, ""},
      {"5,0,0,0", false, 0, 0, 0, 0, "start kind 5 out of range"},
      {"1.5,0,0,0", false, 0, 0, 0, 0, "start kind 1.5 out of range"},
      {"4,300,2300", false, 0, 0, 0, 0, "four comma-separated fields wanted"},
      {"4,300,2300,0,9", false, 0, 0, 0, 0, "four comma-separated fields wanted"},
      {"4,x,2300,0", false, 0, 0, 0, 0, "field 2 is not a number"},
      {"4,nan,2300,0", false, 0, 0, 0, 0, "field 2 is not a number"},
      {"4,0,1e9,0", false, 0, 0, 0, 0, "field 3 1e+09 out of range"},
      {"", false, 0, 0, 0, 0, "field 1 is not a number"},
  };
  for (const Case& c : cases) {
    DoFlyStart s{};
    s.pos[0] = 7.0f;
    char why[80] = "";
    ASSERT_EQ(DoFlyStartParse(c.text, &s, why, sizeof why), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_STREQ(why, c.why) << c.text;
      EXPECT_EQ(s.pos[0], 7.0f) << c.text << ": a refused text changes nothing";
      continue;
    }
    EXPECT_EQ(s.kind, c.kind) << c.text;
    EXPECT_EQ(s.pos[0], c.x) << c.text;
    EXPECT_EQ(s.pos[1], c.y) << c.text;
    EXPECT_EQ(s.pos[2], c.z) << c.text;
    EXPECT_EQ(s.orientation[0][0], 1.0f);
    EXPECT_EQ(s.orientation[0][1], 0.0f);
    EXPECT_EQ(s.orientation[2][2], 1.0f);
  }
}

}  // namespace
