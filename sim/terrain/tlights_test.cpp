// Light entries, flashers, lit texels in mip levels and the render options.
#include "terrain/tlights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "config/config.h"

// The options record the renderer's perspective mode lives in (row 25).
namespace {
int32_t g_options[32] = {};
}
int32_t OptionsGetValue(int index) { return g_options[index]; }
void OptionsSetValue(int index, int32_t value, int) { g_options[index] = value; }

namespace {

TEST(Lights, FlasherRisesForItsOnTimeThenDecays) {
  // 1.3 s, lit half the time: rising for 0.65 s.
  EXPECT_FLOAT_EQ(LightFlashEnvelope(1.3f, 0.5f, 0.0), 0.0f);
  EXPECT_NEAR(LightFlashEnvelope(1.3f, 0.5f, 0.6), 1 - std::exp(-0.6 * 20), 1e-5);
  EXPECT_NEAR(LightFlashEnvelope(1.3f, 0.5f, 0.65 + 0.1), std::exp(-0.1 * 10), 1e-4);
  EXPECT_NEAR(LightFlashEnvelope(1.3f, 0.5f, 1.3 + 0.6), LightFlashEnvelope(1.3f, 0.5f, 0.6), 1e-4);
}

TEST(Lights, IndicesShowTheirColourOnlyInLitPhases) {
  uint8_t rgb[3];
  EXPECT_FALSE(LightColourOfIndex(241, rgb));
  LightsSetPhase(5);  // night
  ASSERT_TRUE(LightColourOfIndex(249, rgb));
  EXPECT_EQ(rgb[0], 120);
  ASSERT_TRUE(LightColourOfIndex(242, rgb));
  EXPECT_EQ(rgb[0], 170);
  EXPECT_EQ(rgb[2], 40);
  LightsSetPhase(2);  // day
  ASSERT_TRUE(LightColourOfIndex(249, rgb));
  EXPECT_EQ(rgb[0], 40);
}

TEST(Lights, MipLevelsKeepLitTexels) {
  int32_t weights[256];
  LightWeightsBuild(weights);
  struct Case {
    uint8_t texels[4];
    uint8_t before, after;
  } cases[] = {
      {{249, 249, 249, 249}, 10, 249},  // four white lights: the brightest
      {{249, 3, 3, 3}, 10, 255},        // one: the dimmest
      {{1, 2, 3, 4}, 10, 10},           // no light: kept
      {{242, 242, 242, 242}, 10, 249 - ((4 * (7 << 16)) >> 18)},
  };
  for (const Case& c : cases) {
    // The block in the top-left corner of a 4 x 4 level.
    uint8_t from[16] = {};
    from[0] = c.texels[0], from[1] = c.texels[1], from[4] = c.texels[2], from[5] = c.texels[3];
    uint8_t to[4] = {c.before, 10, 10, 10};
    MipLightLevel(weights, from, 4, 4, to);
    EXPECT_EQ(to[0], c.after) << int(c.texels[0]) << "," << int(c.texels[1]);
    EXPECT_EQ(to[3], 10);
  }
  // A level one texel high takes every second texel.
  const uint8_t row[4] = {5, 6, 7, 8};
  uint8_t half[2] = {};
  MipLightLevel(weights, row, 4, 1, half);
  EXPECT_EQ(half[0], 5);
  EXPECT_EQ(half[1], 7);
}

TEST(RenderOptions, KeysToggleAndPerspectiveModesWrap) {
  config_init();
  config_set_text("rd_frame_rate", "", kConfigLevelSwitch);
  RenderReadOptions();
  RenderReadZoarOptions();
  EXPECT_TRUE(RenderFrameRateOn());
  EXPECT_TRUE(RenderDrawModels());
  EXPECT_TRUE(RenderKeyHandler(845));
  EXPECT_FALSE(RenderDrawModels());
  EXPECT_TRUE(RenderKeyHandler(870));
  EXPECT_FALSE(RenderFrameRateOn());
  // The flight key's display flag is the same text.
  RenderToggleDisplayFlag();
  EXPECT_TRUE(RenderFrameRateOn());
  RenderToggleDisplayFlag();
  EXPECT_FALSE(RenderFrameRateOn());
  EXPECT_FALSE(RenderKeyHandler(890));  // the inspection camera is not enabled
  EXPECT_FALSE(RenderKeyHandler(12));
  g_options[25] = 2;
  EXPECT_EQ(RenderPerspectiveStep(1), 0);
  EXPECT_EQ(RenderPerspectiveStep(-1), 2);
  EXPECT_EQ(g_options[25], 2);
  config_term();
}

TEST(Lights, TheLoadHookKeepsLitTexelsThroughAChain) {
  // The day phase of the world conditions gives no hook; the weights are
  // filled all the same, and the hook itself works on any chain.
  ModelLightsSetup();
  EXPECT_EQ(ModelLightsLoadHook(), nullptr);
  // The smaller levels as the plain mip builder made them (7 throughout).
  uint8_t l0[16], l1[4] = {7, 7, 7, 7}, l2[1] = {7};
  for (uint8_t& t : l0) t = 7;
  l0[0] = l0[1] = l0[4] = l0[5] = 249;  // a lit 2 x 2 block
  l0[10] = 249;                          // one light alone
  uint8_t* levels[3] = {l0, l1, l2};
  const int widths[3] = {4, 2, 1}, heights[3] = {4, 2, 1};
  MipLightHook(levels, widths, heights, 3, "t");
  EXPECT_EQ(l1[0], 249);  // four full lights stay one
  EXPECT_EQ(l1[3], 255);  // one of four: the dimmest light
  EXPECT_EQ(l1[1], 7);
  EXPECT_EQ(l2[0], 249);  // 1 x 1: the first texel
  // A chain whose sizes do not halve is left alone rather than overrun.
  uint8_t small[1] = {3};
  uint8_t* bad[2] = {l0, small};
  const int bw[2] = {4, 1}, bh[2] = {4, 1};
  MipLightHook(bad, bw, bh, 2, "t");
  EXPECT_EQ(small[0], 3);
}

TEST(Zoar, MovesTurnsAndRisesByItsInputAndStaysAboveTheGround) {
  EXPECT_FLOAT_EQ(ZoarSpeed(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(ZoarSpeed(0.5f), 4.0f * 49.0f);
  EXPECT_FLOAT_EQ(ZoarSpeed(-0.25f), -4.0f * (std::sqrt(50.0f) - 1.0f));
  config_init();
  config_set_text("zoar", "", kConfigLevelSwitch);
  RenderReadZoarOptions();
  const float kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  auto step = [&](const ZoarInput& in, float pos[3], float m[3][3]) { ZoarCameraStep(pos, m, in, 0.5f); };
  float pos[3] = {100.0f, 200.0f, 50.0f}, m[3][3];
  std::memcpy(m, kIdentity, sizeof m);
  // Inactive: nothing moves.
  step({-0.5f, -0.5f, false, false}, pos, m);
  EXPECT_FLOAT_EQ(pos[0], 100.0f);
  ASSERT_TRUE(ZoarToggleKey(890));
  // Axes forward (w < 0) and to the left (u < 0): along the first and second rows.
  step({-0.5f, -0.5f, false, false}, pos, m);
  EXPECT_FLOAT_EQ(pos[0], 100.0f + 0.5f * 196.0f);
  EXPECT_FLOAT_EQ(pos[1], 200.0f + 0.5f * 196.0f);
  EXPECT_FLOAT_EQ(pos[2], 50.0f);
  // The altitude modifier: up by dt x speed(w), turned about the vertical by dt x u.
  step({1.0f, 0.5f, true, false}, pos, m);
  EXPECT_FLOAT_EQ(pos[2], 50.0f + 0.5f * 196.0f);
  EXPECT_NEAR(m[0][0], std::cos(0.5f), 1e-6);
  EXPECT_NEAR(m[0][1], std::sin(0.5f), 1e-6);
  // The rotate modifier turns the other way about the vertical, then pitches
  // about the second row.
  step({1.0f, 0.0f, false, true}, pos, m);
  EXPECT_NEAR(m[0][0], 1.0f, 1e-6);
  step({0.0f, 1.0f, false, true}, pos, m);
  EXPECT_NEAR(m[0][2], std::sin(0.5f), 1e-6);
  // Down through the ground (level at 0 without tiles): held 0.5 above it.
  step({0.0f, -1.0f, true, false}, pos, m);
  step({0.0f, -1.0f, true, false}, pos, m);
  EXPECT_FLOAT_EQ(pos[2], 0.5f);
  ASSERT_TRUE(ZoarToggleKey(890));
  EXPECT_FALSE(ZoarActive());
  config_term();
}

}  // namespace
