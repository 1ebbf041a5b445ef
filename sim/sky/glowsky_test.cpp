#include "sky/glowsky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "config/config.h"
#include "g2/bmitem.h"
#include "res/resacc.h"
#include "sky/skytest.h"
#include "world/worldcond.h"

namespace {

TEST(GlowSky, SegmentsAroundTheSun) {
  // The brightest picture is centred on the sun; the circle closes with the
  // pictures that rise toward it from the other side.
  EXPECT_EQ(28211, GlowSkySegmentTexture(0));
  EXPECT_EQ(28214, GlowSkySegmentTexture(3));
  EXPECT_EQ(28215, GlowSkySegmentTexture(4));
  EXPECT_EQ(28215, GlowSkySegmentTexture(27));
  EXPECT_EQ(28207, GlowSkySegmentTexture(28));
  EXPECT_EQ(28210, GlowSkySegmentTexture(31));
  EXPECT_EQ(0, GlowSkySegmentTexture(32));
  // Sun due east: segment 0 centred on east, each next a 32nd of a turn clockwise.
  const float east[3] = {1.0f, 0.0f, 0.1f};
  const float a = GlowSkyAzimuth(east);
  EXPECT_NEAR(0.0f, GlowSkySegmentCentre(a, 0), 1e-6f);
  EXPECT_NEAR(-3.14159265f / 16.0f, GlowSkySegmentCentre(a, 1), 1e-6f);
  const float south[3] = {0.0f, -1.0f, 0.0f};
  EXPECT_NEAR(-3.14159265f / 2.0f, GlowSkyAzimuth(south), 1e-6f);
  const float up[3] = {0.0f, 0.0f, 1.0f};
  EXPECT_EQ(0.0f, GlowSkyAzimuth(up));  // no horizontal part: no fault
}

TEST(TwilightSky, BandCoversTheQuarterCentredOnTheSun) {
  for (int i = 0; i < kTwilightSegments; ++i) EXPECT_EQ(28216 + i, TwilightSkySegmentTexture(i));
  EXPECT_EQ(0, TwilightSkySegmentTexture(8));
  EXPECT_EQ(0, TwilightSkySegmentTexture(-1));
  const float pi = 3.14159265f;
  for (float a : {0.0f, 1.0f, -2.5f}) {
    // From a quarter turn counter-clockwise of the sun to a quarter turn
    // clockwise, in 16ths of a turn; the sun between segments 3 and 4.
    EXPECT_NEAR(a + pi / 4, TwilightSkySegmentLeft(a, 0), 1e-5f);
    EXPECT_NEAR(a, TwilightSkySegmentLeft(a, 4), 1e-5f);
    EXPECT_NEAR(a - pi / 4, TwilightSkySegmentLeft(a, kTwilightSegments), 1e-5f);
  }
}

TEST(TwilightSky, StartsOnlyAtDawnAndDuskWithEveryTexture) {
  config_init();
  ResSystemInit();
  std::vector<std::string> files;
  const float sun[3] = {1.0f, 0.0f, -0.1f};
  WeatherState* w = WorldWeatherState();
  const uint8_t phase = w->phase;
  // Every segment's picture but the last.
  std::vector<ResWriteItem> items;
  BitmapItemHeader h;
  h.type = BMT_FLAT8, h.w = h.h = 8, h.row = 8, h.wlog = h.hlog = 3;
  for (int i = 0; i < kTwilightSegments - 1; ++i)
    items.push_back({uint16_t(28216 + i), 0, 0, BitmapItemWrite(h, std::vector<uint8_t>(64, 5))});
  OpenTestResFile(items, "twilight_sky.res", &files);
  w->phase = kPhaseDusk;
  TwilightSkyStart(sun);  // a texture missing: the plain sky, no fault
  EXPECT_FALSE(TwilightSkyActive());
  items.push_back({uint16_t(28216 + kTwilightSegments - 1), 0, 0, BitmapItemWrite(h, std::vector<uint8_t>(64, 5))});
  OpenTestResFile(items, "twilight_sky2.res", &files);
  for (uint8_t p : {kPhaseDawn, kPhaseDusk}) {
    w->phase = p;
    TwilightSkyStart(sun);
    EXPECT_TRUE(TwilightSkyActive()) << int(p);
    TwilightSkyStop();
    EXPECT_FALSE(TwilightSkyActive());
  }
  for (uint8_t p : {kPhaseSunrise, kPhaseDay, kPhaseNight}) {
    w->phase = p;
    TwilightSkyStart(sun);
    EXPECT_FALSE(TwilightSkyActive()) << int(p);
  }
  w->phase = phase;
  ResSystemTerm();
  for (const std::string& f : files) std::remove(f.c_str());
  config_term();
}

}  // namespace
