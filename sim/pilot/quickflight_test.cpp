/*
 * Checks the choices without opening the screen: the tests write to the shared choices, refresh
 * them, and read back the choices and the world conditions. Random draws run on generators with
 * fixed seeds and a small made-up region, so their results repeat.
 */
#include "pilot/quickflight.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qm/rndgen.h"
#include "world/worldcond.h"

namespace {

// The choices are shared by the whole program, so they are reset before and after a test to keep
// one test's values out of the next.
class QuickFlightTest : public ::testing::Test {
 protected:
  void SetUp() override { QuickFlightResetChoices(); }
  void TearDown() override { QuickFlightResetChoices(); }
  // Does what moving a slider does: writes the value, then refreshes that choice. The array must
  // follow the order of the QuickFlightChoice enum.
  static void Set(int choice, int32_t value) {
    QuickFlightChoices& c = QuickFlightCurrent();
    int32_t* v[kQfSliders] = {&c.timeOfDay, &c.clouds,    &c.weather,   &c.precipitation,
                              &c.fuel,      &c.windSpeed, &c.lightning, &c.haze};
    *v[choice] = value;
    QuickFlightRefresh(choice);
  }
};

// Runs one or two moves from the defaults and compares the settled choices. The order of the moves
// matters, since the last one wins: precipitation 2 and then weather 1 ends with no precipitation.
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
    // The weather may have changed through the coupling alone, so this also proves that the nested
    // refresh reaches the conditions.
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
  // Haze 4 is divided by 5.
  EXPECT_FLOAT_EQ(w->Haze, 0.8f);
  EXPECT_EQ(w->TimeOfDay, 5);
}

TEST_F(QuickFlightTest, FuelFractions) {
  const float want[] = {0.25f, 0.5f, 0.75f, 1.0f, -1.0f, -1.0f};
  // Indices 4 and 5 cover the choice for tanks that never empty and a number past the range; both
  // give -1.
  for (int f = 0; f < 6; ++f) EXPECT_FLOAT_EQ(QuickFlightFuelFraction(f), want[f]) << f;
  EXPECT_FLOAT_EQ(QuickFlightFuelFraction(-1), -1.0f);
}

// A region of four airports (the third a small field) and five aircraft (the
// fourth and fifth may start at small fields).
int Kind(int32_t airport) { return airport == 2 ? 3 : 1; }
// Aircraft 3 is the first to pass, which is what the small field must pick.
bool Capable(int32_t aircraft) { return aircraft >= 3; }
const QuickFlightRandomWorld kWorld{4, 5, Kind, Capable};

// Also checks that a draw is either wet with weather 4 or dry with weather 0 to 3. Lightning is
// checked for its range alone, since the draw does not couple it.
TEST_F(QuickFlightTest, RandomFlightsStayInRangeAndCoupleTheWeather) {
  RndGen gen{};
  RndLcgInit(&gen);
  RndSeed(&gen, 12345);
  int wet = 0, dry = 0, small = 0;
  for (int n = 0; n < 400; ++n) {
    const QuickFlightChoices c = QuickFlightRandomDraw(&gen, QuickFlightCurrent(), kWorld);
    ASSERT_TRUE(c.airport >= 0 && c.airport < 4 && c.timeOfDay >= 0 && c.timeOfDay <= 5 && c.fuel >= 0 && c.fuel <= 4);
    ASSERT_TRUE(c.windSpeed >= 0 && c.windSpeed <= 3 && c.windDirection >= 0 && c.windDirection <= 7);
    ASSERT_TRUE(c.clouds >= 0 && c.clouds <= 3 && c.haze >= 0 && c.haze <= 4 && c.lightning >= 0 && c.lightning <= 1);
    ASSERT_TRUE(c.aircraft >= 0 && c.aircraft < 5);
    if (c.precipitation > 0) {
      ++wet;
      EXPECT_TRUE(c.precipitation <= 3 && c.weather == 4) << n;
    } else {
      ++dry;
      EXPECT_TRUE(c.weather >= 0 && c.weather <= 3) << n;
    }
    // At the small field the first aircraft that may start there flies.
    if (c.airport == 2) {
      ++small;
      EXPECT_EQ(c.aircraft, 3) << n;
    }
  }
  // The limits are loose: of 400 draws about half should be wet, and about a quarter, some 100,
  // should land on the small field.
  EXPECT_GT(wet, 100);
  EXPECT_GT(dry, 100);
  EXPECT_GT(small, 40);
}

// Two generators with one seed must stay in step over several flights, not just the first.
TEST_F(QuickFlightTest, RandomFlightsFollowTheSeed) {
  RndGen a{}, b{};
  RndLcgInit(&a);
  RndLcgInit(&b);
  RndSeed(&a, 77);
  RndSeed(&b, 77);
  for (int n = 0; n < 5; ++n) {
    const QuickFlightChoices x = QuickFlightRandomDraw(&a, QuickFlightCurrent(), kWorld);
    const QuickFlightChoices y = QuickFlightRandomDraw(&b, QuickFlightCurrent(), kWorld);
    // Comparing bytes works because the struct holds nothing but int32_t fields and so has no
    // padding.
    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << n;
  }
}

TEST_F(QuickFlightTest, LightningEndsOffAfterARandomStorm) {
  // The refresh after a draw: storm weather with precipitation and lightning
  // keeps the precipitation and ends the lightning.
  QuickFlightChoices& c = QuickFlightCurrent();
  c.weather = 4;
  c.precipitation = 2;
  c.lightning = 1;
  // Refreshes in slider order, as the screen does. Weather comes before lightning, so the storm
  // wins.
  for (int i = 0; i < kQfSliders; ++i) QuickFlightRefresh(i);
  EXPECT_EQ(c.weather, 4);
  EXPECT_EQ(c.precipitation, 2);
  EXPECT_EQ(c.lightning, 0);
}

}  // namespace
