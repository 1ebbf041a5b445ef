// Terrain tiles: the region's height field as a quadtree of detail levels in
// ".geo" files (loose in the tile directory or packed in "geotiles.tag"), the
// wrapping of positions outside the region (blank or mirrored edge tiles) and
// the cache of tiles in memory.
//
// A tile record is used in place: its header, block table, height grid and
// cell blocks are located from the counts it holds (checked against the
// level's record size), the references kept beside the bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "terrain/lru.h"

constexpr int kTerrainLevels = 9;        // 0 .. 8
constexpr int kTerrainTileUnits = 16384; // a level-0 tile
constexpr int kTerrainMaxRegion = 676;   // two letters per coordinate

// One node of the detail quadtree, as stored (8 bytes).
struct TerrainCell {
  uint32_t detail;  // a float for the detail test; bit 0 the diagonal flag
  uint16_t minimum;
  uint16_t maximum;
};

struct TerrainTile : LruEntry {
  int32_t kx = 0, ky = 0, klevel = 0;  // cache key
  // From the record.
  int32_t n = 0;       // samples per row and rows
  int32_t x = 0, y = 0;  // the position of the latest request
  int32_t level = 0;
  int32_t entries = 0;   // block-table entries with the terminator
  int32_t blocks = 0;    // present blocks
  uint16_t steps[24] = {};       // grid step of each block
  uint32_t blockOffset[24] = {}; // byte offset of each block in the record
  uint32_t gridOffset = 0;
  std::vector<uint8_t> bytes;  // the record (S_L bytes)

  uint16_t Sample(int row, int column) const;
  TerrainCell Cell(int block, int i, int j) const;  // cell (i, j) of block k
};

// Region set-up and tear-down.
void TerrainTilesInit(int32_t cacheBytes, const char* tileDir, int32_t width, int32_t height, float heightScale,
                      float heightBase);
void TerrainTilesTerm();
bool TerrainTilesReady();

// The tile of that level at column x, row y (any integers: outside the
// region wrapped).  Valid until a later miss evicts it; pin it to keep it.
TerrainTile* TerrainTileGet(int32_t level, int32_t x, int32_t y);
void TerrainTilePin(TerrainTile* tile);
void TerrainTileUnpin(TerrainTile* tile);

// Region figures.
int32_t TerrainMaxLevel();           // Lmax
int32_t TerrainTileSize(int level);  // S_L, 0 when the level is off
float TerrainHeightScale();
float TerrainHeightBase();
int32_t TerrainRegionWidth();
int32_t TerrainRegionHeight();
const LruCache* TerrainTileCache();

// Position wrapping: cache key, file position, mirror bits (1 x, 2 y) and
// whether the tile is blank.
struct TerrainWrap {
  int32_t kx, ky;
  int32_t fx, fy;
  int mirror;
  bool blank;
};
TerrainWrap TerrainTileWrap(int32_t level, int32_t x, int32_t y);
// Record index of position (x, y) inside its level-0 tile's level-L file.
uint32_t TerrainSubtileIndex(uint32_t x, uint32_t y, int level);
// "l<L><col><row>" and "l<L>blank" (no extension).
std::string TerrainTileName(int level, int32_t column, int32_t row);
std::string TerrainBlankName(int level);
void TerrainLetters(int32_t value, char out[2]);

// The writer side, shared with the data tools: a tile record from its parts.
struct TerrainTileSource {
  int32_t n = 0;
  int32_t level = 0;
  std::vector<uint16_t> steps;    // one per block
  std::vector<uint16_t> samples;  // n * n, row-major, row = y
  std::vector<std::vector<TerrainCell>> blocks;  // block k: 4^k cells, row-major
};
// The record's bytes, padded with zeros to `size` (0: no padding); empty
// when the parts do not fit or do not agree.
std::vector<uint8_t> TerrainTileRecord(const TerrainTileSource& source, int32_t size);
// Checks and locates a record's parts; the fault in `why` when it fails.
bool TerrainTileParse(TerrainTile* tile, const uint8_t* bytes, int32_t size, std::string* why);
// Mirrors a parsed record's grid and blocks in x (bit 0) and/or y (bit 1).
void TerrainTileMirror(TerrainTile* tile, int mirror);
