#include "g2/font.h"

#include <gtest/gtest.h>

#include "g2/g2_test_util.h"
#include "g2/palette.h"

using namespace g2test;

namespace {

// A font of the characters 'A' to 'Z' (the test strings use A, B, C and a
// few more): glyph c is 3 + c % 3 wide, 6 high, with a pattern that tells the
// characters and their columns apart.
std::vector<uint8_t> make_font(uint16_t kind, uint8_t levels = 4) {
  FontItemSource s;
  s.kind = kind;
  s.first = 'A';
  s.height = 6;
  int col = 0;
  std::vector<int> widths;
  for (int c = 'A'; c <= 'Z'; ++c) {
    s.starts.push_back(static_cast<uint16_t>(col));
    widths.push_back(3 + c % 3);
    col += 3 + c % 3;
  }
  s.starts.push_back(static_cast<uint16_t>(col));
  const bool mono = kind != kFontKindColour && kind != kFontKindCoverage;
  s.row = static_cast<uint16_t>(mono ? (col + 7) / 8 : col);
  s.strip.assign(static_cast<size_t>(s.row) * s.height, 0);
  for (int c = 'A'; c <= 'Z'; ++c) {
    const int sc = s.starts[c - 'A'];
    for (int j = 0; j < s.height; ++j)
      for (int i = 0; i < widths[c - 'A']; ++i) {
        const int v = (i * 7 + j * 3 + c) % 5;
        if (!v) continue;
        const int x = sc + i;
        if (mono)
          s.strip[j * s.row + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        else if (kind == kFontKindColour)
          s.strip[j * s.row + x] = static_cast<uint8_t>(10 + v);
        else
          s.strip[j * s.row + x] = static_cast<uint8_t>(v % (levels + 1));
      }
  }
  return FontItemWrite(s);
}

class FontTest : public G2Test {
 protected:
  gr_font font(uint16_t kind) {
    items_.push_back(make_font(kind));
    gr_font f;
    EXPECT_TRUE(gr_font_attach(&f, items_.back().data(), items_.back().size(), 500 + kind));
    return f;
  }
  std::vector<std::vector<uint8_t>> items_;
};

TEST_F(FontTest, MeasuresLinesAndSkipsCodesOutsideTheFont) {
  gr_font f = font(0);
  const int a = gr_char_width(&f, 'A'), b = gr_char_width(&f, 'B'), c = gr_char_width(&f, 'C');
  EXPECT_EQ(a, 3 + 'A' % 3);
  struct Case {
    const char* text;
    int width, lines;
  } cases[] = {
      {"", 0, 1},
      {"AB\nC", std::max(a + b, c), 2},
      {"AB\x01"
       "C",
       std::max(a + b, c), 2},
      {"C\n", c, 2},
      {"A\x02"
       "B",
       a + b, 1},
      {"a@A[", a, 1},  // below first, above last
  };
  for (const Case& k : cases) {
    int w = -1, h = -1;
    EXPECT_EQ(gr_font_string_size(&f, k.text, &w, &h), 6 * k.lines) << k.text;
    EXPECT_EQ(w, k.width) << k.text;
    EXPECT_EQ(gr_string_width(&f, k.text), k.width);
    EXPECT_EQ(gr_string_height(&f, k.text), 6 * k.lines);
  }
  EXPECT_EQ(gr_char_width(&f, '@'), 0);
  int w, h;
  gr_char_size(&f, 'B', &w, &h);
  EXPECT_EQ(w, b);
  EXPECT_EQ(h, 6);
}

TEST_F(FontTest, DrawingReturnsSixteenOutsideTheClipRectangle) {
  gr_font f = font(0);
  TestCanvas t(BMT_FLAT8, 40, 30);
  gr_set_canvas(&t.c);
  gr_set_clip(&t.c, fix_from_int(5), fix_from_int(5), fix_from_int(30), fix_from_int(20));
  t.c.colour = 9;
  EXPECT_EQ(gr_draw_font_string(&f, "", 10, 10), 0);
  EXPECT_EQ(gr_draw_font_string(&f, "A", 30, 10), GR_CLIP_NONE);
  EXPECT_EQ(gr_draw_font_string(&f, "A", 10, 20), GR_CLIP_NONE);
  EXPECT_EQ(gr_draw_font_string(&f, "AB", 10, -10), GR_CLIP_NONE);  // no break inside
  for (uint8_t p : t.pixels) ASSERT_EQ(p, 0);
  EXPECT_EQ(gr_draw_font_string(&f, "AB\nC", 10, -2), 0);  // the second line shows
  int drawn = 0;
  for (uint8_t p : t.pixels) drawn += p == 9;
  EXPECT_GT(drawn, 0);
}

// Every kind, cut at each clip edge, with breaks and a long line that is cut
// on the right and resumes after its break.
void draw_sheet(const gr_font& f, gr_canvas* c) {
  const struct {
    int l, t, r, b, x, y;
    const char* text;
  } draws[] = {
      {0, 0, 120, 80, 2, 2, "ABC\nDEF"},
      {10, 0, 120, 80, 7, 16, "GHIJ"},            // left edge
      {0, 24, 120, 80, 2, 20, "KLMN"},            // top edge
      {0, 0, 30, 80, 2, 32, "OPQRSTUVWXYZ\nAB"},  // right edge, resumes
      {0, 0, 120, 56, 60, 52, "CDE"},             // bottom edge
      {0, 0, 120, 80, 2, 60,
       "A\x01"
       "B\x02"
       "C@D"},
  };
  for (const auto& d : draws) {
    gr_set_clip(c, fix_from_int(d.l), fix_from_int(d.t), fix_from_int(d.r), fix_from_int(d.b));
    gr_draw_font_string(&f, d.text, d.x, d.y);
  }
}

TEST_F(FontTest, GoldenSheetsOfEveryKind) {
  std::vector<uint16_t> shade(512 * 4);
  // 16-bit shade rows: row r scales a 5-5-5 colour by r/3 (low-byte then high-byte halves).
  for (int r = 0; r < 4; ++r)
    for (int v = 0; v < 256; ++v) {
      auto scale = [&](uint32_t px) {
        const uint32_t b = (px & 31) * r / 3, g = ((px >> 5) & 31) * r / 3,
                       rr = ((px >> 10) & 31) * r / 3;
        return static_cast<uint16_t>(b | g << 5 | rr << 10);
      };
      shade[r * 512 + v] = scale(static_cast<uint32_t>(v));
      shade[r * 512 + 256 + v] = scale(static_cast<uint32_t>(v) << 8);
    }
  gr_set_shade_table(shade.data(), 4);
  std::vector<uint16_t> ctab(256);
  for (int i = 0; i < 256; ++i) ctab[i] = static_cast<uint16_t>(i * 0x0421 & 0x7FFF);
  gr_set_color_table(ctab.data(), 0);
  struct Sheet {
    uint16_t kind;
    int type;
    const char* golden;
  } sheets[] = {
      {0, BMT_FLAT8, "g2_font_mono8.bmp"},
      {0, BMT_FLAT16, "g2_font_mono16.bmp"},
      {kFontKindColour, BMT_FLAT8, "g2_font_colour8.bmp"},
      {kFontKindColour, BMT_FLAT16, "g2_font_colour16.bmp"},
      {kFontKindCoverage, BMT_FLAT16, "g2_font_coverage16.bmp"},
  };
  for (const Sheet& s : sheets) {
    gr_font f = font(s.kind);
    TestCanvas t(s.type, 120, 80);
    gr_set_canvas(&t.c);
    t.c.colour = s.type == BMT_FLAT16 ? 0x7C1F : 7;
    if (s.type == BMT_FLAT16)
      for (size_t i = 0; i < t.pixels.size(); i += 2)
        t.pixels[i] = 0x1F;  // blue ground for the blend
    draw_sheet(f, &t.c);
    expect_golden(t.c, s.golden);
  }
}

TEST_F(FontTest, BadItemsDrawNothingAndMeasureZero) {
  std::vector<uint8_t> good = make_font(0);
  std::vector<uint8_t> cut(good.begin(), good.begin() + 100);  // start table cut short
  std::vector<uint8_t> past = good;
  past[kFontHeaderSize + 4] = 0xFF;  // a start column past the strip
  past[kFontHeaderSize + 5] = 0x7F;
  std::vector<uint8_t> falling = good;
  falling[kFontHeaderSize + 4] = 0;
  falling[kFontHeaderSize + 5] = 0;
  std::vector<uint8_t> order = good;
  order[36] = 'Z' + 1;  // first after last
  std::vector<uint8_t> header(good.begin(), good.begin() + 40);
  TestCanvas t(BMT_FLAT8, 40, 20);
  gr_set_canvas(&t.c);
  t.c.colour = 5;
  for (auto* item : {&cut, &past, &falling, &order, &header}) {
    gr_font f;
    EXPECT_FALSE(gr_font_attach(&f, item->data(), item->size(), 402));
    EXPECT_EQ(gr_draw_font_string(&f, "ABC", 0, 0), GR_CLIP_NONE);
    EXPECT_EQ(gr_string_width(&f, "ABC"), 0);
    EXPECT_EQ(gr_string_height(&f, "ABC"), 0);
    EXPECT_EQ(gr_char_width(&f, 'A'), 0);
  }
  for (uint8_t p : t.pixels) ASSERT_EQ(p, 0);
}

}  // namespace

namespace {

// Coverage glyphs on an 8-bit canvas: solid where the coverage is at least
// half of the shade levels, and never outside the glyph's own pixels.
TEST_F(FontTest, CoverageGlyphsOnEightBitDrawSolidFromHalfCoverage) {
  FontItemSource s;
  s.kind = kFontKindCoverage;
  s.first = 'A';
  s.height = 1;
  s.starts = {0, 4};
  s.row = 4;
  s.strip = {0, 1, 2, 3};  // levels 0..3 of a 4-level shade table
  std::vector<uint8_t> item = FontItemWrite(s);
  gr_font f;
  ASSERT_TRUE(gr_font_attach(&f, item.data(), item.size(), 409));
  std::vector<uint8_t> shade(256 * 4);
  gr_set_shade_table(shade.data(), 4);
  TestCanvas t(BMT_FLAT8, 6, 1);
  gr_set_canvas(&t.c);
  t.c.colour = 9;
  EXPECT_EQ(gr_draw_font_string(&f, "A", 1, 0), 0);
  EXPECT_EQ(t.pixels, (std::vector<uint8_t>{0, 0, 0, 9, 9, 0}));
}

}  // namespace
