/*
 * Builds bitmap headers and derives sub-bitmaps, screen grabs, mirrored images, mip chains and
 * colour tables. gr_init_bitmap settles type, row length and registration; the allocating
 * functions run it on a probe to learn the memory needed, then on the real header. Mip levels are
 * averaged in palette colours and mapped back to indices. Screen format, current canvas, palettes
 * and the table of colour tables come from the shared g2() state, which must be filled in first.
 */
#include <algorithm>
#include <cstring>

#include "g2/canvas.h"
#include "g2/internal.h"
#include "g2/palette.h"
#include "g2/screen.h"
#include "g2/state.h"

uint8_t gr_screen_bitmap_type(int code) {
  switch (code) {
    case 0: case 4: case 6: case 9: return BMT_FLAT8;
    case 7: return BMT_FLAT16;
    case 8: return BMT_FLAT24;
    // Codes without a case are taken as bitmap types already.
    default: return static_cast<uint8_t>(code);
  }
}

static uint8_t floor_log2(int v) {
  uint8_t l = 0;
  while (v >= 2) {
    v >>= 1;
    ++l;
  }
  return l;
}

static bool is_pow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

static void set_logs(gr_bitmap* bm) {
  bm->wlog = floor_log2(bm->w);
  bm->hlog = floor_log2(bm->h);
  // The flag needs the row in bytes to equal the width too. An 8-bit 64x64 bitmap with row 64 gets
  // it; a 16-bit one has row 128 and does not.
  if (bm->row == (1u << bm->wlog) && is_pow2(bm->w) && is_pow2(bm->h)) bm->flags |= BMF_POW2;
  else bm->flags &= static_cast<uint8_t>(~BMF_POW2);
}

void gr_init_bitmap(gr_bitmap* bm, uint8_t* bits, int type, int flags, int w, int h) {
  G2State& s = g2();
  if (type == BMT_SCREENFMT) type = gr_screen_bitmap_type(s.screen_type);
  bm->bits = bits;
  bm->type = static_cast<uint8_t>(type);
  bm->align = 0;  // 8-bit bitmaps start on colour-table slot 0
  bm->flags = static_cast<uint8_t>(flags);
  bm->surface = 0;
  bm->w = static_cast<int16_t>(w);
  bm->h = static_cast<int16_t>(h);
  int row = 0;
  switch (type) {
    case BMT_PLANAR: case BMT_SCREEN8: case BMT_SCREEN16: case BMT_SCREEN24: case BMT_DEVICE:
      // Screen types ignore the width for their row: they take the row length and type of the
      // current screen.
      row = s.screen_row;
      bm->type = static_cast<uint8_t>(s.screen_type);
      bm->flags |= BMF_SCREEN;
      break;
    // Eight pixels share a byte and a partial byte counts whole, so width 9 needs 2 bytes.
    case BMT_MONO: row = (w + 7) / 8; break;
    case BMT_FLAT8: case BMT_TRANS8: row = w; break;
    case BMT_FLAT16: row = 2 * w; break;
    case BMT_FLAT24: row = 3 * w; break;
    default: row = 0; break;
  }
  bm->row = static_cast<uint16_t>(row);
  set_logs(bm);
  if (gr_register_bitmap(bm)) bm->surface |= BMS_REGISTERED;
}

gr_bitmap* gr_alloc_bitmap(int type, int flags, int w, int h) {
  // Larger sizes would not fit the header's 16-bit width and height.
  if (w < 0 || h < 0 || w > 32767 || h > 32767) return nullptr;
  gr_bitmap probe;
  gr_init_bitmap(&probe, nullptr, type, flags, w, h);
  const size_t pixels = type == BMT_DEVICE ? 0 : static_cast<size_t>(probe.row) * static_cast<size_t>(h);
  auto* bm = static_cast<gr_bitmap*>(gr_malloc(sizeof(gr_bitmap) + pixels));
  if (!bm) return nullptr;
  // Header and pixels share one block, so one free releases both. A device bitmap has no pixels of
  // its own and points at the screen's front buffer.
  uint8_t* bits = type == BMT_DEVICE ? g2().screen.front : reinterpret_cast<uint8_t*>(bm + 1);
  gr_init_bitmap(bm, bits, type, flags, w, h);
  return bm;
}

void gr_free_bitmap(gr_bitmap* bm) {
  if (!bm) return;
  // Unregisters first, while the header is still readable.
  gr_unlock_bitmap(bm);
  gr_free(bm);
}

// The new header shares the source's pixels and row length, so it is valid only as long as they
// are. The rectangle is not clipped.
void gr_make_sub_bitmap(const gr_bitmap* src, gr_bitmap* bm, int x, int y, int w, int h) {
  const gr_bitmap source = *src;  // src and bm may be the same header
  *bm = source;
  bm->surface = 0;
  bm->w = static_cast<int16_t>(w);
  bm->h = static_cast<int16_t>(h);
  uint8_t* p = source.bits ? source.bits + static_cast<ptrdiff_t>(y) * source.row : nullptr;
  switch (source.type) {
    case BMT_PLANAR: {
      // Four pixels share an address. With x plus align 7, the pointer moves 1 byte and align
      // becomes 3.
      const int a = x + source.align;
      bm->align = static_cast<uint8_t>(a & 3);
      if (p) p += a >> 2;
      break;
    }
    case BMT_MONO: {
      // Here eight pixels share a byte: a sum of 13 moves 1 byte and leaves align 5.
      const int a = x + source.align;
      bm->align = static_cast<uint8_t>(a & 7);
      if (p) p += a >> 3;
      break;
    }
    case BMT_FLAT16: case BMT_SCREEN16: if (p) p += 2 * x; break;
    case BMT_FLAT24: case BMT_SCREEN24: if (p) p += 3 * x; break;
    case BMT_RSPRITE: break;
    default:
      if (source.type >= BMT_DEVICE) break;
      if (p) p += x;
      break;
  }
  // These types have no plain pixel address to step through, so the source's pointer is kept.
  bm->bits = source.type == BMT_RSPRITE || source.type >= BMT_DEVICE ? source.bits : p;
  set_logs(bm);
  if ((source.surface & BMS_REGISTERED) && gr_register_bitmap(bm)) bm->surface |= BMS_REGISTERED;
}

void gr_unlock_bitmap(gr_bitmap* bm) {
  if (g2().setup && (bm->surface & BMS_REGISTERED)) gr_unregister_bitmap(bm);
}

void gr_grab_bitmap(gr_bitmap* bm, int x, int y) {
  G2State& s = g2();
  gr_canvas* source = s.cur;
  if (!source) return;
  const gr_canvas saved = s.grab;  // lets the routine nest
  gr_init_canvas_on_bitmap(bm, &s.grab);
  gr_set_canvas(&s.grab);
  gr_bitmap whole = source->bm;
  whole.flags &= static_cast<uint8_t>(~BMF_TRANS);
  // Drawing the whole current canvas at (-x, -y) puts its pixel (x, y) at the bitmap's origin.
  gr_draw_bitmap(&whole, -x, -y);
  gr_set_canvas(source);
  gr_close_canvas(&s.grab);
  s.grab = saved;
}

void gr_mirror_bitmap(gr_bitmap* bm) {
  if (bm->type != BMT_FLAT8 && bm->type != BMT_TRANS8) return;
  for (int y = 0; y < bm->h; ++y) {
    uint8_t* r = g2i::row_ptr(*bm, y);
    // Swaps pairs from both ends; the middle pixel of an odd width stays.
    for (int i = 0; i < bm->w / 2; ++i) std::swap(r[i], r[bm->w - 1 - i]);
  }
}

// ---- mip-maps ----

static int ceil_log2(int v) {
  int l = 0;
  while ((1 << l) < v) ++l;
  return l;
}

// Rounds up: 64x32 gives 7 levels and 65x1 gives 8, where the last repeats 1x1.
int gr_mipmap_levels(int w, int h) { return std::max(ceil_log2(w), ceil_log2(h)) + 1; }

gr_bitmap* gr_make_mipmaps(const uint8_t* pixels, int type, int flags, int w, int h, const uint8_t* palette) {
  if (w <= 0 || h <= 0 || w > 32767 || h > 32767) return nullptr;
  const int n = gr_mipmap_levels(w, h);
  // One block holds all headers followed by all pixels. This measuring loop must halve sizes
  // exactly as the filling loop does, or the block would be too small.
  size_t total = sizeof(gr_bitmap) * static_cast<size_t>(n);
  gr_bitmap probe;
  int lw = w, lh = h;
  for (int i = 0; i < n; ++i) {
    gr_init_bitmap(&probe, nullptr, type, flags, lw, lh);
    total += static_cast<size_t>(probe.row) * static_cast<size_t>(lh);
    lw = std::max(1, lw / 2);
    lh = std::max(1, lh / 2);
  }
  auto* chain = static_cast<gr_bitmap*>(gr_malloc(total));
  if (!chain) return nullptr;
  uint8_t* p = reinterpret_cast<uint8_t*>(chain + n);
  lw = w;
  lh = h;
  for (int i = 0; i < n; ++i) {
    gr_init_bitmap(&chain[i], p, type, flags, lw, lh);
    const size_t bytes = static_cast<size_t>(chain[i].row) * static_cast<size_t>(lh);
    // Each level is reduced from the full-size pixels, not from the level before. Null pixels
    // leave the memory unfilled.
    if (pixels) {
      // Reduction works on palette indices; other formats keep only level 0.
      if (i == 0) std::memcpy(p, pixels, bytes);
      else if (chain[0].type == BMT_FLAT8 || chain[0].type == BMT_TRANS8)
        gr_scale_pixels(p, lw, lh, pixels, w, h, palette);
      else std::memset(p, 0, bytes);
    }
    p += bytes;
    lw = std::max(1, lw / 2);
    lh = std::max(1, lh / 2);
  }
  return chain;
}

int gr_nearest_colour(float r, float g, float b, const uint8_t* palette) {
  int best = 0;
  // Above the largest distance between two byte colours, 3 * 255 * 255 = 195075. Ties keep the
  // lower index.
  float best_d = 196608.0f;
  for (int i = 0; i < 256; ++i) {
    const float dr = r - palette[3 * i], dg = g - palette[3 * i + 1], db = b - palette[3 * i + 2];
    const float d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = i;
      if (d == 0.0f) break;
    }
  }
  return best;
}

void gr_scale_pixels(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh, const uint8_t* palette) {
  if (dw == sw && dh == sh) {
    std::memcpy(dst, src, static_cast<size_t>(dw) * static_cast<size_t>(dh));
    return;
  }
  // A palette from the caller needs the slow nearest-colour search; the current palette has an
  // inverse table.
  const uint8_t* pal = palette ? palette : g2().cur_pal;
  const uint8_t* inv = palette ? nullptr : g2().inverse_pal;
  const int bw = std::max(1, sw / std::max(1, dw)), bh = std::max(1, sh / std::max(1, dh));
  const int count = bw * bh;
  for (int y = 0; y < dh; ++y) {
    int err[3] = {0, 0, 0};
    for (int x = 0; x < dw; ++x) {
      int sum[3] = {0, 0, 0};
      for (int j = 0; j < bh; ++j) {
        const int sy = std::min(sh - 1, y * bh + j);
        for (int i = 0; i < bw; ++i) {
          const int sx = std::min(sw - 1, x * bw + i);
          const uint8_t* e = pal + 3 * src[static_cast<size_t>(sy) * sw + sx];
          for (int k = 0; k < 3; ++k) sum[k] += e[k];
        }
      }
      int avg[3];
      // The carry is kept in units of the box sum. With 4 source pixels, average 101 and chosen
      // value 96, the carry is 20, which adds 5 to the next average. Each row starts without one.
      for (int k = 0; k < 3; ++k) avg[k] = (sum[k] + err[k]) / count;
      int idx;
      if (inv) {
        // Carried errors may push the average out of range; the lookup must not.
        int c[3];
        for (int k = 0; k < 3; ++k) c[k] = std::clamp(avg[k], 0, 255);
        // Five bits per channel with red lowest, so pure red looks up entry 31 and white 32767.
        idx = inv[(c[0] >> 3) | (c[1] >> 3) << 5 | (c[2] >> 3) << 10];
      } else {
        idx = gr_nearest_colour(static_cast<float>(avg[0]), static_cast<float>(avg[1]), static_cast<float>(avg[2]), pal);
      }
      dst[static_cast<size_t>(y) * dw + x] = static_cast<uint8_t>(idx);
      for (int k = 0; k < 3; ++k) err[k] = (avg[k] - pal[3 * idx + k]) * count;
    }
  }
}

// ---- colour tables ----

void gr_fill_pal15_table(uint16_t* t, const uint8_t* rgb) {
  // Packs 5 bits per channel with red highest: (255, 128, 8) becomes 0x7E01.
  for (int i = 0; i < 256; ++i)
    t[i] = static_cast<uint16_t>((rgb[3 * i] / 8) << 10 | (rgb[3 * i + 1] / 8) << 5 | rgb[3 * i + 2] >> 3);
}

void gr_fill_pal16_table(uint16_t* t, const uint8_t* rgb) {
  // Green keeps 6 bits here, so the same colour becomes 0xFC01.
  for (int i = 0; i < 256; ++i)
    t[i] = static_cast<uint16_t>((rgb[3 * i] / 8) << 11 | (rgb[3 * i + 1] / 4) << 5 | rgb[3 * i + 2] >> 3);
}

// The caller owns the table; null means the allocation failed.
uint16_t* gr_make_pal15_table(const uint8_t* rgb) {
  auto* t = static_cast<uint16_t*>(gr_malloc(256 * sizeof(uint16_t)));
  if (t) gr_fill_pal15_table(t, rgb);
  return t;
}

uint16_t* gr_make_pal16_table(const uint8_t* rgb) {
  auto* t = static_cast<uint16_t*>(gr_malloc(256 * sizeof(uint16_t)));
  if (t) gr_fill_pal16_table(t, rgb);
  return t;
}

void gr_set_color_table(const uint16_t* table, int index) {
  if (index < 0 || index > 255) return;
  // Stores only the pointer, so the table must outlive its slot.
  g2().colour_tables[index] = table;
}

const uint16_t* gr_get_color_table(int index) {
  if (index < 0 || index > 255) return nullptr;
  return g2().colour_tables[index];
}
