#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "world/shadtab.h"
#include "world/worldcond.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A small palette: 0 black, 1 sky blue, 2 grass, 3 white, the rest a grey ramp.
Bytes DayPalette() {
  uint8_t rgb[768] = {};
  const uint8_t first[4][3] = {{0, 0, 0}, {96, 144, 224}, {72, 128, 56}, {255, 255, 255}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) rgb[3 * i + k] = first[i][k];
  for (int i = 4; i < 256; ++i) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = uint8_t(i);
  return ShadePaletteItem(rgb);
}

class Shading : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    ResSystemInit();
    WorldConditionsReset();
    WorldConditionsApply();
  }
  void TearDown() override {
    ResSystemTerm();
    for (const std::string& f : files_) std::remove(f.c_str());
    config_term();
  }
  void Open(const std::string& name, const std::vector<ResWriteItem>& items) {
    Bytes file;
    std::string error;
    ASSERT_TRUE(ResBuildFile(items, "shading test", &file, &error)) << error;
    // The process id keeps tests that run side by side off each other's files.
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    files_.push_back(path);
    ASSERT_GE(ResOpenResFile(path.c_str(), 0, false), 0);
  }
  std::vector<std::string> files_;
};

TEST_F(Shading, EqualDistancesPickTheLowerIndex) {
  uint8_t pal[768] = {};
  // 5 and 9 both lie 10 away from (100, 100, 100); 2 matches exactly but is outside the range.
  const int at[3][4] = {{5, 90, 100, 100}, {9, 110, 100, 100}, {2, 100, 100, 100}};
  for (const auto& e : at)
    for (int k = 0; k < 3; ++k) pal[3 * e[0] + k] = uint8_t(e[k + 1]);
  for (int i = 10; i < 256; ++i) pal[3 * i] = 255;
  EXPECT_EQ(5, ShadeNearestInRange(100, 100, 100, pal, 3, 255));
  EXPECT_EQ(2, ShadeNearestColor(100, 100, 100, pal, true));
  // Index 0 is skipped when asked, even for an exact match.
  EXPECT_EQ(0, ShadeNearestColor(0, 0, 0, pal, false));
  EXPECT_NE(0, ShadeNearestColor(0, 0, 0, pal, true));
}

TEST_F(Shading, FogLevelsRunFromClearToTheLastLevel) {
  WorldGetConditions()->Haze = 0.0f;  // 10 km
  WorldConditionsApply();
  EXPECT_EQ(0, FogLevelAt(0.0f, false));
  EXPECT_EQ(63, FogLevelAt(1e9f, false));
  EXPECT_EQ(40, FogLevelAt(10000.0f, false));  // (1 - 1/e) x 64
  EXPECT_LT(FogLevelAt(5000.0f, false), FogLevelAt(6000.0f, false));
}

TEST_F(Shading, AnUnknownTimeOfDayEndsTheProgram) {
  EXPECT_EXIT(Shadtab(3), ::testing::ExitedWithCode(1), "Error: Shadtab: unknown time of day 3");
}

TEST_F(Shading, ThePhasePaletteComesFromItsResource) {
  uint8_t night[768] = {};
  for (int i = 0; i < 256; ++i) night[3 * i + 2] = uint8_t(i / 4);  // dark blues
  std::vector<ResWriteItem> items = {{kResPaletteDay, 0, 0, DayPalette()}, {kResPaletteNight, 0, 0, ShadePaletteItem(night)}};
  Open("shade.res", items);
  ShadeInit();
  EXPECT_EQ(224, ShadePhasePalette()[5]);
  Shadtab(1);
  EXPECT_EQ(0, ShadePhasePalette()[3]);
  EXPECT_EQ(63, ShadePhasePalette()[3 * 255 + 2]);
  EXPECT_TRUE(ShadeNight());
  Shadtab(0);
  EXPECT_EQ(224, ShadePhasePalette()[5]);
  EXPECT_FALSE(ShadeRemapActive());
}

// The texture remap by phase: none by day or when off; the light remap at
// twilight and at night, except the night's ground pass, whose light entries
// take their light colours.
TEST_F(Shading, TextureRemapFollowsThePhaseAndTheGroundPass) {
  uint8_t night[768] = {};
  for (int i = 0; i < 256; ++i) night[3 * i] = night[3 * i + 1] = night[3 * i + 2] = uint8_t(i);
  Bytes remap(256);
  for (int i = 0; i < 256; ++i) remap[size_t(i)] = uint8_t(i / 2);
  Open("remap.res", {{kResPaletteDay, 0, 0, DayPalette()}, {kResPaletteNight, 0, 0, ShadePaletteItem(night)},
                     {kResPaletteTwilight, 0, 0, ShadePaletteItem(night)}, {kResLightRemapNight, 0, 0, remap},
                     {kResLightRemapTwilight, 0, 0, remap}});
  ShadeInit();
  EXPECT_EQ(nullptr, ShadeTextureRemapFor(true, false));  // day
  for (int kind : {1, 2}) {
    Shadtab(kind);
    EXPECT_EQ(nullptr, ShadeTextureRemapFor(false, false)) << kind;
    EXPECT_EQ(ShadeLightRemap(), ShadeTextureRemapFor(true, false)) << kind;
    EXPECT_EQ(kind == 1 ? ShadeNightLightTable() : ShadeLightRemap(), ShadeTextureRemapFor(true, true)) << kind;
  }
  Shadtab(1);
  const uint8_t* ground = ShadeTextureRemapFor(true, true);
  EXPECT_EQ(50, ground[100]);  // an ordinary entry: the light remap
  EXPECT_NE(remap[250], ground[250]);  // a light: its own colour
}

TEST_F(Shading, ResourcesOfTheWrongSizeAreRefused) {
  Bytes shortPalette = DayPalette();
  shortPalette.resize(500);
  std::vector<ResWriteItem> items = {{kResPaletteDay, 0, 0, DayPalette()},
                                     {kResPaletteTwilight, 0, 0, shortPalette},
                                     {kResShadeMap, 0, 0, Bytes(6000, 7)},
                                     {kResLightRemapTwilight, 0, 0, Bytes(300, 9)}};
  Open("bad.res", items);
  ShadeInit();
  testing::internal::CaptureStderr();
  Shadtab(2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("1006")) << err;
  EXPECT_NE(std::string::npos, err.find("1001")) << err;
  EXPECT_NE(std::string::npos, err.find("1007")) << err;
  // The day colours stand in; the tables keep their defaults.
  EXPECT_EQ(224, ShadePhasePalette()[5]);
  EXPECT_EQ(17, ShadeMap()[256 + 17]);
  EXPECT_EQ(42, ShadeLightRemap()[42]);
}

TEST_F(Shading, HazeFadesTowardTheHorizon) {
  Open("day.res", {{kResPaletteDay, 0, 0, DayPalette()}});
  ShadeInit();
  FogTablesBuild(0xFFFFFF);
  const uint8_t* fog = ShadeHazeFogTables();
  EXPECT_EQ(2, fog[2]);              // level 0: grass stays grass
  EXPECT_EQ(1, fog[63 * 256 + 1]);   // the sky stays the sky
  const uint16_t* c16 = ShadeHazeFogColours();
  EXPECT_EQ(ShadeColorTable16()[2], c16[2]);
  // Far away grass turns nearly the horizon's colour.
  const uint16_t far = c16[63 * 256 + 2], sky = ShadeColorTable16()[1];
  EXPECT_NEAR(far >> 11, sky >> 11, 1);
  EXPECT_NEAR(far & 0x1F, sky & 0x1F, 2);
}

// The under-cloud set's fade as a 16-bit page shows it: the light's weight
// at level 0, the colour it fades toward far away, and a tinted palette
// carried into it.
TEST_F(Shading, AnUnderCloudSetFadesItsWeightedColoursTowardItsColour) {
  Open("day.res", {{kResPaletteDay, 0, 0, DayPalette()}});
  ShadeInit();
  ShadeSelectTableSet(true);
  const float cloud[3] = {120, 140, 160};
  ShadeFadeToward(cloud, 0.5f);
  EXPECT_TRUE(ShadeUnderCloudSelected());
  const ShadeTableSet* set = ShadeCurrentSet();
  ASSERT_TRUE(set->built);
  auto r = [](uint16_t c) { return (c >> 11) << 3; };
  auto g = [](uint16_t c) { return (c >> 5 & 63) << 2; };
  // Grass (72, 128, 56) at half its light.
  EXPECT_NEAR(36, r(set->colours16[2]), 8);
  EXPECT_NEAR(64, g(set->colours16[2]), 4);
  // Far away it is nearly the cloud's colour.
  EXPECT_NEAR(120, r(set->colours16[63 * 256 + 2]), 8);
  EXPECT_NEAR(140, g(set->colours16[63 * 256 + 2]), 4);
  // A palette turned white (a flash) shows through the fade at once.
  uint8_t white[768];
  std::memset(white, 255, sizeof white);
  ShadeTintColours(white);
  EXPECT_NEAR(128, r(set->colours16[2]), 8);
  ShadeSelectTableSet(false);
  EXPECT_FALSE(ShadeUnderCloudSelected());
}

TEST_F(Shading, NamedColoursAndTheMenuRemap) {
  Open("day.res", {{kResPaletteDay, 0, 0, DayPalette()}});
  ShadeInit();
  EXPECT_EQ(3, ShadeNamedColor(kShadeWhite));
  EXPECT_EQ(128, ShadeNamedColor(kShadeGrey));
  EXPECT_NE(0, ShadeNamedColor(kShadeBlack));  // never the reserved index
  uint8_t pixels[2 * 3] = {1, 2, 3, 0, 0, 0};
  ShadeRemapBitmap(pixels, 3 << 16, 1 << 16, 3);
  EXPECT_EQ(1, pixels[0]);
  EXPECT_EQ(2, pixels[1]);
  ShadeRemapBitmap(pixels, 0, 1 << 16, 3);  // width 0: untouched
}

Bytes Floats(std::initializer_list<float> values) {
  Bytes b;
  for (float v : values) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(u >> (8 * i)));
  }
  return b;
}

TEST_F(Shading, StarsAreReadWithinTheirResourceAndBelowTheHorizonDropped) {
  // The count says 10; three records follow: at the pole, opposite it, on the horizon.
  Bytes stars = {10, 0, 0, 0};
  const Bytes records = Floats({0, 0, 1, 1.0f, 0, 0, -1, 0.5f, 1, 0, 0, 0.0f});
  stars.insert(stars.end(), records.begin(), records.end());
  Open("stars.res", {{26993, 0, 0, stars}});
  WeatherState& w = *WorldWeatherState();
  w.latitude = 0.0f, w.hour = 0.0f, w.SeasonIndex = 3;  // the pole straight up
  testing::internal::CaptureStderr();
  StarsLoad();
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("26993"));
  ASSERT_EQ(2, StarsCount());
  EXPECT_EQ(220, StarsBrightness()[0]);
  EXPECT_EQ(192, StarsBrightness()[1]);
  EXPECT_NEAR(1.0f, StarsPositions()[2], 1e-4f);
}

}  // namespace

TEST_F(Shading, WeatherFogWithoutAnOvercastFogsLikeTheHaze) {
  Open("day.res", {{kResPaletteDay, 0, 0, DayPalette()}});
  for (int kind : {0, 2, 4, 3}) {
    WorldGetConditions()->Weather = uint8_t(kind);
    WorldConditionsApply();
    ShadeInit();
    Shadtab(0);
    FogTablesBuild(0xFFFFFF);
    const uint8_t* weather = FogTableFor(2000.0f, true);
    const uint8_t* haze = ShadeHazeFogTables() + 256 * FogLevelAt(2000.0f, true);
    if (kind == 3) {
      EXPECT_NE(haze, weather);  // the overcast's own tables
    } else {
      EXPECT_EQ(haze, weather) << kind;
    }
    int kept = 0;  // near the eye the colours stay themselves, none turns to 0
    for (int i = 1; i < 256; ++i) kept += FogTableFor(1.0f, true)[i] == i;
    EXPECT_GT(kept, 200) << kind;
  }
}

TEST_F(Shading, MenuFadeRowsKeepTheirShareOfEachComponent) {
  ShadeSelectMenuTable();
  const uint16_t* t = ShadeFadeTable();
  ASSERT_NE(nullptr, t);
  // Row i keeps i/15 of red, green (split over the two bytes) and blue.
  const uint16_t white = 0xFFFF;
  for (int i : {0, 5, 15}) {
    const uint16_t* row = t + 512 * i;
    const int v = row[white & 0xFF] + row[256 + (white >> 8)];
    EXPECT_NEAR(31.0 * i / 15, v >> 11, 1.0) << i;
    EXPECT_NEAR(63.0 * i / 15, (v >> 5) & 0x3F, 1.0) << i;
    EXPECT_NEAR(31.0 * i / 15, v & 0x1F, 1.0) << i;
  }
  EXPECT_EQ(0xF81F, t[512 * 15 + 0x1F] + t[512 * 15 + 256 + 0xF8]);  // the last row is the pixel itself
}
