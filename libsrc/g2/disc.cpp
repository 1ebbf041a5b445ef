/*
 * Turns an ellipse into a list of row spans and draws discs and rings from such lists with
 * horizontal lines. Discs and rings first scale their radius by the width of the current canvas
 * and the pixel aspect. A ring walks the rows of its outer list and leaves out what the inner list
 * covers. Lists come from the temporary arena, and whoever asks for one must free it.
 */
#include "g2/disc.h"

#include <algorithm>
#include <cmath>

#include "g2/arena.h"
#include "g2/canvas.h"
#include "g2/internal.h"

using namespace g2i;

namespace {

bool g_ring_plain = false;

// The screen's pixel aspect, 1.0 before a mode is set.
fix pixel_aspect() {
  const fix a = g2().screen.aspect;
  return a > 0 ? a : FIX_ONE;
}

// For a radius of 0.1 on a 320 pixel canvas with aspect 1.2, rx is 32 and ry about 26.7. With no
// canvas both are 0, which yields no span list.
void scale_radius(fix r, fix* rx, fix* ry) {
  const gr_canvas* c = g2().cur;
  const int w = c ? c->bm.w : 0;
  *rx = static_cast<fix>(std::clamp<int64_t>(int64_t(r) * w, INT32_MIN, INT32_MAX));
  *ry = FixDiv(*rx, pixel_aspect());
}

void release(int32_t* list) {
  if (list) p3d_temp_free(list);
}

}  // namespace

int32_t* gr_ellipse_spans(fix cx, fix cy, fix rx, fix ry) {
  if (rx <= FIX_ONE || ry <= FIX_ONE) return nullptr;
  // Rows and columns whose pixel centres lie inside the ellipse.
  const double x = cx / 65536.0, y = cy / 65536.0, a = rx / 65536.0, b = ry / 65536.0;
  // Pixel centres lie at row + 0.5, and a centre exactly on the top or bottom edge is left out.
  // For y = 10 and b = 2 the rows are 8 to 11.
  const int first = static_cast<int>(std::floor(y - b - 0.5)) + 1;
  int end = static_cast<int>(std::ceil(y + b - 0.5));
  if (end <= first) return nullptr;
  // Bounds the allocation by keeping only the first 65536 rows.
  if (end - first > 0x10000) end = first + 0x10000;
  auto* list = static_cast<int32_t*>(
      p3d_temp_alloc(sizeof(int32_t) * (2 + 2 * static_cast<size_t>(end - first))));
  if (!list) return nullptr;
  list[0] = first;
  list[1] = end;
  for (int row = first; row < end; ++row) {
    const double dy = (row + 0.5 - y) / b;
    const double hw = a * std::sqrt(std::max(0.0, 1.0 - dy * dy));
    int32_t* s = list + 2 + 2 * (row - first);
    s[0] = static_cast<int32_t>(std::ceil(x - hw - 0.5));
    s[1] = static_cast<int32_t>(std::floor(x + hw - 0.5));
  }
  return list;
}

int gr_fill_ellipse(fix cx, fix cy, fix rx, fix ry) {
  int32_t* list = gr_ellipse_spans(cx, cy, rx, ry);
  if (!list) return GR_CLIP_NONE;
  for (int row = list[0]; row < list[1]; ++row) {
    const int32_t* s = list + 2 + 2 * (row - list[0]);
    // A narrow row may hold no pixel centre, which leaves its left above its right.
    if (s[0] <= s[1]) gr_draw_hline(s[0], row, s[1]);
  }
  release(list);
  return 0;
}

int gr_fill_disc(fix cx, fix cy, fix r) {
  fix rx, ry;
  scale_radius(r, &rx, &ry);
  return gr_fill_ellipse(cx, cy, rx, ry);
}

void gr_set_ring_plain(bool plain) { g_ring_plain = plain; }

int gr_fill_ring(fix cx, fix cy, fix r1, fix r2) {
  fix ox, oy, ix, iy;
  scale_radius(std::max(r1, r2), &ox, &oy);
  scale_radius(std::min(r1, r2), &ix, &iy);
  int32_t* outer = gr_ellipse_spans(cx, cy, ox, oy);
  if (!outer) return GR_CLIP_NONE;
  // Null when the hole is too small for a list; the ring is then drawn solid.
  int32_t* inner = gr_ellipse_spans(cx, cy, ix, iy);
  const int of = outer[0], oe = outer[1];
  auto os = [&](int row) { return outer + 2 + 2 * (std::clamp(row, of, oe - 1) - of); };
  auto hline = [](int x0, int y, int x1) {
    if (x0 <= x1) gr_draw_hline(x0, y, x1);
  };
  for (int row = of; row < oe; ++row) {
    const int32_t* o = os(row);
    const bool hole =
        inner && row >= inner[0] && row < inner[1] && !(row == oe - 1 && inner[1] == oe);
    if (!hole) {
      hline(o[0], row, o[1]);
      continue;
    }
    const int32_t* in = inner + 2 + 2 * (row - inner[0]);
    int left_end, right_start;
    if (g_ring_plain) {
      left_end = in[0] - 1;
      right_start = in[1] + 1;
    } else {
      // Reach under the neighbouring rows' outer edges so a thin ring has no gaps.
      const int32_t *p = os(row - 1), *n = os(row + 1);
      // With the outer edge at 10, the hole from 12 and a neighbouring row starting at 14, the
      // left run goes on to 13 and so touches that row diagonally.
      left_end = std::max({in[0], p[0] - 1, n[0] - 1});
      right_start = std::min({in[1], p[1] + 1, n[1] + 1});
    }
    // The two runs meet or overlap, so no hole is left in this row.
    if (left_end + 1 >= right_start) {
      hline(o[0], row, o[1]);
    } else {
      hline(o[0], row, std::min(left_end, o[1]));
      hline(std::max(right_start, o[0]), row, o[1]);
    }
  }
  release(inner);
  release(outer);
  return 0;
}
