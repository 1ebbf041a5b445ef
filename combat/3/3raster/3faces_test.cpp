#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "3raster/3raster.h"
#include "3raster/3raster_testing.h"

using namespace rastertest;

namespace {

struct Pt {
  int x, y;
};

enum Fam { A, B, C, D, E };
const char* const kFamName = "ABCDE";

// A face over vertices 0, 1, 2 placed at the three points.
RasterFace Face(Pt p0, Pt p1, Pt p2, uint8_t flags = 0) {
  Pt p[3] = {p0, p1, p2};
  RasterFace f{};
  for (uint16_t i = 0; i < 3; ++i) {
    ProjectedVertexTable[i] = {int16_t(p[i].x), int16_t(p[i].y)};
    f.corner[i] = FaceCorner{i, i, 0, 0};
  }
  f.flags = flags;
  return f;
}

class Faces : public ::testing::Test {
 protected:
  Faces() : table(CodedShadeTable()), pages(2, 4) {
    RasterCounters = {};
    ModelHazeLevel = 0;
    FaceShadeTable = table.data();
    FlatLight = 0;
    ShadowColour = 0x1234;
    RasterGlideActive = 0;
    RasterSetScratchFaces(nullptr);
    RasterSetGlideDrawFaces(nullptr);
    for (auto& l : VertexLightTable) l = 80;
    for (int i = 0; i < 256; ++i) sky[i] = 0x8000u | uint32_t(i);
    colours.fill(0x11223300);
    RasterCellTarget = {};
  }
  ~Faces() override {
    FaceShadeTable = nullptr;
    RasterCellTarget = {};
  }
  // Draws one face with a family into a w x h frame (cells for C); the mask
  // of what it set.
  std::string Draw(Fam fam, const RasterFace& face, int w = 8, int h = 8) {
    Frame f(w, h);
    std::vector<uint32_t> cells(size_t(w) * h, 0);
    switch (fam) {
      case A:
        RasterFacesA(&face, pages.base, 0, 1);
        break;
      case B:
        RasterFacesB(&face, pages.base, 0, 1);
        break;
      case C:
        RasterCellTarget = {w, h, cells.data(), nullptr, colours.data()};
        RasterFacesC(&face, pages.base, 0, 1);
        for (size_t i = 0; i < cells.size(); ++i) f.px[i] = cells[i] ? 1 : 0;
        break;
      case D:
        RasterFacesD(&face, 0, 1, 0);
        break;
      case E:
        RasterFacesE(&face, sky.data(), 0, 1);
        break;
    }
    return f.Mask();
  }
  std::vector<uint8_t> table;
  Pages pages;
  std::array<uint32_t, 256> sky;
  std::array<uint32_t, 128> colours;
};

std::string Rows(std::initializer_list<const char*> rows, int h = 8) {
  std::string s;
  int n = 0;
  for (const char* r : rows) s += std::string(r) + "\n", ++n;
  for (; n < h; ++n) s += "........\n";
  return s;
}

const std::string kNothing = Rows({});

TEST_F(Faces, CoverageAndAcceptanceByFamily) {
  // A face with a single top corner in a fast-path window.
  // Left edge 2 - 0.4 y, right edge 2 + 0.6 y: spans from column 1, 1, 0, 0.
  const std::string singleNoTop =
      Rows({"........", ".#......", ".##.....", "###.....", "####...."});
  const std::string singleTop = Rows({"..#.....", ".#......", ".##.....", "###.....", "####...."});
  struct Case {
    const char* what;
    Pt p0, p1, p2;
    uint8_t flags;
    std::string want[5];  // A, B, C, D, E
  };
  const Case cases[] = {
      {"counter-clockwise flat top",
       {0, 0},
       {0, 4},
       {4, 0},
       0,
       {Rows({"####....", "###.....", "##......", "#......."}),
        Rows({"####....", "###.....", "##......", "#......."}),
        Rows({"####....", "###.....", "##......", "#......."}),
        Rows({"####....", "###.....", "##......", "#......."}),
        Rows({"####....", "###.....", "##......", "#......."})}},
      {"clockwise: a back face",
       {0, 0},
       {4, 0},
       {0, 4},
       0,
       {kNothing, kNothing, kNothing, kNothing,
        Rows({"####....", "###.....", "##......", "#......."})}},
      {"double-sided back face",
       {0, 0},
       {4, 0},
       {0, 4},
       kFaceDoubleSided,
       {Rows({"####....", "###.....", "##......", "#......."}),
        Rows({"####....", "###.....", "##......", "#......."}), kNothing, kNothing,
        Rows({"####....", "###.....", "##......", "#......."})}},
      {"single top corner",
       {2, 0},
       {0, 5},
       {5, 5},
       0,
       {singleNoTop, singleNoTop, singleNoTop, singleTop, singleTop}},
      {"zero area",
       {1, 1},
       {5, 5},
       {3, 3},
       0,
       {kNothing, Rows({"........", "........", "..#.....", "...#....", "....#..."}), kNothing,
        kNothing, Rows({"........", ".#......", "..#.....", "...#....", "....#..."})}},
      {"three corners on one column",
       {3, 0},
       {3, 6},
       {3, 3},
       kFaceDoubleSided,
       {kNothing, kNothing, kNothing, kNothing,
        Rows({"...#....", "...#....", "...#....", "...#....", "...#....", "...#...."})}},
      {"wholly left of the window",
       {0, 0},
       {-4, 4},
       {0, 4},
       kFaceDoubleSided,
       {kNothing, kNothing, kNothing, kNothing, kNothing}},
      {"wholly below the window",
       {0, 8},
       {0, 12},
       {4, 8},
       0,
       {kNothing, kNothing, kNothing, kNothing, kNothing}},
  };
  for (const Case& k : cases)
    for (int fam = A; fam <= E; ++fam)
      EXPECT_EQ(Draw(Fam(fam), Face(k.p0, k.p1, k.p2, k.flags)), k.want[fam])
          << k.what << ", family " << kFamName[fam];
  // A vertex that is not projected: nothing from any family.
  for (int fam = A; fam <= E; ++fam) {
    RasterFace f = Face({0, 0}, {0, 4}, {4, 0});
    ProjectedVertexTable[1].y = kVertexNotProjected;
    EXPECT_EQ(Draw(Fam(fam), f), kNothing) << kFamName[fam];
  }
  // An index past the tables (a damaged mesh) is skipped, not read.
  for (int fam = A; fam <= E; ++fam) {
    RasterFace f = Face({0, 0}, {0, 4}, {4, 0});
    f.corner[2].vertex = 4096;
    EXPECT_EQ(Draw(Fam(fam), f), kNothing) << kFamName[fam];
    f.corner[2].vertex = 2;
    f.corner[2].light = 60000;
    if (fam != D && fam != E) {
      EXPECT_EQ(Draw(Fam(fam), f), kNothing) << kFamName[fam];
    }
  }
}

TEST_F(Faces, ClippedSingleTopCornerRow) {
  // The corner at x = 20 sends the face down the clipped path; its top row
  // lies inside the window.
  const RasterFace f = Face({5, 2}, {1, 10}, {20, 10});
  EXPECT_EQ(Draw(A, f, 16, 16).substr(17 * 2, 17), std::string(16, '.') + "\n");
  EXPECT_EQ(Draw(B, f, 16, 16).substr(17 * 2, 17), ".....#..........\n");
  EXPECT_EQ(Draw(D, f, 16, 16).substr(17 * 2, 17), ".....#..........\n");
}

TEST_F(Faces, ShadowFacesSharingAnEdgeNeitherOverlapNorLeaveAGap) {
  // The square (0,0)-(8,8) cut along its diagonal.
  Frame f(16, 16);
  RasterFace faces[2] = {Face({0, 0}, {0, 8}, {8, 8}), RasterFace{}};
  faces[1] = faces[0];
  ProjectedVertexTable[3] = {8, 0};
  faces[1].corner[0].vertex = 0;
  faces[1].corner[1].vertex = 2;
  faces[1].corner[2].vertex = 3;
  ShadowColour = 1;
  RasterFacesD(faces, 0, 1, 0);
  std::string first = f.Mask();
  std::fill(f.px.begin(), f.px.end(), 0);
  RasterFacesD(faces, 1, 1, 0);
  std::string second = f.Mask();
  // Row 0 holds the left face's lone top-corner pixel (family D draws its top
  // row); below it the diagonal is shared exactly.
  int both = 0, either = 0;
  for (size_t i = 17; i < 8 * 17; ++i) {
    both += first[i] == '#' && second[i] == '#';
    either += first[i] == '#' || second[i] == '#';
  }
  EXPECT_EQ(both, 0);
  EXPECT_EQ(either, 7 * 8);  // rows 1..7, columns 0..7
  EXPECT_EQ(first.substr(0, 17), "#...............\n");
  EXPECT_EQ(second.substr(0, 17), "########........\n");
  EXPECT_EQ(first.substr(8 * 17, 17), std::string(16, '.') + "\n");  // the bottom row never
  EXPECT_EQ(RasterCounters.faceD, 2);
}

TEST_F(Faces, FamilyAShadesFlatAndLitFacesAndBlendsTranslucentOnes) {
  ModelHazeLevel = 5 * 32 + 7;  // block 5
  Frame f(16, 16, 0x0842);
  RasterFace faces[3] = {Face({0, 0}, {0, 6}, {6, 0}, kFaceFlat), RasterFace{}, RasterFace{}};
  ProjectedVertexTable[3] = {8, 0};
  ProjectedVertexTable[4] = {8, 6};
  ProjectedVertexTable[5] = {14, 0};
  faces[1] = faces[0];
  faces[1].flags = 0;
  for (uint16_t i = 0; i < 3; ++i) faces[1].corner[i].vertex = uint16_t(3 + i);
  faces[2] = faces[1];
  faces[2].flags = kFaceTranslucent | kFacePicture;  // translucent wins over picture
  for (uint16_t i = 0; i < 3; ++i) faces[2].corner[i].vertex = uint16_t(i);
  for (int i = 0; i < 3; ++i) faces[2].corner[i].light = 3;
  VertexLightTable[3] = 8 * 12;
  RasterFacesA(faces, pages.base, 0, 2);
  EXPECT_EQ(BlockOf(f.at(1, 1)), 30);  // flat: block 30, row 31
  EXPECT_EQ(RowOf(f.at(1, 1)), 31);
  EXPECT_EQ(BlockOf(f.at(9, 1)), 5);  // the next lit face is back on the model's block
  EXPECT_EQ(RowOf(f.at(9, 1)), 10);   // light 80
  EXPECT_EQ(IndexOf(f.at(9, 1)), 2);  // texel 4
  uint16_t under = f.at(1, 1);
  RasterFacesA(faces, pages.base, 2, 1);
  uint16_t c = uint16_t(0x8000 | 5 << 10 | 12 << 5 | 2), m = RasterCtx.blendMask;
  EXPECT_EQ(f.at(1, 1), uint16_t(((c & m) >> 1) + ((under & m) >> 1)));
  // Flat with mixed light takes FlatLight / 8 as its block.
  FlatLight = 200;
  faces[0].flags = kFaceFlat | kFaceMixLight;
  RasterFacesA(faces, pages.base, 0, 1);
  EXPECT_EQ(BlockOf(f.at(1, 1)), 25);
  EXPECT_EQ(RasterCounters.faceA, 4);
}

// Picture faces: the stored 16-bit pixel, unlit, over exactly the pixels the
// same face covers when drawn opaque and textured.
TEST_F(Faces, FamilyAPictureFaces) {
  // Picture pixel (u, v) holds 0x8000 | v << 7 | u, for u < 128 and v < 64.
  Pages pic(1);
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 128; ++u) {
      uint16_t c = uint16_t(0x8000 | (v & 63) << 7 | u);
      pic.at(0, 2 * u, v) = uint8_t(c);
      pic.at(0, 2 * u + 1, v) = uint8_t(c >> 8);
    }
  RasterFace face = Face({1, 1}, {3, 14}, {14, 2}, kFacePicture);
  face.corner[0].u = 120;  // u runs past 127 along the face
  face.corner[2].u = 140;
  face.corner[1].v = 10;
  auto draw = [&](uint8_t flags, int light, int haze) {
    for (auto& l : VertexLightTable) l = uint16_t(light);
    ModelHazeLevel = haze;
    RasterFace f = face;
    f.flags = flags;
    Frame fr(16, 16);
    RasterFacesA(&f, pic.base, 0, 1);
    return fr.px;
  };
  std::vector<uint16_t> picture = draw(kFacePicture, 80, 0);
  std::vector<uint16_t> textured = draw(0, 80, 0);
  int covered = 0;
  for (size_t i = 0; i < picture.size(); ++i) {
    EXPECT_EQ(picture[i] != 0, textured[i] != 0) << i;
    covered += picture[i] != 0;
  }
  EXPECT_GT(covered, 50);
  EXPECT_EQ(draw(kFacePicture, 250, 1000), picture);  // light and haze change nothing
  bool wrapped = false;
  for (uint16_t p : picture)
    if (p != 0) {
      EXPECT_EQ(p & 0x8000, 0x8000);
      wrapped |= (p & 127) < 20;  // u 128 and on read columns 0 and on
    }
  EXPECT_TRUE(wrapped);
  EXPECT_EQ(RasterCounters.facePicture, 2);
  // Blit pictures are not filled in mode 0; in mode 1 no picture face is.
  EXPECT_EQ(draw(kFacePicture | kFaceBlitPicture, 80, 0), std::vector<uint16_t>(256, 0));
  PictureBlitMode = 1;
  EXPECT_EQ(draw(kFacePicture, 80, 0), std::vector<uint16_t>(256, 0));
  PictureBlitMode = 0;
  // Translucent wins over picture.
  EXPECT_EQ(draw(kFacePicture | kFaceTranslucent, 80, 0) == picture, false);
}

const RasterFace* g_glideFirst;
const RasterFace* g_glideMesh;
int32_t g_glideCount;
const uint8_t* g_glideBase;
int g_glideCalls;
void Glide(const RasterFace* first, const RasterFace* mesh, int32_t count, const uint8_t* base) {
  g_glideFirst = first, g_glideMesh = mesh, g_glideCount = count, g_glideBase = base;
  ++g_glideCalls;
}

TEST_F(Faces, OnTheCardARunGoesWholeToTheCardsDrawer) {
  Frame f(16, 16);
  RasterFace mesh[2] = {Face({0, 0}, {0, 6}, {6, 0}), RasterFace{}};
  RasterFace scratch[3] = {mesh[0], mesh[0], mesh[0]};
  RasterSetScratchFaces(scratch);
  RasterSetGlideDrawFaces(&Glide);
  RasterGlideActive = 1;
  g_glideCalls = 0;
  RasterFacesA(mesh, pages.base, -1, 3);
  EXPECT_EQ(g_glideCalls, 1);
  EXPECT_EQ(g_glideFirst, scratch);
  EXPECT_EQ(g_glideMesh, mesh);
  EXPECT_EQ(g_glideCount, 3);
  EXPECT_EQ(g_glideBase, pages.base);
  RasterFacesB(mesh, pages.base, 1, 1);
  EXPECT_EQ(g_glideCalls, 2);
  EXPECT_EQ(g_glideFirst, mesh + 1);
  EXPECT_EQ(f.Count(), 0);
  // Off the card, -1 draws the scratch faces.
  RasterGlideActive = 0;
  RasterFacesA(mesh, pages.base, -1, 1);
  EXPECT_GT(f.Count(), 0);
}

TEST_F(Faces, FamilyBTexelZeroIsTransparentAndTheBlockIsTheRuns) {
  ModelHazeLevel = 3 * 32;
  FlatLight = 160;
  for (int u = 0; u < 256; u += 2)
    for (int v = 0; v < 256; ++v) pages.at(0, u, v) = 0;
  Frame f(16, 16, 0x0842);
  RasterFace faces[2] = {Face({0, 0}, {0, 8}, {8, 0}, kFaceFlat), RasterFace{}};
  faces[0].corner[1].u = 0;
  faces[0].corner[2].u = 8;  // a texel column a pixel: transparent and opaque by turns
  RasterFacesB(faces, pages.base, 0, 1);
  int kept = 0, drawn = 0;
  for (int x = 0; x < 8; ++x) {
    uint16_t p = f.at(x, 0);
    if (p == 0x0842) {
      ++kept;
    } else {
      ++drawn;
      EXPECT_EQ(BlockOf(p), 3);
      EXPECT_EQ(RowOf(p), 20);  // FlatLight 160, no dither
    }
  }
  EXPECT_GT(kept, 2);
  EXPECT_GT(drawn, 2);
}

TEST_F(Faces, FamilyCWritesCellsAndGrowsTheExtentWithinItsTarget) {
  const int w = 16, h = 12;
  std::vector<uint32_t> cells(w * h, 0xFFFFFFFFu);
  std::vector<CellExtentRow> rows(h, CellExtentRow{-1, -1});
  CellExtent extent{16384, -1, rows.data()};
  for (int i = 0; i < 128; ++i) colours[i] = uint32_t(i) << 24 | 0x00AB0000u | 0x5500u | 0x77u;
  RasterCellTarget = {w, h, cells.data(), &extent, colours.data()};
  ReciprocalTableBuild();
  Frame frame(4, 4);  // the view's context, which C must not change
  RasterContext before = RasterCtx;
  FlatLight = 96;
  RasterFace faces[2] = {Face({2, 3}, {2, 9}, {10, 3}, kFaceFlat), RasterFace{}};
  faces[1] = faces[0];
  RasterFacesC(faces, pages.base, 0, 1);
  EXPECT_EQ(cells[4 * w + 3], 0x02AB5500u | 12);  // texel 4: colour 2; light 96: row 12
  EXPECT_EQ(extent.top, 3);
  EXPECT_EQ(extent.bottom, 9);
  EXPECT_EQ(rows[3].first, 2);
  EXPECT_EQ(rows[3].last, 9);
  EXPECT_EQ(rows[2].first, -1);
  std::vector<uint32_t> once = cells;
  RasterFacesC(faces, pages.base, 1, 1);
  EXPECT_EQ(cells, once);
  EXPECT_EQ(extent.top, 3);
  // A face reaching past the target is cut to it (the sanitizer build reports
  // any write past the cells).
  RasterFace big = Face({-5, -5}, {-5, 30}, {40, -5}, kFaceFlat);
  RasterFacesC(&big, pages.base, 0, 1);
  EXPECT_EQ(cells[0] & 0xFFFFFF00u, 0x02AB5500u);
  EXPECT_EQ(extent.top, 0);
  EXPECT_EQ(extent.bottom, h);
  EXPECT_EQ(RasterCtx.width, before.width);
  EXPECT_EQ(RasterCtx.height, before.height);
  EXPECT_EQ(RasterCtx.pitch, before.pitch);
  EXPECT_EQ(RasterCtx.rows, before.rows);
}

TEST_F(Faces, FamilyEDithersTwoByTwoAndWrapsTheIndex) {
  for (int c : {40, 254}) {
    Frame f(16, 16);
    RasterFace face = Face({0, 0}, {0, 9}, {9, 0});
    for (auto& k : face.corner) k.v = int16_t(c);
    RasterFacesE(&face, sky.data(), 0, 1);
    auto idx = [&](int x, int y) { return int(f.at(x, y) & 255); };
    EXPECT_EQ(idx(0, 0), c);
    EXPECT_EQ(idx(1, 0), (c + 3) & 255);
    EXPECT_EQ(idx(2, 0), c);
    EXPECT_EQ(idx(0, 1), (c + 5) & 255);
    EXPECT_EQ(idx(1, 1), (c + 2) & 255);
    EXPECT_EQ(idx(3, 3), (c + 2) & 255);
  }
  // Partly above and left of the window: from row and column 0 with the
  // colours it would have had there.
  Frame f(16, 16);
  RasterFace face = Face({-8, -8}, {-8, 40}, {40, -8});
  face.corner[0].v = 0;
  face.corner[1].v = 96;
  face.corner[2].v = 0;
  RasterFacesE(&face, sky.data(), 0, 1);
  EXPECT_EQ(f.Count(), 256);
  // Two indices a row from row -8 (a little less: the reciprocal of 48 is
  // truncated): just under 16 at row 0, just under 34 at row 9.
  EXPECT_EQ(f.at(0, 0) & 255, 15);
  EXPECT_EQ(f.at(0, 9) & 255, 33 + 5);
}

}  // namespace

// Blit pictures in mode 1: the upright rectangle between the sorted top and
// bottom corners (one column left of the top corner's x) takes the picture
// rows between their v values, 128 pixels wide, scaled to fit; the face's
// third corner, its u values and its light play no part.
TEST_F(Faces, FamilyABlitPictureFillsTheCornersRectangle) {
  Pages pic(1);
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 128; ++u) {
      uint16_t c = uint16_t(0x8000 | (v & 63) << 7 | u);
      pic.at(0, 2 * u, v) = uint8_t(c);
      pic.at(0, 2 * u + 1, v) = uint8_t(c >> 8);
    }
  // Top corner (4, 2), bottom corner (11, 9): columns 3..11 and rows 2..9.
  RasterFace face = Face({4, 2}, {1, 5}, {11, 9}, kFacePicture | kFaceBlitPicture);
  face.corner[0].v = 20;
  face.corner[2].v = 36;  // 16 picture rows onto 8 screen rows
  face.flags |= kFaceDoubleSided;
  PictureBlitMode = 1;
  Frame fr(16, 16);
  RasterFacesA(&face, pic.base, 0, 1);
  PictureBlitMode = 0;
  std::string want;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) want += (x >= 3 && x <= 11 && y >= 2 && y <= 9) ? '#' : '.';
    want += '\n';
  }
  EXPECT_EQ(fr.Mask(), want);
  // 9 columns over 128 texels: step round(128 x 65536 / 9); 8 rows over 16.
  const int64_t du = (128LL * 65536 + 4) / 9;
  for (int y = 2; y <= 9; ++y)
    for (int x = 3; x <= 11; ++x) {
      const int u = int((du * (x - 3)) >> 16), v = 20 + (y - 2) * 2;
      EXPECT_EQ(fr.at(x, y), uint16_t(0x8000 | (v & 63) << 7 | u)) << x << "," << y;
    }
  EXPECT_EQ(RasterCounters.faceABlit, 1);
  EXPECT_EQ(RasterCounters.facePicture, 0);
}

TEST_F(Faces, FacePictureBlitCutsToTheFrameAndKeepsToItsRows) {
  std::vector<uint16_t> src(128 * 3);
  for (size_t i = 0; i < src.size(); ++i) src[i] = uint16_t(0x8000 | (i / 128) << 8 | (i % 128));
  Frame fr(8, 8);
  // Columns -3..9 and rows -2..10 of an 8 x 8 frame: the frame's pixels only.
  FacePictureBlit(-2, -2, 9, 10, 3, src.data());
  EXPECT_EQ(fr.Count(), 64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_LE(fr.at(x, y) >> 8 & 0x7F, 2) << x << "," << y;
  // The source position of the cut-off part is skipped, not restarted.
  const int64_t du = (128LL * 65536 + 6) / 13;
  EXPECT_EQ(fr.at(0, 0) & 127, int((du * 3) >> 16));
  // Counts that are not positive draw nothing.
  Frame empty(8, 8);
  FacePictureBlit(5, 1, 3, 4, 3, src.data());  // x1 - x0 + 2 = 0 columns
  FacePictureBlit(1, 5, 4, 4, 3, src.data());  // no rows
  FacePictureBlit(1, 1, 4, 4, 0, src.data());  // no picture rows
  EXPECT_EQ(empty.Count(), 0);
}
