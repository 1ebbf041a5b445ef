// The world pass: depth buckets walked far to near with the draw list merged
// in, and the set-up of the textured terrain triangles.
#include <algorithm>
#include <cstring>

#include "3raster/3raster.h"
#include "3view/3view.h"

WorldPassCounts WorldCounts{};
// Counts the items BucketAdd refused since the last reset; BucketAddFarther reports a failure
// through its return value alone.
int32_t BucketDropped = 0;

namespace {

// The first g_counts[b] slots of row b are live and keep insertion order, which is also their
// drawing order.
BucketItem g_items[kBuckets][kBucketItems];
int32_t g_counts[kBuckets];
// Items refer to these vertices by index, so an index holds until BucketsReset sets the count back
// to 0.
WorldVertex g_vertices[kWorldVertexPool];
uint32_t g_vertexCount = 0;
const WorldVertex kZeroVertex{};

WorldFillers g_fillers{&RasterTriHazeRamp, &RasterTriFixedHaze, &RasterTriSeeThrough,
                       &RasterTriUntextured};
ItemFn g_terrainObjectDraw = nullptr;
ItemFn g_specialDraw = nullptr;
ItemFn g_specialKinds[256] = {};
void (*g_passSetup)() = nullptr;
void (*g_glidePass)(const WorldPassParams&) = nullptr;
const SpriteImage* g_sprites = nullptr;
int32_t g_spriteCount = 0;

constexpr int32_t kFarObjects = 1 << 30;

// Sorts the corners by pixel row, records the swaps in the table index so that texels follow their
// corners, then picks the colour block and the filler. Corner positions carry 5 fraction bits,
// which are dropped here.
void DrawTriangle(const WorldVertex* const corner[3], int half, const BucketItem& item,
                  const WorldPassParams& params) {
  const WorldVertex* c[3] = {corner[0], corner[1], corner[2]};
  // Bit 0 is the half, bits 1 and 2 come from the top two texture bits, and bits 3 to 5 record the
  // three possible swaps. Every swap must set its bit, or the texels go to the wrong corners.
  int index = half | ((item.texture >> 14) & 3) << 1;
  auto row = [](const WorldVertex* v) { return v->y >> 5; };
  if (row(c[0]) > row(c[1])) std::swap(c[0], c[1]), index |= 8;
  if (row(c[1]) > row(c[2])) {
    std::swap(c[1], c[2]), index |= 16;
    if (row(c[0]) > row(c[1])) std::swap(c[0], c[1]), index |= 32;
  }
  // After the sort, an equal first and last row means that all three corners share one row.
  if (row(c[0]) == row(c[2])) {
    ++WorldCounts.skipped;
    return;
  }
  // Bits 1 to 12 hold the tile, and 64 tiles of 32 by 32 texels make a page. Tile 9 is column 1,
  // row 1 of page 0, so its texels start at 32, 32.
  const int tile = (item.texture & 0x1FFF) >> 1;
  const int tu = (tile & 7) * 32, tv = ((tile >> 3) & 7) * 32;
  RasterTriangle tri{};
  for (int k = 0; k < 3; ++k) {
    tri.x[k] = c[k]->x >> 5;
    tri.y[k] = c[k]->y >> 5;
    tri.u[k] = tu + TexCornerTable[index][2 * k];
    tri.v[k] = tv + TexCornerTable[index][2 * k + 1];
    tri.l[k] = static_cast<int32_t>((c[k]->light >> 16) & 0xFF);
  }
  const int mode = item.flags & 3;
  if (mode != 0) {
    // The swap bits and the mode select the sorted position of the corner whose texel becomes the
    // mean of the other two. The table counts from 1.
    int p = MidpointTable[index >> 3][mode] - 1;
    int o1 = (p + 1) % 3, o2 = (p + 2) % 3;
    tri.u[p] = (tri.u[o1] + tri.u[o2]) >> 1;
    tri.v[p] = (tri.v[o1] + tri.v[o2]) >> 1;
  }
  tri.page = params.texture && (tile >> 6) < params.texturePages
                 ? params.texture + size_t(tile >> 6) * 65536
                 : nullptr;
  const bool translucent = (item.flags & kItemTranslucent) != 0;
  int block[3];
  // Haze words come from producers: keep them to 0..1023 so the block stays in the table.
  for (int k = 0; k < 3; ++k) block[k] = std::clamp(c[k]->haze, 0, 1023) >> 5;
  const bool oneBlock = translucent || (block[0] == block[1] && block[1] == block[2]);
  const uint8_t* table = reinterpret_cast<const uint8_t*>(params.sceneClut);
  if (oneBlock) {
    // The middle of the three values: blocks 3, 9 and 6 give max(3, min(9, 6)) = 6.
    int median = std::max(std::min(block[0], block[1]),
                          std::min(std::max(block[0], block[1]), block[2]));
    tri.colours = table ? table + median * kShadeBlockBytes : nullptr;
  } else {
    // The ramp filler gets the whole table and a haze of 0 to 255 for each corner, so haze 160
    // becomes 40.
    for (int k = 0; k < 3; ++k) tri.z[k] = std::clamp(c[k]->haze, 0, 1023) >> 2;
    tri.colours = table;
  }
  ++WorldCounts.polygons;
  // Without colours or texture there is nothing to read: the triangle is counted, not filled.
  if (!tri.colours) return;
  // This case comes before the page test because the untextured filler is used even when the
  // tile's page is not held.
  if (translucent && tile == 1)
    g_fillers.untextured(tri);
  else if (!tri.page)
    return;
  else if (translucent)
    g_fillers.seeThrough(tri);
  else if (oneBlock)
    g_fillers.fixedHaze(tri);
  else
    g_fillers.hazeRamp(tri);
}

// Draws a sprite clipped to the window, row by row. The header holds width, height, first and last
// row, then a first and last column for each row; a first column with bit 15 set marks an empty
// row.
void DrawSprite(const BucketItem& item, const WorldPassParams& params) {
  // The number is stored plus one because kind 0 means terrain: kind 1 with no flags is sprite 0.
  const int32_t number = (int32_t(item.flags) << 8 | item.kind) - 1;
  if (number < 0 || number >= g_spriteCount || !params.objectClut || !params.origin) return;
  const SpriteImage& img = g_sprites[number];
  if (!img.header || !img.pixels) return;
  int32_t row = 0;
  if (item.lightMode != 2) {
    // The mean light of two vertices picks one of 32 rows. In light mode 0 a mean of 128 gives
    // 4096, which is row 16; mode 2 stays at row 0.
    uint32_t l = (((WorldVertexAt(item.a).light >> 16) & 0xFF) + ((WorldVertexAt(item.b).light >> 16) & 0xFF)) >> 1;
    row = int32_t(((l << (5 + item.lightMode)) & 0x1F00) / 256);
  }
  const uint8_t* colours = reinterpret_cast<const uint8_t*>(params.objectClut) +
                           (item.mask & 31) * kShadeBlockBytes + row * 256;
  const uint16_t w = img.header[0], h = img.header[1], first = img.header[2], last = img.header[3];
  const int32_t x = int16_t(item.d & 0xFFFF), y = int16_t(item.d >> 16);
  if (w >= 0x8000 || h >= 0x8000 || first >= 0x8000) return;
  if (x + w < 0 || y + h < 0 || x >= params.width || y >= params.height) return;
  // Rows past the image's height would read beyond its pixels.
  int32_t lastRow = std::min<int32_t>(last, h - 1);
  int32_t sy = y + first, skip = 0;
  if (sy < 0) skip = -sy, sy = 0;
  const int32_t ey = std::min(y + lastRow, params.height - 1);
  const uint16_t m = ViewProjection.blendMask;
  // Clearing the masked bits before the shift keeps one channel's low bit from running into the
  // next.
  auto half = [m](uint32_t v) { return (v & m) >> 1; };
  for (int32_t r = first + skip, py = sy; py <= ey; ++r, ++py) {
    const uint16_t c0 = img.header[4 + 2 * r], c1 = img.header[5 + 2 * r];
    if (c0 & 0x8000) continue;
    int32_t sx = x + c0, ex = std::min<int32_t>(x + std::min<int32_t>(c1, w - 1), params.width - 1);
    int32_t col = c0;
    if (sx >= params.width || x + c1 < 0) continue;
    if (sx < 0) col -= sx, sx = 0;
    uint16_t* dst = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(params.origin) +
                                                int64_t(py) * params.pitch);
    const uint16_t* src = img.pixels + int64_t(r) * w;
    for (int32_t px = sx; px <= ex; ++px, ++col) {
      const uint16_t s = src[col];
      // The low 13 bits of a pixel are a shade row and a byte offset. With ground row 3, pixel
      // 0x1E04 asks for row 33 and gets row 31, byte 4.
      auto colour = [&](uint16_t v) {
        // The pixel's own shade row adds to the ground's: kept at row 31 of
        // the haze block rather than read from the next block or past the table.
        const int32_t offset = std::min(row + ((v & 0x1FFF) >> 8), 31) * 256 + (v & 0xFF) - row * 256;
        uint16_t c;
        std::memcpy(&c, colours + offset, 2);
        return uint32_t(c);
      };
      const uint32_t p = dst[px];
      if (!(s & 0x8000)) {
        dst[px] = uint16_t(colour(s & 0x7FFF));
        continue;
      }
      const uint32_t c = colour(s);
      // Cases 1, 2 and 3 mix in 50, 25 and 75 percent of the sprite's colour; case 0 leaves the
      // frame pixel as it is.
      switch ((s >> 13) & 3) {
        case 1: dst[px] = uint16_t(half(c) + half(p)); break;
        case 2: dst[px] = uint16_t(half(half(c) + half(p)) + half(p)); break;
        case 3: dst[px] = uint16_t(half(half(c) + half(p)) + half(c)); break;
        default: break;
      }
    }
  }
}

// Kind 0 is tested first, and the special flag wins over the terrain object flag.
void DrawItem(const BucketItem& item, const WorldPassParams& params) {
  if (item.kind == 0) {
    RasterTriSetup(item, params);
  } else if (item.flags & kItemSpecial) {
    ++WorldCounts.specials;
    if (g_specialKinds[item.kind])
      g_specialKinds[item.kind](item);
    else if (g_specialDraw)
      g_specialDraw(item);
  } else if (item.flags & kItemTerrainObject) {
    ++WorldCounts.terrainObjects;
    if (g_terrainObjectDraw) g_terrainObjectDraw(item);
  } else {
    ++WorldCounts.sprites;
    DrawSprite(item, params);
  }
}

void DrawEntry(const DrawListEntry& e) {
  ++WorldCounts.objects;
  if (e.draw) e.draw(e.task);
}

}  // namespace

uint32_t WorldVertexAdd(const WorldVertex& v) {
  if (g_vertexCount >= kWorldVertexPool) return kNoVertex;
  g_vertices[g_vertexCount] = v;
  return g_vertexCount++;
}

// Reserves up to n slots at once and writes the granted number back to n. The slots are not
// cleared, so the caller must fill them, and must write nothing when n comes back as 0.
WorldVertex* WorldVerticesAppend(int32_t& n) {
  const int64_t room = int64_t(kWorldVertexPool) - g_vertexCount;
  n = int32_t(std::clamp<int64_t>(n, 0, room));
  WorldVertex* first = g_vertices + g_vertexCount;
  g_vertexCount += uint32_t(n);
  return first;
}

// An index outside the live part of the pool reads as an all-zero vertex.
const WorldVertex& WorldVertexAt(uint32_t index) {
  return index < g_vertexCount ? g_vertices[index] : kZeroVertex;
}

bool BucketAdd(int bucket, const BucketItem& item) {
  if (bucket < 0 || bucket >= kBuckets || g_counts[bucket] >= kBucketItems) {
    ++BucketDropped;
    return false;
  }
  g_items[bucket][g_counts[bucket]++] = item;
  return true;
}

// Moves the item to the next farther bucket with room and returns that bucket, or -1 when none is
// left. The last bucket takes items but RasterWorldPass does not walk it.
int32_t BucketAddFarther(int bucket, const BucketItem& item) {
  if (bucket < 0) bucket = 0;
  while (bucket < kBuckets && g_counts[bucket] >= kBucketItems) ++bucket;
  if (bucket >= kBuckets) return -1;
  g_items[bucket][g_counts[bucket]++] = item;
  return bucket;
}

int32_t BucketCount(int bucket) { return bucket >= 0 && bucket < kBuckets ? g_counts[bucket] : 0; }
// Neither index is checked: i must be below BucketCount(bucket).
const BucketItem& BucketItemAt(int bucket, int32_t i) { return g_items[bucket][i]; }
uint32_t WorldVertexCount() { return g_vertexCount; }

void BucketsReset() {
  std::memset(g_counts, 0, sizeof g_counts);
  g_vertexCount = 0;
  BucketDropped = 0;
  WorldCounts = WorldPassCounts{};
}

// The depth at which bucket b ends and b + 1 begins. Eight buckets span each doubling: bucket 79
// has shift 7 and base 8, so it ends at 1024, and bucket 78 ends at 15 << 6 = 960.
int64_t BucketFarBound(int b) {
  // In 64 bits: the bounds of the far buckets pass 2^31.
  int shift = ((b + 1) >> 3) - 3;
  int64_t base = 8 + ((b + 1) & 7);
  return shift >= 0 ? base << shift : base >> -shift;
}

// The table is copied, so the caller's may go away; null restores the raster fillers.
void ViewSetFillers(const WorldFillers* f) {
  g_fillers = f ? *f
                : WorldFillers{&RasterTriHazeRamp, &RasterTriFixedHaze, &RasterTriSeeThrough,
                               &RasterTriUntextured};
}
void ViewSetTerrainObjectDraw(ItemFn fn) { g_terrainObjectDraw = fn; }
void ViewSetSpecialDraw(ItemFn fn) { g_specialDraw = fn; }
void ViewSetSpecialKindDraw(uint8_t kind, ItemFn fn) { g_specialKinds[kind] = fn; }
void ViewSetPassSetup(void (*setup)()) { g_passSetup = setup; }
void ViewDrawSpecialItem(const BucketItem& item) {
  ++WorldCounts.specials;
  if (g_specialKinds[item.kind])
    g_specialKinds[item.kind](item);
  else if (g_specialDraw)
    g_specialDraw(item);
}
void ViewDrawTerrainObjectItem(const BucketItem& item) {
  ++WorldCounts.terrainObjects;
  if (g_terrainObjectDraw) g_terrainObjectDraw(item);
}
const SpriteImage* ViewSprites(int32_t* count) {
  if (count) *count = g_spriteCount;
  return g_sprites;
}
void ViewSetGlideWorldPass(void (*pass)(const WorldPassParams& params)) { g_glidePass = pass; }
// The array is kept by pointer and must outlive the passes that draw from it. A null array forces
// the count to 0, which makes DrawSprite reject every number.
void ViewSetSprites(const SpriteImage* images, int32_t count) {
  g_sprites = images;
  g_spriteCount = images ? count : 0;
}

// With mode bits 0 the item is a quad split along the edge b to d, and mask bits 0 and 1 choose
// its halves. Otherwise it is one triangle whose half is texture bit 0.
void RasterTriSetup(const BucketItem& item, const WorldPassParams& params) {
  const WorldVertex* a = &WorldVertexAt(item.a);
  const WorldVertex* b = &WorldVertexAt(item.b);
  const WorldVertex* c = &WorldVertexAt(item.c);
  if ((item.flags & 3) == 0) {
    const WorldVertex* d = &WorldVertexAt(item.d);
    if (item.mask & 1) {
      const WorldVertex* t[3] = {a, b, d};
      DrawTriangle(t, 0, item, params);
    }
    if (item.mask & 2) {
      const WorldVertex* t[3] = {c, d, b};
      DrawTriangle(t, 1, item, params);
    }
    return;
  }
  const WorldVertex* t[3] = {a, b, c};
  DrawTriangle(t, item.texture & 1, item, params);
}

// The list must be sorted far to near, because one cursor moves through it and stops at the first
// entry that is too near. With Glide active, the far objects are drawn here and the rest is left
// to the Glide hook.
void RasterWorldPass(const WorldPassParams& params) {
  if (g_passSetup) g_passSetup();
  int32_t next = 0;
  const int32_t count = params.listCount;
  while (next < count && params.list[next].depth >= kFarObjects) DrawEntry(params.list[next++]);
  if (RasterGlideActive) {
    if (g_glidePass) g_glidePass(params);
    return;
  }
  for (int b = kBuckets - 2; b >= 1; --b) {
    const int32_t items = g_counts[b];
    if (items == 0) continue;
    // Entries at or beyond the bucket's far edge go before its items; those inside its depth range
    // wait until after them.
    const int64_t bound = BucketFarBound(b);
    while (next < count && params.list[next].depth >= bound) DrawEntry(params.list[next++]);
    for (int32_t i = 0; i < items; ++i) DrawItem(g_items[b][i], params);
  }
  while (next < count) DrawEntry(params.list[next++]);
}
