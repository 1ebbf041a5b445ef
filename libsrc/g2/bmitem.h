// Bitmap items of resource files: a 28-byte header followed by the pixels
// (see docs/bitmap-items.md). The reader checks a header against its item and
// keeps a native bitmap beside it; the writer makes items byte for byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "g2/canvas.h"

constexpr size_t kBitmapItemHeaderSize = 28;

struct BitmapItemHeader {
  uint8_t type = BMT_FLAT8;
  uint8_t align = 0;
  uint8_t flags = 0;
  int16_t w = 0, h = 0;
  uint16_t row = 0;
  uint8_t wlog = 0, hlog = 0;
  int16_t hotX = 0, hotY = 0;
  uint32_t paletteOffset = 0;  // of a palette in the item's resource, 0 for none
};

// Bytes per pixel of the item types (1-bit rows round up), 0 for types an item cannot hold.
int BitmapItemPixelBytes(uint8_t type);
// Reads and checks a header: a known type, a size above 0, a row that holds
// the width and pixels that lie inside the item. False with the fault in `error`.
bool BitmapItemParse(const uint8_t* data, size_t size, BitmapItemHeader* out, std::string* error);
// The item: header (the pointer field and the tail zero) and the pixels, row * h bytes.
std::vector<uint8_t> BitmapItemWrite(const BitmapItemHeader& header, const std::vector<uint8_t>& pixels);

// Checks the item and keeps a bitmap over its pixels beside it; null (with
// the fault) when the header does not fit the item.
gr_bitmap* BitmapItemAttach(uint8_t* data, size_t size, std::string* error);
// The bitmap kept for an item, or null when none was attached.
gr_bitmap* BitmapItemBitmap(const void* data);
bool BitmapItemHotspot(const void* data, int16_t* x, int16_t* y);
// Forgets every kept bitmap (tests; the resource system's end).
void BitmapItemForgetAll();
