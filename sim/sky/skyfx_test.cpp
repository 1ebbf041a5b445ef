#include "sky/skyfx.h"

#include <gtest/gtest.h>

namespace {

TEST(SkyFx, GlareStrength) {
  const struct {
    float centrality, visible, scale, strength;
  } cases[] = {
      {1.0f, 1.0f, 1.0f, 0.8f},      // straight ahead, all seen
      {1.0f, 0.5f, 1.0f, 0.4f},      // half hidden by the terrain: half the strength
      {0.9f, 1.0f, 1.0f, 0.19208f},  // (0.9 * 3 - 2)^4 * 0.8: steep toward the centre
      {0.6f, 1.0f, 1.0f, 0.0f},      // off the view's axis
      {-1.0f, 1.0f, 1.0f, 0.0f},     // behind the viewer
      {1.0f, 0.005f, 1.0f, 0.0f},    // hidden
      {1.0f, 1.0f, 0.16f, 0.128f},   // the moon's flare scale
      {1.0f, 1.0f, 0.0f, 0.0f},      // a body without glare
  };
  for (const auto& c : cases)
    EXPECT_NEAR(c.strength, SkyGlareStrength(c.centrality, c.visible, c.scale), 1e-4f)
        << c.centrality << " " << c.visible << " " << c.scale;
}

TEST(SkyFx, BodyKinds) {
  ASSERT_NE(nullptr, SkyBodyKindOf(0));
  EXPECT_EQ(28224, SkyBodyKindOf(0)->texture);
  EXPECT_EQ(0.0f, SkyBodyKindOf(2)->glare);  // the low sun never glares
  EXPECT_EQ(0.0f, SkyBodyKindOf(2)->flare);
  for (int kind : {-1, 4, 200}) EXPECT_EQ(nullptr, SkyBodyKindOf(kind)) << kind;
}

TEST(SkyFx, NoBodyWithoutItsKindOrTexture) {
  const float up[3] = {0, 0, 1};
  SkyBodyStart(up, 7);  // no such kind: nothing, never a read past the table
  EXPECT_FALSE(SkyBodyActive());
  SkyBodyStart(up, 0);  // no sky file open: no texture, no body
  EXPECT_FALSE(SkyBodyActive());
  EXPECT_EQ(0.0f, SkyGlareDrawFlare(true));
  SkyBodyDraw();  // nothing to draw, and no fault
  SkyBodyStop();
}

}  // namespace
