/*
 * Projects three points on and above the visible ground limit, turns them into canvas polygons and
 * fills those polygons row by row in palette colours. One static Bands record carries everything
 * between calls: the gradient set beforehand, then the geometry that SkyBandsBuild works out from
 * the current camera and canvas. Both draw functions only read that record, so the build has to
 * run first in each frame, with the same mode. SkyBandsGeometry uses nothing but its arguments, so
 * it works without a 3D context.
 */
#include "sky/skybands.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "g2/canvas.h"
#include "m3d/p3d.h"
#include "sky/sky.h"
#include "terrain/trender.h"
#include "world/shadtab.h"
#include "world/worldcond.h"

namespace {

// The gradient starts as one entry, so a draw before SkyGradientSet still has a valid index to
// read.
struct Bands {
  SkyBandGeometry geometry;
  uint8_t gradient[256] = {1};
  int gradientCount = 1;
  int builtMode = 1;
};
Bands& B() {
  static Bands b;
  return b;
}

// Keeps the part of a convex polygon where n . p >= c.
void ClipHalfPlane(SkyPoly* poly, const float n[2], float c) {
  // Walks the edges p to q, keeping p when it is inside and adding the crossing point when the
  // edge changes sides. Fewer than three vertices left means an empty polygon.
  SkyPoly out;
  const int k = poly->count;
  for (int i = 0; i < k; ++i) {
    const float* p = poly->xy[i];
    const float* q = poly->xy[(i + 1) % k];
    const float dp = n[0] * p[0] + n[1] * p[1] - c, dq = n[0] * q[0] + n[1] * q[1] - c;
    if (dp >= 0 && out.count < kSkyMaxPolyVertices) {
      out.xy[out.count][0] = p[0];
      out.xy[out.count][1] = p[1];
      ++out.count;
    }
    if ((dp >= 0) != (dq >= 0) && out.count < kSkyMaxPolyVertices) {
      // The ends lie on different sides here, so dp - dq is never zero. With dp = 3 and dq = -1, t
      // is 0.75.
      const float t = dp / (dp - dq);
      out.xy[out.count][0] = p[0] + (q[0] - p[0]) * t;
      out.xy[out.count][1] = p[1] + (q[1] - p[1]) * t;
      ++out.count;
    }
  }
  *poly = out.count >= 3 ? out : SkyPoly{};
}

SkyPoly Canvas(float w, float h) {
  SkyPoly r;
  r.count = 4;
  const float xy[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  std::memcpy(r.xy, xy, sizeof xy);
  return r;
}

// Fills a convex polygon on the canvas in a palette colour, pixel centres
// inside. The sky is drawn into the page before the 3D scene: the same
// pixels whether the scene is drawn in software or by the 3D device, which
// keeps the page's 2D drawing behind its own.
void FillPoly(const SkyPoly& poly, int index) {
  gr_canvas* c = gr_get_canvas();
  if (!c || !c->bm.bits || poly.count < 3) return;
  // A pass the sky draws through the haze light takes the 3D context's fog remap.
  if (const uint8_t* fog = p3d_active_fog_remap()) index = fog[index & 0xFF];
  const int w = c->bm.w, h = c->bm.h;
  float top = 1e30f, bottom = -1e30f;
  for (int i = 0; i < poly.count; ++i) top = std::min(top, poly.xy[i][1]), bottom = std::max(bottom, poly.xy[i][1]);
  // A row belongs to the polygon when its centre lies from top up to, but not including, bottom.
  // Edges at 10 and 12 give rows 10 and 11, and a neighbour starting at 12 takes row 12, so no row
  // is filled twice.
  const int y0 = std::max(0, int(std::ceil(top - 0.5f))), y1 = std::min(h, int(std::ceil(bottom - 0.5f)));
  const bool wide = c->bm.type == BMT_FLAT16;
  const uint16_t* colours = ShadeColorTable16();
  const uint16_t colour16 = colours ? colours[index & 0xFF] : 0;
  for (int y = y0; y < y1; ++y) {
    const float yc = float(y) + 0.5f;
    float left = 1e30f, right = -1e30f;
    for (int i = 0; i < poly.count; ++i) {
      const float* p = poly.xy[i];
      const float* q = poly.xy[(i + 1) % poly.count];
      // Counting one end as inclusive skips level edges, which would divide by zero below, and
      // counts a vertex on the row's centre consistently.
      if ((p[1] <= yc) == (q[1] <= yc)) continue;
      const float x = p[0] + (q[0] - p[0]) * (yc - p[1]) / (q[1] - p[1]);
      left = std::min(left, x), right = std::max(right, x);
    }
    if (!(left < right)) continue;
    const int x0 = std::max(0, int(std::ceil(left - 0.5f))), x1 = std::min(w, int(std::ceil(right - 0.5f)));
    if (x0 >= x1) continue;
    uint8_t* row = c->bm.bits + static_cast<size_t>(y) * c->bm.row;
    if (wide) std::fill(reinterpret_cast<uint16_t*>(row) + x0, reinterpret_cast<uint16_t*>(row) + x1, colour16);
    else std::memset(row + x0, index & 0xFF, size_t(x1 - x0));
  }
}

template <typename F>
void FlatPass(F&& draw) {
  draw();
}

void DrawIn(const SkyPoly& poly, int index) { FillPoly(poly, index); }

}  // namespace

// Heights are measured in pixels along the horizon's normal, so any bank works. The result is
// either wholeCanvas with no bands, or all the bands plus the fill; polygons that miss the canvas
// stay in the count but are empty.
void SkyBandsGeometry(const float a[2], const float b[2], const float side[2], int bands, float width, float height,
                      SkyBandGeometry* out) {
  out->bandCount = 0;
  out->fill = SkyPoly{};
  out->wholeCanvas = false;
  bands = std::clamp(bands, 1, kSkyMaxBands);
  // The normal of the horizon line, pointing toward the zenith side.
  float d[2] = {side[0] - a[0], side[1] - a[1]};
  float len = std::hypot(d[0], d[1]);
  // Written as a negation so that NaN also ends up here.
  if (!(len > 1e-6f)) {
    out->wholeCanvas = true;
    return;
  }
  float n[2] = {-d[1] / len, d[0] / len};
  float up = n[0] * (b[0] - a[0]) + n[1] * (b[1] - a[1]);
  // The normal is turned to the side b lies on. For a (320,300), side (400,300) and b (320,260) it
  // starts as (0,1) with up -40 and becomes (0,-1) with up 40.
  if (up < 0) {
    n[0] = -n[0], n[1] = -n[1];
    up = -up;
  }
  if (!std::isfinite(up)) {
    out->wholeCanvas = true;
    return;
  }
  const float c0 = n[0] * a[0] + n[1] * a[1];
  // The canvas corners' heights above the horizon line: all above the band
  // tops, everything is fill.
  const float corners[4][2] = {{0, 0}, {width, 0}, {width, height}, {0, height}};
  float lowest = 1e30f;
  for (const auto& p : corners) lowest = std::min(lowest, n[0] * p[0] + n[1] * p[1] - c0);
  // With the horizon at row 900 and the band tops at row 700 on a 480-row canvas, the lowest
  // corner is 420 above the line and up is 200, so no band can show.
  if (lowest >= up) {
    out->wholeCanvas = true;
    return;
  }
  for (int i = 0; i < bands; ++i) {
    SkyPoly poly = Canvas(width, height);
    if (i > 0) ClipHalfPlane(&poly, n, c0 + up * float(i) / float(bands));
    const float m[2] = {-n[0], -n[1]};
    // The upper limit is the same clip with normal and limit negated. Neighbouring bands use the
    // same height for their shared edge.
    ClipHalfPlane(&poly, m, -(c0 + up * float(i + 1) / float(bands)));
    out->bands[out->bandCount++] = poly;
  }
  SkyPoly fill = Canvas(width, height);
  ClipHalfPlane(&fill, n, c0 + up);
  out->fill = fill;
}

void SkyBandsInit() {
  B().geometry = SkyBandGeometry{};
}

// Copies the indices, cutting them at 256. With a count of zero or less, indices is not read and
// the single entry becomes 1.
void SkyGradientSet(const uint8_t* indices, int count) {
  Bands& b = B();
  b.gradientCount = std::clamp(count, 1, 256);
  for (int i = 0; i < b.gradientCount; ++i) b.gradient[i] = count > 0 ? indices[i] : 1;
}
int SkyGradientCount() { return B().gradientCount; }
const uint8_t* SkyGradient() { return B().gradient; }
const SkyBandGeometry& SkyBandsLast() { return B().geometry; }

void SkyBandsBuild(int mode) {
  Bands& b = B();
  b.builtMode = mode;
  SkyBandGeometry& g = b.geometry;
  // Cleared before the early return, so a frame without canvas or context draws nothing instead of
  // the last frame's sky.
  g = SkyBandGeometry{};
  const gr_canvas* canvas = gr_get_canvas();
  if (!canvas || !p3d_get_context()) return;
  const float w = float(canvas->bm.w), h = float(canvas->bm.h);
  // The view's forward direction: the mean of its corner rays.
  m3_vector corners[4];
  p3d_get_frustum_corners(corners);
  float f[3] = {0, 0, 0};
  for (const auto& c : corners) {
    const float l = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    if (l > 0) f[0] += c.x / l, f[1] += c.y / l, f[2] += c.z / l;
  }
  const float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  if (fl > 0) f[0] /= fl, f[1] /= fl, f[2] /= fl;
  const float x = f[0], y = f[1], r = std::hypot(x, y);
  // Within roughly 6 to 8 degrees of straight up or down there is no usable heading, and r would
  // be too small to divide by.
  if (std::fabs(x) < 0.1f && std::fabs(y) < 0.1f) {
    g.wholeCanvas = true;
    return;
  }
  const m3_vector eye = *p3d_get_camera_pos();
  const float alt = eye.z;
  const float R = std::max(TerrainLastFrame().viewDistance, TerrainViewDistance(alt));
  // From the camera placed at the origin: the ground straight ahead at the
  // visible distance, the point one twelfth of it above, and one beside it.
  const float k = R / r;
  float top = R * 5000.0f / 60000.0f;
  // At R = 60000 the bands reach 5000 up, or 2500 in this case.
  if (mode == 0 && WorldWeatherState()->kind == 4) top *= 0.5f;
  const m3_vector pa = {x * k, y * k, -alt};
  const m3_vector pb = {x * k, y * k, -alt + top};
  // Offset sideways by 5% of R at the same height as pa, so the projected line through both
  // carries the bank.
  const m3_vector ps = {x * k - y * k * 0.05f, y * k + x * k * 0.05f, -alt};
  const m3_vector origin = {0, 0, 0};
  p3d_set_camera_pos(&origin);
  p3d_start_frame();
  p3d_point qa{}, qb{}, qs{};
  p3d_transform_points(1, &qa, &pa);
  p3d_transform_points(1, &qb, &pb);
  p3d_transform_points(1, &qs, &ps);
  // The camera is put back before the checks below, so that their returns cannot leave it at the
  // origin.
  p3d_set_camera_pos(&eye);
  p3d_start_frame();
  if (!(qa.z > 0.01f) || !(qb.z > 0.01f) || !(qs.z > 0.01f)) {
    g.wholeCanvas = true;
    return;
  }
  // Screen coordinates are 16.16 fixed point: 20971520 is pixel 320.
  const float a[2] = {float(qa.sv.x) / 65536.0f, float(qa.sv.y) / 65536.0f};
  const float bb[2] = {float(qb.sv.x) / 65536.0f, float(qb.sv.y) / 65536.0f};
  const float s[2] = {float(qs.sv.x) / 65536.0f, float(qs.sv.y) / 65536.0f};
  SkyBandsGeometry(a, bb, s, mode == 1 ? b.gradientCount : 1, w, h, &g);
}

void SkyBandsFillDraw(int mode) {
  const Bands& b = B();
  const SkyBandGeometry& g = b.geometry;
  const bool storm = WorldWeatherState()->kind == 4;
  if (g.fill.count < 3 && !g.wholeCanvas) return;
  // Outside a storm, mode 0 leaves the area above its band untouched, even when the whole canvas
  // would be fill.
  if (mode == 0 && !storm) return;
  const int index = mode == 0 ? SkyColorsGet().stormFillIndex : b.gradient[0];
  FlatPass([&] {
    if (g.wholeCanvas) {
      if (const gr_canvas* c = gr_get_canvas()) DrawIn(Canvas(float(c->bm.w), float(c->bm.h)), index);
    } else {
      DrawIn(g.fill, index);
    }
  });
}

void SkyBandsBandDraw(int mode) {
  const Bands& b = B();
  const SkyBandGeometry& g = b.geometry;
  if (g.bandCount == 0) return;
  FlatPass([&] {
    if (mode == 0) {
      DrawIn(g.bands[0], SkyColorsGet().cloudIndex);
      return;
    }
    for (int i = 0; i < g.bandCount; ++i) {
      // Bands count up from the horizon while the gradient runs down from the zenith: with six
      // entries band 0 takes entry 5 and band 5 takes entry 0, the fill's colour. The clamp covers
      // a gradient shortened since the build.
      const int entry = std::clamp(b.gradientCount - 1 - i, 0, b.gradientCount - 1);
      DrawIn(g.bands[i], b.gradient[entry]);
    }
  });
}
