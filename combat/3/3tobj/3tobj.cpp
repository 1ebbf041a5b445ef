#include "3tobj/3tobj.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "3colour/3colour.h"
#include "3raster/3raster.h"
#include "3triclip/3triclip.h"

TerrainObjectKind TerrainObjectKinds[kTerrainObjectKinds];
double BspCamera[3];

namespace {

float g_depth[kVertexTableSize];
void (*g_leafSink)(int32_t, int32_t) = nullptr;

void SunLight(double out[3]) {
  Vec v{};
  LightSettingAt(&v, Light);
  out[0] = v.x, out[1] = v.y, out[2] = v.z;
}
void (*g_light)(double[3]) = &SunLight;

enum class Leaf { FacesB, FacesC, Clipped };

void DrawLeaf(Leaf how, const PboMesh* mesh, const uint8_t* base, int32_t first, int32_t count) {
  if (g_leafSink) {
    g_leafSink(first, count);
    return;
  }
  switch (how) {
    case Leaf::FacesB:
      RasterFacesB(mesh->faces, base, first, count);
      break;
    case Leaf::FacesC:
      RasterFacesC(mesh->faces, base, first, count);
      break;
    case Leaf::Clipped: {
      const int32_t n = TriangleClipDraw(first, count);
      if (n > 0) {
        RasterSetScratchFaces(ClippedFaces);
        RasterFacesB(mesh->faces, base, -1, n);
      }
      break;
    }
  }
}

// Painter's order without recursion. The mesh reader made sure every child
// lies inside the node array and is reached once, so the walk ends; the
// stack holds at most one pending side per node.
void Walk(Leaf how, const PboMesh* mesh, const uint8_t* base, int32_t root) {
  const int32_t nodes = int32_t(mesh->nodes.size());
  if (root < 0 || root >= nodes) return;
  struct Step {
    int32_t node;  // >= 0: a node to open; -1: a face run
    int32_t first, count;
  };
  std::vector<Step> stack;
  stack.push_back({root, 0, 0});
  int32_t guard = 0;
  while (!stack.empty()) {
    const Step s = stack.back();
    stack.pop_back();
    if (s.node < 0) {
      DrawLeaf(how, mesh, base, s.first, s.count);
      continue;
    }
    if (s.node >= nodes || ++guard > nodes) continue;
    const PboBspNode& n = mesh->nodes[size_t(s.node)];
    const double side = (n.point[0] - BspCamera[0]) * n.normal[0] +
                        (n.point[1] - BspCamera[1]) * n.normal[1] +
                        (n.point[2] - BspCamera[2]) * n.normal[2];
    // s > 0: the camera is behind the plane, side A (where the normal
    // points) is far and drawn first; else side B first.
    const int far = side > 0 ? 0 : 1, nearSide = 1 - far;
    auto push = [&](int k) {
      if (n.count[k] == 0)
        stack.push_back({int32_t(n.index[k]), 0, 0});
      else
        stack.push_back({-1, int32_t(n.index[k]), int32_t(n.count[k])});
    };
    push(nearSide);  // popped second
    push(far);
  }
}


}  // namespace

void TerrainObjectSetLight(void (*light)(double out[3])) { g_light = light ? light : &SunLight; }
void BspSetLeafSink(void (*sink)(int32_t, int32_t)) { g_leafSink = sink; }

void BspDrawNodeFaces(const PboMesh* mesh, const uint8_t* base, int32_t index) {
  Walk(Leaf::FacesB, mesh, base, index);
}
void BspDrawNode(const PboMesh* mesh, const uint8_t* base, int32_t index) {
  Walk(Leaf::FacesC, mesh, base, index);
}
void BspDrawNodeClipped(const PboMesh* mesh, const uint8_t* base, int32_t index) {
  Walk(Leaf::Clipped, mesh, base, index);
}

BucketItem TerrainObjectItem(int32_t x, int32_t y, int32_t z, uint16_t light, int32_t kind,
                             int32_t rotation, uint32_t groundA, uint32_t groundB) {
  BucketItem item{};
  item.a = uint32_t(x), item.b = uint32_t(y), item.c = uint32_t(z);
  item.texture = light;
  item.kind = uint8_t(kind << 2 | (rotation & 3));
  item.flags = kItemTerrainObject;
  item.d = groundA;
  std::memcpy(&item.mask, &groundB, 4);  // the item's last word
  return item;
}

uint32_t TerrainObjectGroundB(const BucketItem& item) {
  uint32_t v;
  std::memcpy(&v, &item.mask, 4);
  return v;
}

TerrainObjectDrawn TerrainObjectDraw(const BucketItem& item) {
  TerrainObjectDrawn out{-1, false, 0};
  const int32_t number = item.kind >> 2;
  if (number < 1 || number > kTerrainObjectKinds) return out;
  const TerrainObjectKind& kind = TerrainObjectKinds[number - 1];
  if (kind.levels <= 0 || !kind.mesh[0]) return out;
  const ViewProjectionRecord& p = ViewProjection;
  const double x = int32_t(item.a), y = int32_t(item.b), z = int32_t(item.c);

  // 2. Culling against the view pyramid with the first mesh's radius.
  const double r = kind.mesh[0]->radius;
  if (z + r < 0) return out;
  if (std::fabs(x) - r > p.tanH * z || std::fabs(y) - r > p.tanV * z) return out;
  // 3., 4. Level of detail by projected size.
  const double size = std::fabs(z > 1 ? r * p.scaleX / z : r * p.scaleX);
  int32_t level = -1;
  for (int32_t i = 0; i < kind.levels && i < kTerrainObjectLevels; ++i)
    if (kind.switchSize[i] <= size) {
      level = i;
      break;
    }
  if (level < 0 || !kind.mesh[level]) return out;
  const PboMesh* mesh = kind.mesh[level];
  if (mesh->vertexCount > kVertexTableSize || mesh->normalCount > kVertexTableSize) return out;

  // 5. Haze and light of the ground under the object.
  const WorldVertex& ga = WorldVertexAt(item.d);
  const WorldVertex& gb = WorldVertexAt(TerrainObjectGroundB(item));
  ModelHazeLevel = std::clamp((ga.haze + gb.haze) / 2, 0, 1023);
  // 6. The clipper only for big, near, simple meshes at level 0.
  const double divisor = mesh->faceCount > 0 ? mesh->faceCount : 1;
  const double c = size * 0.005 + size * 0.5 / divisor;
  const bool clipped = !RasterGlideActive && level == 0 && c > 1.0 && mesh->faceCount < 1500;

  // 7. Object to view: the camera's rows times a quarter turn about x (the
  // models' up axis), over the mesh's scale; rows 1 and 2 times the scales.
  const auto& cam = p.cameraOrientation.m;
  static constexpr double kTurn[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
  double m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      m[i][j] = cam[i][0] * kTurn[0][j] + cam[i][1] * kTurn[1][j] + cam[i][2] * kTurn[2][j];
  const double unit = std::ldexp(1.0, -mesh->scaleShift);
  double t[3][3];
  const double rowScale[3] = {p.scaleX, p.scaleY, 1.0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = m[i][j] * unit * rowScale[i];
  // The light in the object's frame: back through the quarter turn.
  double lw[3];
  g_light(lw);
  const int32_t lx = int32_t(std::lround(kTurn[0][0] * lw[0] + kTurn[1][0] * lw[1] + kTurn[2][0] * lw[2]));
  const int32_t ly = int32_t(std::lround(kTurn[0][1] * lw[0] + kTurn[1][1] * lw[1] + kTurn[2][1] * lw[2]));
  const int32_t lz = int32_t(std::lround(kTurn[0][2] * lw[0] + kTurn[1][2] * lw[1] + kTurn[2][2] * lw[2]));

  // 8., 9. Vertices: light, depth, screen position; then the extra normals.
  const int32_t halfW = p.widthMinusOne / 2, halfH = p.heightMinusOne / 2;
  auto intensity = [&](const PboNormal& n) {
    const int32_t i = (int32_t(n.x) * lx + int32_t(n.y) * ly + int32_t(n.z) * lz) >> 14;
    return LightCurve[std::clamp(i, 0, 246)];
  };
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    const PboVertex& v = mesh->vertices[i];
    VertexLightTable[i] = uint16_t(intensity(mesh->normals[i]));
    const double vz = t[2][0] * v.x + t[2][1] * v.y + t[2][2] * v.z + z;
    g_depth[i] = float(vz);
    ProjectedVertex& pv = ProjectedVertexTable[i];
    pv = {0, kVertexNotProjected};
    if (vz <= 4.0) continue;
    const double sx = halfW + (t[0][0] * v.x + t[0][1] * v.y + t[0][2] * v.z + p.scaleX * x) / vz;
    const double sy = halfH - (t[1][0] * v.x + t[1][1] * v.y + t[1][2] * v.z + p.scaleY * y) / vz;
    if (std::fabs(sx) > 16384 || std::fabs(sy) > 16384) continue;
    pv = {int16_t(sx), int16_t(sy)};
  }
  for (int32_t i = mesh->vertexCount; i < mesh->normalCount; ++i)
    VertexLightTable[i] = uint16_t(intensity(mesh->normals[i]));

  // 10. The flat light from the item's light word and the ground's light.
  const int32_t w = item.texture;
  const int32_t l = int32_t((((ga.light >> 16) & 0xFF) + ((gb.light >> 16) & 0xFF)) / 2);
  int32_t flat;
  if (w & 0x4000)
    flat = l + (((w >> 8) & 63) * ((w & 255) - l)) / 64;
  else if (w & 0x8000)
    flat = l;
  else
    flat = w;
  // 11. The kind's lighting mode.
  const int32_t count = std::max(mesh->vertexCount, mesh->normalCount);
  if (kind.lightingMode == 0) {
    for (int32_t i = 0; i < count; ++i) VertexLightTable[i] = uint16_t(std::clamp(flat, 0, 255));
  } else if (kind.lightingMode == 1) {
    for (int32_t i = 0; i < count; ++i) VertexLightTable[i] = uint16_t((VertexLightTable[i] + flat) / 2);
    flat = flat / 2 + 128;
  } else {
    flat = 255;
  }
  FlatLight = std::clamp(flat, 0, 255);

  // 12. Colours and the camera in mesh coordinates (back through the frame).
  FaceShadeTable = kind.shadeTable;
  const double scale = std::ldexp(1.0, mesh->scaleShift);
  for (int j = 0; j < 3; ++j) BspCamera[j] = -(m[0][j] * x + m[1][j] * y + m[2][j] * z) * scale;

  // 13. The walk.
  const uint8_t* base = kind.textureBase[level];
  if (clipped) {
    TriClipContext& ctx = TriClipCtx;
    ctx.mesh = mesh;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) ctx.matrix[i * 3 + j] = t[i][j];
    ctx.translation[0] = p.scaleX * x;
    ctx.translation[1] = p.scaleY * y;
    ctx.translation[2] = z;
    ctx.centreX = float(halfW);
    ctx.centreY = float(halfH);
    ctx.maxX = p.widthMinusOne;
    ctx.maxY = p.heightMinusOne;
    ctx.projected = ProjectedVertexTable;
    ctx.depth = g_depth;
    ctx.light = VertexLightTable;
    ctx.threshold = SubdivideThreshold;
    BspDrawNodeClipped(mesh, base, 0);
  } else {
    BspDrawNodeFaces(mesh, base, 0);
  }
  out.level = level;
  out.clipped = clipped;
  out.flatLight = FlatLight;
  return out;
}

void TerrainObjectDrawItem(const BucketItem& item) { TerrainObjectDraw(item); }

namespace {
void PassSetup() {
  // The screen is the frame the view draws into (its window grows with it).
  const ViewState* v = ViewGetCamera();
  if (v) RasterBuffersSetScreen(v->cachedWidth, v->cachedHeight, v->cachedFormat);
  RasterBuffersSetup();
}
}  // namespace

void TerrainObjectsInstall() {
  ViewSetTerrainObjectDraw(&TerrainObjectDrawItem);
  ViewSetPassSetup(&PassSetup);
}
