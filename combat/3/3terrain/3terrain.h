// The terrain mesh's per-frame pieces: the vertex pool and its key hash,
// projection with clip codes and guard distances, the slope-light and shade
// tables, the wave rows of the displacement table, quads and filler
// triangles written into the 256 logarithmic depth buckets, light resolution
// and the overlay's bucket colours. Main thread only.
#pragma once
#include <cstdint>

#include "3tobj/3tobj.h"
#include "3view/3view.h"

constexpr int kTerrainPoolSize = 65535;  // entry 0 is never used
constexpr int kTerrainHashSlots = 65536;
constexpr int kDepthBuckets = kBuckets;
constexpr int kDepthBucketItems = kBucketItems;
constexpr int kTerrainDisplacementEntries = 832;  // as the world's table

// Clip code bits.
constexpr uint32_t kTerrainClipNear = 0x001, kTerrainClipRight = 0x004, kTerrainClipLeft = 0x010,
                   kTerrainClipTop = 0x040, kTerrainClipBottom = 0x100;
constexpr uint32_t kTerrainClipSides = 0x155, kTerrainClipGuards = 0x2AA;
// Vertex codes.
constexpr uint16_t kTerrainPlain = 0x0800, kTerrainMidpoint = 0x8800, kTerrainMorphing = 0x4800;

struct TerrainVertex {
  int32_t x, y, z;  // camera-relative world position, z down
  int32_t depth;    // view z, rounded
  int32_t guardX, guardY;
  int32_t screenX, screenY;  // 1/32 pixel; kept only without clip bit 1
  int32_t detail;
  uint32_t key;
  uint16_t slot;
  uint16_t code;  // 0x0800 plain, 0x8800 unsplit midpoint, 0x4800 morphing; low byte the light once resolved
  int32_t fog;
  int32_t parentA, parentB;
  int32_t morph;  // 0..63
  int32_t nearDistance;
  uint32_t clip;
  int32_t lightSum, lightCount;  // slope lights gathered from the quads around it
  int32_t light;  // resolved light 0..247, -1 before
  bool projected;  // in front of the near limit: the screen position is its own
  bool farOff;     // projected 16,383 pixels or more off the window
};

// The mesh's items go into the world pass's depth buckets (3view's
// BucketItem). Terrain quad: a, b, c = vertices P0-P2, texture = texture code,
// kind 0, flags = texture bit 0 << 2, d = P3, mask = visible triangles (1: P0
// P1 P3, 2: P1 P2 P3). Filler: a, b, c, texture, kind 0, flags = split kind |
// texture bit 0 << 2. Corner words are world-vertex indices: the frame's
// vertices are published to the world pass as pool index + Terrain.vertexBase.

// The view as the terrain sees it.
struct TerrainView {
  int32_t width, height;       // pixels
  float centreX, centreY;      // pixels
  float scaleX, scaleY;
  float tanX, tanY;            // half-angle tangents
  float rotation[9];           // camera rotation, rows right, up, forward
  int32_t nightVision;
  int32_t mode;                // the area's mode 1..4
  int32_t cameraZ;             // world z of the eye, for the haze of altitude
};

struct TerrainState {
  TerrainView view;
  float factor;                // detail factor
  TerrainVertex* pool;         // kTerrainPoolSize entries
  int32_t poolSize;            // entries of `pool`; 0: kTerrainPoolSize
  int32_t poolUsed;            // next free index (from 1)
  int32_t poolMax;             // largest count seen
  uint16_t* hash;              // kTerrainHashSlots
  uint32_t vertexBase;         // world-vertex index of pool entry 0
  int32_t dropped;             // items that found no bucket
  int32_t nearDropped;         // quads and fillers with a corner at the eye
  // Haze level 0..1023 of a point at that altitude seen from the eye's; null: none.
  int32_t (*fogAmount)(int32_t pointAltitude, int32_t eyeAltitude, int32_t distance,
                       int32_t horizontal);
  // When set, the haze level is the view's (HazeLevelOf with this band) and
  // fogAmount is not called: the projection hazes eight vertices at a time.
  const HazeBand* haze;
};
extern TerrainState Terrain;
extern int32_t TerrainDisplacement[kTerrainDisplacementEntries];
extern uint8_t TerrainSlopeLight[512 * 512];
extern uint8_t TerrainShadeTable[8 * 2048];

// ((t - 100) x 8133 + 813333) x ((w - 320) x 0.25 + 320), w at most 800, t at most 512.
float TerrainDetailFactor(int32_t width, int32_t detail);
void TerrainWaveTableUpdate(uint32_t tick);
// Bucket of a depth: 8 x (highest set bit) + the three bits below it.
int32_t TerrainBucketOf(uint32_t depth);
// Empties the pool and the hash for a new frame; its items will name the
// world vertices that follow those the world pass holds now.
void TerrainFrameReset();
// The pool index an item's corner word names.
inline int32_t TerrainPoolIndex(uint32_t corner) { return int32_t(corner - Terrain.vertexBase); }
// Hands the resolved vertices of the pool to the world pass.
void TerrainVerticesPublish();
// The vertex of key (a, b), or a new one; 0 when the pool is full.
int32_t TerrainVertexGet(uint32_t a, uint32_t b);
void TerrainVertexProject(int32_t x, int32_t y, int32_t z, TerrainVertex& v);
// Projects the listed pool vertices, whose positions are set, exactly as
// TerrainVertexProject would one by one, eight at a time.
void TerrainVerticesProject(const int32_t* indices, int32_t count);
// The projection's code: the processor's widest unless one is chosen.
enum class TerrainKernel : uint8_t { Scalar, Avx2 };
bool TerrainKernelAvailable(TerrainKernel kernel);
// Chooses a kernel (one the processor has); returns the one in use before.
TerrainKernel TerrainKernelSelect(TerrainKernel kernel);
void TerrainLightRowBuild(int32_t row, const double light[3]);
void TerrainLightTableBuild(const double light[3]);
void TerrainShadeTableBuild();
// Quad P0..P3 (pool indices) of a cell; `level` scales the slopes.
// True when an item was written.
bool TerrainEmitQuad(int32_t p0, int32_t p1, int32_t p2, int32_t p3, uint16_t cellCode,
                     uint16_t textureCode, int32_t level);
// A leaf quad: lit only when its four corners share a clip bit, else emitted.
void TerrainLeafQuad(int32_t p0, int32_t p1, int32_t p2, int32_t p3, uint16_t cellCode,
                     uint16_t textureCode, int32_t level);
void TerrainLightQuad(int32_t p0, int32_t p1, int32_t p2, int32_t p3, int32_t level);
bool TerrainEmitSplit(int32_t p0, int32_t p1, int32_t p2, uint16_t cellCode, uint16_t textureCode,
                      int32_t splitKind, int32_t mirror);
void TerrainVertexLightResolve();
// The overlay's colour of a bucket: blue (clamp(255 - bucket) >> 1) + 64.
uint8_t TerrainOverlayBlue(int32_t bucket);
// Draws every unsplit quad of buckets 186 down to 1 as the lines P0-P1 and P0-P3.
void TerrainDrawOverlay(void (*line)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t blue));

// A terrain cell of the world's cell table and the area the mesh starts from.
struct TerrainCell {
  uint32_t edges;       // four 4-bit edge codes above the centre's nibble
  uint16_t child[4];    // cell codes: index in bits 0-12, 0x2000 object sub-cells, rotation 14-15
  uint16_t objectType;  // low byte
  uint16_t texture;     // tile x 2, bit 0 translucent
};
struct TerrainArea {
  uint16_t root;
  uint16_t mode;        // 1..4
  int32_t x, y, z;      // centre
};
// What one frame's tessellation reads besides the view.
struct TerrainWorld {
  const TerrainCell* cells;
  int32_t cellCount;
  TerrainArea area;
  const uint8_t* heightMap;   // 256 x 256, rows from the maximum y down; null: none
  int32_t mapMinX, mapMaxY;   // world position of the map's first column and row
  int32_t cameraX, cameraY, cameraZ;
};
struct TerrainFrameStats {
  int32_t vertices, quads, fillers, deepest, dropped, nearDropped, objects, sprites;
};
// Builds the frame's mesh into the buckets: reset, wave rows, subdivision
// from the area's root quad, light resolution. Returns what was made.
TerrainFrameStats TerrainDrawFrame(const TerrainWorld& world, int32_t nightVision, int32_t detail,
                                   uint32_t tick);

// ---- the terrain task (3terraintask.cpp) ----

// The terrain task's draw callback: one frame of the mesh of the loaded
// world's layer 0 for the view being drawn, into the world pass's buckets,
// and a "terrain" trace line. Draws nothing while the view is filled.
void TerrainTaskDraw(Task* task);
// Builds the shade table (the terrain task's init asks for it).
void TerrainTaskShadeTable();
// Installs the world's terrain entries (draw callback, shade table) and the
// view's world texture (the scene's "SCENE" block) and layer kinds.
void TerrainInstallHooks();
// The pool, hash and tables the task keeps; freed by TerrainTaskRelease.
void TerrainTaskRelease();
