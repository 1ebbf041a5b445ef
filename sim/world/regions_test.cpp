/*
 * Runs the region loader on a small directory tree written to a temporary folder, with fakes in
 * place of the airport, beacon, traffic and voice services. The fakes record what they are asked
 * to do in g_made, g_freed and g_steps, which the fixture resets before each test. The tests then
 * compare these records and RegionCurrent with what the written files call for.
 */
#include "world/regions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "world/datum.h"

// The air traffic services the region calls, as small fakes: an airport is
// its ident, and every call is counted.
struct Airport {
  std::string ident;
  std::string name;  // "fbo_name" when it was created
};

namespace {
// Keeps its pointers after AirportFree has deleted the records, so the entries may be read only
// while the region is loaded.
std::vector<Airport*> g_made;
int g_freed = 0;
}  // namespace

// Copies "fbo_name" at the moment of creation, which shows whose file was in the configuration
// then; without the key the name stays empty.
Airport* AirportCreate(const char* ident) {
  char name[80] = "";
  config_get_raw("fbo_name", name, sizeof name - 1);
  g_made.push_back(new Airport{ident, name});
  return g_made.back();
}
void AirportFree(Airport* airport) {
  ++g_freed;
  delete airport;
}
// Compares with case, which works because AirportSelect passes the listed lower-case name and not
// the caller's spelling.
Airport* AirportFind(const char* ident) {
  for (int i = 0; AirportByIndex(i); ++i)
    if (AirportByIndex(i)->ident == ident) return AirportByIndex(i);
  return nullptr;
}
namespace {
// The order of the late load steps and the unload's first.
std::vector<std::string> g_steps;
}  // namespace
bool BeaconsLoad() {
  g_steps.push_back("beacons");
  return true;
}
void BeaconsFree() {}
// The loader passes null, which is recorded as "piles".
void LanguagePilesMount(const char* code) { g_steps.push_back(code ? code : "piles"); }
void SndVoiceSetup() { g_steps.push_back("voices"); }
void SndVoiceTeardown() { g_steps.push_back("voices-off"); }
bool DensityLoad() { return true; }
void DensityFinish() {}
bool AiModelLoad() { return true; }
void AiDataFree() {}

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// The loader uses paths relative to the working directory, so each test moves into its own folder,
// named by process id to keep parallel runs apart.
class Regions : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("regions_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    config_init();
    g_made.clear();
    g_freed = 0;
    g_steps.clear();
    // Only the first map column is given, and the directories mix upper and lower case to exercise
    // the lower-casing.
    Write("regions/Bay/region.cfg",
          "reg_name Bay Area\nreg_north 0.25\nreg_utm_offset 545000 4160000\nreg_utm_zone 10\n"
          "reg_map_col1 1 2 3\nreg_airport demb\n");
    Write("regions/Bay/airports/DEMA/fbo.cfg", "fbo_name Alpha\n");
    Write("regions/Bay/airports/DEMA/fbo2.cfg", "fbo_extra 1\n");
    Write("regions/Bay/airports/demb/fbo.cfg", "fbo_name Bravo\n");  // no fbo2.cfg
    // Seven letters, so it must not be listed as an airport.
    Write("regions/Bay/airports/toolong/fbo.cfg", "fbo_name Never\n");
    Write("regions/Bay/airports/abc/fbo.cfg", "fbo_name Charlie\n");
    // Listed as a region because the directory exists, but it cannot be loaded.
    Write("regions/empty/readme.txt", "no region.cfg here\n");
  }
  void TearDown() override {
    // Some tests have already unloaded by now, so this also relies on a second unload doing no
    // harm. The working directory is restored before the folder is removed.
    RegionUnload();
    config_term();
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path old_, dir_;
};

std::string Names() {
  int32_t n = 0;
  auto names = AirportsGetNames(&n);
  std::string s;
  for (int i = 0; i < n; ++i) s += std::string(i ? "," : "") + names[i];
  return s;
}

TEST_F(Regions, LoadsTheConfiguredRegionItsKeysAndAirports) {
  config_set_text("region", "BAY", kConfigLevelSwitch);
  RegionsInit();
  const CurrentRegion& r = RegionCurrent();
  ASSERT_EQ(r.regionCount, 2);
  EXPECT_STREQ(r.regionNames[0], "bay");
  EXPECT_STREQ(r.regionNames[1], "empty");
  EXPECT_STREQ(r.reg_name, "Bay Area");
  EXPECT_FLOAT_EQ(RegionNorthAngle(nullptr), 0.25f);
  EXPECT_EQ(RegionMagneticDip(nullptr), 0.0f);
  // The third value of "reg_map_col1 1 2 3": the first index is the column.
  EXPECT_FLOAT_EQ(r.mapTransform[0][2], 3.0f);
  EXPECT_EQ(DatumCurrent().zone, 10);
  EXPECT_STREQ(DatumCurrent().name, "WGS 84");
  // 3 and 4 letters only, lower-cased and sorted; each created with its own keys.
  EXPECT_EQ(Names(), "abc,dema,demb");
  ASSERT_EQ(g_made.size(), 3u);
  // Creation follows the sorted list, so entry 1 is dema and entry 2 is demb.
  EXPECT_EQ(g_made[1]->name, "Alpha");
  EXPECT_EQ(g_made[2]->name, "Bravo");
  // "reg_airport" picks the current one.
  ASSERT_NE(AirportCurrent(), nullptr);
  EXPECT_EQ(AirportCurrent()->ident, "demb");
  EXPECT_EQ(r.currentIndex, 2);
  // The airport paths under every region directory.
  Datapath p{};
  RegionMakeDpath(&p, "airports");
  ASSERT_EQ(p.count, 1);
  EXPECT_EQ(std::string(p.dirs[0]), "regions\\bay\\airports\\");
  DatapathFree(&p);
}

TEST_F(Regions, LateStepsRunInOrderAndTheVoicesGoFirstOnUnload) {
  config_set_text("region", "bay", kConfigLevelSwitch);
  RegionsInit();
  RegionUnload();
  std::string steps;
  for (const std::string& s : g_steps) steps += s + " ";
  // The first three steps come from the load and the last from the unload; beacons precede the
  // language piles, and the voices are set up last.
  EXPECT_EQ(steps, "beacons piles voices voices-off ");
}

TEST_F(Regions, AirportSwitchOverridesAndUnknownNamesKeepTheSelection) {
  // "airport" is read after "reg_airport", so DEMA wins over the region file's demb.
  config_set_text("airport", "DEMA", kConfigLevelSwitch);
  config_set_text("region", "bay", kConfigLevelSwitch);
  RegionsInit();
  ASSERT_NE(AirportCurrent(), nullptr);
  EXPECT_EQ(AirportCurrent()->ident, "dema");
  EXPECT_FALSE(AirportSelect("zzzz"));
  EXPECT_EQ(AirportCurrent()->ident, "dema");
  EXPECT_TRUE(AirportSelect("dema"));  // the current one again
  EXPECT_TRUE(AirportSelect("ABC"));
  EXPECT_EQ(AirportCurrent()->ident, "abc");
  RegionUnload();
  // One each for abc, dema and demb.
  EXPECT_EQ(g_freed, 3);
  EXPECT_EQ(AirportCurrent(), nullptr);
}

TEST_F(Regions, AnUnknownRegionLoadsTheFirstListedAndAMissingConfigurationLoadsNothing) {
  // The name is not in the list, so the first one in sorted order, bay, is loaded.
  config_set_text("region", "nowhere", kConfigLevelSwitch);
  RegionsInit();
  EXPECT_STREQ(RegionCurrent().reg_name, "Bay Area");
  RegionUnload();
  // Only a region without "region.cfg": none is loaded, no airports.
  fs::remove_all("regions/Bay");
  g_made.clear();
  // A fresh configuration no longer holds the region name or the keys of the first load. The
  // built-in default is not listed either, so the loader falls back to "empty" and fails there.
  config_term();
  config_init();
  RegionsInit();
  EXPECT_EQ(RegionCurrent().regionCount, 1);
  EXPECT_EQ(AirportCurrent(), nullptr);
  EXPECT_TRUE(g_made.empty());
}

TEST_F(Regions, ConvertsBetweenLocalAndUtm) {
  config_set_text("region", "bay", kConfigLevelSwitch);
  RegionsInit();
  float local[2];
  // With offsets 545000 east and 4160000 north, 555156.37 - 545000 = 10156.37 and 4163714.95 -
  // 4160000 = 3714.95.
  RegionUtmToLocal(local, 4163714.95, 555156.37);
  EXPECT_NEAR(local[0], 10156.37f, 0.01f);
  EXPECT_NEAR(local[1], 3714.95f, 0.01f);
  double ll[2];
  // Feeds the rounded float result back in, so the tolerance below also covers the loss from
  // narrowing; the height of 100 has no effect.
  float pos[3] = {local[0], local[1], 100.0f};
  RegionLocalToLatLong(ll, pos);
  EXPECT_NEAR(ll[0], LatLongParse("37:37:08"), 1e-8);
  EXPECT_NEAR(ll[1], LatLongParse("-122:22:30"), 1e-8);
}

}  // namespace
