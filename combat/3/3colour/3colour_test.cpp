#include "3colour/3colour.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const PixelFormat k565{5, 6, 5, 11, 5, 0, {0, 0}};

uint16_t Rgb565(int r, int g, int b) {
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// A day where every hour has its own ambient colour and a fog colour, so that
// interpolation and the hour rule can be told apart.
void FillDay(LightState* s, int fogAmount) {
  std::memset(s, 0, sizeof *s);
  for (int h = 0; h < kLightSettingCount; ++h) {
    LightSetting& l = s->settings[h];
    l.ambientColour = {uint8_t(10 + h), 20, 30};
    l.fogColour = {200, 100, 50};
    l.objectLightColour = {128, 128, 128};
    l.terrainLightColour = {100, 120, 140};
    l.fogAmount = fogAmount;
    l.lightFloor = 100;
    l.sunElevation = h * 10;
  }
}

Clut MakeClut() {
  Clut c{};
  static uint8_t storage[3][kClutEntries * 2 + 8192];
  static int next = 0;
  c.storage = storage[next++ % 3];
  ClutAlign8K(&c);
  for (int i = 0; i < 128; ++i) c.palette[i][0] = uint8_t(i * 2), c.palette[i][1] = 77, c.palette[i][2] = uint8_t(255 - i);
  return c;
}

TEST(ColourTables, TableIsAlignedTo8K) {
  Clut c = MakeClut();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(c.table) % 8192, 0u);
  ClutAlign64K();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(BrightenTable) % 65536, 0u);
}

TEST(ColourTables, SettingPairWrapsInTwoCyclesOfTwelve) {
  LightState s;
  FillDay(&s, 0);
  struct Case { double time; int a, b; double wB; } cases[] = {
      {11.5, 11, 0, 0.5}, {23.5, 23, 12, 0.5}, {3.25, 3, 4, 0.25}, {0.0, 0, 1, 0.0}};
  for (const Case& c : cases) {
    s.time = c.time;
    const LightSetting *a, *b;
    double wA, wB;
    LightSettingPair(&a, &b, &wA, &wB, s);
    EXPECT_EQ(a - s.settings, c.a) << c.time;
    EXPECT_EQ(b - s.settings, c.b) << c.time;
    EXPECT_DOUBLE_EQ(wB, c.wB);
    EXPECT_DOUBLE_EQ(wA, 1 - c.wB);
  }
  s.time = 11.5;
  LightSettingsApply(&s);
  EXPECT_EQ(s.ambientColour.r, 15);  // trunc(0.5 * 21 + 0.5 * 10)
  // A time past the table does not read beyond it.
  s.time = 1000;
  LightSettingsApply(&s);
  EXPECT_EQ(s.ambientColour.r, 10 + 35);
}

TEST(ColourTables, SunDirection) {
  LightState s;
  FillDay(&s, 0);
  s.time = 0;
  s.settings[0].sunElevation = 0;
  Vec v;
  LightSettingAt(&v, s);
  EXPECT_NEAR(v.x, 256, 1e-9);
  EXPECT_NEAR(v.y, 0, 1e-9);
  EXPECT_NEAR(v.z, 0, 1e-9);
  s.settings[0].sunElevation = 1024;  // straight up: world z points down
  LightSettingAt(&v, s);
  EXPECT_NEAR(v.z, -256, 1e-9);
}

TEST(ColourTables, NoFogMakesEveryFogLevelEqualLevelZero) {
  LightState s;
  FillDay(&s, 0);
  s.time = 2;
  LightSettingsApply(&s);
  for (bool terrain : {true, false}) {
    Clut c = MakeClut();
    DepthCueClutBuild(&c, s, k565, terrain, !terrain, terrain);
    for (int e = 1; e <= 30; ++e)
      // The top light level of an object table runs from the ambient colour to
      // the plain colour over the fog levels, whatever the fog.
      for (int d = 0; d < (terrain ? 32 : 31); ++d)
        for (int col = 0; col < 128; ++col)
          ASSERT_EQ(c.table[e * 4096 + d * 128 + col], c.table[d * 128 + col])
              << "fog " << e << " light " << d << " colour " << col;
  }
  // With fog the farthest level is pulled towards the fog colour.
  FillDay(&s, 256);
  s.time = 2;
  LightSettingsApply(&s);
  Clut c = MakeClut();
  DepthCueClutBuild(&c, s, k565, true, false, true);
  EXPECT_EQ(c.table[30 * 4096 + 10 * 128 + 40], Rgb565(200, 100, 50));
}

TEST(ColourTables, ObjectColourTwoFollowsTheHourRule) {
  LightState s;
  FillDay(&s, 0);
  struct Case { double time; bool ambient; } cases[] = {
      {4, false}, {10, false}, {5, true}, {9, true}, {16, false}, {17, true}};
  for (const Case& k : cases) {
    s.time = k.time;
    LightSettingsApply(&s);
    Clut c = MakeClut();
    DepthCueClutBuild(&c, s, k565, false, true, false);
    Rgb8 want = k.ambient ? s.ambientColour : Rgb8{210, 210, 140};
    EXPECT_EQ(c.palette[2][0], want.r) << k.time;
    EXPECT_EQ(c.palette[2][2], want.b) << k.time;
    // No light dependence: every light level of fog level 0 is the plain colour.
    for (int d = 0; d < 32; ++d)
      ASSERT_EQ(c.table[d * 128 + 2], Rgb565(want.r, want.g, want.b)) << k.time << " " << d;
    EXPECT_EQ(c.table[7 * 128 + 3], Rgb565(88, 172, 94)) << k.time;
  }
}

TEST(ColourTables, NightVisionIsGreenBetween64And255) {
  int r = 0, g = 0, b = 0;
  NightVisionColour(&r, &g, &b);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 64);
  EXPECT_EQ(b, 0);
  for (int v : {-50, 1, 90, 128, 200, 255, 999}) {
    int rr = v, gg = 255 - v, bb = v / 2;
    NightVisionColour(&rr, &gg, &bb);
    EXPECT_EQ(rr, 0);
    EXPECT_EQ(bb, 0);
    EXPECT_GE(gg, 64);
    EXPECT_LE(gg, 255);
  }
  // Fog level 31 of a table is night vision.
  LightState s;
  FillDay(&s, 0);
  LightSettingsApply(&s);
  Clut c = MakeClut();
  DepthCueClutBuild(&c, s, k565, false, false, true);
  uint16_t px = c.table[31 * 4096 + 5 * 128 + 60];
  EXPECT_EQ(px & 0xF81F, 0);
  EXPECT_NE(px, 0);
}

TEST(ColourTables, BrightenTable) {
  PixelFormatSet(k565);
  EXPECT_EQ(PixelMaskValues.red, 0xF800);
  EXPECT_EQ(PixelMaskValues.greenBlue, 0x07FF);
  for (int i : {0, 1, 16, 31}) {
    // Red 0 stays 0 at every amount; green 10 is brightened towards 63.
    uint16_t e = BrightenTable[(i << 0) + (0 << 11) + (10 << 5)];
    EXPECT_EQ(e >> 11, 0) << i;
    EXPECT_EQ((e >> 5) & 63, 10 + (63 - 10) * i / 32) << i;
    uint16_t r = BrightenTable[i + (20 << 11)];
    EXPECT_EQ(r >> 11, 20 + 11 * i / 32) << i;
    // Second half: blue 0 is brightened like any other value.
    EXPECT_EQ(BrightenTable[65536 + (i << 5) + 0], 31 * i / 32) << i;
  }
}

}  // namespace
