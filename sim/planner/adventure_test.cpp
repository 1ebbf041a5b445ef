/*
 * Checks adventure selection, loading, listing, descriptions and saving against small files that
 * the tests write themselves. The code under test keeps its options, plan, configuration and
 * conditions in global state, so SetUp resets them and TearDown clears up again around every test.
 * The fixture makes a temporary directory the working directory, where the search falls through to
 * files written with Write and WriteText. Adventure() builds the binary form in file order: plan
 * block, 32-byte type, conditions, state bytes.
 */
#include "planner/adventure.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "menus/options.h"
#include "planner/fltplan.h"
#include "platform/files.h"
#include "res/resacc.h"
#include "world/worldcond.h"

namespace {

namespace fs = std::filesystem;

// The nine rows an adventure forces, and the values it forces.
constexpr int kRows[9] = {3, 4, 5, 8, 6, 14, 9, 13, 2};
// Pairs with kRows by index: row 8, at index 3, is forced to 1. The values stay 0 or 1 so that 1 -
// value gives the opposite setting in the selection test.
constexpr int32_t kForcedValues[9] = {0, 0, 1, 1, 1, 1, 1, 1, 0};

// Each test runs in a fresh working directory (the program's directory of
// the search) with no region loaded.
class AdventureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    ResSystemInit();
    OptionsReset();
    AdventureReset();
    PlanClear();
    WorldConditionsReset();
    before_ = platform::CurrentDirectory();
    // The process id and the test's name keep the directories apart when several test processes
    // run at once.
    dir_ = fs::path(testing::TempDir()) /
           ("adventure_" + std::to_string(getpid()) + "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers of a run that had the same process id would otherwise show up in the adventure
    // list.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    platform::SetCurrentDirectory(dir_.string());
  }
  void TearDown() override {
    AdventureReset();
    // The working directory has to move away before dir_ is deleted, or the next SetUp would ask
    // for a current directory that is gone.
    platform::SetCurrentDirectory(before_);
    std::error_code ignored;
    // The error_code form reports a failed removal without throwing, so cleanup cannot fail a
    // test.
    fs::remove_all(dir_, ignored);
    OptionsReset();
    ResSystemTerm();
    config_term();
  }
  // An adventure: a plan of `legs` map points, the type, the conditions and `state` bytes.
  static std::vector<uint8_t> Adventure(int legs, const char* plane, uint8_t weather, size_t state) {
    PlanBlock plan{};
    plan.legCount = legs;
    for (int i = 0; i < legs; ++i) {
      plan.legs[i].kind = kPlanPointMap;
      plan.legs[i].airport = -1;
      // Leg i lies at 100 * (i + 1), so the third leg's 300 shows that legs are read in order and
      // at the right offset.
      plan.legs[i].pos[0] = 100.0f * float(i + 1);
    }
    // The first call, without a buffer, only gives the size; the second fills the bytes.
    std::vector<uint8_t> b(PlanBytes(plan, false, nullptr, 0));
    PlanBytes(plan, false, b.data(), int(b.size()));
    // The type field has a fixed 32 bytes padded with zeros, so `plane` must be shorter than that
    // to keep its terminator.
    uint8_t name[32] = {};
    std::memcpy(name, plane, std::strlen(plane));
    b.insert(b.end(), name, name + 32);
    WorldConditions c{};
    c.Weather = weather;
    c.TimeOfDay = 3;
    // Going through WorldConditionsToBytes keeps the struct's own padding out of the file.
    uint8_t raw[kWorldConditionsSize];
    WorldConditionsToBytes(c, raw);
    b.insert(b.end(), raw, raw + sizeof raw);
    for (size_t i = 0; i < state; ++i) b.push_back(0xab);
    return b;
  }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void WriteText(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  std::string before_;
  fs::path dir_;
};

TEST_F(AdventureTest, SelectForcesNineOptionsAndEndRestoresThem) {
  Write("trip.adv", Adventure(2, "Demo1", 1, 0));
  // Every forced row starts at the opposite of what the adventure wants.
  for (int i = 0; i < 9; ++i) OptionsSetValue(kRows[i], 1 - kForcedValues[i], 0);
  AdventureSelect("trip.adv", "adv");
  EXPECT_TRUE(AdventureIsActive());
  for (int i = 0; i < 9; ++i) EXPECT_EQ(OptionsGetValue(kRows[i]), kForcedValues[i]) << "row " << kRows[i];
  AdventureBegin();
  EXPECT_TRUE(AdventureIsActive());
  // The player changes them during the flight; the end puts back the values of the selection.
  for (int i = 0; i < 9; ++i) OptionsSetValue(kRows[i], 7, 0);
  AdventureEnd();
  EXPECT_FALSE(AdventureIsActive());
  for (int i = 0; i < 9; ++i) EXPECT_EQ(OptionsGetValue(kRows[i]), 1 - kForcedValues[i]) << "row " << kRows[i];
  // Two selections before a flight: the end gives back the values before the first.
  OptionsSetValue(3, 1, 0);
  AdventureSelect("trip.adv", "adv");
  AdventureSelect("trip.adv", "adv");
  AdventureBegin();
  AdventureEnd();
  // Row 3 is forced to 0, so a second selection that saved the forced value would give 0 here.
  EXPECT_EQ(OptionsGetValue(3), 1);
  // A second end changes nothing.
  OptionsSetValue(3, 5, 0);
  // 5 is neither the saved 1 nor the forced 0, so a repeated restore would be noticed.
  AdventureEnd();
  EXPECT_EQ(OptionsGetValue(3), 5);
}

// No AdventureBegin is called: the selection alone has to bring in the plan, the type and the
// conditions.
TEST_F(AdventureTest, LoadAppliesPlanTypeAndConditions) {
  Write("trip.adv", Adventure(3, "Demo2", 4, 0));
  AdventureSelect("trip.adv", "adv");
  EXPECT_EQ(PlanGetLegCount(), 3);
  EXPECT_EQ(PlanGetLegs()[2].pos[0], 300.0f);
  EXPECT_TRUE(PlanTakeLoaded());
  char plane[40] = "";
  ASSERT_TRUE(config_get_raw("plane", plane, sizeof plane - 1));
  EXPECT_STREQ(plane, "Demo2");
  EXPECT_EQ(WorldGetConditions()->Weather, 4);
  EXPECT_EQ(WorldGetConditions()->TimeOfDay, 3);
}

TEST_F(AdventureTest, DamagedFilesAreReportedNotTrusted) {
  // A leg count the block cannot hold: no plan, the rest is not read as legs.
  std::vector<uint8_t> bad = Adventure(0, "Demo1", 2, 0);
  // The leg count opens the plan block, low byte first: 0x1388 is 5000.
  bad[0] = 0x88;
  bad[1] = 0x13;  // 5000 legs
  Write("huge.adv", bad);
  testing::internal::CaptureStderr();
  AdventureSelect("huge.adv", "adv");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("huge.adv: the plan claims 5000 legs"), std::string::npos) << log;
  EXPECT_EQ(PlanGetLegCount(), 0);
  char plane[40] = "";
  EXPECT_FALSE(config_get_raw("plane", plane, sizeof plane - 1) && plane[0]) << "read from the wrong place: " << plane;
  // Cut inside the conditions: named, the conditions untouched.
  std::vector<uint8_t> cut = Adventure(1, "Demo1", 3, 0);
  // The conditions are the last 54 bytes, so 44 of them remain.
  cut.erase(cut.end() - 10, cut.end());
  Write("cut.adv", cut);
  // 1 differs from the file's 3, so conditions taken from the cut file would show.
  WorldGetConditions()->Weather = 1;
  testing::internal::CaptureStderr();
  AdventureSelect("cut.adv", "adv");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cut.adv: the adventure ends before"), std::string::npos);
  EXPECT_EQ(WorldGetConditions()->Weather, 1);
}

TEST_F(AdventureTest, MissingFileIsFatal) {
  // The call runs in a child process, so its exit leaves the other tests running; the message is
  // matched on that child's stderr.
  EXPECT_EXIT(AdventureLoad("gone.adv", "adv", false), testing::ExitedWithCode(1), "failed to open gone.adv");
}

TEST_F(AdventureTest, ListFindsProgramDirectoryFilesAndKeepsIndexInRange) {
  // The upper-case name must be listed too, which needs a search that ignores case.
  Write("TRIP.ADV", Adventure(1, "Demo1", 0, 0));
  Write("b.adv", Adventure(1, "Demo1", 0, 0));
  Write("notes.txt", {});
  // 64 letters and the extension make 68 characters, over the list's limit, so two names remain.
  Write(std::string(64, 'x') + ".adv", Adventure(1, "Demo1", 0, 0));
  testing::internal::CaptureStderr();
  ASSERT_EQ(AdventureListBuild(), 2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("too long for the list"), std::string::npos);
  const std::string names = std::string(AdventureListName(0)) + " " + AdventureListName(1);
  // Enumeration order belongs to the file system, so both orders pass.
  EXPECT_TRUE(names == "b.adv TRIP.ADV" || names == "TRIP.ADV b.adv") << names;
  EXPECT_EQ(AdventureListName(2), nullptr);
  fs::remove(dir_ / "TRIP.ADV");
  fs::remove(dir_ / "b.adv");
  EXPECT_EQ(AdventureListBuild(), 0);
  EXPECT_EQ(AdventureCurrentIndex(), 0);
}

TEST_F(AdventureTest, DescriptionsAndScriptNames) {
  // The mixed line ends check that the carriage return does not stay in the title.
  WriteText("trip.txt", "Trip title\r\nfirst line\nsecond line\n");
  std::string title;
  std::vector<std::string> lines;
  EXPECT_EQ(AdventureReadInfo("trip.adv", &title, &lines), 2);
  EXPECT_EQ(title, "Trip title");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "first line");
  // No description file, or a name too short to have one: the name is the title.
  EXPECT_EQ(AdventureReadInfo("none.adv", &title, &lines), 0);
  EXPECT_EQ(title, "none.adv");
  WriteText("a.txt", "never read\n");
  EXPECT_EQ(AdventureReadInfo("a.tx", &title, &lines), 0);
  EXPECT_EQ(title, "a.tx");
  EXPECT_EQ(AdventureScriptName("a.b.adv"), "a.res");
  EXPECT_EQ(AdventureScriptName("trip.adv"), "trip.res");
}

TEST_F(AdventureTest, SaveStateWritesWhatLoadReads) {
  config_set_text("region", "sanfran", kConfigLevelTyped);
  config_set_value("plane", kConfigText, "Demo3");
  PlanLeg legs[2]{};
  legs[0].kind = kPlanPointAirport;
  legs[1].kind = kPlanPointMap;
  legs[1].pos[1] = 42.0f;
  PlanSetFromPlanner(2, 1, 2, legs, 0);
  WorldGetConditions()->Weather = 2;
  ASSERT_TRUE(AdventureSaveState("TRIP.ADV"));
  // No aircraft exists here: the file ends after the conditions.
  EXPECT_EQ(fs::file_size(dir_ / "TRIP.ADV"), size_t(kPlanHeaderSize + 2 * kPlanLegSize + 32 + 54));
  // Overwriting all that was saved means the values checked below can only come from the file.
  PlanClear();
  config_set_value("plane", kConfigText, "other");
  WorldGetConditions()->Weather = 0;
  AdventureLoad("TRIP.ADV", nullptr, false);
  EXPECT_EQ(PlanGetLegs()[1].pos[1], 42.0f);
  EXPECT_EQ(PlanGetZoom(), 2);
  EXPECT_STREQ(PlanCurrent()->region, "sanfran");
  char plane[40] = "";
  config_get_raw("plane", plane, sizeof plane - 1);
  EXPECT_STREQ(plane, "Demo3");
  EXPECT_EQ(WorldGetConditions()->Weather, 2);
}

}  // namespace
