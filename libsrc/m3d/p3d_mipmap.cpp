/*
 * Draws a model polygon from a mip-map chain. The polygon is clipped first, the ratio of texels to
 * pixels is then measured on three of its vertices, and each step down the chain quarters that
 * ratio until it is at most one. When the chain ends before that, the polygon is filled with a
 * single colour. Without a chain the mode picks a flat fill or an outline of the unclipped points.
 */
#include "m3d/p3d_mipmap.h"

#include <algorithm>
#include <cmath>

#include "m3d/p3d_clip.h"

namespace {

// The three vertices that stand for the polygon: e is the nearest vertex; of
// the triples around it the one whose other two vertices lie least deep.
void reference_triple(int n, p3d_point* const* p, const p3d_point* out[3]) {
  if (n == 3) {
    out[0] = p[0], out[1] = p[1], out[2] = p[2];
    return;
  }
  int e = 0;
  for (int i = 1; i < n; ++i)
    if (p[i]->z < p[e]->z) e = i;
  // The inner remainder can be negative, so n is added: with n = 4 and e = 0, k = -1 gives (-1 +
  // 4) % 4 = 3.
  auto at = [&](int k) { return p[((e + k) % n + n) % n]; };
  const float r1 = std::max(at(-2)->z, at(-1)->z);
  const float r2 = std::max(at(-1)->z, at(1)->z);
  const float r3 = std::max(at(1)->z, at(2)->z);
  int first;
  if (r1 < r2 && r1 < r3) first = -2;
  else if (!(r3 > r2)) first = 0;
  else first = -1;
  for (int k = 0; k < 3; ++k) out[k] = at(first + k);
}

int draw_outline(int n, p3d_point** p) {
  // One line that returns 0 is enough for the whole outline to count as drawn.
  int r = 16;
  for (int i = 0, j = n - 1; i < n; j = i++)
    if (p3d_draw_line(p[j], p[i]) == 0) r = 0;
  return r;
}

// Draws an already clipped polygon straight through the driver's routine: the
// clip handler would clip it again and reuse the pool its new points live in.
int draw_clipped(int n, p3d_point** p, int poly_mode, p3d_source source) {
  p3d_set_poly_mode(poly_mode);
  p3d_set_texture(source);
  const p3d_library& l = p3d_lib();
  return l.poly_draw ? l.poly_draw(n, p) : 16;
}

}  // namespace

int gr_mipmap_pick_level(int n, p3d_point* const* p, const gr_bitmap* chain) {
  const p3d_point* t[3];
  reference_triple(n, p, t);
  const double sx1 = double(t[1]->sv.x) - t[0]->sv.x, sy1 = double(t[1]->sv.y) - t[0]->sv.y;
  const double sx2 = double(t[2]->sv.x) - t[0]->sv.x, sy2 = double(t[2]->sv.y) - t[0]->sv.y;
  // x and y are 16.16 fixed point, so their product carries a factor of 2^32; legs of 8 pixels
  // come out as 64. Both cross products are twice a triangle's area, and the twos cancel in the
  // ratio.
  const double screen = (sx1 * sy2 - sx2 * sy1) / 4294967296.0;
  const double tu1 = double(t[1]->sv.u) - t[0]->sv.u, tv1 = double(t[1]->sv.v) - t[0]->sv.v;
  const double tu2 = double(t[2]->sv.u) - t[0]->sv.u, tv2 = double(t[2]->sv.v) - t[0]->sv.v;
  const double texture = tu1 * tv2 - tu2 * tv1;
  double a = std::fabs(double(chain->w) * chain->h * texture / screen);
  const int most = std::max(chain->wlog, chain->hlog);
  int level = 0;
  // A level halves both sides, so a ratio of 16 falls to 4 and then 1 and gives level 2. A zero
  // screen area under a non-zero texture area makes the ratio infinite, which ends in -1.
  while (a > 1.0 && level < most) {
    a *= 0.25;
    ++level;
  }
  return a > 1.0 ? -1 : level;
}

int gr_draw_mipmapped_poly(const void* polygon, p3d_point** points, const gr_bitmap* chain, std::int32_t colour,
                           int mode) {
  if (!polygon || !points) return 16;
  const int count = static_cast<const std::uint8_t*>(polygon)[P3D_POLYGON_COUNT_OFFSET];
  if (count < 3 || count > P3D_POLYGON_MAX_POINTS) return 16;
  if (!chain) {
    switch (mode & 7) {
      case 1:
        p3d_set_color(colour);
        p3d_set_poly_mode(0);
        p3d_set_texture(static_cast<p3d_source>(static_cast<std::uint32_t>(colour)));
        return p3d_draw_poly(count, points);
      case 2:
        return draw_outline(count, points);
      default:
        return mode & 7;
    }
  }
  p3d_point** list;
  const int n = p3d_clip_polygon(count, points, &list);
  if (n < 3) return 16;
  const int level = gr_mipmap_pick_level(n, list, chain);
  if (level >= 0) {
    const int lit = (mode & 0x18) ? P3D_PM_LIT : 0;
    return draw_clipped(n, list, P3D_PM_TEXTURE | lit, reinterpret_cast<p3d_source>(&chain[level]));
  }
  const gr_bitmap& last = chain[gr_mipmap_levels(chain->w, chain->h) - 1];
  const std::int32_t texel = last.bits ? last.bits[0] : 0;
  p3d_set_color(texel);
  return draw_clipped(n, list, 0, static_cast<p3d_source>(static_cast<std::uint32_t>(texel)));
}
