// The terrain's map textures: 128 x 128 8-bit images, one per quadtree cell
// from level -2 (65536 units) down to Tmax, read from the region's map files
// (raw ".bin", or ".cpd" decoded with the codebook "compress.bin" from the
// parent texture), levels finer than any stored one magnified from their
// parent, kept in a fixed pool under an LRU cache.  Files of the levels kept
// on the disc directory are read a line of records at a time through the
// read queue; a texture whose line is still coming shows its parent.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "g2/canvas.h"

struct IAsyncReadQueue;

constexpr int kTexSize = 128;
constexpr int kTexBytes = kTexSize * kTexSize;
constexpr int kTexSlotBytes = 16440;  // pixels and slot, for the budget
constexpr int kTexMinSlots = 16;

struct TexRequest {
  int32_t level;  // in: wanted; out: used
  int32_t x, y;   // out: the texture's position at the level used
};

// The read queue for disc lines (null: read at once).
void TexCacheSetReadQueue(IAsyncReadQueue* queue);
void TexCacheInit(int32_t budgetBytes, const char* mapDir, int32_t width, int32_t height, const char* discDir);
void TexCacheTerm();
bool TexCacheReady();

// The texture for cell (x, y) of depth `depth` at the wanted level or the
// nearest coarser one that loads.
const gr_bitmap* TexGet(TexRequest* request, int depth);
// TexGet for the software path (after wrapping the cell): the bitmap, the
// share of it the cell covers (scale) and the cell's corner in it; mirror
// bits 1 (u reversed) and 2 (v reversed).
const gr_bitmap* TexAffine(int depth, int32_t x, int32_t y, int wanted, float* scale, float* uOffset, float* vOffset,
                           int* mirror);
void TexFrameSetup(float pixelScale);
int TexDepthForDistance(float squaredDistance);
float TexLevelFactor();  // the level factor c of the renderer
int32_t TexMaxLevel();   // Tmax
int32_t TexHighestCompressedDigit();
// The 256 x 256 blend table of the shading (null: a magnified level repeats
// its parent's texels).
void TexSetBlendTable(const uint8_t* table);
// Wait for pending reads (tests and tear-down).
void TexCacheWaitReads();
// Slots in the pool.
int32_t TexSlotCount();

// The alternating interleave of the map and tile files.
uint32_t TexRecordIndex(uint32_t x, uint32_t y, int level);

// "compress.bin": header and codebook rows.
struct TexCodebook {
  uint32_t advance[4] = {};
  uint32_t mask[4] = {};
  int32_t recordBytes = 0;  // R
  int32_t rows = 0;         // N
  int32_t rowLog = 0;       // S
  std::vector<uint8_t> table;  // N << S bytes
};
// Reads and checks a codebook file; false with the fault.
bool TexCodebookParse(const std::vector<uint8_t>& bytes, TexCodebook* out, std::string* why);
std::vector<uint8_t> TexCodebookBytes(const TexCodebook& book);
// Decodes one record into `out` (128 x 128) from the parent quadrant at
// `parent` (row pitch `pitch`); false when a parent texel has no codebook row.
bool TexDecode(const TexCodebook& book, const uint8_t* record, const uint8_t* parent, int pitch, uint8_t* out);
// The writer's side of TexDecode: one record from the codebook column chosen
// for every output texel (128 x 128, in the decoder's order).
std::vector<uint8_t> TexEncode(const TexCodebook& book, const uint8_t* columns);
// "l<digit><col><row>" of the file holding texture (x, y) of a level, and the
// record's index in it.
std::string TexFileName(int level, int32_t x, int32_t y);
uint32_t TexFileRecord(int level, int32_t x, int32_t y);
