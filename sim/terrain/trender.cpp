#include "terrain/trender.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "config/config.h"
#include "gadget/gadget.h"
#include "g2/canvas.h"
#include "g2/flat.h"
#include "g2/font.h"
#include "m3d/p3d.h"
#include "platform/trace.h"
#include "qmd3d/qmd3d_hw.h"
#include "shell/gametime.h"
#include "shell/screen.h"
#include "terrain/features.h"
#include "terrain/geotiles.h"
#include "terrain/lightpts.h"
#include "terrain/namecache.h"
#include "terrain/texcache.h"
#include "terrain/tlights.h"
#include "world/objects.h"
#include "world/objgrid.h"

namespace {

constexpr int kMaxCells = 2560, kMaxVertices = 3072, kBuckets = 1024;
constexpr int kTileUnits = kTerrainTileUnits;
constexpr int kFinestDepth = 8;  // 64-unit cells: one grid step
constexpr float kGridUnits = 64.0f;
constexpr float kMissing = -999999995904.0f;

struct CellRecord {
  int32_t x, y;
  uint8_t depth, diagonal, clip, ground;
  uint16_t corner[4];
  float fog;
};

struct Vertex {
  int32_t link;
  uint16_t gx, gy, index, mask;
};

// A transformed point with room for a longer point stride.
struct PointSlot {
  p3d_point p;
  uint8_t spare[64];
};

// Where the descent is reading: the tile, its level and its column and row
// at that level (kept here: the tile's own fields follow the latest request).
struct TileRef {
  TerrainTile* tile;
  int32_t level, x, y;
};

struct PassState {
  TerrainRenderContext* rc = nullptr;
  TerrainSkyHooks sky;
  TerrainObjectsFn objectHook = nullptr;
  TileRef tile{};
  int32_t originX = 0, originY = 0;  // grid steps
  CellRecord cells[kMaxCells];
  int cellCount = 0;
  Vertex vertices[kMaxVertices];
  m3_vector world[kMaxVertices];
  PointSlot points[kMaxVertices];
  int vertexCount = 0;
  int32_t heads[kBuckets];
  float detail = 1.0f, load = 0.0f;
  double threshold = 0.0;
  int distanceMode = 0;
  int passDistanceMode = 0;  // the next pass's (set by the frame's scene split)
  float fogDistance = 40000.0f;
  const uint16_t* fogColours = nullptr;  // 64 x 256, by fog level: the haze
  const uint16_t* passColours = nullptr;  // the pass's: the haze, or the sky's selected light
  const uint16_t* deviceColours = nullptr;  // with the 3D device: the light's unfogged colours, or none
  const uint8_t* passTables = nullptr;  // an 8-bit page's fade of the light, or none
  int (*marqueeHeight)() = nullptr;
  void (*afterScene)() = nullptr;
  void (*groundPass)(bool) = nullptr;
  float viewDistance = 3000.0f;
  float cam[3] = {};
  double h2 = 0.0, v2 = 0.0;  // the latest box distances
  float fog = 0.0f;
  int perspective = 1;
  bool hardware = false;  // drawing through the 3D device
  double lastRealSeconds = -1.0;
  float framesPerSecond = 0.0f;
  TerrainFrameStats stats;
};
PassState g;

int32_t FloorDiv(float v) { return int32_t(std::floor(v / float(kTileUnits))); }

float Scaled(float sample) { return sample * TerrainHeightScale() + TerrainHeightBase(); }

// ---- list and vertex table ----

void ListReset() {
  g.cellCount = 0;
  g.vertexCount = 0;
  std::fill(std::begin(g.heads), std::end(g.heads), -1);
}

float ListResetLoad(float share) {
  const float used = std::max(float(g.cellCount) / kMaxCells, float(g.vertexCount) / kMaxVertices) / share;
  ListReset();
  return used;
}

bool ListFull() { return g.cellCount > kMaxCells - 2 || g.vertexCount > kMaxVertices - 8; }

int Bucket(uint16_t gx, uint16_t gy) { return (7 * gx + 9 * gy) & (kBuckets - 1); }

int VertexFind(uint16_t gx, uint16_t gy) {
  for (int i = g.heads[Bucket(gx, gy)]; i >= 0; i = g.vertices[i].link)
    if (g.vertices[i].gx == gx && g.vertices[i].gy == gy) return i;
  return -1;
}

// The vertex at (gx, gy) with `bit` added to its mask; *isNew when made.
int VertexAdd(uint16_t gx, uint16_t gy, uint16_t bit, bool* isNew) {
  *isNew = false;
  const int found = VertexFind(gx, gy);
  if (found >= 0) {
    g.vertices[found].mask |= bit;
    return found;
  }
  if (g.vertexCount >= kMaxVertices) return -1;  // never past the table
  const int i = g.vertexCount++;
  Vertex& v = g.vertices[i];
  const int b = Bucket(gx, gy);
  v = Vertex{g.heads[b], gx, gy, uint16_t(i), bit};
  g.heads[b] = i;
  std::memset(&g.points[i], 0, sizeof g.points[i]);
  *isNew = true;
  return i;
}

// ---- snapping ----

// A vertex used only by cells on one side of an edge sits on the edge of a
// coarser cell beside them: it takes the mean height of that edge's ends.
float Resolve(int i, int depth) {
  Vertex& v = g.vertices[i];
  const uint16_t m = v.mask;
  if (depth < 64 && (m == 3 || m == 12 || m == 6 || m == 9)) {
    v.mask = 0;
    const bool horizontal = m == 3 || m == 12;
    const int coord = horizontal ? v.gx : v.gy;
    const int s = coord & -coord;
    if (s > 0) {
      float sum = 0.0f;
      for (int sign = -1; sign <= 1; sign += 2) {
        const int nx = horizontal ? v.gx + sign * s : v.gx, ny = horizontal ? v.gy : v.gy + sign * s;
        const int n = nx < 0 || ny < 0 || nx > 0xFFFF || ny > 0xFFFF ? -1 : VertexFind(uint16_t(nx), uint16_t(ny));
        sum += n >= 0 ? Resolve(n, depth + 1) : kMissing;
      }
      const float mean = sum * 0.5f;
      if (mean > -1000000.0f) {
        if (g.world[i].z != mean) ++g.stats.snapped;
        g.world[i].z = mean;
      }
    }
  }
  v.mask = 0;
  return g.world[i].z;
}

void SnapVertices() {
  for (int i = g.vertexCount - 1; i >= 0; --i) Resolve(i, 0);
}

// ---- tiles and heights ----

int BlockStep(const TerrainTile* t, int k) { return k < t->blocks ? t->steps[k] : 0; }

// Height of corner (ci, cj) of the cells of block k (cell units of that block,
// relative to the tile), from the tile's grid; between samples when the block
// is finer than the grid.
float CornerHeight(const TerrainTile* t, int k, int32_t ci, int32_t cj) {
  const int intervals = t->n - 1;
  const double sx = double(ci) * intervals / double(1 << k), sy = double(cj) * intervals / double(1 << k);
  const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
  const double fx = sx - x0, fy = sy - y0;
  if (fx == 0 && fy == 0) return Scaled(float(t->Sample(y0, x0)));
  const double h = (1 - fx) * (1 - fy) * t->Sample(y0, x0) + fx * (1 - fy) * t->Sample(y0, x0 + 1) +
                   (1 - fx) * fy * t->Sample(y0 + 1, x0) + fx * fy * t->Sample(y0 + 1, x0 + 1);
  return Scaled(float(h));
}

// ---- distances and the subdivision test ----

void BoxDistance(const m3_vector& mn, const m3_vector& mx) {
  auto axis = [](float c, float lo, float hi) -> double { return c < lo ? lo - c : c > hi ? c - hi : 0.0; };
  const double dx = axis(g.cam[0], mn.x, mx.x), dy = axis(g.cam[1], mn.y, mx.y), dz = axis(g.cam[2], mn.z, mx.z);
  g.h2 = dx * dx + dy * dy;
  g.v2 = dz * dz;
}

void DetailStart() {
  g.load = 0.0f;
  const double a = double(p3d_get_pixel_scale()) * g.detail / double(RenderDetailFactor());
  const double t = a * a / 0.005;
  g.threshold = t * t;
}

bool SubdivideTest(int d, float s, const m3_vector& mn, const m3_vector& mx, uint32_t word) {
  BoxDistance(mn, mx);
  const double h2 = g.h2, v2 = g.v2;
  const double cx = mn.x + s / 2, cy = mn.y + s / 2;
  double f;
  if (v2 == 0) {
    f = h2;
  } else if (v2 < h2) {
    f = (v2 + h2) * (v2 + h2) / h2;
  } else {
    const double ex = g.cam[0] <= cx ? mx.x - g.cam[0] : g.cam[0] - mn.x;
    const double ey = g.cam[1] <= cy ? mx.y - g.cam[1] : g.cam[1] - mn.y;
    const double e2 = ex * ex + ey * ey;
    f = v2 < e2 ? 4 * v2 : (v2 + e2) * (v2 + e2) / e2;
  }
  float w;
  std::memcpy(&w, &word, 4);
  if (!std::isfinite(w)) w = 0.0f;
  if (double(w) * w * f * f * f < g.threshold) return true;
  return TexDepthForDistance(float(h2 + v2)) > d;
}

float FogDistanceOf() { return g.distanceMode == 2 ? float(std::max(g.h2, 2500.0)) : float(g.h2 + g.v2); }

// ---- the descent ----

void ListCell(int32_t x, int32_t y, int d, uint8_t diagonal, bool clip, const TileRef& ref, int k) {
  if (g.cellCount >= kMaxCells) return;
  CellRecord& r = g.cells[g.cellCount];
  r.x = x;
  r.y = y;
  r.depth = uint8_t(d);
  r.diagonal = diagonal;
  r.clip = clip ? 1 : 0;
  r.ground = 1;
  r.fog = FogDistanceOf();
  const int shift = kFinestDepth - d;
  const int32_t gx = (x << shift) - g.originX, gy = (y << shift) - g.originY, step = 1 << shift;
  const int32_t ci = x - (ref.x << k), cj = y - (ref.y << k);
  static const int kDx[4] = {0, 1, 1, 0}, kDy[4] = {0, 0, 1, 1};
  for (int c = 0; c < 4; ++c) {
    bool isNew = false;
    const int i = VertexAdd(uint16_t(gx + kDx[c] * step), uint16_t(gy + kDy[c] * step), uint16_t(1 << c), &isNew);
    if (i < 0) return;  // the table is full: the tile is redrawn with less detail
    if (isNew) {
      g.world[i] = {float((x + kDx[c]) * (kTileUnits >> d)), float((y + kDy[c]) * (kTileUnits >> d)),
                    CornerHeight(ref.tile, k, ci + kDx[c], cj + kDy[c])};
    }
    r.corner[c] = uint16_t(i);
  }
  ++g.cellCount;
  g.stats.maxDepth = std::max(g.stats.maxDepth, d);
}

// The cell's box; false when block k is not in the tile.
bool CellBox(const TileRef& ref, int k, int32_t x, int32_t y, int d, m3_vector* mn, m3_vector* mx, TerrainCell* cell) {
  const float s = float(kTileUnits >> d);
  *mn = {float(x) * s, float(y) * s, 0.0f};
  *mx = {float(x) * s + s, float(y) * s + s, 0.0f};
  if (k >= ref.tile->blocks) return false;
  *cell = ref.tile->Cell(k, x - (ref.x << k), y - (ref.y << k));
  mn->z = Scaled(float(cell->minimum));
  mx->z = Scaled(float(cell->maximum));
  return true;
}

// The tile and block of the children of a cell at depth d read from block k:
// a block of step 1 is its tile's finest; the children come from the next
// level's tile covering the cell.  False when there is nothing deeper.
bool ChildSource(const TileRef& ref, int k, int32_t x, int32_t y, int d, TileRef* child, int* childK) {
  if (d >= kFinestDepth) return false;
  if (BlockStep(ref.tile, k) == 1) {
    if (d > TerrainMaxLevel()) return false;
    *child = TileRef{TerrainTileGet(d, x, y), d, x, y};
    *childK = 1;
    return child->tile && child->tile->blocks > 1;
  }
  *child = ref;
  *childK = k + 1;
  return true;
}

void DrawCellTree(const TileRef& ref, int32_t x, int32_t y, int k, int flags) {
  if (ListFull()) return;
  const int d = k + ref.level;
  m3_vector mn, mx;
  TerrainCell cell{};
  uint8_t diagonal = 0;
  if (!CellBox(ref, k, x, y, d, &mn, &mx, &cell)) {
    BoxDistance(mn, mx);
    ListCell(x, y, d, diagonal, flags & 1, ref, k);
    return;
  }
  if ((flags & 1) && d <= 7) {
    int crossing = 0;
    const uint32_t outside = p3d_box_outcode(&mn, &mx, &crossing);
    if (outside) return;
    if (crossing == 0) flags &= ~1;
  }
  diagonal = uint8_t(cell.detail & 1);
  TileRef child;
  int childK = 0;
  const float s = float(kTileUnits >> d);
  if (!SubdivideTest(d, s, mn, mx, cell.detail) || !ChildSource(ref, k, x, y, d, &child, &childK)) {
    ListCell(x, y, d, diagonal, flags & 1, ref, k);
    return;
  }
  const float cx = mn.x + s / 2, cy = mn.y + s / 2;
  const int32_t farX = g.cam[0] <= cx ? 2 * x + 1 : 2 * x, nearX = farX ^ 1;
  const int32_t farY = g.cam[1] <= cy ? 2 * y + 1 : 2 * y, nearY = farY ^ 1;
  const bool pinned = child.tile != ref.tile;
  if (pinned) TerrainTilePin(child.tile);
  DrawCellTree(child, farX, farY, childK, flags);
  if (std::fabs(g.cam[1] - cy) >= std::fabs(g.cam[0] - cx)) {
    DrawCellTree(child, nearX, farY, childK, flags);
    DrawCellTree(child, farX, nearY, childK, flags);
  } else {
    DrawCellTree(child, farX, nearY, childK, flags);
    DrawCellTree(child, nearX, farY, childK, flags);
  }
  DrawCellTree(child, nearX, nearY, childK, flags);
  if (pinned) TerrainTileUnpin(child.tile);
}

// The vertices that a neighbouring tile makes on the shared edge: every cell
// of it that subdivides puts the midpoint of its shared edge in this tile's
// table with the direction's corner mask.
struct EdgeDirection {
  int c0x, c0y, c1x, c1y;  // the two children on the shared edge (added to 2x, 2y)
  int mx, my;              // the edge midpoint at the child depth (added to 2x, 2y)
  uint16_t mask;
};

void EdgeVertices(const TileRef& ref, int32_t x, int32_t y, int k, int flags, const EdgeDirection& e) {
  if (ListFull()) return;
  const int d = k + ref.level;
  m3_vector mn, mx;
  TerrainCell cell{};
  if (!CellBox(ref, k, x, y, d, &mn, &mx, &cell)) return;
  if ((flags & 1) && d <= 7) {
    int crossing = 0;
    if (p3d_box_outcode(&mn, &mx, &crossing)) return;
    if (crossing == 0) flags &= ~1;
  }
  TileRef child;
  int childK = 0;
  if (!SubdivideTest(d, float(kTileUnits >> d), mn, mx, cell.detail) || !ChildSource(ref, k, x, y, d, &child, &childK))
    return;
  const int32_t px = 2 * x + e.mx, py = 2 * y + e.my;
  const int shift = kFinestDepth - (d + 1);
  const int32_t gx = (px << shift) - g.originX, gy = (py << shift) - g.originY;
  if (gx >= 0 && gy >= 0 && gx <= 0xFFFF && gy <= 0xFFFF) {
    bool isNew = false;
    const int i = VertexAdd(uint16_t(gx), uint16_t(gy), e.mask, &isNew);
    if (i >= 0 && isNew) {
      // From the neighbour's grid: the midpoint of the cell's shared edge.
      const int32_t ci = px - (ref.x << (k + 1)), cj = py - (ref.y << (k + 1));
      g.world[i] = {float(px) * float(kTileUnits >> (d + 1)), float(py) * float(kTileUnits >> (d + 1)),
                    CornerHeight(ref.tile, k + 1, ci, cj)};
    }
  }
  const bool pinned = child.tile != ref.tile;
  if (pinned) TerrainTilePin(child.tile);
  EdgeVertices(child, 2 * x + e.c0x, 2 * y + e.c0y, childK, flags, e);
  EdgeVertices(child, 2 * x + e.c1x, 2 * y + e.c1y, childK, flags, e);
  if (pinned) TerrainTileUnpin(child.tile);
}

void NeighbourEdges(int32_t i, int32_t j) {
  static const EdgeDirection kNorth{0, 0, 1, 0, 1, 0, 3}, kWest{1, 0, 1, 1, 2, 1, 6}, kSouth{0, 1, 1, 1, 1, 2, 12},
      kEast{0, 0, 0, 1, 0, 1, 9};
  const struct {
    int32_t di, dj;
    const EdgeDirection* e;
  } sides[4] = {{0, 1, &kNorth}, {-1, 0, &kWest}, {0, -1, &kSouth}, {1, 0, &kEast}};
  for (const auto& side : sides) {
    // A neighbour beyond the view distance is not drawn: nothing to match,
    // and its tiles are not read.
    const float x0 = float(i + side.di) * kTileUnits, y0 = float(j + side.dj) * kTileUnits;
    BoxDistance({x0, y0, 0.0f}, {x0 + kTileUnits, y0 + kTileUnits, 0.0f});
    if (double(g.viewDistance) * g.viewDistance < g.h2) continue;
    const TileRef ref{TerrainTileGet(0, i + side.di, j + side.dj), 0, i + side.di, j + side.dj};
    TerrainTilePin(ref.tile);
    EdgeVertices(ref, i + side.di, j + side.dj, 0, 1, *side.e);
    TerrainTileUnpin(ref.tile);
  }
}

// ---- drawing ----

double Cross(const p3d_point* p, const p3d_point* q, const p3d_point* r) {
  const double ax = double(q->sv.x) - p->sv.x, ay = double(q->sv.y) - p->sv.y;
  const double bx = double(r->sv.x) - q->sv.x, by = double(r->sv.y) - q->sv.y;
  return ax * by - ay * bx;
}

// Facing from the world positions, for triangles reaching behind the eye.
bool FacesCamera(const m3_vector& p, const m3_vector& q, const m3_vector& r) {
  const m3_vector a = {q.x - p.x, q.y - p.y, q.z - p.z}, b = {r.x - q.x, r.y - q.y, r.z - q.z};
  const m3_vector n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  const double dot = double(n.x) * (g.cam[0] - p.x) + double(n.y) * (g.cam[1] - p.y) + double(n.z) * (g.cam[2] - p.z);
  return dot < 0;  // the triangles run clockwise seen from above
}

// The texture level from the screen size of the cell's triangles.
int TextureLevel(const CellRecord& r, p3d_point* const tri[2][3], const bool faces[2]) {
  double best = 0;
  for (int t = 0; t < 2; ++t) {
    if (!faces[t]) continue;
    const p3d_point *p = tri[t][0], *q = tri[t][1], *s = tri[t][2];
    const double A = Cross(p, q, s);
    const double gx = double(q->sv.x) - p->sv.x, gy = double(q->sv.y) - p->sv.y;
    const double hx = double(s->sv.x) - q->sv.x, hy = double(s->sv.y) - q->sv.y;
    const double gg = gx * gx + gy * gy, hh = hx * hx + hy * hy;
    if (gg <= 0 || hh <= 0) continue;
    const double m = A * (gg > hh ? A * hh / gg : A * gg / hh);
    best = std::max(best, m);
  }
  if (best <= 0) return r.depth;
  const double t = 1.0;
  const double c = std::pow(1.8 * t / 8388608.0, 4);
  const double e = std::floor(std::log2(c * best));
  return r.depth + int(std::floor(e / 4));
}

// Mode 1: a cell whose projected middle lies within 4 pixels of the middle of
// its projected nearest and farthest corners is drawn with the linear mapper.
bool FlatTexture(const CellRecord& r) {
  if (g.perspective == 0) return true;
  if (g.perspective == 2) return false;
  int lo = 0, hi = 0;
  for (int c = 1; c < 4; ++c) {
    if (g.points[r.corner[c]].p.z < g.points[r.corner[lo]].p.z) lo = c;
    if (g.points[r.corner[c]].p.z > g.points[r.corner[hi]].p.z) hi = c;
  }
  const p3d_point &a = g.points[r.corner[lo]].p, &b = g.points[r.corner[hi]].p;
  const m3_vector& wa = g.world[r.corner[lo]];
  const m3_vector& wb = g.world[r.corner[hi]];
  const m3_vector mid = {(wa.x + wb.x) / 2, (wa.y + wb.y) / 2, (wa.z + wb.z) / 2};
  PointSlot m{};
  p3d_transform_points(1, &m.p, &mid);
  const double dx = double(m.p.sv.x) - (double(a.sv.x) + b.sv.x) / 2, dy = double(m.p.sv.y) - (double(a.sv.y) + b.sv.y) / 2;
  return dx * dx + dy * dy < 68719476736.0;  // 2^36: 4 pixels in 16.16
}

// The table vertices on the grid edge from (ax, ay) to (bx, by), in order
// from a to b (ends excluded): corners of finer cells beside this one.
void EdgePoints(int ax, int ay, int bx, int by, int* out, int* count, int limit) {
  if (std::abs(bx - ax) + std::abs(by - ay) < 2) return;
  const int mx = (ax + bx) / 2, my = (ay + by) / 2;
  const int m = VertexFind(uint16_t(mx), uint16_t(my));
  if (m < 0) return;
  EdgePoints(ax, ay, mx, my, out, count, limit);
  if (*count < limit) out[(*count)++] = m;
  EdgePoints(mx, my, bx, by, out, count, limit);
}

void DrawCell(const CellRecord& r) {
  p3d_point* p[4];
  bool allFront = true;
  for (int c = 0; c < 4; ++c) {
    p[c] = &g.points[r.corner[c]].p;
    if (p[c]->z < 0.5f) allFront = false;
  }
  static const int kTri[2][2][3] = {{{2, 1, 0}, {0, 3, 2}}, {{1, 0, 3}, {3, 2, 1}}};
  const int(&order)[2][3] = kTri[r.diagonal & 1];
  p3d_point* tri[2][3];
  bool faces[2];
  for (int t = 0; t < 2; ++t) {
    for (int i = 0; i < 3; ++i) tri[t][i] = p[order[t][i]];
    if (allFront) {
      faces[t] = Cross(tri[t][0], tri[t][1], tri[t][2]) > 0;
    } else {
      faces[t] = FacesCamera(g.world[r.corner[order[t][0]]], g.world[r.corner[order[t][1]]],
                             g.world[r.corner[order[t][2]]]);
    }
  }
  if (!faces[0] && !faces[1]) return;
  int level = allFront ? TextureLevel(r, tri, faces) : r.depth;
  level = std::min(level, int(r.depth));
  float scale = 1.0f, u0 = 0.0f, v0 = 0.0f;
  int mirror = 0;
  const gr_bitmap* bm = TexAffine(r.depth, r.x, r.y, level, &scale, &u0, &v0, &mirror);
  if (!bm) return;
  // Corner texture placement: x runs with u, y against v (the image's first
  // row is the cell's north edge); a mirrored copy reads its cell reversed.
  const float span = 1.0f / scale;
  float ua = u0, ub = u0 + span, va = v0 + span, vb = v0;
  if (g.hardware) {
    // Filtered device textures repeat: kept half a texel inside the cell's
    // part so that no texel of the opposite edge bleeds in.
    const float half = 0.5f / kTexSize;
    ua += half, ub -= half, va -= half, vb += half;
  }
  if (mirror & 1) std::swap(ua, ub);
  if (mirror & 2) std::swap(va, vb);
  p3d_set_texture(reinterpret_cast<p3d_source>(bm));
  p3d_set_poly_mode(P3D_PM_TEXTURE);
  // A cell that passes the flat test is mapped linearly: its corners share
  // one depth for the mapper.  It goes through the same rasteriser as its
  // perspective neighbours, so their shared edges leave no pixel gaps (the
  // linear fan fills edges by other rules).
  const bool flat = !g.hardware && FlatTexture(r);
  float wMean = 0.0f;
  for (int c = 0; c < 4; ++c) wMean += p[c]->sv.w / 4.0f;
  const Vertex& origin = g.vertices[r.corner[0]];
  const int step = g.vertices[r.corner[1]].gx - origin.gx;
  // Finer cells beside this one put vertices on its edges.  They lie on the
  // edge in the world (snapped), but not exactly on its line on the screen;
  // drawn through them, both sides rasterise the same segments and no pixel
  // between them is left out.
  constexpr int kMaxEdgePoints = 256;  // a whole tile edge of finest cells
  for (int t = 0; t < 2; ++t) {
    if (!faces[t]) continue;
    // The triangle (a, b, c): a-b and b-c are cell edges, c-a the diagonal.
    int ab[kMaxEdgePoints + 2], bc[kMaxEdgePoints + 2];
    int na = 0, nb = 0;
    const Vertex &va_ = g.vertices[r.corner[order[t][0]]], &vb_ = g.vertices[r.corner[order[t][1]]],
                 &vc_ = g.vertices[r.corner[order[t][2]]];
    ab[na++] = r.corner[order[t][0]];
    EdgePoints(va_.gx, va_.gy, vb_.gx, vb_.gy, ab, &na, kMaxEdgePoints + 1);
    ab[na++] = r.corner[order[t][1]];
    bc[nb++] = r.corner[order[t][1]];
    EdgePoints(vb_.gx, vb_.gy, vc_.gx, vc_.gy, bc, &nb, kMaxEdgePoints + 1);
    bc[nb++] = r.corner[order[t][2]];
    // Fan from c over a-b but its last piece, then from the point before b
    // over b-c: without edge points this is the triangle itself.
    auto draw = [&](int i0, int i1, int i2) {
      const int ids[3] = {i0, i1, i2};
      p3d_point* pts[3];
      float saved[3];
      for (int i = 0; i < 3; ++i) {
        const Vertex& v = g.vertices[ids[i]];
        p3d_point* q = &g.points[ids[i]].p;
        // The clipper and the mappers rewrite the points' texture fields.
        const float fx = step ? float(v.gx - origin.gx) / float(step) : 0.0f;
        const float fy = step ? float(v.gy - origin.gy) / float(step) : 0.0f;
        q->sv.u = ua + (ub - ua) * fx;
        q->sv.v = va + (vb - va) * fy;
        saved[i] = q->sv.w;
        if (flat && allFront) q->sv.w = wMean;
        q->sv.flags &= ~GR_VERTEX_UVW;
        pts[i] = q;
      }
      p3d_draw_poly(3, pts);
      for (int i = 0; i < 3; ++i) pts[i]->sv.w = saved[i];
      ++g.stats.trianglesDrawn;
    };
    const int c = r.corner[order[t][2]];
    for (int i = 0; i + 2 < na; ++i) draw(ab[i], ab[i + 1], c);
    const int from = ab[na - 2];
    for (int j = 0; j + 1 < nb; ++j) draw(from, bc[j], bc[j + 1]);
  }
}

void FlushCells() {
  SnapVertices();
  p3d_set_clip_mode(0);
  p3d_set_interp_flags(P3D_INTERP_U | P3D_INTERP_V);
  for (int i = 0; i < g.vertexCount; ++i) p3d_transform_points(1, &g.points[i].p, &g.world[i]);
  if (g.groundPass) g.groundPass(true);
  // The device fogs by depth; the light's weight is in the colours it draws
  // the ground's texels in (the objects keep their own).
  if (g.deviceColours) qmd3d_set_texture_colors(g.deviceColours);
  // An 8-bit page that copies texels remaps them through the fade's table of
  // the cell's fog level instead.
  gr_canvas* canvas = gr_get_canvas();
  const bool remap8 = g.passTables && !g.hardware && canvas && canvas->bm.type == BMT_FLAT8 && canvas->fill == FILL_COPY;
  const uintptr_t keptParam = canvas ? canvas->fill_param : 0;
  for (int i = 0; i < g.cellCount; ++i) {
    const CellRecord& r = g.cells[i];
    g.fog = TerrainFogFactor(r.fog);
    const int level = std::min(63, int(g.fog * 64.0f));
    // A software page fogs each cell through the colours of its fog level.
    if (g.passColours && !g.hardware) gr_select_color_table(g.passColours + 256 * level);
    if (remap8) {
      const auto table = reinterpret_cast<uintptr_t>(g.passTables + 256 * level);
      if (canvas->fill != FILL_REMAP || canvas->fill_param != table) {
        canvas->fill = FILL_REMAP;
        canvas->fill_param = table;
        p3d_lib().setup_dirty = true;  // the spans take the table at set-up
      }
    }
    if (r.ground) DrawCell(r);
  }
  if (remap8) {
    canvas->fill = FILL_COPY;
    canvas->fill_param = keptParam;
    p3d_lib().setup_dirty = true;
  }
  if (g.deviceColours) qmd3d_set_texture_colors(nullptr);
  if (g.groundPass) g.groundPass(false);
  g.stats.cellsListed += g.cellCount;
}

// The features' list with the visible entries of grid layers 0 (airport
// lights and lines) and 4 (aircraft) on the tile appended; features whose
// entries are outside the view are dropped.
ObjGridEntry* TileObjectList(int32_t i, int32_t j, ObjGridEntry* features) {
  ObjGridEntry *first = nullptr, *last = nullptr;
  auto append = [&](ObjGridEntry* list, ObjGridEntry* tail) {
    if (!list) return;
    if (last) last->resultLink = list;
    else first = list;
    last = tail;
  };
  for (ObjGridEntry *e = features, *next = nullptr; e; e = next) {
    next = e->resultLink;
    if (!e->renderer || !ObjRenderIsVisible(e->renderer)) continue;
    e->resultLink = nullptr;
    append(e, e);
  }
  for (int layer : {0, 4}) {
    ObjGridEntry* tail = nullptr;
    ObjGridEntry* list = ObjGridTileEntries(layer, i, j, 0, &tail, true);
    if (tail) tail->resultLink = nullptr;
    append(list, tail);
  }
  return first;
}

void DrawTile(int32_t i, int32_t j) {
  for (;;) {
    const m3_vector mn = {float(i) * kTileUnits, float(j) * kTileUnits, 0.0f};
    const m3_vector mx = {mn.x + kTileUnits, mn.y + kTileUnits, 0.0f};
    BoxDistance(mn, mx);
    if (double(g.viewDistance) * g.viewDistance < g.h2) return;
    ++g.stats.tilesVisited;
    g.originX = 256 * i;
    g.originY = 256 * j;
    // Near tiles bring their scenery features into the object grid; with the
    // airport lights and lines and the aircraft standing on the tile they are
    // drawn after its terrain.
    ObjGridEntry* objects = nullptr;
    if (g.h2 < 81000000.0 && RenderDrawModels()) {
      ObjGridEntry* tail = nullptr;
      objects = FeatureTileObjects(i, j, &tail, false);
    }
    if (g.objectHook) objects = TileObjectList(i, j, objects);
    const TileRef ref{TerrainTileGet(0, i, j), 0, i, j};
    TerrainTilePin(ref.tile);
    DrawCellTree(ref, i, j, 0, 1);
    if (g.cellCount) NeighbourEdges(i, j);
    TerrainTileUnpin(ref.tile);
    if (ListFull() && g.detail > 1e-4f) {
      // Too detailed: again with less.
      g.detail /= 1.5f;
      ++g.stats.tilesRedrawn;
      DetailStart();
      ListReset();
      continue;
    }
    FlushCells();
    if (g.objectHook && objects) g.objectHook(i, j, objects);
    g.load = std::max(g.load, ListResetLoad(0.85f));
    return;
  }
}

void DetailAdapt() {
  const float r = std::sqrt(g.load);
  if (r > 1.0f) g.detail /= r;
  else if (g.detail < 1.0f) g.detail = r > 0 ? std::min(1.0f, g.detail / std::sqrt(r)) : 1.0f;
}

void FrameRateDraw() {
  const double now = GameTimeRealSeconds();
  if (g.lastRealSeconds >= 0 && now > g.lastRealSeconds) g.framesPerSecond = float(1.0 / (now - g.lastRealSeconds));
  g.lastRealSeconds = now;
  if (!RenderFrameRateOn()) return;
  gr_canvas* c = gr_get_canvas();
  const gr_font* font = gadget_font(409);
  if (!c || !font) return;
  // The screen's size, not the view window's; below the caption band.
  const gr_canvas* screen = ScreenOffscreenCanvas();
  if (!screen || !screen->bm.bits) screen = c;
  char text[64];
  std::snprintf(text, sizeof text, "%dx%d\n%3.1f", int(screen->bm.w), int(screen->bm.h), double(g.framesPerSecond));
  const int y = 6 + (g.marqueeHeight ? std::max(0, g.marqueeHeight()) : 0);
  gr_draw_font_string(font, text, 6, y);
  if (platform::TraceEnabled())
    platform::TraceLine(uint64_t(g_gameClock.frames), "fps", "size %dx%d at 6 %d", int(screen->bm.w), int(screen->bm.h), y);
}

}  // namespace

namespace {
void Sky(void (*step)()) {
  if (step) step();
}
void Light(int clearAir) {
  if (g.sky.lightSelect) g.sky.lightSelect(clearAir);
}

// A terrain pass kept to one side of a height: below (keepBelow) or above it.
void PassKeeping(float h, bool keepBelow, int distanceMode = 0) {
  const p3d_plane plane = keepBelow ? p3d_plane{{0.0f, 0.0f, -1.0f}, h} : p3d_plane{{0.0f, 0.0f, 1.0f}, -h};
  p3d_push_user_plane(&plane);
  g.passDistanceMode = distanceMode;
  TerrainRenderPass();
  p3d_pop_user_plane();
}

// The frame's passes around the weather's layers: the cloud deck or fog
// plane is drawn between the terrain on its far side and on the near side.
void SceneSplit() {
  TerrainSkyWeather w;
  if (g.sky.weather) g.sky.weather(&w);
  const float z = g.cam[2], B = w.base, T = w.top;
  const float E = B + w.deckOffset;
  const float keptFog = g.fogDistance;
  g.passDistanceMode = 0;
  if (w.groundFog) {
    if (z > T) {
      Sky(g.sky.background);
      Sky(g.sky.cloudDeck);
      Light(1);
      Sky(g.sky.cloudDeck);
      PassKeeping(T, false);
    } else {
      Sky(g.sky.background);
      Light(0);
      g.passDistanceMode = 2;
      TerrainRenderPass();
    }
  } else if (w.kind == 3) {
    Sky(g.sky.overcastPrepare);
    Sky(g.sky.background);
    if (z > B) {
      Light(0);
      PassKeeping(E, true);
      Light(1);
      Sky(g.sky.cloudDeck);
      PassKeeping(E, false);
    } else if (z < E) {
      Light(1);
      PassKeeping(B, false);
      Light(0);
      Sky(g.sky.cloudDeck);
      PassKeeping(B, true);
    } else {
      Light(0);
      PassKeeping(B, true);
      Sky(g.sky.cloudDeck);
      Light(1);
      PassKeeping(B, false);
    }
  } else if (w.kind == 4) {
    if (z > T) {
      Light(1);
      Sky(g.sky.background);
      Sky(g.sky.cloudDeck);
      PassKeeping(T, false);
    } else if (z < B) {
      Light(0);
      Sky(g.sky.background);
      Sky(g.sky.cloudDeck);
      PassKeeping(B, true);
    } else {
      Sky(g.sky.stormInside);
    }
  } else {
    Sky(g.sky.background);
    Light(1);
    TerrainRenderPass();
  }
  g.passDistanceMode = 0;
  g.fogDistance = keptFog;
}
}  // namespace

void TerrainSetSkyHooks(const TerrainSkyHooks& hooks) { g.sky = hooks; }
void TerrainSetObjectHook(TerrainObjectsFn hook) { g.objectHook = hook; }

void TerrainSetAfterSceneHook(void (*hook)()) { g.afterScene = hook; }
void TerrainSetGroundPassHook(void (*hook)(bool)) { g.groundPass = hook; }
void TerrainSetMarqueeHeight(int (*height)()) { g.marqueeHeight = height; }

void TerrainSetFog(const uint16_t* colourTables, float distance) {
  g.fogColours = colourTables;
  if (distance > 0.0f) g.fogDistance = distance;
}

float TerrainViewDistance(float z) {
  if (z <= 0.0f) return 3000.0f;
  const float k = RenderClipFactor();
  const float d = std::sqrt(z * 12756312.0f) * k + 1000.0f;
  return d < 3000.0f ? 3000.0f : d;
}

float TerrainFogFactor(float fogDistanceSquared) {
  return 1.0f - std::exp(-std::sqrt(std::max(fogDistanceSquared, 0.0f)) / g.fogDistance);
}

float TerrainGetFog() { return g.fog; }

void TerrainQueryObjects(const float centre[3], float radius, void (*found)(WorldObject* object, void* data),
                         void* data) {
  if (!found) return;
  for (ObjGridEntry* e = ObjGridQuery(1, centre, radius, nullptr, false); e; e = e->resultLink)
    if (e->renderer && e->renderer->owner) found(e->renderer->owner, data);
}
float TerrainDetailFactor() { return g.detail; }
void TerrainSetDetailFactor(float factor) { g.detail = std::min(factor, 1.0f); }
const TerrainFrameStats& TerrainLastFrame() { return g.stats; }

void TerrainRenderPass() {
  p3d_set_projection(1);
  p3d_start_frame();
  const float x = g.cam[0], y = g.cam[1], D = g.viewDistance;
  const int32_t c = FloorDiv(x), r = FloorDiv(y);
  const int32_t x0 = FloorDiv(x - D), x1 = FloorDiv(x + D), y0 = FloorDiv(y - D), y1 = FloorDiv(y + D);
  if (g.rc) {
    g.rc->texOrigin[0] = float(x0) * kTileUnits;
    g.rc->texOrigin[1] = float(y0) * kTileUnits;
    g.rc->texOrigin[2] = 0.0f;
  }
  TexFrameSetup(p3d_get_pixel_scale());
  DetailStart();
  LightFrameSetup();
  g.perspective = RenderPerspectiveMode();
  g.hardware = qmd3d_active();
  // The light the sky selected for this pass: its fog distance and its fade
  // (the haze's in clear air; under a cloud or the ground fog its own).
  if (g.sky.fogDistance) g.fogDistance = std::max(1.0f, g.sky.fogDistance());
  const uint16_t* selected = g.sky.fogColours ? g.sky.fogColours() : nullptr;
  g.passColours = selected ? selected : g.fogColours;
  g.deviceColours = g.hardware ? selected : nullptr;
  g.passTables = g.sky.fogTables ? g.sky.fogTables() : nullptr;
  if (g.hardware) {
    // The device fogs by depth towards the sky's colour.
    uint8_t rgb[3] = {0, 0, 0};
    if (g.sky.fogColour) g.sky.fogColour(rgb);
    qmd3d_set_fog_color(rgb[0], rgb[1], rgb[2]);
    qmd3d_set_fog_density(1.0f / g.fogDistance);
    qmd3d_set_fog(true);
  }
  Screen3DBegin();
  const uint16_t* colours = gr_get_cur_color_table();
  g.distanceMode = g.passDistanceMode;
  ListReset();
  if (TerrainTilesReady()) {
    auto row = [&](int32_t i) {
      for (int32_t j = y0; j < r; ++j) DrawTile(i, j);
      for (int32_t j = y1; j >= r; --j) DrawTile(i, j);
    };
    for (int32_t i = x0; i < c; ++i) row(i);
    for (int32_t i = x1; i >= c; --i) row(i);
  }
  if (g.hardware) qmd3d_set_fog(false);
  if (g.passColours && !g.hardware) gr_select_color_table(colours);
  Screen3DEnd();
  p3d_refresh();
  DetailAdapt();
  NameCacheAge(1);
  g.stats.load = g.load;
  p3d_end_frame();
}

void TerrainRenderFrame(TerrainRenderContext* rc) {
  g.rc = rc;
  g.stats = TerrainFrameStats{};
  rc->perFrame = 0.0f;
  if (rc->context) p3d_begin_context(rc->context);
  p3d_set_view_xform(&rc->camera);
  p3d_set_zoom(rc->zoom);
  rc->position[0] = rc->camera.t.x;
  rc->position[1] = rc->camera.t.y;
  rc->position[2] = rc->camera.t.z;
  for (int i = 0; i < 3; ++i) g.cam[i] = rc->position[i];
  g.viewDistance = TerrainViewDistance(g.cam[2]);
  g.stats.viewDistance = g.viewDistance;
  SceneSplit();
  // The weather's foreground, the effects after the scene and the glare draw
  // through the device too: their drawing goes back into the page before the
  // cockpit's 2D is drawn over it.
  Screen3DBegin();
  if (g.sky.foreground) g.sky.foreground();
  if (g.afterScene) g.afterScene();
  if (g.sky.glare) g.sky.glare();
  Screen3DEnd();
  FrameRateDraw();
  if (rc->context) p3d_end_context();
  if (platform::TraceEnabled())
    platform::TraceLine(uint64_t(g_gameClock.frames), "terrain", "cells %d depth %d detail %.3f option %.3f",
                        g.stats.cellsListed, g.stats.maxDepth, double(g.detail), double(RenderDetailFactor()));
}

void TerrainSnapForTest(TerrainSnapVertex* vertices, int count) {
  ListReset();
  for (int i = 0; i < count && i < kMaxVertices; ++i) {
    bool isNew = false;
    const int k = VertexAdd(vertices[i].gx, vertices[i].gy, vertices[i].mask, &isNew);
    if (k >= 0 && isNew) g.world[k] = {0.0f, 0.0f, vertices[i].z};
  }
  SnapVertices();
  for (int i = 0; i < count && i < kMaxVertices; ++i) {
    const int k = VertexFind(vertices[i].gx, vertices[i].gy);
    if (k >= 0) vertices[i].z = g.world[k].z;
  }
  ListReset();
}
