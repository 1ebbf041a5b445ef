/*
 * Loads the scenery objects of a terrain tile on demand and keeps the tiles in a small
 * least-recently-used cache. A lookup that misses makes a tile, reads its file, puts the entries
 * into the object grid and then caches the tile; eviction or a flush runs the reverse through
 * Release. All of it works on one shared state, which FeaturesInit must set up first, since
 * lookups return null until then.
 */
#include "terrain/features.h"

#include <cstdio>
#include <cstring>

#include "m3d/p3d.h"
#include "platform/files.h"
#include "qm/dbglog.h"
#include "qm/message.h"
#include "world/objects.h"

namespace {

constexpr int kBuckets = 64, kTiles = 16;

struct FeatureState {
  bool ready = false;
  std::string dir;
  FeatureObjectReader reader = nullptr;
  LruCache cache;
};
FeatureState g_features;

struct Key {
  int32_t column, row;
};

// Both coordinates are compared because a bucket mixes tiles: columns 0 and 8 of the same row land
// in the same one.
LruEntry* Find(LruEntry* head, const void* key, int32_t) {
  const auto* k = static_cast<const Key*>(key);
  for (LruEntry* e = head; e; e = e->chain) {
    auto* t = static_cast<FeatureTile*>(e);
    if (t->column == k->column && t->row == k->row) return e;
  }
  return nullptr;
}

// The tile leaves the cache: its entries leave the grid, its objects go.
void Release(LruEntry* e) {
  auto* t = static_cast<FeatureTile*>(e);
  for (FeatureGroup& g : t->groups) {
    // The grid was given pointers into this tile's entry vectors, so they must be taken out before
    // the tile is deleted.
    for (ObjGridEntry& entry : g.entries) ObjGridRemove(g.layer, &entry);
    if (g.object) ObjectDelete(g.object);
  }
  delete t;
}

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
float GetFloat(const uint8_t* p) {
  const uint32_t v = Get32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

[[noreturn]] void Damaged(const std::string& path, const char* what) {
  ReportError(1, "Feature file %s is damaged: %s", path.c_str(), what);
}

// Expects a 40-byte header with the version at 0, the group count at 12 and the two bounds at 16
// and 28, followed by the groups. Each group is an object record, a layer, an entry count and the
// entries.
void Load(FeatureTile* t, const std::string& path) {
  std::FILE* f = platform::OpenFile(path, "rb");
  if (!f) return;  // no features here
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(f);
  if (bytes.size() < 40) Damaged(path, "shorter than its header");
  const uint32_t version = Get32(bytes.data());
  if (version != 0) ReportError(1, "%s is ver %d, current %d\n", path.c_str(), int(version), 0);
  for (int i = 0; i < 3; ++i) {
    t->boundsMin[i] = GetFloat(bytes.data() + 16 + 4 * i);
    t->boundsMax[i] = GetFloat(bytes.data() + 28 + 4 * i);
  }
  // Counts are checked against the file before anything is made of them.
  const uint32_t groups = Get32(bytes.data() + 12);
  // A group takes at least 8 bytes for its layer and count, so a 100-byte file can hold at most
  // (100 - 40) / 8 = 7.
  if (groups > (bytes.size() - 40) / 8) Damaged(path, "more groups than the file holds");
  TileStream stream{bytes.data(), bytes.size(), 40, path.c_str()};
  t->groups.reserve(groups);
  for (uint32_t g = 0; g < groups; ++g) {
    t->groups.emplace_back();
    FeatureGroup& group = t->groups.back();
    // The reader has to leave stream.pos just past the object record, whose length is not stored,
    // because the layer and count are read from there.
    WorldObject* owner = g_features.reader ? g_features.reader(&group.object, &stream) : nullptr;
    if (stream.size - stream.pos < 8) Damaged(path, "a group without its layer and count");
    group.layer = int32_t(Get32(bytes.data() + stream.pos));
    const uint32_t n = Get32(bytes.data() + stream.pos + 4);
    stream.pos += 8;
    // Layer 2 entries hold just the tile and edge flags (16 bytes); other layers add centre,
    // extent and radius (36 bytes).
    const size_t each = group.layer == 2 ? 16 : 36;
    // Dividing the remaining bytes avoids a product of count and size that could overflow.
    if (n > (stream.size - stream.pos) / each) Damaged(path, "a group with more entries than the file holds");
    // Sized once, before the inserts below: the grid keeps the address of each element, so the
    // vector must not grow afterwards.
    group.entries.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      // Field by field into the grid's own entry.
      const uint8_t* p = bytes.data() + stream.pos + size_t(i) * each;
      ObjGridEntry& e = group.entries[i];
      e = ObjGridEntry{};
      e.renderer = owner ? owner->components[kObjSlotRenderer] : nullptr;
      for (int k = 0; k < 3; ++k) e.tile[k] = int32_t(Get32(p + 4 * k));
      e.edgeFlags = int32_t(Get32(p + 12));
      if (each == 36) {
        for (int k = 0; k < 3; ++k) e.centre[k] = GetFloat(p + 16 + 4 * k);
        e.extent = GetFloat(p + 28);
        e.radius = GetFloat(p + 32);
      }
    }
    stream.pos += size_t(n) * each;
    for (ObjGridEntry& e : group.entries) ObjGridInsert(group.layer, &e);
  }
  LogWrite(LogFormat("features: %s, %d groups", path.c_str(), int(groups)), __FILE__, __LINE__);
}

}  // namespace

void FeaturesInit(const char* modelsDir, FeatureObjectReader reader) {
  // Empties a cache left from an earlier region while its entries can still be taken out of the
  // grid.
  FeaturesTerm();
  g_features.dir = modelsDir ? modelsDir : "";
  g_features.reader = reader;
  LruInit(&g_features.cache, kBuckets, kTiles, Find, Release);
  g_features.ready = true;
}

void FeaturesTerm() {
  if (!g_features.ready) return;
  LruFlush(&g_features.cache);
  g_features.ready = false;
}

bool FeaturesReady() { return g_features.ready; }
const LruCache* FeatureCache() { return &g_features.cache; }

FeatureTile* FeatureTileGet(int32_t column, int32_t row) {
  if (!g_features.ready) return nullptr;
  // Three low bits of each coordinate give 64 buckets: column 10, row 3 goes to 3 * 8 + 2 = 26.
  const int32_t bucket = ((row & 7) << 3) | (column & 7);
  const Key key{column, row};
  if (auto* t = static_cast<FeatureTile*>(LruFind(&g_features.cache, bucket, &key))) return t;
  auto* t = new FeatureTile;
  t->column = column;
  t->row = row;
  // Only tiles inside the name range have files.
  if (column >= 0 && row >= 0 && column < 676 && row < 676) Load(t, g_features.dir + FeatureTileName(column, row));
  // A tile without a file is cached too, so its absence is not looked up again on the next
  // request. Each tile costs 1 of the 16 allowed.
  LruInsert(&g_features.cache, t, bucket, 1);
  return t;
}

ObjGridEntry* FeatureTileObjects(int32_t column, int32_t row, ObjGridEntry** tail, bool cull) {
  if (tail) *tail = nullptr;
  FeatureTile* t = FeatureTileGet(column, row);
  if (!t || t->groups.empty()) return nullptr;
  if (cull) {
    const m3_vector mn = {t->boundsMin[0], t->boundsMin[1], t->boundsMin[2]};
    const m3_vector mx = {t->boundsMax[0], t->boundsMax[1], t->boundsMax[2]};
    if (p3d_box_outcode(&mn, &mx, nullptr)) return nullptr;
  }
  // The list comes from layer 1 of the grid, so groups stored for other layers are loaded but not
  // returned.
  return ObjGridTileEntries(1, column, row, 0, tail, false);
}
