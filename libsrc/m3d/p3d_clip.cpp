/*
 * Cuts polygons and segments of view-space points one plane at a time, the five view planes first
 * and then the context's user planes. Outcodes steer the work: a plane whose bit is set in none of
 * the points is skipped, and a bit shared by all of them rejects the input. Intersections come
 * from a shared pool that each clipping run rewinds, and polygon passes alternate between two
 * shared lists. Points made in the view passes carry no user-plane bits, so these are computed
 * before the user passes start.
 */
#include "m3d/p3d_clip.h"

#include <cstring>

namespace {

// A slot is 64 bytes: the 44 base bytes are 11 floats and the five further attributes fill the
// rest. Slots are spaced by this size, whatever point stride the library uses.
struct PoolPoint {
  union {
    p3d_point p;
    float f[P3D_CLIP_POOL_FLOATS];
  };
};
static_assert(sizeof(PoolPoint) == P3D_CLIP_POOL_FLOATS * sizeof(float));

struct ClipState {
  PoolPoint pool[P3D_CLIP_POOL];
  int pool_used = 0;
  // Two lists, because a pass reads its input while it writes its output.
  p3d_point* lists[2][P3D_CLIP_LIST];
  float t = 0;
  std::uint32_t cc_and = 0;
  bool overflow = false;
};
ClipState g_clip;

inline p3d_context* C() { return p3d_lib().current; }

inline std::uint32_t user_bit(int i) { return P3D_CC_USER0 << i; }

// Planes past the 27th take no part in clipping: 0x20 << 26 is already bit 31.
inline int user_plane_limit(const p3d_context* c) {
  return c->plane_count < P3D_MAX_USER_PLANES ? c->plane_count : P3D_MAX_USER_PLANES;
}

// Callers treat only a negative value as outside, so a point exactly on the plane is kept.
inline double plane_f(const p3d_plane& pl, const p3d_point* p) {
  return double(pl.n.x) * p->x + double(pl.n.y) * p->y + double(pl.n.z) * p->z + pl.d;
}

p3d_point* new_point() {
  if (g_clip.pool_used >= P3D_CLIP_POOL) {
    g_clip.overflow = true;
    return nullptr;
  }
  PoolPoint* pp = &g_clip.pool[g_clip.pool_used++];
  // Attributes not selected for interpolation are not written later, so without this they would
  // keep values from an earlier clip.
  std::memset(pp, 0, sizeof *pp);
  return &pp->p;
}

inline float lerp(float a, float b, double t) { return float(a + (double(b) - a) * t); }

// Interpolates the attributes the context asks for and projects the point.
void finish_point(p3d_point* n, p3d_point* a, p3d_point* b, double t) {
  const p3d_context* c = C();
  const std::int32_t fl = c->interp_flags;
  // Further attributes exist only as far as the point stride (and the pool) go.
  int extra = (p3d_lib().stride - P3D_POINT_BASE_SIZE) / 4;
  // A stride of 44 gives no further attributes, a stride of 56 gives (56 - 44) / 4 = 3. The cap
  // keeps larger strides from reaching past the pool slot.
  if (extra > P3D_CLIP_EXTRA_ATTRS) extra = P3D_CLIP_EXTRA_ATTRS;
  for (int k = 0; k < 3 + extra; ++k) {
    // Bit k selects attribute k, so bits from 3 upward select the floats after v.
    if (fl & (1 << k)) *p3d_point_attr(n, k) = lerp(*p3d_point_attr(a, k), *p3d_point_attr(b, k), t);
  }
  n->sv.flags = 0;
  if (p3d_lib().project) p3d_lib().project(1, n);
}

// Makes the point where a (inside) to b (outside) crosses a plane.  plane:
// 0..4 view planes (left, right, top, bottom, near), 5+i user plane i.
p3d_point* intersect(int plane, p3d_point* a, p3d_point* b) {
  p3d_point* n = new_point();
  if (!n) return nullptr;
  const p3d_context* c = C();
  const double kx = p3d_lib().kx, ky = p3d_lib().ky, nd = c->near_dist;
  double t = 0;
  std::uint32_t cc = 0;
  // Each case is fa / (fa - fb), where f is zero on the plane and positive inside; for the left
  // plane f = x + kx·z. With a inside and b outside the divisor is positive.
  switch (plane) {
    case 0:  // left
      t = (double(a->z) * kx + a->x) / (kx * (double(a->z) - b->z) + (double(a->x) - b->x));
      break;
    case 1:  // right
      t = (kx * a->z - a->x) / ((double(a->z) - b->z) * kx + b->x - a->x);
      break;
    case 2:  // top
      t = (double(a->z) * ky + a->y) / (double(a->y) + ky * (double(a->z) - b->z) - b->y);
      break;
    case 3:  // bottom
      t = (ky * a->z - a->y) / ((double(a->z) - b->z) * ky + b->y - a->y);
      break;
    case 4:  // near
      // From z = 3 to z = 0.5 with the near distance at 1, t = 2 / 2.5 = 0.8.
      t = (double(a->z) - nd) / (double(a->z) - b->z);
      break;
    default: {
      const p3d_plane& pl = c->planes[plane - 5].view;
      const double fa = plane_f(pl, a), fb = plane_f(pl, b);
      t = fa / (fa - fb);
      break;
    }
  }
  g_clip.t = float(t);
  // Going on with the rounded value makes p3d_clip_last_t() report exactly the factor used below.
  t = g_clip.t;
  // The coordinate that a view plane fixes is computed from the plane, not interpolated, so
  // rounding in t cannot push the new point off it.
  switch (plane) {
    case 0:
      n->y = lerp(a->y, b->y, t);
      n->z = lerp(a->z, b->z, t);
      n->x = float(-double(n->z) * kx);
      break;
    case 1:
      n->y = lerp(a->y, b->y, t);
      n->z = lerp(a->z, b->z, t);
      n->x = float(double(n->z) * kx);
      break;
    case 2:
      n->x = lerp(a->x, b->x, t);
      n->z = lerp(a->z, b->z, t);
      n->y = float(-double(n->z) * ky);
      break;
    case 3:
      n->x = lerp(a->x, b->x, t);
      n->z = lerp(a->z, b->z, t);
      n->y = float(double(n->z) * ky);
      break;
    case 4:
      n->x = lerp(a->x, b->x, t);
      n->y = lerp(a->y, b->y, t);
      n->z = float(nd);
      break;
    default:
      n->x = lerp(a->x, b->x, t);
      n->y = lerp(a->y, b->y, t);
      n->z = lerp(a->z, b->z, t);
      break;
  }
  const double zx = double(n->z) * kx, zy = double(n->z) * ky;
  // Only view planes handled after this one are tested: both ends are already inside the earlier
  // ones, and so is any point between them.
  switch (plane) {
    case 0:
      if (n->y < -zy) cc |= P3D_CC_TOP;
      if (n->x > zx) cc |= P3D_CC_RIGHT;
      if (n->y > zy) cc |= P3D_CC_BOTTOM;
      if (n->z < nd) cc |= P3D_CC_NEAR;
      break;
    case 1:
      if (n->y < -zy) cc |= P3D_CC_TOP;
      if (n->y > zy) cc |= P3D_CC_BOTTOM;
      if (n->z < nd) cc |= P3D_CC_NEAR;
      break;
    case 2:
      if (n->y > zy) cc |= P3D_CC_BOTTOM;
      if (n->z < nd) cc |= P3D_CC_NEAR;
      break;
    case 3:
      if (n->z < nd) cc |= P3D_CC_NEAR;
      break;
    case 4:
      break;
    default:
      // Pool outcodes are not refreshed between user passes, so the bits of the remaining user
      // planes must be set here.
      for (int j = plane - 5 + 1; j < user_plane_limit(c); ++j)
        if (plane_f(c->planes[j].view, n) < 0) cc |= user_bit(j);
      break;
  }
  n->outcode = cc;
  finish_point(n, a, b, t);
  return n;
}

inline std::uint32_t or_codes(int n, p3d_point** pts) {
  std::uint32_t o = 0;
  for (int i = 0; i < n; ++i) o |= pts[i]->outcode;
  return o;
}

// One Sutherland-Hodgman pass; returns the output count, or -1 when the
// output list or the pool would overflow.
int clip_pass(int plane, std::uint32_t bit, int n, p3d_point** in, p3d_point** out) {
  int m = 0;
  // Starting from the last point handles the closing edge first; n must be at least 1.
  p3d_point* prev = in[n - 1];
  for (int i = 0; i < n; ++i) {
    p3d_point* cur = in[i];
    const bool cur_in = !(cur->outcode & bit);
    if ((prev->outcode ^ cur->outcode) & bit) {
      // The inside end goes first in both cases, so an edge shared by two polygons gives the same
      // intersection whichever way each one walks it.
      p3d_point* np = cur_in ? intersect(plane, cur, prev) : intersect(plane, prev, cur);
      if (!np || m >= P3D_CLIP_LIST) return -1;
      out[m++] = np;
    }
    if (cur_in) {
      if (m >= P3D_CLIP_LIST) return -1;
      out[m++] = cur;
    }
    prev = cur;
  }
  return m;
}

// The stride is in bytes because the caller's points and the pool slots can be spaced differently.
void user_codes_stride(int count, p3d_point* pts, int stride) {
  const p3d_context* c = C();
  for (int i = 0; i < count; ++i) {
    auto* p = reinterpret_cast<p3d_point*>(reinterpret_cast<char*>(pts) + std::ptrdiff_t(i) * stride);
    p->outcode = (p->outcode & 0x1F) | p3d_user_bits(c, p);
  }
}

}  // namespace

std::uint32_t p3d_user_bits(const p3d_context* c, const p3d_point* p) {
  std::uint32_t cc = 0;
  const int n = user_plane_limit(c);
  for (int i = 0; i < n; ++i)
    if (plane_f(c->planes[i].view, p) < 0) cc |= user_bit(i);
  return cc;
}

void p3d_clip_reset() {
  g_clip.pool_used = 0;
  g_clip.t = 0;
  g_clip.cc_and = 0;
  g_clip.overflow = false;
}

std::uint32_t p3d_clip_codes(int count, p3d_point** points) {
  std::uint32_t o = 0, a = ~0u;
  for (int i = 0; i < count; ++i) {
    o |= points[i]->outcode;
    a &= points[i]->outcode;
  }
  // With no points the AND would still be all ones and read as outside every plane, so zero is
  // stored.
  g_clip.cc_and = count > 0 ? a : 0;
  return o;
}

std::uint32_t p3d_clip_and() { return g_clip.cc_and; }
float p3d_clip_last_t() { return g_clip.t; }

void p3d_user_plane_codes(int count, p3d_point* points) { user_codes_stride(count, points, p3d_lib().stride); }

int p3d_clip_polygon_planes(int count, p3d_point** points, p3d_point*** result) {
  g_clip.pool_used = 0;
  g_clip.overflow = false;
  *result = points;
  if (count <= 0) return 0;
  std::uint32_t cc = p3d_clip_codes(count, points);
  // Points that all lie beyond one plane have the whole polygon beyond it too.
  if (g_clip.cc_and) return 0;
  const p3d_context* c = C();
  p3d_point** in = points;
  int which = 0;
  if (c->clip_mode == 0) {
    for (int plane = 0; plane < 5; ++plane) {
      // The bits follow the plane numbers: plane 0 is left, 0x01, and plane 4 is near, 0x10.
      const std::uint32_t bit = 1u << plane;
      if (!(cc & bit)) continue;
      p3d_point** out = g_clip.lists[which];
      count = clip_pass(plane, bit, count, in, out);
      if (count <= 0) return 0;  // nothing left, or refused (see P3D_CLIP_POOL)
      in = out;
      which ^= 1;
      // The pass dropped the points outside this plane, and its new points may lie beyond later
      // ones, so the old OR no longer holds.
      cc = or_codes(count, in);
    }
  }
  const int nplanes = user_plane_limit(c);
  if (nplanes > 0 && g_clip.pool_used > 0) {
    // Only pool points are filled in here; the caller's points must arrive with their user bits
    // set.
    user_codes_stride(g_clip.pool_used, &g_clip.pool[0].p, sizeof(PoolPoint));
    cc = or_codes(count, in);
  }
  for (int i = 0; i < nplanes; ++i) {
    const std::uint32_t bit = user_bit(i);
    if (!(cc & bit)) continue;
    p3d_point** out = g_clip.lists[which];
    count = clip_pass(5 + i, bit, count, in, out);
    if (count <= 0) return 0;
    in = out;
    which ^= 1;
    cc = or_codes(count, in);
  }
  *result = in;
  return count;
}

int p3d_clip_polygon(int count, p3d_point** points, p3d_point*** result) {
  // This returns before the pool is rewound, so points from an earlier clip stay intact.
  if (C()->clip_mode == 1) {
    *result = points;
    return count;
  }
  return p3d_clip_polygon_planes(count, points, result);
}

bool p3d_clip_line(p3d_point* const pair[2], p3d_point* result[2]) {
  g_clip.pool_used = 0;
  g_clip.overflow = false;
  result[0] = pair[0];
  result[1] = pair[1];
  if (result[0]->outcode & result[1]->outcode) return false;
  const p3d_context* c = C();
  auto clip_plane = [&](int plane, std::uint32_t bit) -> bool {
    if (!((result[0]->outcode | result[1]->outcode) & bit)) return true;
    const int out = (result[0]->outcode & bit) ? 0 : 1;
    p3d_point* np = intersect(plane, result[1 - out], result[out]);
    if (!np) return false;
    result[out] = np;
    // The new point may lie beyond a later plane together with the other end, for instance both
    // above the top plane; then nothing is left.
    return !(np->outcode & result[1 - out]->outcode);
  };
  if (c->clip_mode == 0) {
    for (int plane = 0; plane < 5; ++plane)
      if (!clip_plane(plane, 1u << plane)) return false;
  }
  const int nplanes = user_plane_limit(c);
  if (nplanes > 0 && g_clip.pool_used > 0) user_codes_stride(g_clip.pool_used, &g_clip.pool[0].p, sizeof(PoolPoint));
  for (int i = 0; i < nplanes; ++i)
    if (!clip_plane(5 + i, user_bit(i))) return false;
  return true;
}
