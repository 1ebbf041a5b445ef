/*
 * These tests check the colour conversions and the glow code against values worked out by hand.
 * One sample description, built by Fading, feeds the description and texture tests: it is written
 * to bytes and parsed back, its profile is sampled, and textures are made from it at size 32. The
 * expected numbers therefore depend on its radii, values and colours, and changing the sample
 * means working them out again. The conversion tests rely on no screen mode being set, which
 * selects the 5-5-5 layout.
 */
#include "scenery/glow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "shell/screen.h"

namespace {

TEST(ColorHelpers, WhiteIsAllBitsOfTheScreensLayout) {
  // The tests run with no screen mode set: not 5-6-5.
  ASSERT_NE(ScreenGetDepth(), 16);
  EXPECT_EQ(ColorRgbToPixel(255, 255, 255), 0x7FFF);
  // Each channel keeps its top five bits, so 8 becomes 1 and the pixel is 1 << 10 | 1 << 5 | 1.
  EXPECT_EQ(ColorRgbToPixel(8, 8, 8), 0x0421);
}

TEST(ColorHelpers, ConvertsTo555KeepingTheTransparentColour) {
  // white, pure green, pure blue, 0 (transparent) in 5-6-5
  std::vector<uint16_t> pixels = {0xFFFF, 0x07E0, 0x001F, 0x0000};
  gr_bitmap bm;
  bm.bits = reinterpret_cast<uint8_t*>(pixels.data());
  bm.type = BMT_FLAT16;
  bm.flags = BMF_TRANS;
  bm.w = 4;
  bm.h = 1;
  // The row stride is in bytes: four pixels of two bytes each.
  bm.row = 8;
  ColorConvertPixels555(&bm);
  // Green loses its lowest bit, 63 becoming 31, so 0x07E0 turns into 0x03E0; blue stays in place.
  EXPECT_EQ(pixels, (std::vector<uint16_t>{0x7FFF, 0x03E0, 0x001F, 0x0000}));
  // 8-bit pictures are not touched.
  std::vector<uint8_t> eight = {1, 2};
  gr_bitmap b8;
  b8.bits = eight.data();
  b8.type = BMT_FLAT8;
  b8.w = 2;
  b8.h = 1;
  b8.row = 2;
  ColorConvertPixels555(&b8);
  EXPECT_EQ(eight, (std::vector<uint8_t>{1, 2}));
}

// A glow bright at the centre, fading out by half the radius: band colour 1
// inside radius 0.25, colour 2 beyond.
GlowDescription Fading() {
  GlowDescription d;
  d.colours[0][0] = 255.0f, d.colours[1][1] = 128.0f, d.colours[2][2] = 64.0f;
  d.a = 2.0f, d.b = 0.5f;
  d.bandColour = {1, 2};
  d.bandRadius = {0.25f, 1.0f};
  d.profile = {{0.0f, 1.0f}, {0.2f, 0.6f}, {0.5f, 0.0f}};
  return d;
}

TEST(GlowDescription, ReadsBackWhatIsWrittenAndRefusesWhatDoesNotFit) {
  const GlowDescription d = Fading();
  const std::vector<uint8_t> bytes = GlowDescriptionBytes(d);
  // 48 bytes come before the band data, the last four being the band count at 44. Two colour bytes
  // and two radii follow, then the pair count at 58 and three pairs of eight bytes. The damaged
  // cases below patch these offsets.
  ASSERT_EQ(bytes.size(), 48u + 2 + 8 + 4 + 24);
  GlowDescription back;
  std::string error;
  ASSERT_TRUE(GlowDescriptionParse(bytes.data(), bytes.size(), &back, &error)) << error;
  EXPECT_EQ(back.bandColour, d.bandColour);
  EXPECT_EQ(back.bandRadius, d.bandRadius);
  EXPECT_EQ(back.profile, d.profile);
  EXPECT_EQ(back.colours[1][1], 128.0f);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> hugeBands = bytes;
  hugeBands[44] = 0xFF, hugeBands[45] = 0xFF;  // 65535 bands
  std::vector<uint8_t> negativeBands = bytes;
  // This is the top byte of the little-endian count, so 0x80 sets its sign bit.
  negativeBands[47] = 0x80;
  std::vector<uint8_t> hugeProfile = bytes;
  // 100 pairs would need 800 bytes where only 24 remain.
  hugeProfile[58] = 100;
  std::vector<uint8_t> descending = GlowDescriptionBytes([] {
    GlowDescription x = Fading();
    x.profile = {{0.5f, 1.0f}, {0.2f, 0.0f}};
    return x;
  }());
  const Case cases[] = {
      {"cut in the colours", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40)},
      {"cut in the profile", std::vector<uint8_t>(bytes.begin(), bytes.end() - 3)},
      {"more bands than bytes", hugeBands},
      {"a negative band count", negativeBands},
      {"more profile pairs than bytes", hugeProfile},
      {"radii not ascending", descending},
  };
  for (const Case& c : cases) {
    // Clearing the text keeps one case's message from passing for the next one's.
    error.clear();
    EXPECT_FALSE(GlowDescriptionParse(c.bytes.data(), c.bytes.size(), &back, &error)) << c.what;
    EXPECT_NE(error.find("at byte"), std::string::npos) << c.what << ": " << error;
  }
}

TEST(GlowDescription, ProfileHoldsItsEndsAndInterpolatesBetween) {
  const GlowDescription d = Fading();
  // Halfway from 0.2 to 0.5, radius 0.35 gives half of 0.6; the outer radii take the end values.
  const std::pair<float, float> cases[] = {{-1.0f, 1.0f}, {0.1f, 0.8f}, {0.35f, 0.3f}, {0.5f, 0.0f}, {2.0f, 0.0f}};
  for (const auto& [r, want] : cases) EXPECT_NEAR(GlowProfileAt(d, r), want, 1e-6f) << r;
}

TEST(GlowTexture, DarkPixelsAreClearAndLitOnesCarryTheirBand) {
  GlowTexture* g = GlowTextureCreate(Fading(), 32);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->disc[0].w, 32);
  ASSERT_EQ(g->disc[0].h, 32);
  ASSERT_EQ(g->streak[0].w, 32);
  ASSERT_EQ(g->streak[0].h, 16);
  // Halving 32 down to 1 gives six levels, so index 5 is the last.
  EXPECT_EQ(g->discLevels, 6);
  EXPECT_EQ(g->disc[5].w, 1);
  const gr_bitmap& disc = g->disc[0];
  auto at = [](const gr_bitmap& bm, int x, int y) { return bm.bits[size_t(y) * bm.row + size_t(x)]; };
  // The disc's centre is its corner: near it band 1 (codes 33 .. 64), at
  // radius 0.3-0.45 band 2 (65 .. 96), beyond the profile's end clear.
  EXPECT_GE(at(disc, 2, 2), 33);
  EXPECT_LE(at(disc, 2, 2), 64);
  const int mid = at(disc, 12, 0);  // r about 0.39
  EXPECT_GE(mid, 65);
  EXPECT_LE(mid, 96);
  EXPECT_EQ(at(disc, 31, 31), 0);
  EXPECT_EQ(at(disc, 20, 0), 0);  // r about 0.64
  // The streak's centre is the middle of its left edge, hence the 8 taken from y. The limit of
  // 0.55 leaves a margin past the profile's end at 0.5.
  for (int y = 0; y < g->streak[0].h; ++y)
    for (int x = 0; x < g->streak[0].w; ++x)
      if (std::hypot(x + 0.5f, y + 0.5f - 8.0f) / 32.0f > 0.55f) {
        EXPECT_EQ(at(g->streak[0], x, y), 0) << x << "," << y;
      }
  // Brighter pixels take higher levels; the level values rise.
  EXPECT_GT(at(disc, 1, 1), at(disc, 6, 0));
  for (int k = 1; k < 32; ++k) EXPECT_GE(g->levels[k], g->levels[k - 1]) << k;
  EXPECT_EQ(g->packed[0], 0xF00);
  // Four bits a channel: 128 * 15 / 255 is about 7.5 and is expected as 7, where a plain shift by
  // four would give 8.
  EXPECT_EQ(g->packed[1], 0x70);
  EXPECT_FLOAT_EQ(g->angle, std::atan2(1.0f, 4.0f));
  GlowTextureFree(g);
}

}  // namespace
