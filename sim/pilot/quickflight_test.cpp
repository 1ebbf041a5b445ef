#include "pilot/quickflight.h"

#include <gtest/gtest.h>

#include "world/worldcond.h"

namespace {

class QuickFlightTest : public ::testing::Test {
 protected:
  void SetUp() override { QuickFlightResetChoices(); }
  void TearDown() override { QuickFlightResetChoices(); }
  static void Set(int choice, int32_t value) {
    QuickFlightChoices& c = QuickFlightCurrent();
    int32_t* v[kQfSliders] = {&c.timeOfDay, &c.clouds,    &c.weather,   &c.precipitation,
                              &c.fuel,      &c.windSpeed, &c.lightning, &c.haze};
    *v[choice] = value;
    QuickFlightRefresh(choice);
  }
};

TEST_F(QuickFlightTest, CoupledChoices) {
  struct Step {
    int choice;
    int32_t value;
  };
  struct Case {
    const char* what;
    Step steps[3];
    int count;
    int32_t weather, precipitation, lightning;
  } cases[] = {
      {"precipitation makes storm weather", {{kQfPrecipitation, 2}}, 1, 4, 2, 0},
      {"then weather 1 ends the precipitation", {{kQfPrecipitation, 2}, {kQfWeather, 1}}, 2, 1, 0, 0},
      {"weather 3 turns lightning off", {{kQfLightning, 1}, {kQfWeather, 3}}, 2, 3, 0, 0},
      {"lightning in weather 4 makes it 2", {{kQfWeather, 4}, {kQfLightning, 1}}, 2, 2, 0, 1},
      {"lightning in rain ends the rain", {{kQfPrecipitation, 3}, {kQfLightning, 1}}, 2, 2, 0, 1},
      {"lightning in clear weather stays", {{kQfWeather, 1}, {kQfLightning, 1}}, 2, 1, 0, 1},
  };
  for (const Case& c : cases) {
    QuickFlightResetChoices();
    for (int i = 0; i < c.count; ++i) Set(c.steps[i].choice, c.steps[i].value);
    const QuickFlightChoices& q = QuickFlightCurrent();
    EXPECT_EQ(q.weather, c.weather) << c.what;
    EXPECT_EQ(q.precipitation, c.precipitation) << c.what;
    EXPECT_EQ(q.lightning, c.lightning) << c.what;
    EXPECT_EQ(WorldGetConditions()->Weather, c.weather) << c.what << ": the conditions follow";
  }
}

TEST_F(QuickFlightTest, ChoicesWriteTheConditions) {
  Set(kQfClouds, 3);
  Set(kQfWindSpeed, 2);
  Set(kQfHaze, 4);
  Set(kQfTimeOfDay, 5);
  const WorldConditions* w = WorldGetConditions();
  EXPECT_FLOAT_EQ(w->CloudBase, 10000.0f);
  EXPECT_FLOAT_EQ(w->CloudTop, 30000.0f);
  EXPECT_FLOAT_EQ(w->WindSpeed, 15.0f);
  EXPECT_FLOAT_EQ(w->Haze, 0.8f);
  EXPECT_EQ(w->TimeOfDay, 5);
}

TEST_F(QuickFlightTest, FuelFractions) {
  const float want[] = {0.25f, 0.5f, 0.75f, 1.0f, -1.0f, -1.0f};
  for (int f = 0; f < 6; ++f) EXPECT_FLOAT_EQ(QuickFlightFuelFraction(f), want[f]) << f;
  EXPECT_FLOAT_EQ(QuickFlightFuelFraction(-1), -1.0f);
}

}  // namespace
