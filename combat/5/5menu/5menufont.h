// The front end's three proportional bitmap fonts, kept in one 8-bit image
// with the menu palette, the caret and the cursors ("MENU\MENUFONT.RAW"), and
// the layout of a text into positioned characters with word wrap.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The image: 640 pixels a row; what the fonts, caret and cursors need ends at
// row 717, so a file shorter than header + palette + 718 rows is damaged.
constexpr int kMenuFontRow = 640;
constexpr int kMenuFontRows = 718;
constexpr size_t kMenuFontPixelsAt = 800;
constexpr size_t kMenuFontMinSize = kMenuFontPixelsAt + size_t(kMenuFontRow) * kMenuFontRows;
constexpr int kMenuCaretRow = 336;
constexpr int kMenuCursorRow = 424;
constexpr int kMenuLargeRow = 526;
constexpr int kMenuSmallRow = 140;

// Reads a MENUFONT file's bytes: palette and pixels. Empty on success, else
// the fault (the caller names the file).
std::string MenuFontParse(const uint8_t* data, size_t size);
const uint8_t* MenuFontPalette();  // 768 bytes
const uint8_t* MenuFontPixels();   // null before a parse
size_t MenuFontPixelCount();
void MenuFontRelease();

struct MenuGlyph {
  const uint8_t* pixels;  // top-left of the cell, rows of kMenuFontRow
  uint8_t width;
  uint8_t first[48];  // first lit column per row, 255 for an empty row
  uint8_t length[48];
  std::vector<uint8_t> advance;  // to every glyph of the same font
};

struct MenuFont {
  int cellWidth, cellHeight, gap, space, lineStep, lineHeight;
  int firstCode;  // code of glyph 0
  std::vector<MenuGlyph> glyphs;
};

enum class MenuFontKind { Small, Medium, Large };

void MenuFontBuildSmall();
void MenuFontBuildMedium();
void MenuFontBuildLarge();
const MenuFont& MenuFontGet(MenuFontKind kind);

// One positioned character, in text-layer units from the text's origin. A
// layout ends in a record of code 0 holding the final pen position.
struct MenuTextRecord {
  uint8_t code;
  int32_t x, y;
};
// Item buffers hold this many records, the end record among them.
constexpr int kMenuLayoutMax = 1000;
using MenuLayout = std::vector<MenuTextRecord>;

void MenuTextLayoutSmall(MenuLayout& out, const char* text, int maxWidth, int maxHeight);
void MenuTextLayoutMedium(MenuLayout& out, const char* text, int maxWidth, int maxHeight);
void MenuTextLayoutLarge(MenuLayout& out, const char* text, int maxWidth, int maxHeight);
void MenuTextCentre(MenuLayout& records, int width);
void MenuTextRight(MenuLayout& records, int width);

// Into a 1280 x 960 one-byte layer at (x, y); pixels outside the layer are
// dropped.
constexpr int kTextLayerWidth = 1280;
constexpr int kTextLayerHeight = 960;
void MenuTextRenderMedium(uint8_t* layer, const MenuLayout& records, int x, int y, int base, bool dimmed);
void MenuTextRenderLarge(uint8_t* layer, const MenuLayout& records, int x, int y, int base, bool dimmed);

int MenuLargeFontCode(int code);
