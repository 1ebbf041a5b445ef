// The scenario's terrain: a quadtree of height codes refined from four corner
// heights down to 25 levels, a coarse 256 x 256 height map, and the loading of
// a scenario's scene (world files, scene texture, sky and star tasks,
// palettes, light settings). The world's z axis points down; "no terrain" is
// the height 2^30. Main thread only.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "0math/0math.h"
#include "0task/0task.h"
#include "2world/2worldfile.h"

struct Script;

constexpr int32_t kWorldNoTerrain = 1073741824;  // 2^30
constexpr int32_t kWorldHalfExtent = 0x1000000;  // the world's bounds around its centre
constexpr int kWorldMaxDepth = 25;
constexpr int kWorldMapDepth = 11;               // layer 0 takes the height map here
constexpr int kWorldDisplacementEntries = 832;
constexpr int kWorldDisplacementTable1 = 416;
constexpr int kLightSettingBytes = 835;

struct WorldSample {
  const WorldMaterial* material;  // null over missing terrain
  int32_t area;                   // area id of the last area node tried, 0 none
  int32_t areaX, areaY;           // that node's cell centre
  int32_t height;
  int32_t upperHeight;            // height including the area's raised surface
};

// Builds the displacement table, clears the renderer's work area and reads
// "<dir><name>" ".TRE", ".LAY", ".MAT", ".HPS", ".HMP". A missing file goes
// through the disc prompt; a damaged one is fatal with a message naming it.
void WorldFilesLoad(const char* dir, const char* name);
// The same from the five files' bytes, in the order of kWorldFileExtensions:
// an empty string when all are sound (the world is then loaded), else what is
// wrong and, in `failedFile`, which file. Nothing is loaded on a failure.
constexpr int kWorldFileCount = 5;
extern const char* const kWorldFileExtensions[kWorldFileCount];
std::string WorldLoadFromBytes(const std::vector<uint8_t> (&files)[kWorldFileCount],
                               int* failedFile);
// Frees the node array: every query answers "no terrain" until the next load.
void WorldTreeFree();
// WorldTreeFree and the scene texture's release.
void WorldRelease();
bool WorldIsLoaded();

void WorldSampleAt(WorldSample* result, int32_t x, int32_t y, int32_t layer, int32_t unused,
                   int32_t areaFlag);
int32_t WorldHeightAt(int32_t x, int32_t y, int32_t layer);
// True when the segment a-b stays above the terrain of layer 0.
bool WorldLineOfSight(const Vec& a, const Vec& b);

// What the renderer and the tools read of the loaded world.
const WorldLayer& WorldLayerGet(int layer);
const std::vector<WorldNode>& WorldNodes();
const WorldMaterial& WorldMaterialGet(int index);
const std::array<int32_t, 3>& WorldCentre();
const std::vector<uint8_t>& WorldHeightMap();
const std::array<int32_t, kWorldDisplacementEntries>& WorldDisplacementTable();

// Loads a scenario's scene under `parent`: with `loadWorld` its world files,
// with `loadScene` its texture, sky, stars, palettes and "SCENE" ".SD".
void SceneLoad(Task* parent, int32_t loadWorld, int32_t loadScene);
void SceneTextureLoad(const char* dir, const char* name);
// The scene texture block the loader holds (the hook's handle), or null.
void* WorldSceneTexture();
// Runs a "SCENE" ".SD" script already opened (SetGradient, CreateLightSetting).
void SceneScriptRun(Script* script);
// The two commands that give light setting `index` the 835 bytes `setting`
// (the gradient, then the parameter block as the commands lay it out).
std::string SceneScriptText(int32_t index, const uint8_t* setting);

// The terrain task's init: draw and destroy callbacks, the shade table.
void TerrainTaskInit(Task* task);

// What the world calls in the modules above it (session, renderer, terrain
// objects); they install these at start-up. A null entry does nothing.
struct WorldHooks {
  int32_t (*currentScenario)();                          // the session's nCurrentScenario
  void (*workAreaClear)();                               // the renderer's 128 KB work area
  void* (*textureFindOrAdd)(const char* dir, const char* name);
  void (*textureUnref)(void* block);
  // The block's users index pages 0..pages-1 (its file must hold them).
  void (*textureNeedPages)(void* block, int32_t pages);
  TaskFn skyInit;
  TaskFn starsInit;
  TaskFn sceneInit;                                      // the third scene task
  void (*paletteFlagsReset)();
  void (*paletteLoad128)(int32_t table, const char* dir, const char* name);
  // The 835-byte light setting of that index, or null when there is none.
  uint8_t* (*lightSetting)(int32_t index);
  void (*shadeTableBuild)();
  TaskFn terrainDraw;
  // The "CB" boxes of the terrain object named by an area id (counted from 1):
  // 48-byte records of six little-endian doubles. False when it has none.
  bool (*areaBoxes)(int32_t area, const uint8_t** records, int32_t* count);
};
// Copies the table; null clears it.
void WorldSetHooks(const WorldHooks* hooks);
// The table as installed, so that a module can fill its own entries and keep the others.
const WorldHooks& WorldGetHooks();
