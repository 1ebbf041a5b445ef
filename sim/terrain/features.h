// The feature cache: the scenery objects placed on the terrain, stored per
// level-0 tile in ".mod" files of the region's models directory, loaded into
// the object grid when a tile is first wanted and removed again when the
// tile leaves the cache (16 tiles at most).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "terrain/lru.h"
#include "world/objgrid.h"
#include "world/objrec.h"

struct WorldObject;

struct FeatureGroup {
  int32_t layer = 0;
  uint32_t object = 0;  // the object made for the group
  std::vector<ObjGridEntry> entries;
};

struct FeatureTile : LruEntry {
  int32_t column = 0, row = 0;
  float boundsMin[3] = {}, boundsMax[3] = {};
  std::vector<FeatureGroup> groups;
};

// Makes a group's object from its record in the stream (the object
// factories' tile reader); fatal on a bad record.
using FeatureObjectReader = WorldObject* (*)(uint32_t* id, TileStream* stream);

// The directory holds the ".mod" files (with its trailing separator).
void FeaturesInit(const char* modelsDir, FeatureObjectReader reader);
void FeaturesTerm();
bool FeaturesReady();
// The tile's features, loaded on first use (a missing file: no features).
FeatureTile* FeatureTileGet(int32_t column, int32_t row);
// The objects of grid layer 1 in the tile after loading its features; null
// when it has no groups or, with `cull`, when its box is outside the view.
ObjGridEntry* FeatureTileObjects(int32_t column, int32_t row, ObjGridEntry** tail, bool cull);
const LruCache* FeatureCache();

// "m0<col><row>.mod".
std::string FeatureTileName(int32_t column, int32_t row);
// The writer's side: a ".mod" file from its groups, each the object's record
// bytes (as the tile-object writer makes them), its layer and entries (tile
// and data fields written).
struct FeatureGroupSource {
  std::vector<uint8_t> object;
  int32_t layer = 1;
  std::vector<ObjGridEntry> entries;
};
std::vector<uint8_t> FeatureTileBytes(int32_t column, int32_t row, const float boundsMin[3], const float boundsMax[3],
                                      const std::vector<FeatureGroupSource>& groups);
