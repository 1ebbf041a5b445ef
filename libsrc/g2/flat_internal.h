// Per-pixel rules of the fill modes, shared by the flat 8- and 16-bit drivers.
#pragma once
#include <cstdint>

#include "g2/internal.h"

namespace g2i {

inline gr_canvas& cv() { return *g2().cur; }

inline const uint8_t* blend8(uint32_t colour) {
  return colour <= 255 ? static_cast<const uint8_t*>(g2().blend[colour]) : nullptr;
}
inline const uint16_t* blend16(uint32_t colour) {
  return colour <= 255 ? static_cast<const uint16_t*>(g2().blend[colour]) : nullptr;
}
inline uint16_t halves(const uint16_t* t, uint32_t v) {
  return static_cast<uint16_t>(t[v & 0xFF] + t[256 + ((v >> 8) & 0xFF)]);
}

// 8-bit pixel := f(colour, old) for fill F. A remap fill without a table
// leaves the pixel alone.
template <int F>
inline uint8_t pix8(uint32_t colour, uint8_t old, const gr_canvas& c) {
  if constexpr (F == FILL_COPY) {
    return static_cast<uint8_t>(colour);
  } else if constexpr (F == FILL_REMAP) {
    const auto* t = reinterpret_cast<const uint8_t*>(c.fill_param);
    return t ? t[colour & 0xFF] : old;
  } else if constexpr (F == FILL_XOR) {
    return static_cast<uint8_t>(old ^ colour);
  } else if constexpr (F == FILL_BLEND) {
    const uint8_t* b = blend8(colour);
    return b ? b[old] : static_cast<uint8_t>(colour);
  } else {
    return static_cast<uint8_t>(c.fill_param);
  }
}

// 16-bit pixel := f(native colour, old) for fill F.
template <int F>
inline uint16_t pix16(uint32_t colour, uint16_t old, const gr_canvas& c) {
  if constexpr (F == FILL_COPY) {
    return static_cast<uint16_t>(colour);
  } else if constexpr (F == FILL_REMAP) {
    const auto* t = reinterpret_cast<const uint16_t*>(c.fill_param);
    return t ? halves(t, colour) : old;
  } else if constexpr (F == FILL_XOR) {
    return static_cast<uint16_t>(old ^ colour);
  } else if constexpr (F == FILL_BLEND) {
    const uint16_t* b = blend16(colour);
    return b ? halves(b, old) : static_cast<uint16_t>(colour);
  } else {
    return static_cast<uint16_t>(c.fill_param);
  }
}

// 16-bit pixel := f(palette index, old) through the colour table.
template <int F>
inline uint16_t pix16_index(uint32_t index, uint16_t old, const gr_canvas& c, const uint16_t* ctab) {
  const uint16_t v = ctab[index & 0xFF];
  if constexpr (F == FILL_BLEND) {
    const uint16_t* b = blend16(index);
    return b ? halves(b, old) : v;
  } else {
    return pix16<F>(v, old, c);
  }
}

inline uint8_t* px8(const gr_canvas& c, int x, int y) { return row_ptr(c.bm, y) + x; }
inline uint8_t* px16(const gr_canvas& c, int x, int y) { return row_ptr(c.bm, y) + 2 * x; }

// Walkers over a bitmap drawn whole at (x, y) on the current canvas.
template <class Fn>  // fn(src byte, dst pointer)
inline void each8(const gr_bitmap* bm, int x, int y, int dst_bpp, Fn fn) {
  const gr_canvas& c = cv();
  for (int j = 0; j < bm->h; ++j) {
    const uint8_t* s = row_ptr(*bm, j);
    uint8_t* d = row_ptr(c.bm, y + j) + x * dst_bpp;
    for (int i = 0; i < bm->w; ++i, d += dst_bpp) fn(s[i], d);
  }
}

template <class Fn>  // fn(bit set, dst pointer)
inline void each_bit(const gr_bitmap* bm, int x, int y, int dst_bpp, Fn fn) {
  const gr_canvas& c = cv();
  for (int j = 0; j < bm->h; ++j) {
    const uint8_t* s = row_ptr(*bm, j);
    uint8_t* d = row_ptr(c.bm, y + j) + x * dst_bpp;
    for (int i = 0; i < bm->w; ++i, d += dst_bpp) {
      const int b = bm->align + i;
      fn((s[b >> 3] & (0x80 >> (b & 7))) != 0, d);
    }
  }
}

template <class Fn>  // fn(src value, dst pointer)
inline void each16(const gr_bitmap* bm, int x, int y, Fn fn) {
  const gr_canvas& c = cv();
  for (int j = 0; j < bm->h; ++j) {
    const uint8_t* s = row_ptr(*bm, j);
    uint8_t* d = row_ptr(c.bm, y + j) + 2 * x;
    for (int i = 0; i < bm->w; ++i, d += 2) fn(ld16(s + 2 * i), d);
  }
}

// Texel of a scaled or textured row: the first texel when (u, v) lies beyond
// the bitmap.
inline const uint8_t* texel_ptr(const gr_bitmap* bm, fix u, fix v, int bpp) {
  const int tu = u >> 16, tv = v >> 16;
  if (tu < 0 || tv < 0 || tu >= bm->w || tv >= bm->h) return bm->bits;
  return row_ptr(*bm, tv) + tu * bpp;
}

void nothing_blit(const gr_bitmap*, int, int);
gr_blit_fn* blit_table8();
gr_blit_fn* blit_table16();
using ScaleRowFn = void (*)(const gr_bitmap* bm, int y, int x, int n, fix u, fix v, fix du);
int scale_common(const gr_bitmap* bm, int x, int y, int w, int h, bool clipped, ScaleRowFn row);
void init_flat8_blits(gr_blit_fn* table);
void init_flat16_blits(gr_blit_fn* table);
void line8_dispatch(const gr_point_fix* p0, const gr_point_fix* p1);
gr_line_fn line8_get();
void line16_dispatch(const gr_point_fix* p0, const gr_point_fix* p1);
gr_line_fn line16_get();
int scale8(const gr_bitmap* bm, int x, int y, int w, int h);
int scale8_clipped(const gr_bitmap* bm, int x, int y, int w, int h);
int scale16(const gr_bitmap* bm, int x, int y, int w, int h);
int scale16_clipped(const gr_bitmap* bm, int x, int y, int w, int h);

}  // namespace g2i
