/*
 * Keeps one global world and answers terrain queries from it, then sets up the scene around it.
 * Five files are parsed into a fresh state that replaces the global one only when all of them are
 * sound. WorldSampleAt walks a layer's quadtree towards a point and refines four corner heights on
 * the way; WorldHeightAt and WorldLineOfSight are built on it. SceneLoad loads the world before
 * the texture, whose page count comes from the tree, and then runs the light script. Other modules
 * are reached through g_hooks, whose unset members are skipped, and z grows downwards, so higher
 * ground has smaller values.
 */
#include "2world/2world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0script/0script.h"

namespace {

constexpr const char* kSource = "../2/2world";
// Reach of a root cell from its centre, 2^27 units each way. The walk halves it before use, so the
// first step moves the centre by 2^26.
constexpr int64_t kRootHalfSize = int64_t(1) << 27;
constexpr int32_t kUpperLayerZ = -500000;
constexpr int32_t kMapCellShift = 17;  // 131072 units a cell

// Held in one struct so that a load can build a second one and move it in whole.
struct WorldState {
  std::vector<WorldNode> nodes;
  std::array<WorldLayer, kWorldLayers> layers{};
  std::array<WorldMaterial, kWorldMaterials> materials{};
  std::array<int32_t, 3> centre{};
  std::vector<uint8_t> map;
  std::array<int32_t, kWorldDisplacementEntries> displacement{};
  void* sceneTexture = nullptr;
};

WorldState g_world;
WorldHooks g_hooks{};
// Reported over missing terrain, so that callers reading the material of any
// sample never follow a null pointer.
const WorldMaterial kNoMaterial{};

// Fills two tables of rows of 16 entries; rows 0 to 3 of both stay zero. In the first table, row
// 15 has s = 1.0, so its last entry is -1.0 * 15 * 3145728 = -47185920, which raises the ground;
// row 10 is all zero, and the rows below it lower the ground.
void BuildDisplacementTable(std::array<int32_t, kWorldDisplacementEntries>& table) {
  table.fill(0);
  for (int t = 0; t < 2; ++t) {
    for (int k = 4; k < 16; ++k) {
      double s;
      if (t == 0) {
        s = (k - 10) * 0.2;
      } else {
        // In the second table rows 5 and 7 are equal and opposite, and the other rows filled here
        // raise the ground by a tenth of row 5.
        s = k == 5 ? 1.0 : k == 7 ? -1.0 : 0.1;
      }
      for (int i = 0; i < 16; ++i)
        table[size_t(t * kWorldDisplacementTable1 + k * 16 + i)] =
            static_cast<int32_t>(std::trunc(-s * i * 3145728.0));
    }
  }
}

// A size of zero or less gives an empty vector without a read and leaves the verdict to the
// parser.
std::vector<uint8_t> ReadWorldFile(const char* dir, const char* name, const char* ext) {
  int size = FileSize(dir, name, ext);
  std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
  if (size > 0) FileRead(bytes.data(), dir, name, ext, size, 0);
  return bytes;
}

// Puts the bytes together in little-endian order, so the record needs no alignment and the host's
// byte order doesn't matter.
double GetDouble(const uint8_t* p) {
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= uint64_t(p[i]) << (8 * i);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// A double truncated toward zero into the 32-bit range; NaN gives 0.
int32_t TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  // The limits are tested before the cast because casting a double outside the integer's range is
  // undefined in C++.
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// The raised surface of an area at a point given relative to its cell centre:
// the highest box top over the point (z down, so the lowest value), 0 without.
int32_t AreaOffset(int32_t area, int64_t dx, int64_t dy) {
  const uint8_t* records = nullptr;
  int32_t count = 0;
  if (!g_hooks.areaBoxes || !g_hooks.areaBoxes(area, &records, &count) || !records) return 0;
  double offset = 0.0;
  double px = double(dx), py = double(dy);
  for (int32_t i = 0; i < count; ++i) {
    // Each record takes 48 bytes, six doubles; the one at offset 8 is not used.
    const uint8_t* r = records + size_t(i) * 48;
    double minX = GetDouble(r), minY = GetDouble(r + 16), maxX = GetDouble(r + 24);
    double top = GetDouble(r + 32), maxY = GetDouble(r + 40);
    // The comparisons are strict, so a point exactly on a box's edge is not over it. Tops of 300
    // and 500 over the same point give -500, and a top of zero or less changes nothing.
    if (minX < px && px < maxX && minY < py && py < maxY && -top < offset) offset = -top;
  }
  return TruncToInt(offset);
}

// Adds in 64 bits so that two large heights can't overflow; the division rounds toward zero, so -3
// and 0 give -1.
int32_t Half(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t(a) + b) / 2); }

}  // namespace

// Copies the table, so the caller's need not outlive the call; null takes all hooks out.
void WorldSetHooks(const WorldHooks* hooks) { g_hooks = hooks ? *hooks : WorldHooks{}; }
const WorldHooks& WorldGetHooks() { return g_hooks; }

// The order is fixed: WorldLoadFromBytes picks its parser by this index, and the damage message
// names the file by it.
const char* const kWorldFileExtensions[kWorldFileCount] = {".TRE", ".LAY", ".MAT", ".HPS", ".HMP"};

std::string WorldLoadFromBytes(const std::vector<uint8_t> (&files)[kWorldFileCount],
                               int* failedFile) {
  // Everything is parsed into this copy, so a damaged file leaves the current world as it was.
  WorldState next;
  BuildDisplacementTable(next.displacement);
  std::string why;
  int failed = 0;
  // Keeps only the first fault and the file it came from; later parsers still run, but their
  // complaints are dropped.
  auto check = [&](int file, std::string result) {
    if (why.empty() && !result.empty()) {
      why = std::move(result);
      failed = file;
    }
  };
  check(0, WorldParseTree(next.nodes, files[0].data(), files[0].size()));
  check(1, WorldParseLayers(next.layers, files[1].data(), files[1].size()));
  // Compares the layers' roots with the node count, which means something only once both files
  // have parsed. A bad root is charged to the layer file.
  if (why.empty()) check(1, WorldCheckRoots(next.layers, next.nodes.size()));
  check(2, WorldParseMaterials(next.materials, files[2].data(), files[2].size()));
  check(3, WorldParseCentre(next.centre, files[3].data(), files[3].size()));
  check(4, WorldParseHeightMap(next.map, files[4].data(), files[4].size()));
  if (failedFile) *failedFile = failed;
  if (!why.empty()) return why;

  for (int i = 0; i < kWorldLayers; ++i) {
    WorldLayer& l = next.layers[size_t(i)];
    l.x = 0;
    l.y = 0;
    // Layer positions are set here whatever the parser left: all at x and y 0, with layers 1 and
    // up 500000 units above the ground.
    l.z = i == 0 ? 0 : kUpperLayerZ;
  }
  // The texture doesn't come from these files. Carrying the pointer over keeps its reference
  // known, so that SceneTextureLoad or WorldRelease can drop it later.
  next.sceneTexture = g_world.sceneTexture;
  g_world = std::move(next);
  return {};
}

void WorldFilesLoad(const char* dir, const char* name) {
  if (g_hooks.workAreaClear) g_hooks.workAreaClear();
  std::vector<uint8_t> files[kWorldFileCount];
  for (int i = 0; i < kWorldFileCount; ++i)
    files[i] = ReadWorldFile(dir, name, kWorldFileExtensions[i]);
  int failed = 0;
  std::string why = WorldLoadFromBytes(files, &failed);
  if (!why.empty())
    FatalError(ErrorFormat("World file \"%s%s%s\" is damaged: %s", dir, name,
                           kWorldFileExtensions[failed], why.c_str())
                   .c_str(),
               kSource, __LINE__);
}

void WorldTreeFree() {
  g_world.nodes.clear();
  // clear() alone keeps the vector's memory. The empty vector is also what WorldIsLoaded and
  // WorldSampleAt take as no world.
  g_world.nodes.shrink_to_fit();
}

void WorldRelease() {
  WorldTreeFree();
  if (g_world.sceneTexture && g_hooks.textureUnref) g_hooks.textureUnref(g_world.sceneTexture);
  // Cleared so that a second release doesn't drop the same reference again.
  g_world.sceneTexture = nullptr;
}

bool WorldIsLoaded() { return !g_world.nodes.empty(); }

// Goes down one tree level per round, keeping the cell's centre, the point relative to it and the
// heights of the cell's four corners. Corners count round the cell: 0 is low x and high y, 1 high
// x and high y, 2 high x and low y, 3 low x and low y. A non-zero areaFlag also looks for raised
// boxes on the way.
void WorldSampleAt(WorldSample* result, int32_t x, int32_t y, int32_t layer, int32_t /*unused*/,
                   int32_t areaFlag) {
  WorldSample& r = *result;
  // Filled in first so that each early return below leaves a complete result.
  r = WorldSample{&kNoMaterial, 0, 0, 0, kWorldNoTerrain, kWorldNoTerrain};
  // Outside the four layers, and before a world is loaded, there is no terrain.
  if (g_world.nodes.empty() || layer < 0 || layer >= kWorldLayers) return;
  const WorldLayer& lay = g_world.layers[size_t(layer)];
  const int32_t* table = g_world.displacement.data();
  // Kind 3 starts two rows into the second table, so its code 5 reads row 7 and lowers the ground
  // where kind 2 reads row 5 and raises it.
  int tableBase = lay.kind == 2   ? kWorldDisplacementTable1
                  : lay.kind == 3 ? kWorldDisplacementTable1 + 32
                                  : 0;

  // Point relative to the cell centre, never zero (odd), so a side is always chosen.
  int64_t dx = (int64_t(x) - lay.x) | 1;
  int64_t dy = (int64_t(y) - lay.y) | 1;
  int64_t cx = 0, cy = 0;
  uint16_t ref = lay.root;
  int rotation = 0;
  int32_t corner[4] = {0, 0, 0, 0};
  int64_t half = kRootHalfSize;
  int32_t areaOffset = 0;
  const WorldNode* node = nullptr;

  // Codes 4 and up pick their own row, codes 0 and 1 the row numbered by the depth in the first
  // table, and 2 and 3 add nothing. The shift halves the effect at each level: code 15 in the
  // first table gives -47185920 >> 4 = -2949120 at depth 4.
  auto displace = [&](int code, int depth) -> int32_t {
    if (code >= 4) return table[tableBase + code * 16 + 15] >> depth;
    if (code <= 1) return table[depth * 16 + 15] >> depth;
    return 0;
  };

  for (int depth = 1; depth <= kWorldMaxDepth; ++depth) {
    half >>= 1;
    node = &g_world.nodes[size_t(WorldRefIndex(ref))];

    // Must run before the centre moves to the child, since the boxes are relative to this cell's
    // centre. The search goes on while the offset is 0, so a deeper area replaces one that raised
    // nothing at this point.
    if (areaFlag && areaOffset == 0 && WorldNodeArea(*node) != 0) {
      int32_t area = WorldNodeArea(*node);
      areaOffset = AreaOffset(area, dx, dy);
      r.area = area;
      r.areaX = static_cast<int32_t>(lay.x + cx);
      r.areaY = static_cast<int32_t>(lay.y + cy);
    }

    // The quadrant the point lies in, numbered like the corner the child shares with this cell.
    int kept = dx < 0 ? (dy < 0 ? 3 : 0) : (dy < 0 ? 2 : 1);
    int64_t sx = dx < 0 ? -half : half, sy = dy < 0 ? -half : half;
    cx += sx;
    cy += sy;
    // Takes the same step off the point as was added to the centre, so the two still add up to the
    // queried position.
    dx -= sx;
    dy -= sy;

    // The two edge midpoints next to the kept corner and the centre, from the old corners.
    int32_t old[4] = {corner[0], corner[1], corner[2], corner[3]};
    // Edge e joins corners e and e + 1. Its code sits in bits 4 to 19 of the node in unrotated
    // order, hence the added rotation: with rotation 1, edge 3 reads bits 4 to 7.
    auto edge = [&](int e) {
      int code = int(node->code >> (4 * (1 + ((rotation + e) & 3)))) & 0xF;
      return Half(old[e], old[(e + 1) & 3]) + displace(code, depth);
    };
    // The centre is the middle of one diagonal only, corners 1 and 3, whatever the rotation.
    int32_t centreValue = Half(old[1], old[3]) + displace(int(node->code & 0xF), depth);
    // The kept corner stays and the other three move in. For kept 0, corner 1 becomes the middle
    // of edge 0, corner 2 the centre and corner 3 the middle of edge 3.
    corner[(kept + 1) & 3] = edge(kept);
    corner[(kept + 2) & 3] = centreValue;
    corner[(kept + 3) & 3] = edge((kept + 3) & 3);

    // At this depth the ground layer takes its corners from the height map, so the heights worked
    // out above it count only where the map has no cell.
    if (layer == 0 && depth == kWorldMapDepth && !g_world.map.empty()) {
      int64_t minX = int64_t(g_world.centre[0]) - kWorldHalfExtent;
      int64_t maxY = int64_t(g_world.centre[1]) + kWorldHalfExtent;
      // A point 300000 units from the map's low x edge falls in column 300000 >> 17 = 2. Rows
      // count down from the high y edge.
      int64_t mx = ((int64_t(x) | 1) - minX) >> kMapCellShift;
      int64_t my = (maxY - (int64_t(y) | 1)) >> kMapCellShift;
      // Listed in the order of corner[], so index i means the same corner in both.
      const int64_t cellX[4] = {mx, mx + 1, mx + 1, mx};
      const int64_t cellY[4] = {my, my, my + 1, my + 1};
      for (int i = 0; i < 4; ++i) {
        if (cellX[i] < 0 || cellX[i] >= kWorldMapSize || cellY[i] < 0 ||
            cellY[i] >= kWorldMapSize)
          continue;
        uint8_t v = g_world.map[size_t(cellY[i] * kWorldMapSize + cellX[i])];
        // Only the low seven bits are height, in steps of 4096 upwards: 0x85 gives 5 and so
        // -20480.
        corner[i] = -int32_t(v & 0x7F) * 4096;
      }
    }

    uint16_t child = node->child[(rotation + kept) & 3];
    // Index 0 marks an empty child. The heights keep their no-terrain value, but an area found
    // further up stays in the result.
    if (WorldRefIndex(child) == 0) return;  // no terrain here
    // Rotations add up modulo 4 in the top two bits.
    ref = static_cast<uint16_t>(child + (rotation << 14));
    // A rotation of 3 with a child's 2 gives 1, as the carry is lost in the 16-bit cast.
    rotation = WorldRefRotation(ref);
  }

  r.material = &g_world.materials[size_t(WorldNodeMaterial(*node))];
  // The height is that of corner 0 of the last cell, without interpolation towards the point.
  r.height = static_cast<int32_t>(int64_t(corner[0]) + lay.z);
  r.upperHeight = static_cast<int32_t>(int64_t(r.height) + areaOffset);
}

// Passes no area flag, so raised boxes don't count in this height or in WorldLineOfSight.
int32_t WorldHeightAt(int32_t x, int32_t y, int32_t layer) {
  WorldSample s;
  WorldSampleAt(&s, x, y, layer, 0, 0);
  return s.height;
}

bool WorldLineOfSight(const Vec& a, const Vec& b) {
  // From the lower point (larger z) towards the higher one.
  const Vec& from = b.z > a.z ? b : a;
  const Vec& to = b.z > a.z ? a : b;
  Vec d;
  VecSub(d, to, from);
  // About one step per 50000 units: a length of 120000 gives 2.4 + 1, cut to 3 steps and so 4
  // samples. The added 1 keeps n from being 0 when both points coincide, and beyond the cap of 100
  // the steps grow longer.
  double steps = 2e-05 * VecLength(d) + 1.0;
  int n = steps < 100.0 ? static_cast<int>(steps) : 100;
  Vec step = d;
  VecScale(step, 1.0 / n);
  Vec p = from;
  for (int i = 0; i <= n; ++i) {
    // Ground with a smaller z than the point is above it and blocks the view; equal heights don't.
    // Both end points are tested too.
    if (WorldHeightAt(TruncToInt(p.x), TruncToInt(p.y), 0) < p.z) return false;
    VecAdd(p, p, step);
  }
  return true;
}

const WorldLayer& WorldLayerGet(int layer) {
  // An index out of range gives layer 0, while WorldMaterialGet answers one with the empty
  // material.
  return g_world.layers[size_t(layer >= 0 && layer < kWorldLayers ? layer : 0)];
}
const std::vector<WorldNode>& WorldNodes() { return g_world.nodes; }
const WorldMaterial& WorldMaterialGet(int index) {
  return index >= 0 && index < kWorldMaterials ? g_world.materials[size_t(index)] : kNoMaterial;
}
const std::array<int32_t, 3>& WorldCentre() { return g_world.centre; }
const std::vector<uint8_t>& WorldHeightMap() { return g_world.map; }
const std::array<int32_t, kWorldDisplacementEntries>& WorldDisplacementTable() {
  return g_world.displacement;
}

// ---- scene ----

namespace {

void PutLe32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(u >> (8 * i));
}

// The light setting a command writes, or null when no renderer takes them (the
// arguments are still read, so the script is checked all the same).
uint8_t* LightSettingFor(int32_t index, const char* cursor) {
  if (!g_hooks.lightSetting) return nullptr;
  uint8_t* light = g_hooks.lightSetting(index);
  // The index comes from the script: one that names no setting must not be written through.
  ScriptError(light != nullptr, "Light setting index out of range", cursor);
  return light;
}

int32_t SetGradient(Script* s, ScriptSymbol*, const char*& cursor) {
  // Kept from before the read so that an index error points at the argument itself.
  const char* at = cursor;
  int32_t index = ScriptReadInt(s, cursor);
  uint8_t* light = LightSettingFor(index, at);
  for (int i = 0; i < 768; ++i) {
    int32_t v = ScriptReadInt(s, cursor);
    // Only the low byte is kept, so 256 is stored as 0.
    if (light) light[i] = static_cast<uint8_t>(v);
  }
  return 0;
}

// Where CreateLightSetting's arguments go, after the gradient (the writer
// below takes them from the same places).
constexpr int kFirstInts[3] = {31, 35, 27};
constexpr int kBytes[27] = {12, 13, 14, 0,  1,  2,  6,  7,  8,  3,  4,  5,  9,  10,
                            11, 15, 16, 17, 21, 22, 23, 18, 19, 20, 24, 25, 26};
// These integers and those of kFirstInts fill offsets 27 to 66 without gaps, so most are unaligned
// and are written byte by byte. A whole setting is 768 + 67 = 835 bytes.
constexpr int kLastInts[7] = {39, 43, 47, 51, 55, 59, 63};

int32_t GetLe32(const uint8_t* p) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= uint32_t(p[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// Light settings the scene script running gave.
int32_t g_lightSettingsRead = 0;

int32_t CreateLightSetting(Script* s, ScriptSymbol*, const char*& cursor) {
  // Counted even when no renderer takes the setting, so that SceneLoad's check depends on the
  // script alone.
  ++g_lightSettingsRead;
  const char* at = cursor;
  int32_t index = ScriptReadInt(s, cursor);
  uint8_t* light = LightSettingFor(index, at);
  uint8_t* rest = light ? light + 768 : nullptr;
  for (int off : kFirstInts) {
    int32_t v = ScriptReadInt(s, cursor);
    if (rest) PutLe32(rest + off, v);
  }
  for (int off : kBytes) {
    int32_t v = ScriptReadInt(s, cursor);
    if (rest) rest[off] = static_cast<uint8_t>(v);
  }
  for (int off : kLastInts) {
    int32_t v = ScriptReadInt(s, cursor);
    if (rest) PutLe32(rest + off, v);
  }
  return 0;
}

void TerrainTaskDestroy(Task*) { WorldRelease(); }

}  // namespace

// The reverse of the two commands: it walks the same offset tables in the same order, so running
// the text gives back the same bytes. The setting must hold the gradient and the 67 bytes after
// it.
std::string SceneScriptText(int32_t index, const uint8_t* setting) {
  std::string out = "SetGradient(" + std::to_string(index);
  for (int i = 0; i < 768; ++i) {
    out += i % 24 == 0 ? ",\n " : ",";
    out += std::to_string(setting[i]);
  }
  out += ");\nCreateLightSetting(" + std::to_string(index);
  const uint8_t* rest = setting + 768;
  for (int off : kFirstInts) out += ", " + std::to_string(GetLe32(rest + off));
  for (int i = 0; i < 27; ++i) out += (i % 3 == 0 ? ",  " : ", ") + std::to_string(rest[kBytes[i]]);
  for (int off : kLastInts) out += ", " + std::to_string(GetLe32(rest + off));
  out += ");\n";
  return out;
}

void SceneScriptRun(Script* script) {
  ScriptAddCommand(script, "SetGradient", &SetGradient);
  ScriptAddCommand(script, "CreateLightSetting", &CreateLightSetting);
  ScriptRun(script);
}

void* WorldSceneTexture() { return g_world.sceneTexture; }

void SceneTextureLoad(const char* dir, const char* name) {
  if (!g_hooks.textureFindOrAdd) return;
  // The new reference is taken before the old one is dropped, so reloading the same names never
  // lets the block's count touch 0.
  void* block = g_hooks.textureFindOrAdd(dir, name);
  // A reload replaces the block; the old reference is dropped, not leaked.
  if (g_world.sceneTexture && g_hooks.textureUnref) g_hooks.textureUnref(g_world.sceneTexture);
  g_world.sceneTexture = block;
  // The terrain draws page (tile word & 0x1FFF) >> 7 of the scene's pages:
  // the texture file must hold the last one a cell names.
  int32_t pages = 0;
  // Page numbers start at 0, hence the 1 added: a tile word of 300 lies on page 300 >> 7 = 2 and
  // needs three pages. Without nodes the count stays 0 and no need is declared.
  for (const WorldNode& n : g_world.nodes)
    pages = std::max<int32_t>(pages, ((n.spare & 0x1FFF) >> 7) + 1);
  if (block && pages && g_hooks.textureNeedPages) g_hooks.textureNeedPages(block, pages);
}

void SceneLoad(Task* parent, int32_t loadWorld, int32_t loadScene) {
  int32_t scenario = g_hooks.currentScenario ? g_hooks.currentScenario() : 0;
  char dir[24];
  // Scenario 3 gives "S3\", the directory part that the loaders put straight before the file name.
  std::snprintf(dir, sizeof dir, "%s%d\\", "S", scenario);
  if (loadWorld) WorldFilesLoad(dir, "SCENE");
  if (!loadScene) return;
  SceneTextureLoad(dir, "SCENE");
  if (g_hooks.skyInit) TaskCreate(parent, g_hooks.skyInit, 5000, 0x3FFFFF9C);
  if (g_hooks.starsInit) TaskCreate(parent, g_hooks.starsInit, 5000, 0x3FFFFF83);
  if (g_hooks.sceneInit) TaskCreate(parent, g_hooks.sceneInit, 5000, 0x3FFFFF38);
  if (g_hooks.paletteFlagsReset) g_hooks.paletteFlagsReset();
  if (g_hooks.paletteLoad128) {
    g_hooks.paletteLoad128(0, dir, "SCENE");
    g_hooks.paletteLoad128(1, "FIXED\\", "PALETTE");
    g_hooks.paletteLoad128(2, dir, "PALETTE");
  }
  Script* script = ScriptOpen(dir, 25, "SCENE", ".SD");
  // The count is global and would otherwise still hold the settings of an earlier scene.
  g_lightSettingsRead = 0;
  SceneScriptRun(script);
  // Copied because the message below needs the path after the script is closed.
  const std::string path = script->path;
  ScriptClose(script);
  // Without a light setting every hour's light is black: the whole world
  // would draw black with no word why.
  if (g_lightSettingsRead == 0)
    FatalError(ErrorFormat("\"%s\" defines no light settings", path.c_str()).c_str(), kSource,
               __LINE__);
}

void TerrainTaskInit(Task* task) {
  task->draw = g_hooks.terrainDraw;
  // Ties the world's life to this task: destroying it frees the tree and drops the scene texture.
  task->destroy = &TerrainTaskDestroy;
  if (g_hooks.shadeTableBuild) g_hooks.shadeTableBuild();
}
