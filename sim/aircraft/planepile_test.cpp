/*
 * Runs the plane list and the opener against real files in a temporary directory with two piles,
 * one local and one under a configured parent. The fixture makes that directory the current one,
 * because the local pile is looked up by a relative path. Each test writes its own files and then
 * calls PlanePilesAdd and PlaneListBuild, in that order.
 */
#include "aircraft/planepile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/config.h"
#include "res/resacc.h"
#include "res/resfile.h"

namespace {

namespace fs = std::filesystem;

// Writes a resource file holding only resource 2131, a single float. The trim value serves as a
// mark that tells which of two files with the same name was opened.
void WritePlane(const fs::path& path, float trim) {
  std::vector<ResWriteItem> items(1);
  items[0].id = 2131;
  items[0].data.resize(4);
  uint32_t bits;
  std::memcpy(&bits, &trim, 4);
  ResPut32(items[0].data.data(), bits);
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(ResBuildFile(items, "test plane", &file, &error)) << error;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}

struct Piles : ::testing::Test {
  fs::path old = fs::current_path();
  fs::path dir = fs::temp_directory_path() / ("piles_" + std::to_string(::getpid()));
  void SetUp() override {
    fs::create_directories(dir / "plnpile");
    fs::create_directories(dir / "other" / "plnpile");
    fs::current_path(dir);
    ResSystemInit();
    config_init();
  }
  void TearDown() override {
    PlaneResClose();
    PlanePilesFree();
    config_unset("parent");
    config_term();
    // The old directory is restored before the removal, since some systems refuse to delete the
    // current one.
    fs::current_path(old);
    fs::remove_all(dir);
  }
};

TEST_F(Piles, ListsEachPlaneOnceSortedWithOnlyItsFirstLetterInCapitals) {
  WritePlane(dir / "plnpile" / "CUB.RES", 1.0f);
  WritePlane(dir / "plnpile" / "demo1.res", 0.25f);
  // The same plane again in the second pile, in other letter case: it must not be listed twice,
  // and its 0.5 must not be read in place of 0.25.
  WritePlane(dir / "other" / "plnpile" / "Demo1.res", 0.5f);
  WritePlane(dir / "other" / "plnpile" / "zed.res", 0.5f);
  config_set_text("parent", (dir / "other").c_str(), kConfigLevelTyped);
  PlanePilesAdd();
  PlaneListBuild();
  ASSERT_EQ(PlaneListCount(), 3);
  EXPECT_STREQ(PlaneListName(0), "Cub");
  EXPECT_STREQ(PlaneListName(1), "Demo1");
  EXPECT_STREQ(PlaneListName(2), "Zed");
  // A name in any case opens the first pile's file and shows the listed name.
  ASSERT_GE(PlaneResOpen("DEMO1"), 0);
  EXPECT_STREQ(PlaneCurrentName(), "Demo1");
  PlaneResources res;
  std::string error;
  ASSERT_TRUE(PlaneResourcesRead(&res, &error)) << error;
  ASSERT_NE(res.data.initialTrim, nullptr);
  EXPECT_EQ(*res.data.initialTrim, 0.25f);
  EXPECT_EQ(res.data.partItems, nullptr);  // no parts: the model refuses it, naming the fault
  EXPECT_EQ(PlaneFlapTable(), (std::vector<float>{0, 10, 20, 30}));
}

TEST_F(Piles, AMissingOrUnsafePlaneNameOpensNothingAndSaysWhy) {
  PlanePilesAdd();
  PlaneListBuild();
  EXPECT_EQ(PlaneListCount(), 0);
  EXPECT_LT(PlaneResOpen("nosuch"), 0);
  EXPECT_STREQ(PlaneResFileName(), "nosuch.res");
  EXPECT_STREQ(PlaneCurrentName(), "nosuch");  // an empty list keeps the given name
  EXPECT_STRNE(PlaneResError(), "");
  // This file really exists one level above the pile, so "../x" has to be refused for its form,
  // not because nothing is found.
  WritePlane(dir / "x.res", 0.0f);
  EXPECT_LT(PlaneResOpen("../x"), 0);
  EXPECT_STREQ(PlaneResError(), "not a plane name");
  std::ofstream(dir / "plnpile" / "junk.res") << "not a resource file";
  EXPECT_LT(PlaneResOpen("junk"), 0);
  EXPECT_STREQ(PlaneResError(), "not a resource file");
}

}  // namespace
