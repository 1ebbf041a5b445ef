// The one scan converter behind every filler and face family: edge and
// gradient set-up in 16.16 from the reciprocal table, the split at the middle
// row, the fast path for triangles wholly inside the target and the clipped
// path. What differs between the callers (the first-row rules, which flat
// edge is left on the clipped path) comes in as a Rules value; what a pixel
// does comes in as a shader. Private to the rasterizer.
#pragma once
#include <cstdint>
#include <cstring>

#include "3raster/3raster.h"

namespace raster {

// A quotient of the reciprocal table. Screen coordinates reach +-16384, so
// differences can pass the table's +-32767; those are divided, not read
// outside the table.
inline int64_t Recip(int64_t n) {
  if (n >= -32768 && n <= 32767) return RasterCtx.reciprocal[n];
  return 65536 / n;
}

// A 16.16 gradient turned into a per-pixel step of fewer fraction bits: the
// magnitude is shifted and the sign put back, rounding toward zero.
inline int32_t ShiftMag(int64_t g, int s) {
  return g < 0 ? int32_t(-((-g) >> s)) : int32_t(g >> s);
}

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// The shade row of a light in 8.8 rows plus dither. Lights above 248 (or an
// interpolation overshoot) would reach row 32, past the 32 rows of a block;
// the row is kept within 0..31.
inline int32_t ShadeRow(int32_t p) {
  int32_t r = p >> 8;
  r = r > 31 ? 31 : r;
  return r < 0 ? 0 : r;
}

struct Corner {
  int32_t x, y;
  int32_t q[4];
};

struct Target {
  uint8_t* const* rows;  // row addresses, or null: base + y * pitch
  uint8_t* base;
  int32_t pitch, width, height;
  uint8_t* Row(int32_t y) const { return rows ? rows[y] : base + int64_t(y) * pitch; }
};

inline Target FrameTarget() {
  return Target{RasterCtx.rows, nullptr, RasterCtx.pitch, RasterCtx.width, RasterCtx.height};
}

struct Rules {
  bool skipSingleTopRow;    // fast path: a single top corner's row is not drawn
  bool clipSkipEqualFirst;  // clipped path: the first row of each part with xl == xr is skipped
  bool fillerXrRule;        // clipped, xl < 0: skip when xr <= 0 (fillers) or when xr < 0,
                            // xr <= 0 only in a part's first row (faces)
  bool facesFlatBottom;     // clipped flat bottom: the general rule (faces), else U <= L (fillers)
  bool skyRestart;          // family E: the first lower row keeps the upper edge's value
};

constexpr Rules kFillerRules{true, true, true, false, false};
constexpr Rules kFaceBRules{true, false, false, true, false};
constexpr Rules kFaceCRules{true, false, false, true, false};
constexpr Rules kFaceDRules{false, false, false, true, false};
constexpr Rules kFaceERules{false, false, false, true, true};

// Span: (row, first column, pixel count, left-edge values in 16.16, pixels to
// step over before the first, first drawn row of this walker call, fast path,
// screen row, end column (exclusive) of the right edge).
template <int NQ, class Shader>
void ScanTriangle(const Corner& t, const Corner& m, const Corner& b, Shader& sh, const Target& tg,
                  const Rules& rules) {
  const int32_t W = tg.width, H = tg.height;
  const int64_t a = int64_t(m.y) - t.y, bb = int64_t(b.y) - t.y, c = int64_t(b.y) - m.y;
  if (bb <= 0) return;
  const bool fast = uint32_t(t.y) < uint32_t(H) && uint32_t(m.y) < uint32_t(H) &&
                    uint32_t(b.y) < uint32_t(H) && uint32_t(t.x) < uint32_t(W) &&
                    uint32_t(m.x) < uint32_t(W) && uint32_t(b.x) < uint32_t(W);

  // RasterGradLongEdge, RasterGradTopEdge, RasterGradLowerEdge: per-row steps.
  const int64_t L = int64_t(b.x - t.x) * Recip(bb);
  const int64_t U = int64_t(m.x - t.x) * Recip(a);
  const int64_t Wl = int64_t(b.x - m.x) * Recip(c);
  int64_t dLong[4] = {}, dUp[4] = {}, dLow[4] = {};
  for (int k = 0; k < NQ; ++k) {
    dLong[k] = int64_t(b.q[k] - t.q[k]) * Recip(bb);
    dUp[k] = int64_t(m.q[k] - t.q[k]) * Recip(a);
    dLow[k] = int64_t(b.q[k] - m.q[k]) * Recip(c);
  }
  // RasterGradAcross: one per-pixel step per quantity, taken at the middle row.
  // Products are taken in 64 bits; where 32 suffice the result is the same.
  for (int k = 0; k < NQ; ++k) {
    if (fast && a == 0) {
      sh.dqdx[k] = int64_t(t.q[k] - m.q[k]) * Recip(int64_t(t.x) - m.x);
    } else if (fast && c == 0) {
      sh.dqdx[k] = int64_t(m.q[k] - b.q[k]) * Recip(int64_t(m.x) - b.x);
    } else {
      int64_t w = m.x - (t.x + ((L * a) >> 16));
      int64_t n = w > 0 ? w + 1 : w - 1;
      int64_t along = int64_t(t.q[k]) * 65536 + dLong[k] * a;
      sh.dqdx[k] = (((int64_t(m.q[k]) * 65536 - along) >> 8) * Recip(n)) >> 8;
    }
  }
  sh.Prepare();

  bool longLeft;
  if (a > 0 && c > 0) {
    longLeft = L <= U;
  } else if (a == 0) {
    longLeft = fast ? L > Wl : t.x <= m.x;
  } else {  // flat bottom
    longLeft = (!fast && rules.facesFlatBottom) ? L <= U : U > L;
  }

  // Edge state: the left edge carries x and the quantities, the right edge x.
  int64_t xl = int64_t(t.x) << 16, xr = xl, dxl, dxr;
  int64_t ql[4] = {}, dql[4] = {};
  for (int k = 0; k < NQ; ++k) ql[k] = int64_t(t.q[k]) << 16;
  if (longLeft) {
    dxl = L;
    dxr = U;
    for (int k = 0; k < NQ; ++k) dql[k] = dLong[k];
  } else {
    dxl = U;
    dxr = L;
    for (int k = 0; k < NQ; ++k) dql[k] = dUp[k];
  }
  auto advance = [&](int64_t rows, bool left, bool right) {
    if (left) {
      xl += dxl * rows;
      for (int k = 0; k < NQ; ++k) ql[k] += dql[k] * rows;
    }
    if (right) xr += dxr * rows;
  };
  // The lower short edge replaces the upper one at corner m.
  int64_t qcont[4] = {};
  bool useCont = false;
  auto lowerEdge = [&]() {
    if (longLeft) {
      xr = int64_t(m.x) << 16;
      dxr = Wl;
    } else {
      for (int k = 0; k < NQ; ++k) qcont[k] = ql[k];
      xl = int64_t(m.x) << 16;
      dxl = Wl;
      for (int k = 0; k < NQ; ++k) {
        ql[k] = int64_t(m.q[k]) << 16;
        dql[k] = dLow[k];
      }
    }
  };

  if (fast) {
    auto walk = [&](int32_t y, int64_t count, bool skipFirst) {
      bool firstDrawn = true;
      for (int64_t i = 0; i < count; ++i, ++y) {
        if (!(skipFirst && i == 0)) {
          int32_t x0 = int32_t(xl >> 16), xe = int32_t(xr >> 16);
          int32_t n = xe - x0;
          const int64_t* q = ql;
          if (useCont) {
            q = qcont;
            useCont = false;
          }
          sh.Span(tg.Row(y), x0, n > 0 ? n : 1, q, 0, firstDrawn, true, y, xe);
          firstDrawn = false;
        }
        advance(1, true, true);
      }
    };
    if (a > 0) walk(t.y, a, rules.skipSingleTopRow);
    if (c > 0) {
      if (a > 0) {
        lowerEdge();
        useCont = rules.skyRestart && !longLeft;
      } else {
        lowerEdge();
        if (!longLeft) xr = int64_t(t.x) << 16;  // flat top: the long edge starts at t
      }
      walk(m.y, c, false);
    }
    return;
  }

  // Clipped path.
  if (b.y <= 0 || t.y >= H) return;
  const int64_t wEnd = int64_t(W) << 16;
  auto walkClipped = [&](int32_t y, int64_t count) {
    bool firstDrawn = true;
    for (int64_t i = 0; i < count; ++i, ++y) {
      const bool first = i == 0;
      int64_t XL = xl, XR = xr;
      bool draw = true;
      int32_t start = 0, skip = 0;
      if (XL >= wEnd) {
        draw = false;
      } else if (first && rules.clipSkipEqualFirst && XL == XR) {
        draw = false;
      } else if (XL < 0) {
        bool off = rules.fillerXrRule ? XR <= 0 : (first ? XR <= 0 : XR < 0);
        if (off) {
          draw = false;
        } else {
          int64_t s = (-XL) >> 16;
          skip = s > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(s);
        }
      } else {
        start = int32_t(XL >> 16);
      }
      if (draw) {
        int64_t end = XR < wEnd ? XR : wEnd;
        int32_t xe = int32_t(end >> 16);
        int32_t n = xe - start;
        sh.Span(tg.Row(y), start, n > 0 ? n : 1, ql, skip, firstDrawn, false, y, xe);
        firstDrawn = false;
      }
      advance(1, true, true);
    }
  };

  if (a > 0 && m.y >= 0) {
    int32_t y = t.y;
    int64_t count = a;
    if (y < 0) {
      advance(-int64_t(y), true, true);
      count -= -int64_t(y);
      y = 0;
    }
    if (m.y > H) count -= int64_t(m.y) - H;
    if (count > 0) walkClipped(y, count);
  }
  if (m.y >= H || c <= 0) return;
  bool flatTopRight = a == 0 && !longLeft;
  lowerEdge();
  if (flatTopRight) xr = int64_t(t.x) << 16;
  int64_t count = c;
  int32_t y = m.y;
  if (m.y < 0) {
    // Everything above row 0. Part one did not run, so the long edge still
    // stands at corner t: it steps -y0 rows, the lower edge -y1.
    int64_t longRows = -int64_t(t.y), lowRows = -int64_t(m.y);
    advance(longLeft ? longRows : lowRows, true, false);
    advance(longLeft ? lowRows : longRows, false, true);
    count = b.y;
    y = 0;
  }
  if (b.y > H) count -= int64_t(b.y) - H;
  if (count > 0) walkClipped(y, count);
}

// RasterTriFixedHaze's scan and pixels on sorted corners (u, v, light), opaque
// or blended 50 % over the frame; family A draws its faces with it.
void FixedHazeTriangle(const Corner& t, const Corner& m, const Corner& b, const uint8_t* page,
                       const uint8_t* block, bool blend);

}  // namespace raster
