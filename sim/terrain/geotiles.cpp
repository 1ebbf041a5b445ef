/*
 * Serves terrain height tiles by level and position from a cache backed by a tag file or loose
 * ".geo" files. A request is first wrapped into the region, which may turn it into a mirrored or a
 * blank tile; on a cache miss the record is read, checked, mirrored and inserted. TerrainTilesInit
 * must run first, because it finds the record size of each level and which level-0 tiles exist.
 * The cache owns the tiles it hands out, and callers pin those they need to keep.
 */
#include "terrain/geotiles.h"

#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "platform/files.h"
#include "qm/message.h"
#include "shell/tagdirs.h"

namespace {

constexpr int kBuckets = 128;
constexpr int kMaxBlocks = 24;

struct TileSet {
  bool ready = false;
  std::string dir;
  int tagSlot = -1;
  int32_t width = 0, height = 0;
  // One byte per level-0 tile, row after row, width * height in all.
  std::vector<uint8_t> presence;  // 0 present, 0xFF blank
  // Bytes of one record at each level, 0 where the level has no blank file.
  int32_t size[kTerrainLevels] = {};
  int32_t lmax = 0;
  float scale = 1.0f, base = 0.0f;
  int32_t mirrX[2] = {0, 0}, mirrY[2] = {0, 0};
  LruCache cache;
};
TileSet g_tiles;

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

struct TileKey {
  int32_t kx, ky, level;
};

// Compares the wrapped key and not the tile's x and y, which change with each request.
LruEntry* FindTile(LruEntry* head, const void* key, int32_t) {
  const auto* k = static_cast<const TileKey*>(key);
  for (LruEntry* e = head; e; e = e->chain) {
    auto* t = static_cast<TerrainTile*>(e);
    if (t->kx == k->kx && t->ky == k->ky && t->klevel == k->level) return e;
  }
  return nullptr;
}

void ReleaseTile(LruEntry* e) { delete static_cast<TerrainTile*>(e); }

bool Defined(const char* key) { return config_get_raw(key, nullptr, 0); }

// "a b": two integers; an absent or short key leaves the values.
void ReadPair(const char* key, int32_t out[2]) {
  char text[64] = {};
  // The reader leaves no terminator when the value fills the buffer.
  if (!config_get_raw(key, text, sizeof text - 1)) return;
  int a = 0, b = 0;
  // Both numbers must parse; a single one changes neither value.
  if (std::sscanf(text, "%d %d", &a, &b) == 2) {
    out[0] = a;
    out[1] = b;
  }
}

// Gives -1 when no tag file is open, which sends the callers on to the loose file.
int64_t TagSize(const std::string& name) {
  if (g_tiles.tagSlot < 0) return -1;
  return TagDirSize(g_tiles.tagSlot, name.c_str());
}

// Wraps one coordinate: returns the key and file values, sets the mirror flag
// and whether the level-0 position is still outside.
void WrapAxis(int32_t v, int level, int32_t count, const int32_t mirr[2], int32_t* key, int32_t* file, bool* mirrored,
              bool* outside) {
  // Splits the position into its level-0 tile and the subtile within it. At level 2, position 13
  // is tile 3, subtile 1, and position -1 is tile -1, subtile 3.
  const int32_t m = (1 << level) - 1;
  const int32_t c = v >> level, inner = v & m;
  *mirrored = false;
  *outside = false;
  if (c >= 0 && c <= count - 1) {
    *key = *file = v;
    return;
  }
  // Without mirroring, everything past this edge shares the key of the first tile outside, so the
  // cache needs one set of blank subtiles for it and not one per position.
  if (c > count - 1) {
    if (mirr[1] == 1) {
      // Tiles past the edge alternate between the mirrored and the plain last tile. With 10 tiles
      // at level 2, position 41 is tile 10, subtile 1: p is 1, the key is 41 and the file position
      // is 36 + (3 - 1) = 38. Position 45 has p 0 and shares key 37 with the real tile.
      const int32_t p = (c - (count - 1)) & 1;
      *key = ((count - 1 + p) << level) | inner;
      *mirrored = p == 1;
      *file = ((count - 1) << level) | (p ? m - inner : inner);
    } else {
      *key = (count << level) | inner;
      *file = *key;
      *outside = true;
    }
    return;
  }
  if (mirr[0] == 1) {
    // The same alternation before tile 0. At level 2, position -1 gives key -1 and file position
    // 0, mirrored, while -5 gives 3 for both, unmirrored.
    const int32_t p = (-c) & 1;
    *key = (-p) * (1 << level) + inner;
    *mirrored = p == 1;
    *file = p ? m - inner : inner;
  } else {
    *key = -(1 << level) + inner;
    *file = *key;
    *outside = true;
  }
}

[[noreturn]] void Damaged(const std::string& path, const std::string& what) {
  ReportError(1, "Tile file %s is damaged: %s", path.c_str(), what.c_str());
}

// Reads the tile's record (the level's record size) into `out`.
void ReadRecord(int level, const TerrainWrap& w, std::vector<uint8_t>* out, std::string* path) {
  const int32_t size = g_tiles.size[level];
  const int32_t m = (1 << level) - 1;
  const std::string name = w.blank ? TerrainBlankName(level) : TerrainTileName(level, w.fx >> level, w.fy >> level);
  // A level's file holds all subtiles of one level-0 tile as equal records, in the order of
  // TerrainSubtileIndex.
  const uint32_t index = level == 0 ? 0 : TerrainSubtileIndex(uint32_t(w.fx & m), uint32_t(w.fy & m), level);
  const int64_t offset = int64_t(size) * index;
  out->assign(size_t(size), 0);
  *path = g_tiles.dir + name + ".geo";
  if (g_tiles.tagSlot >= 0) {
    void* buffer = out->data();
    int32_t count = size;
    // Accepted when the whole record came back; otherwise the loose file is tried and overwrites
    // the buffer.
    if (TagDirRead(g_tiles.tagSlot, (name + ".geo").c_str(), &buffer, &count, int32_t(offset)) && count == size) return;
  }
  std::FILE* f = platform::OpenFile(*path, "rb");
  if (!f) ReportError(1, "Could not open tile %s", path->c_str());
  const bool ok = std::fseek(f, long(offset), SEEK_SET) == 0 && std::fread(out->data(), 1, size_t(size), f) == size_t(size);
  // Closed before the check below, since Damaged does not return.
  std::fclose(f);
  // A short file is damaged rather than read as zeros.
  if (!ok) Damaged(*path, "too short for its " + std::to_string(1u << (2 * level)) + " records");
}

}  // namespace

uint16_t TerrainTile::Sample(int row, int column) const {
  // Kept inside the grid whatever the caller's cell.
  row = row < 0 ? 0 : row >= n ? n - 1 : row;
  column = column < 0 ? 0 : column >= n ? n - 1 : column;
  // Samples are 16-bit, row after row: row 2, column 3 of a grid 5 wide lies 2 * (10 + 3) = 26
  // bytes past gridOffset.
  return Get16(bytes.data() + gridOffset + 2 * (size_t(row) * size_t(n) + size_t(column)));
}

// Block k is a square of 2^k by 2^k cells of 8 bytes, with j as the row. Nothing is clamped here,
// so block must be below blocks, and i and j below 1 << block.
TerrainCell TerrainTile::Cell(int block, int i, int j) const {
  const uint8_t* p = bytes.data() + blockOffset[block] + 8 * ((size_t(j) << block) + size_t(i));
  return TerrainCell{Get32(p), Get16(p + 4), Get16(p + 6)};
}

// Holds for 0 to 675: 27 gives "bb" and 675 gives "zz". Larger values leave the alphabet.
void TerrainLetters(int32_t value, char out[2]) {
  out[0] = char('a' + value / 26);
  out[1] = char('a' + value % 26);
}

std::string TerrainTileName(int level, int32_t column, int32_t row) {
  char text[8] = {'l', char('0' + level)};
  TerrainLetters(column, text + 2);
  TerrainLetters(row, text + 4);
  return std::string(text, 6);
}

std::string TerrainBlankName(int level) { return std::string("l") + char('0' + level) + "blank"; }

// Interleaves the bits of x and y, swapping which of them takes the higher place from one bit pair
// to the next. At level 2, x 3 and y 0 give 2 + 4 = 6, and x 2 and y 1 give 4 + 1 = 5.
uint32_t TerrainSubtileIndex(uint32_t x, uint32_t y, int level) {
  uint32_t index = 0;
  for (int b = 0; b < level; ++b) {
    const bool even = (b & 1) == 0;
    if ((x >> b) & 1) index |= 1u << (even ? 2 * b + 1 : 2 * b);
    if ((y >> b) & 1) index |= 1u << (even ? 2 * b : 2 * b + 1);
  }
  return index;
}

TerrainWrap TerrainTileWrap(int32_t level, int32_t x, int32_t y) {
  TerrainWrap w{};
  bool mx = false, my = false, ox = false, oy = false;
  WrapAxis(x, level, g_tiles.width, g_tiles.mirrX, &w.kx, &w.fx, &mx, &ox);
  WrapAxis(y, level, g_tiles.height, g_tiles.mirrY, &w.ky, &w.fy, &my, &oy);
  w.mirror = (mx ? 1 : 0) | (my ? 2 : 0);
  const int32_t c = w.fx >> level, r = w.fy >> level;
  // The range tests must come before the presence lookup: on a mirrored axis of an empty region
  // the file position falls in tile -1.
  w.blank = ox || oy || c < 0 || r < 0 || c >= g_tiles.width || r >= g_tiles.height ||
            g_tiles.presence[size_t(r) * size_t(g_tiles.width) + size_t(c)] == 0xFF;
  return w;
}

// Fills the tile's counts and offsets from a record without copying its data. On failure some
// fields may already be set, so the tile must be discarded.
bool TerrainTileParse(TerrainTile* t, const uint8_t* bytes, int32_t size, std::string* why) {
  auto fail = [&](const char* what) {
    if (why) *why = what;
    return false;
  };
  if (size < 24) return fail("record shorter than its header");
  const int64_t n = int32_t(Get32(bytes + 4));
  const int64_t entries = int32_t(Get32(bytes + 20));
  // These limits keep the arithmetic below within 64 bits: the last possible block, k = 22, takes
  // 8 * 4^22 = 2^47 bytes.
  if (n < 2 || n > 257) return fail("bad sample count");
  if (entries < 1 || entries > kMaxBlocks) return fail("bad block count");
  // The entry table follows the 24-byte header, then come the samples and the blocks. With n 5 and
  // 3 entries the grid starts at 42, block 0 at 92 and block 1 at 100, ending at 132.
  const int64_t grid = 24 + 6 * entries;
  int64_t end = grid + 2 * n * n;
  if (end > size) return fail("counts do not fit the record size");
  t->n = int32_t(n);
  t->level = int32_t(Get32(bytes + 16));
  t->entries = int32_t(entries);
  t->gridOffset = uint32_t(grid);
  t->blocks = 0;
  // The last entry of the table is not a block, so one entry means no blocks at all.
  for (int k = 0; k < entries - 1; ++k) {
    const uint8_t* e = bytes + 24 + 6 * k;
    if (Get32(e) == 0) break;  // the first zero entry ends the table
    const int64_t cells = int64_t(1) << (2 * k);
    if (end + 8 * cells > size) return fail("counts do not fit the record size");
    t->steps[k] = Get16(e + 4);
    t->blockOffset[k] = uint32_t(end);
    end += 8 * cells;
    t->blocks = k + 1;
  }
  return true;
}

// Bit 1 reverses the columns and bit 2 the rows, in the samples and in all blocks alike, so that
// cells still match the ground they cover. It needs the offsets set by TerrainTileParse.
void TerrainTileMirror(TerrainTile* t, int mirror) {
  if (!mirror) return;
  // Works from a copy, because reversing in place would read values already overwritten.
  std::vector<uint8_t> from = t->bytes;
  const bool mx = mirror & 1, my = mirror & 2;
  auto copy = [&](uint32_t offset, int side, int unit) {
    for (int r = 0; r < side; ++r)
      for (int c = 0; c < side; ++c) {
        const int sr = my ? side - 1 - r : r, sc = mx ? side - 1 - c : c;
        std::memcpy(t->bytes.data() + offset + size_t(unit) * (size_t(r) * size_t(side) + size_t(c)),
                    from.data() + offset + size_t(unit) * (size_t(sr) * size_t(side) + size_t(sc)), size_t(unit));
      }
  };
  copy(t->gridOffset, t->n, 2);
  for (int k = 0; k < t->blocks; ++k) copy(t->blockOffset[k], 1 << k, 8);
}

// Writes the layout that TerrainTileParse reads. Returns an empty vector when the sample, step or
// cell counts disagree or the result exceeds the given size.
std::vector<uint8_t> TerrainTileRecord(const TerrainTileSource& s, int32_t size) {
  const size_t blocks = s.blocks.size();
  if (s.n < 2 || s.samples.size() != size_t(s.n) * size_t(s.n) || s.steps.size() != blocks || blocks + 1 > kMaxBlocks)
    return {};
  for (size_t k = 0; k < blocks; ++k)
    if (s.blocks[k].size() != size_t(1) << (2 * k)) return {};
  // One entry more than there are blocks; it stays zero and ends the table.
  const size_t entries = blocks + 1;
  std::vector<uint8_t> out(24 + 6 * entries + 2 * s.samples.size());
  Put32(&out[4], uint32_t(s.n));
  Put32(&out[16], uint32_t(s.level));
  Put32(&out[20], uint32_t(entries));
  for (size_t k = 0; k < blocks; ++k) {
    // The parser just needs a nonzero value here, since it works out the block offsets itself.
    Put32(&out[24 + 6 * k], 1);
    Put16(&out[24 + 6 * k + 4], s.steps[k]);
  }
  const size_t grid = 24 + 6 * entries;
  for (size_t i = 0; i < s.samples.size(); ++i) Put16(&out[grid + 2 * i], s.samples[i]);
  for (const auto& block : s.blocks)
    for (const TerrainCell& c : block) {
      uint8_t cell[8];
      Put32(cell, c.detail);
      Put16(cell + 4, c.minimum);
      Put16(cell + 6, c.maximum);
      out.insert(out.end(), cell, cell + 8);
    }
  // Records in a file must all have the level's size to be found by index, so a short one is
  // padded with zeros. A size of 0 leaves the natural length.
  if (size > 0) {
    if (out.size() > size_t(size)) return {};
    out.resize(size_t(size), 0);
  }
  return out;
}

void TerrainTilesInit(int32_t cacheBytes, const char* tileDir, int32_t width, int32_t height, float heightScale,
                      float heightBase) {
  // Closes the previous region's tag file and drops its tiles before the state is overwritten.
  TerrainTilesTerm();
  TileSet& s = g_tiles;
  s.dir = tileDir ? tileDir : "";
  s.tagSlot = Defined("ignore_geos_tagfile") ? -1 : TagDirOpen((s.dir + "geotiles.tag").c_str());
  LruInit(&s.cache, kBuckets, cacheBytes, FindTile, ReleaseTile);
  // Names hold two letters per coordinate; a larger region is cut to them.
  s.width = width < 0 ? 0 : width > kTerrainMaxRegion ? kTerrainMaxRegion : width;
  s.height = height < 0 ? 0 : height > kTerrainMaxRegion ? kTerrainMaxRegion : height;
  // Starts with all tiles blank; the loop clears those found in the tag file or on disk.
  s.presence.assign(size_t(s.width) * size_t(s.height), 0xFF);
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x) {
      const std::string name = TerrainTileName(0, x, y) + ".geo";
      const bool present = TagSize(name) != -1 || platform::FileExists(s.dir + name);
      if (present) s.presence[size_t(y) * size_t(s.width) + size_t(x)] = 0;
    }
  s.scale = heightScale;
  s.base = heightBase;
  s.lmax = 0;
  for (int L = 0; L < kTerrainLevels; ++L) {
    const std::string name = TerrainBlankName(L) + ".geo";
    int64_t bytes = TagSize(name);
    if (bytes < 0) bytes = platform::FileSize(s.dir + name);
    if (bytes < 0) bytes = 0;
    // The blank file of level L holds 4^L records, so its length gives the record size: 64000
    // bytes at level 2 make 64000 / 16 = 4000.
    s.size[L] = int32_t(bytes >> (2 * L));
    if (s.size[L] > 0) s.lmax = L;
  }
  // An absent key leaves the pair from the region before, which TerrainTilesTerm carries over.
  ReadPair("reg_mirr_x", s.mirrX);
  ReadPair("reg_mirr_y", s.mirrY);
  s.ready = true;
}

void TerrainTilesTerm() {
  TileSet& s = g_tiles;
  if (!s.ready) return;
  // Held tiles go too: nobody holds one once the world is left.
  for (LruEntry* e = s.cache.head.next; e && e != &s.cache.tail; e = e->next) e->pins = 0;
  LruFlush(&s.cache);
  if (s.tagSlot >= 0) TagDirClose(s.tagSlot);
  const int32_t mx[2] = {s.mirrX[0], s.mirrX[1]}, my[2] = {s.mirrY[0], s.mirrY[1]};
  s = TileSet{};
  // The mirror settings stay until a region sets them again.
  s.mirrX[0] = mx[0], s.mirrX[1] = mx[1], s.mirrY[0] = my[0], s.mirrY[1] = my[1];
}

bool TerrainTilesReady() { return g_tiles.ready; }

TerrainTile* TerrainTileGet(int32_t level, int32_t x, int32_t y) {
  TileSet& s = g_tiles;
  if (level < 0) level = 0;
  if (level > kTerrainLevels - 1) level = kTerrainLevels - 1;
  const TerrainWrap w = TerrainTileWrap(level, x, y);
  // The mask works because the bucket count is a power of two, and it also brings negative keys
  // into 0 to 127. Key 3, 2 at level 1 goes to 9 + 10 + 7 = 26.
  const int32_t bucket = (3 * w.kx + 5 * w.ky + 7 * level) & (kBuckets - 1);
  const TileKey key{w.kx, w.ky, level};
  auto* tile = static_cast<TerrainTile*>(LruFind(&s.cache, bucket, &key));
  if (!tile) {
    // Without a blank file the level has no record size, so not even its real tiles can be read.
    if (s.size[level] <= 0) ReportError(1, "Could not open tile %s", (s.dir + TerrainBlankName(level) + ".geo").c_str());
    auto* t = new TerrainTile;
    std::string path, why;
    ReadRecord(level, w, &t->bytes, &path);
    if (!TerrainTileParse(t, t->bytes.data(), int32_t(t->bytes.size()), &why)) {
      delete t;
      Damaged(path, why);
    }
    TerrainTileMirror(t, w.mirror);
    t->kx = w.kx;
    t->ky = w.ky;
    t->klevel = level;
    // Charged by its record size against the cache's byte budget.
    LruInsert(&s.cache, t, bucket, s.size[level]);
    tile = t;
  }
  // The position asked for, not the wrapped one. Positions that wrap to the same key share this
  // object, so a later request for another of them changes x and y under an earlier holder.
  tile->x = x;
  tile->y = y;
  return tile;
}

// Pins are counted, so each one needs its own unpin; an unpin at zero is ignored.
void TerrainTilePin(TerrainTile* tile) {
  if (tile) ++tile->pins;
}
void TerrainTileUnpin(TerrainTile* tile) {
  if (tile && tile->pins > 0) --tile->pins;
}

int32_t TerrainMaxLevel() { return g_tiles.lmax; }
int32_t TerrainTileSize(int level) { return level >= 0 && level < kTerrainLevels ? g_tiles.size[level] : 0; }
float TerrainHeightScale() { return g_tiles.scale; }
float TerrainHeightBase() { return g_tiles.base; }
int32_t TerrainRegionWidth() { return g_tiles.width; }
int32_t TerrainRegionHeight() { return g_tiles.height; }
const LruCache* TerrainTileCache() { return &g_tiles.cache; }
