/*
 * Tests two things the menus compute without a screen: the 16-bit splash blend and the art chosen
 * for an airport kind. The blend test runs four pixel pairs through the fade table, wanting exact
 * pixels at steps 0 and 15 and near-linear mixes between them. The art test passes the same kept
 * art with different kinds and compares the result field by field.
 */
#include "menus/mainmenu.h"

#include <gtest/gtest.h>

#include "menus/airport.h"
#include "standins/world.h"

namespace {

// The three fields of a 5-6-5 pixel: 0xF81F splits into red 31, green 0 and blue 31.
int Red(uint16_t p) { return p >> 11; }
int Green(uint16_t p) { return (p >> 5) & 0x3F; }
int Blue(uint16_t p) { return p & 0x1F; }

TEST(SplashFade, StartsAtTheScreenEndsAtThePictureAndBlendsEachComponentBetween) {
  ShadeSelectMenuTable();
  const uint16_t* table = ShadeFadeTable();
  ASSERT_NE(table, nullptr);
  // Pixels whose green straddles the two bytes, and the extremes.
  const uint16_t from[4] = {0xFFFF, 0x0000, 0x07E0, 0xF81F};
  const uint16_t to[4] = {0x0000, 0xFFFF, 0xF81F, 0x0120};
  uint16_t out[4];
  SplashBlend(out, from, to, 4, 0, table);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], from[i]) << i;
  SplashBlend(out, from, to, 4, 15, table);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], to[i]) << i;
  // Half way: each component near the mean of the two, never carried into
  // its neighbour.
  for (int step = 1; step < 15; ++step) {
    SplashBlend(out, from, to, 4, step, table);
    for (int i = 0; i < 4; ++i) {
      // The ideal linear mix: red going from 31 to 0 should be near 31 * 10 / 15 = 20.7 at step 5.
      auto mix = [&](int a, int b) { return (a * (15 - step) + b * step) / 15.0; };
      EXPECT_NEAR(Red(out[i]), mix(Red(from[i]), Red(to[i])), 2.0) << step << " " << i;
      EXPECT_NEAR(Green(out[i]), mix(Green(from[i]), Green(to[i])), 2.0) << step << " " << i;
      EXPECT_NEAR(Blue(out[i]), mix(Blue(from[i]), Blue(to[i])), 2.0) << step << " " << i;
    }
  }
}

TEST(AirportArt, FollowsTheAirportKind) {
  const AirportArt kept{"bgair", kAirportArtB, 50};
  struct Case {
    int kind;
    const char* file;
    uint16_t background;
    uint16_t face;
  } cases[] = {
      {3, "smair", kAirportArtB, 50}, {4, "bgair", kAirportArtA, 47}, {11, "bgair", kAirportArtA, 47},
      {7, "bgair", kAirportArtB, 50}, {0, "smair", kAirportArtA, 47}, {10, "smair", kAirportArtA, 47},
      {12, "bgair", kAirportArtB, 47},  // unknown kinds keep the art, not the face
  };
  for (const Case& c : cases) {
    const AirportArt art = AirportArtForKind(c.kind, kept);
    EXPECT_STREQ(art.file, c.file) << c.kind;
    EXPECT_EQ(art.background, c.background) << c.kind;
    EXPECT_EQ(art.quickFace, c.face) << c.kind;
  }
}

}  // namespace
