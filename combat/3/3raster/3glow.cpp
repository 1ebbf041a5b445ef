// SpriteBlitRle: run-length intensity sprites brighten the frame under them
// through the glow lookup, clipped to a rectangle, the intensity dithered into
// 32 levels by a running noise word.
#include <cstdint>

#include "3raster/3raster.h"
#include "3raster/3scan.h"

namespace {

uint16_t* g_frame = nullptr;
int32_t g_pitch = 0;

inline uint32_t ReadU16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// One row's runs are walked from the left; `skip` pixels are passed over, then
// at most `width` are drawn. Returns the first byte after the row.
template <int kMode>
const uint8_t* Row(const uint8_t* p, const uint8_t* start, int32_t skip, int32_t width,
                   uint16_t* dst, int32_t threshold, uint16_t& noise, const GlowTables& g) {
  const uint32_t runs = ReadU16(p);
  p += 2;
  int32_t c = 0;
  for (uint32_t r = 0; r < runs; ++r) {
    const uint32_t h = ReadU16(p);
    p += 2;
    const bool literal = h > 0x8000;
    int32_t len = int32_t(literal ? h & 0x7FFF : h);
    const uint8_t* data = p;
    p += literal ? len : 1;
    if (skip > 0) {
      if (len <= skip) {
        skip -= len;
        continue;
      }
      len -= skip;
      if (literal) data += skip;
      skip = 0;
    }
    if (c + len > width) len = width - c;
    if (len <= 0) continue;
    for (int32_t i = 0; i < len; ++i) {
      const uint8_t* valueAt = literal ? data + i : data;
      int32_t e = int32_t(*valueAt) - threshold;
      if (e <= 0) continue;
      e = e > 8 ? e - 8 : 0;
      int32_t k = (e + (noise & 7)) >> 3;
      // A level past 31 (intensity above 255 + bias) would read past the level tables.
      if (k > 31) k = 31;
      // The noise takes the offset of the next unread byte within the frame's
      // data, so the pattern does not depend on where the frame lies in memory.
      noise = uint16_t((noise + 0x3773) ^ uint16_t(valueAt + 1 - start));
      uint16_t& px = dst[c + i];
      const uint16_t v = px;
      if constexpr (kMode == 0) {
        px = uint16_t(g.lookup[(v & g.redGreen) | g.blueLevel[k]] |
                      g.lookup[65536 + ((v & g.blue) | g.greenLevel[k])]);
      } else if constexpr (kMode == 1) {
        px = uint16_t((v & g.blueGreen) | g.lookup[(v & g.red) | g.blueLevel[k]]);
      } else {
        px = uint16_t((v & g.redGreen) | g.lookup[65536 + ((v & g.blue) | g.greenLevel[k])]);
      }
    }
    c += len;
  }
  return p;
}

template <int kMode>
void Spans(const uint8_t* p, const uint8_t* start, int32_t rows, int32_t top, int32_t left,
           int32_t skip, int32_t width, int32_t threshold, const GlowTables& g) {
  uint16_t noise = 0;
  for (int32_t r = 0; r < rows; ++r) {
    uint16_t* dst = g_frame + int64_t(top + r) * g_pitch + left;
    p = Row<kMode>(p, start, skip, width, dst, threshold, noise, g);
  }
}

// Passes over one row of the encoded data.
const uint8_t* SkipRow(const uint8_t* p) {
  const uint32_t runs = ReadU16(p);
  p += 2;
  for (uint32_t r = 0; r < runs; ++r) {
    const uint32_t h = ReadU16(p);
    p += 2 + (h > 0x8000 ? (h & 0x7FFF) : 1);
  }
  return p;
}

}  // namespace

void SpriteBlitSetFrame(uint16_t* buffer, int32_t pitch) {
  g_frame = buffer;
  g_pitch = pitch;
}

void SpriteBlitRle(const SpriteBlitParams* sp) {
  if (!sp || !sp->frameTable || !sp->blendTables || !g_frame) return;
  // A mode outside 0..2 has no span writer; nothing is drawn.
  if (sp->mode < 0 || sp->mode > 2) return;
  const GlowTables& g = *sp->blendTables;
  if (!g.lookup || !g.blueLevel || !g.greenLevel) return;
  const uint8_t* start = sp->frameTable[sp->frame];
  if (!start) return;
  int32_t rows = int32_t(ReadU16(start)), columns = int32_t(ReadU16(start + 2));
  // Positions and clip values take part as signed 16-bit numbers.
  const int32_t x = int16_t(sp->x), y = int16_t(sp->y);
  const int32_t cl = int16_t(sp->clipLeft), ct = int16_t(sp->clipTop);
  const int32_t cr = int16_t(sp->clipRight), cb = int16_t(sp->clipBottom);
  int32_t left = x - (columns >> 1), top = y - (rows >> 1);
  if (left + columns <= cl || left >= cr || top + rows <= ct || top >= cb) return;
  const uint8_t* p = start + 4;
  const int32_t bottomEnd = top + rows, rightEnd = left + columns;
  if (top < ct) {
    for (int32_t i = 0; i < ct - top; ++i) p = SkipRow(p);
    rows -= ct - top;
    top = ct;
  }
  if (bottomEnd > cb) rows -= bottomEnd - cb;
  int32_t skip = 0;
  if (left < cl) {
    skip = cl - left;
    columns -= skip;
    left = cl;
  }
  if (rightEnd > cr) columns -= rightEnd - cr;
  if (rows <= 0 || columns <= 0) return;
  const int32_t threshold = 255 - sp->intensity + sp->bias;
  switch (sp->mode) {
    case 0: Spans<0>(p, start, rows, top, left, skip, columns, threshold, g); break;
    case 1: Spans<1>(p, start, rows, top, left, skip, columns, threshold, g); break;
    default: Spans<2>(p, start, rows, top, left, skip, columns, threshold, g); break;
  }
}
