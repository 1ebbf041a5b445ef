/*
 * Measures glyphs from the font image, lays text out as positioned records and draws those into
 * the text layer. MenuFontParse has to run before the Build functions, because each glyph points
 * into g_pixels; parsing again replaces those pixels, so the fonts must then be rebuilt. A text
 * passes through a Layout function, optionally one alignment, and then a Render function using the
 * same font.
 */
#include "5menu/5menufont.h"

#include <algorithm>
#include <cstring>

namespace {

uint8_t g_palette[768];
std::vector<uint8_t> g_pixels;
MenuFont g_fonts[3];

// The 34 characters the large font draws beyond "A".."Z", in the order of
// their glyphs (font codes 91 to 124).
constexpr uint8_t kLargeExtra[34] = {0x2D, 0x27, 0x30, 0x36, 0x92, 0x9D, 0x8F, 0xB5, 0xB7,
                                     0xB6, 0x8E, 0x90, 0xD4, 0xD2, 0xD3, 0xD6, 0xDE, 0xD7,
                                     0xD8, 0xE0, 0xE3, 0xE2, 0x99, 0xE9, 0xEB, 0xEA, 0x9A,
                                     0x98, 0xE1, 0xA5, 0x80, 0x32, 0x33, 0x35};

// Works in two passes: the first measures every glyph's lit rows, the second compares each pair,
// which needs all measurements finished.
void Build(MenuFont& f, int count, int cellW, int cellH, int gap, int space, int step, int height,
           int firstCode, int row, int perRow, int strideX, int strideY, bool signsFixed) {
  f = MenuFont{cellW, cellH, gap, space, step, height, firstCode, {}};
  f.glyphs.resize(size_t(count));
  for (int i = 0; i < count; ++i) {
    MenuGlyph& g = f.glyphs[size_t(i)];
    int ox = (i % perRow) * strideX, oy = row + (i / perRow) * strideY;
    g.pixels = g_pixels.data() + size_t(oy) * kMenuFontRow + size_t(ox);
    int lo = 255, hi = -1;
    for (int r = 0; r < 48; ++r) {
      // 255 marks a row with nothing lit, including the rows below cellH, so later loops can skip
      // it.
      g.first[r] = 255;
      g.length[r] = 0;
      if (r >= cellH) continue;
      int a = -1, b = -1;
      for (int c = 0; c < cellW; ++c)
        if (g.pixels[size_t(r) * kMenuFontRow + size_t(c)]) {
          if (a < 0) a = c;
          b = c;
        }
      if (a < 0) continue;
      g.first[r] = uint8_t(a);
      // The run spans the first to the last lit column, so unlit holes between them count as part
      // of it.
      g.length[r] = uint8_t(b - a + 1);
      lo = std::min(lo, a);
      hi = std::max(hi, b + 1);
    }
    // A blank cell has no lit extent and takes the full cell width.
    g.width = uint8_t(hi < 0 ? cellW : hi - lo);
  }
  for (int i = 0; i < count; ++i) {
    MenuGlyph& g = f.glyphs[size_t(i)];
    g.advance.assign(size_t(count), 0);
    for (int j = 0; j < count; ++j) {
      const MenuGlyph& h = f.glyphs[size_t(j)];
      // The advance is the largest overlap on rows lit in both glyphs, plus the gap. If one
      // glyph's rows end at column 16 and the next starts at 0, a gap of 2 gives 18.
      int best = 0;
      for (int r = 0; r < cellH; ++r)
        if (g.first[r] != 255 && h.first[r] != 255)
          best = std::max(best, g.first[r] + g.length[r] - h.first[r]);
      // Glyphs that never come close on a row would otherwise start at the
      // same pen position and overprint: they step the width and the gap.
      g.advance[size_t(j)] = uint8_t(best > 0 ? best + gap : g.width + gap);
    }
    // With firstCode 32, indices 11 and 13 are "+" and "-", which keep one advance whatever
    // follows.
    if (signsFixed && (i == 11 || i == 13)) g.advance.assign(size_t(count), uint8_t(g.width + gap));
  }
}

// Emits one record per code, so a record's index in out is also its index in codes; the wrap below
// relies on this to rewind.
void Layout(const MenuFont& f, MenuLayout& out, const char* text, int maxW, int maxH, bool large) {
  out.clear();
  std::vector<uint8_t> codes;
  for (const char* p = text ? text : ""; *p; ++p) {
    int c = uint8_t(*p);
    if (large) {
      c = MenuLargeFontCode(c);
      // A code the large font has no glyph for takes the place of a space.
      if (c > 32 && (c < f.firstCode || c >= f.firstCode + int(f.glyphs.size()))) c = 32;
    }
    codes.push_back(uint8_t(c));
  }
  auto glyph = [&](int c) -> const MenuGlyph& { return f.glyphs[size_t(c - f.firstCode)]; };
  int x = 0, y = 0;
  size_t lineStart = 0;
  size_t i = 0;
  out.reserve(kMenuLayoutMax);
  while (i < codes.size()) {
    // The last slot of the buffers is the end record.
    if (out.size() >= size_t(kMenuLayoutMax - 1)) break;
    // A line is started only if its full height fits: with height 20 and step 25, a box of 44
    // holds one line.
    if (y + f.lineHeight > maxH) break;
    int c = codes[i], n = i + 1 < codes.size() ? codes[i + 1] : 0;
    out.push_back({uint8_t(c), x, y});
    // The pair advance applies only between two visible glyphs; before a space, a break or the
    // end, the plain width is used. Any code below 32 breaks the line.
    if (c > 32)
      x += n > 32 ? glyph(c).advance[size_t(n - f.firstCode)] : glyph(c).width;
    else if (c == 32)
      x += f.space;
    else {
      x = 0;
      y += f.lineStep;
      lineStart = out.size();
    }
    ++i;
    if (x >= maxW) {
      // Wrap at the nearest space of this line; a break found on an earlier
      // line would wrap the same words again and again.
      size_t k = out.size();
      while (k > lineStart && out[k - 1].code > 32) --k;
      // No space was found, so the character that overflowed is dropped and the end record takes
      // its position.
      if (k == lineStart) {
        // One word wider than the box: the text ends at this character.
        x = out.back().x;
        y = out.back().y;
        out.pop_back();
        break;
      }
      --k;
      // The space becomes the line break and everything after it is laid out again. For "HH HH HH"
      // in width 60, the fourth character takes x from 44 to 62, so record 2 turns into code 10
      // and layout resumes at index 3, with x at 0.
      out[k].code = 10;
      out.resize(k + 1);
      i = k + 1;
      x = 0;
      y += f.lineStep;
      lineStart = out.size();
    }
  }
  out.push_back({0, x, y});
}

// The x of the record ending each line is that line's width; at a wrap this is where the space
// stood, so the space adds nothing. Centring a width of 16 in 101 shifts by 50 - 8 = 42.
void Align(MenuLayout& r, int width, bool centre) {
  size_t s = 0;
  while (s < r.size()) {
    size_t e = s;
    while (e < r.size() && r[e].code > 10) ++e;
    if (e == r.size()) break;
    int l = r[e].x;
    int shift = centre ? width / 2 - l / 2 : width - l - 2;
    for (size_t k = s; k < e; ++k) r[k].x += shift;
    if (r[e].code == 0) break;
    s = e + 1;
  }
}

void Render(const MenuFont& f, uint8_t* layer, const MenuLayout& records, int x, int y, int base,
            bool dimmed) {
  for (const MenuTextRecord& rec : records) {
    if (rec.code == 0) break;
    if (rec.code <= 32) continue;
    int gi = rec.code - f.firstCode;
    if (gi < 0 || gi >= int(f.glyphs.size())) continue;
    const MenuGlyph& g = f.glyphs[size_t(gi)];
    for (int r = 0; r < f.cellHeight; ++r) {
      if (g.first[r] == 255) continue;
      int py = y + rec.y + r;
      if (py < 0 || py >= kTextLayerHeight) continue;
      // Dimming keeps alternate rows, chosen by the parity of x plus the row, and within them
      // every second pixel counted from the run's start.
      bool rowOn = !dimmed || ((x + rec.x + r) % 2 == 0);
      for (int k = 0; k < g.length[r]; ++k) {
        int px = x + rec.x + g.first[r] + k;
        if (px < 0 || px >= kTextLayerWidth) continue;
        uint8_t v = g.pixels[size_t(r) * kMenuFontRow + g.first[r] + size_t(k)];
        bool on = rowOn && (!dimmed || k % 2 == 0);
        // Unlit or masked pixels inside a run are written as 0, erasing what was there, while
        // pixels outside the run stay untouched. A lit value 7 with base 16 is stored as 23.
        layer[size_t(py) * kTextLayerWidth + size_t(px)] = on && v ? uint8_t(base + v) : 0;
      }
    }
  }
}

}  // namespace

std::string MenuFontParse(const uint8_t* data, size_t size) {
  // The size is checked before anything is copied, so a refused file leaves the earlier palette
  // and pixels in place.
  if (size < kMenuFontMinSize)
    return "is " + std::to_string(size) + " bytes, shorter than the " + std::to_string(kMenuFontMinSize) +
           " the fonts, caret and cursors need";
  // The 768 palette bytes start at 32 and end at 800, exactly where the pixels begin.
  std::memcpy(g_palette, data + 32, sizeof g_palette);
  g_pixels.assign(data + kMenuFontPixelsAt, data + size);
  return {};
}

const uint8_t* MenuFontPalette() { return g_palette; }
const uint8_t* MenuFontPixels() { return g_pixels.empty() ? nullptr : g_pixels.data(); }
size_t MenuFontPixelCount() { return g_pixels.size(); }
void MenuFontRelease() {
  // Glyphs go together with the pixels they point into; the palette stays.
  for (MenuFont& f : g_fonts) f.glyphs.clear();
  g_pixels.clear();
  g_pixels.shrink_to_fit();
}

void MenuFontBuildSmall() { Build(g_fonts[0], 224, 10, 10, 1, 5, 12, 10, 32, kMenuSmallRow, 32, 20, 20, true); }
void MenuFontBuildMedium() { Build(g_fonts[1], 224, 20, 20, 2, 10, 25, 20, 32, 0, 32, 20, 20, true); }
// The 60 glyphs cover codes 65 to 124: 26 capitals, then the 34 extras.
void MenuFontBuildLarge() { Build(g_fonts[2], 60, 40, 48, 4, 20, 58, 48, 65, kMenuLargeRow, 16, 40, 48, false); }
const MenuFont& MenuFontGet(MenuFontKind kind) { return g_fonts[int(kind)]; }

void MenuTextLayoutSmall(MenuLayout& out, const char* text, int w, int h) { Layout(g_fonts[0], out, text, w, h, false); }
void MenuTextLayoutMedium(MenuLayout& out, const char* text, int w, int h) { Layout(g_fonts[1], out, text, w, h, false); }
void MenuTextLayoutLarge(MenuLayout& out, const char* text, int w, int h) { Layout(g_fonts[2], out, text, w, h, true); }
void MenuTextCentre(MenuLayout& records, int width) { Align(records, width, true); }
void MenuTextRight(MenuLayout& records, int width) { Align(records, width, false); }

void MenuTextRenderMedium(uint8_t* layer, const MenuLayout& r, int x, int y, int base, bool dimmed) {
  Render(g_fonts[1], layer, r, x, y, base, dimmed);
}
void MenuTextRenderLarge(uint8_t* layer, const MenuLayout& r, int x, int y, int base, bool dimmed) {
  Render(g_fonts[2], layer, r, x, y, base, dimmed);
}

int MenuLargeFontCode(int code) {
  if (code <= 32) return code;
  // The position in the table gives the glyph code: "2" is entry 31 and becomes 122. Unlisted
  // codes come back unchanged, and Layout turns those outside the font's range into spaces.
  for (int i = 0; i < 34; ++i)
    if (kLargeExtra[i] == code) return 91 + i;
  return code;
}
