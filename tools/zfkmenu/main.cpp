// zfkmenu: writes the front end's demo files and reads them back.
//   zfkmenu demo <dir>   "MENU\MENUFONT.RAW", "MENU\MENUTILS.RAW", the pictures,
//                        the picture sheet and the tile maps, and the scenario
//                        pictures "S0".."S3\MENU\" under <dir>
//   zfkmenu dump <file>  prints a file back through the game's own readers
// Every picture's text is drawn with the glyphs of the font file written here.
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "5menu/5menudraw.h"
#include "5menu/5menufont.h"
#include "../zfkdemo/glyphs5x7.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// ---- the glyphs ----

// The menus draw check boxes and radio buttons with four characters of the
// font: "[" an empty box, "]" a ticked one, "<" an empty round button, "`" a
// chosen one. Rows 0..6, bit 4 the left column.
constexpr uint8_t kMarks[4][7] = {
    {0x00, 0x1F, 0x11, 0x11, 0x11, 0x1F, 0x00},  // [
    {0x00, 0x1F, 0x1B, 0x15, 0x1B, 0x1F, 0x00},  // ]
    {0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E, 0x00},  // <
    {0x00, 0x0E, 0x1F, 0x1F, 0x1F, 0x0E, 0x00},  // `
};

bool Lit5x7(int ch, int col, int row) {
  if (ch < 32 || ch > 126 || col < 0 || col > 4 || row < 0 || row > 6) return false;
  const int mark = ch == '[' ? 0 : ch == ']' ? 1 : ch == '<' ? 2 : ch == '`' ? 3 : -1;
  if (mark >= 0) return kMarks[mark][row] >> (4 - col) & 1;
  return kGlyphs5x7[ch - 32][col] >> row & 1;
}

// Accents over the large capitals, 5 x 3 dots, bit 0 the left column.
struct Accented {
  uint8_t code, base;
  uint8_t rows[3];
};
constexpr Accented kAccented[] = {
    {0x92, 'A', {0x1F, 0, 0}}, {0x9D, 'O', {0x10, 0, 0}}, {0x8F, 'A', {0x0E, 0x0A, 0x0E}},
    {0xB5, 'A', {0x08, 0x04, 0}}, {0xB7, 'A', {0x02, 0x04, 0}}, {0xB6, 'A', {0x04, 0x0A, 0}},
    {0x8E, 'A', {0x0A, 0, 0}}, {0x90, 'E', {0x08, 0x04, 0}}, {0xD4, 'E', {0x02, 0x04, 0}},
    {0xD2, 'E', {0x04, 0x0A, 0}}, {0xD3, 'E', {0x0A, 0, 0}}, {0xD6, 'I', {0x08, 0x04, 0}},
    {0xDE, 'I', {0x02, 0x04, 0}}, {0xD7, 'I', {0x04, 0x0A, 0}}, {0xD8, 'I', {0x0A, 0, 0}},
    {0xE0, 'O', {0x08, 0x04, 0}}, {0xE3, 'O', {0x02, 0x04, 0}}, {0xE2, 'O', {0x04, 0x0A, 0}},
    {0x99, 'O', {0x0A, 0, 0}}, {0xE9, 'U', {0x08, 0x04, 0}}, {0xEB, 'U', {0x02, 0x04, 0}},
    {0xEA, 'U', {0x04, 0x0A, 0}}, {0x9A, 'U', {0x0A, 0, 0}}, {0x98, 'Y', {0x0A, 0, 0}},
    {0xE1, 'B', {0, 0, 0}}, {0xA5, 'N', {0x14, 0x0A, 0}}, {0x80, 'C', {0, 0, 0}}};

// The large font's glyph i (font code 65 + i) as the printable character it is
// drawn from, and its accent.
int LargeBase(int i, const uint8_t** accent) {
  *accent = nullptr;
  int code = 65 + i;
  if (code <= 90) return code;
  for (int c = 33; c < 256; ++c)
    if (c != code && MenuLargeFontCode(c) == code) {
      if (c < 127) return c;
      for (const Accented& a : kAccented)
        if (a.code == c) {
          *accent = a.rows;
          return a.base;
        }
    }
  return 0;
}

void Blit(uint8_t* image, int stride, int x0, int y0, int ch, int scale, uint8_t value) {
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 5; ++col)
      if (Lit5x7(ch, col, row))
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx)
            image[size_t(y0 + row * scale + dy) * size_t(stride) + size_t(x0 + col * scale + dx)] = value;
}

// Sixteen ramps of sixteen shades: ramp k's shade v is its colour times v / 15.
Bytes Palette() {
  static const uint8_t kRamp[16][3] = {
      {255, 255, 255}, {255, 220, 60},  {140, 140, 150}, {90, 220, 255}, {255, 80, 60},  {90, 255, 110},
      {120, 150, 255}, {255, 150, 40},  {255, 120, 220}, {200, 255, 255}, {180, 120, 60}, {255, 255, 160},
      {60, 60, 70},    {160, 200, 120}, {200, 170, 255}, {255, 200, 200}};
  Bytes p(768);
  for (int k = 0; k < 16; ++k)
    for (int v = 0; v < 16; ++v)
      for (int c = 0; c < 3; ++c) p[size_t((k * 16 + v) * 3 + c)] = uint8_t(kRamp[k][c] * v / 15);
  return p;
}

Bytes FontFile() {
  Bytes file(kMenuFontMinSize, 0);
  Bytes pal = Palette();
  std::memcpy(file.data() + 32, pal.data(), pal.size());
  uint8_t* img = file.data() + kMenuFontPixelsAt;
  for (int i = 0; i < 224; ++i) {
    int ch = 32 + i;
    Blit(img, kMenuFontRow, (i % 32) * 20 + 1, (i / 32) * 20 + 3, ch, 2, 15);
    Blit(img, kMenuFontRow, (i % 32) * 20, kMenuSmallRow + (i / 32) * 20 + 1, ch, 1, 15);
  }
  for (int i = 0; i < 60; ++i) {
    const uint8_t* accent = nullptr;
    int base = LargeBase(i, &accent);
    int x0 = (i % 16) * 40 + 2, y0 = kMenuLargeRow + (i / 16) * 48 + 10;
    if (base) Blit(img, kMenuFontRow, x0, y0, base, 5, 15);
    if (accent)
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c)
          if (accent[r] >> c & 1)
            for (int d = 0; d < 9; ++d)
              img[size_t(y0 - 9 + r * 3 + d / 3) * kMenuFontRow + size_t(x0 + c * 5 + d % 3 + 1)] = 15;
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 80; ++c) img[size_t(kMenuCaretRow + r) * kMenuFontRow + size_t(c)] = 15;
  // Map icons: a ring per cluster kind, in shades of its colour group.
  for (int k = 0; k < 21; ++k)
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) {
        int dx = x - 12, dy = y - 12, d = dx * dx + dy * dy;
        if (d <= 100 && d >= 36 - k % 3 * 12) img[size_t(346 + y) * kMenuFontRow + size_t(24 * k + x)] = uint8_t(6 + d % 10);
      }
  // The arming screen's weapon pictures, 96 x 16 cells five a row from row
  // 456: a grey store with its fins and a short name; and the not-allowed
  // sign (a red ring with a bar) at column 608 of row 427.
  static const char* const kWeaponTags[12] = {"120", "88", "", "31", "32", "54A", "54B", "54C", "9X", "", "97", "RKT"};
  for (int p = 0; p < 12; ++p) {
    if (!*kWeaponTags[p]) continue;
    const int x0 = (p % 5) * 96, y0 = 456 + (p / 5) * 16;
    for (int y = 6; y <= 9; ++y)
      for (int x = 6; x < 66; ++x) img[size_t(y0 + y) * kMenuFontRow + size_t(x0 + x)] = uint8_t(x > 60 ? 47 : 44);
    for (int d = 0; d < 4; ++d)
      for (int x = 6; x < 12; ++x) {
        img[size_t(y0 + 5 - d) * kMenuFontRow + size_t(x0 + x + d)] = 40;
        img[size_t(y0 + 10 + d) * kMenuFontRow + size_t(x0 + x + d)] = 40;
      }
    for (int i = 0; kWeaponTags[p][i]; ++i) Blit(img, kMenuFontRow, x0 + 70 + i * 6, y0 + 4, kWeaponTags[p][i], 1, 31);
  }
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      const int dx = x - 16, dy = y - 8, d = dx * dx + dy * dy;
      if ((d <= 56 && d >= 30) || (d < 30 && std::abs(dx + dy) <= 1)) img[size_t(427 + y) * kMenuFontRow + size_t(608 + x)] = 79;
    }
  // The pilot screen's movie buttons, 49 x 25 at row 282 (row 314 lit): the
  // X-35's, the program's, the X-32's and the weapons' at columns 241, 304,
  // 367 and 430.
  static const struct {
    int column;
    const char* tag;
  } kMovieButtons[4] = {{241, "X-35"}, {304, "PROG"}, {367, "X-32"}, {430, "ARMS"}};
  for (const auto& b : kMovieButtons)
    for (int lit = 0; lit < 2; ++lit) {
      const int y0 = lit ? 314 : 282;
      for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 49; ++x) {
          const bool edge = x == 0 || y == 0 || x == 48 || y == 24;
          img[size_t(y0 + y) * kMenuFontRow + size_t(b.column + x)] = uint8_t(edge ? (lit ? 31 : 28) : (lit ? 104 : 100));
        }
      // A play mark and the tag.
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x <= (y < 5 ? y : 8 - y); ++x) img[size_t(y0 + 3 + y) * kMenuFontRow + size_t(b.column + 21 + x)] = 15;
      for (int i = 0; b.tag[i]; ++i) Blit(img, kMenuFontRow, b.column + 13 + i * 6, y0 + 15, b.tag[i], 1, lit ? 31 : 15);
    }
  // Cursors: 0 the arrow (white, dark edge), 1 the crosshair.
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 24; ++x) {
      uint8_t* p = img + size_t(kMenuCursorRow + y) * kMenuFontRow + size_t(x);
      if (x <= y * 2 / 3 && y < 16) *p = (x == 0 || x == y * 2 / 3 || y == 15) ? 2 : 15;
      if ((x == 8 && y != 7 && y < 15) || (y == 7 && x != 8 && x < 17)) p[32] = 15;
    }
  return file;
}

// ---- pictures ----

struct Picture {
  Bytes px = Bytes(kMenuPictureBytes);
  void Fill(const uint8_t top[3], const uint8_t bottom[3]) {
    for (int y = 0; y < kMenuHeight; ++y)
      for (int x = 0; x < kMenuWidth; ++x)
        for (int c = 0; c < 3; ++c)
          px[(size_t(y) * kMenuWidth + size_t(x)) * 3 + size_t(c)] =
              uint8_t((top[c] * (kMenuHeight - y) + bottom[c] * y) / kMenuHeight);
  }
  // A line of text with the large glyphs (capitals, digits and "-'") or the
  // medium ones, scaled up, centred at y.
  void Text(const char* text, int y, int scale, const uint8_t colour[3]) {
    int w = int(std::strlen(text)) * 6 * scale - scale;
    int x0 = (kMenuWidth - w) / 2;
    for (const char* p = text; *p; ++p, x0 += 6 * scale)
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (Lit5x7(uint8_t(*p), col, row))
            for (int d = 0; d < scale * scale; ++d) {
              int x = x0 + col * scale + d % scale, yy = y + row * scale + d / scale;
              if (x < 0 || x >= kMenuWidth || yy < 0 || yy >= kMenuHeight) continue;
              for (int c = 0; c < 3; ++c) {
                px[(size_t(yy) * kMenuWidth + size_t(x)) * 3 + size_t(c)] = colour[c];
                if (x + 2 < kMenuWidth && yy + 2 < kMenuHeight)
                  px[(size_t(yy + 2) * kMenuWidth + size_t(x + 2)) * 3 + size_t(c)] /= 3;
              }
            }
  }
};

Bytes WithHeader(const Bytes& body) {
  Bytes f(32, 0);
  std::memcpy(f.data(), "ZFKMENU", 7);
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

struct PictureSpec {
  const char* name;
  uint8_t top[3], bottom[3];
  const char* title;
  const char* line;
};

constexpr uint8_t kWhite[3] = {240, 240, 240};
constexpr uint8_t kGold[3] = {250, 210, 90};

// The message item of the loading pictures sits at rows 304 to 354; the main
// menu's items in the middle of the screen: titles keep clear of both.
constexpr PictureSpec kPictures[] = {
    {"MENU1ST", {10, 20, 60}, {70, 20, 20}, "ZFK", "COMBAT FLIGHT"},
    {"BACKGND0", {20, 40, 70}, {10, 10, 20}, "", "X-32"},
    {"BACKGND1", {20, 50, 40}, {10, 15, 10}, "", "X-35"},
    {"BACKGND2", {60, 40, 70}, {15, 10, 20}, "", ""},
    {"PREPARE", {50, 40, 20}, {10, 10, 10}, "TAKEOFF", ""},
    {"PREPAR32", {20, 40, 70}, {10, 10, 10}, "X-32", ""},
    {"PREPAR35", {20, 50, 40}, {10, 10, 10}, "X-35", ""},
    {"DEBRIEF", {50, 20, 20}, {10, 10, 10}, "DEBRIEF", ""},
    {"RUNDEMO", {10, 10, 40}, {40, 10, 40}, "THANK YOU", "FOR FLYING THE DEMO"},
    {"COMPLE32", {60, 50, 10}, {10, 10, 30}, "COMPLETE", "X-32"},
    {"COMPLE35", {60, 50, 10}, {10, 30, 10}, "COMPLETE", "X-35"},
    {"COMPLETE", {60, 50, 10}, {20, 20, 20}, "COMPLETE", ""},
};

Bytes PictureFile(const PictureSpec& s) {
  Picture p;
  p.Fill(s.top, s.bottom);
  // Titles as large as fit the width (six columns a character at a scale).
  if (*s.title) p.Text(s.title, 70, std::min(12, 620 / (6 * int(std::strlen(s.title)))), kGold);
  // Without a title the line is a corner label, clear of the menu panels.
  if (*s.line) p.Text(s.line, *s.title ? 190 : 465, *s.title ? 4 : 2, kWhite);
  return WithHeader(p.px);
}

Bytes ScenarioPicture(int scenario, const char* kind) {
  static const uint8_t kTint[4][3] = {{30, 60, 90}, {80, 60, 20}, {30, 80, 40}, {70, 30, 70}};
  const uint8_t dark[3] = {5, 5, 10};
  Picture p;
  char line[32];
  std::snprintf(line, sizeof line, "SCENARIO %d", scenario);
  if (std::strcmp(kind, "PRESENTS") == 0) {
    // The typewriter page writes over this one: only a header band.
    p.Fill(dark, dark);
    p.Text(line, 16, 3, kGold);
    return WithHeader(p.px);
  }
  p.Fill(kTint[scenario], dark);
  p.Text(line, 40, 5, kWhite);
  p.Text(std::strcmp(kind, "GAMEOVER") == 0 ? "GAME OVER" : kind, 120, 8, kGold);
  return WithHeader(p.px);
}

// The tile sheet: 0 no tile, 1 a shadow, 2 a panel, 3 its edge, 4 a lit
// panel, 5 a dark rule; 128 + t the dimmed copy of tile t.
Bytes TileFile() {
  Bytes rgb(kMenuTilesBytes, 0);
  auto put = [&](int t, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    size_t at = (size_t((t / 16) * 16 + y) * 256 + size_t((t % 16) * 16 + x)) * 3;
    rgb[at] = r;
    rgb[at + 1] = g;
    rgb[at + 2] = b;
  };
  for (int dim = 0; dim < 2; ++dim)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        int o = dim * 128;
        auto f = [&](int v) { return uint8_t(dim ? v / 2 : v); };
        put(o + 1, x, y, 0, dim ? 64 : 128, 0);
        put(o + 2, x, y, f(30), f(50), f(80));
        put(o + 3, x, y, f(120), f(150), f(200));
        put(o + 4, x, y, f(60), f(90), f(140));
        if (y == 7 || y == 8) put(o + 5, x, y, f(200), f(200), f(210));
      }
  return WithHeader(rgb);
}

// A tile map: boxes of panel with an edge and a shadow to the lower right.
struct Box {
  int x, y, w, h;
};
Bytes TileMap(std::initializer_list<Box> boxes) {
  Bytes m(kMenuCells, 0);
  for (const Box& b : boxes) {
    for (int r = 0; r <= b.h; ++r)
      for (int c = 0; c <= b.w; ++c) {
        int x = b.x + c, y = b.y + r;
        bool inside = r < b.h && c < b.w;
        bool shadow = !inside && (r == b.h ? c >= 1 : r >= 1);
        if (x >= kMenuCellsX || y >= kMenuCellsY) continue;
        size_t at = size_t(y * kMenuCellsX + x);
        if (inside)
          m[at] = uint8_t(r == 0 || c == 0 || r == b.h - 1 || c == b.w - 1 ? 3 : 2);
        else if (shadow && !m[at])
          m[at] = 1;
      }
  }
  return m;
}

// The map screens: an open window with an edge of frame tiles round it, the
// panel beside it.
Bytes MapWindow(Box window, Box panel) {
  Bytes m = TileMap({panel});
  for (int r = 0; r < window.h; ++r)
    for (int c = 0; c < window.w; ++c)
      if (r == 0 || c == 0 || r == window.h - 1 || c == window.w - 1)
        m[size_t((window.y + r) * kMenuCellsX + window.x + c)] = 3;
  return m;
}

struct MapSpec {
  const char* name;
  Bytes map;
};

std::vector<MapSpec> TileMaps() {
  return {
      {"MAINMENU", TileMap({{12, 6, 16, 22}})},
      {"PILTMENU", TileMap({{2, 2, 36, 26}})},
      {"OPTSMENU", TileMap({{13, 6, 24, 22}})},
      {"CAMPMENU", TileMap({{2, 1, 36, 28}})},
      {"BRIFMENU", MapWindow({0, 0, 31, 30}, {31, 0, 9, 30})},
      {"DBRFMENU", MapWindow({0, 0, 31, 30}, {31, 0, 9, 30})},
      {"QCKSMENU", TileMap({{2, 1, 36, 28}})},
      {"MPSLMENU", TileMap({{4, 3, 32, 24}})},
      {"MPSTMENU", TileMap({{2, 1, 36, 28}})},
      {"MPWAMENU", TileMap({{2, 2, 36, 26}})},
      {"MPLOMENU", TileMap({{10, 10, 20, 10}})},
      {"NOTSMENU", TileMap({{10, 8, 20, 14}})},
  };
}

// The picture sheet of the scenario and quick-start screens: 26 x 40 tiles,
// frames of 13 x 5 tiles, two a row; scenario slot s has frames 4s (lit),
// 4s + 1, and 4s + 2 (lit), 4s + 3 once completed (a gold edge).
Bytes SheetFile() {
  const int w = 26 * 16, h = 40 * 16, fw = 208, fh = 80;
  Bytes px(size_t(w) * h * 3);
  static const uint8_t kTint[4][3] = {{40, 90, 140}, {140, 100, 30}, {40, 130, 60}, {120, 50, 120}};
  for (int f = 0; f < 16; ++f) {
    int fx = (f % 2) * fw, fy = (f / 2) * fh, k = f / 4;
    bool lit = f % 2 == 0, done = f % 4 >= 2;
    for (int y = 0; y < fh; ++y)
      for (int x = 0; x < fw; ++x) {
        bool edge = x < 4 || y < 4 || x >= fw - 4 || y >= fh - 4;
        for (int c = 0; c < 3; ++c) {
          int v = edge ? (done ? (c == 2 ? 40 : 230) : lit ? 255 : 150)
                       : kTint[k][c] * (lit ? 3 : 2) / 2 * (200 - y) / 200;
          px[(size_t(fy + y) * w + size_t(fx + x)) * 3 + size_t(c)] = uint8_t(std::min(v, 255));
        }
      }
    char label[16];
    std::snprintf(label, sizeof label, "S%d", k);
    for (int i = 0; label[i]; ++i)
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (Lit5x7(label[i], col, row))
            for (int d = 0; d < 36; ++d) {
              size_t at = (size_t(fy + 18 + row * 6 + d / 6) * w + size_t(fx + 70 + i * 36 + col * 6 + d % 6)) * 3;
              px[at] = px[at + 1] = px[at + 2] = 240;
            }
  }
  return WithHeader(px);
}

// The arming screen's aircraft, seen from above with the nose to the right:
// 34 x 15 tiles, frame 0 (X-35B) on the left, frame 1 (X-32B) on the right,
// each 17 x 15 tiles under the pylon slots of its layout.
Bytes ArmSheetFile() {
  const int w = 34 * 16, h = 15 * 16, fw = 17 * 16;
  Bytes px(size_t(w) * h * 3);
  auto put = [&](int x, int y, int r, int g, int b) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    size_t at = (size_t(y) * w + size_t(x)) * 3;
    px[at] = uint8_t(r), px[at + 1] = uint8_t(g), px[at + 2] = uint8_t(b);
  };
  for (int f = 0; f < 2; ++f) {
    const int ox = f * fw, cy = 111;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < fw; ++x) put(ox + x, y, 18, 24, 40);
    for (int x = 8; x < 262; ++x) {
      // The fuselage narrows to the nose; the wings sweep back from mid-body.
      const int half = x < 230 ? 16 : 16 * (262 - x) / 32;
      for (int y = cy - half; y <= cy + half; ++y) put(ox + x, y, 150, 155, 165);
      const int span = f == 0 ? (x >= 30 && x < 150 ? 100 - std::abs(x - 90) / 2 : 0)
                              : (x >= 20 && x < 170 ? (x - 20) * 100 / 150 : 0);
      for (int y = cy - span; y <= cy + span; ++y)
        if (std::abs(y - cy) > half) put(ox + x, y, 110, 120, 135);
    }
    const char* tag = f == 0 ? "X-35B" : "X-32B";
    for (int i = 0; tag[i]; ++i)
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col)
          if (Lit5x7(tag[i], col, row))
            for (int d = 0; d < 4; ++d) put(ox + 200 + i * 12 + col * 2 + d % 2, 210 + row * 2 + d / 2, 240, 240, 240);
  }
  return WithHeader(px);
}

// The pilot screen's aircraft pictures: 20 x 9 tiles, frames of 10 x 4 tiles
// (0 the X-32B, 1 the X-35B) in the top rows.
Bytes PlanesSheetFile() {
  const int w = 20 * 16, h = 9 * 16, fw = 160, fh = 64;
  Bytes px(size_t(w) * h * 3);
  for (int f = 0; f < 2; ++f)
    for (int y = 0; y < fh; ++y)
      for (int x = 0; x < fw; ++x) {
        const int dy = std::abs(y - 32), body = x > 10 && x < 150 && dy < 6 - (x > 130 ? (x - 130) / 4 : 0);
        const int wing = x > 40 && x < 100 && dy < (f == 0 ? (x - 40) / 2 : 26 - std::abs(x - 70) / 3);
        size_t at = (size_t(y) * w + size_t(f * fw + x)) * 3;
        const int v = body ? 190 : wing ? 140 : 30;
        px[at] = uint8_t(v), px[at + 1] = uint8_t(v), px[at + 2] = uint8_t(body || wing ? v + 20 : 60);
      }
  return WithHeader(px);
}

bool Write(const fs::path& path, const Bytes& data) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  if (!out) {
    std::fprintf(stderr, "zfkmenu: cannot write %s\n", path.string().c_str());
    return false;
  }
  return true;
}

int Demo(const fs::path& dir) {
  fs::path menu = dir / "MENU";
  bool ok = Write(menu / "MENUFONT.RAW", FontFile()) && Write(menu / "MENUTILS.RAW", TileFile()) &&
            Write(menu / "BMPTILE1.RAW", SheetFile()) && Write(menu / "ARMPLANE.RAW", ArmSheetFile()) &&
            Write(menu / "PLANES.RAW", PlanesSheetFile());
  for (const PictureSpec& s : kPictures) ok = ok && Write(menu / (std::string(s.name) + ".RAW"), PictureFile(s));
  for (const MapSpec& m : TileMaps()) ok = ok && Write(menu / (std::string(m.name) + ".DSC"), m.map);
  for (int n = 0; n < 4; ++n)
    for (const char* kind : {"WELCOME", "PRESENTS", "DONE", "GAMEOVER"})
      ok = ok && Write(dir / ("S" + std::to_string(n)) / "MENU" / (std::string(kind) + ".RAW"), ScenarioPicture(n, kind));
  return ok ? 0 : 1;
}

uint32_t Fnv(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

int Dump(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zfkmenu: cannot read %s\n", path.string().c_str());
    return 1;
  }
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string name = path.filename().string();
  for (char& c : name) c = char(std::toupper(uint8_t(c)));
  const std::string fileName = path.string();
  const char* file = fileName.c_str();
  if (name.size() > 4 && name.substr(name.size() - 4) == ".DSC") {
    std::string fault = MenuTileMapCheck(data.size());
    if (!fault.empty()) {
      std::fprintf(stderr, "zfkmenu: %s %s\n", file, fault.c_str());
      return 1;
    }
    std::printf("tile map %s\n", name.c_str());
    for (int y = 0; y < kMenuCellsY; ++y) {
      for (int x = 0; x < kMenuCellsX; ++x) std::printf("%s%d", x ? " " : "", data[size_t(y * kMenuCellsX + x)]);
      std::printf("\n");
    }
    return 0;
  }
  if (name == "MENUFONT.RAW") {
    std::string fault = MenuFontParse(data.data(), data.size());
    if (!fault.empty()) {
      std::fprintf(stderr, "zfkmenu: %s %s\n", file, fault.c_str());
      return 1;
    }
    MenuFontBuildSmall();
    MenuFontBuildMedium();
    MenuFontBuildLarge();
    std::printf("menu font %zu bytes, palette %08x\n", data.size(), Fnv(MenuFontPalette(), 768));
    const char* names[3] = {"small", "medium", "large"};
    for (int k = 0; k < 3; ++k) {
      const MenuFont& f = MenuFontGet(MenuFontKind(k));
      std::printf("%s: %zu glyphs of %d x %d, widths", names[k], f.glyphs.size(), f.cellWidth, f.cellHeight);
      for (const MenuGlyph& g : f.glyphs) std::printf(" %d", g.width);
      auto adv = [&](int a, int b) { return int(f.glyphs[size_t(a - f.firstCode)].advance[size_t(b - f.firstCode)]); };
      std::printf("\n%s: advance AV %d HH %d\n", names[k], adv('A', 'V'), adv('H', 'H'));
    }
    return 0;
  }
  if (name == "MENUTILS.RAW") {
    if (data.size() != 32 + kMenuTilesBytes) {
      std::fprintf(stderr, "zfkmenu: %s is %zu bytes, not the %zu of a tile sheet\n", file, data.size(),
                   32 + kMenuTilesBytes);
      return 1;
    }
    std::printf("tile sheet %zu bytes, pixels %08x\n", data.size(), Fnv(data.data() + 32, kMenuTilesBytes));
    return 0;
  }
  if (data.size() < 32) {
    std::fprintf(stderr, "zfkmenu: %s is %zu bytes, shorter than a picture header\n", file, data.size());
    return 1;
  }
  size_t body = data.size() - 32;
  if (body == kMenuPictureBytes)
    std::printf("picture 640 x 480, pixels %08x\n", Fnv(data.data() + 32, body));
  else if (body % 768 == 0)
    std::printf("picture sheet of %zu tiles, pixels %08x\n", body / 768, Fnv(data.data() + 32, body));
  else {
    std::fprintf(stderr, "zfkmenu: %s holds %zu pixel bytes, not whole 16 x 16 tiles\n", file, body);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "demo") == 0) return Demo(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  std::fprintf(stderr, "usage: zfkmenu demo <dir> | zfkmenu dump <file>\n");
  return 2;
}
