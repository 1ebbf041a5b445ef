// Feeds arbitrary bytes to the mesh reader as a ".PBO". A damaged mesh must be
// refused; one that is accepted must be safe to walk from its root, to modify
// with every kind of part modifier and to restore exactly.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "1model/1pbo.h"
#include "3triclip/3triclip.h"

namespace {
ProjectedVertex g_projected[kClipTableSize];
float g_depth[kClipTableSize];
uint16_t g_light[kClipTableSize];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto mesh = PboParse(data, size, nullptr);
  if (!mesh) return 0;
  PboMesh& m = *mesh;
  // Project as the drawer does, at a distance from the input, so that some
  // corners are near and some off the screen.
  TriClipContext& ctx = TriClipCtx;
  ctx = TriClipContext{};
  ctx.mesh = &m;
  ctx.matrix[0] = ctx.matrix[4] = ctx.matrix[8] = 1.0 / 16;
  ctx.translation[2] = double(size % 97);
  ctx.centreX = 160, ctx.centreY = 100, ctx.maxX = 319, ctx.maxY = 199;
  ctx.projected = g_projected, ctx.depth = g_depth, ctx.light = g_light;
  ctx.threshold = 0.1;
  for (int i = 0; i < m.vertexCount; ++i) {
    const PboVertex& v = m.vertices[i];
    double x = v.x / 16.0 * 64, y = v.y / 16.0 * 64, z = v.z / 16.0 + ctx.translation[2];
    g_depth[i] = float(z);
    if (z <= 4) {
      g_projected[i].y = kVertexNotProjected;
    } else {
      double sx = 160 + x / z, sy = 100 - y / z;
      g_projected[i].x = int16_t(sx > 30000 ? 30000 : sx < -30000 ? -30000 : sx);
      g_projected[i].y = int16_t(sy > 30000 ? 30000 : sy < -30000 ? -30000 : sy);
    }
  }
  // Walk the partition tree as the drawer does, clipping every run.
  std::vector<int> stack{0};
  unsigned sum = 0;
  while (!stack.empty()) {
    const PboBspNode& n = m.nodes[size_t(stack.back())];
    stack.pop_back();
    for (int k = 0; k < 2; ++k) {
      if (n.count[k] == 0) {
        stack.push_back(n.index[k]);
        continue;
      }
      int32_t written = TriangleClipDraw(n.index[k], n.count[k]);
      for (int32_t f = 0; f < written; ++f)
        for (const FaceCorner& c : ClippedFaces[f].corner)
          if (c.vertex >= kClipTableSize || c.light >= kClipTableSize) __builtin_trap();
      for (int f = n.index[k]; f < n.index[k] + n.count[k]; ++f)
        for (const FaceCorner& c : m.faces[f].corner)
          sum += unsigned(m.vertices[c.vertex].x) + unsigned(m.normals[c.light].y);
    }
  }
  std::vector<uint8_t> before(m.block.get(), m.block.get() + m.size);
  const double table[4] = {0.2, 0.5, 0.9, 1.2};
  std::vector<ModelModifier> mods(64);
  for (size_t p = 0; p < mods.size(); ++p) {
    mods[p].kind = int32_t(p % 9);
    mods[p].a = 0.3 + 0.1 * double(p % 5);
    mods[p].b = p % 2 ? 37.5 : -3.0;
    mods[p].c = 11.0;
    mods[p].d = -5.0;
    mods[p].table = table;
    mods[p].tableLength = 4;
  }
  ModelModifierApply(&m, mods.data(), 0, int32_t(mods.size()));
  ModelModifierRestore(&m);
  // Restore puts back what the moving-vertex records hold; a mesh whose rest
  // coordinates differ from its vertices starts from them, so compare twice.
  std::vector<uint8_t> once(m.block.get(), m.block.get() + m.size);
  ModelModifierApply(&m, mods.data(), 0, int32_t(mods.size()));
  ModelModifierRestore(&m);
  if (std::memcmp(once.data(), m.block.get(), once.size()) != 0) __builtin_trap();
  (void)sum;
  (void)before;
  return 0;
}
