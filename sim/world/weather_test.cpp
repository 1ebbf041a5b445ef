/*
 * Checks the weather queries against a hand-driven clock and a flat ground at height zero, so that
 * gusts, fades and heights can be predicted. Each test fills the conditions through Apply, which
 * rebuilds the weather state, and may then edit that state directly before querying.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "config/config.h"
#include "world/weather.h"
#include "world/worldcond.h"

namespace {

// Starts above zero because a fresh oscillator draws its waves when time exceeds its start of 0;
// at exactly 0 it would return 0.
double g_now = 100.0;
double Now() { return g_now; }
int g_surface = 1;  // water
// With height 0 and an upright normal, a place's z is its height above ground and a level wind
// gives no slope lift.
float Flat(const float*, float normal[3], int* kind) {
  normal[0] = normal[1] = 0.0f, normal[2] = 1.0f;
  *kind = g_surface;
  return 0.0f;
}

class Weather : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    g_now = 100.0;
    g_surface = 1;
    WeatherSetClock(Now);
    WeatherSetGround(Flat);
    WeatherSetTurbulenceOverride(-1);
    WorldConditionsReset();
  }
  // The clock and ground hooks are globals, so they go back to their defaults for later tests.
  void TearDown() override {
    WeatherSetClock(nullptr);
    WeatherSetGround(nullptr);
    WeatherSetTurbulenceOverride(-1);
    config_term();
  }
  WeatherState& W() { return *WorldWeatherState(); }
  // Fields not set here keep their values from the reset or an earlier Apply. A wind of 20 becomes
  // 10.16 m/s, give or take 1.016.
  void Apply(int phase, int kind = 0, float precipitation = 0.0f) {
    WorldConditions* c = WorldGetConditions();
    c->TimeOfDay = uint8_t(phase), c->Weather = uint8_t(kind), c->Precipitation = precipitation;
    c->WindSpeed = 20.0f;
    WorldConditionsApply();
  }
};

TEST_F(Weather, NoPositionGivesTheRegionWindExactly) {
  Apply(kPhaseDay);
  for (int i = 0; i < 3; ++i) {
    // Moving the clock would bring in new gusts, so an exact match proves they are left out.
    g_now += 0.7;
    const float* w = WeatherWindAt(nullptr);
    EXPECT_EQ(0, std::memcmp(w, W().wind, sizeof W().wind));
  }
}

TEST_F(Weather, WithoutTurbulenceAPlaceGetsTheGustingWindOnly) {
  Apply(kPhaseDay);
  WeatherSetTurbulenceOverride(0);
  const float p[3] = {120.0f, -40.0f, W().airportElevation};
  float t[3], v[3];
  WeatherLocalAir(p, t, v);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0.0f, t[i] + v[i]);
  float gusting[3];
  for (int step = 0; step < 20; ++step) {
    // The new time forces a new gust; both queries in the step then share it.
    g_now += 0.37;
    WeatherWindAtAltitude(W().airportElevation, gusting);  // no height increase at the airport
    const float* w = WeatherWindAt(p);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(gusting[i], w[i]);
    // Gusts stay within 20% and 5 degrees of the region wind.
    const float s = std::hypot(w[0], w[1]);
    EXPECT_LE(s, W().windSpeed * 1.2f + 1e-4f);
    EXPECT_GE(s, W().windSpeed * 0.8f - 1e-4f);
  }
}

TEST_F(Weather, SurfaceAirSinksByDayAndLiftsByNightOverWater) {
  WeatherSetTurbulenceOverride(1);
  const float p[3] = {0.0f, 0.0f, 100.0f};
  float t[3], v[3];
  Apply(kPhaseDay);
  WeatherLocalAir(p, t, v);
  EXPECT_LT(v[2], 0.0f);
  Apply(kPhaseNight);
  WeatherLocalAir(p, t, v);
  EXPECT_GT(v[2], 0.0f);
  // Over ordinary ground by day it fades over ten seconds, then stops.
  Apply(kPhaseDay);
  // The surface change is noticed by a query, so three are needed: one starts the fade, one after
  // 10.5 s ends it, and the last sees settled air.
  g_surface = 0;
  WeatherLocalAir(p, t, v);
  g_now += 10.5;
  WeatherLocalAir(p, t, v);
  g_now += 1.0;
  WeatherLocalAir(p, t, v);
  EXPECT_EQ(0.0f, v[2]);
}

TEST_F(Weather, ACloudBaseAtSeaLevelGivesNoNaN) {
  WeatherSetTurbulenceOverride(1);
  Apply(kPhaseDay, 4, 1.0f);  // base 0 ft at an airport at sea level
  ASSERT_EQ(0.0f, W().cloudBase);
  // -5 takes the branch below the base, which would divide by the zero base; 0 and 30 fall within
  // or just above the layer.
  for (float z : {-5.0f, 0.0f, 30.0f}) {
    const float p[3] = {10.0f, 20.0f, z};
    const float* w = WeatherWindAt(p);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(w[i])) << z;
  }
}

TEST_F(Weather, RainFallsBelowTheBaseAndThinsToTheTop) {
  Apply(kPhaseDay, 4, 0.8f);
  // Set after Apply, which would replace them with converted heights. Halfway up the layer, 0.8 *
  // 500 / 1000 = 0.4.
  W().cloudBase = 1000.0f, W().cloudTop = 2000.0f;
  const struct {
    float z, rain;
  } cases[] = {{500.0f, 0.8f}, {1500.0f, 0.4f}, {2000.0f, 0.0f}, {2500.0f, 0.0f}};
  for (const auto& k : cases) EXPECT_FLOAT_EQ(k.rain, WeatherRainAtAltitude(k.z)) << k.z;
  W().cloudTop = W().cloudBase;
  EXPECT_EQ(0.0f, WeatherRainAtAltitude(1000.0f));
}

TEST_F(Weather, VisibilityByCloudRainAndHaze) {
  Apply(kPhaseDay, 4, 0.1f);
  W().cloudBase = 500.0f, W().cloudTop = 3000.0f;
  EXPECT_EQ(0.0f, WeatherVisibilityAt(1000.0f));  // inside the storm
  EXPECT_EQ(20.0f, WeatherVisibilityAt(100.0f));  // below it, P 0.1
  EXPECT_EQ(20.0f, WeatherVisibility(nullptr));
  Apply(kPhaseDay);
  const struct {
    float haze, miles;
  } cases[] = {{0.0f, 30.0f}, {0.2f, 20.0f}, {0.5f, 10.0f}, {0.7f, 5.0f}, {0.9f, 1.0f}};
  // Haze is read at each query, so no new Apply is needed. Haze 0.7 leaves 0.3, which falls in the
  // step of 5.
  for (const auto& k : cases) {
    WorldGetConditions()->Haze = k.haze;
    EXPECT_EQ(k.miles, WeatherVisibilityAt(0.0f)) << k.haze;
  }
  W().groundFog = 1, W().cloudTop = 100.0f;
  EXPECT_EQ(0.0f, WeatherVisibilityAt(50.0f));
}

// Compares differences, so the checks hold whatever temperature table is loaded.
TEST_F(Weather, HighAirportsAreNoColderThanAThousandMetres) {
  Apply(kPhaseDay);
  float t1000, t2000, t0, dew;
  WeatherTemperatureAt(1000.0f, &t1000, nullptr);
  WeatherTemperatureAt(2000.0f, &t2000, &dew);
  WeatherTemperatureAt(0.0f, &t0, nullptr);
  EXPECT_FLOAT_EQ(t1000, t2000);
  EXPECT_FLOAT_EQ(t0 - 10.0f, t1000);
  EXPECT_FLOAT_EQ(0.05f * t2000, dew);  // haze 0, clear sky
}

TEST_F(Weather, OscillatorsStayWithinOne) {
  // The 25 s covered here redraw the fast waves several times, while those of 30 to 120 s keep
  // their first draw. The slack in the bound is for float rounding.
  WeatherOscillatorsInit();
  for (int i = 0; i < 500; ++i) {
    g_now += 0.05;
    for (int o = 0; o < kOscCount; ++o) {
      const float v = WeatherOscillatorValue(o);
      EXPECT_LE(std::fabs(v), 1.0f + 1e-5f);
    }
  }
}

}  // namespace
