#include "sky/glowsky.h"

#include <gtest/gtest.h>

#include <cmath>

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

}  // namespace
