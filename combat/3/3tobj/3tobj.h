// Terrain objects inside the world pass: the near ones drawn with their mesh
// from a terrain-object item of the depth buckets (level of detail, lighting,
// projection, a painter's-order walk of the mesh's split planes handing face
// runs to the face families), and the three walkers. The kinds are filled by
// the terrain-objects task. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "1model/1pbo.h"
#include "3view/3view.h"

constexpr int kTerrainObjectKinds = 15;
constexpr int kTerrainObjectLevels = 8;
constexpr int32_t kTerrainObjectLevelEnd = 1 << 30;

struct TerrainObjectKind {
  int32_t levels;                                  // 0: the kind is not used
  const PboMesh* mesh[kTerrainObjectLevels];       // the model's mesh of each level
  const uint8_t* textureBase[kTerrainObjectLevels];  // its texture pages (64 KB aligned)
  const uint8_t* shadeTable;                       // the model's colour table
  int32_t switchSize[kTerrainObjectLevels + 1];    // projected sizes, then 2^30
  int32_t lightingMode;                            // 0 flat, 1 half, 2 own light (the sprites' shade mode)
  // What the terrain mesh reads to place the kind's objects: nearer than
  // nearDistance a model, farther a sprite of the size step whose distance
  // threshold (world units, then 2^30) it passed, placed by its anchor.
  int32_t nearDistance;
  int32_t levelDistance[kTerrainObjectLevels + 1];
  int32_t anchor[kTerrainObjectLevels][2];
  uint8_t spriteUsed[kTerrainObjectLevels];        // set by the mesh for this frame
};
extern TerrainObjectKind TerrainObjectKinds[kTerrainObjectKinds];

// The light direction of the light setting (x 256, world axes); the colour
// module's sun by default.
void TerrainObjectSetLight(void (*light)(double out[3]));

// A terrain-object item (flags 0x40): a, b, c = the object's view-space
// position (int32); texture = its light word; kind = kind number (from 1)
// << 2 | rotation; d and the word at offset 20 = two ground vertices.
BucketItem TerrainObjectItem(int32_t x, int32_t y, int32_t z, uint16_t light, int32_t kind,
                             int32_t rotation, uint32_t groundA, uint32_t groundB);
uint32_t TerrainObjectGroundB(const BucketItem& item);

// What one draw decided, for tests and the trace.
struct TerrainObjectDrawn {
  int32_t level;    // -1: not drawn
  bool clipped;     // walked with the triangle clipper
  int32_t flatLight;
};
// Draws a terrain-object item of the world pass.
TerrainObjectDrawn TerrainObjectDraw(const BucketItem& item);
void TerrainObjectDrawItem(const BucketItem& item);  // the world pass's handler

// Camera in mesh coordinates, read by the walkers.
extern double BspCamera[3];
// Walks the split planes of `mesh` from node `index`: far side first.
void BspDrawNodeFaces(const PboMesh* mesh, const uint8_t* textureBase, int32_t index);
void BspDrawNode(const PboMesh* mesh, const uint8_t* textureBase, int32_t index);
void BspDrawNodeClipped(const PboMesh* mesh, const uint8_t* textureBase, int32_t index);
// The leaf runs in walk order (first face, count), for tests: the walkers
// call this when set, instead of drawing.
void BspSetLeafSink(void (*sink)(int32_t first, int32_t count));

// ---- the sprite plan (3tobjsprites.cpp) ----

// s_k = 0.8^(k^1.2): the size of level k of a sprite beside level 0.
double TerrainObjectLevelScale(int32_t k);
// The plan of the sprite images for the current projection and screen.
struct TerrainSpritePlan {
  int32_t key = -1, screenWidth = -1, screenHeight = -1;  // what it was made for
  bool rerender = false;   // set by a re-plan; the terrain-objects task clears it
  int32_t kinds = 0;       // kinds planned (sprite number = 8 x kind + level)
  int32_t width = 0, height = 0;  // level 0, the largest sprite
  double levelWidth[kTerrainObjectLevels], levelHeight[kTerrainObjectLevels];
  int32_t levelW[kTerrainObjectLevels], levelH[kTerrainObjectLevels];
  // Per level, 10 bytes per level-0 pixel: first level column, trunc of the
  // right edge, first level row (uint16 each), four weights.
  std::vector<uint8_t> maps;
  std::vector<uint16_t> headers, pixels;
  std::vector<SpriteImage> images;
  uint32_t cellColours[128];    // r << 24 | g << 16 | b << 8 of the scene "PALETTE"
  std::vector<int32_t> inverse;  // 15-bit colour -> nearest palette index
  int32_t shift[3];
  uint16_t mask[3];
};
extern TerrainSpritePlan SpritePlan;
// The screen the plan is for (the view sets it at every draw).
void RasterBuffersSetScreen(int32_t width, int32_t height, const PixelFormat& format);
// Re-plans when the scale product or the screen changed; true when it did.
// Images start empty (first row 0x8000) until the renderer draws them.
bool RasterBuffersSetup();
void TerrainSpritePlanReset();

// Installs the world pass's handler of terrain-object items and the plan.
void TerrainObjectsInstall();
