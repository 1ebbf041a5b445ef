#include "terrain/worldterrain.h"

#include <string>

#include "config/config.h"
#include "platform/files.h"
#include "qm/dbglog.h"
#include "qmalloc/qmalloc.h"
#include "terrain/geotiles.h"
#include "world/regions.h"

bool WorldTerrainStart() {
  const CurrentRegion& region = RegionCurrent();
  std::string dir;
  for (int i = 0; i < region.regionPath.count && dir.empty(); ++i) {
    const std::string candidate = std::string(region.regionPath.dirs[i]) + "geos";
    if (platform::DirectoryExists(candidate)) dir = candidate + "\\";
  }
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
  MemSystemStatus status{};
  uint64_t memory = MemQuerySystemStatus(&status) ? status.totalPhys : 0;
  if (memory < 16000000) memory = 16000000;
  uint64_t budget = memory * 400000 / 16000000;
  if (budget > 1000000) budget = 1000000;
  TerrainTilesInit(int32_t(budget), dir.c_str(), width, height, scale, base);
  LogWrite(LogFormat("terrain: %s, %d x %d tiles, levels to %d", dir.c_str(), int(width), int(height),
                     int(TerrainMaxLevel())),
           __FILE__, __LINE__);
  return true;
}
