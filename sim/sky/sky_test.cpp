#include "sky/sky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sky/layerdraw.h"
#include "sky/skytest.h"

namespace {

TEST(Sky, WeatherFogDistanceFollowsThePrecipitation) {
  const struct {
    float p, metres;
  } cases[] = {{0.0f, 30000.0f}, {0.009f, 30000.0f}, {0.01f, 9910.0f}, {0.5f, 5500.0f}, {1.0f, 1000.0f}};
  for (const auto& c : cases) EXPECT_NEAR(c.metres, SkyWeatherFogDistance(c.p), 0.5f) << c.p;
}

TEST(Sky, AboveHorizonVisibility) {
  // Corner rays of a level view, of a view straight down and of one tilted
  // down so that the top corners sit just below the horizontal.
  const float level[4][3] = {{1, -0.5f, 0.4f}, {1, 0.5f, 0.4f}, {1, 0.5f, -0.4f}, {1, -0.5f, -0.4f}};
  const float down[4][3] = {{0.3f, 0.3f, -1}, {-0.3f, 0.3f, -1}, {-0.3f, -0.3f, -1}, {0.3f, -0.3f, -1}};
  const float dip[4][3] = {{1, -0.5f, -0.02f}, {1, 0.5f, -0.02f}, {1, 0.5f, -0.8f}, {1, -0.5f, -0.8f}};
  EXPECT_TRUE(SkyAboveHorizonVisibleFrom(level, 300.0f, 20000.0f));
  EXPECT_FALSE(SkyAboveHorizonVisibleFrom(down, 100.0f, 3000.0f));
  // From high up the horizon dips: the slightly lowered view still sees sky...
  EXPECT_TRUE(SkyAboveHorizonVisibleFrom(dip, 3000.0f, 60000.0f));
  // ...but not from near the ground.
  EXPECT_FALSE(SkyAboveHorizonVisibleFrom(dip, 10.0f, 3000.0f));
}

TEST(Sky, DeckHorizonDistance) {
  // Above the deck: the distance to the deck's horizon plus a fixed reach;
  // below it: the reach of the deck's own height added.
  const float above = SkyDeckDistanceFor(2000.0f, 500.0f, 1000.0f, 0.3f);
  EXPECT_NEAR(std::sqrt(1000.0f * 12756312.0f) * 0.3f + 1000.0f + 16384.0f, above, 1.0f);
  const float below = SkyDeckDistanceFor(100.0f, 500.0f, 1000.0f, 0.3f);
  EXPECT_NEAR(std::sqrt(100.0f * 12756312.0f) * 0.3f + 1000.0f + std::sqrt(500.0f * 12756812.0f) * 0.3f, below, 1.0f);
  // The factor is kept at 0.3 at least.
  EXPECT_EQ(SkyDeckDistanceFor(100.0f, 500.0f, 1000.0f, 0.3f), SkyDeckDistanceFor(100.0f, 500.0f, 1000.0f, 0.1f));
}

// A layer's fog table goes to the 3D context's fog remap for its drawing (so
// the software spans and the 3D device both draw through it) and the caller's
// switch and table come back after, whatever they were.
TEST(Sky, FogRemapScopeLendsTheTableToTheContext) {
  ResetTestRenderer();
  ASSERT_NE(p3d_begin_new_context(), nullptr);
  uint8_t caller[256], layer[256];
  for (int i = 0; i < 256; ++i) caller[i] = uint8_t(255 - i), layer[i] = uint8_t(i / 2);
  const struct {
    bool callerOn;
    const uint8_t* table;
    const uint8_t* during;  // the table drawn through inside the scope
  } cases[] = {{false, layer, layer}, {true, layer, layer}, {false, nullptr, nullptr}, {true, nullptr, caller}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "caller on " << c.callerOn << ", layer table " << (c.table != nullptr));
    p3d_set_fog_remap_table(caller);
    p3d_set_fog_remap(c.callerOn);
    {
      skylayers::FogRemapScope scope(c.table);
      const uint8_t* active = p3d_active_fog_remap();
      ASSERT_EQ(active != nullptr, c.during != nullptr);
      if (active) {
        EXPECT_EQ(0, std::memcmp(active, c.during, 256));
      }
    }
    EXPECT_EQ(c.callerOn, p3d_get_fog_remap());
    EXPECT_EQ(0, std::memcmp(p3d_get_fog_remap_table(), caller, 256));
  }
  p3d_end_context();
  p3d_term();
}

}  // namespace
