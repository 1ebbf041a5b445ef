#include "3view/3modeldraw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "0error/0error.h"
#include "0vga/0vga.h"
#include "1tex/1tex.h"
#include "3colour/3colour.h"
#include "3triclip/3triclip.h"
#include "3view/3view.h"

float VertexDepthTable[kVertexTableSize];
PboMesh* ModelCurrentMesh = nullptr;
const uint8_t* ModelTextureBase = nullptr;
double ModelCameraInMesh[3] = {0, 0, 0};

namespace {

LightPointFn g_lightPoint = nullptr;
// The walk of the current draw: nodes visited, and whether it was given up.
int32_t g_visits = 0;
bool g_walkBroken = false;

int32_t RoundNearest(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(std::lround(v));
}

// To the nearest integer, halves away from zero; |v| < 2^31.
inline int32_t RoundF(float v) { return static_cast<int32_t>(v + (v < 0 ? -0.5f : 0.5f)); }

// Row r of m dotted with v: v turned into the axes m's rows are.
double Row(const Matrix& m, int r, const Vec& v) {
  return m.m[r][0] * v.x + m.m[r][1] * v.y + m.m[r][2] * v.z;
}
Vec IntoAxes(const Matrix& m, const Vec& v) { return Vec{Row(m, 0, v), Row(m, 1, v), Row(m, 2, v)}; }
// A vector given in m's axes, in world axes.
Vec OutOfAxes(const Matrix& m, const Vec& v) {
  return Vec{m.m[0][0] * v.x + m.m[1][0] * v.y + m.m[2][0] * v.z,
             m.m[0][1] * v.x + m.m[1][1] * v.y + m.m[2][1] * v.z,
             m.m[0][2] * v.x + m.m[1][2] * v.y + m.m[2][2] * v.z};
}

void Normalise(Vec& v) {
  const double len = std::sqrt(VecDot(v, v));
  if (len > 0) VecScale(v, 1 / len);
}

// A damaged mesh is not drawn; each fault is said once, so a frame loop does
// not flood the log.
void SayOnce(const PboMesh* mesh, const char* what, int32_t a, int32_t b) {
  static char last[96] = "";
  char text[96];
  std::snprintf(text, sizeof text, "mesh %s: %s %d of %d; not drawn", mesh->name, what, a, b);
  if (std::strcmp(text, last) == 0) return;
  std::memcpy(last, text, sizeof last);
  ReportWarning(text);
}

}  // namespace

namespace {

inline uint16_t NormalLight(const PboNormal& n, const int32_t l[3], const int32_t hv[3]) {
  const int32_t dot = n.x * l[0] + n.y * l[1] + n.z * l[2];
  int32_t intensity = LightCurve[std::clamp(dot >> 14, 0, 255)];
  const int32_t h = (n.x * hv[0] + n.y * hv[1] + n.z * hv[2]) >> 14;
  if (h > 244) intensity = std::clamp(intensity + 12 * h - 2940, 0, 239);
  return static_cast<uint16_t>(intensity);
}

// The vertex pass works on every vertex without a branch, so that the
// compiler does several at once; on x86-64 a second copy is built for AVX2
// and chosen at start-up when the processor has it. The pixels are the same.
// Not under ThreadSanitizer: the copy is chosen by a resolver that runs while
// the program is loaded, before the sanitizer's run-time is ready, and its
// instrumented entry crashes there.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define VERTEX_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VERTEX_CLONES
#endif

// Depth and screen position of each vertex; a vertex behind the near limit
// or far outside the window (no conversion out of range) is not projected.
typedef float Floats8 __attribute__((vector_size(32)));
typedef int32_t Ints8 __attribute__((vector_size(32)));
typedef uint32_t Words8 __attribute__((vector_size(32)));

// One vertex: depth and screen position; one behind the near limit or far
// outside the window (no conversion out of range) is not projected. The
// packed word holds x in its low half.
inline uint32_t ProjectOne(const PboVertex& v, const float m[9], float tx, float ty, float tz,
                           int32_t halfWidth, int32_t halfHeight, float* depth) {
  const float vx = v.x, vy = v.y, vz = v.z;
  const float zv = m[6] * vx + m[7] * vy + m[8] * vz + tz;
  *depth = zv;
  const float qx = (m[0] * vx + m[1] * vy + m[2] * vz + tx) / zv;
  const float qy = -(m[3] * vx + m[4] * vy + m[5] * vz + ty) / zv;
  if (!(zv > 4.0f) || !(std::fabs(qx) < 65536.0f) || !(std::fabs(qy) < 65536.0f))
    return uint32_t(uint16_t(kVertexNotProjected)) << 16;
  const int32_t sx = halfWidth + RoundF(qx), sy = halfHeight + RoundF(qy);
  if (sx > 16384 || sx < -16384 || sy > 16384 || sy < -16384)
    return uint32_t(uint16_t(kVertexNotProjected)) << 16;
  return (uint32_t(sx) & 0xFFFFu) | uint32_t(sy) << 16;
}

// Eight vertices at a time with the same arithmetic in the same order, so
// the results are those of ProjectOne.
VERTEX_CLONES void ProjectVertices(const PboVertex* __restrict vs, int32_t n, const float fm[3][3],
                                   float tx, float ty, float tz, int32_t halfWidth,
                                   int32_t halfHeight) {
  static uint32_t packed[kVertexTableSize];
  const float m[9] = {fm[0][0], fm[0][1], fm[0][2], fm[1][0], fm[1][1],
                      fm[1][2], fm[2][0], fm[2][1], fm[2][2]};
  const Ints8 sign = Ints8{} + int32_t(0x80000000u), magnitude = Ints8{} + 0x7FFFFFFF;
  const Ints8 half = Ints8{} + 0x3F000000;  // 0.5f
  const Words8 none = Words8{} + (uint32_t(uint16_t(kVertexNotProjected)) << 16);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    Floats8 vx, vy, vz;
    for (int k = 0; k < 8; ++k) vx[k] = vs[i + k].x, vy[k] = vs[i + k].y, vz[k] = vs[i + k].z;
    const Floats8 zv = m[6] * vx + m[7] * vy + m[8] * vz + tz;
    std::memcpy(VertexDepthTable + i, &zv, sizeof zv);
    const Floats8 qx = (m[0] * vx + m[1] * vy + m[2] * vz + tx) / zv;
    const Floats8 qy = -(m[3] * vx + m[4] * vy + m[5] * vz + ty) / zv;
    Ints8 ok = (zv > 4.0f) & ((Floats8)((Ints8)qx & magnitude) < 65536.0f) &
               ((Floats8)((Ints8)qy & magnitude) < 65536.0f);
    // Out of range: 0 instead, so the conversion stays defined.
    const Ints8 rx = (Ints8)qx & ok, ry = (Ints8)qy & ok;
    const Floats8 ax = (Floats8)rx + (Floats8)((rx & sign) | half);
    const Floats8 ay = (Floats8)ry + (Floats8)((ry & sign) | half);
    const Ints8 sx = halfWidth + __builtin_convertvector(ax, Ints8);
    const Ints8 sy = halfHeight + __builtin_convertvector(ay, Ints8);
    ok &= ((Words8)(sx + 16384) <= 32768u) & ((Words8)(sy + 16384) <= 32768u);
    const Words8 word = ((Words8)sx & 0xFFFFu) | (Words8)sy << 16;
    const Words8 out = (word & (Words8)ok) | (none & ~(Words8)ok);
    std::memcpy(packed + i, &out, sizeof out);
  }
  for (; i < n; ++i)
    packed[i] = ProjectOne(vs[i], m, tx, ty, tz, halfWidth, halfHeight, VertexDepthTable + i);
  static_assert(sizeof(ProjectedVertex) == 4);
  if (n > 0) std::memcpy(ProjectedVertexTable, packed, size_t(n) * 4);
}

VERTEX_CLONES void LightNormals(const PboNormal* __restrict normals, int32_t n, const int32_t l[3],
                                const int32_t hv[3]) {
  uint16_t* __restrict lights = VertexLightTable;
  const int32_t l0 = l[0], l1 = l[1], l2 = l[2], h0 = hv[0], h1 = hv[1], h2 = hv[2];
  for (int32_t i = 0; i < n; ++i) {
    const PboNormal& nm = normals[i];
    const int32_t dot = nm.x * l0 + nm.y * l1 + nm.z * l2;
    int32_t intensity = LightCurve[std::clamp(dot >> 14, 0, 255)];
    const int32_t h = (nm.x * h0 + nm.y * h1 + nm.z * h2) >> 14;
    const int32_t raised = std::clamp(intensity + 12 * h - 2940, 0, 239);
    intensity = h > 244 ? raised : intensity;
    lights[i] = static_cast<uint16_t>(intensity);
  }
}

}  // namespace

uint16_t ModelNormalLight(const PboNormal& n, const int32_t l[3], const int32_t hv[3]) {
  return NormalLight(n, l, hv);
}

namespace {

// A run whose faces name vertices or normals past the mesh's tables would
// read past the shared tables; the reader refuses such meshes, a mesh made
// some other way is stopped here.
bool RunFits(int32_t first, int32_t count) {
  const PboMesh* mesh = ModelCurrentMesh;
  for (int32_t i = first; i < first + count; ++i)
    for (const FaceCorner& c : mesh->faces[i].corner) {
      if (c.vertex >= mesh->vertexCount) {
        g_walkBroken = true;
        SayOnce(mesh, "face uses vertex", c.vertex, mesh->vertexCount);
        return false;
      }
      if (c.light >= mesh->normalCount) {
        g_walkBroken = true;
        SayOnce(mesh, "face uses normal", c.light, mesh->normalCount);
        return false;
      }
    }
  return true;
}

using Leaf = void (*)(int32_t first, int32_t count);

void LeafFaces(int32_t first, int32_t count) {
  if (!RunFits(first, count)) return;
  RasterFacesA(ModelCurrentMesh->faces, ModelTextureBase, first, count);
}
void LeafClipped(int32_t first, int32_t count) {
  if (!RunFits(first, count)) return;
  const int32_t n = TriangleClipDraw(first, count);
  if (n <= 0) return;
  RasterSetScratchFaces(ClippedFaces);
  RasterFacesA(ModelCurrentMesh->faces, ModelTextureBase, -1, n);
}

void Walk(const PboBspNode* nodes, int32_t index, Leaf leaf) {
  const PboMesh* mesh = ModelCurrentMesh;
  if (g_walkBroken) return;
  // Meshes are checked when read; a tree handed in some other way still must
  // not send the walk out of its nodes or round a loop.
  if (index < 0 || index >= mesh->nodeCount) {
    g_walkBroken = true;
    SayOnce(mesh, "partition child", index, mesh->nodeCount);
    return;
  }
  if (++g_visits > mesh->nodeCount) {
    g_walkBroken = true;
    SayOnce(mesh, "partition node met twice, node", index, mesh->nodeCount);
    return;
  }
  const PboBspNode& n = nodes[index];
  const double s = (n.point[0] - ModelCameraInMesh[0]) * n.normal[0] +
                   (n.point[1] - ModelCameraInMesh[1]) * n.normal[1] +
                   (n.point[2] - ModelCameraInMesh[2]) * n.normal[2];
  // s > 0: the camera is behind the plane as seen along the normal, side A is far.
  const int order[2] = {s > 0 ? 0 : 1, s > 0 ? 1 : 0};
  for (int side : order) {
    if (n.count[side] == 0) {
      Walk(nodes, n.index[side], leaf);
    } else if (int32_t(n.index[side]) + n.count[side] > mesh->faceCount) {
      g_walkBroken = true;
      SayOnce(mesh, "face run ends past face", n.index[side] + n.count[side], mesh->faceCount);
    } else {
      leaf(n.index[side], n.count[side]);
    }
    if (g_walkBroken) return;
  }
}

void WalkFrom(const PboBspNode* nodes, int32_t index, Leaf leaf) {
  g_visits = 0;
  g_walkBroken = false;
  Walk(nodes, index, leaf);
}

}  // namespace

void ModelSetLightPointDraw(LightPointFn fn) { g_lightPoint = fn; }

void ModelBspFaces(const PboBspNode* nodes, int32_t index) { WalkFrom(nodes, index, &LeafFaces); }
void ModelBspClipped(const PboBspNode* nodes, int32_t index) {
  WalkFrom(nodes, index, &LeafClipped);
}

void ModelDraw(Task* task, ModelRecord* model, const Matrix& orientation, const Vec& position,
               int32_t clipAllowed, ModelMeshFn callback) {
  const ViewState* view = ViewGetCamera();
  if (!model || !view || model->levels < 1 || !model->mesh[0]) return;
  const ViewProjectionRecord& p = ViewProjection;
  const Vec& cam = view->position;
  if (position.x == cam.x && position.y == cam.y && position.z == cam.z) return;
  // 2.
  Vec d;
  VecSub(d, position, cam);
  Vec u = d;
  Normalise(u);
  const Vec vd = IntoAxes(view->orientation, d);
  const double x = vd.x, y = vd.y, z = vd.z;
  const double r = model->mesh[0]->radius;
  // 3.
  const double zr = z + r;
  if (zr <= 0 || x - r > p.tanH * zr || x + r < -p.tanH * zr || y - r > p.tanV * zr ||
      y + r < -p.tanV * zr)
    return;
  // 4.
  double size = z > 0 ? r * p.scaleX / z : r * p.scaleX;
  size = std::fabs(size) * ModelLodScale;
  int level = 0;
  while (level < model->levels && level < kModelLevels && model->threshold[level] > size) ++level;
  if (level >= model->levels || level >= kModelLevels || !model->mesh[level]) return;
  PboMesh* mesh = model->mesh[level];
  // The size divisor is the face count; a mesh without faces has nothing to draw.
  if (mesh->faceCount <= 0 || mesh->nodeCount <= 0) return;
  // Meshes that were not read by the checked reader may still be too large
  // for the shared tables.
  if (mesh->vertexCount > kVertexTableSize || mesh->normalCount > kVertexTableSize) {
    SayOnce(mesh, "vertices or normals", std::max(mesh->vertexCount, mesh->normalCount),
            kVertexTableSize);
    return;
  }
  // 5.
  Vec L;
  LightSettingAt(&L, Light);
  Vec h = L;
  Normalise(h);
  VecSub(h, h, u);
  Normalise(h);
  // 6.
  if (callback) callback(task, mesh);
  // 7.
  const double c = size * 0.005 + size * 0.5 / mesh->faceCount;
  const bool clip = clipAllowed && !RasterGlideActive && level == 0 && c > 1.0 &&
                    mesh->faceCount < 400;
  // 8. Model to view: view = C O^T v; rows scaled for the screen and by 2^-s.
  const double k = std::ldexp(1.0, -mesh->scaleShift);
  double m[3][3];
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) {
      double v = 0;
      for (int j = 0; j < 3; ++j) v += view->orientation.m[row][j] * orientation.m[col][j];
      m[row][col] = v * k;
    }
  for (int col = 0; col < 3; ++col) m[0][col] *= p.scaleX, m[1][col] *= p.scaleY;
  const double tx = x * p.scaleX, ty = y * p.scaleY, tz = z;
  const int32_t halfWidth = (view->x1 - view->x0) / 2, halfHeight = (view->y1 - view->y0) / 2;
  // 9.
  const Vec lm = IntoAxes(orientation, L);
  Vec hs = h;
  VecScale(hs, 256);
  const Vec hm = IntoAxes(orientation, hs);
  const int32_t li[3] = {RoundNearest(lm.x), RoundNearest(lm.y), RoundNearest(lm.z)};
  const int32_t hi[3] = {RoundNearest(hm.x), RoundNearest(hm.y), RoundNearest(hm.z)};
  // 10, 11.
  const float fm[3][3] = {{float(m[0][0]), float(m[0][1]), float(m[0][2])},
                          {float(m[1][0]), float(m[1][1]), float(m[1][2])},
                          {float(m[2][0]), float(m[2][1]), float(m[2][2])}};
  const float ftx = float(tx), fty = float(ty), ftz = float(tz);
  ProjectVertices(mesh->vertices, mesh->vertexCount, fm, ftx, fty, ftz, halfWidth, halfHeight);
  LightNormals(mesh->normals, std::max(mesh->vertexCount, mesh->normalCount), li, hi);
  // 12.
  ModelCurrentMesh = mesh;
  ModelTextureBase = model->texBlock[level] ? model->texBlock[level]->pageBase : nullptr;
  FaceShadeTable = static_cast<const uint8_t*>(ModelGetClut(model));
  const Vec dm = IntoAxes(orientation, d);
  const double back = std::ldexp(1.0, mesh->scaleShift);
  ModelCameraInMesh[0] = -dm.x * back;
  ModelCameraInMesh[1] = -dm.y * back;
  ModelCameraInMesh[2] = -dm.z * back;
  const int32_t flatLight = FlatLight;
  if (view->nightVision) FlatLight = 248;
  // 13.
  if (clip) {
    TriClipContext& t = TriClipCtx;
    t.mesh = mesh;
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) t.matrix[3 * row + col] = m[row][col];
    t.translation[0] = tx;
    t.translation[1] = ty;
    t.translation[2] = tz;
    t.centreX = float(halfWidth);
    t.centreY = float(halfHeight);
    t.maxX = view->x1 - view->x0;
    t.maxY = view->y1 - view->y0;
    t.projected = ProjectedVertexTable;
    t.depth = VertexDepthTable;
    t.light = VertexLightTable;
    t.threshold = SubdivideThreshold;
    ModelBspClipped(mesh->nodes.data(), 0);
  } else {
    ModelBspFaces(mesh->nodes.data(), 0);
  }
  FlatLight = flatLight;
  if (callback) ModelModifierRestore(mesh);
}

void TaskDrawModel(Task* task) { TaskDrawModelParts(task, nullptr); }

void TaskDrawModelParts(Task* task, ModelMeshFn callback) {
  const ViewState* view = ViewGetCamera();
  if (!task || (view && view->filled)) return;
  ModelHazeLevel = task->drawLevel;
  ModelSetLightLevel(task->drawLevel);
  ModelDraw(task, task->model, task->orientation, task->position, 1, callback);
}

void ModelSetLightLevel(int32_t level) {
  int r = Light.fogColour.r * level / 1024;
  int g = Light.fogColour.g * level / 1024;
  int b = Light.fogColour.b * level / 1024;
  const ViewState* view = ViewGetCamera();
  if (view && view->nightVision) NightVisionColour(&r, &g, &b);
  FaceLineColour = PackRgb16(r, g, b);
}

void ModelRefPointWorld(Vec* out, const Task* task) {
  *out = task->position;
  const ModelRecord* model = task->model;
  if (!model || model->levels < 1 || !model->mesh[0]) return;
  const double* rp = model->mesh[0]->refPoint;
  const Vec w = OutOfAxes(task->orientation, Vec{rp[0], rp[1], rp[2]});
  VecAdd(*out, *out, w);
}

double DamageFalloff(const Task* task, const float part[3], const Vec& blast, double strength) {
  const ModelRecord* model = task->model;
  const double radius = model && model->levels >= 1 && model->mesh[0] ? model->mesh[0]->radius : 0;
  const double R = std::min(radius, 4000.0);
  const Vec a = IntoAxes(task->orientation, blast);
  const Vec b{part[0], part[1], part[2]};
  // A part on or outside the model's radius would make the divisor zero or
  // negative: the reach is kept at one unit at least.
  const double D2 = std::max(R - VecLength(b), 1.0);
  Vec ab;
  VecSub(ab, a, b);
  const double dist = std::max(VecLength(ab), D2);
  if (!(strength > 0)) return 0;
  const double mm = (dist - 0.6 * D2) / (1.5 * strength);
  const double f = 1 - mm * mm * mm;
  return f > 0 ? 1.5 * strength * f / (0.6 * D2) : 0;
}

void AttachListAlloc(AttachList* list, int32_t count) {
  list->count = std::max(count, 0);
  list->slots = list->count ? new AttachSlot[size_t(list->count)]{} : nullptr;
  for (int32_t i = 0; i < list->count; ++i) {
    list->slots[i].attached = 0;
    list->slots[i].model = nullptr;
    MatIdentity(list->slots[i].orientation);
  }
}

void AttachListFree(AttachList* list) {
  for (int32_t i = 0; i < list->count && list->slots; ++i) {
    AttachSlot& s = list->slots[i];
    if (!s.attached) continue;
    ModelRelease(s.model);
    s.model = nullptr;
    s.attached = 0;
  }
  delete[] list->slots;
  list->slots = nullptr;
}

void AttachDrawOne(Task* task, const AttachSlot& slot, const Matrix& orientation,
                   const Vec& position, int32_t clipAllowed, ModelMeshFn callback) {
  const int32_t flatLight = FlatLight;
  FlatLight = 0;
  if (slot.kind >= -6 && slot.kind <= -2) {
    if (g_lightPoint) g_lightPoint(position, 8 - slot.kind);
  } else {
    ModelDraw(task, slot.model, orientation, position, clipAllowed, callback);
  }
  FlatLight = flatLight;
}

namespace {

struct SlotPose {
  const AttachSlot* slot;
  Vec position;
  Matrix orientation;
  Vec q;  // task position minus the slot's ordering point
};

int32_t SlotPoses(const Task* task, const AttachList* list, SlotPose* out) {
  int32_t n = 0;
  for (int32_t i = 0; list && list->slots && i < list->count; ++i) {
    const AttachSlot& s = list->slots[i];
    if (!s.attached || !s.shown) continue;
    SlotPose& p = out[n++];
    p.slot = &s;
    Vec mount;
    VecAdd(mount, s.base, s.offset);
    p.position = OutOfAxes(task->orientation, mount);
    VecAdd(p.position, p.position, task->position);
    mount.z -= 70;
    Vec order = OutOfAxes(task->orientation, mount);
    VecAdd(order, order, task->position);
    VecSub(p.q, task->position, order);
    MatMultiply(p.orientation, task->orientation, s.orientation);
  }
  return n;
}

}  // namespace

void ModelLightsClear(double (&record)[kModelPartValues]) {
  for (double& v : record) v = 0.0;
}

void ModelDrawAttached(Task* task, const AttachList* list, ModelRecord* model,
                       int32_t clipAllowed, ModelMeshFn callback) {
  const ViewState* view = ViewGetCamera();
  if (!task || !view) return;
  ModelHazeLevel = task->drawLevel;
  const int32_t count = list && list->slots ? list->count : 0;
  std::unique_ptr<SlotPose[]> poses(new SlotPose[size_t(std::max(count, 1))]);
  const int32_t n = SlotPoses(task, list, poses.get());
  const Vec up{task->orientation.m[1][0], task->orientation.m[1][1], task->orientation.m[1][2]};
  Vec v;
  VecSub(v, task->position, view->position);
  Normalise(v);
  const double t = VecDot(v, up);
  auto draw = [&](const SlotPose& p) {
    AttachDrawOne(task, *p.slot, p.orientation, p.position, clipAllowed, callback);
  };
  auto body = [&] { ModelDraw(task, model, task->orientation, task->position, clipAllowed, callback); };
  // Light points have no depth: one drawn before the body is painted over by
  // it, so a lit aircraft seen from above showed no lights at all. They are
  // points on the skin, seen with the body: always drawn after it.
  auto light = [](const SlotPose& p) { return p.slot->kind >= -6 && p.slot->kind <= -2; };
  if (t < -0.07 || t >= 0.45) {
    // The camera is well above or below the body: the slots on the far side first.
    auto first = [&](const SlotPose& p) {
      if (light(p)) return false;
      const double s = VecDot(p.q, up);
      return t <= 0 ? s >= 0 : s <= 0;
    };
    for (int32_t i = 0; i < n; ++i)
      if (first(poses[size_t(i)])) draw(poses[size_t(i)]);
    body();
    for (int32_t i = 0; i < n; ++i)
      if (!first(poses[size_t(i)])) draw(poses[size_t(i)]);
    return;
  }
  const Vec side{task->orientation.m[1][0], task->orientation.m[1][1], task->orientation.m[1][2]};
  const double ts = VecDot(v, side);
  auto first = [&](const SlotPose& p) {
    if (light(p)) return false;
    Vec q = p.q;
    Normalise(q);
    return VecDot(q, side) * ts < 0.1;
  };
  for (int32_t i = 0; i < n; ++i)
    if (first(poses[size_t(i)])) draw(poses[size_t(i)]);
  body();
  for (int32_t i = 0; i < n; ++i)
    if (!first(poses[size_t(i)])) draw(poses[size_t(i)]);
}

void PlaneDrawAttached(Task* task, const AttachList* list, ModelRecord* model,
                       int32_t clipAllowed, ModelMeshFn callback) {
  if (!task) return;
  ModelDraw(task, model, task->orientation, task->position, clipAllowed, callback);
  const int32_t count = list && list->slots ? list->count : 0;
  std::unique_ptr<SlotPose[]> poses(new SlotPose[size_t(std::max(count, 1))]);
  const int32_t n = SlotPoses(task, list, poses.get());
  for (int32_t i = 0; i < n; ++i)
    AttachDrawOne(task, *poses[size_t(i)].slot, poses[size_t(i)].orientation,
                  poses[size_t(i)].position, clipAllowed, callback);
}
