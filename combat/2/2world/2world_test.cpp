#include "2world/2world.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "0script/0script.h"
#include "2world/2worldfile.h"

namespace fs = std::filesystem;

namespace {

// Node codes: every nibble 2 means "no displacement".
constexpr uint32_t kFlatCode = 0x22222;

WorldNode Node(uint32_t code, uint16_t c0, uint16_t c1, uint16_t c2, uint16_t c3,
               int material = 0, int area = 0) {
  WorldNode n{};
  n.code = code;
  n.child[0] = c0;
  n.child[1] = c1;
  n.child[2] = c2;
  n.child[3] = c3;
  n.areaMaterial = uint16_t((material << 8) | area);
  return n;
}

WorldNode SelfNode(uint16_t self, int material = 0) {
  return Node(kFlatCode, self, self, self, self, material);
}

// A world in memory that the test writes as "S0\SCENE.*" and loads.
struct WorldFixture {
  std::vector<WorldNode> nodes;
  std::array<WorldLayer, kWorldLayers> layers{};
  std::array<WorldMaterial, kWorldMaterials> materials{};
  std::array<int32_t, 3> centre{};
  std::vector<uint8_t> map = std::vector<uint8_t>(kWorldMapBytes, 0);

  WorldFixture() {
    for (int i = 0; i < kWorldMaterials; ++i) materials[size_t(i)].bytes = {uint8_t(i), 1, 2, 3, 4, 5};
  }
  void SetMap(int col, int row, uint8_t v) { map[size_t(row * kWorldMapSize + col)] = v; }
};

class World : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zfk_world_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "S0");
    SetSearchPath((dir_.string() + "/").c_str());
    WorldSetHooks(nullptr);
    WorldRelease();
  }
  void TearDown() override {
    WorldRelease();
    WorldSetHooks(nullptr);
    SetSearchPath("");
    fs::remove_all(dir_);
  }

  void WriteFile(const std::string& ext, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / "S0" / ("SCENE" + ext), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void Write(const WorldFixture& w) {
    WriteFile(".TRE", WorldWriteTree(w.nodes));
    WriteFile(".LAY", WorldWriteLayers(w.layers));
    WriteFile(".MAT", WorldWriteMaterials(w.materials));
    WriteFile(".HPS", WorldWriteCentre(w.centre));
    WriteFile(".HMP", WorldWriteHeightMap(w.map));
  }
  void Load(const WorldFixture& w) {
    Write(w);
    WorldFilesLoad("S0\\", "SCENE");
  }

  fs::path dir_;
};

// Flat terrain everywhere: node 0 the root, node 1 refers to itself.
WorldFixture FlatWorld() {
  WorldFixture w;
  w.nodes = {Node(kFlatCode, 1, 1, 1, 1), SelfNode(1)};
  return w;
}

TEST_F(World, DisplacementTableRows) {
  Load(FlatWorld());
  const auto& t = WorldDisplacementTable();
  struct Case {
    int entry;
    int32_t value;
  } cases[] = {
      {0 * 16 + 15, 0},                                  // rows 0-3 are zero
      {3 * 16 + 15, 0},
      {4 * 16 + 15, 56623104},                           // s = -1.2
      {10 * 16 + 15, 0},                                 // s = 0
      {15 * 16 + 15, -47185920},                         // s = 1.0
      {15 * 16 + 1, -3145728},
      {kWorldDisplacementTable1 + 5 * 16 + 15, -47185920},  // s = 1.0
      {kWorldDisplacementTable1 + 7 * 16 + 15, 47185920},   // s = -1.0
      {kWorldDisplacementTable1 + 6 * 16 + 15, -4718592},   // s = 0.1
      {kWorldDisplacementTable1 + 3 * 16 + 15, 0},
      {16 * 16 + 15, 0},  // past table 0
      {kWorldDisplacementTable1 + 17 * 16 + 15, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(t[size_t(c.entry)], c.value) << "entry " << c.entry;
}

TEST_F(World, FlatHeightMapGivesFlatTerrain) {
  WorldFixture w = FlatWorld();
  std::fill(w.map.begin(), w.map.end(), uint8_t(0x80 | 10));  // bit 7 is not height
  Load(w);
  for (int32_t p : {-16000000, -123457, 0, 1, 999999, 16000000}) {
    EXPECT_EQ(WorldHeightAt(p, p / 3, 0), -40960) << p;
  }
  // Upper layers do not take the height map and sit 500000 higher.
  EXPECT_EQ(WorldHeightAt(5, 5, 1), -500000);
}

TEST_F(World, HeightMapGridPointAndEdgeMidpoint) {
  WorldFixture w = FlatWorld();
  w.centre = {0, 0, 0};
  // Grid point (130, 120) lies at x = -2^24 + 130 * 2^17, y = 2^24 - 120 * 2^17.
  w.SetMap(130, 120, 100);
  Load(w);
  int32_t gx = -kWorldHalfExtent + 130 * 131072, gy = kWorldHalfExtent - 120 * 131072;
  EXPECT_EQ(WorldHeightAt(gx, gy - 2, 0), -409600);
  EXPECT_EQ(WorldHeightAt(gx + 65536, gy - 2, 0), -204800);  // half way to a zero neighbour
  EXPECT_EQ(WorldHeightAt(gx + 3 * 131072, gy - 2, 0), 0);
}

TEST_F(World, CornersOutsideTheMapKeepTheirValues) {
  WorldFixture w = FlatWorld();
  std::fill(w.map.begin(), w.map.end(), uint8_t(10));
  Load(w);
  // Far outside the map the tree's own (flat, zero) corners stand.
  EXPECT_EQ(WorldHeightAt(100000000, 100000000, 0), 0);
}

TEST_F(World, MissingChildIsNoTerrain) {
  WorldFixture w;
  // Root: only the (+x, +y) quadrant (slot 1) has terrain.
  w.nodes = {Node(kFlatCode, 0, 1, 0, 0), SelfNode(1)};
  Load(w);
  EXPECT_EQ(WorldHeightAt(1000, 1000, 0), 0);
  EXPECT_EQ(WorldHeightAt(-1000, 1000, 0), kWorldNoTerrain);
  WorldSample s;
  WorldSampleAt(&s, -1000, -1000, 0, 0, 1);
  EXPECT_EQ(s.height, kWorldNoTerrain);
  EXPECT_EQ(s.upperHeight, kWorldNoTerrain);
  ASSERT_NE(s.material, nullptr);  // callers may read it without a check
}

TEST_F(World, NoWorldAndBadLayerAnswerNoTerrain) {
  EXPECT_FALSE(WorldIsLoaded());
  EXPECT_EQ(WorldHeightAt(0, 0, 0), kWorldNoTerrain);
  Load(FlatWorld());
  EXPECT_EQ(WorldHeightAt(0, 0, 4), kWorldNoTerrain);
  EXPECT_EQ(WorldHeightAt(0, 0, -1), kWorldNoTerrain);
  WorldTreeFree();
  EXPECT_EQ(WorldHeightAt(0, 0, 0), kWorldNoTerrain);
}

// The root's centre code on layer 1, at depth 1, seen from a point next to the
// root's centre: the displaced centre is carried down nearly unchanged.
TEST_F(World, CentreDisplacementByLayerKindAndCode) {
  struct Case {
    uint16_t kind;
    int code;
    int32_t centre;
  } cases[] = {
      {0, 15, -23592960}, {0, 4, 28311552}, {0, 10, 0}, {0, 2, 0}, {0, 3, 0},
      {0, 0, 0},  // codes 0 and 1 use row = depth: row 1 is zero
      {2, 5, -23592960}, {2, 7, 23592960}, {2, 12, -2359296},
      {3, 5, 23592960},  // kind 3 reads two rows further: row 7
      {3, 14, 0},        // past the end of the table
  };
  for (const Case& c : cases) {
    WorldFixture w;
    w.nodes = {Node(0x22220u | uint32_t(c.code), 1, 1, 1, 1), SelfNode(1)};
    w.layers[1].kind = c.kind;
    Load(w);
    int32_t h = WorldHeightAt(1, 1, 1);
    EXPECT_NEAR(h, -500000 + c.centre, 3) << "kind " << c.kind << " code " << c.code;
  }
}

TEST_F(World, ChildRotationChoosesTheSlotAndAddsUp) {
  WorldFixture w;
  // Node 1 is reached with rotation 1, so slot (1 + kept corner) mod 4 is taken:
  // only quadrant (-x, -y) (corner 3) reaches slot 0.
  w.nodes = {Node(kFlatCode, 1 | 1 << 14, 1 | 1 << 14, 1 | 1 << 14, 1 | 1 << 14),
             Node(kFlatCode, 2, 0, 0, 0), SelfNode(2)};
  Load(w);
  int32_t q = -(1 << 26);
  EXPECT_EQ(WorldHeightAt(q - 5, q - 5, 1), -500000);
  EXPECT_EQ(WorldHeightAt(q + 5, q - 5, 1), kWorldNoTerrain);
  EXPECT_EQ(WorldHeightAt(q - 5, q + 5, 1), kWorldNoTerrain);
}

TEST_F(World, MaterialOfTheLastNode) {
  WorldFixture w;
  w.materials[7].bytes = {1, 80, 80, 80, 0, 0};
  // (+x, +y) is runway (material 7), the rest grass (material 0).
  w.nodes = {Node(kFlatCode, 1, 2, 1, 1), SelfNode(1, 0), SelfNode(2, 7)};
  Load(w);
  WorldSample s;
  WorldSampleAt(&s, 500, 500, 0, 0, 0);
  EXPECT_EQ(s.material, &WorldMaterialGet(7));
  EXPECT_EQ(s.material->bytes[1], 80);
  WorldSampleAt(&s, -500, 500, 0, 0, 0);
  EXPECT_EQ(s.material, &WorldMaterialGet(0));
}

const std::vector<uint8_t>* g_boxes = nullptr;
bool Boxes(int32_t area, const uint8_t** records, int32_t* count) {
  if (area != 3 || !g_boxes) return false;
  *records = g_boxes->data();
  *count = int32_t(g_boxes->size() / 48);
  return true;
}
void AddBox(std::vector<uint8_t>& out, double minX, double minY, double maxX, double top,
            double maxY) {
  for (double d : {minX, 0.0, minY, maxX, top, maxY}) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(bits >> (8 * i)));
  }
}

TEST_F(World, AreaRaisedSurfaceTakesTheHighestBox) {
  std::vector<uint8_t> boxes;
  // Relative to the cell centre of the area's node (the root: centre 0, 0).
  AddBox(boxes, -1000, -1000, 1000, 300.7, 1000);
  AddBox(boxes, 0, 0, 500, 800, 500);
  g_boxes = &boxes;
  WorldHooks hooks{};
  hooks.areaBoxes = &Boxes;
  WorldSetHooks(&hooks);
  WorldFixture w;
  w.nodes = {Node(kFlatCode, 1, 1, 1, 1, 0, 3), SelfNode(1)};
  Load(w);

  WorldSample s;
  WorldSampleAt(&s, 100, 100, 0, 0, 1);  // inside both: the higher top wins
  EXPECT_EQ(s.height, 0);
  EXPECT_EQ(s.upperHeight, -800);
  EXPECT_EQ(s.area, 3);
  EXPECT_EQ(s.areaX, 0);
  EXPECT_EQ(s.areaY, 0);
  WorldSampleAt(&s, -100, 100, 0, 0, 1);  // first box only; truncated
  EXPECT_EQ(s.upperHeight, -300);
  WorldSampleAt(&s, 5000, 100, 0, 0, 1);  // outside every box
  EXPECT_EQ(s.upperHeight, 0);
  WorldSampleAt(&s, 100, 100, 0, 0, 0);  // without the area flag
  EXPECT_EQ(s.upperHeight, 0);
  EXPECT_EQ(s.area, 0);
  g_boxes = nullptr;
}

TEST_F(World, LineOfSightOverAMountain) {
  WorldFixture w = FlatWorld();
  // A peak of 127 x 4096 = 5.2 km at grid point (128, 128): the world's centre.
  w.SetMap(128, 128, 127);
  Load(w);
  Vec west{-400000, -2, -1000}, east{400000, -2, -1000};
  EXPECT_FALSE(WorldLineOfSight(west, east));
  EXPECT_FALSE(WorldLineOfSight(east, west));
  Vec westHigh{-400000, -2, -600000}, eastHigh{400000, -2, -600000};
  EXPECT_TRUE(WorldLineOfSight(westHigh, eastHigh));
  // Away from the peak the flat ground hides nothing.
  Vec a{-400000, 3000000, -1000}, b{400000, 3000000, -1000};
  EXPECT_TRUE(WorldLineOfSight(a, b));
  // A point below the ground never sees anything.
  Vec under{0, 3000000, 10};
  EXPECT_FALSE(WorldLineOfSight(under, a));
  // Beyond the 32-bit range the points are clamped, not undefined.
  Vec far{1e12, -1e12, -1000};
  EXPECT_TRUE(WorldLineOfSight(far, a));
}

TEST_F(World, LineOfSightOverMissingTerrainIsClear) {
  WorldFixture w;
  w.nodes = {Node(kFlatCode, 0, 1, 0, 0), SelfNode(1)};
  Load(w);
  Vec a{-5000, -5000, 100}, b{-9000, -9000, 100};  // below z 0, but no terrain there
  EXPECT_TRUE(WorldLineOfSight(a, b));
}

TEST_F(World, LoadResetsLayerOriginsAndOffsets) {
  WorldFixture w = FlatWorld();
  for (int i = 0; i < kWorldLayers; ++i) w.layers[size_t(i)] = {0, 0, 1000, 2000, 3000, {}};
  Load(w);
  for (int i = 0; i < kWorldLayers; ++i) {
    EXPECT_EQ(WorldLayerGet(i).x, 0);
    EXPECT_EQ(WorldLayerGet(i).y, 0);
    EXPECT_EQ(WorldLayerGet(i).z, i == 0 ? 0 : -500000);
  }
}

TEST_F(World, WritersAndReadersRoundTrip) {
  WorldFixture w = FlatWorld();
  w.nodes.push_back(Node(0x12345678, 0x4001, 0x8002, 0xC001, 1, 63, 255));
  w.layers[2] = {0x4001, 3, -7, 8, -9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  w.centre = {-1, 2, -3};
  std::vector<WorldNode> nodes;
  auto tre = WorldWriteTree(w.nodes);
  ASSERT_EQ(tre.size(), w.nodes.size() * 16);
  ASSERT_EQ(WorldParseTree(nodes, tre.data(), tre.size()), "");
  EXPECT_EQ(nodes.back().code, 0x12345678u);
  EXPECT_EQ(nodes.back().child[2], 0xC001);
  EXPECT_EQ(WorldNodeMaterial(nodes.back()), 63);
  EXPECT_EQ(WorldNodeArea(nodes.back()), 255);
  std::array<WorldLayer, kWorldLayers> layers;
  auto lay = WorldWriteLayers(w.layers);
  ASSERT_EQ(WorldParseLayers(layers, lay.data(), lay.size()), "");
  EXPECT_EQ(layers[2].root, 0x4001);
  EXPECT_EQ(layers[2].z, -9);
  EXPECT_EQ(layers[2].spare[11], 12);
  std::array<int32_t, 3> centre;
  auto hps = WorldWriteCentre(w.centre);
  ASSERT_EQ(WorldParseCentre(centre, hps.data(), hps.size()), "");
  EXPECT_EQ(centre, w.centre);
  auto hmp = WorldWriteHeightMap(w.map);
  EXPECT_EQ(hmp.size(), kWorldMapFileBytes);
}

TEST_F(World, DamagedFilesAreRefusedNamingTheFile) {
  struct Case {
    const char* ext;
    std::vector<uint8_t> bytes;
    const char* says;
  };
  WorldFixture good = FlatWorld();
  std::vector<uint8_t> tre = WorldWriteTree(good.nodes);
  std::vector<uint8_t> badRef = tre;
  badRef[4] = 9;  // node 0, child 0 -> node 9 of 2
  std::array<WorldLayer, kWorldLayers> badRoots{};
  badRoots[3].root = 5;
  std::vector<Case> cases = {
      {".TRE", {}, "no nodes"},
      {".TRE", std::vector<uint8_t>(tre.begin(), tre.end() - 3), "not a whole number"},
      {".TRE", badRef, "node 0 refers to node 9 of 2"},
      {".LAY", std::vector<uint8_t>(111, 0), "111 bytes instead of 112"},
      {".LAY", WorldWriteLayers(badRoots), "layer 3 starts at node 5 of 2"},
      {".MAT", std::vector<uint8_t>(385, 0), "385 bytes instead of 384"},
      {".HPS", std::vector<uint8_t>(8, 0), "8 bytes instead of 12"},
      {".HMP", std::vector<uint8_t>(kWorldMapFileBytes - 1, 0), "fewer than"},
  };
  for (const Case& c : cases) {
    Write(good);
    WriteFile(c.ext, c.bytes);
    FatalCatcher catcher;
    try {
      WorldFilesLoad("S0\\", "SCENE");
      ADD_FAILURE() << c.ext << " was not refused";
    } catch (const FatalCaught& e) {
      EXPECT_NE(e.message.find(std::string("World file \"S0\\SCENE") + c.ext + "\" is damaged"),
                std::string::npos)
          << e.message;
      EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
      EXPECT_NE(e.caption.find("../2/2world"), std::string::npos) << e.caption;
    }
  }
}

// ---- scene ----

std::vector<std::string> g_calls;
uint8_t g_light[2][kLightSettingBytes];

int32_t Scenario() { return 0; }
void* TexFind(const char* dir, const char* name) {
  g_calls.push_back(std::string("tex ") + dir + name);
  return &g_calls;
}
void TexUnref(void*) { g_calls.push_back("unref"); }
void Sky(Task* t) { g_calls.push_back("sky " + std::to_string(t->depthKey)); }
void Stars(Task* t) { g_calls.push_back("stars " + std::to_string(t->depthKey)); }
void Third(Task* t) { g_calls.push_back("third " + std::to_string(t->depthKey)); }
void PaletteFlags() { g_calls.push_back("flags"); }
void Palette(int32_t table, const char* dir, const char* name) {
  g_calls.push_back("palette " + std::to_string(table) + " " + dir + name);
}
uint8_t* Light(int32_t index) { return index >= 0 && index < 2 ? g_light[index] : nullptr; }
void Shade() { g_calls.push_back("shade"); }
void WorkArea() { g_calls.push_back("work"); }

WorldHooks SceneHooks() {
  WorldHooks h{};
  h.currentScenario = &Scenario;
  h.workAreaClear = &WorkArea;
  h.textureFindOrAdd = &TexFind;
  h.textureUnref = &TexUnref;
  h.skyInit = &Sky;
  h.starsInit = &Stars;
  h.sceneInit = &Third;
  h.paletteFlagsReset = &PaletteFlags;
  h.paletteLoad128 = &Palette;
  h.lightSetting = &Light;
  h.shadeTableBuild = &Shade;
  return h;
}

std::string LightScript(int index) {
  std::string s = "SetGradient(" + std::to_string(index);
  for (int i = 0; i < 768; ++i) s += "," + std::to_string(i % 251);
  s += ");\nCreateLightSetting(" + std::to_string(index) + ", 1000, 2000, 3000";
  for (int i = 0; i < 27; ++i) s += "," + std::to_string(100 + i);
  s += ", 11, 12, 13, 14, 15, 16, -17);\n";
  return s;
}

int32_t Le32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

TEST_F(World, SceneLoadInOrder) {
  g_calls.clear();
  WorldHooks hooks = SceneHooks();
  WorldSetHooks(&hooks);
  Write(FlatWorld());
  std::ofstream(dir_ / "S0" / "SCENE.SD") << LightScript(1);
  TaskPoolInit();
  SceneLoad(nullptr, 1, 1);
  EXPECT_TRUE(WorldIsLoaded());
  std::vector<std::string> expected = {
      "work", "tex S0\\SCENE", "sky 1073741724", "stars 1073741699", "third 1073741624",
      "flags", "palette 0 S0\\SCENE", "palette 1 FIXED\\PALETTE", "palette 2 S0\\PALETTE"};
  EXPECT_EQ(g_calls, expected);
  const uint8_t* l = g_light[1];
  EXPECT_EQ(l[0], 0);
  EXPECT_EQ(l[767], 767 % 251);
  const uint8_t* r = l + 768;
  EXPECT_EQ(Le32(r + 31), 1000);
  EXPECT_EQ(Le32(r + 35), 2000);
  EXPECT_EQ(Le32(r + 27), 3000);
  // The 27 bytes go to their places in the order given.
  const int order[27] = {12, 13, 14, 0, 1, 2, 6, 7, 8, 3, 4, 5, 9, 10,
                         11, 15, 16, 17, 21, 22, 23, 18, 19, 20, 24, 25, 26};
  for (int i = 0; i < 27; ++i) EXPECT_EQ(r[order[i]], 100 + i) << i;
  EXPECT_EQ(Le32(r + 39), 11);
  EXPECT_EQ(Le32(r + 63), -17);
  TaskPoolInit();
}

TEST_F(World, SceneOnlyLeavesTheWorldAlone) {
  g_calls.clear();
  WorldHooks hooks = SceneHooks();
  WorldSetHooks(&hooks);
  std::ofstream(dir_ / "S0" / "SCENE.SD") << LightScript(0);
  TaskPoolInit();
  SceneLoad(nullptr, 0, 1);
  EXPECT_FALSE(WorldIsLoaded());
  TaskPoolInit();
}

// A light script without a setting would leave every hour black: refused,
// naming the file.
TEST_F(World, LightScriptWithoutSettingsIsRefused) {
  WorldHooks hooks = SceneHooks();
  WorldSetHooks(&hooks);
  for (const char* text : {"", "// no settings\n", "SetGradient(0);"}) {
    std::ofstream(dir_ / "S0" / "SCENE.SD") << text;
    TaskPoolInit();
    FatalCatcher catcher;
    try {
      SceneLoad(nullptr, 0, 1);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const FatalCaught& e) {
      EXPECT_EQ(e.message, "\"S0\\SCENE.SD\" defines no light settings") << text;
    }
    TaskPoolInit();
  }
}

// The scene's texture block is told the pages the terrain's tile words name:
// (word & 0x1FFF) >> 7 is the page, so tile 64 (word 128) is on the second.
std::vector<int32_t> g_needs;
void TexNeed(void*, int32_t pages) { g_needs.push_back(pages); }
TEST_F(World, SceneTextureIsToldThePagesTheTerrainUses) {
  WorldHooks hooks = SceneHooks();
  hooks.textureNeedPages = &TexNeed;
  WorldSetHooks(&hooks);
  WorldFixture w = FlatWorld();
  w.nodes[0].spare = 5 * 2;
  // Rotation bits and the translucent bit aside, tile 64.
  w.nodes[1].spare = uint16_t(0xE000 | (64 * 2 + 1));
  Load(w);
  g_needs.clear();
  SceneTextureLoad("S0\\", "SCENE");
  EXPECT_EQ(g_needs, std::vector<int32_t>{2});
  TaskPoolInit();
}

TEST_F(World, LightSettingIndexOutOfRangeIsAScriptError) {
  WorldHooks hooks = SceneHooks();
  WorldSetHooks(&hooks);
  std::string text = LightScript(2);
  Script* s = ScriptOpenText("S0\\SCENE.SD", 25, text.data(), text.size());
  FatalCatcher catcher;
  try {
    SceneScriptRun(s);
    ADD_FAILURE() << "index 2 was accepted";
  } catch (const FatalCaught& e) {
    EXPECT_NE(e.message.find("Light setting index out of range"), std::string::npos);
  }
  ScriptClose(s);
}

TEST_F(World, LightScriptWriterGivesTheSameSettingBack) {
  WorldHooks hooks = SceneHooks();
  WorldSetHooks(&hooks);
  // Every byte of the record distinct from its neighbours, the ints negative
  // and past 16 bits, so a swapped or shifted field shows.
  uint8_t want[kLightSettingBytes];
  for (int i = 0; i < kLightSettingBytes; ++i) want[i] = uint8_t(i * 7 + 3);
  for (int off : {27, 31, 35, 39, 43, 47, 51, 55, 59, 63})
    for (int k = 0; k < 4; ++k) want[768 + off + k] = uint8_t(0x91 + off + k);
  std::string text = SceneScriptText(1, want);
  std::memset(g_light[1], 0, kLightSettingBytes);
  Script* s = ScriptOpenText("S0\\SCENE.SD", 25, text.data(), text.size());
  SceneScriptRun(s);
  ScriptClose(s);
  EXPECT_EQ(std::memcmp(g_light[1], want, kLightSettingBytes), 0);
}

TEST_F(World, TerrainTaskReleasesTheWorld) {
  g_calls.clear();
  WorldHooks hooks = SceneHooks();
  WorldSetHooks(&hooks);
  Load(FlatWorld());
  SceneTextureLoad("S0\\", "SCENE");
  TaskPoolInit();
  Task* t = TaskCreate(nullptr, &TerrainTaskInit, 5000, 0);
  ASSERT_NE(t->destroy, nullptr);
  EXPECT_EQ(g_calls.back(), "shade");
  t->destroy(t);
  EXPECT_FALSE(WorldIsLoaded());
  EXPECT_EQ(g_calls.back(), "unref");
  EXPECT_EQ(WorldHeightAt(0, 0, 0), kWorldNoTerrain);
  TaskPoolInit();
}

}  // namespace

namespace {

// The demo world of the data set: flat farmland with a runway in the west,
// hills in the east, nothing beyond the world's edge.
TEST(DemoWorld, HeightsMaterialsAndSight) {
  std::string demo = std::string(std::getenv("QM_BINARY_DIR")) + "/demo/";
  ASSERT_TRUE(fs::exists(demo + "S0/SCENE.TRE")) << "build the demo data first";
  WorldSetHooks(nullptr);
  SetSearchPath(demo.c_str());
  WorldFilesLoad("S0\\", "SCENE");
  SetSearchPath("");

  WorldSample s;
  WorldSampleAt(&s, -3100000, 2000, 0, 0, 1);  // on the runway
  EXPECT_EQ(s.height, -4096);
  EXPECT_EQ(s.material->bytes[0], 5);  // runway surface
  WorldSampleAt(&s, -3100000, 20000, 0, 0, 1);  // the apron beside it
  EXPECT_EQ(s.material->bytes[0], 0);
  EXPECT_NE(s.material, &WorldMaterialGet(0));
  WorldSampleAt(&s, -6000000, -6000000, 0, 0, 1);  // farmland
  EXPECT_EQ(s.height, -4096);
  EXPECT_EQ(s.material, &WorldMaterialGet(0));
  EXPECT_LT(WorldHeightAt(8500000, 3000000, 0), -150000);  // a hill top, over 1.5 km
  EXPECT_EQ(WorldHeightAt(20000000, 0, 0), kWorldNoTerrain);  // past the edge
  EXPECT_EQ(WorldHeightAt(0, 0, 1), kWorldNoTerrain);         // only the ground layer
  Vec west{3000000, 1000000, -20000}, east{10000000, 1000000, -20000};
  EXPECT_FALSE(WorldLineOfSight(west, east));
  Vec runwayA{-3200000, 2000, -4300}, runwayB{-2980000, 2000, -4300};  // 2 m up
  EXPECT_TRUE(WorldLineOfSight(runwayA, runwayB));
  WorldRelease();
}

}  // namespace
