#include "4graf2d/4graf2d.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0vga/0vga.h"
#include "0win/0win.h"
#include "3colour/3colour.h"
#include "3raster/3raster.h"
#include "3raster/3raster_testing.h"
#include "platform/display.h"
#include "platform/internal.h"

namespace {

std::vector<platform::DisplayMode> Modes() { return {{640, 480, 16}, {800, 600, 15}}; }

// A font file with the given glyphs ('#' set), every other glyph empty.
std::vector<uint8_t> FontFile(int index, const std::map<int, std::vector<std::string>>& glyphs) {
  const int w = kFontShapes[index].width, h = kFontShapes[index].height;
  std::vector<uint8_t> f(FontFileBytes(index), 0);
  for (const auto& [ch, rows] : glyphs)
    for (int y = 0; y < int(rows.size()); ++y)
      for (int x = 0; x < int(rows[y].size()); ++x)
        if (rows[y][x] == '#')
          f[kFontHeaderBytes + size_t(ch / 16) * 16 * w * h + size_t(ch % 16) * w +
            size_t(y) * 16 * w + x] = 0xA5;
  return f;
}

// Glyph 'I' of the 6 x 8 font: one column at x 1, rows 0..2 (advance 3);
// 'W' three pixels wide (advance 4), 'M' the whole cell (advance 7); the
// space has a stray pixel.
const std::map<int, std::vector<std::string>> kSmall = {
    {'I', {".#", ".#", ".#"}}, {'W', {"###"}}, {' ', {"....#"}}, {'E', {"#"}},
    {'M', {"######"}}};

struct Picture {
  int w, h;
  std::vector<uint16_t> px;
  Graf2dContext ctx{};
  Picture(int width, int height, int mode = 0) : w(width), h(height), px(size_t(w) * h, 0x5555) {
    ctx.mode = mode;
    ctx.width = w;
    ctx.height = h;
    ctx.pitch = w;
    ctx.buffer = px.data();
    ctx.aspect = double(w) / h * 0.75;
    Graf2dSetWindow(&ctx, 0, 0, 1, mode == 1 ? 0.75 : 1.0);
  }
  uint16_t at(int x, int y) const { return px[size_t(y) * w + x]; }
  int Count(uint16_t v) const {
    int n = 0;
    for (uint16_t p : px) n += p == v;
    return n;
  }
};

class Graf2d : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::internal::ResetForTests();
    AppStateReset();
    VideoSetModeSource(&Modes);
    VideoInit();  // 5-6-5
    Light.ambientColour = Rgb8{10, 20, 30};
    TextColoursReset();
    TextColoursBuild();
    for (int i = 0; i < kFontCount; ++i) {
      std::vector<uint8_t> f = FontFile(i, kSmall);
      ASSERT_TRUE(FontSet(i, f.data(), f.size()));
    }
  }
  void TearDown() override {
    FontsRelease();
    VideoReset();
    VideoSetModeSource(nullptr);
    AppStateReset();
    platform::internal::ResetForTests();
  }
  const uint16_t white = 0xFFFF;
};

TEST_F(Graf2d, FontChoiceBySize) {
  const struct {
    int w, h, font;
  } cases[] = {{640, 480, 1}, {800, 600, 0}, {1024, 768, 0}, {512, 384, 2}, {256, 256, 3},
               {320, 240, 3}, {792, 500, 0}, {791, 600, 1}};
  for (const auto& c : cases) {
    Graf2dContext ctx{};
    ctx.width = c.w;
    ctx.height = c.h;
    EXPECT_EQ(FontChoose(ctx), c.font) << c.w << "x" << c.h;
  }
}

TEST_F(Graf2d, AdvanceWidthsAndTextWidth) {
  EXPECT_EQ(FontAdvance(3, 'I'), 3);
  EXPECT_EQ(FontAdvance(3, 'W'), 4);
  EXPECT_EQ(FontAdvance(3, 'x'), 1);  // no set pixel
  EXPECT_EQ(FontAdvance(3, ' '), 3);  // whatever its pixels
  Picture p(256, 256);
  EXPECT_EQ(TextWidth(p.ctx, ""), 0);
  EXPECT_EQ(TextWidth(p.ctx, " "), 3);
  EXPECT_EQ(TextWidth(p.ctx, "IW "), 10);
  std::vector<uint8_t> shortFile(FontFileBytes(3) - 1);
  EXPECT_FALSE(FontSet(3, shortFile.data(), shortFile.size()));
}

TEST_F(Graf2d, AlignmentMovesX) {
  // "IE" is 3 + 2 = 5 pixels wide; 'I' sets column x + 1.
  const struct {
    int align, column;
  } cases[] = {{0, 21}, {1, 16}, {2, 19}};
  for (const auto& c : cases) {
    Picture p(256, 256);
    TextDraw(p.ctx, 20, 10, "IE", 3, c.align);
    EXPECT_EQ(p.at(c.column, 10), white) << c.align;
    EXPECT_EQ(p.Count(white), 4) << c.align;
  }
}

TEST_F(Graf2d, OutlineIsBlackAroundTheGlyphs) {
  Picture p(256, 256);
  TextDraw(p.ctx, 10, 10, "I", kTextOutline + 3, 0);
  // Column 11, rows 10..12 white; the 3 x 5 block around it black.
  for (int y = 9; y <= 13; ++y)
    for (int x = 10; x <= 12; ++x) {
      bool glyph = x == 11 && y >= 10 && y <= 12;
      EXPECT_EQ(p.at(x, y), glyph ? white : 0) << x << "," << y;
    }
  EXPECT_EQ(p.Count(0), 12);
  // At the window's corner the outline is cut to the window.
  Picture q(256, 256);
  TextDraw(q.ctx, -1, 0, "I", kTextOutline + 3, 0);
  EXPECT_EQ(q.at(0, 0), white);
  EXPECT_EQ(q.Count(0), 5);  // columns 0..1 of rows 0..3, but the glyph's own pixels
}

TEST_F(Graf2d, TextAtTheWindowEdgeAndOnePixelFurther) {
  // A window of columns 8..23, rows 4..19, inside a bigger picture.
  for (int shift : {0, 1}) {
    Picture p(64, 64);
    p.ctx.clipX0 = 8;
    p.ctx.clipX1 = 23;
    p.ctx.clipY0 = 4;
    p.ctx.clipY1 = 19;
    // "MM": cells at x and x + 7, each set across its 6 columns; at x = 11 the
    // last column is 23, the window's edge.
    TextDraw(p.ctx, 11 + shift, 19, "MM", 3, 0);
    int want = shift == 0 ? 12 : 11;  // the pixel at column 24 is outside
    EXPECT_EQ(p.Count(white), want) << shift;
    for (int x = 24; x < 64; ++x) EXPECT_NE(p.at(x, 19), white) << x;
    EXPECT_EQ(p.at(11 + shift, 19), white);
  }
  // Below the window: nothing.
  Picture q(64, 64);
  q.ctx.clipY1 = 19;
  TextDraw(q.ctx, 0, 20, "W", 3, 0);
  EXPECT_EQ(q.Count(white), 0);
}

TEST_F(Graf2d, TextColoursVariantsAndChanges) {
  EXPECT_EQ(TextColour(3), 0xFFFF);
  EXPECT_EQ(TextColour(0), 0x0000);
  EXPECT_EQ(TextColour(6), PackRgb16(255, 0, 0));
  EXPECT_EQ(TextColour(2 * kTextBaseColours + 1), PackRgb16(23, 33, 43));  // 13 + ambient
  int r = 0, g = 255, b = 0;
  NightVisionColour(&r, &g, &b);
  EXPECT_EQ(TextColour(kTextBaseColours + 5), PackRgb16(r, g, b));
  EXPECT_EQ(TextColour(-1), 0);
  EXPECT_EQ(TextColour(kTextColours), 0);
  TextColourSet(1, 2, 3, 7);
  EXPECT_EQ(TextColour(7), PackRgb16(1, 2, 3));
  // colourBase selects the variant at drawing time.
  Picture p(256, 256);
  p.ctx.colourBase = 2 * kTextBaseColours;
  TextDraw(p.ctx, 0, 0, "E", 1, 0);
  EXPECT_EQ(p.at(0, 0), PackRgb16(23, 33, 43));
}

TEST_F(Graf2d, ScreenContextScalesFractions) {
  std::vector<uint16_t> px(640 * 480, 0x5555);
  Graf2dContext c = Graf2dScreenContext(px.data(), 640, 480, 640);
  EXPECT_EQ(c.clipX1, 639);
  EXPECT_EQ(c.clipY1, 479);
  EXPECT_EQ(FontChoose(c), 1);
  TextDrawScaled(c, "E", 0.5, 0.375, 3, 0);
  EXPECT_EQ(px[240 * 640 + 320], 0xFFFF);
}

TEST_F(Graf2d, LinesAreClippedToTheWindow) {
  Picture p(256, 256);
  p.ctx.clipX0 = 10;
  p.ctx.clipX1 = 20;
  p.ctx.clipY0 = 10;
  p.ctx.clipY1 = 20;
  // Vertical, left of the window: rejected (no division by the zero run).
  Graf2dLine(p.ctx, Segment2{5 / 256.0, 0, 5 / 256.0, 1}, 3);
  EXPECT_EQ(p.Count(white), 0);
  // Horizontal across it: cut to columns 10..20.
  Graf2dLine(p.ctx, Segment2{0, 15 / 256.0, 1, 15 / 256.0}, 3);
  EXPECT_EQ(p.Count(white), 11);
  EXPECT_EQ(p.at(10, 15), white);
  EXPECT_EQ(p.at(20, 15), white);
  // A diagonal through the corner region stays inside.
  Graf2dLine(p.ctx, Segment2{0, 0, 1, 1}, 3);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      if (p.at(x, y) == white) {
        EXPECT_TRUE(x >= 10 && x <= 20 && y >= 10 && y <= 20);
      }
  EXPECT_EQ(p.Count(white), 11 + 10);  // (15,15) was set already
}

TEST_F(Graf2d, ScreenLinesGoThroughTheFrame) {
  std::vector<uint16_t> px(640 * 480, 0);
  ReciprocalTableBuild();
  RasterSetFrame(reinterpret_cast<uint8_t*>(px.data()), 1280, 640, 480, 0);
  Graf2dContext c = Graf2dScreenContext(px.data(), 640, 480, 640);
  Graf2dLine(c, Segment2{-1, 0.375, 2, 0.375}, 3);
  int n = 0;
  for (int x = 0; x < 640; ++x) n += px[240 * 640 + x] == 0xFFFF;
  EXPECT_EQ(n, 640);
}

TEST_F(Graf2d, ArcsStepAroundFromUp) {
  Picture p(256, 256);
  // A quarter from up to right, radius 80/320 of the width = 64 pixels.
  Graf2dArc(p.ctx, 3, M_PI / 2, 0, 80, Vec2{0.5, 0.5});
  // Ends: (0.5 + 0.5 / 320, 0.5 - 80.5 / 320) and (0.5 + 80.5 / 320, 0.5 - 0.5 / 320).
  EXPECT_EQ(p.at(128, 63), white);  // up
  EXPECT_EQ(p.at(192, 127), white);  // right
  int lit = p.Count(white);
  EXPECT_GT(lit, 64);
  EXPECT_LT(lit, 130);
  for (int y = 129; y < 256; ++y)
    for (int x = 0; x < 256; ++x) EXPECT_NE(p.at(x, y), white);
}

TEST_F(Graf2d, BoxesAreCutToTheWindowOrDropped) {
  Picture p(256, 256);
  p.ctx.clipX0 = p.ctx.clipY0 = 10;
  p.ctx.clipX1 = p.ctx.clipY1 = 100;
  Graf2dBox(p.ctx, 3, 200 / 256.0, 200 / 256.0, 10);  // wholly outside
  EXPECT_EQ(p.Count(white), 0);
  // Size 10 is 10/320 of 256 = 8 pixels: x 4..12 cut to 10..12.
  Graf2dBox(p.ctx, 3, 8 / 256.0, 50 / 256.0, 10);
  EXPECT_EQ(p.at(10, 50), white);
  EXPECT_EQ(p.at(12, 50), white);
  EXPECT_NE(p.at(9, 50), white);
  EXPECT_EQ(p.Count(white), 3 * 9);
}

TEST_F(Graf2d, FillRectOnPicturesOnly) {
  Picture p(256, 256);
  Graf2dFillRect(p.ctx, 3, 0.25, 0.25, 0.5, 0.3);
  EXPECT_EQ(p.Count(white), 64 * 12);  // rows 64 up to 76.8, exclusive
  Graf2dFillRect(p.ctx, 0, -1, -1, 2, 2);  // kept within the picture
  EXPECT_EQ(p.Count(0), 256 * 256);
  Picture s(64, 48, 1);
  FatalCatcher catcher;
  try {
    Graf2dFillRect(s.ctx, 3, 0, 0, 1, 1);
    FAIL() << "no fatal error";
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.caption.rfind("Error", 0), 0u);
    EXPECT_NE(f.message.find("NO NEED TO CLEAR SCREEN!?"), std::string::npos);
  }
}

TEST_F(Graf2d, RotationTurnsCounterClockwiseInMathSense) {
  Vec2 v{1, 0};
  Vec2Rotate(&v, 1, 0);
  EXPECT_DOUBLE_EQ(v.x, 0);
  EXPECT_DOUBLE_EQ(v.y, 1);
  Segment2 s{1, 0, 0, 1};
  SegmentRotate(&s, 0, -1);
  EXPECT_DOUBLE_EQ(s.x0, -1);
  EXPECT_DOUBLE_EQ(s.y1, -1);
}

// Golden images of 64 x 64 pictures (testdata/; with GRAF2D_GOLDEN_UPDATE set
// they are written instead: look at them first).
void ExpectGolden(const std::string& name, const std::vector<uint16_t>& px,
                  platform::PixelFormat format) {
  rastertest::ExpectGoldenIn("combat/4/4graf2d/testdata", "GRAF2D_GOLDEN_UPDATE", name, px,
                             format);
}

// Text plain and outlined (one string cut by the window), arcs, boxes and
// lines, in a 64 x 64 picture on a 5-6-5 and a 5-5-5 screen.
TEST_F(Graf2d, GoldenPictures) {
  const std::map<int, std::vector<std::string>> glyphs = {
      {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
      {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
      {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}}};
  std::vector<uint8_t> font = FontFile(3, glyphs);
  ASSERT_TRUE(FontSet(3, font.data(), font.size()));
  const struct {
    const char* name;
    int mode;  // index of the screen mode: 640x480x16 or 800x600x15
    platform::PixelFormat format;
  } formats[] = {{"565", 0, platform::PixelFormat::Rgb565},
                 {"555", 1, platform::PixelFormat::Rgb555}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    VideoSetMode(f.mode, 2, 0, 0, 0);
    TextColoursBuild();
    Picture p(64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        p.px[size_t(y) * 64 + x] = ((x + y) / 4) & 1 ? PackRgb16(90, 90, 110) : PackRgb16(50, 50, 60);
    TextDraw(p.ctx, 4, 3, "ZFK", 8, 0);
    TextDraw(p.ctx, 60, 14, "ZFK", kTextOutline + 3, 1);
    Graf2dSetWindow(&p.ctx, 0, 0, 0.75, 1);
    TextDraw(p.ctx, 40, 26, "KFZ", kTextOutline + 17, 0);  // cut at column 47
    Graf2dSetWindow(&p.ctx, 0, 0, 1, 1);
    Graf2dArc(p.ctx, 5, -M_PI / 2, M_PI, 60, Vec2{0.3, 0.75});
    Graf2dArc(p.ctx, 25, 0, 2 * M_PI, 30, Vec2{0.3, 0.75});
    Graf2dBox(p.ctx, 27, 0.75, 0.75, 40);
    Graf2dBox(p.ctx, 28, 0.98, 0.95, 30);  // cut by the picture's corner
    Graf2dLine(p.ctx, Segment2{0.55, 0.55, 1.2, 0.9}, 2);
    ExpectGolden(std::string("graf2d_") + f.name, p.px, f.format);
  }
}

}  // namespace
