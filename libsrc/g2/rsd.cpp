// Run-length sprites: decoding onto 8- and 16-bit canvases, clipped decoding
// and conversion to flat bitmaps.
#include "g2/rsd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "g2/flat_internal.h"
#include "g2/internal.h"
#include "g2/ops.h"

using namespace g2i;

namespace {

// One buffer serves all conversions. It grows to the largest sprite met and is kept, so a
// flattened bitmap is overwritten by the next conversion.
struct Scratch {
  uint8_t* buf = nullptr;
  size_t size = 0;
  bool grow = true;  // on: a remapped or blended sprite is expected to show
};
Scratch& scratch() {
  static Scratch s;
  return s;
}

enum SegKind { SEG_RUN, SEG_LIT, SEG_SKIP };

// Walks the stream, handing out segments cut at the ends of rows of `w`:
// sink(kind, sx, sy, n, value, literal bytes). Stops at the end opcode, after
// w x h pixels (a stream that runs on must not write past the sprite), or when
// the sink returns false.
// With Cut false the segments are not cut at row ends and sx is the pixel
// offset from the start (the contiguous case: destination rows of w bytes).
template <class Sink, bool Cut = true>
void walk(const gr_bitmap* bm, Sink sink) {
  const uint8_t* s = bm->bits;
  const int w = bm->w;
  if (!s || w <= 0 || bm->h <= 0) return;
  // The product is taken in long, and pos counts skipped pixels as well as drawn ones.
  const long total = static_cast<long>(w) * bm->h;
  long pos = 0;
  int sx = 0, sy = 0;  // kept alongside pos: no division per segment
  while (pos < total) {
    const uint8_t op = *s++;
    SegKind kind;
    long n;
    uint8_t value = 0;
    // Short run: a count byte, then the value. 00 05 09 gives five pixels of index 9.
    if (op == 0x00) {
      kind = SEG_RUN;
      n = s[0];
      value = s[1];
      s += 2;
    } else if (op < 0x80) {
      kind = SEG_LIT;
      n = op;
    } else if (op > 0x80) {
      kind = SEG_SKIP;
      n = op & 0x7F;
    } else {
      // Long form: a little-endian word whose top bits choose the kind and whose remaining bits
      // are the count. 80 2C 81 reads as 0x812C, a literal of 0x12C = 300 pixels.
      const unsigned c = static_cast<unsigned>(s[0] | s[1] << 8);
      s += 2;
      if (c == 0) return;
      if (c <= 0x7FFF) {
        kind = SEG_SKIP;
        n = c;
      } else if (c <= 0xBFFF) {
        kind = SEG_LIT;
        n = c & 0x7FFF;
      } else {
        kind = SEG_RUN;
        n = c & 0x3FFF;
        value = *s++;
      }
    }
    // A segment longer than what is left of the sprite is shortened, which keeps writes within w x
    // h.
    n = std::min(n, total - pos);
    const uint8_t* lit = s;
    // The stream moves past the literal bytes at once; lit keeps their start for the sink.
    if (kind == SEG_LIT) s += n;
    if constexpr (!Cut) {
      if (!sink(kind, static_cast<int>(pos), 0, static_cast<int>(n), value, lit)) return;
      pos += n;
      continue;
    }
    while (n > 0) {
      // With w = 10 and sx = 7, a segment of 8 is handed out as 3 pixels and then 5 on the next
      // row. Literal bytes advance with it, while a run keeps its value.
      const int k = static_cast<int>(std::min<long>(n, w - sx));
      if (!sink(kind, sx, sy, k, value, lit)) return;
      if (kind == SEG_LIT) lit += k;
      pos += k;
      n -= k;
      sx += k;
      if (sx == w) sx = 0, ++sy;
    }
  }
}

// 8-bit whole blit: runs by memset, literals by memcpy (both write words).
void blit8(const gr_bitmap* bm, int x, int y) {
  const gr_canvas& c = cv();
  // When canvas rows are exactly as wide as the sprite, the pixel offset in the stream is also the
  // byte offset from the first pixel.
  if (c.bm.row == bm->w) {
    // Contiguous: runs go across rows in one write, no per-row bookkeeping.
    uint8_t* base = px8(c, x, y);
    auto flat = [base](SegKind kind, int at, int, int n, uint8_t v, const uint8_t* lit) {
      if (kind == SEG_RUN)
        std::memset(base + at, v, static_cast<size_t>(n));
      else if (kind == SEG_LIT)
        std::memcpy(base + at, lit, static_cast<size_t>(n));
      return true;
    };
    walk<decltype(flat), false>(bm, flat);
    return;
  }
  walk(bm, [&](SegKind kind, int sx, int sy, int n, uint8_t v, const uint8_t* lit) {
    uint8_t* d = px8(c, x + sx, y + sy);
    if (kind == SEG_RUN)
      std::memset(d, v, static_cast<size_t>(n));
    else if (kind == SEG_LIT)
      std::memcpy(d, lit, static_cast<size_t>(n));
    return true;
  });
}

template <int F>
void blit16(const gr_bitmap* bm, int x, int y) {
  const gr_canvas& c = cv();
  // The sprite's align field selects the colour table that turns 8-bit indices into 16-bit pixels;
  // without a table nothing is drawn.
  const uint16_t* ctab = g2().colour_tables[bm->align];
  if (!ctab) return;
  g2().cur_colour_table = ctab;
  walk(bm, [&](SegKind kind, int sx, int sy, int n, uint8_t v, const uint8_t* lit) {
    uint8_t* d = px16(c, x + sx, y + sy);
    if (kind == SEG_SKIP) return true;
    if (kind == SEG_RUN) {
      // A null blend table means the index is drawn opaque. A run has one value, so the lookup is
      // done once for the whole run.
      const uint16_t* b = F == FILL_BLEND ? blend16(v) : nullptr;
      if (!b) {
        const uint16_t p = ctab[v];
        for (int i = 0; i < n; ++i, d += 2) st16(d, p);
      } else {
        for (int i = 0; i < n; ++i, d += 2) st16(d, halves(b, ld16(d)));
      }
    } else {
      for (int i = 0; i < n; ++i, d += 2) {
        // Literal pixels can each have a different blend table, so the choice is made per pixel.
        const uint16_t* b = F == FILL_BLEND ? blend16(lit[i]) : nullptr;
        st16(d, b ? halves(b, ld16(d)) : ctab[lit[i]]);
      }
    }
    return true;
  });
}

// Fills that need flat pixels: convert, then draw the flat bitmap.
void blit_converted(const gr_bitmap* bm, int x, int y) {
  // The flat header lives only for this call; its pixels are in the scratch buffer.
  gr_bitmap flat;
  if (rsd_convert(bm, &flat) == 0) gr_draw_bitmap(&flat, x, y);
}

}  // namespace

int rsd_convert(const gr_bitmap* sprite, gr_bitmap* out) {
  if (!sprite || sprite->type != BMT_RSPRITE) return 2;
  Scratch& sc = scratch();
  // The header's row may be smaller than the width, but decoding writes w bytes per row, so the
  // larger of the two is used.
  const int row = std::max<int>(sprite->row, sprite->w);
  const size_t need = static_cast<size_t>(row) * static_cast<size_t>(std::max<int>(sprite->h, 0));
  // The null check gives even an empty sprite a real buffer, and the minimum of 1 avoids a realloc
  // of size zero.
  if (need > sc.size || !sc.buf) {
    if (!sc.grow) return 1;
    auto* p = static_cast<uint8_t*>(std::realloc(sc.buf, std::max<size_t>(need, 1)));
    // On failure the old buffer is still held by the scratch, with its size unchanged.
    if (!p) return 1;
    sc.buf = p;
    sc.size = std::max<size_t>(need, 1);
  }
  *out = *sprite;
  // The remaining header fields, such as width, height and flags, come from the copy just made.
  out->type = sprite->flags & BMF_RSD_TRANS8 ? BMT_TRANS8 : BMT_FLAT8;
  out->bits = sc.buf;
  out->row = static_cast<uint16_t>(row);
  // Gaps and a stream that ends early write nothing, so without this the previous sprite's pixels
  // would show through.
  std::memset(sc.buf, 0, need);
  walk(sprite, [&](SegKind kind, int sx, int sy, int n, uint8_t v, const uint8_t* lit) {
    uint8_t* d = sc.buf + static_cast<size_t>(sy) * row + sx;
    if (kind == SEG_RUN)
      std::memset(d, v, static_cast<size_t>(n));
    else if (kind == SEG_LIT)
      std::memcpy(d, lit, static_cast<size_t>(n));
    return true;
  });
  return 0;
}

// Other bitmap types pass through untouched. After a conversion *bm points at tmp, so tmp has to
// outlive the use of *bm.
bool rsd_flat_source(const gr_bitmap** bm, gr_bitmap* tmp) {
  if ((*bm)->type != BMT_RSPRITE) return true;
  if (rsd_convert(*bm, tmp) != 0) return false;
  *bm = tmp;
  return true;
}

// With growth off, sprites that fit the present buffer still convert; larger ones fail with 1.
void rsd_set_scratch_grow(bool allowed) { scratch().grow = allowed; }
// Bitmaps from earlier conversions point into this buffer and are invalid afterwards. The next
// conversion allocates anew if growth is on.
void rsd_free_scratch() {
  Scratch& sc = scratch();
  std::free(sc.buf);
  sc.buf = nullptr;
  sc.size = 0;
}

void rsd_clip_blit(const gr_bitmap* bm, int x, int y, int outcode, gr_blit_fn) {
  const gr_canvas& c = cv();
  // Only a plain copy onto an 8-bit canvas can be decoded straight into place.
  if (c.bm.type != BMT_FLAT8 || c.fill != FILL_COPY) {
    // Other depths and fills draw the flattened sprite, which clips itself.
    gr_bitmap flat;
    if (rsd_convert(bm, &flat) == 0) gr_draw_bitmap(&flat, x, y);
    return;
  }
  int l = 0, t = 0, r = bm->w, b = bm->h;  // window in sprite coordinates
  // A sprite at x = -3 with the clip edge at 0 gets l = 3, so its first three columns are dropped.
  // Sides without an outcode bit keep the sprite's own edge.
  if (outcode & GR_CLIP_LEFT) l = clip_l(c) - x;
  if (outcode & GR_CLIP_TOP) t = clip_t(c) - y;
  if (outcode & GR_CLIP_RIGHT) r = std::min(r, clip_r(c) - x);
  if (outcode & GR_CLIP_BOTTOM) b = std::min(b, clip_b(c) - y);
  if (l >= r || t >= b) return;
  walk(bm, [&](SegKind kind, int sx, int sy, int n, uint8_t v, const uint8_t* lit) {
    // Segments arrive in row order, so the first one below the window ends the walk.
    if (sy >= b) return false;
    if (sy < t || kind == SEG_SKIP) return true;
    // Intersects the segment with the window. With sx = 2, n = 8, l = 5 and r = 9 this gives a = 5
    // and e = 9: four pixels, whose literals start at lit + 3.
    const int a = std::max(sx, l), e = std::min(sx + n, r);
    if (a >= e) return true;
    uint8_t* d = px8(c, x + a, y + sy);
    if (kind == SEG_RUN)
      std::memset(d, v, static_cast<size_t>(e - a));
    else
      std::memcpy(d, lit + (a - sx), static_cast<size_t>(e - a));
    return true;
  });
}

void rsd_fill_blits8(gr_blit_fn* t) {
  t[gr_blit_index(BMT_RSPRITE, FILL_COPY, 0)] = blit8;
  t[gr_blit_index(BMT_RSPRITE, FILL_COPY, 1)] = blit8;
  // The remaining fills go through the flattened bitmap, whose own blitter applies the fill.
  for (int f = FILL_REMAP; f <= FILL_SOLID; ++f) {
    t[gr_blit_index(BMT_RSPRITE, f, 0)] = blit_converted;
    t[gr_blit_index(BMT_RSPRITE, f, 1)] = blit_converted;
  }
}

void rsd_fill_blits16(gr_blit_fn* t) {
  // Copy and blend decode directly; the other fills are flattened first.
  for (int f = FILL_COPY; f <= FILL_SOLID; ++f) {
    const gr_blit_fn fn = f == FILL_COPY    ? blit16<FILL_COPY>
                          : f == FILL_BLEND ? blit16<FILL_BLEND>
                                            : blit_converted;
    t[gr_blit_index(BMT_RSPRITE, f, 0)] = fn;
    t[gr_blit_index(BMT_RSPRITE, f, 1)] = fn;
  }
}

// Follows the same opcodes as walk but checks each read against size first, so a stream can be
// measured before it is decoded.
long rsd_stream_size(const uint8_t* s, size_t size, long pixels) {
  size_t at = 0;
  long pos = 0;
  auto need = [&](size_t n) { return at + n <= size; };
  while (pos < pixels) {
    if (!need(1)) return -1;
    const uint8_t op = s[at++];
    long n;
    size_t skip = 0;
    if (op == 0x00) {
      if (!need(2)) return -1;
      n = s[at];
      at += 2;
    } else if (op < 0x80) {
      n = op;
      // Cut to the pixels still wanted, as walk does, so both consume the same literal bytes.
      skip = std::min<long>(n, pixels - pos);
    } else if (op > 0x80) {
      n = op & 0x7F;
    } else {
      if (!need(2)) return -1;
      const unsigned c = static_cast<unsigned>(s[at] | s[at + 1] << 8);
      at += 2;
      // The end opcode counts towards the size.
      if (c == 0) return static_cast<long>(at);
      if (c <= 0x7FFF) {
        n = c;
      } else if (c <= 0xBFFF) {
        n = c & 0x7FFF;
        skip = std::min<long>(n, pixels - pos);
      } else {
        if (!need(1)) return -1;
        n = c & 0x3FFF;
        ++at;
      }
    }
    if (!need(skip)) return -1;
    at += skip;
    pos += n;
  }
  // Reached once the pixels are complete; an end opcode after them is not counted. For 02 05 06 80
  // 00 00, asking for 2 pixels gives 3 and asking for 3 gives 6.
  return static_cast<long>(at);
}

// Treats the image as one sequence of w * h indices, so runs, gaps and literals may cross row
// ends.
std::vector<uint8_t> rsd_encode(const uint8_t* px, int w, int h, int transparent) {
  std::vector<uint8_t> out;
  const long total = static_cast<long>(w) * h;
  auto put16 = [&](unsigned v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  long i = 0;
  while (i < total) {
    long j = i;
    // Compared as int, so -1 matches no index and produces no gaps.
    if (px[i] == transparent) {
      while (j < total && px[j] == transparent && j - i < 0x7FFF) ++j;
      // At least 1 here, so the short form 0x80 | n cannot turn into the bare 0x80 that opens the
      // long form.
      const long n = j - i;
      if (n <= 127)
        out.push_back(static_cast<uint8_t>(0x80 | n));
      else
        out.push_back(0x80), put16(static_cast<unsigned>(n));
    } else {
      while (j < total && px[j] == px[i] && j - i < 0x3FFF) ++j;
      const long n = j - i;
      // Runs of one or two pixels go into a literal instead.
      if (n >= 3) {
        if (n <= 255)
          out.insert(out.end(), {0x00, static_cast<uint8_t>(n), px[i]});
        else
          out.push_back(0x80), put16(0xC000u | static_cast<unsigned>(n)), out.push_back(px[i]);
      } else {
        // A literal up to the next gap or run of three.
        j = i;
        // Always takes at least one pixel, since the one at i is neither a gap nor the start of a
        // run of three. Without gaps, 5 6 6 6 becomes 01 05, then 00 03 06. The limit of 0x3FFF
        // keeps 0x8000 | m within the literal range, below 0xC000.
        while (j < total && px[j] != transparent && j - i < 0x3FFF &&
               !(j + 2 < total && px[j] == px[j + 1] && px[j] == px[j + 2]))
          ++j;
        const long m = j - i;
        if (m <= 127)
          out.push_back(static_cast<uint8_t>(m));
        else
          out.push_back(0x80), put16(0x8000u | static_cast<unsigned>(m));
        out.insert(out.end(), px + i, px + j);
      }
    }
    i = j;
  }
  // Written even for an empty image, which then consists of the end opcode alone.
  out.insert(out.end(), {0x80, 0x00, 0x00});
  return out;
}
