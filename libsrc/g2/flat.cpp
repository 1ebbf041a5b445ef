// Shared parts of the flat drivers: the empty table, table selection, the
// clipping blitters, the primitive tables and the blend tables.
#include <algorithm>
#include <cmath>

#include "g2/flat.h"
#include "g2/flat_internal.h"
#include "g2/ops.h"
#include "g2/palette.h"
#include "g2/rsd.h"
#include "g2/span.h"

namespace g2i {

void nothing_blit(const gr_bitmap*, int, int) {}

namespace {

void n_plot(uint32_t, int, int) {}
gr_pixel_fn n_get_plot() { return n_plot; }
uint32_t n_shade(fix, uint32_t) { return 0; }
gr_shade_fn n_get_shade() { return n_shade; }
uint32_t n_read(int, int) { return 0; }
gr_read_fn n_get_read() { return n_read; }
gr_blit_fn n_get_blitter(const gr_bitmap*) { return nothing_blit; }
void n_line(int, int, int) {}
gr_hline_fn n_get_line() { return n_line; }
gr_vline_fn n_get_vline() { return n_line; }

// Clipping blitter: trims a copy of the header to the clip rectangle in the
// unit of the bitmap's format and draws what is left.
void clip_blit_any(const gr_bitmap* bm, int x, int y, int outcode, gr_blit_fn blitter) {
  const gr_canvas& c = cv();
  gr_bitmap b = *bm;
  int cut_l = 0, cut_t = 0;
  if (outcode & GR_CLIP_LEFT) cut_l = clip_l(c) - x;
  if (outcode & GR_CLIP_TOP) cut_t = clip_t(c) - y;
  const int nx = x + cut_l, ny = y + cut_t;
  int w = b.w - cut_l, h = b.h - cut_t;
  if (outcode & GR_CLIP_RIGHT) w = std::min(w, clip_r(c) - nx);
  if (outcode & GR_CLIP_BOTTOM) h = std::min(h, clip_b(c) - ny);
  if (w <= 0 || h <= 0) return;
  b.bits += static_cast<ptrdiff_t>(cut_t) * b.row;
  switch (b.type) {
    case BMT_PLANAR: {
      const int a = cut_l + b.align;
      b.align = static_cast<uint8_t>(a & 3);
      b.bits += a >> 2;
      break;
    }
    case BMT_MONO: {
      const int a = cut_l + b.align;
      b.align = static_cast<uint8_t>(a & 7);
      b.bits += a >> 3;
      break;
    }
    case BMT_FLAT16: b.bits += 2 * cut_l; break;
    default: b.bits += cut_l; break;
  }
  b.w = static_cast<int16_t>(w);
  b.h = static_cast<int16_t>(h);
  blitter(&b, nx, ny);
}

}  // namespace

void init_prim_table(gr_prim_ops& p, int which) {
  if (which == GR_PRIM_FLAT8) {
    p.line = line8_dispatch;
    p.get_line = line8_get;
    p.scale_bitmap = scale8;
    p.scale_bitmap_clipped = scale8_clipped;
    p.get_scale_bitmap = [] { return gr_scale_fn{scale8}; };
    p.get_scale_bitmap_clipped = [] { return gr_scale_fn{scale8_clipped}; };
  } else {
    p.line = line16_dispatch;
    p.get_line = line16_get;
    p.scale_bitmap = scale16;
    p.scale_bitmap_clipped = scale16_clipped;
    p.get_scale_bitmap = [] { return gr_scale_fn{scale16}; };
    p.get_scale_bitmap_clipped = [] { return gr_scale_fn{scale16_clipped}; };
  }
}

}  // namespace g2i

using namespace g2i;

const gr_canvas_ops gr_null_canvas_ops = {
    n_plot, n_get_plot, n_plot, n_get_plot, n_plot, n_get_plot,
    n_shade, n_get_shade, n_shade, n_get_shade, n_shade, n_get_shade,
    n_read, n_get_read, n_read, n_get_read,
    nothing_blit, n_get_blitter,
    n_line, n_get_line, n_line, n_get_vline,
};

void gr_set_canvas_ops_table(int kind, const gr_canvas_ops* ops) {
  if (kind < 0 || kind >= GR_OPS_KINDS) return;
  g2().canvas_tables[kind] = ops;
}

gr_prim_ops& gr_prim_table(int which) {
  if (which < 0 || which >= GR_PRIM_KINDS) which = GR_PRIM_DEFAULT;
  return g2().prim[which];
}

void gr_init_prim_tables() {
  for (int k = 0; k < GR_PRIM_KINDS; ++k) {
    init_prim_table(g2().prim[k], k);
    gr_span_fill_prim_table(g2().prim[k], k);
  }
}

int gr_prim_kind_for_type(int type) {
  if (type == BMT_FLAT8) return GR_PRIM_FLAT8;
  if (type == BMT_FLAT16) return GR_PRIM_FLAT16;
  return GR_PRIM_DEFAULT;
}

const gr_prim_ops* gr_get_prim_ops() { return g2().cur_prim; }
void gr_set_prim_ops(const gr_prim_ops* ops) { g2().cur_prim = ops ? ops : &g2().prim[GR_PRIM_DEFAULT]; }

gr_clip_blit_fn gr_clip_blitter(int type) {
  switch (type) {
    case BMT_PLANAR: case BMT_MONO: case BMT_FLAT8: case BMT_FLAT16:
    case BMT_SCREEN8: case BMT_TRANS8:
      return clip_blit_any;
    case BMT_RSPRITE:
      return rsd_clip_blit;
    default:
      // 24-bit and screen kinds draw nothing when cut.
      return nullptr;
  }
}

void gr_set_blend_table(int colour, const void* table) {
  if (colour < 0 || colour > 255) return;
  g2().blend[colour] = table;
}
const void* gr_get_blend_table(int colour) { return colour < 0 || colour > 255 ? nullptr : g2().blend[colour]; }

void gr_set_transparent_key16(uint16_t key) { g2().key16 = key; }
uint16_t gr_get_transparent_key16() { return g2().key16; }
const uint16_t* gr_get_cur_color_table() { return g2().cur_colour_table; }
void gr_select_color_table(const uint16_t* table) { g2().cur_colour_table = table; }

bool gr_screen_is_565() { return gr_screen_depth() == 16; }

void gr_make_blend_table8(uint8_t* table, fix weight, uint32_t colour, const uint8_t* palette) {
  const uint8_t* inv = g2().inverse_pal;
  if (!inv) return;
  const int64_t cr = (colour >> 2) & 0xFF, cg = (colour >> 13) & 0xFF, cb = (colour >> 24) & 0xFF;
  const int64_t k = FIX_ONE - static_cast<int64_t>(weight);
  for (int i = 0; i < 256; ++i) {
    const int64_t mr = weight * cr + k * palette[3 * i];
    const int64_t mg = weight * cg + k * palette[3 * i + 1];
    const int64_t mb = weight * cb + k * palette[3 * i + 2];
    const uint32_t idx = static_cast<uint32_t>(((mr >> 19) & 0x1F) | ((mg >> 14) & 0x3E0) | ((mb >> 9) & 0x7C00));
    table[i] = inv[idx];
  }
}

void gr_make_blend_table_hi(uint16_t* table, uint32_t colour, float weight, int format) {
  int g, G, r;
  uint32_t c_red, c_green;
  if (format == GR_FORMAT_555) {
    g = 3, G = 24, r = 10;
    c_red = (colour >> 10) & 31;
    c_green = (colour >> 5) & 31;
  } else if (format == GR_FORMAT_565) {
    g = 7, G = 56, r = 11;
    c_red = (colour >> 11) & 31;
    c_green = (colour >> 5) & 63;
  } else {
    return;
  }
  const float k = std::clamp(1.0f - weight, 0.0f, 1.0f);
  const uint32_t c_blue = colour & 31, c_glow = c_green & 7, c_ghigh = c_green & ~7u;
  // Mixes are kept at or above 0 so that a weight outside 0..1 cannot carry
  // into the neighbouring component.
  auto mix = [&](float a, uint32_t b, int hi) {
    const int v = static_cast<int>(std::trunc(a * k + static_cast<float>(b) * weight));
    return std::clamp(v, 0, hi);
  };
  for (int i = 0; i < 256; ++i) {
    table[i] = static_cast<uint16_t>(mix(static_cast<float>(i & 31), c_blue, 31) +
                                     32 * mix(static_cast<float>((i >> 5) & 7), c_glow, 7));
    const int red_bits = format == GR_FORMAT_555 ? (i & 0x7C) >> 2 : (i & 0xF8) >> 3;
    table[256 + i] = static_cast<uint16_t>(32 * mix(static_cast<float>((i & g) << 3), c_ghigh, G) +
                                           (mix(static_cast<float>(red_bits), c_red, 31) << r));
  }
}

void gr_make_blend_table15(uint16_t* table, uint32_t colour, float weight) {
  gr_make_blend_table_hi(table, colour, weight, GR_FORMAT_555);
}
void gr_make_blend_table16(uint16_t* table, uint32_t colour, float weight) {
  gr_make_blend_table_hi(table, colour, weight, GR_FORMAT_565);
}
