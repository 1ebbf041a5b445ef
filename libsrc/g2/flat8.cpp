// The flat 8-bit driver: palette-index canvases (type 2).
#include <algorithm>
#include <cstring>

#include "g2/flat_internal.h"
#include "g2/rsd.h"
#include "g2/ops.h"
#include "g2/span.h"

namespace g2i {
namespace {

template <int F>
void plot8(uint32_t colour, int x, int y) {
  const gr_canvas& c = cv();
  uint8_t* p = px8(c, x, y);
  *p = pix8<F>(colour, *p, c);
}
void plot_none(uint32_t, int, int) {}
constexpr gr_pixel_fn kPlot8[5] = {plot8<0>, plot8<1>, plot8<2>, plot8<3>, plot8<4>};

gr_pixel_fn get_plot8() {
  const int32_t f = cv().fill;
  return fill_ok(f) ? kPlot8[f] : plot_none;
}
void plot8_dispatch(uint32_t colour, int x, int y) { get_plot8()(colour, x, y); }
gr_pixel_fn get_plot_none() { return plot_none; }

uint32_t shade8(fix level, uint32_t colour) {
  const G2State& s = g2();
  const auto* t = static_cast<const uint8_t*>(s.shade_table);
  if (!t) return colour;
  // The level picks a row; rows beyond the table are not read.
  const int row = std::clamp(level >> 16, 0, std::max(0, s.shade_levels - 1));
  return t[row * 256 + (colour & 0xFF)];
}
uint32_t shade_none(fix, uint32_t) { return 0; }
gr_shade_fn get_shade8() { return shade8; }
gr_shade_fn get_shade_none() { return shade_none; }

uint32_t read8(int x, int y) { return *px8(cv(), x, y); }
uint32_t read_none(int, int) { return 0; }
gr_read_fn get_read8() { return read8; }
gr_read_fn get_read_none() { return read_none; }

template <int F>
void hline8(int x0, int y, int x1) {
  if (x1 < x0) return;
  const gr_canvas& c = cv();
  uint8_t* p = px8(c, x0, y);
  const int n = x1 - x0 + 1;
  if constexpr (F == FILL_COPY || F == FILL_SOLID) {
    std::memset(p, pix8<F>(c.colour, 0, c), static_cast<size_t>(n));
  } else if constexpr (F == FILL_REMAP) {
    if (const auto* t = reinterpret_cast<const uint8_t*>(c.fill_param))
      std::memset(p, t[c.colour & 0xFF], static_cast<size_t>(n));
  } else {
    for (int i = 0; i < n; ++i) p[i] = pix8<F>(c.colour, p[i], c);
  }
}
void hline_none(int, int, int) {}
constexpr gr_hline_fn kHline8[5] = {hline8<0>, hline8<1>, hline8<2>, hline8<3>, hline8<4>};
gr_hline_fn get_hline8() {
  const int32_t f = cv().fill;
  return fill_ok(f) ? kHline8[f] : hline_none;
}
void hline8_dispatch(int x0, int y, int x1) { get_hline8()(x0, y, x1); }

template <int F>
void vline8(int x, int y0, int y1) {
  const gr_canvas& c = cv();
  for (int y = y0; y <= y1; ++y) {
    uint8_t* p = px8(c, x, y);
    *p = pix8<F>(c.colour, *p, c);
  }
}
void vline_none(int, int, int) {}
constexpr gr_vline_fn kVline8[5] = {vline8<0>, vline8<1>, vline8<2>, vline8<3>, vline8<4>};
gr_vline_fn get_vline8() {
  const int32_t f = cv().fill;
  return fill_ok(f) ? kVline8[f] : vline_none;
}
void vline8_dispatch(int x, int y0, int y1) { get_vline8()(x, y0, y1); }

// ---- blits ----

gr_blit_fn g_blit8[GR_BLIT_ENTRIES];

// 8-bit source.
template <int F, bool T>
void blit8_flat(const gr_bitmap* bm, int x, int y) {
  const gr_canvas& c = cv();
  if constexpr (F == FILL_COPY && !T) {
    for (int j = 0; j < bm->h; ++j)
      std::memmove(px8(c, x, y + j), row_ptr(*bm, j), static_cast<size_t>(bm->w));
  } else if constexpr (F == FILL_COPY) {
    each8(bm, x, y, 1, [](uint8_t s, uint8_t* d) {
      if (s) *d = s;
    });
  } else if constexpr (F == FILL_REMAP) {
    // Both forms remap only non-zero source pixels.
    const auto* t = reinterpret_cast<const uint8_t*>(c.fill_param);
    if (!t) return;
    each8(bm, x, y, 1, [t](uint8_t s, uint8_t* d) {
      if (s) *d = t[s];
    });
  } else if constexpr (F == FILL_SOLID && !T) {
    const uint8_t v = static_cast<uint8_t>(c.fill_param);
    for (int j = 0; j < bm->h; ++j) std::memset(px8(c, x, y + j), v, static_cast<size_t>(bm->w));
  } else {
    each8(bm, x, y, 1, [&c](uint8_t s, uint8_t* d) {
      if (!T || s) *d = pix8<F>(s, *d, c);
    });
  }
}

// 1-bit source: set bits in the colour, clear bits in the back colour.
template <int F, bool T>
void blit8_mono(const gr_bitmap* bm, int x, int y) {
  const gr_canvas& c = cv();
  if constexpr (F == FILL_REMAP) {
    const auto* t = reinterpret_cast<const uint8_t*>(c.fill_param);
    if (!t) return;
    const uint8_t fg = t[c.colour & 0xFF], bg = t[c.back_colour & 0xFF];
    each_bit(bm, x, y, 1, [=](bool set, uint8_t* d) {
      if (set) *d = fg;
      else if (!T) *d = bg;
    });
  } else if constexpr (F == FILL_SOLID) {
    const uint8_t v = static_cast<uint8_t>(c.fill_param);
    each_bit(bm, x, y, 1, [=](bool set, uint8_t* d) {
      if (set || !T) *d = v;
    });
  } else {
    each_bit(bm, x, y, 1, [&c](bool set, uint8_t* d) {
      if (set) *d = pix8<F>(c.colour, *d, c);
      else if (!T) *d = pix8<F>(c.back_colour, *d, c);
    });
  }
}

template <int F>
void put8(gr_blit_fn* t, int type, gr_blit_fn opaque, gr_blit_fn trans) {
  t[gr_blit_index(type, F, 0)] = opaque;
  t[gr_blit_index(type, F, 1)] = trans;
}

template <int F>
void fill8_entries(gr_blit_fn* t) {
  put8<F>(t, BMT_FLAT8, blit8_flat<F, false>, blit8_flat<F, true>);
  put8<F>(t, BMT_MONO, blit8_mono<F, false>, blit8_mono<F, true>);
}

gr_blit_fn get_blitter8(const gr_bitmap* bm) {
  const int32_t f = cv().fill;
  if (!fill_ok(f) || bm->type >= BMT_TYPES) return nothing_blit;
  return blit_table8()[gr_blit_index(bm->type, f, bm->flags)];
}
void blit8_dispatch(const gr_bitmap* bm, int x, int y) { get_blitter8(bm)(bm, x, y); }

}  // namespace

void init_flat8_blits(gr_blit_fn* t) {
  for (int i = 0; i < GR_BLIT_ENTRIES; ++i) t[i] = nothing_blit;
  fill8_entries<0>(t);
  fill8_entries<1>(t);
  fill8_entries<2>(t);
  fill8_entries<3>(t);
  fill8_entries<4>(t);
  rsd_fill_blits8(t);
}

// ---- lines: a 16.16 DDA along the major axis ----

template <int F>
void line8(const gr_point_fix* p0, const gr_point_fix* p1) {
  const gr_canvas& c = cv();
  const uint32_t r0x = static_cast<uint32_t>(p0->x) + 0x8000u, r0y = static_cast<uint32_t>(p0->y) + 0x8000u;
  const uint32_t r1x = static_cast<uint32_t>(p1->x) + 0x8000u, r1y = static_cast<uint32_t>(p1->y) + 0x8000u;
  int x0 = static_cast<int32_t>(r0x) >> 16, y0 = static_cast<int32_t>(r0y) >> 16;
  int x1 = static_cast<int32_t>(r1x) >> 16, y1 = static_cast<int32_t>(r1y) >> 16;
  if (y0 == y1) {
    g2().cur_ops->hline(std::min(x0, x1), y0, std::max(x0, x1));
    return;
  }
  const int dx = x1 - x0, dy = y1 - y0;
  const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  if (ady < adx) {
    const bool swap = x1 < x0;
    const int sx = swap ? x1 : x0, sy = swap ? y1 : y0;
    const uint32_t frac = (swap ? r1y : r0y) & 0xFFFF;
    const int dminor = swap ? -dy : dy;
    const int32_t slope = static_cast<int32_t>((static_cast<int64_t>(dminor) * 65536) / adx);
    int32_t pos = static_cast<int32_t>((static_cast<uint32_t>(sy) << 16) | frac);
    for (int i = 0; i <= adx; ++i, pos += slope) {
      uint8_t* p = px8(c, sx + i, pos >> 16);
      *p = pix8<F>(c.colour, *p, c);
    }
  } else {
    const bool swap = y1 < y0;
    const int sx = swap ? x1 : x0, sy = swap ? y1 : y0;
    const uint32_t frac = (swap ? r1x : r0x) & 0xFFFF;
    const int dminor = swap ? -dx : dx;
    const int32_t slope = static_cast<int32_t>((static_cast<int64_t>(dminor) * 65536) / ady);
    int32_t pos = static_cast<int32_t>((static_cast<uint32_t>(sx) << 16) | frac);
    for (int i = 0; i <= ady; ++i, pos += slope) {
      uint8_t* p = px8(c, pos >> 16, sy + i);
      *p = pix8<F>(c.colour, *p, c);
    }
  }
}
void line_none(const gr_point_fix*, const gr_point_fix*) {}
constexpr gr_line_fn kLine8[5] = {line8<0>, line8<1>, line8<2>, line8<3>, line8<4>};
gr_line_fn line8_get() {
  const int32_t f = cv().fill;
  return fill_ok(f) ? kLine8[f] : line_none;
}
void line8_dispatch(const gr_point_fix* p0, const gr_point_fix* p1) {
  if (g2().cur) line8_get()(p0, p1);
}

// ---- scaled blits ----

namespace {

template <int F, bool T>
void scale_row8(const gr_bitmap* bm, int y, int x, int n, fix u, fix v, fix du) {
  const gr_canvas& c = cv();
  uint8_t* d = px8(c, x, y);
  const uint8_t* remap = reinterpret_cast<const uint8_t*>(c.fill_param);
  if (F == FILL_REMAP && !remap) return;
  if constexpr (F == FILL_COPY || F == FILL_REMAP) {
    // Copies and remaps of 8-bit rows run through the stepping loops.
    gr_step_loop loop;
    gr_step_prepare(&loop, bm, du, 0, remap);
    if constexpr (F == FILL_COPY) (T ? gr_step_copy_trans : gr_step_copy)(d, n, u, v, &loop);
    else (T ? gr_step_remap_trans : gr_step_remap)(d, n, u, v, &loop);
    return;
  }
  for (int i = 0; i < n; ++i, u += du) {
    const uint8_t s = *texel_ptr(bm, u, v, 1);
    if (T && !s) continue;
    if constexpr (F == FILL_COPY) d[i] = s;
    else if constexpr (F == FILL_REMAP) d[i] = remap[s];
    else d[i] = pix8<F>(s, d[i], c);
  }
}

using ScaleRow = void (*)(const gr_bitmap*, int, int, int, fix, fix, fix);

template <int F>
constexpr ScaleRow pick_row8(bool t) {
  return t ? scale_row8<F, true> : scale_row8<F, false>;
}

ScaleRow row8_for(const gr_bitmap* bm) {
  if (bm->type != BMT_FLAT8) return nullptr;  // sprites are converted first
  const bool t = (bm->flags & BMF_TRANS) != 0;
  switch (cv().fill) {
    case 0: return pick_row8<0>(t);
    case 1: return pick_row8<1>(t);
    case 2: return pick_row8<2>(t);
    case 3: return pick_row8<3>(t);
    case 4: return pick_row8<4>(t);
    default: return nullptr;
  }
}

}  // namespace

// Shared by both depths: sets up the steps, clips, and runs the row routine.
int scale_common(const gr_bitmap* bm, int x, int y, int w, int h, bool clipped,
                 void (*row)(const gr_bitmap*, int, int, int, fix, fix, fix)) {
  if (w == 0 || h <= 0 || !g2().cur) return clipped ? GR_CLIP_NONE : 0;
  const fix du = FixDiv(fix_from_int(bm->w), fix_from_int(w));
  const fix dv = FixDiv(fix_from_int(bm->h), fix_from_int(h));
  fix u0 = w < 0 ? fix_from_int(bm->w) - 1 : 0;
  fix v0 = 0;
  int n = w < 0 ? -w : w;
  int rows = h;
  if (clipped) {
    const gr_canvas& c = cv();
    const int l = clip_l(c), t = clip_t(c), r = clip_r(c), b = clip_b(c);
    if (x >= r || y >= b || x + n <= l || y + rows <= t) return GR_CLIP_NONE;
    if (x < l) {
      u0 = static_cast<fix>(u0 + static_cast<int64_t>(du) * (l - x));
      n -= l - x;
      x = l;
    }
    if (y < t) {
      v0 = static_cast<fix>(v0 + static_cast<int64_t>(dv) * (t - y));
      rows -= t - y;
      y = t;
    }
    n = std::min(n, r - x);
    rows = std::min(rows, b - y);
  }
  if (!row) return 0;
  fix v = v0;
  for (int j = 0; j < rows; ++j, v += dv) row(bm, y + j, x, n, u0, v, du);
  return 0;
}

int scale8(const gr_bitmap* bm, int x, int y, int w, int h) {
  gr_bitmap flat;
  if (!rsd_flat_source(&bm, &flat)) return GR_CLIP_NONE;
  return g2().cur ? scale_common(bm, x, y, w, h, false, row8_for(bm)) : 0;
}
int scale8_clipped(const gr_bitmap* bm, int x, int y, int w, int h) {
  gr_bitmap flat;
  if (!rsd_flat_source(&bm, &flat)) return GR_CLIP_NONE;
  return g2().cur ? scale_common(bm, x, y, w, h, true, row8_for(bm)) : GR_CLIP_NONE;
}

gr_blit_fn* blit_table8() {
  static bool ready = [] {
    init_flat8_blits(g_blit8);
    return true;
  }();
  (void)ready;
  return g_blit8;
}

}  // namespace g2i

gr_blit_fn* gr_blit_table8() { return g2i::blit_table8(); }

using namespace g2i;

const gr_canvas_ops gr_flat8_canvas_ops = {
    plot8_dispatch, get_plot8,       // 0, 1
    plot8_dispatch, get_plot8,       // 2, 3: indices are native here
    plot_none, get_plot_none,        // 4, 5
    shade8, get_shade8,              // 8, 9
    shade8, get_shade8,              // 10, 11
    shade_none, get_shade_none,      // 12, 13
    read8, get_read8,                // 16, 17
    read_none, get_read_none,        // 18, 19
    blit8_dispatch, get_blitter8,    // 22, 23
    hline8_dispatch, get_hline8,     // 24, 25
    vline8_dispatch, get_vline8,     // 26, 27
};
