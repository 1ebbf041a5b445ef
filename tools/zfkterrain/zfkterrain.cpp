// zfkterrain: asks a scenario's terrain what zfk would ask it.
//
//   zfkterrain [-d DIR] [-s SCENARIO] height X Y [LAYER]
//   zfkterrain [-d DIR] [-s SCENARIO] los X1 Y1 Z1 X2 Y2 Z2
//
// Coordinates are world units (cm), z pointing down. DIR holds "S<n>\SCENE.*"
// (default: the current directory); a damaged world file is refused.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "0file/0file.h"
#include "0math/0math.h"
#include "2world/2world.h"
#include "3terrain/3terrain.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Returns 2, which keeps a badly formed command line apart from the 1 that Mesh returns for an
// unsuitable layer.
int Usage() {
  std::fprintf(stderr,
               "usage: zfkterrain [-d DIR] [-s SCENARIO] height X Y [LAYER]\n"
               "       zfkterrain [-d DIR] [-s SCENARIO] los X1 Y1 Z1 X2 Y2 Z2\n"
               "       zfkterrain [-d DIR] [-s SCENARIO] mesh X Y Z\n");
  return 2;
}

// The whole text must be a number: "12x" stops short of the end and empty text leaves end at the
// start, so both fail. errno is cleared first because strtod sets it on a range error but never
// resets it.
bool Number(const char* text, double& out) {
  char* end = nullptr;
  errno = 0;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == 0;
}

// Parses in 64 bits and then checks the range, so 2147483648 is refused instead of wrapping. out
// is written only on success, which lets callers preset a default.
bool Int32(const char* text, int32_t& out) {
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  out = int32_t(v);
  return true;
}

// One frame of the terrain mesh from a camera looking north (+y), level, at
// 640 x 480 and detail 256, with the counts and how far the finished
// (not morphing) vertices lie from the world's own heights.
int Mesh(const int32_t cam[3]) {
  const WorldLayer& layer = WorldLayerGet(0);
  if (layer.kind < 1 || layer.kind > 4) {
    std::fprintf(stderr, "zfkterrain: layer 0 has kind %d; the terrain mesh takes modes 1 to 4\n",
                 layer.kind);
    return 1;
  }
  std::vector<TerrainCell> cells;
  // The order of the nodes must be kept, since child values are positions in this list. Only the
  // low byte of areaMaterial is passed on: 0x0305 becomes 5.
  for (const WorldNode& n : WorldNodes())
    cells.push_back({n.code, {n.child[0], n.child[1], n.child[2], n.child[3]},
                     uint16_t(n.areaMaterial & 0xFF), n.spare});
  std::vector<TerrainVertex> pool(kTerrainPoolSize);
  std::vector<uint16_t> hash(kTerrainHashSlots);
  BucketsReset();
  // This assignment wipes every field, so it has to come before the pool, hash and view are set.
  // Terrain then points into the two local vectors, which must not be resized before the frame is
  // drawn.
  Terrain = TerrainState{};
  Terrain.pool = pool.data();
  Terrain.hash = hash.data();
  TerrainView& v = Terrain.view;
  v.width = 640, v.height = 480, v.centreX = 320, v.centreY = 240;
  // The scale and the tangents belong together: 320 / 320 gives 1.0 across and 240 / 320 gives
  // 0.75 down. A new picture size needs all of them changed.
  v.scaleX = v.scaleY = 320;
  v.tanX = 1.0f, v.tanY = 0.75f;
  // Read by rows: +x, then -z, which is up because z points down, then +y, the direction of view.
  const float r[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
  for (int k = 0; k < 9; ++k) v.rotation[k] = r[k];
  const double light[3] = {0.3, 0.4, -1.0};
  TerrainLightTableBuild(light);
  TerrainShadeTableBuild();
  const auto& table = WorldDisplacementTable();
  for (int k = 0; k < kTerrainDisplacementEntries && k < int(table.size()); ++k)
    TerrainDisplacement[k] = table[size_t(k)];
  TerrainWorld w{};
  w.cells = cells.data();
  w.cellCount = int32_t(cells.size());
  w.area = {layer.root, layer.kind, layer.x, layer.y, layer.z};
  // An empty vector's data() need not be null, so the lack of a height map is passed on
  // explicitly.
  w.heightMap = WorldHeightMap().empty() ? nullptr : WorldHeightMap().data();
  w.mapMinX = WorldCentre()[0] - kWorldHalfExtent;
  w.mapMaxY = WorldCentre()[1] + kWorldHalfExtent;
  w.cameraX = cam[0], w.cameraY = cam[1], w.cameraZ = cam[2];
  TerrainFrameStats s = TerrainDrawFrame(w, 0, 256, 0);
  std::printf("vertices %d quads %d fillers %d deepest %d dropped %d near %d\n", s.vertices,
              s.quads, s.fillers, s.deepest, s.dropped, s.nearDropped);
  int64_t worst = 0;
  int32_t checked = 0;
  // Vertices are counted from 1, so slot 0 is skipped and the last index is s.vertices itself.
  for (int32_t k = 1; k <= s.vertices; ++k) {
    const TerrainVertex& t = pool[size_t(k)];
    if (t.code & 0xC000) continue;
    // Pool positions are relative to the camera. The sums are made in 64 bits because two 32-bit
    // values can overflow, and points that WorldHeightAt could not take are passed over.
    const int64_t x = int64_t(t.x) + cam[0], y = int64_t(t.y) + cam[1];
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) continue;
    const int32_t h = WorldHeightAt(int32_t(x), int32_t(y), 0);
    if (h == kWorldNoTerrain) continue;
    worst = std::max<int64_t>(worst, std::llabs(int64_t(t.z) + cam[2] - h));
    ++checked;
  }
  // With no vertex checked the difference prints as 0, so it means something only beside the
  // count.
  std::printf("finished vertices %d, largest height difference %lld\n", checked, (long long)worst);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int32_t scenario = 0;
  int i = 1;
  // Options come in pairs and end at the first word without a dash, so negative coordinates after
  // the command are not taken for options. An option lacking its value falls through to the usage
  // text.
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (std::strcmp(argv[i], "-d") == 0) {
      dir = argv[i + 1];
    } else if (std::strcmp(argv[i], "-s") != 0 || !Int32(argv[i + 1], scenario) || scenario < 0) {
      return Usage();
    }
  }
  if (i >= argc) return Usage();
  std::string command = argv[i++];
  int rest = argc - i;

  // An empty directory must stay empty, since adding the slash would turn it into the root.
  SetSearchPath(dir.empty() ? "" : (dir + "/").c_str());
  std::string scenarioDir = "S" + std::to_string(scenario) + "\\";
  WorldFilesLoad(scenarioDir.c_str(), "SCENE");

  if (command == "height" && (rest == 2 || rest == 3)) {
    int32_t x, y, layer = 0;
    if (!Int32(argv[i], x) || !Int32(argv[i + 1], y) || (rest == 3 && !Int32(argv[i + 2], layer)))
      return Usage();
    WorldSample s;
    WorldSampleAt(&s, x, y, layer, 0, 1);
    // A point without terrain is a valid answer, so the exit status is still 0.
    if (s.height == kWorldNoTerrain) {
      std::printf("x %d y %d layer %d: no terrain (height %d)\n", x, y, layer, s.height);
      return 0;
    }
    // The sample holds a pointer into the material table, so its distance from entry 0 is the
    // material's index.
    int material = int(s.material - &WorldMaterialGet(0));
    // The metres are negated because z points down: height -1250 prints as 12.50 m above zero.
    std::printf("x %d y %d layer %d: height %d (%.2f m above zero) material %d kind %d\n", x, y,
                layer, s.height, -s.height / 100.0, material, s.material->bytes[0]);
    if (s.upperHeight != s.height)
      std::printf("raised surface of area %d: height %d\n", s.area, s.upperHeight);
    return 0;
  }
  if (command == "los" && rest == 6) {
    double v[6];
    for (int k = 0; k < 6; ++k)
      if (!Number(argv[i + k], v[k])) return Usage();
    Vec a{v[0], v[1], v[2]}, b{v[3], v[4], v[5]};
    bool clear = WorldLineOfSight(a, b);
    std::printf("line of sight from (%.0f, %.0f, %.0f) to (%.0f, %.0f, %.0f): %s\n", a.x, a.y, a.z,
                b.x, b.y, b.z, clear ? "clear" : "blocked");
    return 0;
  }
  // The camera is read as whole units, unlike the points of "los", which may have decimals.
  if (command == "mesh" && rest == 3) {
    int32_t cam[3];
    for (int k = 0; k < 3; ++k)
      if (!Int32(argv[i + k], cam[k])) return Usage();
    return Mesh(cam);
  }
  return Usage();
}
