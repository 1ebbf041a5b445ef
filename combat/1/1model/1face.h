// The rasterizer's input records, shared by the meshes that store them and
// the face families that draw them.
#pragma once
#include <cstdint>

// y of a vertex that could not be projected.
constexpr int16_t kVertexNotProjected = -32768;

// One corner of a face: vertex and normal (light) index, texel u, v.
struct FaceCorner {
  uint16_t vertex;  // index into ProjectedVertexTable
  uint16_t light;   // index into VertexLightTable (the normal's index)
  int16_t u, v;     // texel column and row, whole texels
};
// One triangle of a mesh, 28 bytes, as stored.
struct RasterFace {
  FaceCorner corner[3];
  uint8_t page;   // texture page of the face (the index in the level's texture list)
  uint8_t flags;  // per family
  uint8_t unused[2];
};
static_assert(sizeof(FaceCorner) == 8 && sizeof(RasterFace) == 28);

// Screen position of a mesh vertex in whole pixels from the view window's
// top-left corner; y = kVertexNotProjected when it is not projected.
struct ProjectedVertex {
  int16_t x, y;
};
