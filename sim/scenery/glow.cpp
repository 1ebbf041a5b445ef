#include "scenery/glow.h"

#include "g2/bmitem.h"
#include "shell/screen.h"

namespace {
bool Screen565() { return ScreenGetDepth() == 16; }
}  // namespace

uint16_t ColorRgbToPixel(int r, int g, int b) {
  if (Screen565()) return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  return uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

void ColorConvertPixels555(gr_bitmap* bm) {
  if (!bm || !bm->bits || bm->type != BMT_FLAT16) return;
  const bool keepClear = bm->flags & BMF_TRANS;
  for (int y = 0; y < bm->h; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(bm->bits + size_t(y) * bm->row);
    for (int x = 0; x < bm->w; ++x) {
      const uint16_t p = row[x];
      if (keepClear && p == 0) continue;
      row[x] = uint16_t((p >> 6) << 5 | (p & 0x1F));
    }
  }
}

// Only a 15-bit (5-5-5) screen converts: a picture loaded before any mode is
// set, or in an 8-bit mode, is shown later on the 5-6-5 pages of the menus,
// and converted it would show there in the wrong colours.
void ColorConvertBitmap555(void* item) {
  if (ScreenGetDepth() != 15) return;
  ColorConvertPixels555(BitmapItemBitmap(item));
}
