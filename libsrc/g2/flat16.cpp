// The flat 16-bit driver: 5-5-5 or 5-6-5 colour canvases (type 3).
#include <algorithm>

#include "g2/flat.h"
#include "g2/flat_internal.h"
#include "g2/rsd.h"
#include "g2/ops.h"

namespace g2i {
namespace {

// ---- pixels ----

template <int F>
void plot16(uint32_t colour, int x, int y) {
  const gr_canvas& c = cv();
  uint8_t* p = px16(c, x, y);
  st16(p, pix16<F>(colour, ld16(p), c));
}
template <int F>
void plot16_index(uint32_t index, int x, int y) {
  const gr_canvas& c = cv();
  const uint16_t* ctab = g2().cur_colour_table;
  if (!ctab) return;  // no colour table chosen yet: nothing to convert with
  uint8_t* p = px16(c, x, y);
  st16(p, pix16_index<F>(index, ld16(p), c, ctab));
}
void plot_none(uint32_t, int, int) {}
constexpr gr_pixel_fn kPlot16[5] = {plot16<0>, plot16<1>, plot16<2>, plot16<3>, plot16<4>};
constexpr gr_pixel_fn kPlot16Index[5] = {plot16_index<0>, plot16_index<1>, plot16_index<2>, plot16_index<3>,
                                         plot16_index<4>};

gr_pixel_fn get_plot16() {
  const int32_t f = cv().fill;
  return fill_ok(f) ? kPlot16[f] : plot_none;
}
void plot16_dispatch(uint32_t colour, int x, int y) { get_plot16()(colour, x, y); }
gr_pixel_fn get_plot16_index() {
  const int32_t f = cv().fill;
  return fill_ok(f) ? kPlot16Index[f] : plot_none;
}
void plot16_index_dispatch(uint32_t colour, int x, int y) { get_plot16_index()(colour, x, y); }

uint32_t shade16(fix level, uint32_t colour) {
  const G2State& s = g2();
  const auto* t = static_cast<const uint16_t*>(s.shade_table);
  if (!t) return colour;
  const int row = std::clamp(level >> 16, 0, std::max(0, s.shade_levels - 1));
  return halves(t + row * 512, colour);
}
uint32_t shade16_index(fix level, uint32_t index) {
  const uint16_t* ctab = g2().cur_colour_table;
  return shade16(level, ctab ? ctab[index & 0xFF] : index);
}
gr_shade_fn get_shade16() { return shade16; }
gr_shade_fn get_shade16_index() { return shade16_index; }

uint32_t read16(int x, int y) { return ld16(px16(cv(), x, y)); }
uint32_t read16_index(int x, int y) {
  const uint8_t* inv = g2().inverse_pal;
  if (!inv) return 0;
  const uint32_t v = read16(x, y);
  // The inverse palette is indexed red | green << 5 | blue << 10 with five bits
  // each; pixels keep blue low, and 5-6-5 green has one bit more.
  uint32_t r, g, b;
  if (gr_screen_is_565()) {
    r = v >> 11;
    g = (v >> 6) & 31;
  } else {
    r = (v >> 10) & 31;
    g = (v >> 5) & 31;
  }
  b = v & 31;
  return inv[r | g << 5 | b << 10];
}
gr_read_fn get_read16() { return read16; }
gr_read_fn get_read16_index() { return read16_index; }

// ---- lines ----

template <int F>
void hline16(int x0, int y, int x1) {
  if (x1 < x0) return;
  const gr_canvas& c = cv();
  uint8_t* p = px16(c, x0, y);
  const int n = x1 - x0 + 1;
  if constexpr (F == FILL_XOR || F == FILL_BLEND) {
    if (F == FILL_BLEND && !blend16(c.colour)) {
      fill16(p, n, static_cast<uint16_t>(c.colour));
      return;
    }
    for (int i = 0; i < n; ++i) st16(p + 2 * i, pix16<F>(c.colour, ld16(p + 2 * i), c));
  } else {
    if (F == FILL_REMAP && !c.fill_param) return;
    fill16(p, n, pix16<F>(c.colour, 0, c));
  }
}
void hline_none(int, int, int) {}
constexpr gr_hline_fn kHline16[5] = {hline16<0>, hline16<1>, hline16<2>, hline16<3>, hline16<4>};
gr_hline_fn get_hline16() {
  const int32_t f = cv().fill;
  return fill_ok(f) ? kHline16[f] : hline_none;
}
void hline16_dispatch(int x0, int y, int x1) { get_hline16()(x0, y, x1); }

// The vertical line plots the canvas colour through the native plot.
void vline16(int x, int y0, int y1) {
  const gr_pixel_fn plot = get_plot16();
  const uint32_t colour = cv().colour;
  for (int y = y0; y <= y1; ++y) plot(colour, x, y);
}
gr_vline_fn get_vline16() { return vline16; }

// ---- blits ----

gr_blit_fn g_blit16[GR_BLIT_ENTRIES];

// 8-bit source, converted through the colour table of its align slot.
template <int F, bool T>
void blit16_flat8(const gr_bitmap* bm, int x, int y) {
  G2State& s = g2();
  const uint16_t* ctab = s.colour_tables[bm->align];
  if (!ctab) return;
  s.cur_colour_table = ctab;
  const gr_canvas& c = cv();
  if constexpr (F == FILL_COPY || F == FILL_REMAP) {
    const auto* remap = reinterpret_cast<const uint16_t*>(c.fill_param);
    if (F == FILL_REMAP && !remap) return;
    each8(bm, x, y, 2, [=](uint8_t src, uint8_t* d) {
      if (T && !src) return;
      const uint16_t v = ctab[src];
      st16(d, F == FILL_REMAP ? halves(remap, v) : v);
    });
  } else {
    each8(bm, x, y, 2, [&c, ctab](uint8_t src, uint8_t* d) {
      if (!T || src) st16(d, pix16_index<F>(src, ld16(d), c, ctab));
    });
  }
}

// 16-bit source; the transparent key replaces colour 0.
template <int F, bool T>
void blit16_flat16(const gr_bitmap* bm, int x, int y) {
  const gr_canvas& c = cv();
  const uint16_t key = g2().key16;
  if constexpr (F == FILL_COPY && !T) {
    for (int j = 0; j < bm->h; ++j)
      std::memmove(px16(c, x, y + j), row_ptr(*bm, j), static_cast<size_t>(bm->w) * 2);
  } else {
    each16(bm, x, y, [&c, key](uint16_t src, uint8_t* d) {
      if (T && src == key) return;
      st16(d, pix16<F>(src, ld16(d), c));
    });
  }
}

// 1-bit source.
template <int F, bool T>
void blit16_mono(const gr_bitmap* bm, int x, int y) {
  const gr_canvas& c = cv();
  if constexpr (F == FILL_COPY || F == FILL_REMAP || F == FILL_SOLID) {
    if (F == FILL_REMAP && !c.fill_param) return;
    const uint16_t fg = pix16<F>(c.colour, 0, c), bg = pix16<F>(c.back_colour, 0, c);
    each_bit(bm, x, y, 2, [=](bool set, uint8_t* d) {
      if (set) st16(d, fg);
      else if (!T) st16(d, bg);
    });
  } else {
    const uint16_t* ctab = g2().cur_colour_table;
    if (!ctab) return;
    each_bit(bm, x, y, 2, [&c, ctab](bool set, uint8_t* d) {
      if (set) st16(d, pix16_index<F>(c.colour, ld16(d), c, ctab));
      else if (!T) st16(d, pix16_index<F>(c.back_colour, ld16(d), c, ctab));
    });
  }
}

template <int F>
void fill16_entries(gr_blit_fn* t) {
  t[gr_blit_index(BMT_FLAT8, F, 0)] = blit16_flat8<F, false>;
  t[gr_blit_index(BMT_FLAT8, F, 1)] = blit16_flat8<F, true>;
  t[gr_blit_index(BMT_FLAT16, F, 0)] = blit16_flat16<F, false>;
  t[gr_blit_index(BMT_FLAT16, F, 1)] = blit16_flat16<F, true>;
  t[gr_blit_index(BMT_MONO, F, 0)] = blit16_mono<F, false>;
  t[gr_blit_index(BMT_MONO, F, 1)] = blit16_mono<F, true>;
}

gr_blit_fn get_blitter16(const gr_bitmap* bm) {
  const int32_t f = cv().fill;
  if (!fill_ok(f) || bm->type >= BMT_TYPES) return nothing_blit;
  return blit_table16()[gr_blit_index(bm->type, f, bm->flags)];
}
void blit16_dispatch(const gr_bitmap* bm, int x, int y) { get_blitter16(bm)(bm, x, y); }

// ---- scaled blits: every texel through the palette-index plot ----

template <int F, bool T>
void scale_row16(const gr_bitmap* bm, int y, int x, int n, fix u, fix v, fix du) {
  const gr_canvas& c = cv();
  const uint16_t* ctab = g2().cur_colour_table;
  uint8_t* d = px16(c, x, y);
  for (int i = 0; i < n; ++i, u += du, d += 2) {
    const uint8_t s = *texel_ptr(bm, u, v, 1);
    if (T && !s) continue;
    st16(d, pix16_index<F>(s, ld16(d), c, ctab));
  }
}

template <int F>
constexpr ScaleRowFn pick_row16(bool t) {
  return t ? scale_row16<F, true> : scale_row16<F, false>;
}

ScaleRowFn row16_for(const gr_bitmap* bm) {
  if (bm->type != BMT_FLAT8) return nullptr;
  G2State& s = g2();
  const uint16_t* ctab = s.colour_tables[bm->align];
  if (!ctab) return nullptr;
  s.cur_colour_table = ctab;
  const bool t = (bm->flags & BMF_TRANS) != 0;
  switch (cv().fill) {
    case 0: return pick_row16<0>(t);
    case 1: return pick_row16<1>(t);
    case 2: return pick_row16<2>(t);
    case 3: return pick_row16<3>(t);
    case 4: return pick_row16<4>(t);
    default: return nullptr;
  }
}

}  // namespace

gr_blit_fn* blit_table16() {
  static bool ready = [] {
    init_flat16_blits(g_blit16);
    return true;
  }();
  (void)ready;
  return g_blit16;
}

void init_flat16_blits(gr_blit_fn* t) {
  for (int i = 0; i < GR_BLIT_ENTRIES; ++i) t[i] = nothing_blit;
  fill16_entries<0>(t);
  fill16_entries<1>(t);
  fill16_entries<2>(t);
  fill16_entries<3>(t);
  fill16_entries<4>(t);
  rsd_fill_blits16(t);
}

// Lines as runs: a row of an x-major line or a column of a y-major one goes
// through the canvas's line routine; a 45-degree line is plotted pixel by pixel.
void line16_any(const gr_point_fix* p0, const gr_point_fix* p1) {
  const gr_canvas_ops* ops = g2().cur_ops;
  const uint32_t r0x = static_cast<uint32_t>(p0->x) + 0x8000u, r0y = static_cast<uint32_t>(p0->y) + 0x8000u;
  const uint32_t r1x = static_cast<uint32_t>(p1->x) + 0x8000u, r1y = static_cast<uint32_t>(p1->y) + 0x8000u;
  const int x0 = static_cast<int32_t>(r0x) >> 16, y0 = static_cast<int32_t>(r0y) >> 16;
  const int x1 = static_cast<int32_t>(r1x) >> 16, y1 = static_cast<int32_t>(r1y) >> 16;
  if (y0 == y1) {
    ops->hline(std::min(x0, x1), y0, std::max(x0, x1));
    return;
  }
  const int dx = x1 - x0, dy = y1 - y0;
  const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  if (adx == ady) {
    const gr_pixel_fn plot = ops->get_plot();
    const uint32_t colour = cv().colour;
    const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    for (int i = 0; i <= adx; ++i) plot(colour, x0 + i * sx, y0 + i * sy);
    return;
  }
  if (ady < adx) {
    const bool swap = x1 < x0;
    const int sx = swap ? x1 : x0, sy = swap ? y1 : y0;
    const uint32_t frac = (swap ? r1y : r0y) & 0xFFFF;
    const int32_t slope = static_cast<int32_t>((static_cast<int64_t>(swap ? -dy : dy) * 65536) / adx);
    int32_t pos = static_cast<int32_t>((static_cast<uint32_t>(sy) << 16) | frac);
    const gr_hline_fn hline = ops->get_hline();
    int run_start = sx, run_y = pos >> 16;
    for (int i = 1; i <= adx; ++i) {
      pos += slope;
      if ((pos >> 16) != run_y) {
        hline(run_start, run_y, sx + i - 1);
        run_start = sx + i;
        run_y = pos >> 16;
      }
    }
    hline(run_start, run_y, sx + adx);
  } else {
    const bool swap = y1 < y0;
    const int sx = swap ? x1 : x0, sy = swap ? y1 : y0;
    const uint32_t frac = (swap ? r1x : r0x) & 0xFFFF;
    const int32_t slope = static_cast<int32_t>((static_cast<int64_t>(swap ? -dx : dx) * 65536) / ady);
    int32_t pos = static_cast<int32_t>((static_cast<uint32_t>(sx) << 16) | frac);
    const gr_vline_fn vline = ops->get_vline();
    int run_start = sy, run_x = pos >> 16;
    for (int i = 1; i <= ady; ++i) {
      pos += slope;
      if ((pos >> 16) != run_x) {
        vline(run_x, run_start, sy + i - 1);
        run_start = sy + i;
        run_x = pos >> 16;
      }
    }
    vline(run_x, run_start, sy + ady);
  }
}

gr_line_fn line16_get() { return line16_any; }
void line16_dispatch(const gr_point_fix* p0, const gr_point_fix* p1) {
  if (g2().cur) line16_any(p0, p1);
}

int scale16(const gr_bitmap* bm, int x, int y, int w, int h) {
  gr_bitmap flat;
  if (!rsd_flat_source(&bm, &flat)) return GR_CLIP_NONE;
  return g2().cur ? scale_common(bm, x, y, w, h, false, row16_for(bm)) : 0;
}
int scale16_clipped(const gr_bitmap* bm, int x, int y, int w, int h) {
  gr_bitmap flat;
  if (!rsd_flat_source(&bm, &flat)) return GR_CLIP_NONE;
  return g2().cur ? scale_common(bm, x, y, w, h, true, row16_for(bm)) : GR_CLIP_NONE;
}

}  // namespace g2i

gr_blit_fn* gr_blit_table16() { return g2i::blit_table16(); }

using namespace g2i;

const gr_canvas_ops gr_flat16_canvas_ops = {
    plot16_dispatch, get_plot16,              // 0, 1
    plot16_index_dispatch, get_plot16_index,  // 2, 3
    plot16_dispatch, get_plot16,              // 4, 5
    shade16, get_shade16,                     // 8, 9
    shade16_index, get_shade16_index,         // 10, 11
    shade16, get_shade16,                     // 12, 13
    read16_index, get_read16_index,           // 16, 17
    read16, get_read16,                       // 18, 19
    blit16_dispatch, get_blitter16,           // 22, 23
    hline16_dispatch, get_hline16,            // 24, 25
    vline16, get_vline16,                     // 26, 27
};
