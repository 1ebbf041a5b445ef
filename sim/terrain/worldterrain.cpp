/*
 * Starts the terrain tiles, map textures and features of the current region. Each start looks for
 * its data directory first and returns false before touching its cache when none is found. The
 * tile and texture starts then take the region's size from the configuration and a memory budget
 * from Budget, so the region and its keys must be loaded beforehand.
 */
#include "terrain/worldterrain.h"

#include <string>

#include "config/config.h"
#include "platform/files.h"
#include "qm/dbglog.h"
#include "qmalloc/qmalloc.h"
#include "terrain/features.h"
#include "terrain/geotiles.h"
#include "terrain/texcache.h"
#include "world/regions.h"

namespace {

// The first of the region's directories holding `name`, with a separator.
std::string RegionSubdir(const char* name) {
  const CurrentRegion& region = RegionCurrent();
  for (int i = 0; i < region.regionPath.count; ++i) {
    // The name is appended directly, so each entry of the path must already end in a separator.
    const std::string candidate = std::string(region.regionPath.dirs[i]) + name;
    if (platform::DirectoryExists(candidate)) return candidate + "\\";
  }
  return "";
}

uint64_t Budget(uint64_t share, uint64_t cap) {
  MemSystemStatus status{};
  uint64_t memory = MemQuerySystemStatus(&status) ? status.totalPhys : 0;
  if (memory < 16000000) memory = 16000000;
  // The share is the budget at 16,000,000 bytes of memory, which is also the least assumed, and
  // grows in proportion up to the cap. With a share of 400000 and a cap of 1000000, 32,000,000
  // bytes give 800000, and 64,000,000 would give 1600000 but are held to 1000000.
  const uint64_t budget = memory * share / 16000000;
  return budget > cap ? cap : budget;
}

}  // namespace

bool WorldMapStart(IAsyncReadQueue* queue) {
  char text[256] = {};
  // A non-empty "map_path" wins and is not checked for existence; only without it are the region's
  // directories searched.
  std::string maps = config_get_raw("map_path", text, sizeof text) && text[0] ? std::string(text) + "\\" : RegionSubdir("maps");
  if (maps.empty()) {
    LogWrite("terrain: the region has no maps directory", __FILE__, __LINE__);
    return false;
  }
  char disc[256] = {};
  const bool haveDisc = config_get_raw("reg_cd_path", disc, sizeof disc) && disc[0];
  int32_t width = 0, height = 0;
  config_get_value("reg_width", kConfigInt, &width);
  config_get_value("reg_height", kConfigInt, &height);
  TexCacheSetReadQueue(queue);
  TexCacheInit(int32_t(Budget(5000000, 9000000)), maps.c_str(), width, height,
               haveDisc ? (std::string(disc) + "\\").c_str() : nullptr);
  LogWrite(LogFormat("terrain textures: compressed to digit %d, maps %s", int(TexHighestCompressedDigit()), maps.c_str()),
           __FILE__, __LINE__);
  return true;
}

bool WorldTerrainStart() {
  const std::string dir = RegionSubdir("geos");
  if (dir.empty()) {
    // A region without terrain flies over level ground at height 0.
    LogWrite("terrain: the region has no geos directory", __FILE__, __LINE__);
    return false;
  }
  int32_t width = 0, height = 0;
  float scale = 0.0f, base = 0.0f;
  config_get_value("reg_width", kConfigInt, &width);
  config_get_value("reg_height", kConfigInt, &height);
  config_get_value("reg_reng_scale", kConfigFloat, &scale);
  config_get_value("reg_reng_base", kConfigFloat, &base);
  TerrainTilesInit(int32_t(Budget(400000, 1000000)), dir.c_str(), width, height, scale, base);
  LogWrite(LogFormat("terrain: %s, %d x %d tiles, levels to %d", dir.c_str(), int(width), int(height),
                     int(TerrainMaxLevel())),
           __FILE__, __LINE__);
  return true;
}

bool WorldFeaturesStart(WorldObject* (*reader)(uint32_t* id, TileStream* stream)) {
  const std::string dir = RegionSubdir("models");
  if (dir.empty()) {
    LogWrite("terrain: the region has no models directory: no features", __FILE__, __LINE__);
    return false;
  }
  FeaturesInit(dir.c_str(), reader);
  return true;
}
