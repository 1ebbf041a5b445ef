// The terrain task's side of the mesh: what one frame reads of the loaded
// world and of the view being drawn, and the hooks through which the world
// and the view reach it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "0task/0task.h"
#include "0trace/0trace.h"
#include "1tex/1tex.h"
#include "2world/2world.h"
#include "3colour/3colour.h"
#include "3terrain/3terrain.h"

namespace {

std::vector<TerrainVertex> g_pool;
std::vector<uint16_t> g_hash;
std::vector<TerrainCell> g_cells;
const WorldNode* g_cellsOf = nullptr;
size_t g_cellsCount = 0;
double g_lightTime = -1.0;
bool g_badModeSaid = false;

int32_t Fog(int32_t point, int32_t eye, int32_t distance, int32_t horizontal) {
  return ObjectHazeLevel(point, eye, distance, horizontal);
}

int32_t TruncSat(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return int32_t(v);
}

// The world's nodes as cells: the third word's low byte is the cell's object
// type (the area id of the sampler), the fourth word the texture code.
void CellsSync() {
  const std::vector<WorldNode>& nodes = WorldNodes();
  if (nodes.data() == g_cellsOf && nodes.size() == g_cellsCount) return;
  g_cells.clear();
  for (const WorldNode& n : nodes)
    g_cells.push_back({n.code, {n.child[0], n.child[1], n.child[2], n.child[3]},
                       uint16_t(n.areaMaterial & 0xFF), n.spare});
  g_cellsOf = nodes.data();
  g_cellsCount = nodes.size();
  const auto& table = WorldDisplacementTable();
  for (int k = 0; k < kTerrainDisplacementEntries && k < int(table.size()); ++k)
    TerrainDisplacement[k] = table[size_t(k)];
}

// The slope lights follow the sun of the light state.
void LightSync() {
  if (Light.time == g_lightTime) return;
  Vec sun{};
  LightSettingAt(&sun, Light);
  const double l[3] = {sun.x, sun.y, sun.z};
  TerrainLightTableBuild(l);
  g_lightTime = Light.time;
}

const uint8_t* ScenePages() {
  auto* block = static_cast<const TexBlock*>(WorldSceneTexture());
  return block ? block->pageBase : nullptr;
}

int32_t ScenePageCount() {
  return TexBlockPages(static_cast<const TexBlock*>(WorldSceneTexture()));
}

int32_t LayerKind(int32_t layer) { return WorldIsLoaded() ? WorldLayerGet(layer).kind : 0; }

}  // namespace

void TerrainTaskShadeTable() { TerrainShadeTableBuild(); }

void TerrainTaskRelease() {
  std::vector<TerrainVertex>().swap(g_pool);
  std::vector<uint16_t>().swap(g_hash);
  std::vector<TerrainCell>().swap(g_cells);
  g_cellsOf = nullptr;
  g_cellsCount = 0;
  g_lightTime = -1.0;
}

void TerrainTaskDraw(Task*) {
  ViewState* view = ViewGetCamera();
  if (!view || view->filled || !WorldIsLoaded()) return;
  const WorldLayer& layer = WorldLayerGet(0);
  if (layer.kind < 1 || layer.kind > 4) {
    // The mesh knows modes 1 to 4 only; another world is not drawn.
    if (!g_badModeSaid) std::fprintf(stderr, "zfk: the ground layer has kind %d; no terrain drawn\n", layer.kind);
    g_badModeSaid = true;
    return;
  }
  for (TerrainObjectKind& k : TerrainObjectKinds) std::fill(k.spriteUsed, k.spriteUsed + kTerrainObjectLevels, 0);
  if (g_pool.empty()) {
    g_pool.assign(kTerrainPoolSize, TerrainVertex{});
    g_hash.assign(kTerrainHashSlots, 0);
  }
  Terrain.pool = g_pool.data();
  Terrain.hash = g_hash.data();
  Terrain.fogAmount = &Fog;
  // The view's haze band, taken once for the frame: the projection hazes
  // eight vertices at a time with it.
  static HazeBand haze;
  haze = ViewHazeBand();
  Terrain.haze = &haze;
  CellsSync();
  LightSync();

  const ViewProjectionRecord& p = ViewProjection;
  TerrainView& t = Terrain.view;
  t.width = p.widthMinusOne + 1;
  t.height = p.heightMinusOne + 1;
  t.centreX = float(p.widthMinusOne / 2);
  t.centreY = float(p.heightMinusOne / 2);
  t.scaleX = p.scaleXF;
  t.scaleY = p.scaleYF;
  t.tanX = p.tanHF;
  t.tanY = p.tanVF;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.rotation[r * 3 + c] = float(p.cameraOrientation.m[r][c]);

  TerrainWorld w{};
  w.cells = g_cells.data();
  w.cellCount = int32_t(g_cells.size());
  w.area = {layer.root, layer.kind, layer.x, layer.y, layer.z};
  const std::vector<uint8_t>& map = WorldHeightMap();
  w.heightMap = map.size() >= size_t(256 * 256) ? map.data() : nullptr;
  w.mapMinX = WorldCentre()[0] - kWorldHalfExtent;
  w.mapMaxY = WorldCentre()[1] + kWorldHalfExtent;
  w.cameraX = TruncSat(p.cameraPosition.x);
  w.cameraY = TruncSat(p.cameraPosition.y);
  w.cameraZ = TruncSat(p.cameraPosition.z);
  const TerrainFrameStats s =
      TerrainDrawFrame(w, view->nightVision, ViewTerrainDetail, uint32_t(SchedGameTicks));
  if (GameTraceOn())
    GameTrace("terrain", "vertices %d quads %d fillers %d deepest %d dropped %d near %d objects %d sprites %d",
              s.vertices, s.quads, s.fillers, s.deepest, s.dropped, s.nearDropped, s.objects, s.sprites);
}

void TerrainInstallHooks() {
  WorldHooks hooks = WorldGetHooks();
  hooks.terrainDraw = &TerrainTaskDraw;
  hooks.shadeTableBuild = &TerrainTaskShadeTable;
  WorldSetHooks(&hooks);
  ViewSetWorldTextureSource(&ScenePages);
  ViewSetWorldTexturePageCount(&ScenePageCount);
  ViewSetLayerKindSource(&LayerKind);
}
