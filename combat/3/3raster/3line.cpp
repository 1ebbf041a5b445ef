// The line drawers: one Bresenham stepper behind the world line drawer (view
// window, clipped when needed), the unclipped screen line and the 2D window's
// line, which draws only lines wholly inside its window.
#include <cmath>
#include <cstdint>

#include "3raster/3raster.h"
#include "3raster/3scan.h"

namespace {

struct Window2D {
  uint8_t* origin = nullptr;
  int32_t pitch = 0, columns = 0, rows = 0;
};
Window2D g_window2d;

inline bool Inside(int32_t x, int32_t y, int32_t columns, int32_t rows) {
  return uint32_t(x) < uint32_t(columns) && uint32_t(y) < uint32_t(rows);
}

// Sets exactly max(|dx|, |dy|) + 1 pixels, both ends included; equal lengths
// step along columns. `at` gives the first pixel's address.
void Stepper(uint8_t* at, int32_t pitch, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
             uint16_t colour) {
  const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
  const int64_t stepX = dx < 0 ? -2 : 2, stepY = dy < 0 ? -int64_t(pitch) : pitch;
  const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  const bool rowMajor = ay > ax;
  const int64_t M = rowMajor ? ay : ax, m = rowMajor ? ax : ay;
  const int64_t major = rowMajor ? stepY : stepX, minor = rowMajor ? stepX : stepY;
  int64_t e = (m >> 1) - M;
  for (int64_t i = 0; i <= M; ++i) {
    raster::Store16(at, colour);
    e += m;
    if (e >= 0) {
      e -= M;
      // The step after the last pixel is never stored; it is not taken.
      if (i < M) at += minor;
    }
    if (i < M) at += major;
  }
}

void DrawInFrame(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour) {
  Stepper(RasterCtx.rows[y0] + int64_t(x0) * 2, RasterCtx.pitch, x0, y0, x1, y1, colour);
}

int32_t RoundNearest(double v) { return int32_t(std::lround(v)); }

}  // namespace

int32_t RasterLineClip(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width,
                       int32_t height, int32_t* out) {
  const int64_t e = int64_t(width) - 1, g = int64_t(height) - 1;
  int64_t ax = x0, ay = y0, bx = x1, by = y1;
  auto none = [&] {
    out[0] = -1;
    return -1;
  };
  if ((ax < 0 && bx < 0) || (ax > e && bx > e)) return none();
  bool swapped = false;
  if (ax > bx) {
    std::swap(ax, bx);
    std::swap(ay, by);
    swapped = !swapped;
  }
  if (ax < 0 || bx > e) {
    const double s = double(by - ay) / double(bx - ax);  // bx > ax here
    if (ax < 0) {
      ay += RoundNearest(double(0 - ax) * s);
      ax = 0;
    }
    if (bx > e) {
      by += RoundNearest(double(e - bx) * s);
      bx = e;
    }
  }
  if ((ay < 0 && by < 0) || (ay > g && by > g)) return none();
  if (ay > by) {
    std::swap(ax, bx);
    std::swap(ay, by);
    swapped = !swapped;
  }
  if (ay < 0 || by > g) {
    const double s = double(bx - ax) / double(by - ay);
    if (ay < 0) {
      ax += RoundNearest(double(0 - ay) * s);
      ay = 0;
    }
    if (by > g) {
      bx += RoundNearest(double(g - by) * s);
      by = g;
    }
  }
  // Rounding can leave a corner-cutting line a pixel outside; such a line
  // touches the screen nowhere else, so nothing is left of it.
  if (ax < 0 || ax > e || bx < 0 || bx > e) return none();
  if (swapped) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  out[0] = int32_t(ax);
  out[1] = int32_t(ay);
  out[2] = int32_t(bx);
  out[3] = int32_t(by);
  return out[3];
}

void RasterWorldLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour) {
  const int32_t w = RasterCtx.width, h = RasterCtx.height;
  if (!RasterCtx.rows || w <= 0 || h <= 0) return;
  if (Inside(x0, y0, w, h) && Inside(x1, y1, w, h)) {
    DrawInFrame(x0, y0, x1, y1, colour);
    return;
  }
  int32_t c[4];
  if (RasterLineClip(x0, y0, x1, y1, w, h, c) == -1 && c[0] == -1) return;
  DrawInFrame(c[0], c[1], c[2], c[3], colour);
}

void RasterLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  if (y0 == kLineNotVisible || y1 == kLineNotVisible) return;
  RasterWorldLine(x0, y0, x1, y1, uint16_t(colour));
}

void RasterLine2DUnclipped(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  // Callers clip first; an end outside the frame would be written past it, so
  // such a line is not drawn.
  const int32_t w = RasterCtx.width, h = RasterCtx.height;
  if (!RasterCtx.rows || !Inside(x0, y0, w, h) || !Inside(x1, y1, w, h)) return;
  DrawInFrame(x0, y0, x1, y1, uint16_t(colour));
}

void RasterSet2DWindow(uint8_t* buffer, int32_t pitch, int32_t left, int32_t top, int32_t right,
                       int32_t bottom) {
  // `left` counts pixels, as the line drawer's columns do.
  g_window2d.origin = buffer ? buffer + int64_t(top) * pitch + int64_t(left) * 2 : nullptr;
  g_window2d.pitch = pitch;
  g_window2d.columns = right - left;
  g_window2d.rows = bottom - top;
}

void RasterLine2D(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  const Window2D& w = g_window2d;
  if (!w.origin || !Inside(x0, y0, w.columns, w.rows) || !Inside(x1, y1, w.columns, w.rows))
    return;
  Stepper(w.origin + int64_t(y0) * w.pitch + int64_t(x0) * 2, w.pitch, x0, y0, x1, y1,
          uint16_t(colour));
}
