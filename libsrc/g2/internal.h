// Helpers shared by the library's own sources.
#pragma once
#include <cstdint>
#include <cstring>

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

inline bool fill_ok(int32_t f) { return f >= 0 && f <= 4; }

void init_mode_table(gr_mode_info* modes);
void init_prim_table(gr_prim_ops& ops, int which);

}  // namespace g2i
