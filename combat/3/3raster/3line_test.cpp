#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "3raster/3raster.h"
#include "3raster/3raster_testing.h"

using namespace rastertest;

namespace {

constexpr uint16_t kInk = 0xFFFF;

// The rows (in drawing order of columns) of the pixels a line set.
std::vector<int> RowsByColumn(Frame& f) {
  std::vector<int> rows;
  for (int x = 0; x < f.w; ++x)
    for (int y = 0; y < f.h; ++y)
      if (f.at(x, y) == kInk) rows.push_back(y);
  return rows;
}

struct LineCase {
  const char* name;
  int x0, y0, x1, y1;
  int pixels;
};

TEST(Lines, StepperSetsBothEndsAndMaxPlusOnePixels) {
  const LineCase cases[] = {
      {"shallow", 0, 0, 10, 3, 11},   {"right to left", 10, 5, 0, 5, 11},
      {"diagonal", 2, 2, 9, 9, 8},    {"steep up", 3, 15, 5, 0, 16},
      {"one point", 4, 4, 4, 4, 1},   {"vertical", 7, 1, 7, 12, 12},
  };
  for (const LineCase& c : cases) {
    Frame f(16, 16);
    RasterLine(c.x0, c.y0, c.x1, c.y1, kInk);
    EXPECT_EQ(f.Count(), c.pixels) << c.name;
    EXPECT_EQ(f.at(c.x0, c.y0), kInk) << c.name;
    EXPECT_EQ(f.at(c.x1, c.y1), kInk) << c.name;
  }
}

TEST(Lines, ShallowLineStepsRowsAfterColumns2_6_9) {
  Frame f(16, 16);
  RasterLine(0, 0, 10, 3, 0x1FFFF);  // only the low 16 bits are the colour
  EXPECT_EQ(RowsByColumn(f), (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 3}));
  Frame d(16, 16);
  RasterLine(2, 2, 9, 9, kInk);
  for (int i = 2; i <= 9; ++i) EXPECT_EQ(d.at(i, i), kInk) << i;
}

TEST(Lines, HiddenRowSuppressesTheLineButHiddenColumnDoesNot) {
  Frame f(16, 16);
  RasterLine(0, kLineNotVisible, 5, 5, kInk);
  RasterLine(5, 5, 0, kLineNotVisible, kInk);
  EXPECT_EQ(f.Count(), 0);
  RasterLine(kLineNotVisible, 5, 0, 5, kInk);  // cut to the window, drawn
  EXPECT_EQ(f.Count(), 16);
}

TEST(Lines, WorldLineIsCutAtTheWindowEdge) {
  // A frame wider than the window: nothing may land past column 15 or row 7.
  std::vector<uint16_t> px(32 * 16, 0);
  ReciprocalTableBuild();
  RasterSetFrame(reinterpret_cast<uint8_t*>(px.data()), 64, 16, 8, 0);
  RasterLine(-5, 3, 40, 3, kInk);
  RasterLine(3, -20, 3, 40, kInk);
  int set = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x)
      if (px[y * 32 + x] == kInk) {
        ++set;
        EXPECT_TRUE(x < 16 && y < 8) << x << "," << y;
      }
  EXPECT_EQ(set, 16 + 8 - 1);
}

TEST(Lines, ClipKeepsTheCallersDirectionAndRoundsToNearest) {
  struct Case {
    int in[4];
    int want[4];
    int result;
  } cases[] = {
      {{700, 10, -20, 10}, {639, 10, 0, 10}, 10},
      {{-20, 10, 700, 10}, {0, 10, 639, 10}, 10},
      {{-10, 0, 10, 20}, {0, 10, 10, 20}, 20},       // slope 1 from the left
      {{0, -3, 3, 0}, {3, 0, 3, 0}, 0},              // meets the screen at one corner
      {{100, -50, 100, 500}, {100, 0, 100, 479}, 479},
      {{-1, -1, -5, 300}, {-1, 0, 0, 0}, -1},        // left of the screen
      {{650, 0, 700, 5}, {-1, 0, 0, 0}, -1},         // right of it
  };
  for (const Case& c : cases) {
    int out[4] = {0, 0, 0, 0};
    int r = RasterLineClip(c.in[0], c.in[1], c.in[2], c.in[3], 640, 480, out);
    EXPECT_EQ(r, c.result) << c.in[0] << "," << c.in[1] << "-" << c.in[2] << "," << c.in[3];
    if (c.result == -1) {
      EXPECT_EQ(out[0], -1);
    } else {
      EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>(c.want, c.want + 4));
    }
  }
}

TEST(Lines, Window2DDrawsOnlyLinesWhollyInside) {
  std::vector<uint16_t> px(256 * 256, 0);
  auto* buf = reinterpret_cast<uint8_t*>(px.data());
  RasterSet2DWindow(buf, 512, 0, 0, 255, 255);
  RasterLine2D(0, 0, 255, 0, kInk);  // column 255 lies outside
  RasterLine2D(-1, 3, 10, 3, kInk);
  RasterLine2D(3, 3, 3, 300, kInk);
  for (uint16_t p : px) ASSERT_EQ(p, 0);
  RasterLine2D(0, 0, 254, 254, kInk);
  EXPECT_EQ(px[0], kInk);
  EXPECT_EQ(px[254 * 256 + 254], kInk);
  // The origin moves by top rows and left pixels.
  RasterSet2DWindow(buf, 512, 10, 20, 30, 40);
  RasterLine2D(0, 0, 0, 0, 0x1234);
  EXPECT_EQ(px[20 * 256 + 10], 0x1234);
  RasterLine2D(20, 0, 20, 0, 0x1234);  // 20 columns: column 20 is outside
  EXPECT_EQ(px[20 * 256 + 30], 0);
}

TEST(Lines, UnclippedLineRefusesEndsOutsideTheFrame) {
  Frame f(8, 8);
  RasterLine2DUnclipped(0, 0, 8, 0, kInk);
  EXPECT_EQ(f.Count(), 0);
  RasterLine2DUnclipped(0, 7, 7, 0, kInk);
  EXPECT_EQ(f.Count(), 8);
}

// Family A's line faces: corners 0 and 1 in the face-line colour, before any
// other test of a face (a line face has no area and no facing).
TEST(Lines, FamilyALineFaces) {
  Frame f(16, 16);
  std::vector<uint8_t> table = CodedShadeTable();
  Pages pages(1);
  FaceShadeTable = table.data();
  RasterCounters = {};
  FaceLineColour = 0x4321;
  ProjectedVertexTable[0] = {1, 1};
  ProjectedVertexTable[1] = {20, 1};  // past the window: cut to it
  ProjectedVertexTable[2] = {1, 1};
  RasterFace faces[2]{};
  faces[0].corner[0].vertex = 0;
  faces[0].corner[1].vertex = 1;
  faces[0].corner[2].vertex = 2;
  faces[0].flags = kFaceLine;
  faces[1] = faces[0];
  faces[1].corner[1].vertex = 3;
  ProjectedVertexTable[3] = {5, kVertexNotProjected};
  RasterFacesA(faces, pages.base, 0, 2);
  EXPECT_EQ(f.Count(), 15);
  EXPECT_EQ(f.at(15, 1), 0x4321);
  EXPECT_EQ(RasterCounters.faceALine, 1);
  FaceShadeTable = nullptr;
}

}  // namespace
