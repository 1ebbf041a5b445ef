// Bitmap fonts and string drawing (see docs/fonts-and-sprites.md for the item
// layout). A font item is checked once when it is attached; a font that does
// not fit its item draws nothing and measures 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "g2/canvas.h"

constexpr size_t kFontHeaderSize = 84;
constexpr uint16_t kFontKindCoverage = 1;
constexpr uint16_t kFontKindColour = 0xCCCC;

struct gr_font {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t id = 0;  // resource id, for the log line of a bad font
  bool ok = false;  // the item passed the checks
  uint16_t kind = 0;
  uint8_t mask = 0;  // column mask byte of colour fonts
  uint16_t first = 0, last = 0;
  uint32_t strip = 0;  // offset of the glyph strip
  uint16_t row = 0;    // bytes per strip row
  uint16_t height = 0;
};

// Reads and checks a font item (field by field, little-endian): first <= last,
// the start table and the strip inside the item, start columns rising and
// inside the strip. A bad item gets one debug-log line naming `id`; the font
// then draws nothing. Returns `font->ok`.
bool gr_font_attach(gr_font* font, const void* data, size_t size, uint32_t id);

// Glyph drawing state, made from the font before each string.
struct gr_glyph_state {
  gr_bitmap bm;
  uint8_t mask = 0;
  const uint8_t* strip = nullptr;
  const uint8_t* starts = nullptr;  // little-endian 16-bit start columns
  int range = 0;                    // last - first
  gr_blit_fn blit = nullptr;
};
void gr_font_glyph_setup(const gr_font* font, gr_glyph_state* state);

// Text codes: 0 ends, 1 and 10 break the line, 2 is ignored.
int gr_draw_font_string(const gr_font* font, const char* text, int x, int y);
int gr_string_width(const gr_font* font, const char* text);
int gr_string_height(const gr_font* font, const char* text);
int gr_font_string_size(const gr_font* font, const char* text, int* width, int* height);
int gr_char_width(const gr_font* font, int c);
void gr_char_size(const gr_font* font, int c, int* width, int* height);

// Writer of font items (respack and tests): the 84-byte header with the
// fields above (the rest zero), the start table, then the strip.
struct FontItemSource {
  uint16_t kind = 0;
  uint8_t mask = 0;
  uint16_t first = 32;
  uint16_t height = 0;
  uint16_t row = 0;
  std::vector<uint16_t> starts;  // last - first + 2 columns
  std::vector<uint8_t> strip;    // row * height bytes
};
std::vector<uint8_t> FontItemWrite(const FontItemSource& src);
