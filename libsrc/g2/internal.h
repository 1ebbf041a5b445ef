// Helpers shared by the library's own sources.
#pragma once
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "g2/state.h"

namespace g2i {

inline int clip_l(const gr_canvas& c) { return c.clip.left >> 16; }
inline int clip_t(const gr_canvas& c) { return c.clip.top >> 16; }
inline int clip_r(const gr_canvas& c) { return c.clip.right >> 16; }
inline int clip_b(const gr_canvas& c) { return c.clip.bottom >> 16; }

inline uint8_t* row_ptr(const gr_bitmap& b, int y) { return b.bits + static_cast<ptrdiff_t>(y) * b.row; }

// 16-bit pixels through memcpy: buffers need not be 2-byte aligned.
inline uint16_t ld16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void st16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// A run of n pixels of one 16-bit value. Pixel pairs go out as 32-bit words
// (the C library's wide fill, as fast as memset) once the run is 4-byte
// aligned; an odd pixel at either end is stored alone. Odd addresses, rare,
// take the pixel loop.
static_assert(sizeof(wchar_t) == 4, "pixel pairs are stored as 32-bit wide characters");
inline void fill16(uint8_t* p, int n, uint16_t v) {
  if (n >= 8 && !(reinterpret_cast<uintptr_t>(p) & 1)) {
    if (reinterpret_cast<uintptr_t>(p) & 2) {
      st16(p, v);
      p += 2;
      --n;
    }
    const uint32_t pair = v | static_cast<uint32_t>(v) << 16;
    std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(pair), static_cast<size_t>(n / 2));
    if (n & 1) st16(p + 2 * (n - 1), v);
    return;
  }
  for (int i = 0; i < n; ++i) st16(p + 2 * i, v);
}

inline bool fill_ok(int32_t f) { return f >= 0 && f <= 4; }

void init_mode_table(gr_mode_info* modes);
void init_prim_table(gr_prim_ops& ops, int which);

}  // namespace g2i
