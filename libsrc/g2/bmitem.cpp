/*
 * Checks the little-endian header of a bitmap item and keeps a native gr_bitmap for it in a table
 * keyed by the item's address. Attaching parses first and stores an entry only on success; the two
 * look-ups then find it by the same data pointer. The kept bitmap points into the item's own
 * bytes, so those must stay in place while it is used. Entries last until the whole table is
 * cleared. Writing goes the other way and lays the fields out at the offsets the parser reads.
 */
#include "g2/bmitem.h"

#include <map>
#include <mutex>

#include "g2/rsd.h"

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Kept {
  gr_bitmap bitmap;
  int16_t hotX, hotY;
};

// Resources are read on several threads (the read queue): one lock for the table.
std::mutex g_lock;
// Callers hold g_lock. Map nodes do not move, so a bitmap pointer handed out stays valid while
// other items are added.
std::map<const void*, Kept>& Table() {
  static std::map<const void*, Kept> table;
  return table;
}

}  // namespace

int BitmapItemPixelBytes(uint8_t type) {
  switch (type) {
    case BMT_MONO: return 0;  // rows are counted in bits; checked apart
    case BMT_FLAT8:
    case BMT_RSPRITE:
    case BMT_TRANS8: return 1;
    case BMT_FLAT16: return 2;
    case BMT_FLAT24: return 3;
    default: return -1;
  }
}

bool BitmapItemParse(const uint8_t* data, size_t size, BitmapItemHeader* out, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what;
    return false;
  };
  if (!data || size < kBitmapItemHeaderSize) return fail("shorter than its 28-byte header");
  BitmapItemHeader h;
  h.type = data[4];
  h.align = data[5];
  h.flags = data[6];
  h.w = static_cast<int16_t>(Le16(data + 8));
  h.h = static_cast<int16_t>(Le16(data + 10));
  h.row = Le16(data + 12);
  h.wlog = data[14];
  h.hlog = data[15];
  // One word holds both halves, x low: 0xFFFF0002 gives x 2 and y -1.
  uint32_t hot = Le32(data + 16);
  h.hotX = static_cast<int16_t>(hot & 0xFFFF);
  h.hotY = static_cast<int16_t>(hot >> 16);
  h.paletteOffset = Le32(data + 20);
  int bytes = BitmapItemPixelBytes(h.type);
  if (bytes < 0) return fail("bitmap type " + std::to_string(h.type) + " is not one an item holds");
  if (h.w <= 0 || h.h <= 0) return fail("bitmap size " + std::to_string(h.w) + "x" + std::to_string(h.h));
  // A 1-bit row rounds up to whole bytes, so width 9 needs 2; a FLAT16 row of width 4 needs 8.
  uint64_t need = bytes ? uint64_t(h.w) * bytes : (uint64_t(h.w) + 7) / 8;
  if (h.row < need) return fail("row of " + std::to_string(h.row) + " bytes is narrower than the width");
  if (h.type == BMT_RSPRITE) {
    // A sprite's stream has no length of its own: it must decode w x h pixels
    // (or end) inside the item, so drawing never reads past it.
    if (rsd_stream_size(data + kBitmapItemHeaderSize, size - kBitmapItemHeaderSize, long(h.w) * h.h) < 0)
      return fail("run-length stream runs past the end of the item");
  } else if (kBitmapItemHeaderSize + uint64_t(h.row) * uint64_t(h.h) > size) {
    // A 4x4 FLAT8 item with row 4 needs 28 + 16 = 44 bytes, so 43 ends here.
    return fail("pixels run past the end of the item");
  }
  // Written only after every check, so a refused item leaves the caller's header as it was.
  if (out) *out = h;
  return true;
}

std::vector<uint8_t> BitmapItemWrite(const BitmapItemHeader& h, const std::vector<uint8_t>& pixels) {
  // Starts zeroed because bytes 0-3, 7 and 24-27 are never set below.
  std::vector<uint8_t> out(kBitmapItemHeaderSize, 0);
  out[4] = h.type;
  out[5] = h.align;
  out[6] = h.flags;
  Put16(out, 8, static_cast<uint16_t>(h.w));
  Put16(out, 10, static_cast<uint16_t>(h.h));
  Put16(out, 12, h.row);
  out[14] = h.wlog;
  out[15] = h.hlog;
  // The cast through uint16_t keeps a negative x from spreading its sign bits into y's half.
  Put32(out, 16, uint32_t(uint16_t(h.hotX)) | uint32_t(uint16_t(h.hotY)) << 16);
  Put32(out, 20, h.paletteOffset);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

gr_bitmap* BitmapItemAttach(uint8_t* data, size_t size, std::string* error) {
  BitmapItemHeader h;
  if (!BitmapItemParse(data, size, &h, error)) return nullptr;
  Kept kept{};
  kept.bitmap.bits = data + kBitmapItemHeaderSize;
  kept.bitmap.type = h.type;
  kept.bitmap.align = h.align;
  kept.bitmap.flags = h.flags;
  kept.bitmap.w = h.w;
  kept.bitmap.h = h.h;
  kept.bitmap.row = h.row;
  kept.bitmap.wlog = h.wlog;
  kept.bitmap.hlog = h.hlog;
  kept.hotX = h.hotX;
  kept.hotY = h.hotY;
  std::lock_guard<std::mutex> guard(g_lock);
  // Attaching the same address again reuses its node: an earlier pointer stays valid but shows the
  // new header.
  Kept& slot = Table()[data];
  slot = kept;
  return &slot.bitmap;
}

gr_bitmap* BitmapItemBitmap(const void* data) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Table().find(data);
  return it == Table().end() ? nullptr : &it->second.bitmap;
}

// Either pointer may be null; when no entry exists both targets are left alone.
bool BitmapItemHotspot(const void* data, int16_t* x, int16_t* y) {
  std::lock_guard<std::mutex> guard(g_lock);
  auto it = Table().find(data);
  if (it == Table().end()) return false;
  if (x) *x = it->second.hotX;
  if (y) *y = it->second.hotY;
  return true;
}

// Ends the life of every bitmap pointer handed out before; the items' own memory is not freed.
void BitmapItemForgetAll() {
  std::lock_guard<std::mutex> guard(g_lock);
  Table().clear();
}
