// Impostor sprites of the terrain objects: a type's model rendered once into
// an off-screen picture of cells, as the camera sees it at a level's distance
// and scaled as if at the type's base distance, then spread over the smaller
// sprite of each level with the plan's coverage weights.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "1model/1pbo.h"
#include "2world/2world.h"
#include "3colour/3colour.h"
#include "3raster/3raster.h"
#include "3tobj/3tobj.h"
#include "3view/3view.h"
#include "5tobject/5tobject.h"

namespace {

constexpr uint32_t kNoCell = 0xFF;  // no face wrote the cell (a shade row is 0..31)

void SunLight(double out[3]) {
  Vec v{};
  LightSettingAt(&v, Light);
  out[0] = v.x, out[1] = v.y, out[2] = v.z;
}

// Where a level's header and pixels lie in the plan, writable.
uint16_t* Header(int32_t type, int32_t level) {
  const size_t n = size_t(8 * type + level);
  if (n >= SpritePlan.images.size()) return nullptr;
  return SpritePlan.headers.data() + (SpritePlan.images[n].header - SpritePlan.headers.data());
}
uint16_t* Pixels(int32_t type, int32_t level) {
  const size_t n = size_t(8 * type + level);
  return SpritePlan.pixels.data() + (SpritePlan.images[n].pixels - SpritePlan.pixels.data());
}

}  // namespace

bool ImpostorRender(int32_t type, int32_t level, ImpostorPicture* pic) {
  const int32_t W = SpritePlan.width, H = SpritePlan.height;
  pic->width = W, pic->height = H;
  pic->cells.assign(size_t(std::max(W, 0)) * size_t(std::max(H, 0)), kNoCell);
  pic->rows.assign(size_t(std::max(H, 0)), CellExtentRow{-1, -1});
  pic->empty = true;
  if (type < 0 || type >= kTerrainObjectKinds || level < 0 || level >= kTerrainObjectLevels) return false;
  const TerrainObjectKind& kind = TerrainObjectKinds[type];
  const PboMesh* mesh = kind.mesh[0];
  const uint8_t* base = kind.textureBase[0];
  // Before the view set up its first frame the faces have no reciprocal table.
  if (W <= 0 || H <= 0 || kind.levels <= 0 || !mesh || !base || !RasterCtx.reciprocal) return false;
  if (mesh->vertexCount > kVertexTableSize || mesh->normalCount > kVertexTableSize) return false;
  const double baseDistance = kind.levelDistance[0];
  if (baseDistance <= 0) return false;

  // The object stands on the ground on the camera's horizontal line of sight
  // at the level's distance.
  const ViewProjectionRecord& p = ViewProjection;
  const auto& cam = p.cameraOrientation.m;
  double fx = cam[2][0], fy = cam[2][1];
  double len = std::hypot(fx, fy);
  if (len < 1e-6) fx = cam[1][0], fy = cam[1][1], len = std::hypot(fx, fy);  // looking straight down
  if (len < 1e-6) fx = 1, fy = 0, len = 1;
  const double distance = kind.levelDistance[level];
  Vec at{p.cameraPosition.x + fx / len * distance, p.cameraPosition.y + fy / len * distance, 0};
  at.z = WorldHeightAt(int32_t(std::clamp(at.x, -2e9, 2e9)), int32_t(std::clamp(at.y, -2e9, 2e9)), 0);
  Vec d;
  VecSub(d, at, p.cameraPosition);
  const double x = d.x * cam[0][0] + d.y * cam[0][1] + d.z * cam[0][2];
  const double y = d.x * cam[1][0] + d.y * cam[1][1] + d.z * cam[1][2];
  const double z = d.x * cam[2][0] + d.y * cam[2][1] + d.z * cam[2][2];
  if (z <= 1) return false;

  // Object to view as the near objects are drawn: the camera's rows times a
  // quarter turn about x (the models' up axis), over the mesh's scale.
  static constexpr double kTurn[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
  double m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      m[i][j] = cam[i][0] * kTurn[0][j] + cam[i][1] * kTurn[1][j] + cam[i][2] * kTurn[2][j];
  const double unit = std::ldexp(1.0, -mesh->scaleShift);
  // Seen from the level's distance, sized as at the base distance, with the
  // object's reference point in the middle of the picture.
  const double kx = p.scaleX * z / baseDistance, ky = p.scaleY * z / baseDistance;
  const double cx = 0.5 * W, cy = 0.5 * H, ox = x / z, oy = y / z;

  double lw[3];
  SunLight(lw);
  int32_t l[3];
  for (int j = 0; j < 3; ++j)
    l[j] = int32_t(std::lround(kTurn[0][j] * lw[0] + kTurn[1][j] * lw[1] + kTurn[2][j] * lw[2]));
  const int32_t mode = kind.lightingMode;
  auto light = [&](const PboNormal& n) {
    const int32_t i = (int32_t(n.x) * l[0] + int32_t(n.y) * l[1] + int32_t(n.z) * l[2]) >> 14;
    const int32_t shade = LightCurve[std::clamp(i, 0, 246)];
    return uint16_t(mode == 2 ? shade : mode == 1 ? shade / 2 : 0);
  };
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    const PboVertex& v = mesh->vertices[i];
    VertexLightTable[i] = light(mesh->normals[i]);
    ProjectedVertex& pv = ProjectedVertexTable[i];
    pv = {0, kVertexNotProjected};
    const double vx = (m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z) * unit + x;
    const double vy = (m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z) * unit + y;
    const double vz = (m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z) * unit + z;
    if (vz <= 1) continue;
    const double sx = cx + kx * (vx / vz - ox), sy = cy - ky * (vy / vz - oy);
    if (std::fabs(sx) > 16384 || std::fabs(sy) > 16384) continue;
    pv = {int16_t(sx), int16_t(sy)};
  }
  for (int32_t i = mesh->vertexCount; i < mesh->normalCount; ++i) VertexLightTable[i] = light(mesh->normals[i]);
  const int32_t savedFlat = FlatLight;
  FlatLight = mode == 2 ? 255 : mode == 1 ? 128 : 0;
  const double scale = std::ldexp(1.0, mesh->scaleShift);
  for (int j = 0; j < 3; ++j) BspCamera[j] = -(m[0][j] * x + m[1][j] * y + m[2][j] * z) * scale;

  CellExtent extent{int16_t(H), 0, pic->rows.data()};
  const CellTarget saved = RasterCellTarget;
  RasterCellTarget = CellTarget{W, H, pic->cells.data(), &extent, SpritePlan.cellColours};
  BspDrawNode(mesh, base, 0);
  RasterCellTarget = saved;
  FlatLight = savedFlat;
  for (const CellExtentRow& r : pic->rows)
    if (r.first >= 0 && r.last >= r.first) pic->empty = false;
  return !pic->empty;
}

void ImpostorResample(const ImpostorPicture& pic, int32_t type, int32_t level) {
  uint16_t* header = Header(type, level);
  if (!header) return;
  uint16_t* pixels = Pixels(type, level);
  const int32_t w = SpritePlan.levelW[level], h = SpritePlan.levelH[level];
  const int32_t W = pic.width, H = pic.height;
  header[2] = 0x8000, header[3] = 0;
  for (int32_t r = 0; r < h; ++r) header[4 + 2 * r] = 0x8000, header[5 + 2 * r] = 0;
  if (w <= 0 || h <= 0 || pic.empty || W != SpritePlan.width || H != SpritePlan.height) {
    std::fill(pixels, pixels + size_t(w) * size_t(h), uint16_t(0x8000));
    return;
  }
  // Each covered picture cell is spread over a 2 x 2 block of sprite cells;
  // a sprite cell keeps the colour of the last cell spread into it.
  std::vector<int32_t> weight(size_t(w) * size_t(h), 0);
  std::vector<uint32_t> colour(size_t(w) * size_t(h), kNoCell);
  const uint8_t* maps = SpritePlan.maps.data() + size_t(level) * 10 * size_t(W) * size_t(H);
  for (int32_t py = 0; py < H; ++py) {
    const CellExtentRow& row = pic.rows[size_t(py)];
    if (row.first < 0) continue;
    for (int32_t px = row.first; px <= row.last && px < W; ++px) {
      const uint32_t cell = pic.cells[size_t(py) * size_t(W) + size_t(px)];
      if (cell == kNoCell) continue;
      const uint8_t* e = maps + (size_t(py) * size_t(W) + size_t(px)) * 10;
      const int32_t cx = e[0] | e[1] << 8, cy = e[4] | e[5] << 8;
      const int32_t at[4][2] = {{cx, cy}, {cx + 1, cy}, {cx, cy + 1}, {cx + 1, cy + 1}};
      for (int k = 0; k < 4; ++k) {
        if (!e[6 + k] || at[k][0] >= w || at[k][1] >= h) continue;
        const size_t i = size_t(at[k][1]) * size_t(w) + size_t(at[k][0]);
        weight[i] += e[6 + k] * 256;
        colour[i] = cell;
      }
    }
  }
  int32_t first = -1, last = -1;
  for (int32_t sy = 0; sy < h; ++sy) {
    int32_t c0 = -1, c1 = -1;
    for (int32_t sx = 0; sx < w; ++sx) {
      const size_t i = size_t(sy) * size_t(w) + size_t(sx);
      const int32_t cover = weight[i] / 256;
      if (cover < 50 || colour[i] == kNoCell) {
        pixels[i] = 0x8000;
        continue;
      }
      const uint32_t c = colour[i];
      const int32_t key = int32_t((c >> 27) << 10 | ((c >> 19) & 31) << 5 | ((c >> 11) & 31));
      const int32_t index = SpritePlan.inverse.empty() ? 0 : SpritePlan.inverse[size_t(key)];
      const uint16_t offset = uint16_t((c & 31) * 256 + 2 * index);
      const uint16_t coverClass = cover < 100 ? 0xC000 : cover < 150 ? 0xA000 : cover < 200 ? 0xE000 : 0;
      pixels[i] = uint16_t(offset | coverClass);
      if (c0 < 0) c0 = sx;
      c1 = sx;
    }
    if (c0 >= 0) {
      header[4 + 2 * sy] = uint16_t(c0), header[5 + 2 * sy] = uint16_t(c1);
      if (first < 0) first = sy;
      last = sy;
    }
  }
  if (first >= 0) header[2] = uint16_t(first), header[3] = uint16_t(last);
}
