/*
 * Supplies the ground textures of terrain tiles from a fixed pool of slots under a byte budget.
 * TexGet asks TexEnsure for a tile and goes to coarser levels until one loads; TexEnsure finds or
 * claims a slot, and Load fills it from a raw record, from a compressed record plus the parent
 * texture, or from the parent alone. Records pass through small line buffers in TexLineRead, which
 * may queue a read and fail for now, so failed slots are tried again when next wanted.
 * TexCacheInit must run before textures are served, and TexCacheTerm waits for queued reads before
 * the shared state in g is replaced.
 */
#include "terrain/texcache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "arq/arq.h"
#include "config/config.h"
#include "platform/files.h"
#include "qm/dbglog.h"
#include "qmd3d/qmd3d_hw.h"
#include "qmd3d/tex_cache.h"
#include "qmalloc/qmalloc.h"
#include "shell/tilereq.h"
#include "terrain/geotiles.h"
#include "terrain/lru.h"

namespace {

constexpr int kDigits = 8;
constexpr int kLowest = -2;

// Assembled byte by byte, so the little-endian file reads alike on any host.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// One cached texture. The pixels pointer refers to a fixed part of g.pool and stays with the slot
// when its tile changes.
struct Slot : LruEntry {
  int32_t x = 0, y = 0, level = 0;
  bool failed = false;
  gr_bitmap bm{};
  uint8_t* pixels = nullptr;
};

// One buffered run of records from a file. A queued read is given the addresses of buffer and
// pending, so a line must neither move nor be destroyed while pending is set.
struct Line {
  int age = 0;
  std::atomic<int32_t> pending{0};
  std::string name;  // empty at first
  int32_t first = -1;
  int32_t valid = 0;  // bytes the read brought
  std::vector<uint8_t> buffer;
};

// The lines of one file digit. Held by pointer, because an atomic cannot be moved and queued reads
// need stable addresses.
struct LineSet {
  int32_t recordSize = kTexBytes;
  int32_t perLine = 1;
  int32_t mask = ~0;
  bool disc = false;
  std::string dir;
  std::vector<std::unique_ptr<Line>> lines;
};

enum class Loader { Raw, Compressed, Synthesised };

struct TexState {
  bool ready = false;
  std::string mapDir, discDir;
  std::vector<Slot> slots;
  std::vector<uint8_t> pool;
  int32_t nextUnused = 0;
  Slot* released = nullptr;
  LruCache cache;
  std::vector<uint8_t> presence[4];
  int32_t presenceW[4] = {}, presenceH[4] = {};
  TexCodebook book;
  bool haveBook = false;
  LineSet sets[kDigits];
  int32_t width = 0, height = 0;
  int32_t mirrX[2] = {0, 0}, mirrY[2] = {0, 0};
  int32_t tmax = 6;
  int32_t compressed = -1;  // highest compressed digit c
  int32_t bookless = -1;    // highest digit stored compressed while no codebook reads
  int32_t discDigits = -1;  // highest disc digit d
  float K = 0.0f, c = 0.0f;
  const uint8_t* blend = nullptr;
  gr_bitmap fallback{};
  uint8_t fallbackPixels[kTexBytes] = {};
};
TexState g;
// Kept outside g, so that the reset in TexCacheTerm does not lose the queue.
IAsyncReadQueue* g_queue = nullptr;

// Level 5 is digit 0 and level -2 is digit 7; level 6 gives -1, which has no files or line set.
int Digit(int level) { return 5 - level; }

Loader LoaderOf(int level) {
  if (level > 5) return Loader::Synthesised;
  // With compressed at 2, levels 3 to 5 are compressed and lower ones raw.
  if (g.compressed >= 0 && level >= 5 - g.compressed) return Loader::Compressed;
  // Stored compressed but without a codebook: the loader fails them (their
  // parents are drawn) rather than look for raw files that are not there.
  if (g.bookless >= 0 && level >= 5 - g.bookless) return Loader::Compressed;
  return Loader::Raw;
}

struct Key {
  int32_t x, y, level;
};
// The bucket uses only low coordinate bits, so x 1 and x 9 can share a chain; the whole key is
// compared.
LruEntry* FindSlot(LruEntry* head, const void* key, int32_t) {
  const auto* k = static_cast<const Key*>(key);
  for (LruEntry* e = head; e; e = e->chain) {
    auto* s = static_cast<Slot*>(e);
    if (s->x == k->x && s->y == k->y && s->level == k->level) return e;
  }
  return nullptr;
}
// The LRU gives back a slot here instead of freeing it. There is room for one, so TexEnsure takes
// it up and clears the pointer.
void ReleaseSlot(LruEntry* e) { g.released = static_cast<Slot*>(e); }

// Seven bits, 0 to 127, matching the 128 buckets given to LruInit. For x 9, y 2, level 5 it is 16
// | 1 | 64 = 81.
int32_t Bucket(int32_t x, int32_t y, int32_t level) { return ((y << 3) & 0x38) | (x & 7) | ((level & 1) << 6); }

void ReadPair(const char* key, int32_t out[2]) {
  char text[64] = {};
  // The reader leaves no terminator when the value fills the buffer.
  if (!config_get_raw(key, text, sizeof text - 1)) return;
  int a = 0, b = 0;
  // Both numbers must parse; otherwise the caller's values stay as they were.
  if (std::sscanf(text, "%d %d", &a, &b) == 2) out[0] = a, out[1] = b;
}

// Highest digit of "l?blank.<ext>" in a directory (-1 when none).
int HighestDigit(const std::string& dir, const char* ext) {
  // A gap does not end the search: if only digits 0 and 3 are there, the answer is 3.
  int best = -1;
  for (int d = 0; d < kDigits; ++d)
    if (platform::FileExists(dir + "l" + char('0' + d) + "blank." + ext)) best = d;
  return best;
}

// One coordinate into the file grid of its level (t >= 0), as the tiles wrap.
void WrapAxis(int32_t v, int t, int32_t count, const int32_t mirr[2], int32_t* out, bool* mirrored) {
  *mirrored = false;
  if (t < 0) {
    // Coarse levels cover several level-0 tiles: only the low edge mirrors.
    *out = v;
    if (v < 0 && mirr[0] == 1) *out = -1 - v, *mirrored = true;
    return;
  }
  // Splits the coordinate into its level-0 tile c and the place inside it. The shift and mask work
  // for negative values too: -1 at t 2 gives c -1 and inner 3.
  const int32_t m = (1 << t) - 1, c = v >> t, inner = v & m;
  *out = v;
  // Beyond the high edge the last tile repeats, mirrored at odd distances. With t 2 and count 3, v
  // 13 has c 3 and inner 1, so it becomes 8 | (3 - 1) = 10, mirrored; v 17 becomes 9, not
  // mirrored. Without the setting v stays outside, and FileName picks the blank file.
  if (c > count - 1 && mirr[1] == 1) {
    const int32_t p = (c - (count - 1)) & 1;
    *mirrored = p == 1;
    *out = ((count - 1) << t) | (p ? m - inner : inner);
  } else if (c < 0 && mirr[0] == 1) {
    // The same below zero, onto tile 0: with t 2, -1 becomes 0 mirrored, and -6 becomes 2
    // unmirrored.
    const int32_t p = (-c) & 1;
    *mirrored = p == 1;
    *out = p ? m - inner : inner;
  }
}

// Bit 0 of the result reports a mirrored x, bit 1 a mirrored y.
int TexWrap(int t, int32_t* x, int32_t* y) {
  bool mx = false, my = false;
  WrapAxis(*x, t, g.width, g.mirrX, x, &mx);
  WrapAxis(*y, t, g.height, g.mirrY, y, &my);
  return (mx ? 1 : 0) | (my ? 2 : 0);
}

// A file of level t >= 1 covers one level-0 tile with 2^t tiles a side; from level 0 down it holds
// 2 by 2 tiles.
int32_t LevelMask(int t) { return t >= 1 ? (1 << t) - 1 : 1; }
int InterleaveBits(int t) { return t >= 1 ? t : 1; }

// The record of slot `s` from its file: a pointer into a line, or null.
// A texture drawn through the 3D hardware has a device copy: a slot whose
// pixels change, or that goes away, is dropped from the device's cache, which
// would otherwise draw the old texture or touch a freed bitmap.
void DeviceForget(gr_bitmap* bm) {
  if (tex_cache* cache = qmd3d_texture_cache()) cache->drop(bm);
}

// Looks for a line that holds the record, otherwise refills the oldest idle one. A plain file is
// read at once, but a disc read is only queued and null returned; a later call for the same record
// finds the line once pending is clear. The pointer lasts until the line is refilled.
const uint8_t* TexLineRead(Slot* s, const std::string& name, const char* ext) {
  const int t = s->level;
  LineSet& set = g.sets[Digit(t)];
  const int32_t lm = LevelMask(t);
  const int bits = InterleaveBits(t);
  // f is the record that begins the line and r the wanted one. With 16 records a line the mask
  // clears two bits, so tile (6, 5) is read with the line that starts at (4, 4).
  const int32_t f = int32_t(TexRecordIndex(uint32_t(s->x & set.mask & lm), uint32_t(s->y & set.mask & lm), bits));
  const int32_t r = int32_t(TexRecordIndex(uint32_t(s->x & lm), uint32_t(s->y & lm), bits));
  Line* use = nullptr;
  for (auto& line : set.lines)
    if (line->name == name + ext && line->first == f) {
      if (line->pending) return nullptr;
      use = line.get();
      break;
    }
  if (!use) {
    Line* oldest = nullptr;
    // A line with a read in flight cannot be reused, since its buffer is still being written. When
    // all are pending the load fails for now.
    for (auto& line : set.lines)
      if (!line->pending && (!oldest || line->age > oldest->age)) oldest = line.get();
    if (!oldest) return nullptr;
    const std::string path = set.dir + name + ext;
    const int32_t bytes = set.recordSize * set.perLine;
    oldest->name = name + ext;
    oldest->first = f;
    oldest->valid = 0;
    if (set.disc && g_queue) {
      // No read is queued while two are already pending. Clearing the name stops later calls from
      // matching a line that was never filled.
      if (TileReadsPending() >= 2) {
        oldest->name.clear();
        return nullptr;
      }
      // The request outlives the local string, so it gets its own copy, which is freed here only
      // when the queue refuses it.
      char* copy = static_cast<char*>(MemAlloc(path.size() + 1));
      std::memcpy(copy, path.c_str(), path.size() + 1);
      // The worker fills the buffer; the line counts as fully read once it ends
      // (a short file leaves zeros, which decode as the parent's texels).
      std::memset(oldest->buffer.data(), 0, oldest->buffer.size());
      oldest->valid = bytes;
      // Raised before queueing, because the worker may finish before QueueRequest returns; a
      // refusal undoes both counts.
      oldest->pending = 1;
      ++TileReadsPending();
      ArqRequestDesc desc{};
      TileReadFillDesc(&desc, TileReadArgs{copy, uint32_t(f) * uint32_t(set.recordSize), uint32_t(bytes),
                                           oldest->buffer.data(), &oldest->pending});
      IAsyncReadRequest* request = nullptr;
      if (g_queue->QueueRequest(&desc, &request) != 0) {
        oldest->pending = 0;
        --TileReadsPending();
        MemFree(copy);
        oldest->name.clear();
        return nullptr;
      }
      // The request object is not waited on; pending tells when the buffer is ready.
      if (request) request->Release();
      return nullptr;
    }
    std::FILE* file = platform::OpenFile(path, "rb");
    if (!file) {
      oldest->name.clear();
      return nullptr;
    }
    // A short read keeps its true byte count, so that records past the end fail the check below.
    if (std::fseek(file, long(f) * set.recordSize, SEEK_SET) == 0)
      oldest->valid = int32_t(std::fread(oldest->buffer.data(), 1, size_t(bytes), file));
    std::fclose(file);
    use = oldest;
  }
  // Ages count uses of the set since a line last served: all idle lines grow older, then the used
  // one returns to 0.
  for (auto& line : set.lines)
    if (!line->pending) ++line->age;
  use->age = 0;
  const int64_t at = int64_t(r - f) * set.recordSize;
  // A record the file did not hold fails the texture (its parent is drawn).
  if (at < 0 || at + set.recordSize > use->valid) return nullptr;
  return use->buffer.data() + at;
}

Slot* TexEnsure(int32_t x, int32_t y, int32_t level);

// The parent's quadrant of a texture: its first pixel.
const uint8_t* ParentQuadrant(const Slot* parent, int32_t x, int32_t y) {
  // Texture rows run against y: an even y takes the lower half, an odd one the upper. Tile (3, 2)
  // starts at row 64, column 64.
  return parent->pixels + size_t(64 * (1 - (y & 1))) * kTexSize + size_t(64 * (x & 1));
}

// Fills the slot's pixels by the loader of its level. The compressed and synthesised cases call
// TexEnsure for the parent one level down, which can recurse until a raw level, where no parent is
// needed.
bool Load(Slot* s, const std::string& name) {
  switch (LoaderOf(s->level)) {
    case Loader::Raw: {
      const uint8_t* record = TexLineRead(s, name, ".bin");
      if (!record) return false;
      std::memcpy(s->pixels, record, kTexBytes);
      return true;
    }
    case Loader::Compressed: {
      if (!g.haveBook) return false;
      // No other texture may be ensured between here and the decoding, since an eviction could
      // refill the parent's slot while its pixels are read.
      const Slot* parent = TexEnsure(s->x >> 1, s->y >> 1, s->level - 1);
      if (!parent) return false;
      const uint8_t* record = TexLineRead(s, name, ".cpd");
      if (!record) return false;
      // Fails when a parent texel has no row in the codebook.
      return TexDecode(g.book, record, ParentQuadrant(parent, s->x, s->y), kTexSize, s->pixels);
    }
    case Loader::Synthesised: {
      const Slot* parent = TexEnsure(s->x >> 1, s->y >> 1, s->level - 1);
      if (!parent) return false;
      const uint8_t* q = ParentQuadrant(parent, s->x, s->y);
      const bool left = (s->x & 1) == 0;
      // The blend table gives a mixed palette index for each pair; without one the first texel is
      // simply repeated.
      auto mix = [](uint8_t a, uint8_t b) { return g.blend ? g.blend[size_t(a) * 256 + b] : a; };
      // Doubles the quadrant: texels go to the even rows first, with mixed columns between them,
      // because the odd rows are then mixed from finished even ones.
      for (int p = 0; p < 64; ++p) {
        uint8_t* out = s->pixels + size_t(2 * p) * kTexSize;
        const uint8_t* in = q + size_t(p) * kTexSize;
        for (int i = 0; i < 64; ++i) {
          // In a left quadrant the 64th texel can mix with the parent's next column; in a right
          // quadrant the parent ends there, so the texel is paired with itself.
          const uint8_t next = i < 63 || left ? in[i + 1] : in[i];
          out[2 * i] = in[i];
          out[2 * i + 1] = mix(in[i], next);
        }
      }
      for (int p = 0; p < 63; ++p) {
        uint8_t* out = s->pixels + size_t(2 * p + 1) * kTexSize;
        const uint8_t* a = out - kTexSize;
        const uint8_t* b = out + kTexSize;
        for (int i = 0; i < kTexSize; ++i) out[i] = mix(a[i], b[i]);
      }
      // The last row has no even row below it to mix with.
      std::memcpy(s->pixels + size_t(127) * kTexSize, s->pixels + size_t(126) * kTexSize, kTexSize);
      return true;
    }
  }
  return false;
}

// Levels from 1 up have one file per level-0 tile and share presence map 0: at level 3, x 13 lies
// in file 1 of digit 2. Level 0 and below use maps 1 to 3 and files of two tiles a side.
// Coordinates outside the map, or marked absent, give the blank file's name.
std::string FileName(int32_t x, int32_t y, int32_t level) {
  const int d = Digit(level);
  int32_t fx, fy;
  int map;
  if (level >= 1) fx = x >> level, fy = y >> level, map = 0;
  else fx = x >> 1, fy = y >> 1, map = 1 - level;
  std::string name = std::string("l") + char('0' + (d < 0 ? 0 : d));
  bool blank = fx < 0 || fy < 0 || fx >= g.presenceW[map] || fy >= g.presenceH[map] ||
               g.presence[map][size_t(fy) * size_t(g.presenceW[map]) + size_t(fx)] == 0xFF;
  if (blank) return name + "blank";
  char letters[4];
  TerrainLetters(fx, letters);
  TerrainLetters(fy, letters + 2);
  return name + std::string(letters, 4);
}

// Returns a loaded slot or null. A failed tile keeps its slot as the oldest entry, so it is the
// first to be given up yet is tried again if wanted sooner.
Slot* TexEnsure(int32_t x, int32_t y, int32_t level) {
  const Key key{x, y, level};
  const int32_t bucket = Bucket(x, y, level);
  if (auto* s = static_cast<Slot*>(LruFind(&g.cache, bucket, &key))) {
    if (!s->failed) return s;
    // Failed before (a line on its way, a damaged record): try again.
    s->failed = false;
    DeviceForget(&s->bm);
    if (Load(s, FileName(x, y, level))) {
      // Its first load failed before the bitmap was made.
      gr_init_bitmap(&s->bm, s->pixels, BMT_FLAT8, 0, kTexSize, kTexSize);
      return s;
    }
    s->failed = true;
    LruMakeOldest(&g.cache, s);
    return nullptr;
  }
  // A slot already handed back is used first, then one not yet used, and only then is the oldest
  // evicted, which returns it through ReleaseSlot.
  Slot* s = g.released;
  g.released = nullptr;
  if (!s) {
    if (g.nextUnused < int32_t(g.slots.size())) s = &g.slots[size_t(g.nextUnused++)];
    else if (LruEvictOldest(&g.cache)) s = g.released, g.released = nullptr;
  }
  if (!s) return nullptr;
  DeviceForget(&s->bm);  // new pixels in the slot
  s->x = x, s->y = y, s->level = level;
  s->failed = false;
  // Inserted before loading, so that a failure can stay in the cache as the oldest entry.
  LruInsert(&g.cache, s, bucket, 1);
  if (!Load(s, FileName(x, y, level))) {
    s->failed = true;
    LruMakeOldest(&g.cache, s);
    return nullptr;
  }
  gr_init_bitmap(&s->bm, s->pixels, BMT_FLAT8, 0, kTexSize, kTexSize);
  return s;
}

// Reads the codebook, finds which digits are compressed or on disc, and builds the line sets.
// Returns the bytes held by lines of several records, which TexCacheInit takes off its budget.
int32_t TexCodebookLoad() {
  g.haveBook = false;
  std::string bookFault;
  std::FILE* f = platform::OpenFile(g.mapDir + "compress.bin", "rb");
  if (f) {
    std::vector<uint8_t> bytes;
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    if (TexCodebookParse(bytes, &g.book, &bookFault)) g.haveBook = true;
  } else {
    bookFault = "missing";
  }
  // TexFindLevels.
  int d = -1, c = -1;
  const bool sameDirs = !g.discDir.empty() && platform::ResolvePath(g.discDir) == platform::ResolvePath(g.mapDir);
  if (!g.discDir.empty()) {
    for (const char* ext : {"bin", "cpd"}) d = std::max(d, HighestDigit(g.discDir, ext));
    c = HighestDigit(g.discDir, "cpd");
  }
  c = std::max(c, HighestDigit(g.mapDir, "cpd"));
  // With one directory for both, only the compressed digits count as disc; raw files are then read
  // directly instead of through the queue.
  if (sameDirs) d = c;
  int32_t levels = 0;
  // The setting overrides what was found, for both disc and compressed digits.
  if (config_get_value("reg_cd_levels", kConfigInt, &levels)) d = c = levels;
  // Compressed digits need the codebook's record size.
  g.bookless = -1;
  if (!g.haveBook && c >= 0) {
    g.bookless = c;
    c = -1;
    // Once a file: every flight of the run starts the textures again.
    static std::set<std::string> said;
    if (said.insert(g.mapDir).second) {
      char text[600];
      std::snprintf(text, sizeof text,
                    "terrain: \"%scompress.bin\" cannot be read (%s); the map textures stored compressed "
                    "are drawn from coarser levels",
                    g.mapDir.c_str(), bookFault.c_str());
      LogWrite(text, __FILE__, __LINE__);
      std::fprintf(stderr, "%s\n", text);
    }
  }
  g.compressed = c;
  g.discDigits = g.discDir.empty() ? -1 : d;
  int32_t perLine = 16, lines = 4;
  config_get_value("CD_CACHE", kConfigInt, &perLine);
  config_get_value("CD_LINES", kConfigInt, &lines);
  perLine = std::clamp(perLine, 1, 64);
  lines = std::clamp(lines, 1, 64);
  int32_t held = 0;
  for (int digit = 0; digit < kDigits; ++digit) {
    LineSet& set = g.sets[digit];
    // Destroys the old lines, so no read may be pending; TexCacheInit ends the previous use first.
    set = LineSet{};
    const bool packed = digit <= c;
    set.recordSize = packed ? g.book.recordBytes : kTexBytes;
    set.perLine = packed ? perLine : 1;
    // A line covers a square of tiles: 16 records give side 4 and a mask that clears two bits, 1
    // record gives side 1 and a mask that clears none.
    const int32_t side = int32_t(std::sqrt(double(set.perLine)));
    set.mask = ~(side - 1);
    set.disc = digit <= g.discDigits;
    set.dir = set.disc ? g.discDir : g.mapDir;
    const int32_t count = packed ? lines : 1;
    for (int i = 0; i < count; ++i) {
      auto line = std::make_unique<Line>();
      line->buffer.assign(size_t(set.recordSize) * size_t(set.perLine), 0);
      // With records of 4096 bytes, 16 a line and 4 lines, each compressed digit adds 262144
      // bytes.
      if (set.perLine > 1) held += int32_t(line->buffer.size());
      set.lines.push_back(std::move(line));
    }
  }
  return held;
}

}  // namespace

uint32_t TexRecordIndex(uint32_t x, uint32_t y, int level) { return TerrainSubtileIndex(x, y, level); }

// Reads four advances at byte 4, four masks at 20, then record size, row count and row length as a
// power of two, with the rows from byte 48. The output is written only after all checks pass.
bool TexCodebookParse(const std::vector<uint8_t>& b, TexCodebook* out, std::string* why) {
  auto fail = [&](const char* what) {
    if (why) *why = what;
    return false;
  };
  if (b.size() < 48) return fail("shorter than its header");
  TexCodebook book;
  for (int i = 0; i < 4; ++i) book.advance[i] = Get32(&b[4 + 4 * size_t(i)]), book.mask[i] = Get32(&b[20 + 4 * size_t(i)]);
  book.recordBytes = int32_t(Get32(&b[36]));
  book.rows = int32_t(Get32(&b[40]));
  book.rowLog = int32_t(Get32(&b[44]));
  // Checked before the shifts below use it; a value too large for int32_t shows up as negative.
  if (book.rowLog < 0 || book.rowLog > 8) return fail("row length above 256");
  if (book.rows < 1 || book.rows > 256) return fail("bad row count");
  if (book.recordBytes < 1 || book.recordBytes > (1 << 20)) return fail("bad record size");
  // 256 rows of 256 entries, the largest accepted, take 65536 bytes.
  const size_t table = size_t(book.rows) << book.rowLog;
  if (b.size() < 48 + table) return fail("rows missing");
  // A code is masked and then used as a column, so this bound keeps TexDecode inside the row: with
  // rows of 16 a mask is at most 15.
  for (int i = 0; i < 4; ++i)
    if (book.mask[i] >= (1u << book.rowLog)) return fail("a mask reaches beyond a row");
  book.table.assign(b.begin() + 48, b.begin() + 48 + ptrdiff_t(table));
  *out = book;
  return true;
}

// Writes the layout that TexCodebookParse reads; the first four bytes, which it ignores, stay
// zero.
std::vector<uint8_t> TexCodebookBytes(const TexCodebook& book) {
  std::vector<uint8_t> b(48, 0);
  for (int i = 0; i < 4; ++i) Put32(&b[4 + 4 * size_t(i)], book.advance[i]), Put32(&b[20 + 4 * size_t(i)], book.mask[i]);
  Put32(&b[36], uint32_t(book.recordBytes));
  Put32(&b[40], uint32_t(book.rows));
  Put32(&b[44], uint32_t(book.rowLog));
  b.insert(b.end(), book.table.begin(), book.table.end());
  return b;
}

// Each of the 64 by 64 parent texels picks a codebook row, and four codes from the bit stream pick
// the columns for its 2 by 2 output texels. With advances of 2 bits a texel uses 8 bits and the
// whole texture 4096 bytes.
bool TexDecode(const TexCodebook& book, const uint8_t* record, const uint8_t* parent, int pitch, uint8_t* out) {
  const uint64_t limit = uint64_t(book.recordBytes) * 8;
  uint64_t b = 0;
  // 32 bits from bit b of the stream; bits past the record read as 0.
  auto bits = [&](uint64_t at) {
    // Five bytes are loaded because 32 bits can start at any bit of a byte: bit 13 is byte 1
    // shifted by 5. Near the end of the record the slower loop below stays within it.
    if (at + 40 <= limit) {
      const uint8_t* p = record + (at >> 3);
      const uint64_t w = uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24 |
                         uint64_t(p[4]) << 32;
      return uint32_t(w >> (at & 7));
    }
    uint32_t v = 0;
    for (int i = 0; i < 32; ++i) {
      const uint64_t bit = at + uint64_t(i);
      if (bit >= limit) break;
      v |= uint32_t((record[bit >> 3] >> (bit & 7)) & 1) << i;
    }
    return v;
  };
  for (int j = 0; j < 64; ++j)
    for (int i = 0; i < 64; ++i) {
      const uint8_t v = parent[size_t(j) * size_t(pitch) + size_t(i)];
      // A value without a row fails the texture; output written so far remains, and TexEnsure
      // marks the slot as failed.
      if (v >= book.rows) return false;
      const uint8_t* row = book.table.data() + (size_t(v) << book.rowLog);
      uint8_t* o = out + size_t(2 * j) * kTexSize + size_t(2 * i);
      o[0] = row[bits(b) & book.mask[0]], b += book.advance[0];
      o[1] = row[bits(b) & book.mask[1]], b += book.advance[1];
      o[kTexSize] = row[bits(b) & book.mask[2]], b += book.advance[2];
      o[kTexSize + 1] = row[bits(b) & book.mask[3]], b += book.advance[3];
    }
  return true;
}

// Inverse of TexDecode's stream. The input holds column numbers within the codebook rows, not
// colours, and must follow the same order and advances.
std::vector<uint8_t> TexEncode(const TexCodebook& book, const uint8_t* columns) {
  std::vector<uint8_t> record(size_t(book.recordBytes), 0);
  const uint64_t limit = uint64_t(book.recordBytes) * 8;
  uint64_t b = 0;
  auto put = [&](uint64_t at, uint32_t value, uint32_t mask) {
    // Runs up to the highest mask bit, so mask 3 writes two bits. Bits beyond the record are
    // dropped, which TexDecode reads back as 0.
    for (int i = 0; i < 32 && (mask >> i); ++i) {
      const uint64_t bit = at + uint64_t(i);
      if (bit >= limit) break;
      if ((value >> i) & 1) record[bit >> 3] = uint8_t(record[bit >> 3] | (1 << (bit & 7)));
    }
  };
  for (int j = 0; j < 64; ++j)
    for (int i = 0; i < 64; ++i) {
      const uint8_t* c = columns + size_t(2 * j) * kTexSize + size_t(2 * i);
      put(b, c[0] & book.mask[0], book.mask[0]), b += book.advance[0];
      put(b, c[1] & book.mask[1], book.mask[1]), b += book.advance[1];
      put(b, c[kTexSize] & book.mask[2], book.mask[2]), b += book.advance[2];
      put(b, c[kTexSize + 1] & book.mask[3], book.mask[3]), b += book.advance[3];
    }
  return record;
}

// Unlike FileName this does not look at the presence maps, so it does not return a blank name.
// Level 2 gives digit 3.
std::string TexFileName(int level, int32_t x, int32_t y) {
  const int32_t fx = level >= 1 ? x >> level : x >> 1, fy = level >= 1 ? y >> level : y >> 1;
  char letters[4];
  TerrainLetters(fx, letters);
  TerrainLetters(fy, letters + 2);
  return std::string("l") + char('0' + 5 - level) + std::string(letters, 4);
}

// At level 2 a file has 4 by 4 records, so x 6 is column 2 of its file.
uint32_t TexFileRecord(int level, int32_t x, int32_t y) {
  const int32_t lm = LevelMask(level);
  return TexRecordIndex(uint32_t(x & lm), uint32_t(y & lm), InterleaveBits(level));
}

// Takes no reference, so the queue must outlive its use here.
void TexCacheSetReadQueue(IAsyncReadQueue* queue) { g_queue = queue; }

void TexCacheInit(int32_t budgetBytes, const char* mapDir, int32_t width, int32_t height, const char* discDir) {
  TexCacheTerm();
  g.mapDir = mapDir ? mapDir : "";
  g.discDir = discDir ? discDir : "";
  const int32_t held = TexCodebookLoad();
  // Lines larger than the budget make this negative; the minimum then applies.
  int32_t n = (budgetBytes - held) / kTexSlotBytes;
  if (n < kTexMinSlots) {
    LogWrite(LogFormat("terrain textures: a budget of %d bytes leaves %d slots; %d kept", int(budgetBytes), int(n),
                       kTexMinSlots),
             __FILE__, __LINE__);
    n = kTexMinSlots;
  }
  g.slots = std::vector<Slot>(size_t(n) + 1);
  g.pool.assign((size_t(n) + 1) * kTexBytes, 0);
  // The slots point into the pool and the LRU points to the slots, so neither vector may be
  // resized after this.
  for (size_t k = 0; k < g.slots.size(); ++k) g.slots[k].pixels = g.pool.data() + k * kTexBytes;
  g.nextUnused = 0;
  g.released = nullptr;
  LruInit(&g.cache, 128, n, FindSlot, ReleaseSlot);
  g.width = std::clamp(width, 0, kTerrainMaxRegion);
  g.height = std::clamp(height, 0, kTerrainMaxRegion);
  for (int i = 0; i < 4; ++i) {
    // Rounded up, so a partly covered file still counts: a width of 5 gives 5, 3, 2 and 1 files.
    const int32_t w = (g.width + (1 << i) - 1) >> i, h = (g.height + (1 << i) - 1) >> i;
    g.presenceW[i] = w, g.presenceH[i] = h;
    // 0xFF marks an absent file and 0 one that was found.
    g.presence[i].assign(size_t(w) * size_t(h), 0xFF);
    for (int32_t fy = 0; fy < h; ++fy)
      for (int32_t fx = 0; fx < w; ++fx) {
        char letters[4];
        TerrainLetters(fx, letters);
        TerrainLetters(fy, letters + 2);
        // Digits 4 to 7 are levels 1 to -2. Map 0 therefore decides for the finer levels too,
        // through the level 1 file of the same tile.
        const std::string name = std::string("l") + char('0' + 4 + i) + std::string(letters, 4) + ".bin";
        if (platform::FileExists(g.mapDir + name)) g.presence[i][size_t(fy) * size_t(w) + size_t(fx)] = 0;
      }
  }
  int32_t detail = 1;
  // Level 6 lies one above the finest files, so one level is synthesised.
  g.tmax = detail + 5;
  ReadPair("reg_mirr_x", g.mirrX);
  ReadPair("reg_mirr_y", g.mirrY);
  gr_init_bitmap(&g.fallback, g.fallbackPixels, BMT_FLAT8, 0, kTexSize, kTexSize);
  g.ready = true;
  TexFrameSetup(1.0f);
}

// Returns only when no read is pending, since a read writes into a line's buffer until then.
void TexCacheWaitReads() {
  while (TileReadsPending() > 0) {
    if (g_queue) g_queue->FulfillAll();
  }
}

void TexCacheTerm() {
  if (!g.ready) return;
  // The flush: a read still trying to open its file stops trying, so that
  // leaving the flight never waits for a file that is not coming.
  TileReadAbort() = true;
  TexCacheWaitReads();
  TileReadAbort() = false;
  // The device's cache refers to these bitmaps, so they are dropped before the reset below frees
  // them.
  for (Slot& slot : g.slots) DeviceForget(&slot.bm);
  DeviceForget(&g.fallback);
  LruFlush(&g.cache);
  // The mirror pairs and the blend table survive the reset, so a table set before TexCacheInit
  // stays, as do mirrors missing from the settings.
  const int32_t mx[2] = {g.mirrX[0], g.mirrX[1]}, my[2] = {g.mirrY[0], g.mirrY[1]};
  const uint8_t* blend = g.blend;
  g = TexState();
  g.mirrX[0] = mx[0], g.mirrX[1] = mx[1], g.mirrY[0] = my[0], g.mirrY[1] = my[1];
  g.blend = blend;
}

bool TexCacheReady() { return g.ready; }

// Coordinates come in at the level given by depth; the request goes out with the level and tile
// really served. The bitmap belongs to a slot that a later call may refill, so it is for immediate
// use.
const gr_bitmap* TexGet(TexRequest* request, int depth) {
  if (!g.ready) {
    // No map textures: plain ground rather than nothing.
    if (!g.fallback.bits) gr_init_bitmap(&g.fallback, g.fallbackPixels, BMT_FLAT8, 0, kTexSize, kTexSize);
    return &g.fallback;
  }
  int32_t L = std::min(request->level, g.tmax);
  L = std::max(L, kLowest);
  L = std::min(L, depth);
  int32_t x = request->x, y = request->y;
  // Moves to the tile's ancestor: x 13 at depth 5 becomes 3 at level 3.
  if (depth > L) x >>= (depth - L), y >>= (depth - L);
  Slot* s = TexEnsure(x, y, L);
  // Each step to a coarser level halves the coordinates.
  while (!s && L > kLowest) {
    --L;
    x >>= 1;
    y >>= 1;
    s = TexEnsure(x, y, L);
  }
  request->level = L;
  request->x = x;
  request->y = y;
  // Not even the coarsest level loads: a plain texture rather than nothing.
  return s ? &s->bm : &g.fallback;
}

const gr_bitmap* TexAffine(int depth, int32_t x, int32_t y, int wanted, float* scale, float* uOffset, float* vOffset,
                           int* mirror) {
  const int m = TexWrap(depth, &x, &y);
  if (mirror) *mirror = m;
  TexRequest r{wanted, x, y};
  const gr_bitmap* bm = TexGet(&r, depth);
  if (r.level >= depth) {
    *scale = 1.0f, *uOffset = 0.0f, *vOffset = 0.0f;
  } else {
    // Finds the tile's part of a coarser texture. For depth 5 and level 3 sc is 4; x 13 gives u
    // 1/4, and y 6 gives v 1 - 2/4 - 1/4 = 0.25, since v runs against y.
    const int32_t sc = 1 << (depth - r.level);
    *scale = float(sc);
    *uOffset = float(x & (sc - 1)) / float(sc);
    *vOffset = 1.0f - float(y & (sc - 1)) / float(sc) - 1.0f / float(sc);
  }
  return bm;
}

void TexFrameSetup(float pixelScale) {
  const float t = 1.0f;
  // A scale of 1 gives k 1/256 and K 1/65536; zero or negative scales count as 1.
  const float k = 128.0f / (t * 32768.0f * (pixelScale > 0 ? pixelScale : 1.0f));
  g.K = k * k;
  const float c = t * 1.8f / 8388608.0f;
  g.c = c * c;
}

// K is a square, so s acts as a squared distance. Subtracting float bits and shifting by 24 counts
// steps of four in s, one level for each doubling of distance. At scale 1, s 16384 gives 0, 65536
// gives -1 and 4096 gives 1; s 0 gives 63, which TexGet limits to g.tmax.
int TexDepthForDistance(float s) {
  const float v = s * g.K;
  int32_t bits, quarter;
  const float q = 0.25f;
  std::memcpy(&bits, &v, 4);
  std::memcpy(&quarter, &q, 4);
  return -((bits - quarter) >> 24);
}

float TexLevelFactor() { return g.c; }
int32_t TexMaxLevel() { return g.tmax; }
int32_t TexHighestCompressedDigit() { return g.compressed; }
void TexSetBlendTable(const uint8_t* table) { g.blend = table; }
// Includes the one slot beyond the capacity given to LruInit.
int32_t TexSlotCount() { return int32_t(g.slots.size()); }
