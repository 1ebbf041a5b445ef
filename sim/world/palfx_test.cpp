/*
 * Checks the weather's screen effects through their results: blended palette bytes, entries of the
 * 16-bit shade table, and the vertices the 3D device layer last recorded. The storm tests share a
 * fixture that applies storm weather and then read the weather state back for the cloud limits and
 * wind. Time passes only when a test moves g_gameClock, so drift and strike times can be compared
 * with exact numbers. The flash test stands apart from the fixture and sets up a canvas and the 3D
 * layer of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "config/config.h"
#include "g2/g2_test_util.h"
#include "g2/palette.h"
#include "m3d/p3d.h"
#include "qmd3d/qmd3d_hw.h"
#include "shell/gametime.h"
#include "world/lightning.h"
#include "world/objgrid.h"
#include "world/palfx.h"
#include "world/shadtab.h"
#include "world/worldcond.h"

namespace {

TEST(PaletteBlend, MixesTheEntriesAskedFor) {
  uint8_t source[768], dest[768];
  for (int i = 0; i < 768; ++i) source[i] = uint8_t(i * 7);
  std::memset(dest, 0xAA, sizeof dest);
  PaletteBlend(0, 0xFFFFFF, 0, 256, source, dest);
  EXPECT_EQ(0, std::memcmp(source, dest, sizeof dest));  // k 0 copies
  // Full strength replaces the colour. 0x0000FF is pure red in BBGGRR order, and entries 10 and 11
  // fill bytes 30 to 35, so byte 30 becomes 255 and bytes 31 and 35 become 0.
  PaletteBlend(65536, 0x0000FF, 10, 2, source, dest);
  EXPECT_EQ(255, dest[30]);
  EXPECT_EQ(0, dest[31]);
  EXPECT_EQ(0, dest[35]);
  EXPECT_EQ(source[36], dest[36]);  // entry 12 is outside the range
  EXPECT_EQ(source[29], dest[29]);
  // Half strength: source[5] is 35, so the blend gives (255 + 35) / 2 = 145.
  PaletteBlend(32768, 0xFFFFFF, 0, 256, source, dest);
  EXPECT_EQ((255 * 32768 + source[5] * 32768) >> 16, dest[5]);
  // Refilled with a value of its own, so that a plain copy of the source would show as well as a
  // blend.
  std::memset(dest, 0x11, sizeof dest);
  PaletteBlend(65537, 0xFFFFFF, 0, 256, source, dest);
  EXPECT_EQ(0x11, dest[0]);  // above 1: left alone
}

class Storm : public ::testing::Test {
 protected:
  // The conditions must be changed between the reset and the apply, since the tests read the
  // applied weather state. The tint is forgotten last: a first tint equal to one left by an
  // earlier test would otherwise be skipped.
  void SetUp() override {
    config_init();
    g_gameClock = GameClock{};
    WorldConditionsReset();
    WorldConditions* c = WorldGetConditions();
    c->Weather = 4, c->Precipitation = 1.0f, c->CloudBase = 1000.0f, c->CloudTop = 3000.0f;
    WorldConditionsApply();
    ShadeInit();
    PaletteTintReset();
  }
  void TearDown() override { config_term(); }
};

TEST_F(Storm, ARepeatedTintChangesNothing) {
  PaletteTint(0.5f, 0xFFFFFF);
  const uint16_t tinted = ShadeColorTable16()[0];
  // Rebuilds the table from the untinted palette without PaletteTint knowing. If the repeated call
  // below did any work, the tinted value would come back.
  ShadeTintColours(ShadePhasePalette());
  const uint16_t plain = ShadeColorTable16()[0];
  ASSERT_NE(tinted, plain);
  PaletteTint(0.5f, 0xFFFFFF);
  EXPECT_EQ(plain, ShadeColorTable16()[0]);
  PaletteTint(0.0f, 0xFFFFFF);  // amount 0: the untinted colours
  EXPECT_EQ(plain, ShadeColorTable16()[0]);
}

TEST_F(Storm, TheCoverVeilsNearTheCloud) {
  const float base = WorldWeatherState()->cloudBase, top = WorldWeatherState()->cloudTop;
  EXPECT_EQ(1.0f, StormCoverAmount(base - 10.0f, 0.0f));
  EXPECT_EQ(1.0f, StormCoverAmount((base + top) / 2, 0.3f));
  for (float v : {0.0f, 0.5f, 1.0f})
    EXPECT_FLOAT_EQ(0.5f * (0.5f + 0.25f * (1.0f + v)), StormCoverAmount(base - 30.0f, v)) << v;
  EXPECT_FLOAT_EQ(0.5f * (0.5f + 0.25f * 1.0f), StormCoverAmount(top + 30.0f, 0.0f));
  EXPECT_EQ(0.0f, StormCoverAmount(base - 50.0f, 1.0f));
  EXPECT_EQ(0.0f, StormCoverAmount(top + 50.0f, 0.0f));
}

TEST_F(Storm, TheDeckDriftsWithTheWindInGameTime) {
  StormTintStart();
  const float* wind = WorldWeatherState()->wind;
  g_gameClock.time = 2.5;
  StormTintUpdate();
  EXPECT_FLOAT_EQ(wind[0] * 2.5f, StormDriftOffset()[0]);
  EXPECT_FLOAT_EQ(wind[1] * 2.5f, StormDriftOffset()[1]);
  StormTintUpdate();  // paused: no time, no drift
  EXPECT_FLOAT_EQ(wind[0] * 2.5f, StormDriftOffset()[0]);
  int column, row;
  float quad[4][3];
  // The drift is added to the probe so that it cancels out in the cell lookup. What remains is
  // 5000 and -10, and the row of -1 shows that cells round down instead of toward zero.
  const float p[3] = {5000.0f + StormDriftOffset()[0], -10.0f + StormDriftOffset()[1], 0.0f};
  StormCellQuad(p, &column, &row, quad);
  EXPECT_EQ(1, column);
  EXPECT_EQ(-1, row);
  EXPECT_FLOAT_EQ(WorldWeatherState()->cloudTop, quad[0][2]);
}

TEST_F(Storm, StrikesComeWithinTheirIntervals) {
  ObjGridCreate();
  LightningSetup();
  float distant[2], close[2];
  LightningIntervals(distant, close);
  EXPECT_FLOAT_EQ(0.1f, distant[0]);
  EXPECT_FLOAT_EQ(3.0f, distant[1]);
  EXPECT_FLOAT_EQ(10.0f, close[0]);
  EXPECT_FLOAT_EQ(35.0f, close[1]);
  double lastDistant = 0.0, lastClose = 0.0;
  int distantStrikes = 0, closeStrikes = 0;
  // 120 seconds at 30 frames a second. At the longest gaps that is 120 / 3 = 40 distant strikes
  // and three whole gaps of 35 seconds for the close ones, which are the bounds checked after the
  // loop.
  for (int frame = 0; frame < 120 * 30; ++frame) {
    g_gameClock.time += 1.0 / 30.0;
    int count;
    float glow, farFlash;
    LightningStep(true, false, &count, &glow, &farFlash);
    ASSERT_LE(LightningBoltCount(), kBoltMax);
    double d, c;
    LightningTimers(&d, &c);
    // A timer holds the time of the next strike, so a changed value means that one has just been
    // fired and the next drawn. The first value seen only arms the timer and is not counted.
    if (d != lastDistant) {
      if (lastDistant != 0.0) ++distantStrikes;
      EXPECT_GE(d - g_gameClock.time, 0.1 - 1e-6);
      EXPECT_LE(d - g_gameClock.time, 3.0 + 1e-6);
      lastDistant = d;
    }
    if (c != lastClose) {
      if (lastClose != 0.0) ++closeStrikes;
      EXPECT_GE(c - g_gameClock.time, 10.0 - 1e-6);
      EXPECT_LE(c - g_gameClock.time, 35.0 + 1e-6);
      lastClose = c;
    }
  }
  EXPECT_GE(distantStrikes, 40);
  EXPECT_GE(closeStrikes, 3);
  EXPECT_GT(LightningRampSize(), 0);
  LightningTerm();
  EXPECT_EQ(0, LightningBoltCount());
  ObjGridFree();
}

// With hardware 3D a tint is a translucent quad: over the whole clip
// rectangle, in the tint's colour at the amount's alpha; what is drawn next is
// opaque again and in palette colours.
TEST(ScreenFlash, CoversTheClipRectangleAndRestoresTheDevice) {
  g2test::install_flat_drivers();
  p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
  g2test::TestCanvas screen(BMT_FLAT16, 64, 48);
  gr_set_canvas(&screen.c);
  // The clip is smaller than the 64 x 48 canvas, so a quad over the whole canvas would fail the
  // edge checks.
  gr_set_clip(&screen.c, fix_from_int(8), fix_from_int(4), fix_from_int(56), fix_from_int(40));
  screen.c.colour = 7;
  qmd3d_get_stats() = qmd3d_stats{};
  ScreenFlashQuad(0.0f, 0xFFFFFF);
  EXPECT_EQ(0, qmd3d_get_stats().fans);  // no amount, no quad

  ScreenFlashQuad(0.5f, 0x102030);  // 0x00BBGGRR
  const qmd3d_stats& s = qmd3d_get_stats();
  ASSERT_EQ(1, s.fans);
  ASSERT_EQ(4, s.last_count);
  float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
  for (int i = 0; i < 4; ++i) {
    // Alpha is 0.5 * 255 cut down to 127, or 0x7F. The colour turns from BBGGRR to the device's
    // ARGB order, so 0x102030 becomes 302010.
    EXPECT_EQ(0x7F302010u, s.last[i].diffuse) << i;
    left = std::min(left, s.last[i].sx), right = std::max(right, s.last[i].sx);
    top = std::min(top, s.last[i].sy), bottom = std::max(bottom, s.last[i].sy);
  }
  // Placed as every 2D polygon of the device: on pixel centres.
  EXPECT_FLOAT_EQ(8.5f, left);
  EXPECT_FLOAT_EQ(56.0f, right);
  EXPECT_FLOAT_EQ(4.5f, top);
  EXPECT_FLOAT_EQ(40.0f, bottom);
  EXPECT_EQ(7u, screen.c.colour);

  // The next 2D polygon: palette colour 7, opaque.
  uint8_t palette[768] = {};
  // Entry 7 starts at byte 21; 200, 100 and 50 are C8, 64 and 32 in the diffuse value expected
  // below.
  palette[21] = 200, palette[22] = 100, palette[23] = 50;
  gr_set_pal(0, 256, palette);
  gr_vertex corners[3] = {};
  corners[0].x = fix_from_int(10), corners[0].y = fix_from_int(10);
  corners[1].x = fix_from_int(20), corners[1].y = fix_from_int(10);
  corners[2].x = fix_from_int(20), corners[2].y = fix_from_int(20);
  gr_vertex* tri[3] = {&corners[0], &corners[1], &corners[2]};
  qmd3d_draw_poly2d(3, tri);
  EXPECT_EQ(0xFFC86432u, qmd3d_get_stats().last[0].diffuse);
  p3d_temp_release();
  p3d_term();
  g2_reset();
}

}  // namespace
