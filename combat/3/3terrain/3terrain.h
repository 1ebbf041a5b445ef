// The terrain mesh's per-frame pieces: the vertex pool and its key hash,
// projection with clip codes and guard distances, the slope-light and shade
// tables, the wave rows of the displacement table, quads and filler
// triangles written into the 256 logarithmic depth buckets, light resolution
// and the overlay's bucket colours. Main thread only.
#pragma once
#include <cstdint>

constexpr int kTerrainPoolSize = 65535;  // entry 0 is never used
constexpr int kTerrainHashSlots = 65536;
constexpr int kDepthBuckets = 256;
constexpr int kDepthBucketItems = 256;
constexpr int kTerrainDisplacementEntries = 832;  // as the world's table
constexpr int kTerrainStackItems = 4096;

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
  uint16_t code;
  int32_t fog;
  int32_t parentA, parentB;
  int32_t morph;  // 0..63
  int32_t nearDistance;
  uint32_t clip;
  int32_t light;  // resolved light 0..247, -1 before
};

// A depth-bucket record, 24 bytes. Terrain quad: a, b, c = vertices P0-P2
// (pool indices), word = texture code, kind 0, flags = texture bit 0 << 2,
// d = P3, e[0] = visible triangles (1: P0 P1 P3, 2: P1 P2 P3). Filler: a, b, c,
// word, kind 0, flags = split kind | texture bit 0 << 2.
struct BucketItem {
  uint32_t a, b, c;
  uint16_t word;
  uint8_t kind;
  uint8_t flags;
  uint32_t d;
  uint8_t e[4];
};
static_assert(sizeof(BucketItem) == 24);

// The buckets the world pass draws from far (255) to near; the view empties
// them before each frame.
struct DepthBuckets {
  int32_t count[kDepthBuckets];
  BucketItem items[kDepthBuckets][kDepthBucketItems];
};

// The view as the terrain sees it.
struct TerrainView {
  int32_t width, height;       // pixels
  float centreX, centreY;      // pixels
  float scaleX, scaleY;
  float tanX, tanY;            // half-angle tangents
  float rotation[9];           // camera rotation, rows right, up, forward
  int32_t nightVision;
  int32_t mode;                // the area's mode 1..4
};

struct TerrainState {
  TerrainView view;
  float factor;                // detail factor
  TerrainVertex* pool;         // kTerrainPoolSize entries
  int32_t poolUsed;            // next free index (from 1)
  int32_t poolMax;             // largest count seen
  uint16_t* hash;              // kTerrainHashSlots
  DepthBuckets* buckets;
  int32_t dropped;             // items that found no bucket
  int32_t (*fogAmount)(int32_t distance, int32_t horizontal);  // null: no fog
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
// Empties the pool and the hash for a new frame.
void TerrainFrameReset();
// The vertex of key (a, b), or a new one; 0 when the pool is full.
int32_t TerrainVertexGet(uint32_t a, uint32_t b);
void TerrainVertexProject(int32_t x, int32_t y, int32_t z, TerrainVertex& v);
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
  int32_t vertices, quads, fillers, deepest, dropped;
};
// Builds the frame's mesh into the buckets: reset, wave rows, subdivision
// from the area's root quad, light resolution. Returns what was made.
TerrainFrameStats TerrainDrawFrame(const TerrainWorld& world, int32_t nightVision, int32_t detail,
                                   uint32_t tick);
