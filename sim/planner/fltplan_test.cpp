/*
 * Runs plan saving, loading and listing against real files. Each test starts with no current plan
 * and an empty list, builds a plan from Leg and PlanSetFromPlanner or writes raw bytes, and then
 * checks the file's bytes, the loaded values or the log. Log checks read captured stderr, so the
 * capture has to begin before the call that logs.
 */
#include "planner/fltplan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh working directory with the region "demo" set.
class PlanFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    config_set_text("region", "demo", kConfigLevelTyped);
    // Kept so that TearDown can leave the test's directory before deleting it.
    before_ = platform::CurrentDirectory();
    // The process id and the test's name keep runs side by side from sharing a directory.
    dir_ = fs::path(testing::TempDir()) /
           ("fltplan_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    platform::SetCurrentDirectory(dir_.string());
    // The plan and the list are globals, so an earlier test's content would otherwise carry over.
    PlanClear();
    PlanListFree();
  }
  void TearDown() override {
    platform::SetCurrentDirectory(before_);
    std::error_code ignored;
    // ReadOnlyPlansLoad takes write permission away, and files in the directory could not be
    // deleted without it. Tests that made no "plans" get an error here, which is dropped.
    fs::permissions(dir_ / "plans", fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
    config_term();
  }
  // The fields not passed in get fixed nonzero values, so a field lost on the way shows up;
  // stopOver alone stays 0.
  static PlanLeg Leg(uint32_t kind, int32_t airport, float x, float y) {
    PlanLeg leg{};
    leg.kind = kind;
    leg.airport = airport;
    leg.pos[0] = x;
    leg.pos[1] = y;
    leg.pos[2] = 12.5f;
    leg.distance = 10;
    leg.course = 271;
    leg.patternAltitude = 1500;
    leg.pattern = 1;
    leg.minutes = 4.75f;
    std::snprintf(leg.timeText, sizeof leg.timeText, "4 min");
    return leg;
  }
  static std::vector<uint8_t> Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void WriteRaw(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::string before_;
  fs::path dir_;
};

TEST_F(PlanFileTest, LegLayoutIsPackedLittleEndian) {
  PlanLeg leg = Leg(kPlanPointAirport, 1, 1.0f, -2.0f);
  // Four different bytes show the order: the lowest, 0x04, must come first.
  leg.distance = 0x01020304;
  leg.stopOver = 1;
  leg.pattern = 0;
  uint8_t raw[kPlanLegSize];
  PlanLegToBytes(leg, raw);
  EXPECT_EQ(raw[0], 0x04);
  EXPECT_EQ(raw[3], 0x01);
  EXPECT_EQ(raw[8], 1);         // airport index
  EXPECT_EQ(raw[12], 0);        // pattern flag
  // 1500 is 0x05dc, so 0xdc comes first and 0x05 follows.
  EXPECT_EQ(raw[13], 0xdc);     // 1500 at offset 13, unaligned
  EXPECT_EQ(raw[14], 0x05);
  EXPECT_EQ(raw[17], 1);        // stop-over
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw + 22)), "4 min");
  // pos[1] starts at 32 + 4 = 36. -2.0f is 0xc0000000, and its top byte comes last, at 39.
  EXPECT_EQ(raw[36 + 3], 0xc0); // -2.0f's sign and exponent byte
  EXPECT_EQ(raw[44], 4);
  // The round trip is compared as bytes, since padding inside the structs need not match.
  PlanLeg back{};
  PlanLegFromBytes(raw, &back);
  uint8_t again[kPlanLegSize];
  PlanLegToBytes(back, again);
  EXPECT_EQ(0, std::memcmp(raw, again, kPlanLegSize));
}

TEST_F(PlanFileTest, SaveNewWritesNameHeaderAndLegs) {
  PlanLeg legs[2] = {Leg(kPlanPointAirport, 0, 100, 200), Leg(kPlanPointMap, -1, 300, 400)};
  // A negative x must not spill into y: the low half holds 0xfffb and the high half 7, which makes
  // 0x0007fffb.
  PlanSetFromPlanner(2, 3, 1, legs, PlanScrollMake(-5, 7));
  char written[64] = "";
  ASSERT_TRUE(PlanSaveNew("Bay tour", written, sizeof written));  // "plans" made at the first save
  EXPECT_STREQ(written, "plans\\fplan000.pln");
  const std::vector<uint8_t> bytes = Slurp(dir_ / "plans" / "fplan000.pln");
  // The expected size is 32 + 44 + 2 * 48 = 172 bytes.
  ASSERT_EQ(bytes.size(), size_t(kPlanNameSize + kPlanHeaderSize + 2 * kPlanLegSize));
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data()), "Bay tour");
  EXPECT_EQ(bytes[32], 2);                                                             // leg count
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 32 + 12)), "demo");  // region

  // Cleared so that the values below can only come from the file.
  PlanClear();
  ASSERT_TRUE(PlanLoadFile("fplan000.pln", true));
  EXPECT_STREQ(PlanCurrent()->name, "Bay tour");
  EXPECT_EQ(PlanGetLegCount(), 2);
  EXPECT_EQ(PlanGetMapFlags(), 3);
  EXPECT_EQ(PlanGetZoom(), 1);
  EXPECT_EQ(PlanScrollX(PlanGetScroll()), -5);
  EXPECT_EQ(PlanScrollY(PlanGetScroll()), 7);
  EXPECT_EQ(PlanGetLegs()[1].kind, kPlanPointMap);
  EXPECT_EQ(PlanGetLegs()[1].pos[0], 300.0f);
}

// With 000 and 002 taken, the first save gets 001; the second then finds 000 to 002 in use and
// gets 003. Empty files are enough, as only their existence is tested.
TEST_F(PlanFileTest, NewNamesFillTheFirstGap) {
  fs::create_directories(dir_ / "plans");
  WriteRaw(dir_ / "plans" / "fplan000.pln", {});
  WriteRaw(dir_ / "plans" / "fplan002.pln", {});
  char written[64] = "";
  ASSERT_TRUE(PlanSaveNew("a", written, sizeof written));
  EXPECT_STREQ(written, "plans\\fplan001.pln");
  ASSERT_TRUE(PlanSaveNew("b", written, sizeof written));
  EXPECT_STREQ(written, "plans\\fplan003.pln");
}

TEST_F(PlanFileTest, AllNamesTakenWritesNothing) {
  fs::create_directories(dir_ / "plans");
  for (int n = 0; n < 1000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "fplan%03d.pln", n);
    WriteRaw(dir_ / "plans" / name, {});
  }
  testing::internal::CaptureStderr();
  EXPECT_FALSE(PlanSaveNew("full", nullptr, 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no free plan name"), std::string::npos);
  // Still 1000 entries, so the refused save left no extra file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "plans"), fs::directory_iterator()), 1000);
}

TEST_F(PlanFileTest, ListLeavesOutBadCountsAndShortFiles) {
  PlanLeg legs[1] = {Leg(kPlanPointAirport, 0, 1, 2)};
  PlanSetFromPlanner(1, 0, 0, legs, 0);
  ASSERT_TRUE(PlanSaveNew("good"));
  // Counts the block cannot hold, and a file too short for its header.
  for (int32_t count : {5000, -1, 101}) {
    // A name and a whole header, so the count alone gets the file refused. 101 is the first count
    // over the limit, and -1 covers the sign.
    std::vector<uint8_t> raw(kPlanNameSize + kPlanHeaderSize, 0);
    std::memcpy(raw.data(), "evil", 4);
    // The count sits at byte 32, lowest byte first: 5000 is 0x1388 and is stored as 0x88, 0x13, 0,
    // 0.
    for (int i = 0; i < 4; ++i) raw[32 + i] = static_cast<uint8_t>(static_cast<uint32_t>(count) >> (8 * i));
    WriteRaw(dir_ / "plans" / ("count" + std::to_string(count) + ".pln"), raw);
  }
  WriteRaw(dir_ / "plans" / "short.pln", {1, 2, 3});
  testing::internal::CaptureStderr();
  ASSERT_EQ(PlanListBuild(), 1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("count5000.pln: the plan claims 5000 legs"), std::string::npos);
  EXPECT_NE(log.find("short.pln: too short"), std::string::npos);
  EXPECT_STREQ(PlanListName(0), "fplan000.pln");
  EXPECT_STREQ(PlanListDisplayName(0), "good");
  EXPECT_STREQ(PlanListRegion(0), "demo");
  // One past the end and a negative index are both out of range.
  EXPECT_EQ(PlanListName(1), nullptr);
  EXPECT_EQ(PlanListName(-1), nullptr);

  // Loading such a file refuses it and leaves an empty plan.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(PlanLoadFile("count5000.pln", true));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(PlanGetLegCount(), 0);
}

TEST_F(PlanFileTest, ShortFileKeepsTheLegsRead) {
  PlanLeg legs[3] = {Leg(kPlanPointAirport, 0, 1, 2), Leg(kPlanPointMap, -1, 3, 4), Leg(kPlanPointMap, -1, 5, 6)};
  PlanSetFromPlanner(3, 0, 0, legs, 0);
  ASSERT_TRUE(PlanSaveNew("cut"));
  // The file keeps 32 + 44 + 48 + 10 = 134 bytes: leg 0 whole and 10 of the 48 bytes of leg 1.
  fs::resize_file(dir_ / "plans" / "fplan000.pln", kPlanNameSize + kPlanHeaderSize + kPlanLegSize + 10);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(PlanLoadFile("fplan000.pln", true));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ends after 1 of its 3 legs"), std::string::npos);
  EXPECT_EQ(PlanGetLegs()[0].pos[0], 1.0f);
  EXPECT_EQ(PlanGetLegs()[1].kind, 0u);  // cleared before the read
}

TEST_F(PlanFileTest, ReadOnlyPlansLoad) {
  PlanLeg legs[1] = {Leg(kPlanPointAirport, 1, 1, 2)};
  PlanSetFromPlanner(1, 0, 0, legs, 0);
  ASSERT_TRUE(PlanSaveNew("ro"));
  // For an ordinary user neither the file nor its directory can be written now, so a list or load
  // that asked for write access would fail.
  fs::permissions(dir_ / "plans" / "fplan000.pln", fs::perms::owner_read);
  fs::permissions(dir_ / "plans", fs::perms::owner_read | fs::perms::owner_exec);
  PlanClear();
  ASSERT_EQ(PlanListBuild(), 1);
  EXPECT_TRUE(PlanLoadFile("fplan000.pln", true));
  EXPECT_EQ(PlanGetLegs()[0].airport, 1);
}

}  // namespace
