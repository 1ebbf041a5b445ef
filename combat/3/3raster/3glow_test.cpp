#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "3raster/3raster.h"

namespace {

// Glow tables of a 5-6-5 format that record the level: brightening adds the
// level to a channel's value, kept within the field.
struct Tables {
  std::vector<uint16_t> lookup = std::vector<uint16_t>(2 * 65536);
  uint16_t blueLevel[32], greenLevel[32];
  GlowTables g{};
  Tables() {
    for (int k = 0; k < 32; ++k) {
      blueLevel[k] = uint16_t(k);
      greenLevel[k] = uint16_t(k << 5);
    }
    for (uint32_t i = 0; i < 65536; ++i) {
      // First half: red and green bits with a level in the blue field.
      uint32_t k = i & 31, r = (i >> 11) & 31, gr = (i >> 5) & 63;
      r = r + k > 31 ? 31 : r + k;
      gr = gr + k > 63 ? 63 : gr + k;
      lookup[i] = uint16_t(r << 11 | gr << 5);
      // Second half: blue bits with a level in the green field.
      uint32_t k2 = (i >> 5) & 31, b = i & 31;
      lookup[65536 + i] = uint16_t(b + k2 > 31 ? 31 : b + k2);
    }
    g = GlowTables{0xF800, 0x07E0, 0x001F, 0xFFE0, 0x07FF, blueLevel, greenLevel, lookup.data()};
  }
};

// Sprite frames written as the glow code writes them.
struct Rle {
  std::vector<uint8_t> b;
  int rows = 0;
  void U16(uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  Rle(int r, int c) {
    U16(uint32_t(r));
    U16(uint32_t(c));
  }
  // A row of runs: "Rn:v" repeat n of v, "Lv,v,v" a literal run.
  void Row(const std::vector<std::vector<int>>& runs) {
    U16(uint32_t(runs.size()));
    for (const auto& run : runs) {
      if (run[0] == 'R') {
        U16(uint32_t(run[1]));
        b.push_back(uint8_t(run[2]));
      } else {
        U16(0x8000u | uint32_t(run.size() - 1));
        for (size_t i = 1; i < run.size(); ++i) b.push_back(uint8_t(run[i]));
      }
    }
  }
};

struct Glow : ::testing::Test {
  Tables t;
  std::vector<uint16_t> px = std::vector<uint16_t>(64 * 64, 0);
  const uint8_t* frames[2] = {nullptr, nullptr};
  Glow() { SpriteBlitSetFrame(px.data(), 64); }
  SpriteBlitParams Params(const Rle& s, int x, int y, int mode = 0, int intensity = 255) {
    frames[0] = s.b.data();
    return SpriteBlitParams{x, y, 0, mode, intensity, 0, 0, 0, 64, 64, &t.g, frames};
  }
  int Touched() const {
    int n = 0;
    for (uint16_t p : px) n += p != 0;
    return n;
  }
};

// A solid square of value v, rows x columns, one repeat run per row.
Rle Square(int rows, int cols, int v) {
  Rle s(rows, cols);
  for (int r = 0; r < rows; ++r) s.Row({{'R', cols, v}});
  return s;
}

TEST_F(Glow, PlacementCentresOnXAndY) {
  for (int cols : {17, 16}) {
    std::fill(px.begin(), px.end(), 0);
    Rle s = Square(3, cols, 255);
    SpriteBlitParams p = Params(s, 30, 10);
    SpriteBlitRle(&p);
    int first = 64, last = -1;
    for (int x = 0; x < 64; ++x)
      if (px[10 * 64 + x]) first = std::min(first, x), last = std::max(last, x);
    EXPECT_EQ(first, 22) << cols;
    EXPECT_EQ(last, cols == 17 ? 38 : 37) << cols;
    EXPECT_NE(px[9 * 64 + 30], 0);
    EXPECT_NE(px[11 * 64 + 30], 0);
    EXPECT_EQ(px[12 * 64 + 30], 0);
  }
}

TEST_F(Glow, ThresholdAndLevels) {
  // Intensity 0: nothing. Intensity 255: values 1..8 at level 0, 255 at 30 or 31.
  Rle s(1, 4);
  s.Row({{'L', 0, 1, 8, 255}});
  SpriteBlitParams p = Params(s, 2, 0, 0, 0);
  SpriteBlitRle(&p);
  EXPECT_EQ(Touched(), 0);
  p = Params(s, 2, 0, 0, 255);
  SpriteBlitRle(&p);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 0);  // level 0 adds nothing, but the pixel was drawn
  EXPECT_EQ(px[2], 0);
  int blue = px[3] & 31;
  EXPECT_TRUE(blue == 30 || blue == 31) << blue;
  EXPECT_EQ(px[3] >> 11, blue);  // mode 0: red and blue alike
}

TEST_F(Glow, ModesBrightenTheirChannels) {
  const uint16_t grey = uint16_t(4 << 11 | 8 << 5 | 4);
  struct Case {
    int mode;
    int red, green, blue;  // brightened?
  } cases[] = {{0, 1, 1, 1}, {1, 1, -1, 0}, {2, 0, 0, 1}};  // -1: green ORed in
  Rle s = Square(1, 1, 200);
  for (const Case& c : cases) {
    px[0] = grey;
    SpriteBlitParams p = Params(s, 0, 0, c.mode);
    SpriteBlitRle(&p);
    EXPECT_EQ((px[0] >> 11) > 4, bool(c.red)) << c.mode;
    if (c.green >= 0) {
      EXPECT_EQ(((px[0] >> 5) & 63) > 8, bool(c.green)) << c.mode;
    }
    EXPECT_EQ((px[0] & 31) > 4, bool(c.blue)) << c.mode;
  }
}

TEST_F(Glow, OutOfRangeModeAndLevelReadNothingPastTheTables) {
  Rle s = Square(2, 2, 255);
  SpriteBlitParams p = Params(s, 1, 1, 3);
  SpriteBlitRle(&p);
  p.mode = -1;
  SpriteBlitRle(&p);
  EXPECT_EQ(Touched(), 0);
  // Intensity 40 above 255: levels would pass 31; they are held at 31.
  p = Params(s, 1, 1, 0, 295);
  SpriteBlitRle(&p);
  EXPECT_EQ(px[0] & 31, 31);
}

TEST_F(Glow, ClippingAtEveryEdge) {
  // Left: 3 columns hang over; the first literal run of 5 keeps its last 2.
  Rle s(1, 8);
  s.Row({{'L', 10, 20, 30, 200, 210}, {'R', 3, 200}});
  SpriteBlitParams p = Params(s, 4 + 10, 5);  // left = 10
  p.clipLeft = 13;
  SpriteBlitRle(&p);
  EXPECT_EQ(px[5 * 64 + 12], 0);
  EXPECT_NE(px[5 * 64 + 13], 0);
  EXPECT_NE(px[5 * 64 + 14], 0);
  EXPECT_NE(px[5 * 64 + 17], 0);
  EXPECT_EQ(Touched(), 5);
  // Right and bottom cut; top skips whole encoded rows.
  std::fill(px.begin(), px.end(), 0);
  Rle sq(4, 4);
  sq.Row({{'R', 4, 255}});
  sq.Row({{'L', 255, 255, 255, 255}});
  sq.Row({{'R', 2, 255}, {'R', 2, 0}});
  sq.Row({{'R', 4, 255}});
  p = Params(sq, 12, 12);  // covers 10..13
  p.clipTop = 11;
  p.clipRight = 12;
  p.clipBottom = 13;
  SpriteBlitRle(&p);
  EXPECT_EQ(Touched(), 4);
  for (int y : {11, 12})
    for (int x : {10, 11}) EXPECT_NE(px[y * 64 + x], 0) << x << "," << y;
}

TEST_F(Glow, HeaderOf0x8000IsARepeatRun) {
  // One byte of value follows; the run is cut to the sprite's 4 columns and
  // the next row is read after that single byte.
  Rle s(2, 4);
  s.U16(1);
  s.U16(0x8000);
  s.b.push_back(255);
  s.Row({{'R', 4, 0}});
  SpriteBlitParams p = Params(s, 2, 1);
  SpriteBlitRle(&p);
  EXPECT_EQ(Touched(), 4);
  for (int x = 0; x < 4; ++x) EXPECT_NE(px[x], 0) << x;
}

TEST_F(Glow, NothingOutsideOrWithoutAFrame) {
  Rle s = Square(4, 4, 255);
  struct Case {
    int x, y;
  } outside[] = {{-2, 20}, {66, 20}, {20, -2}, {20, 66}};  // touching from outside
  for (const Case& c : outside) {
    SpriteBlitParams p = Params(s, c.x, c.y);
    SpriteBlitRle(&p);
  }
  EXPECT_EQ(Touched(), 0);
  SpriteBlitParams p = Params(s, 20, 20);
  p.frame = 1;  // a null entry
  SpriteBlitRle(&p);
  EXPECT_EQ(Touched(), 0);
}

TEST_F(Glow, DitherDoesNotDependOnWhereTheFrameLies) {
  Rle s(2, 24);
  std::vector<int> lit = {'L'};
  for (int i = 0; i < 24; ++i) lit.push_back(100 + 6 * i);
  s.Row({lit});
  s.Row({{'R', 24, 170}});
  SpriteBlitParams p = Params(s, 12, 1);
  SpriteBlitRle(&p);
  std::vector<uint16_t> first = px;
  std::fill(px.begin(), px.end(), 0);
  Rle copy = s;  // other memory, same bytes
  p = Params(copy, 12, 1);
  SpriteBlitRle(&p);
  EXPECT_EQ(px, first);
  // The noise varies the levels along a run of one value.
  std::vector<int> levels;
  for (int x = 0; x < 24; ++x) levels.push_back(px[64 + x] & 31);
  EXPECT_NE(*std::min_element(levels.begin(), levels.end()),
            *std::max_element(levels.begin(), levels.end()));
}

}  // namespace
