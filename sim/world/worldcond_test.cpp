/*
 * Checks the flight's conditions from the edited record through to the working weather, together
 * with the region's time keys, the sun's direction, the text form of the record and the "World"
 * loop client. Most weather cases write the record through WorldGetConditions, call
 * WorldConditionsApply and then read WorldWeatherState, so a change to the record shows only after
 * the apply. The record, the weather state and the configuration are shared by the whole process.
 * The fixture therefore starts the configuration and resets the record before each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "config/config.h"
#include "shell/loopmode.h"
#include "terrain/texcache.h"
#include "terrain/worldterrain.h"
#include "world/weather.h"
#include "world/worldcond.h"

namespace {

class Conditions : public ::testing::Test {
 protected:
  // The reset leaves WindDirection as it was, so a value set by one test can reach the next. A
  // test that depends on the direction has to set it itself.
  void SetUp() override {
    config_init();
    WorldConditionsReset();
  }
  void TearDown() override { config_term(); }
};

TEST_F(Conditions, TheResetRecordIsItsFiftyFourBytes) {
  WorldGetConditions()->WindDirection = 3;  // kept by the reset
  WorldConditionsReset();
  uint8_t bytes[kWorldConditionsSize];
  WorldConditionsToBytes(*WorldGetConditions(), bytes);
  uint8_t want[kWorldConditionsSize] = {};
  want[0] = 2;
  // The record is packed: two single bytes, then four-byte fields from offset 2. WindDirection is
  // the fourth of these, at 2 + 3 * 4 = 14, and the six switches set to 1 start at 26.
  want[14] = 3;
  for (int off : {26, 30, 34, 38, 42, 46}) want[off] = 1;
  EXPECT_EQ(0, std::memcmp(bytes, want, sizeof want));

  // Field by field and back.
  WorldConditions c = *WorldGetConditions();
  c.CloudBase = 3000.0f, c.Haze = 0.4f, c.GroundFog = 1, c.WindDirection = -2;
  WorldConditionsToBytes(c, bytes);
  // CloudBase fills bytes 2 to 5, so byte 5 is its high byte.
  EXPECT_EQ(0x45, bytes[5]);  // 3000.0f = 0x453B8000, high byte last
  WorldConditions back{};
  WorldConditionsFromBytes(bytes, &back);
  EXPECT_EQ(0, std::memcmp(&back, &c, sizeof c));
}

TEST_F(Conditions, HazeGivesTheFogDistance) {
  const struct {
    float haze, distance;
  } cases[] = {{0.0f, 10000.0f}, {0.5f, 45050.0f}, {0.995f, 400000.0f}};
  for (const auto& k : cases) {
    WorldGetConditions()->Haze = k.haze;
    WorldConditionsApply();
    EXPECT_NEAR(WorldWeatherState()->hazeFogDistance, k.distance, 1.0f) << k.haze;
  }
}

TEST_F(Conditions, GroundFogTurnsAStormIntoALowBrokenLayer) {
  WorldConditions* c = WorldGetConditions();
  c->Weather = 4, c->Precipitation = 0.6f, c->CloudBase = 1000.0f, c->CloudTop = 3000.0f, c->GroundFog = 1;
  WorldConditionsApply();
  const WeatherState& w = *WorldWeatherState();
  // Ground fog overrides the chosen storm: the kind becomes 2, the rain goes, and the layer tops
  // out 100 m above the airport. The ceiling then comes from the record's base, 1000 ft or 304.8
  // m.
  EXPECT_EQ(2, w.kind);
  EXPECT_EQ(0.0f, w.precipitation);
  EXPECT_EQ(0.0f, w.storm);
  EXPECT_FLOAT_EQ(100.0f + w.airportElevation, w.cloudTop);
  EXPECT_FLOAT_EQ(1000.0f * 0.3048f, w.ceiling);

  // Without ground fog a storm keeps its rain, and lightning follows its switch.
  c->GroundFog = 0, c->LightningOn = 0;
  WorldConditionsApply();
  EXPECT_EQ(4, w.kind);
  EXPECT_FLOAT_EQ(0.6f, w.precipitation);
  EXPECT_EQ(0.0f, w.storm);
  // Here the ceiling follows the record's top instead, 3000 ft or 914.4 m.
  EXPECT_FLOAT_EQ(3000.0f * 0.3048f, w.ceiling);
}

TEST_F(Conditions, TheWindIsNeverQuiteCalmAndKeepsItsJitter) {
  WorldConditions* c = WorldGetConditions();
  // The speed varies between applies, so the bounds are tried many times. A calm record must stay
  // between 0.0127 and 1.016 m/s, and 15 knots must stay within 1.016 of 7.62 m/s.
  for (int i = 0; i < 200; ++i) {
    c->WindSpeed = 0.0f;
    WorldConditionsApply();
    const WeatherState& w = *WorldWeatherState();
    EXPECT_GE(w.windSpeed, 0.0127f);
    EXPECT_LE(w.windSpeed, 1.016f);
    EXPECT_NEAR(std::hypot(w.wind[0], w.wind[1]), w.windSpeed, 1e-5f);
    c->WindSpeed = 15.0f;
    WorldConditionsApply();
    EXPECT_NEAR(w.windSpeed, 15.0f * 0.508f, 1.016f + 1e-5f);
  }
}

TEST_F(Conditions, EachEighthTurnsTheWindByFortyFiveDegrees) {
  WorldConditions* c = WorldGetConditions();
  c->WindSpeed = 20.0f;
  float from0 = 0.0f;
  for (int d = 0; d < 8; ++d) {
    c->WindDirection = d;
    WorldConditionsApply();
    const WeatherState& w = *WorldWeatherState();
    // Directions are measured from the first one, so the test does not depend on the bearing that
    // direction 0 stands for.
    if (d == 0) from0 = w.windFrom;
    EXPECT_NEAR(w.windFrom - from0, 45.0f * d, 1e-3f);
    // The vector blows toward the bearing opposite the one it comes from
    // (bearings clockwise from +y).
    const float toward = std::atan2(w.wind[0], w.wind[1]) / 0.0174532925f;
    // The remainder folds whole turns away. Wind blowing toward 90 and coming from 270 gives 90 +
    // 180 - 270 = 0, and a result of 360 would count as 0 too.
    EXPECT_NEAR(0.0f, std::remainder(toward + 180.0f - w.windFrom, 360.0f), 1e-2f) << d;
  }
}

TEST_F(Conditions, RegionKeysGiveTheHourAndSeason) {
  // The key holds the hour and then the season; a season of 7 must come back as 3.
  config_set_text("reg_DayTime", "13 7", kConfigLevelFile);
  float hour = 0.0f;
  uint8_t season = 9;
  TimeOfDayReadKey(kPhaseDay, &hour, &season);
  EXPECT_EQ(13.0f, hour);
  EXPECT_EQ(3, season);
  // A missing key gives the default hours, season 0.
  const float defaults[6] = {5, 6, 14, 20, 21, 3};
  // Phase 2 is left out because its key was set above.
  for (int phase : {0, 1, 3, 4, 5}) {
    TimeOfDayReadKey(phase, &hour, &season);
    EXPECT_EQ(defaults[phase], hour) << phase;
    EXPECT_EQ(0, season);
  }
  // Sunset's zulu hour with the default and a given time zone.
  WorldGetConditions()->TimeOfDay = kPhaseSunset;
  WorldConditionsApply();
  // The zone is added to the hour and the sum is not wrapped at 24: sunset's 20 gives 28 with the
  // default zone, and 20 - 5 = 15 with the given one.
  EXPECT_EQ(28.0f, TimeOfDayZulu());
  config_set_text("reg_timezone", "-5", kConfigLevelFile);
  EXPECT_EQ(15.0f, TimeOfDayZulu());
}

TEST_F(Conditions, TheSunFollowsTheHour) {
  WorldWeatherState()->latitude = 0.0f;
  WorldWeatherState()->SeasonIndex = 3;
  const float up[3] = {0.0f, 0.0f, 1.0f};
  float d[3];
  WorldWeatherState()->hour = 12.0f;
  SunDirectionFromHour(up, d);
  EXPECT_NEAR(1.0f, d[2], 0.1f);  // overhead at noon (tilted by the season)
  WorldWeatherState()->hour = 18.0f;
  SunDirectionFromHour(up, d);
  EXPECT_NEAR(0.0f, d[2], 1e-3f);  // on the horizon at six
  WorldWeatherState()->hour = 0.0f;
  SunDirectionFromHour(up, d);
  EXPECT_LT(d[2], -0.9f);
}

TEST_F(Conditions, TestConditionsAreParsedStrictly) {
  WorldConditions c{};
  char why[120];
  ASSERT_TRUE(WorldConditionsParse("5,4,1000,3000,15,2,0.5,0.2,0", &c, why, sizeof why)) << why;
  EXPECT_EQ(5, c.TimeOfDay);
  EXPECT_EQ(4, c.Weather);
  EXPECT_EQ(1000.0f, c.CloudBase);
  EXPECT_EQ(3000.0f, c.CloudTop);
  EXPECT_EQ(15.0f, c.WindSpeed);
  EXPECT_EQ(2, c.WindDirection);
  EXPECT_FLOAT_EQ(0.5f, c.Precipitation);
  EXPECT_FLOAT_EQ(0.2f, c.Haze);
  EXPECT_EQ(0, c.GroundFog);
  // In turn: empty, a field short, phase and weather out of range, precipitation above 1, a field
  // too many, a word, a fraction for a whole number, a trailing blank, and not-a-number.
  const char* bad[] = {"",      "5,4,1000,3000,15,2,0.5,0.2",     "6,0,0,0,0,0,0,0,0",  "2,5,0,0,0,0,0,0,0",
                       "2,0,0,0,0,0,2,0,0", "2,0,0,0,0,0,0,0,0,1", "2,0,x,0,0,0,0,0,0", "2.5,0,0,0,0,0,0,0,0",
                       "2,0,0,0,0,0,0,0,0 ", "2,0,0,0,nan,0,0,0,0"};
  for (const char* text : bad) {
    WorldConditions untouched{};
    // No valid text can give phase 7, so finding it afterwards shows that the failed parse wrote
    // nothing there.
    untouched.TimeOfDay = 7;
    EXPECT_FALSE(WorldConditionsParse(text, &untouched, why, sizeof why)) << text;
    EXPECT_EQ(7, untouched.TimeOfDay) << text;
    EXPECT_GT(std::strlen(why), 0u);
  }
}

// A kept re-entry skips the client's take-down and set-up; with the pending
// flag only the terrain's texture cache stops on the way out and starts again
// on the way back.
TEST_F(Conditions, AKeptReEntryRestartsOnlyTheTextureCacheWhenPending) {
  const std::string maps = ::testing::TempDir();
  config_set_text("map_path", maps.c_str(), 0);
  ASSERT_TRUE(WorldMapStart(nullptr));
  ASSERT_TRUE(TexCacheReady());
  // A keep flag of 1 asks for a kept re-entry. The exit raises it to 2, and the enter that follows
  // puts it back to 1.
  int32_t keep = 1;
  LoopClient client{WorldClientEnter, WorldClientFrame, WorldClientExit, nullptr, &keep, "World"};

  WorldClientSetPending(false);
  WorldClientExit(&client);
  EXPECT_EQ(2, keep);
  EXPECT_TRUE(TexCacheReady());
  WorldClientEnter(&client);
  EXPECT_EQ(1, keep);

  WorldClientSetPending(true);
  WorldClientExit(&client);
  EXPECT_EQ(2, keep);
  EXPECT_FALSE(TexCacheReady());
  WorldClientEnter(&client);
  EXPECT_EQ(1, keep);
  EXPECT_TRUE(TexCacheReady());
  // The enter uses up the pending flag, so the next kept re-entry leaves the texture cache alone.
  EXPECT_FALSE(WorldClientPending());
  TexCacheTerm();
}

}  // namespace
