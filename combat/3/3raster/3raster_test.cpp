#include "3raster/3raster.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "3raster/3raster_testing.h"

using namespace rastertest;

namespace {

struct Pt {
  int x, y;
};

// A triangle of corners a, b, c (already sorted by row) with u = v = 0, light l.
RasterTriangle Tri(Pt a, Pt b, Pt c, const uint8_t* page, const uint8_t* colours, int l = 0) {
  RasterTriangle t{};
  Pt p[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    t.x[i] = p[i].x;
    t.y[i] = p[i].y;
    t.l[i] = l;
  }
  t.page = page;
  t.colours = colours;
  return t;
}

class Fillers : public ::testing::Test {
 protected:
  Fillers() : table(CodedShadeTable()), pages(1, 4) { RasterCounters = {}; }
  std::vector<uint8_t> table;
  Pages pages;
  const uint8_t* Block(int b) const { return table.data() + b * kShadeBlockBytes; }
};

TEST(Reciprocals, TableTruncatesTowardZero) {
  ReciprocalTableBuild();
  const int32_t* r = ReciprocalTable + 32768;
  EXPECT_EQ(r[0], 65536);
  EXPECT_EQ(r[1], 65536);
  EXPECT_EQ(r[3], 21845);
  EXPECT_EQ(r[-3], -21845);
  EXPECT_EQ(r[-32768], -2);
  EXPECT_EQ(r[32767], 2);
  EXPECT_EQ(BlendMaskFor(11, 5, 0), 0xF7DE);
  EXPECT_EQ(BlendMaskFor(10, 5, 0), 0xFBDE);
}

// Rows and columns covered: the same for every filler.
TEST_F(Fillers, CoverageRules) {
  struct Case {
    const char* what;
    Pt a, b, c;
    const char* rows;  // the first rows of the 8 x 8 frame
  };
  const Case cases[] = {
      {"flat top draws its top row, the bottom row never",
       {0, 0},
       {4, 0},
       {0, 4},
       "####....\n###.....\n##......\n#.......\n........\n"},
      {"a single top corner draws nothing in its row",
       {2, 0},
       {0, 4},
       {6, 4},
       "........\n.##.....\n.###....\n#####...\n........\n"},
      {"edges on one column still draw a pixel",
       {3, 0},
       {3, 2},
       {3, 4},
       "........\n...#....\n...#....\n...#....\n........\n"},
      {"wholly above the window", {0, -9}, {5, -3}, {2, 0}, "........\n"},
  };
  for (const Case& k : cases) {
    for (int filler = 0; filler < 4; ++filler) {
      Frame f(8, 8);
      RasterTriangle t = Tri(k.a, k.b, k.c, pages.base, filler == 0 ? table.data() : Block(0));
      switch (filler) {
        case 0:
          RasterTriHazeRamp(t);
          break;
        case 1:
          RasterTriFixedHaze(t);
          break;
        case 2:
          RasterTriSeeThrough(t);
          break;
        case 3:
          RasterTriUntextured(t);
          break;
      }
      std::string rows = k.rows;
      EXPECT_EQ(f.Mask().substr(0, rows.size()), rows) << k.what << ", filler " << filler;
    }
  }
  // Wholly below: nothing, through the clipped path.
  Frame f(8, 8);
  RasterTriFixedHaze(Tri({0, 8}, {5, 9}, {2, 12}, pages.base, Block(0)));
  EXPECT_EQ(f.Count(), 0);
}

// Which pixels of a 3-wide, 2-row patch take the next shade row, for a light
// whose fraction is f / 8 of a row: from that, the dither value of each pixel
// to within 32 (0, 157, 58 ... fall in 0, 4, 1 ... when divided by 32).
std::vector<int> DitherBins(void (*fill)(const RasterTriangle&), const uint8_t* colours,
                            const uint8_t* page) {
  std::vector<int> bins(6, 0);
  for (int f8 = 1; f8 < 8; ++f8) {
    Frame f(16, 16);
    // Light 8 + f8 is shade row 1 plus f8 eighths.
    RasterTriangle t = Tri({0, 0}, {3, 0}, {3, 15}, page, colours, 8 + f8);
    fill(t);
    for (int i = 0; i < 6; ++i) bins[i] += RowOf(f.at(i % 3, i / 3)) == 2;
  }
  return bins;
}

TEST_F(Fillers, DitherRestartsPerTriangleAndFixedHazeRepeatsARowsLastValue) {
  // Fixed haze: 0, 157, 58, then 58, 215, 116.
  EXPECT_EQ(DitherBins(&RasterTriFixedHaze, Block(0), pages.base),
            (std::vector<int>{0, 157 / 32, 58 / 32, 58 / 32, 215 / 32, 116 / 32}));
  // The others run on: 0, 157, 58, 215, 116, 17.
  const std::vector<int> running{0, 157 / 32, 58 / 32, 215 / 32, 116 / 32, 17 / 32};
  EXPECT_EQ(DitherBins(&RasterTriUntextured, Block(0), pages.base), running);
  EXPECT_EQ(DitherBins(&RasterTriSeeThrough, Block(0), pages.base), running);
}

TEST_F(Fillers, ShadeRowStaysInsideTheBlock) {
  // Light 255 dithered would reach row 32, past the end of block 31 (the
  // sanitizer build reports such a read).
  Frame f(16, 16);
  RasterTriFixedHaze(Tri({0, 0}, {15, 0}, {0, 15}, pages.base, Block(31), 255));
  RasterTriUntextured(Tri({0, 0}, {15, 0}, {0, 15}, pages.base, Block(31), 255));
  RasterTriSeeThrough(Tri({0, 0}, {15, 0}, {0, 15}, pages.base, Block(31), 255));
  RasterTriangle ramp = Tri({0, 0}, {15, 0}, {0, 15}, pages.base, table.data(), 255);
  ramp.z[0] = ramp.z[1] = ramp.z[2] = 255;
  RasterTriHazeRamp(ramp);
  EXPECT_EQ(RowOf(f.at(3, 3)), 31);
  EXPECT_EQ(BlockOf(f.at(3, 3)), 31);
}

TEST_F(Fillers, HazeRampInterpolatesTheBlock) {
  Frame f(16, 16);
  RasterTriangle t = Tri({0, 0}, {15, 0}, {0, 15}, pages.base, table.data(), 80);
  t.z[2] = 31 * 8;  // block 0 at the top, 31 at the bottom corner
  RasterTriHazeRamp(t);
  EXPECT_EQ(BlockOf(f.at(0, 0)), 0);
  EXPECT_EQ(BlockOf(f.at(5, 0)), 0);
  EXPECT_EQ(BlockOf(f.at(0, 8)), 16);
  EXPECT_EQ(BlockOf(f.at(0, 14)), 28);
  EXPECT_EQ(RowOf(f.at(2, 2)), 10);
}

TEST_F(Fillers, TextureWrapsAt256) {
  Pages p(1);
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u) p.at(0, u, v) = uint8_t(2 * ((u & 15) + 16 * (v & 1)));
  Frame f(16, 16);
  RasterTriangle t = Tri({0, 0}, {15, 0}, {0, 15}, p.base, Block(0));
  // u steps 16/15 texel a pixel from 250 along row 0, v likewise from 255
  // down column 0 (the reciprocal of 15 is truncated, so not quite 16/15).
  t.u[0] = 250, t.u[1] = 266, t.u[2] = 250;
  t.v[0] = 255, t.v[1] = 255, t.v[2] = 271;
  RasterTriFixedHaze(t);
  EXPECT_EQ(IndexOf(f.at(0, 0)), 10 + 16);  // u 250, v 255 (odd)
  EXPECT_EQ(IndexOf(f.at(6, 0)), 0 + 16);   // u 256.4 wraps to 0
  EXPECT_EQ(IndexOf(f.at(7, 0)), 1 + 16);   // u 257.5 to 1
  EXPECT_EQ(IndexOf(f.at(0, 1)), 10);       // v 256.1 wraps to 0
  EXPECT_EQ(IndexOf(f.at(0, 2)), 10 + 16);  // v 257.1 to 1 (odd)
}

TEST_F(Fillers, SeeThroughIsAStencilForColourZero) {
  Pages p(1);
  for (int u = 0; u < 256; ++u)
    for (int v = 0; v < 256; ++v) p.at(0, u, v) = uint8_t((u % 3) * 2 + (u % 3 == 2 ? 2 : 0));
  // Texels by column: 0, 2, 6, 0, 2, 6 ...
  const uint16_t under = 0x7BEF;
  Frame f(16, 16, under);
  RasterTriangle t = Tri({0, 0}, {15, 0}, {0, 15}, p.base, Block(3), 16);
  t.u[1] = 16;  // a little over one texel a pixel
  RasterTriSeeThrough(t);
  uint16_t c0 = uint16_t(0x8000 | 3 << 10 | 2 << 5);  // colour index 0, block 3, row 2
  uint16_t m = RasterCtx.blendMask;
  EXPECT_EQ(f.at(0, 0), under);
  EXPECT_EQ(f.at(1, 0), uint16_t(((c0 & m) >> 1) + ((under & m) >> 1)));
  EXPECT_EQ(f.at(2, 0), c0);
  EXPECT_EQ(f.at(3, 0), under);
  EXPECT_EQ(f.at(5, 0), c0);
}

TEST_F(Fillers, CornersFarOutsideAreDividedNotLookedUp) {
  // Rows -16384 .. 16384 differ by 32768, one past the table.
  Frame f(16, 16);
  RasterTriFixedHaze(Tri({-16384, -16384}, {16384, -16384}, {0, 16384}, pages.base, Block(0)));
  EXPECT_EQ(f.Count(), 256);
  EXPECT_EQ(RasterCounters.fixedHaze, 1);
}

}  // namespace

namespace {

// The vector spans draw exactly the pixels of the pixel-by-pixel loop: random
// triangles (inside and reaching past the frame, lights and haze beyond the
// rows and blocks, u and v wrapping) through each filler with vector spans,
// opaque and blended through family A.
TEST(VectorSpans, SamePixelsAsOneByOne) {
  std::vector<uint8_t> table = rastertest::CodedShadeTable();
  rastertest::Pages pages(2);
  uint32_t seed = 12345;
  auto rnd = [&](int lo, int hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + int((seed >> 8) % uint32_t(hi - lo + 1));
  };
  for (int i = 0; i < 65536; ++i) pages.base[i] = uint8_t(rnd(0, 127) * 2);
  // The see-through filler's stencil: clear (0), blended (2) and solid texels.
  uint8_t* stencil = pages.base + 65536;
  for (int i = 0; i < 65536; ++i) stencil[i] = uint8_t(rnd(0, 3));
  struct Filler {
    const char* name;
    void (*fill)(const RasterTriangle&);
    bool wholeTable;
    const uint8_t* page;
  };
  const Filler fillers[] = {
      {"fixed haze", RasterTriFixedHaze, false, pages.base},
      {"haze ramp", RasterTriHazeRamp, true, pages.base},
      {"see-through", RasterTriSeeThrough, false, stencil},
  };
  for (const Filler& filler : fillers) {
    for (int round = 0; round < 300; ++round) {
      RasterTriangle t{};
      for (int k = 0; k < 3; ++k) {
        t.x[k] = rnd(-40, 140);
        t.y[k] = rnd(-30, 110);
        t.u[k] = rnd(-300, 600);
        t.v[k] = rnd(-300, 600);
        t.l[k] = rnd(-20, 300);
        t.z[k] = rnd(-20, 300);
      }
      // Sorted by row, as the set-up hands them over.
      for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2 - a; ++b)
          if (t.y[b] > t.y[b + 1]) {
            std::swap(t.y[b], t.y[b + 1]);
            std::swap(t.x[b], t.x[b + 1]);
            std::swap(t.u[b], t.u[b + 1]);
            std::swap(t.v[b], t.v[b + 1]);
            std::swap(t.l[b], t.l[b + 1]);
            std::swap(t.z[b], t.z[b + 1]);
          }
      if (t.y[0] == t.y[2]) continue;
      t.page = filler.page;
      t.colours = filler.wholeTable ? table.data()
                                    : table.data() + size_t(rnd(0, 31)) * kShadeBlockBytes;
      std::vector<uint16_t> got[2];
      for (int vec = 0; vec < 2; ++vec) {
        rastertest::Frame f(100, 80, 0x1234);
        RasterUseVectorSpans(vec == 1);
        filler.fill(t);
        got[vec] = f.px;
      }
      RasterUseVectorSpans(true);
      ASSERT_EQ(got[0], got[1]) << filler.name << ", triangle " << round;
    }
  }
  // Family A's translucent faces blend through the same spans.
  ProjectedVertexTable[0] = {-10, 2};
  ProjectedVertexTable[1] = {30, 70};
  ProjectedVertexTable[2] = {95, 10};
  RasterFace face{};
  for (uint16_t k = 0; k < 3; ++k)
    face.corner[k] = FaceCorner{k, k, int16_t(k * 90), int16_t(k * 70)};
  face.flags = kFaceTranslucent | kFaceDoubleSided;
  FaceShadeTable = table.data();
  std::vector<uint16_t> got[2];
  for (int vec = 0; vec < 2; ++vec) {
    rastertest::Frame f(100, 80, 0x5A5A);
    RasterUseVectorSpans(vec == 1);
    RasterFacesA(&face, pages.base, 0, 1);
    got[vec] = f.px;
  }
  RasterUseVectorSpans(true);
  FaceShadeTable = nullptr;
  EXPECT_EQ(got[0], got[1]);
  EXPECT_NE(got[0], std::vector<uint16_t>(got[0].size(), 0x5A5A));
}

}  // namespace
