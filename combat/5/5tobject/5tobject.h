// The terrain-objects task: reads the scenario's list of terrain-object types
// ("tobjects.txt"), hands the terrain renderer each type's model and level
// distances, and keeps the record of which impostor sprites are valid,
// refreshed once per frame as the camera turns.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "0math/0math.h"
#include "3raster/3raster.h"

struct Task;
struct ModelRecord;
struct Script;

constexpr int kTerrainObjectTypesMax = 32;  // a list may name this many
constexpr int kTerrainObjectTypesUsed = 15;  // the renderer's kinds
constexpr int kTerrainObjectLevelsMax = 8;

struct TerrainObjectType {
  int32_t levelCount;
  ModelRecord* model;
  int32_t levelDistance[kTerrainObjectLevelsMax + 1];  // then 2^30
  int16_t shading;  // 0 unlit, 1 half light, 2 full light
};

struct TerrainObjectState {
  int32_t typeCount;  // types read (all released at the end)
  TerrainObjectType types[kTerrainObjectTypesMax];
  double scale[kTerrainObjectLevelsMax];
  uint8_t request[kTerrainObjectTypesUsed][kTerrainObjectLevelsMax];
  uint8_t done[kTerrainObjectTypesUsed][kTerrainObjectLevelsMax];
  Matrix pose;       // camera orientation at the last full refresh
  double height;     // camera height then
  int32_t rotation;  // turns the per-type refresh
  int32_t exists;    // set while the task lives
  int32_t fullRefreshes;
  int32_t impostorsRendered;  // pictures rendered (one per type and refresh that needs it)
};
extern TerrainObjectState TerrainObjects;

void TerrainObjectsTaskInit(Task* task);
void TerrainObjectsDraw(Task* task);
// Reads a list from text (`path` names it in messages); for tests and tools.
void TerrainObjectsReadText(const char* path, const char* text, size_t size);
// The change of view between two camera poses, as the refresh measures it.
double TerrainObjectsViewChange(const Matrix& now, double heightNow, const Matrix& then,
                                double heightThen);
// One refresh step with the camera at `pose`, `height` (what the draw does).
void TerrainObjectsRefresh(const Matrix& pose, double height);
void TerrainObjectsRelease();

// The off-screen picture of one type (cells of colour and shade row, the
// first and last column written in each row), the size of the level-0 sprite.
struct ImpostorPicture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> cells;
  std::vector<CellExtentRow> rows;
  bool empty = true;
};
// Renders kind `type`'s model as the view's camera sees it at level
// `level`'s distance; false when nothing was drawn.
bool ImpostorRender(int32_t type, int32_t level, ImpostorPicture* picture);
// Spreads the picture over the sprite of `level` of kind `type` in the plan.
void ImpostorResample(const ImpostorPicture& picture, int32_t type, int32_t level);
void TerrainObjectsInstallTask();
