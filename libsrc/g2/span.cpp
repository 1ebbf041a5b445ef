/*
 * Draws flat, shaded and textured triangles span by span into 8-bit and 16-bit canvases. A set-up
 * function captures the current canvas, fill mode and drawing functions in a gr_poly_state and
 * chooses a span loop for them; gr_draw_triangle then works out the attribute gradients, sorts the
 * vertices and walks the edges, and the chosen loop clips and draws the rows. Set-up must
 * therefore succeed before drawing and be repeated after the canvas or its fill mode changes.
 * Plain flat triangles take a shorter path with the stores inlined. The gr_step functions are
 * separate texture loops, prepared once per gradient.
 */
#include "g2/span.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "g2/flat.h"
#include "g2/internal.h"
#include "g2/palette.h"
#include "g2/state.h"

namespace {

// The shared state handed out by gr_cur_poly. gr_poly_match_ratio works on a local one instead, so
// that measuring does not disturb a prepared polygon.
gr_poly_state g_poly;

// Match counting of gr_poly_match_ratio.
struct MatchCount {
  std::uint32_t opaque = 0, matched = 0;
};
// Kept outside the polygon state and cleared at the start of each measurement, since span_match
// adds to it over all triangles of the polygon.
MatchCount g_match;

// Span functions receive just the walker. The cast back relies on ew being the first member of
// gr_poly_state, and on the walker being part of such a state.
inline gr_poly_state* PS(EdgeWalker* w) { return reinterpret_cast<gr_poly_state*>(w); }

// Adds modulo 2^32. Attributes may run past the 32-bit range on long spans, where plain signed
// addition would be undefined.
inline std::int32_t add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t mul32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// Cuts a span to the canvas clip rectangle, stepping the attributes over the
// pixels cut on the left.  false when nothing is left.
struct Span {
  // After a successful clip_span, n is at least 1 and all n pixels lie on the canvas clip. a[0] is
  // the light level, a[1] and a[2] are u and v, in 16.16.
  int y, x, n;
  std::int32_t a[EDGE_ATTRS];
};
// Right and bottom clip edges are exclusive. With x = 5, count 10 and a clip from 8 to 12, three
// pixels are skipped, the attributes advance by three steps, and four pixels remain from x = 8.
inline bool clip_span(const gr_poly_state* s, const EdgeSpan* sp, Span* out) {
  const gr_canvas* c = s->canvas;
  const std::intptr_t y = sp->row;
  if (y < (c->clip.top >> 16) || y >= (c->clip.bottom >> 16)) return false;
  const int cl = c->clip.left >> 16, cr = c->clip.right >> 16;
  // 64-bit, so that x + n cannot overflow for spans far off the canvas.
  std::int64_t x = sp->x, n = sp->count;
  std::memcpy(out->a, sp->attr, sizeof out->a);
  if (x < cl) {
    const std::int64_t skip = cl - x;
    if (skip >= n) return false;
    // Attributes outside the mask have no loop reading them, so they are copied unstepped.
    for (int i = 0; i < EDGE_ATTRS; ++i)
      if (s->ew.mask & (1u << i)) out->a[i] = add32(out->a[i], mul32(s->ew.dadx[i], static_cast<std::int32_t>(skip)));
    n -= skip;
    x = cl;
  }
  if (x + n > cr) n = cr - x;
  if (n <= 0) return false;
  out->y = static_cast<int>(y);
  out->x = static_cast<int>(x);
  out->n = static_cast<int>(n);
  return true;
}

inline std::uint8_t* row8(const gr_poly_state* s, int y) {
  return s->canvas->bm.bits + static_cast<std::ptrdiff_t>(y) * s->canvas->bm.row;
}

// Shade-table row of a 16.16 level; rows beyond the table are never read.
inline int shade_row(std::int32_t level, float levels) {
  // The shift rounds down, so a level of 2.9 uses row 2 and a slightly negative one gives -1,
  // which is then clamped to row 0.
  const int r = level >> 16;
  const int top = std::max(0, int(levels) - 1);
  return r < 0 ? 0 : (r > top ? top : r);
}

// Masks wrap the coordinates, so textures tile. For a 64 x 64 texture vshift is 10: v = 3.5 is
// 0x38000, the mask leaves 0x30000, and the shift gives 192, the start of row 3.
inline std::uint32_t pow2_index(const gr_poly_state* s, std::int32_t u, std::int32_t v) {
  return ((static_cast<std::uint32_t>(v) & s->vmask) >> s->vshift) + (static_cast<std::uint32_t>(u >> 16) & s->umask);
}

// Generic addressing: the first texel when the index lies beyond the bitmap.
inline std::size_t generic_index(const gr_bitmap* t, std::int32_t u, std::int32_t v, int bytes_per_texel) {
  const std::int64_t idx = std::int64_t(v >> 16) * t->row + std::int64_t(u >> 16) * bytes_per_texel;
  const std::int64_t size = std::int64_t(t->row) * t->h;
  // The whole texel has to fit, not just its first byte, which matters for 16-bit texels at the
  // end of the bitmap.
  return (idx < 0 || idx + bytes_per_texel > size) ? 0 : static_cast<std::size_t>(idx);
}

// Copying the bytes avoids an unaligned or wrongly typed read when the bitmap data is not aligned
// for 16 bits.
inline std::uint16_t ld16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// ---- span loops ----

// Flat spans carry no attributes, so the cut to the clip rectangle is on the
// ends alone; small polygons spend most of their time here.
void span_hline(const EdgeSpan* sp, EdgeWalker* w) {
  gr_poly_state* s = PS(w);
  const gr_canvas* c = s->canvas;
  const std::intptr_t y = sp->row;
  if (y < (c->clip.top >> 16) || y >= (c->clip.bottom >> 16)) return;
  const std::int64_t x0 = std::max<std::int64_t>(sp->x, c->clip.left >> 16);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(sp->x) + sp->count, c->clip.right >> 16);
  // The line function takes an inclusive last column, hence x1 - 1; the test keeps an empty span
  // from reaching it.
  if (x1 > x0) s->hline(static_cast<int>(x0), static_cast<int>(y), static_cast<int>(x1 - 1));
}

// A short run of one pattern repeating every `period` bytes (1 or 2) as a few
// overlapping word stores; long runs go to memset or the pixel-pair fill.
inline void store_run(std::uint8_t* p, std::size_t bytes, std::uint64_t pattern) {
  if (bytes >= 8) {
    // Stops before the last word, which is stored from the end. For 13 bytes one store covers 0 to
    // 7 and the tail covers 5 to 12. With a two-byte pattern the length is even, so the
    // overlapping tail stays in phase.
    for (std::size_t i = 0; i + 8 < bytes; i += 8) std::memcpy(p + i, &pattern, 8);
    std::memcpy(p + bytes - 8, &pattern, 8);
  } else if (bytes >= 4) {
    const auto q = static_cast<std::uint32_t>(pattern);
    std::memcpy(p, &q, 4);
    std::memcpy(p + bytes - 4, &q, 4);
  } else if (bytes >= 2) {
    const auto q = static_cast<std::uint16_t>(pattern);
    std::memcpy(p, &q, 2);
    std::memcpy(p + bytes - 2, &q, 2);
  } else if (bytes) {
    *p = static_cast<std::uint8_t>(pattern);
  }
}

// n pixels of the colour as the flat drivers' copy lines store it.
template <int Bytes>
inline void fill_flat(std::uint8_t* p, std::size_t n, std::uint32_t colour) {
  if constexpr (Bytes == 1) {
    const auto v = static_cast<std::uint8_t>(colour);
    // Multiplying by 0x01 in every byte repeats the colour eight times; 0x2A becomes
    // 0x2A2A2A2A2A2A2A2A.
    if (n > 32) std::memset(p, v, n);
    else store_run(p, n, 0x0101010101010101ull * v);
  } else {
    const auto v = static_cast<std::uint16_t>(colour);
    if (n > 16) g2i::fill16(p, static_cast<int>(n), v);
    else store_run(p, 2 * n, 0x0001000100010001ull * v);
  }
}

// The flat spans of the direct path: the clip as span_hline, then the copy
// line's store of the canvas colour without the calls around it.
template <int Bytes>
void span_flat(const EdgeSpan* sp, EdgeWalker* w) {
  gr_poly_state* s = PS(w);
  const gr_canvas* c = s->canvas;
  const std::intptr_t y = sp->row;
  if (y < (c->clip.top >> 16) || y >= (c->clip.bottom >> 16)) return;
  const std::int64_t x0 = std::max<std::int64_t>(sp->x, c->clip.left >> 16);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(sp->x) + sp->count, c->clip.right >> 16);
  if (x1 <= x0) return;
  fill_flat<Bytes>(row8(s, static_cast<int>(y)) + x0 * Bytes, static_cast<std::size_t>(x1 - x0), c->colour);
}

// Interpolates the level alone and looks the fixed polygon colour up in the matching 256-byte
// shade row. Without a shade table nothing is drawn.
void span_shade8(const EdgeSpan* sp, EdgeWalker* w) {
  gr_poly_state* s = PS(w);
  Span k;
  if (!clip_span(s, sp, &k)) return;
  const auto* table = static_cast<const std::uint8_t*>(gr_get_shade_table());
  if (!table) return;
  std::uint8_t* p = row8(s, k.y) + k.x;
  std::int32_t level = k.a[0];
  const std::int32_t dl = s->ew.dadx[0];
  const std::uint8_t colour = static_cast<std::uint8_t>(s->colour);
  for (int i = 0; i < k.n; ++i, level = add32(level, dl)) p[i] = table[shade_row(level, s->levels) * 256 + colour];
}

// The mode is a template argument so that its tests vanish from the pixel loop. Mode 1 needs
// s->lut set, either by the remap fill or by gr_draw_triangle for a single shade row.
template <int Mode>  // 0 store, 1 through lut, 2 store skipping texel 0
void span_pow2(const EdgeSpan* sp, EdgeWalker* w) {
  gr_poly_state* s = PS(w);
  Span k;
  if (!clip_span(s, sp, &k)) return;
  std::uint8_t* p = row8(s, k.y) + k.x;
  const std::uint8_t* tex = s->tex->bits;
  std::int32_t u = k.a[1], v = k.a[2];
  const std::int32_t du = s->ew.dadx[1], dv = s->ew.dadx[2];
  for (int i = 0; i < k.n; ++i, u = add32(u, du), v = add32(v, dv)) {
    const std::uint8_t t = tex[pow2_index(s, u, v)];
    if (Mode == 2) {
      if (t) p[i] = t;
    } else {
      p[i] = Mode == 0 ? t : s->lut[t];
    }
  }
}

// Goes through the plot function, which takes a colour index, so 16-bit canvases can use 8-bit
// textures. Texel 0 is skipped just for textures flagged transparent.
void span_pow2_plot(const EdgeSpan* sp, EdgeWalker* w) {
  gr_poly_state* s = PS(w);
  Span k;
  if (!clip_span(s, sp, &k)) return;
  const std::uint8_t* tex = s->tex->bits;
  const bool skip0 = s->tex->flags & BMF_TRANS;
  std::int32_t u = k.a[1], v = k.a[2];
  const std::int32_t du = s->ew.dadx[1], dv = s->ew.dadx[2];
  for (int i = 0; i < k.n; ++i, u = add32(u, du), v = add32(v, dv)) {
    const std::uint8_t t = tex[pow2_index(s, u, v)];
    if (t || !skip0) s->plot(t, k.x + i, k.y);
  }
}

// The texel picks a blend table and the pixel already on the canvas is the index into it. A colour
// without a table is stored as it is, and texel 0 leaves the canvas alone.
void span_pow2_blend(const EdgeSpan* sp, EdgeWalker* w) {
  gr_poly_state* s = PS(w);
  Span k;
  if (!clip_span(s, sp, &k)) return;
  std::uint8_t* p = row8(s, k.y) + k.x;
  const std::uint8_t* tex = s->tex->bits;
  std::int32_t u = k.a[1], v = k.a[2];
  const std::int32_t du = s->ew.dadx[1], dv = s->ew.dadx[2];
  for (int i = 0; i < k.n; ++i, u = add32(u, du), v = add32(v, dv)) {
    const std::uint8_t t = tex[pow2_index(s, u, v)];
    if (!t) continue;
    const auto* b = static_cast<const std::uint8_t*>(gr_get_blend_table(t));
    p[i] = b ? b[p[i]] : t;
  }
}

void span_generic(const EdgeSpan* sp, EdgeWalker* w) {
  gr_poly_state* s = PS(w);
  Span k;
  if (!clip_span(s, sp, &k)) return;
  const gr_bitmap* t = s->tex;
  const bool skip0 = t->flags & BMF_TRANS;
  std::int32_t u = k.a[1], v = k.a[2];
  const std::int32_t du = s->ew.dadx[1], dv = s->ew.dadx[2];
  for (int i = 0; i < k.n; ++i, u = add32(u, du), v = add32(v, dv)) {
    const std::uint8_t texel = t->bits[generic_index(t, u, v, 1)];
    if (texel || !skip0) s->plot(texel, k.x + i, k.y);
  }
}

// Transparency compares with the 16-bit key colour here, because a texel of 0 is an ordinary
// colour in this format.
void span_tex16(const EdgeSpan* sp, EdgeWalker* w) {
  gr_poly_state* s = PS(w);
  Span k;
  if (!clip_span(s, sp, &k)) return;
  const gr_bitmap* t = s->tex;
  const bool skip = t->flags & BMF_TRANS;
  const std::uint16_t key = gr_get_transparent_key16();
  std::int32_t u = k.a[1], v = k.a[2];
  const std::int32_t du = s->ew.dadx[1], dv = s->ew.dadx[2];
  for (int i = 0; i < k.n; ++i, u = add32(u, du), v = add32(v, dv)) {
    const std::uint16_t texel = ld16(t->bits + generic_index(t, u, v, 2));
    if (!skip || texel != key) s->plot(texel, k.x + i, k.y);
  }
}

// Lit output: the level's fraction is carried from pixel to pixel, so that a
// level between two rows alternates between them.
void span_lit_pow2(const EdgeSpan* sp, EdgeWalker* w) {
  gr_poly_state* s = PS(w);
  Span k;
  if (!clip_span(s, sp, &k)) return;
  const auto* table = static_cast<const std::uint8_t*>(gr_get_shade_table());
  if (!table) return;
  std::uint8_t* p = row8(s, k.y) + k.x;
  const std::uint8_t* tex = s->tex->bits;
  std::int32_t u = k.a[1], v = k.a[2], level = k.a[0];
  const std::int32_t du = s->ew.dadx[1], dv = s->ew.dadx[2], dl = s->ew.dadx[0];
  const int top = std::max(0, int(s->levels) - 1);
  // Starts at 0 on each span. A steady level of 2.5 reads row 2 and leaves 0.5, the next pixel
  // reaches 3.0 and reads row 3, then the pattern repeats.
  std::uint32_t carry = 0;
  for (int i = 0; i < k.n; ++i, u = add32(u, du), v = add32(v, dv), level = add32(level, dl)) {
    const std::uint8_t t = tex[pow2_index(s, u, v)];
    const std::uint32_t acc = static_cast<std::uint32_t>(level) + carry;
    carry = acc & 0xFFFF;
    int row = static_cast<int>((acc >> 16) & 0xFF);
    // The masked row of a negative level would be a large number, so it is forced to 0 before the
    // upper clamp.
    if (static_cast<std::int32_t>(acc) < 0) row = 0;
    if (row > top) row = top;
    p[i] = table[row * 256 + t];
  }
}

void span_lit(const EdgeSpan* sp, EdgeWalker* w) {
  gr_poly_state* s = PS(w);
  Span k;
  if (!clip_span(s, sp, &k)) return;
  const gr_bitmap* t = s->tex;
  const bool skip0 = t->flags & BMF_TRANS;
  std::int32_t u = k.a[1], v = k.a[2], level = k.a[0];
  const std::int32_t du = s->ew.dadx[1], dv = s->ew.dadx[2], dl = s->ew.dadx[0];
  for (int i = 0; i < k.n; ++i, u = add32(u, du), v = add32(v, dv), level = add32(level, dl)) {
    const std::uint8_t texel = t->bits[generic_index(t, u, v, 1)];
    // Tested before shading, because the shaded result is a different colour and no longer tells
    // whether the texel was 0.
    if (!texel && skip0) continue;
    s->plot(s->shade(level, texel), k.x + i, k.y);
  }
}

void span_lit16(const EdgeSpan* sp, EdgeWalker* w) {
  gr_poly_state* s = PS(w);
  Span k;
  if (!clip_span(s, sp, &k)) return;
  const gr_bitmap* t = s->tex;
  const bool skip = t->flags & BMF_TRANS;
  const std::uint16_t key = gr_get_transparent_key16();
  std::int32_t u = k.a[1], v = k.a[2], level = k.a[0];
  const std::int32_t du = s->ew.dadx[1], dv = s->ew.dadx[2], dl = s->ew.dadx[0];
  for (int i = 0; i < k.n; ++i, u = add32(u, du), v = add32(v, dv), level = add32(level, dl)) {
    const std::uint16_t texel = ld16(t->bits + generic_index(t, u, v, 2));
    if (skip && texel == key) continue;
    s->plot(s->shade(level, texel), k.x + i, k.y);
  }
}

// Draws nothing: it compares each visible texel with the canvas pixel it would cover. Texel 0
// counts as transparent whatever the bitmap's flags say.
void span_match(const EdgeSpan* sp, EdgeWalker* w) {
  gr_poly_state* s = PS(w);
  Span k;
  if (!clip_span(s, sp, &k)) return;
  const gr_bitmap* t = s->tex;
  const gr_read_fn read = gr_get_canvas_ops()->get_read_index();
  std::int32_t u = k.a[1], v = k.a[2];
  const std::int32_t du = s->ew.dadx[1], dv = s->ew.dadx[2];
  for (int i = 0; i < k.n; ++i, u = add32(u, du), v = add32(v, dv)) {
    const std::uint8_t texel = t->bits[generic_index(t, u, v, 1)];
    if (!texel) continue;
    ++g_match.opaque;
    if (read(k.x + i, k.y) == texel) ++g_match.matched;
  }
}

// Indexed by gr_span_kind in choose, so the entries must keep the order of that enumeration.
// span_match has no kind of its own and is set directly by gr_poly_match_ratio.
constexpr EdgeSpanFn kSpanFns[] = {
    nullptr,        span_hline,   span_shade8, span_pow2<0>,  span_pow2<1>, span_pow2_plot,
    span_pow2_blend, span_generic, span_tex16,  span_lit_pow2, span_lit,     span_lit16, span_pow2<2>,
};

// Kind, loop and mask change together: the mask decides which gradients are computed and which
// attributes are stepped when clipping, so it must cover all that the loop reads.
void choose(gr_poly_state* s, gr_span_kind kind, std::uint32_t mask) {
  s->kind = kind;
  s->ew.span = kSpanFns[kind];
  s->ew.mask = mask;
}

// Common part of every preparation.
bool begin(gr_poly_state* s, const gr_bitmap* texture) {
  s->canvas = gr_get_canvas();
  s->tex = texture;
  s->lit_pow2 = false;
  s->flat_direct = 0;
  s->lut = nullptr;
  // Front faces run clockwise on the screen: edges towards the next vertex
  // bound the right side.
  s->first_setup = EdgeSetupRight;
  s->second_setup = EdgeSetupLeft;
  s->ew.stride = 1;  // rows by number; the loops address pixels after clipping
  s->levels = float(gr_get_shade_levels());
  // Chosen before the first way out, so that a set-up failing from here on leaves a state that
  // gr_draw_triangle ignores.
  choose(s, GR_SPAN_NONE, 0);
  if (!s->canvas || !s->canvas->bm.bits) return false;
  const gr_canvas_ops* ops = gr_get_canvas_ops();
  s->colour = s->canvas->colour;
  s->hline = ops->get_hline();
  s->plot = ops->get_plot_index();
  s->shade = ops->get_shade_index();
  if (texture) {
    // Vertex u and v are fractions of the texture; scaling by its size turns them into texels. A u
    // of 0.5 on a width of 64 is texel 32.
    s->ew.scale[1] = texture->w;
    s->ew.scale[2] = texture->h;
    s->umask = texture->w > 0 ? std::uint32_t(texture->w - 1) : 0;
    // Placed at bit 16 to mask the 16.16 v directly; pow2_index then shifts the row number down by
    // vshift to multiply it by the width.
    s->vmask = texture->h > 0 ? std::uint32_t(texture->h - 1) << 16 : 0;
    s->vshift = 16 - texture->wlog;
  }
  s->ew.scale[0] = s->levels;
  return true;
}

inline bool is8(const gr_poly_state* s) { return s->canvas->bm.type == BMT_FLAT8; }
inline bool is16(const gr_poly_state* s) { return s->canvas->bm.type == BMT_FLAT16; }
inline bool pow2(const gr_bitmap* t) { return t->flags & BMF_POW2; }

// One bit per attribute number: bit 0 for the level, bits 1 and 2 for u and v.
constexpr std::uint32_t kMaskI = 1, kMaskUV = 6, kMaskIUV = 7;

// Stepping loop: Trans skips texel 0, Remap stores remap[texel].
template <bool Trans, bool Remap>
void step_loop(std::uint8_t* dst, int n, fix u, fix v, const gr_step_loop* l) {
  if (n <= 0 || !l->bits) return;
  if (Remap && !l->remap) return;
  const std::int64_t tu0 = u >> 16, tv0 = v >> 16;
  // The last pixel's coordinates in 64 bits, so that an overflow on the way shows up in the check
  // below instead of wrapping back inside.
  const std::int64_t u1 = std::int64_t(u) + std::int64_t(l->du) * (n - 1);
  const std::int64_t v1 = std::int64_t(v) + std::int64_t(l->dv) * (n - 1);
  const std::int64_t tu1 = u1 >> 16, tv1 = v1 >> 16;
  // u and v move linearly, so the run stays inside when both ends do.
  const bool inside = tu0 >= 0 && tu0 < l->w && tv0 >= 0 && tv0 < l->h && tu1 >= 0 && tu1 < l->w && tv1 >= 0 &&
                      tv1 < l->h && u1 == std::int32_t(u1) && v1 == std::int32_t(v1);
  // Slow path: each texel is checked on its own, and one outside the bitmap takes the value of the
  // first texel.
  if (!inside) {
    for (int i = 0; i < n; ++i, u = add32(u, l->du), v = add32(v, l->dv)) {
      const int tu = u >> 16, tv = v >> 16;
      const std::uint8_t t =
          (tu < 0 || tv < 0 || tu >= l->w || tv >= l->h) ? l->bits[0] : l->bits[std::ptrdiff_t(tv) * l->row + tu];
      if (Trans && !t) continue;
      dst[i] = Remap ? l->remap[t] : t;
    }
    return;
  }
  const std::uint8_t* p = l->bits + tv0 * l->row + tu0;
  // The fractions sit in the top half of the word, so a step into the next texel shows as unsigned
  // wrap-around.
  std::uint32_t uf = static_cast<std::uint32_t>(u) << 16, vf = static_cast<std::uint32_t>(v) << 16;
  for (int i = 0; i < n; ++i) {
    const std::uint8_t t = *p;
    if (!Trans || t) dst[i] = Remap ? l->remap[t] : t;
    if (i + 1 == n) break;  // no step past the last texel
    const std::uint32_t un = uf + l->ufrac_step, vn = vf + l->vfrac_step;
    // A sum smaller than before means a carry. A fraction of 0.75 plus 0.5 wraps to 0.25, so u
    // moves one extra texel and, in the same way, v one extra row through step[1].
    const int cu = un < uf, cv = vn < vf;
    uf = un, vf = vn;
    p += l->step[cv] + cu;
  }
}

}  // namespace

void gr_step_prepare(gr_step_loop* l, const gr_bitmap* t, fix du, fix dv, const std::uint8_t* remap) {
  *l = gr_step_loop{};
  if (!t) return;
  l->bits = t->bits;
  l->w = t->w, l->h = t->h, l->row = t->row;
  l->du = du, l->dv = dv;
  l->ufrac_step = static_cast<std::uint32_t>(du) << 16;
  l->vfrac_step = static_cast<std::uint32_t>(dv) << 16;
  l->step[0] = std::ptrdiff_t(dv >> 16) * t->row + (du >> 16);
  l->step[1] = l->step[0] + t->row;
  l->remap = remap;
}

void gr_step_copy(std::uint8_t* d, int n, fix u, fix v, const gr_step_loop* l) { step_loop<false, false>(d, n, u, v, l); }
void gr_step_copy_trans(std::uint8_t* d, int n, fix u, fix v, const gr_step_loop* l) {
  step_loop<true, false>(d, n, u, v, l);
}
void gr_step_remap(std::uint8_t* d, int n, fix u, fix v, const gr_step_loop* l) { step_loop<false, true>(d, n, u, v, l); }
void gr_step_remap_trans(std::uint8_t* d, int n, fix u, fix v, const gr_step_loop* l) {
  step_loop<true, true>(d, n, u, v, l);
}

gr_poly_state* gr_cur_poly() { return &g_poly; }

void gr_span_reset() {
  g_poly = gr_poly_state{};
  g_match = MatchCount{};
}

int gr_flat_setup(gr_poly_state* s, const gr_bitmap*) {
  if (!begin(s, nullptr)) return -1;
  choose(s, GR_SPAN_HLINE, 0);
  // The copy lines of the flat drivers store the colour alone; the spans can
  // do that themselves (the line was chosen by this fill mode).
  if (s->canvas->fill == FILL_COPY) {
    if (s->canvas->bm.type == BMT_FLAT8 && s->hline == gr_flat8_canvas_ops.get_hline()) s->flat_direct = 1;
    // flat_direct holds the bytes per pixel of the direct store, 1 or 2, and 0 means the line
    // function is used.
    if (s->canvas->bm.type == BMT_FLAT16 && s->hline == gr_flat16_canvas_ops.get_hline()) s->flat_direct = 2;
  }
  return 0;
}

int gr_gouraud_setup(gr_poly_state* s, const gr_bitmap*) {
  if (!begin(s, nullptr) || !is8(s)) return -1;  // 16-bit canvases have no Gouraud spans
  choose(s, GR_SPAN_SHADE8, kMaskI);
  return 0;
}

// Picks the cheapest loop that still gives the result of the fill mode. Cases without a loop of
// their own fall to the generic one, where the canvas plot function applies the fill.
int gr_tex_setup(gr_poly_state* s, const gr_bitmap* t) {
  if (!t || !t->bits || !begin(s, t)) return -1;
  if (is8(s)) {
    if (t->type != BMT_FLAT8) return -1;  // run-length sprites are not converted here
    const bool trans = t->flags & BMF_TRANS;
    const std::int32_t fill = s->canvas->fill;
    // For the remap fill the canvas parameter holds the address of a table indexed by texel; when
    // it is 0 the generic loop is chosen instead.
    const auto* remap = reinterpret_cast<const std::uint8_t*>(s->canvas->fill_param);
    if (fill == FILL_COPY && !trans && pow2(t))
      choose(s, GR_SPAN_POW2, kMaskUV);
    else if (fill == FILL_COPY && trans)
      // A copy onto the page is the plot's own store: done in the loop.
      choose(s, pow2(t) ? GR_SPAN_POW2_TRANS : GR_SPAN_GENERIC, kMaskUV);
    else if (fill == FILL_REMAP && !trans && remap) {
      // Addressed with the masks of its sizes whether or not they are powers of two.
      s->lut = remap;
      choose(s, GR_SPAN_POW2_LUT, kMaskUV);
    } else if (fill == FILL_BLEND && trans && pow2(t))
      choose(s, GR_SPAN_POW2_BLEND, kMaskUV);
    else
      choose(s, GR_SPAN_GENERIC, kMaskUV);
    return 0;
  }
  if (is16(s)) {
    if (t->type == BMT_FLAT8) {
      choose(s, pow2(t) ? GR_SPAN_POW2_PLOT : GR_SPAN_GENERIC, kMaskUV);
    } else if (t->type == BMT_FLAT16) {
      // The texels are already 16-bit colours, so the plot for colour indexes that begin chose is
      // replaced.
      s->plot = gr_get_canvas_ops()->get_plot();
      choose(s, GR_SPAN_TEX16, kMaskUV);
    } else {
      return -1;
    }
    return 0;
  }
  return -1;
}

int gr_lit_tex_setup(gr_poly_state* s, const gr_bitmap* t) {
  if (!t || !t->bits || !begin(s, t)) return -1;
  const gr_canvas_ops* ops = gr_get_canvas_ops();
  if (is8(s) && t->type == BMT_FLAT8) {
    if (s->canvas->fill == FILL_COPY && !(t->flags & BMF_TRANS) && pow2(t)) {
      s->lit_pow2 = true;  // per triangle: one shade row, or the carrying loop
      choose(s, GR_SPAN_LIT_POW2, kMaskIUV);
    } else {
      // The shade function has already produced a canvas colour, so it must go through the plain
      // plot and not be looked up as an index again.
      s->plot = ops->get_plot();
      choose(s, GR_SPAN_LIT, kMaskIUV);
    }
    return 0;
  }
  if (is16(s) && t->type == BMT_FLAT8) {
    s->plot = ops->get_plot();
    choose(s, GR_SPAN_LIT, kMaskIUV);
    return 0;
  }
  if (is16(s) && t->type == BMT_FLAT16) {
    s->plot = ops->get_plot();
    s->shade = ops->get_shade_native();
    choose(s, GR_SPAN_LIT16, kMaskIUV);
    return 0;
  }
  return -1;
}

// Perspective polygons use the same preparation, so u and v step linearly along their spans as
// well.
int gr_persp_setup(gr_poly_state* s, const gr_bitmap* t) { return gr_tex_setup(s, t); }
int gr_lit_persp_setup(gr_poly_state* s, const gr_bitmap* t) { return gr_lit_tex_setup(s, t); }

void gr_span_fill_prim_table(gr_prim_ops& ops, int which) {
  ops.flat_setup = gr_flat_setup;
  // Null in the other tables, as gr_gouraud_setup accepts 8-bit canvases alone; callers have to
  // test the entry.
  ops.gouraud_setup = which == GR_PRIM_FLAT8 ? gr_gouraud_setup : nullptr;
  ops.tex_setup = gr_tex_setup;
  ops.persp_setup = gr_persp_setup;
  ops.lit_tex_setup = gr_lit_tex_setup;
  ops.lit_persp_setup = gr_lit_persp_setup;
}

// ---- triangles ----

void tri_setup_gradients(gr_poly_state* s, const gr_vertex* a, const gr_vertex* b, const gr_vertex* c) {
  EdgeWalker& w = s->ew;
  if (!w.mask) {
    // Flat: no gradients to work out.
    std::memset(w.dadx, 0, sizeof w.dadx);
    std::memset(w.dady, 0, sizeof w.dady);
    if (s->stepping && s->tex) gr_step_prepare(&s->step, s->tex, 0, 0, s->lut);
    return;
  }
  // Each attribute is a plane through the three vertices. For (0,0), (4,0) and (0,4) with u of 0,
  // 1, 0 on a width of 64, h is -1/16 and dadx becomes 16.0 texels per pixel in 16.16.
  const double d1x = double(b->x) - a->x, d1y = double(b->y) - a->y;
  const double d2x = double(c->x) - a->x, d2y = double(c->y) - a->y;
  const double den = d1y * d2x - d2y * d1x;
  for (int i = 0; i < EDGE_ATTRS; ++i) {
    w.dadx[i] = w.dady[i] = 0;
    if (!(w.mask & (1u << i)) || den == 0) continue;  // zero area: gradients 0
    const double h = 4294967296.0 / den;
    const double a0 = gr_vertex_attr(a, i);
    const double da1 = gr_vertex_attr(b, i) - a0, da2 = gr_vertex_attr(c, i) - a0;
    const double gx = (d1y * da2 - d2y * da1) * h * w.scale[i];
    const double gy = (d2x * da1 - d1x * da2) * h * w.scale[i];
    const double lim = 2147483648.0;
    // A gradient too large for 32 bits stays 0, since converting it would be undefined. Very thin
    // triangles can get here.
    if (!(gx > -lim && gx < lim && gy > -lim && gy < lim)) continue;  // also NaN
    w.dadx[i] = static_cast<std::int32_t>(gx);
    w.dady[i] = static_cast<std::int32_t>(gy);
  }
  if (s->stepping && s->tex) gr_step_prepare(&s->step, s->tex, w.dadx[1], w.dadx[2], s->lut);
}

namespace {
// Rotates the vertices instead of swapping them, which keeps the winding and so which edge is
// left. On equal heights the later vertex wins: y of 5, 2, 2 gives the order 2, 0, 1.
inline void sort_top_first(const gr_vertex* const in[3], const gr_vertex* out[3]) {
  int top = in[1]->y <= in[0]->y ? 1 : 0;
  if (in[2]->y <= in[top]->y) top = 2;
  static constexpr int kNext[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
  for (int i = 0; i < 3; ++i) out[i] = in[kNext[top][i]];
}
}  // namespace

void tri_sort(const gr_vertex* in[3], const gr_vertex* out[3]) { sort_top_first(in, out); }

namespace {

// The walk of a sorted triangle: `first` and `second` set up the edges
// towards the next and the previous vertex, `rows(k)` walks k rows.
template <class First, class Second, class Rows>
void tri_walk_with(gr_poly_state* s, const gr_vertex* t, const gr_vertex* n, const gr_vertex* p, First first,
                   Second second, Rows rows) {
  // Rows run from the rounded-up top to just before the rounded-up bottom. From y = 1.5 to 4.0
  // these are rows 2 and 3, so triangles sharing a vertex height do not both draw row 4.
  const int ct = fix_ceil(t->y) >> 16, cn = fix_ceil(n->y) >> 16, cp = fix_ceil(p->y) >> 16;
  EdgeWalker& w = s->ew;
  w.row = static_cast<std::intptr_t>(ct) * w.stride;
  // The previous vertex is reached first: the edge to the next vertex spans the whole height and
  // is set up once, while the other side is set up again at the corner.
  if (cp < cn) {
    first(t, n, &w);
    if (ct < cp) {
      second(t, p, &w);
      rows(cp - ct);
    }
    second(p, n, &w);
    rows(cn - cp);
  } else {
    // No row centre line is crossed, so there is nothing to set up or draw.
    if (ct == cn && cn == cp) return;
    second(t, p, &w);
    if (ct < cn) {
      first(t, n, &w);
      rows(cn - ct);
    }
    if (cn < cp) {
      first(n, p, &w);
      rows(cp - cn);
    }
  }
}

// The rows of a flat triangle on the direct path: the edge steps of
// EdgeWalkRows and the stores of span_flat, without a call per row.
template <int Bytes>
void flat_rows(gr_poly_state* s, int rows) {
  EdgeWalker& w = s->ew;
  const gr_canvas* c = s->canvas;
  const std::intptr_t top = c->clip.top >> 16, bottom = c->clip.bottom >> 16;
  const std::int64_t cl = c->clip.left >> 16, cr = c->clip.right >> 16;
  std::uint8_t* const bits = c->bm.bits;
  const std::ptrdiff_t pitch = c->bm.row;
  const std::uint32_t colour = c->colour;
  // The edges in locals: the pixel stores could alias the walker otherwise.
  std::intptr_t row = w.row;
  const std::intptr_t stride = w.stride;
  std::uint32_t rx = static_cast<std::uint32_t>(w.rx), lfrac = w.lfrac;
  const std::uint32_t rstep = static_cast<std::uint32_t>(w.rstep), lfrac_step = w.lfrac_step;
  std::int32_t lx = w.lx;
  const std::int32_t lstep = w.lstep;
  for (int r = 0; r < rows; ++r) {
    const std::intptr_t y = row;
    const std::int32_t x = lx, count = (static_cast<fix>(rx) >> 16) - lx;
    row += stride;
    // Both edges advance before the row can be skipped; otherwise rows above the clip would shift
    // all rows below them.
    rx += rstep;
    const std::uint32_t f = lfrac + lfrac_step;
    // The left edge keeps its fraction apart, so a wrap of the fraction moves it one more pixel.
    lx += lstep + (f < lfrac ? 1 : 0);
    lfrac = f;
    // A count of 0 or less is a row where the edges meet or have crossed, as in a triangle of the
    // opposite winding, and draws nothing.
    if (count <= 0 || y < top || y >= bottom) continue;
    const std::int64_t x0 = std::max<std::int64_t>(x, cl);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(x) + count, cr);
    if (x1 > x0) fill_flat<Bytes>(bits + y * pitch + x0 * Bytes, static_cast<std::size_t>(x1 - x0), colour);
  }
  // Written back because the longer edge is not set up again at the corner: the next call goes on
  // from these values.
  w.row = row;
  w.rx = static_cast<fix>(rx);
  w.lfrac = lfrac;
  w.lx = lx;
}

}  // namespace

void tri_walk(gr_poly_state* s, const gr_vertex* t, const gr_vertex* n, const gr_vertex* p) {
  tri_walk_with(s, t, n, p, s->first_setup, s->second_setup, [s](int rows) { EdgeWalkRows(&s->ew, rows); });
}

void gr_draw_triangle(gr_poly_state* s, const gr_vertex* a, const gr_vertex* b, const gr_vertex* c) {
  if (s->kind == GR_SPAN_NONE && s->ew.span != span_match) return;
  if (s->lit_pow2) {
    // All three levels in one shade row: draw through that row, unlit speed.
    const auto* table = static_cast<const std::uint8_t*>(gr_get_shade_table());
    // The level at a vertex as a whole shade row, or -1 when it does not fit 16.16. With 16
    // levels, intensities of 0.20, 0.21 and 0.24 give 3.2, 3.36 and 3.84, all row 3.
    auto row = [&](const gr_vertex* v) {
      const double l = double(v->i) * s->levels * 65536.0;
      return (l > -2147483648.0 && l < 2147483648.0) ? static_cast<std::int32_t>(l) >> 16 : -1;
    };
    const int r = row(a);
    if (table && r == row(b) && r == row(c)) {
      s->lut = table + shade_row(r << 16, s->levels) * 256;
      choose(s, GR_SPAN_POW2_LUT, kMaskUV);
    } else {
      // Needed on each triangle, because the one before may have left the single-row loop and its
      // smaller mask in place.
      choose(s, GR_SPAN_LIT_POW2, kMaskIUV);
    }
  }
  const gr_vertex* in[3] = {a, b, c};
  const gr_vertex* o[3];
  if (s->kind == GR_SPAN_HLINE && s->flat_direct && s->canvas == gr_get_canvas() && s->ew.stride == 1) {
    // Small flat triangles cost mostly calls: set-up, sort, walk and stores
    // run in one piece. The direct stores draw on the prepared canvas, the
    // line on the current one, hence the check: the same in every ordinary use.
    s->ew.span = span_hline;
    std::memset(s->ew.dadx, 0, sizeof s->ew.dadx);  // the gradients of a flat polygon
    std::memset(s->ew.dady, 0, sizeof s->ew.dady);
    sort_top_first(in, o);
    // Inlined just for the usual edge functions; a state with others set goes through its pointers
    // below.
    if (s->first_setup == EdgeSetupRight && s->second_setup == EdgeSetupLeft) {
      // The two edge set-ups without attributes, inline.
      auto right = [](const gr_vertex* top, const gr_vertex* bottom, EdgeWalker* w) {
        EdgeSlopeStart(top, bottom, &w->rstep, &w->rx);
      };
      auto left = [](const gr_vertex* top, const gr_vertex* bottom, EdgeWalker* w) {
        std::int32_t slope, start;
        EdgeSlopeStart(top, bottom, &slope, &start);
        w->lx = start >> 16;
        w->lfrac = static_cast<std::uint32_t>(start) << 16;
        w->lstep = slope >> 16;
        w->lfrac_step = static_cast<std::uint32_t>(slope) << 16;
      };
      if (s->flat_direct == 1) tri_walk_with(s, o[0], o[1], o[2], right, left, [s](int rows) { flat_rows<1>(s, rows); });
      else tri_walk_with(s, o[0], o[1], o[2], right, left, [s](int rows) { flat_rows<2>(s, rows); });
    } else if (s->flat_direct == 1) {
      tri_walk_with(s, o[0], o[1], o[2], s->first_setup, s->second_setup, [s](int rows) { flat_rows<1>(s, rows); });
    } else {
      tri_walk_with(s, o[0], o[1], o[2], s->first_setup, s->second_setup, [s](int rows) { flat_rows<2>(s, rows); });
    }
    return;
  }
  if (s->kind == GR_SPAN_HLINE) s->ew.span = span_hline;
  // Takes the vertices in the caller's order, as the gradients of a plane do not depend on which
  // vertex comes first.
  tri_setup_gradients(s, a, b, c);
  tri_sort(in, o);
  tri_walk(s, o[0], o[1], o[2]);
}

// Tells how much of a textured polygon already shows on the canvas, as a 16.16 fraction of its
// non-zero texels inside the clip. It gives 0 when there is nothing to compare.
fix gr_poly_match_ratio(const gr_bitmap* texture, int count, const gr_vertex* const* v) {
  if (!texture || !texture->bits || texture->type != BMT_FLAT8 || count < 3) return 0;
  gr_poly_state s;
  if (!begin(&s, texture)) return 0;
  s.ew.mask = kMaskUV;
  // Set after begin, which leaves the kind at GR_SPAN_NONE; gr_draw_triangle lets that kind pass
  // for this span function.
  s.ew.span = span_match;
  g_match = MatchCount{};
  // A fan around the first vertex, which covers a convex polygon: four vertices give the triangles
  // 0, 1, 2 and 0, 2, 3.
  for (int i = 2; i < count; ++i) gr_draw_triangle(&s, v[0], v[i - 1], v[i]);
  if (!g_match.opaque) return 0;
  // Widened before the shift so that large counts do not overflow. Three matches among four texels
  // give 49152, or 0.75.
  return static_cast<fix>((std::uint64_t(g_match.matched) << 16) / g_match.opaque);
}
