// Line clipper against the current canvas, the polygon edge walker and the
// 16.16 point plot.
#pragma once
#include <cstdint>

#include "g2/fix.h"

// Clip point: x, y (16.16) then up to four attribute words.
struct ClipPointFix {
  int32_t w[6];
};
using ClipDrawFn = int (*)(ClipPointFix* p0, ClipPointFix* p1, int flags);

enum { CLIP_ATTR_NONE = 0, CLIP_ATTR_SIXTH = 1, CLIP_ATTR_345 = 2 };

// Clips p0-p1 (modified in place) to the current canvas's clip rectangle and
// calls draw with the visible part. 0 drawn, 16 wholly outside.
int ClipLineFix(ClipPointFix* p0, ClipPointFix* p1, ClipDrawFn draw, int kind);

// The screen vertex the polygon drivers take (the tail of a 3D point).
struct gr_vertex {
  fix x, y;          // 16.16 pixels
  float w;           // 1/z
  uint32_t flags;    // clip code in bits 0-3
  float i, u, v;     // intensity and texture coordinates
  float extra;
};
// Attribute i of the edge walker taken from a vertex: 0 intensity, 1 u, 2 v,
// 3 the further float, 4 w.
float gr_vertex_attr(const gr_vertex* v, int i);

constexpr int EDGE_ATTRS = 5;

struct EdgeSpan {
  intptr_t row;    // row pointer, or the row number when the stride is 1
  int32_t x;       // left x (integer)
  int32_t count;   // width in pixels
  int32_t attr[EDGE_ATTRS];
};

struct EdgeWalker;
using EdgeSpanFn = void (*)(const EdgeSpan* span, EdgeWalker* state);

struct EdgeWalker {
  intptr_t row = 0;       // destination row pointer (or row number)
  intptr_t stride = 0;
  uint32_t mask = 0;      // attribute i present when bit i is set
  int32_t dadx[EDGE_ATTRS] = {};
  int32_t dady[EDGE_ATTRS] = {};
  float scale[EDGE_ATTRS] = {};
  // Left edge: integer x and step, fraction (upper 16 bits of a word) and step.
  int32_t lx = 0, lstep = 0;
  uint32_t lfrac = 0, lfrac_step = 0;
  int32_t attr[EDGE_ATTRS] = {};
  int32_t attr_step[EDGE_ATTRS] = {};
  // Right edge, 16.16.
  fix rx = 0, rstep = 0;
  EdgeSpanFn span = nullptr;
};

// Float to int as the hardware truncates, kept inside the 32-bit range.
inline int32_t EdgeTrunc32(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}
// An edge's x step per row (16.16) and its x at the first pixel row below the
// top vertex, rounded up. Inline: small polygons set up edges in their loop.
__attribute__((always_inline)) inline void EdgeSlopeStart(const gr_vertex* top, const gr_vertex* bottom, int32_t* slope,
                                                          int32_t* start) {
  // The differences are exact as 64-bit integers and as doubles alike.
  // Horizontal and vertical edges need no division: their slope is 0.
  const int64_t dy = static_cast<int64_t>(bottom->y) - top->y, dx = static_cast<int64_t>(bottom->x) - top->x;
  *slope = dy != 0 && dx != 0 ? EdgeTrunc32(static_cast<double>(dx) / static_cast<double>(dy) * 65536.0) : 0;
  const int64_t f = static_cast<int64_t>(fix_ceil(top->y)) - top->y;
  if (f >= 0 && f <= 0xFFFF) {
    // x + 0xFFFF + slope * f / 65536 has at most 49 significant bits, so the
    // double sum is exact; the same value in integers, truncated the same way.
    const int64_t n = (static_cast<int64_t>(top->x) + 0xFFFF) * 65536 + static_cast<int64_t>(*slope) * f;
    *start = n <= int64_t{INT32_MIN} * 65536 ? INT32_MIN : n >= int64_t{INT32_MAX} * 65536 ? INT32_MAX
                                                                                       : static_cast<int32_t>(n / 65536);
    return;
  }
  // The ceiling wrapped past the top of the range.
  const double fy = static_cast<double>(f) / 65536.0;
  *start = EdgeTrunc32(static_cast<double>(top->x) + 0xFFFF + *slope * fy);
}

void EdgeSetupRight(const gr_vertex* top, const gr_vertex* bottom, EdgeWalker* state);
void EdgeSetupLeft(const gr_vertex* top, const gr_vertex* bottom, EdgeWalker* state);
void EdgeWalkRows(EdgeWalker* state, int rows);

// Plots the pixel of a 16.16 point, clipped, through the palette-index plot.
// 0, or 16 outside the clip rectangle.
int gr_plot_fix(uint32_t colour, const ClipPointFix* point);
