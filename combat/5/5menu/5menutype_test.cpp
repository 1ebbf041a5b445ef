#include "5menu/5menutype.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "5menu/5menufont.h"

namespace {

// Every medium glyph a block 8 columns wide, every large one 16: a word of n
// characters is 10n - 2 units wide in the medium font.
class MenuTypewriter : public ::testing::Test {
 protected:
  struct Drawn {
    std::string label;
    int x, y, width, height;
  };
  static std::vector<Drawn> drawn;
  static int clears;
  std::vector<char> buffer;
  MenuItem cursor{};
  Typewriter t{};

  void SetUp() override {
    std::vector<uint8_t> file(kMenuFontMinSize, 0);
    uint8_t* px = file.data() + kMenuFontPixelsAt;
    for (int i = 1; i < 224; ++i)
      for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c) px[size_t((i / 32) * 20 + r) * kMenuFontRow + size_t((i % 32) * 20 + c)] = 7;
    for (int i = 0; i < 60; ++i)
      for (int r = 0; r < 40; ++r)
        for (int c = 0; c < 16; ++c)
          px[size_t(kMenuLargeRow + (i / 16) * 48 + r) * kMenuFontRow + size_t((i % 16) * 40 + c)] = 7;
    ASSERT_EQ(MenuFontParse(file.data(), file.size()), "");
    MenuFontBuildMedium();
    MenuFontBuildLarge();
    drawn.clear();
    clears = 0;
    cursor = MenuItem{};
    cursor.flags = kItemMedium;
    t.cursor = &cursor;
    t.draw = [](MenuItem& it) { drawn.push_back({it.label ? it.label : "", it.x, it.y, it.width, it.height}); };
    t.clear = [] { ++clears; };
  }
  void TearDown() override { MenuFontRelease(); }
  // The text in a buffer of exactly its size, so that a read or write past
  // its terminator is caught.
  void Load(const std::string& text) {
    buffer.assign(text.begin(), text.end());
    buffer.push_back(0);
    t.text = buffer.data();
    cursor.label = t.label;
    TypewriterReset(t);
  }
  std::string TypeAll(int limit = 100000) {
    std::string out;
    for (int i = 0; i < limit; ++i) {
      uint8_t c = TypewriterStep(t);
      if (!c) return out;
      out.push_back(c > 32 ? char(c) : '_');
    }
    ADD_FAILURE() << "the text never ended";
    return out;
  }
};
std::vector<MenuTypewriter::Drawn> MenuTypewriter::drawn;
int MenuTypewriter::clears = 0;

TEST_F(MenuTypewriter, WordsAreTypedACharacterAStepAndSpacedAndBrokenIntoLines) {
  Load("AB CD\nE\r\nF\n\nG");
  // A single space or line end is passed with the next word; a second one
  // takes a step of its own.
  EXPECT_EQ(TypeAll(), "ABCDEF_G");
  ASSERT_EQ(drawn.size(), 7u);
  // Each draw shows the word so far at the word's place.
  EXPECT_EQ(drawn[0].label, "A");
  EXPECT_EQ(drawn[1].label, "AB");
  EXPECT_EQ(drawn[1].x, 20);
  EXPECT_EQ(drawn[1].y, 40);
  EXPECT_EQ(drawn[1].width, 20);
  EXPECT_EQ(drawn[1].height, 20);
  EXPECT_EQ(drawn[2].label, "C");
  EXPECT_EQ(drawn[2].x, 20 + 18 + 10);
  // LF, CR LF: one line each; two LFs leave an empty line.
  EXPECT_EQ(drawn[4].x, 20);
  EXPECT_EQ(drawn[4].y, 40 + 25);
  EXPECT_EQ(drawn[5].y, 40 + 50);
  EXPECT_EQ(drawn[6].y, 40 + 100);
}

TEST_F(MenuTypewriter, AWordThatDoesNotFitStartsTheNextLineAndAWideOneStillAtTheMargin) {
  std::string long120(120, 'W');  // 1198 units: fits a line alone
  Load("ABCDEFGHIJ " + long120 + " " + std::string(200, 'Z'));
  TypeAll();
  const Drawn& first = drawn[10];
  EXPECT_EQ(first.x, 20);
  EXPECT_EQ(first.y, 65);
  const Drawn& wide = drawn[130];
  EXPECT_EQ(wide.x, 20);
  EXPECT_EQ(wide.y, 90);
}

TEST_F(MenuTypewriter, CodesChangeDelayHoldFontColourPlaceAndClearThePage) {
  struct Case {
    const char* text;
    int delay, wait, x, y, style, ramp, clears;
  } cases[] = {
      {"//D9\\ A", 9, 9, 20, 40, 1, 0, 0},
      {"//d9\\ A", 9, 9, 20, 40, 1, 0, 0},
      {"//D9\\ //D0\\ A", 5, 5, 20, 40, 1, 0, 0},
      {"//H3\\ A", 5, 95, 20, 40, 1, 0, 0},
      {"//X100\\ //Y200\\ A", 5, 5, 100, 200, 1, 0, 0},
      {"//F2\\ A", 5, 5, 20, 40, 2, 0, 0},
      {"//F3\\ A", 5, 5, 20, 40, 1, 0, 0},
      {"//P3\\ A", 5, 5, 20, 40, 1, 3, 0},
      {"B //C\\ A", 5, 5, 20, 40, 1, 0, 1},
      {"//Q7\\ A", 5, 5, 20, 40, 1, 0, 0},
      // Digits after the closing backslash are not the code's.
      {"//D\\ A9", 5, 5, 20, 40, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    Load(c.text);
    std::string typed;
    uint8_t ch;
    while ((ch = TypewriterStep(t)) != 'A') ASSERT_NE(ch, 0) << c.text;
    EXPECT_EQ(t.delay, c.delay) << c.text;
    EXPECT_EQ(t.wait, c.wait) << c.text;
    EXPECT_EQ(drawn.back().x, c.x) << c.text;
    EXPECT_EQ(drawn.back().y, c.y) << c.text;
    EXPECT_EQ(int(cursor.flags & 3), c.style) << c.text;
    EXPECT_EQ(drawn.back().height, 28 * c.style - 8) << c.text;
    EXPECT_EQ(cursor.normal, c.ramp) << c.text;
    EXPECT_EQ(clears, c.clears) << c.text;
  }
}

TEST_F(MenuTypewriter, CodesInsideAWordAreSkippedInOneStep) {
  Load("AB//D7\\CD");
  // The byte after the closing backslash belongs to the code.
  EXPECT_EQ(TypeAll(), "ABD");
  EXPECT_EQ(drawn.back().label, "ABD");
}

TEST_F(MenuTypewriter, TheNumberIsTheFirstRunOfUpToEightDigitsBeforeTheEnd) {
  struct Case {
    const char* code;
    int32_t n;
  } cases[] = {{"D12\\", 12}, {"D\\", 0}, {"Dx7\\", 7}, {"D123456789\\", 12345678}, {"D\\9", 0}};
  for (const Case& c : cases)
    EXPECT_EQ(TypewriterNumber(c.code, std::strchr(c.code, '\\')), c.n) << c.code;
}

// Texts the phrase files should not hold still type within their bytes.
TEST_F(MenuTypewriter, ACodeEndingTheTextAnUnclosedCodeOrAStrayByteStayInsideTheText) {
  struct Case {
    const char* text;
    const char* typed;
  } cases[] = {
      {"AB //D3\\", "AB_"},  {"AB //D3", "AB_"}, {"AB //", "AB_"},
      {"AB\r", "AB_"},         {"A\tB", "AB"},     {"//H99999999\\ A", "A"},
  };
  for (const Case& c : cases) {
    SetUp();
    Load(c.text);
    EXPECT_EQ(TypeAll(), c.typed) << c.text;
    EXPECT_EQ(TypewriterStep(t), 0) << c.text;
  }
}

TEST_F(MenuTypewriter, AWordOfMoreThan999CharactersGoesOnAsTheNextWord) {
  Load(std::string(1500, 'M'));
  EXPECT_EQ(TypeAll(), std::string(1500, 'M'));
  EXPECT_EQ(drawn[998].label.size(), 999u);
  EXPECT_EQ(drawn[999].label, "M");
  EXPECT_EQ(drawn[999].x, 20);
}

TEST_F(MenuTypewriter, NoTextTypesNothing) {
  t.text = nullptr;
  EXPECT_EQ(TypewriterStep(t), 0);
  EXPECT_TRUE(drawn.empty());
}

}  // namespace
