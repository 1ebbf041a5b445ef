/*
 * Turns a run of mesh faces into a list in ClippedFaces. TriangleClipDraw drops faces that cannot
 * be seen, copies simple ones, and takes the rest back to view space for TriangleSubdivide, which
 * cuts them into pieces that are in front and vary less in depth. Midpoints get entries behind the
 * mesh's own in the context's tables. The context must be filled beforehand, and the next run
 * starts the list and the midpoint entries again, so the result has to be used first.
 */
#include "3triclip/3triclip.h"

#include <algorithm>
#include <cmath>

TriClipContext TriClipCtx;
RasterFace ClippedFaces[kClippedFacesMax];

namespace {

int32_t g_nextProjected = 0;
int32_t g_nextLight = 0;
uint8_t g_sourcePage = 0;
uint8_t g_sourceFlags = 0;

// Signed area of three screen points; front-facing when positive. The integer
// form is taken in 64 bits: 16-bit coordinates can overflow a 32-bit product.
int64_t AreaInt(const ProjectedVertex& p0, const ProjectedVertex& p1, const ProjectedVertex& p2) {
  return (int64_t(p0.x) - p1.x) * (int64_t(p2.y) - p1.y) -
         (int64_t(p2.x) - p1.x) * (int64_t(p0.y) - p1.y);
}
double Area(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
  return (a.screenX - b.screenX) * (c.screenY - b.screenY) -
         (c.screenX - b.screenX) * (a.screenY - b.screenY);
}

ClipVertex Mid(const ClipVertex& a, const ClipVertex& b) {
  ClipVertex m{};
  m.x = (a.x + b.x) / 2;
  m.y = (a.y + b.y) / 2;
  m.z = (a.z + b.z) / 2;
  m.u = (a.u + b.u) / 2;
  m.v = (a.v + b.v) / 2;
  m.light = (a.light + b.light) / 2;
  return m;
}

int32_t Write(const ClipVertex& x, const ClipVertex& y, const ClipVertex& z, int32_t n) {
  RasterFace& f = ClippedFaces[n];
  const ClipVertex* c[3] = {&x, &y, &z};
  for (int k = 0; k < 3; ++k) {
    f.corner[k].vertex = uint16_t(c[k]->projIndex);
    f.corner[k].light = uint16_t(c[k]->lightIndex);
    f.corner[k].u = int16_t(c[k]->u);
    f.corner[k].v = int16_t(c[k]->v);
  }
  f.page = g_sourcePage;
  f.flags = g_sourceFlags;
  f.unused[0] = f.unused[1] = 0;
  return n + 1;
}

bool AnyNear(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
  return ((a.clip | b.clip | c.clip) & kClipNear) != 0;
}
// A shared flag means the three corners lie beyond one screen edge, or are all near, so nothing of
// the triangle can show.
bool SharedSide(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c) {
  return (a.clip & b.clip & c.clip) != 0;
}

}  // namespace

// Depths 100, 150 and 200 give 1. Below 16 the fixed 10 avoids dividing by tiny or negative
// depths.
double DepthSpreadRatio(double a, double b, double c) {
  const double lo = std::min({a, b, c}), hi = std::max({a, b, c});
  if (lo < 16.0) return 10.0;
  return (hi - lo) / lo;
}

void ClipVertexProject(ClipVertex& v) {
  if (v.z <= kClipNearZ) {
    // This value fails the -16384 test in TriangleSubdivide, so a midpoint this near is marked as
    // not projected. The side flags come from the signs of x and y, since there is no usable
    // quotient.
    v.screenY = -32768.0;
    v.clip = kClipNear | (v.x > 0 ? kClipRight : kClipLeft) | (v.y < 0 ? kClipBottom : kClipTop);
    return;
  }
  const TriClipContext& c = TriClipCtx;
  v.screenX = c.centreX + v.x / v.z;
  v.screenY = c.centreY - v.y / v.z;
  v.clip = v.screenX > c.maxX ? kClipRight : v.screenX < 0 ? kClipLeft : 0;
  v.clip |= v.screenY > c.maxY ? kClipBottom : v.screenY < 0 ? kClipTop : 0;
}

// Cuts the triangle into quarters at its edge midpoints and recurses on those still too deep or
// too near. Returns the new face count; known is 1 once facing has been settled.
int32_t TriangleSubdivide(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, int32_t n,
                          int32_t known, int32_t level) {
  if (n >= kClippedFacesMax) return n;
  const TriClipContext& ctx = TriClipCtx;
  const int32_t next = level + 1;
  ClipVertex m[3] = {Mid(a, b), Mid(b, c), Mid(a, c)};
  const int32_t p = g_nextProjected, q = g_nextLight;
  g_nextProjected += 3;
  g_nextLight += 3;
  // The counters have already moved, so once a table is full, later splits in this run stop here
  // as well.
  if (g_nextProjected >= kClipTableSize || g_nextLight >= kClipTableSize) return n;
  for (int k = 0; k < 3; ++k) {
    ClipVertex& v = m[k];
    v.projIndex = p + k;
    v.lightIndex = q + k;
    ClipVertexProject(v);
    // Far off the screen on either side (or near): left unprojected, since the
    // position does not fit the 16-bit table.
    if (v.screenX > 16384.0 || v.screenY > 16384.0 || v.screenX < -16384.0 ||
        v.screenY < -16384.0) {
      ctx.projected[p + k].y = kVertexNotProjected;
    } else {
      ctx.projected[p + k].x = int16_t(int32_t(v.screenX));
      ctx.projected[p + k].y = int16_t(int32_t(v.screenY));
      ctx.light[q + k] = uint16_t(v.light);
    }
  }
  const ClipVertex &m0 = m[0], &m1 = m[1], &m2 = m[2];
  if (known == 0) {
    // The quarters share the parent's plane and winding, so the first one without a near corner
    // decides facing for the whole triangle. If none qualifies, known stays 0 and the quarters
    // test again.
    const ClipVertex* tests[4][3] = {{&m0, &m1, &m2}, {&a, &m0, &m2}, {&b, &m1, &m0}, {&c, &m2, &m1}};
    for (auto& t : tests) {
      if (AnyNear(*t[0], *t[1], *t[2])) continue;
      if (Area(*t[0], *t[1], *t[2]) <= 0) return n;
      known = 1;
      break;
    }
  }
  const double T = ctx.threshold;
  // These slivers have no area until the midpoints are rounded to whole pixels; then they can
  // cover slits along an edge that a neighbour draws unsplit.
  const ClipVertex* fillers[3][3] = {{&a, &m0, &b}, {&b, &m1, &c}, {&c, &m2, &a}};
  for (int i = 0; i < 3; ++i) {
    if (i > 0 && n >= kClippedFacesMax) return n;
    const ClipVertex &x = *fillers[i][0], &y = *fillers[i][1], &z = *fillers[i][2];
    if (!SharedSide(x, y, z) && !AnyNear(x, y, z) && DepthSpreadRatio(x.z, y.z, z.z) < T)
      n = Write(x, y, z, n);
  }
  const ClipVertex* subs[4][3] = {{&a, &m0, &m2}, {&m2, &m0, &m1}, {&b, &m1, &m0}, {&c, &m2, &m1}};
  for (auto& s : subs) {
    if (n >= kClippedFacesMax) return n;
    const ClipVertex &x = *s[0], &y = *s[1], &z = *s[2];
    if (SharedSide(x, y, z)) continue;
    const bool near = AnyNear(x, y, z);
    // Levels 0 to 4 may split, so one face yields at most 4^5 = 1024 smallest quarters. At the
    // last level a piece is written however deep it is, unless a corner is near; then it is
    // dropped.
    if (DepthSpreadRatio(x.z, y.z, z.z) <= T && !near)
      n = Write(x, y, z, n);
    else if (next < 5)
      n = TriangleSubdivide(x, y, z, n, known, next);
    else if (!near)
      n = Write(x, y, z, n);
  }
  return n;
}

int32_t TriangleClipDraw(int32_t first, int32_t count) {
  const TriClipContext& ctx = TriClipCtx;
  const PboMesh& mesh = *ctx.mesh;
  g_nextProjected = mesh.vertexCount;
  g_nextLight = mesh.normalCount;
  int32_t n = 0;
  for (int32_t i = first; i < first + count; ++i) {
    const RasterFace& face = mesh.faces[i];
    const ProjectedVertex& p0 = ctx.projected[face.corner[0].vertex];
    const ProjectedVertex& p1 = ctx.projected[face.corner[1].vertex];
    const ProjectedVertex& p2 = ctx.projected[face.corner[2].vertex];
    // These faces skip the facing and depth tests, and are dropped where a split would be needed.
    const bool special = (face.flags & (kClipFaceTranslucent | kClipFaceEdge)) != 0;
    int32_t known = 0;
    bool split = false;
    if (p0.y == kVertexNotProjected || p1.y == kVertexNotProjected || p2.y == kVertexNotProjected) {
      split = true;
    } else {
      // A face goes only if its three corners lie past the same edge; a large one can cover the
      // screen with its corners outside.
      if ((p0.x > ctx.maxX && p1.x > ctx.maxX && p2.x > ctx.maxX) ||
          (p0.x < 0 && p1.x < 0 && p2.x < 0) ||
          (p0.y > ctx.maxY && p1.y > ctx.maxY && p2.y > ctx.maxY) ||
          (p0.y < 0 && p1.y < 0 && p2.y < 0))
        continue;
      if (!special) {
        if (AreaInt(p0, p1, p2) <= 0) continue;
        const double r = DepthSpreadRatio(ctx.depth[face.corner[0].vertex],
                                          ctx.depth[face.corner[1].vertex],
                                          ctx.depth[face.corner[2].vertex]);
        if (r > ctx.threshold) {
          split = true;
          known = 1;
        }
      }
    }
    if (!split) {
      if (n < kClippedFacesMax) ClippedFaces[n++] = face;
      continue;
    }
    if (special) continue;
    ClipVertex v[3];
    for (int k = 0; k < 3; ++k) {
      const FaceCorner& c = face.corner[k];
      const PboVertex& mv = mesh.vertices[c.vertex];
      const double* M = ctx.matrix;
      const double x = mv.x, y = mv.y, z = mv.z;
      v[k] = ClipVertex{};
      v[k].x = M[0] * x + M[1] * y + M[2] * z + ctx.translation[0];
      v[k].y = M[3] * x + M[4] * y + M[5] * z + ctx.translation[1];
      v[k].z = M[6] * x + M[7] * y + M[8] * z + ctx.translation[2];
      v[k].u = c.u;
      v[k].v = c.v;
      // Keeping the mesh's indices lets uncut corners reuse their existing table entries; only
      // midpoints take new ones.
      v[k].projIndex = c.vertex;
      v[k].lightIndex = c.light;
      v[k].light = ctx.light[c.light];
      ClipVertexProject(v[k]);
    }
    g_sourcePage = face.page;
    g_sourceFlags = uint8_t(face.flags | kClipFaceSplit);
    n = TriangleSubdivide(v[0], v[1], v[2], n, known, 0);
  }
  return n;
}
