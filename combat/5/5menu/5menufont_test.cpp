#include "5menu/5menufont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A font image with a few medium and large glyphs drawn as shapes whose
// spacing is known: "A" a wedge widening downwards, "V" one narrowing, "H"
// two posts, "+" a cross, "5" a block.
class MenuFonts : public ::testing::Test {
 protected:
  std::vector<uint8_t> file = std::vector<uint8_t>(kMenuFontMinSize, 0);
  uint8_t* px() { return file.data() + kMenuFontPixelsAt; }
  void Set(int x, int y, uint8_t v = 7) { px()[size_t(y) * kMenuFontRow + size_t(x)] = v; }
  void Medium(int code, int col, int row) {
    int i = code - 32;
    Set((i % 32) * 20 + col, (i / 32) * 20 + row);
  }
  void Large(int fontCode, int col, int row) {
    int i = fontCode - 65;
    Set((i % 16) * 40 + col, kMenuLargeRow + (i / 16) * 48 + row);
  }
  void SetUp() override {
    for (int r = 0; r < 16; ++r) {
      for (int c = 8 - r / 2; c <= 9 + r / 2; ++c) Medium('A', c, r);
      for (int c = r / 2; c <= 17 - r / 2; ++c) Medium('V', c, r);
      for (int c : {0, 1, 14, 15}) Medium('H', c, r);
    }
    for (int c = 0; c < 16; ++c) Medium('H', c, 8);
    for (int k = 0; k < 9; ++k) {
      Medium('+', k, 4);
      Medium('+', 4, k);
    }
    for (int r = 0; r < 14; ++r)
      for (int c = 0; c < 8; ++c) Medium('5', c, r);
    for (int r = 0; r < 40; ++r)
      for (int c = 0; c < 30; ++c) {
        Large('A', c, r);
        Large(91, c, r);  // "-"
      }
    ASSERT_EQ(MenuFontParse(file.data(), file.size()), "");
    MenuFontBuildSmall();
    MenuFontBuildMedium();
    MenuFontBuildLarge();
  }
  int Advance(MenuFontKind k, int a, int b) {
    const MenuFont& f = MenuFontGet(k);
    return f.glyphs[size_t(a - f.firstCode)].advance[size_t(b - f.firstCode)];
  }
};

TEST_F(MenuFonts, PairsSitAsCloseAsTheirRowsAllowWithTheFontsGap) {
  EXPECT_EQ(Advance(MenuFontKind::Medium, 'A', 'V'), 12);
  EXPECT_EQ(Advance(MenuFontKind::Medium, 'H', 'H'), 18);
  EXPECT_LT(Advance(MenuFontKind::Medium, 'A', 'V'), Advance(MenuFontKind::Medium, 'H', 'H'));
  // Every row of "A" ends exactly two columns before "V" begins on it.
  const MenuFont& f = MenuFontGet(MenuFontKind::Medium);
  const MenuGlyph& a = f.glyphs['A' - 32];
  const MenuGlyph& v = f.glyphs['V' - 32];
  int closest = 99;
  for (int r = 0; r < 16; ++r) closest = std::min(closest, 12 + v.first[r] - (a.first[r] + a.length[r]));
  EXPECT_EQ(closest, 2);
  EXPECT_EQ(a.width, 16);
  // Glyphs with no lit row in common step their width and the gap.
  EXPECT_EQ(Advance(MenuFontKind::Medium, 'A', '!'), 16 + 2);
  // The sign glyphs step their width and the gap whatever follows.
  EXPECT_EQ(Advance(MenuFontKind::Medium, '+', '5'), 9 + 2);
  EXPECT_EQ(Advance(MenuFontKind::Medium, '+', 'H'), 9 + 2);
  EXPECT_EQ(MenuFontGet(MenuFontKind::Large).glyphs[0].width, 30);
}

TEST_F(MenuFonts, AShortFileIsRefusedNamingItsSize) {
  std::string fault = MenuFontParse(file.data(), file.size() - 1);
  EXPECT_NE(fault.find(std::to_string(file.size() - 1) + " bytes"), std::string::npos) << fault;
}

TEST_F(MenuFonts, LayoutStepsPairsSpacesAndBreaks) {
  MenuLayout out;
  MenuTextLayoutMedium(out, "AV H\nA", 1000, 1000);
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[1].x, 12);            // "V" after the pair advance
  EXPECT_EQ(out[2].x, 12 + 18);       // the space after V's width
  EXPECT_EQ(out[3].x, 12 + 18 + 10);  // "H" after the space advance
  EXPECT_EQ(out[5].x, 0);
  EXPECT_EQ(out[5].y, 25);
  EXPECT_EQ(out[6].code, 0);
  EXPECT_EQ(out[6].x, 16);
}

TEST_F(MenuFonts, WrapsAtTheLastSpaceAndCutsWhatDoesNotFit) {
  MenuLayout out;
  MenuTextLayoutMedium(out, "HH HH HH", 60, 1000);
  // "HH " is 18 + 16 + 10 = 44; the second word overflows 60 and wraps.
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out[2].code, 10);
  EXPECT_EQ(out[3].x, 0);
  EXPECT_EQ(out[3].y, 25);
  MenuTextLayoutMedium(out, "HH HH HH", 60, 44);  // 25 + 20 > 44: one line only
  for (const MenuTextRecord& r : out) {
    if (r.code) {
      EXPECT_EQ(r.y, 0);
    }
  }
  // One word wider than the box ends the text at that word.
  MenuTextLayoutMedium(out, "HHHHHHHH", 60, 1000);
  EXPECT_EQ(out.back().code, 0);
  EXPECT_LT(out.size(), 9u);
}

TEST_F(MenuFonts, LayoutsStopAtTheBufferSize) {
  std::string longText(5000, 'H');
  for (size_t i = 3; i < longText.size(); i += 4) longText[i] = ' ';
  MenuLayout out;
  MenuTextLayoutMedium(out, longText.c_str(), 1 << 30, 1 << 30);
  EXPECT_EQ(out.size(), size_t(kMenuLayoutMax));
  EXPECT_EQ(out.back().code, 0);
}

TEST_F(MenuFonts, CentringUsesIntegerHalvesPerLine) {
  MenuLayout out;
  MenuTextLayoutMedium(out, "A\nHH", 1000, 1000);
  MenuTextCentre(out, 101);
  EXPECT_EQ(out[0].x, 50 - 8);       // line width 16
  EXPECT_EQ(out[2].x, 50 - 34 / 2);  // "HH": 18 + 16
  MenuTextLayoutMedium(out, "A", 1000, 1000);
  MenuTextRight(out, 100);
  EXPECT_EQ(out[0].x, 100 - 16 - 2);
}

TEST_F(MenuFonts, LargeFontMapsItsExtraCharactersAndDrawsTheRestAsSpaces) {
  struct Case {
    int in, out;
  } cases[] = {{'-', 91}, {'\'', 92}, {'0', 93}, {'6', 94}, {0x92, 95}, {0x80, 121},
               {'2', 122}, {'5', 124}, {'A', 'A'}, {' ', ' '}, {'!', '!'}, {10, 10}};
  for (const Case& c : cases) EXPECT_EQ(MenuLargeFontCode(c.in), c.out) << c.in;
  MenuLayout out;
  MenuTextLayoutLarge(out, "A!-\xC0" "A", 1000, 1000);
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[1].code, 32);  // no glyph: a space
  EXPECT_EQ(out[2].code, 91);
  EXPECT_EQ(out[3].code, 32);
  EXPECT_EQ(out[2].x, 30 + 20);  // "A" (no pair with a space) then the space
}

TEST_F(MenuFonts, RenderWritesTheRunsAndTheDimmedMask) {
  std::vector<uint8_t> layer(size_t(kTextLayerWidth) * kTextLayerHeight, 0xEE);
  MenuLayout out;
  MenuTextLayoutMedium(out, "5", 1000, 1000);
  MenuTextRenderMedium(layer.data(), out, 100, 200, 16, false);
  EXPECT_EQ(layer[200 * 1280 + 100], 16 + 7);
  EXPECT_EQ(layer[200 * 1280 + 108], 0xEE);  // outside the run: untouched
  MenuTextRenderMedium(layer.data(), out, 100, 200, 16, true);
  // Row 0: 100 + 0 even, every other pixel; row 1: odd sum, blanked.
  EXPECT_EQ(layer[200 * 1280 + 100], 23);
  EXPECT_EQ(layer[200 * 1280 + 101], 0);
  EXPECT_EQ(layer[201 * 1280 + 100], 0);
  // Text at the layer's edge is clipped, not written past it.
  MenuTextRenderMedium(layer.data(), out, 1275, 955, 16, false);
  EXPECT_EQ(layer[959 * 1280 + 1279], 23);
}

}  // namespace
