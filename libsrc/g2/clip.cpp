/*
 * Cuts 16.16 lines to the current canvas's clip rectangle, and walks the left and right edges of a
 * polygon down its rows, handing each row of positive width to a span callback. An EdgeWalker
 * needs its mask, scales and gradients filled in before EdgeSetupLeft reads them, and both edges
 * set up before EdgeWalkRows. Walking advances the walker in place, so a further call carries on
 * at the next row.
 */
#include "g2/clip.h"

#include <cmath>

#include "g2/internal.h"
#include "g2/ops.h"

namespace {

struct Limits {
  fix xmin, xmax, ymin, ymax;
};

// Points on a limit count as inside. Bits 1 and 4 stand for left and right, 2 and 8 for top and
// bottom, so a bit shared by both ends puts the whole line beyond that side.
int outcode(const Limits& l, fix x, fix y) {
  int c = 0;
  if (x < l.xmin) c |= 1;
  else if (x > l.xmax) c |= 4;
  if (y < l.ymin) c |= 2;
  else if (y > l.ymax) c |= 8;
  return c;
}

// Attributes moved by the same fraction as the clipped coordinate.
void move_attrs(int kind, ClipPointFix* p, const ClipPointFix* other, fix num, fix den) {
  auto move = [&](int i) {
    p->w[i] = static_cast<int32_t>(static_cast<uint32_t>(p->w[i]) +
                                   static_cast<uint32_t>(FixMulDiv(other->w[i] - p->w[i], num, den)));
  };
  if (kind == CLIP_ATTR_SIXTH) move(5);
  else if (kind == CLIP_ATTR_345) {
    move(2);
    move(3);
    move(4);
  }
}

// Clips p against the limits towards q; returns the final outcode of p.
int clip_point(const Limits& l, int kind, ClipPointFix* p, const ClipPointFix* q, int code) {
  if (code & (1 | 4)) {
    const fix bound = (code & 1) ? l.xmin : l.xmax;
    // p is beyond this side and q is not, so den cannot be zero here.
    const fix num = bound - p->w[0], den = q->w[0] - p->w[0];
    p->w[1] += FixMulDiv(q->w[1] - p->w[1], num, den);
    move_attrs(kind, p, q, num, den);
    p->w[0] = bound;
    code = outcode(l, p->w[0], p->w[1]) & (2 | 8);
  }
  if (code & (2 | 8)) {
    const fix bound = (code & 2) ? l.ymin : l.ymax;
    const fix num = bound - p->w[1], den = q->w[1] - p->w[1];
    p->w[0] += FixMulDiv(q->w[0] - p->w[0], num, den);
    move_attrs(kind, p, q, num, den);
    p->w[1] = bound;
    // When the line misses a corner, the y cut pushes x back out. With limits at -0.5, (-30, 10)
    // towards (10, -30) becomes (-0.5, -19.5), then (-19.5, -0.5); the left bit remains and the
    // caller rejects the line.
    code = outcode(l, p->w[0], p->w[1]) & (1 | 4);
  }
  return code;
}

}  // namespace

int ClipLineFix(ClipPointFix* p0, ClipPointFix* p1, ClipDrawFn draw, int kind) {
  const gr_canvas* c = g2().cur;
  if (!c) return GR_CLIP_NONE;
  // These limits suit rounding to the nearest pixel: with left 0 and right 100, x runs from -0.5
  // to just under 99.5, which rounds to pixels 0 to 99.
  const Limits l{c->clip.left - 0x8000, c->clip.right - 0x8001, c->clip.top - 0x8000, c->clip.bottom - 0x8001};
  int c0 = outcode(l, p0->w[0], p0->w[1]);
  int c1 = outcode(l, p1->w[0], p1->w[1]);
  if (c0 & c1) return GR_CLIP_NONE;
  if (c0 && clip_point(l, kind, p0, p1, c0)) return GR_CLIP_NONE;
  if (c1 && clip_point(l, kind, p1, p0, c1)) return GR_CLIP_NONE;
  draw(p0, p1, 0);
  return 0;
}

float gr_vertex_attr(const gr_vertex* v, int i) {
  switch (i) {
    case 0: return v->i;
    case 1: return v->u;
    case 2: return v->v;
    case 3: return v->extra;
    default: return v->w;
  }
}

void EdgeSetupRight(const gr_vertex* top, const gr_vertex* bottom, EdgeWalker* s) {
  int32_t slope, start;
  EdgeSlopeStart(top, bottom, &slope, &start);
  s->rstep = slope;
  s->rx = start;
}

void EdgeSetupLeft(const gr_vertex* top, const gr_vertex* bottom, EdgeWalker* s) {
  int32_t slope, start;
  EdgeSlopeStart(top, bottom, &slope, &start);
  // The fraction fills the top half of its word, so a wrap of lfrac means one whole pixel. The
  // shift floors: a slope of -1.5 becomes a step of -2 and a fraction of +0.5.
  s->lx = start >> 16;
  s->lfrac = static_cast<uint32_t>(start) << 16;
  s->lstep = slope >> 16;
  s->lfrac_step = static_cast<uint32_t>(slope) << 16;
  if (!s->mask) return;  // flat: no attributes to start
  // Attributes are known at the vertex but start at the first pixel of the first row, fy rows and
  // fx columns away.
  const double fy = (static_cast<double>(fix_ceil(top->y)) - top->y) / 65536.0;
  const double fx = (static_cast<double>(s->lx) * 65536.0 - top->x) / 65536.0;
  for (int i = 0; i < EDGE_ATTRS; ++i) {
    if (!(s->mask & (1u << i))) continue;
    s->attr[i] = EdgeTrunc32(static_cast<double>(gr_vertex_attr(top, i)) * s->scale[i] * 65536.0 + s->dady[i] * fy +
                         s->dadx[i] * fx);
    // Covers a row in which x moves by lstep; EdgeWalkRows adds one more dadx when the fraction
    // carries.
    s->attr_step[i] = static_cast<int32_t>(static_cast<uint32_t>(s->dadx[i]) * static_cast<uint32_t>(s->lstep) +
                                           static_cast<uint32_t>(s->dady[i]));
  }
}

// The walker is stepped to the next row before the callback runs, so a callback must take the
// current row's values from the span.
void EdgeWalkRows(EdgeWalker* s, int rows) {
  EdgeSpan span;
  if (!s->mask) {
    // No attributes (flat polygons): the edges alone, the attribute words of
    // every span left as they stand.
    for (int i = 0; i < EDGE_ATTRS; ++i) span.attr[i] = s->attr[i];
    for (int r = 0; r < rows; ++r) {
      span.row = s->row;
      span.x = s->lx;
      span.count = (s->rx >> 16) - s->lx;
      s->row += s->stride;
      s->rx = static_cast<fix>(static_cast<uint32_t>(s->rx) + static_cast<uint32_t>(s->rstep));
      const uint32_t f = s->lfrac + s->lfrac_step;
      s->lx += s->lstep + (f < s->lfrac ? 1 : 0);
      s->lfrac = f;
      if (span.count > 0 && s->span) s->span(&span, s);
    }
    return;
  }
  for (int r = 0; r < rows; ++r) {
    span.row = s->row;
    span.x = s->lx;
    span.count = (s->rx >> 16) - s->lx;
    for (int i = 0; i < EDGE_ATTRS; ++i) span.attr[i] = s->attr[i];
    s->row += s->stride;
    s->rx = static_cast<fix>(static_cast<uint32_t>(s->rx) + static_cast<uint32_t>(s->rstep));
    const uint32_t f = s->lfrac + s->lfrac_step;
    const bool carry = f < s->lfrac;
    s->lfrac = f;
    s->lx += s->lstep + (carry ? 1 : 0);
    for (int i = 0; i < EDGE_ATTRS; ++i) {
      if (!(s->mask & (1u << i))) continue;
      uint32_t a = static_cast<uint32_t>(s->attr[i]) + static_cast<uint32_t>(s->attr_step[i]);
      if (carry) a += static_cast<uint32_t>(s->dadx[i]);
      s->attr[i] = static_cast<int32_t>(a);
    }
    if (span.count > 0 && s->span) s->span(&span, s);
  }
}

int gr_plot_fix(uint32_t colour, const ClipPointFix* point) {
  const G2State& s = g2();
  if (!s.cur) return GR_CLIP_NONE;
  return gr_set_pixel_with(s.cur_ops->get_plot_index(), colour, point->w[0] >> 16, point->w[1] >> 16);
}
