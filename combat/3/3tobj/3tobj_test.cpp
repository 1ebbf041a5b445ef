#include "3tobj/3tobj.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "1model/1pbo_testing.h"
#include "3colour/3colour.h"

namespace {

const PixelFormat k565{5, 6, 5, 11, 5, 0, {0, 0}};

std::vector<std::pair<int32_t, int32_t>> g_runs;
void Record(int32_t first, int32_t count) { g_runs.push_back({first, count}); }

void NoLight(double out[3]) { out[0] = out[1] = out[2] = 0; }
void LightAlongY(double out[3]) { out[0] = 0, out[1] = 256, out[2] = 0; }

std::unique_ptr<PboMesh> Parse(const PboDescription& d) {
  std::vector<uint8_t> bytes = PboWrite(d);
  std::string error;
  auto mesh = PboParse(bytes.data(), bytes.size(), &error);
  EXPECT_TRUE(mesh) << error;
  return mesh;
}

// A 640 x 480 view at the origin with the identity pose (forward +z).
class TerrainObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    ViewTablesInit();
    Task t{};
    ViewTaskInit(&t);
    view_ = *static_cast<ViewState*>(t.data);
    ViewTaskDestroy(&t);
    ViewSetWindow(&view_, 640, 480);
    ViewSetProjection(&view_, 640, 480, k565);
    BucketsReset();
    groundA_ = WorldVertexAdd({0, 0, 100u << 16, 64});
    groundB_ = WorldVertexAdd({0, 0, 100u << 16, 128});
    mesh_ = Parse(SmallMesh());
    for (auto& k : TerrainObjectKinds) k = TerrainObjectKind{};
    TerrainObjectKind& k = TerrainObjectKinds[0];
    k.levels = 2;
    k.mesh[0] = k.mesh[1] = mesh_.get();
    k.switchSize[0] = 100, k.switchSize[1] = 10, k.switchSize[2] = kTerrainObjectLevelEnd;
    k.lightingMode = 2;
    TerrainObjectSetLight(&NoLight);
    BspSetLeafSink(&Record);
    g_runs.clear();
  }
  void TearDown() override {
    BspSetLeafSink(nullptr);
    TerrainObjectSetLight(nullptr);
    for (auto& k : TerrainObjectKinds) k = TerrainObjectKind{};
  }
  BucketItem Item(int32_t x, int32_t y, int32_t z, uint16_t light = 0x8000) {
    return TerrainObjectItem(x, y, z, light, 1, 0, groundA_, groundB_);
  }
  ViewState view_{};
  uint32_t groundA_ = 0, groundB_ = 0;
  std::unique_ptr<PboMesh> mesh_;
};

TEST_F(TerrainObjects, ItemLayout) {
  const BucketItem it = TerrainObjectItem(-5, 6, 700, 0x4123, 3, 2, 11, 0x01020304);
  EXPECT_EQ(int32_t(it.a), -5);
  EXPECT_EQ(it.c, 700u);
  EXPECT_EQ(it.texture, 0x4123);
  EXPECT_EQ(it.kind, 3 << 2 | 2);
  EXPECT_EQ(it.flags, kItemTerrainObject);
  EXPECT_EQ(it.d, 11u);
  EXPECT_EQ(TerrainObjectGroundB(it), 0x01020304u);
}

TEST_F(TerrainObjects, LevelByProjectedSize) {
  // Radius 500: size = r x 478 / z; switch sizes 100 (level 0) and 10 (level 1).
  struct Case {
    int32_t z;
    int32_t level;
  };
  const double r = mesh_->radius;
  for (const Case& c : {Case{int32_t(r * 478 / 150), 0}, Case{int32_t(r * 478 / 50), 1},
                        Case{int32_t(r * 478 / 5), -1}}) {
    EXPECT_EQ(TerrainObjectDraw(Item(0, 0, c.z)).level, c.level) << c.z;
  }
  // Behind the eye, or wholly beside the view: nothing.
  EXPECT_EQ(TerrainObjectDraw(Item(0, 0, -600)).level, -1);
  EXPECT_EQ(TerrainObjectDraw(Item(100000, 0, 2000)).level, -1);
  EXPECT_EQ(TerrainObjectDraw(Item(0, -100000, 2000)).level, -1);
  // A kind number nobody filled.
  BucketItem other = Item(0, 0, 2000);
  other.kind = 5 << 2;
  EXPECT_EQ(TerrainObjectDraw(other).level, -1);
}

TEST_F(TerrainObjects, FlatLightFromTheItemsWord) {
  // Ground light 100 under both vertices; lighting mode 2 keeps the flat
  // light at 255, mode 0 uses the word's light for every vertex.
  TerrainObjectKinds[0].lightingMode = 0;
  struct Case {
    uint16_t word;
    int32_t light;
  };
  for (const Case& c : {Case{uint16_t(0x4000 | 32 << 8 | 200), 150},  // halfway to 200
                        Case{0x8000, 100},                              // the ground's
                        Case{77, 77}}) {
    const TerrainObjectDrawn d = TerrainObjectDraw(Item(0, 0, 20000, c.word));
    ASSERT_GE(d.level, 0);
    EXPECT_EQ(d.flatLight, c.light) << std::hex << c.word;
    EXPECT_EQ(VertexLightTable[1], c.light);
  }
  TerrainObjectKinds[0].lightingMode = 1;
  EXPECT_EQ(TerrainObjectDraw(Item(0, 0, 20000, 77)).flatLight, 77 / 2 + 128);
  TerrainObjectKinds[0].lightingMode = 2;
  EXPECT_EQ(TerrainObjectDraw(Item(0, 0, 20000, 77)).flatLight, 255);
  // The haze is the mean of the two ground vertices'.
  EXPECT_EQ(ModelHazeLevel, 96);
}

TEST_F(TerrainObjects, VerticesAtTheNearLimitAreNotProjected) {
  // The models' y axis is the view's depth with the identity pose: a vertex
  // at y = 0 lies at the object's depth, one at y = 1 (shift 7) 1/128 beyond.
  PboDescription d = SmallMesh();
  d.scaleShift = 7;
  d.radius = 10;
  d.vertices = {{0, 0, 0, 0}, {0, 1, 0, 0}, {-1, 1, 0, 0}, {1, 1, 1, 0}};
  auto mesh = Parse(d);
  TerrainObjectKind& k = TerrainObjectKinds[0];
  k.mesh[0] = k.mesh[1] = mesh.get();
  k.switchSize[0] = 0;
  ASSERT_EQ(TerrainObjectDraw(Item(0, 0, 4)).level, 0);
  EXPECT_EQ(ProjectedVertexTable[0].y, kVertexNotProjected);  // depth 4.0
  EXPECT_NE(ProjectedVertexTable[1].y, kVertexNotProjected);  // 4.0078
}

TEST_F(TerrainObjects, LightOfTheNormals) {
  // Light along the world's +y is the models' -z: the normals (0, 0, -1)
  // of the small mesh face it fully, the extra normal (1, 0, 0) not at all.
  TerrainObjectSetLight(&LightAlongY);
  ASSERT_GE(TerrainObjectDraw(Item(0, 0, 20000)).level, 0);
  EXPECT_EQ(VertexLightTable[0], LightCurve[246]);
  EXPECT_EQ(VertexLightTable[4], LightCurve[0]);
}

// One split plane z = 0 (normal +z): side A holds face 0, side B face 1.
TEST_F(TerrainObjects, WalkDrawsTheFarSideFirst) {
  struct Case {
    double z;
    int32_t first;
  };
  for (const Case& c : {Case{-10, 0}, Case{10, 1}, Case{0, 1}}) {  // on the plane: B first
    g_runs.clear();
    BspCamera[0] = BspCamera[1] = 0;
    BspCamera[2] = c.z;
    BspDrawNodeFaces(mesh_.get(), nullptr, 0);
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_EQ(g_runs[0].first, c.first) << c.z;
    EXPECT_EQ(g_runs[1].first, 1 - c.first);
  }
}

TEST_F(TerrainObjects, WalkOpensChildNodes) {
  // Node 0 splits on x: side A a leaf of face 0, side B node 1, which splits
  // on z between face 1 (A) and face 0 again (B).
  PboDescription d = SmallMesh();
  d.nodes.clear();
  PboBspNode n0{};
  n0.normal[0] = 1;
  n0.count[0] = 1, n0.index[0] = 0;
  n0.count[1] = 0, n0.index[1] = 1;
  PboBspNode n1{};
  n1.normal[2] = 1;
  n1.count[0] = 1, n1.index[0] = 1;
  n1.count[1] = 1, n1.index[1] = 0;
  d.nodes = {n0, n1};
  auto mesh = Parse(d);
  BspCamera[0] = 5, BspCamera[1] = 0, BspCamera[2] = 5;  // on side A of both
  BspDrawNode(mesh.get(), nullptr, 0);
  ASSERT_EQ(g_runs.size(), 3u);
  // Node 1 (side B of node 0) is far: its far side B (face 0), then A (face 1); then node 0's A.
  EXPECT_EQ(g_runs[0], std::make_pair(0, 1));
  EXPECT_EQ(g_runs[1], std::make_pair(1, 1));
  EXPECT_EQ(g_runs[2], std::make_pair(0, 1));
  // A start outside the nodes draws nothing.
  g_runs.clear();
  BspDrawNodeClipped(mesh.get(), nullptr, 7);
  EXPECT_TRUE(g_runs.empty());
}

TEST_F(TerrainObjects, NearBigSimpleMeshesAreClipped) {
  // c = size x 0.005 + size x 0.5 / faces; clipped at level 0 when above 1.
  EXPECT_TRUE(TerrainObjectDraw(Item(0, 0, 300)).clipped);     // size 797
  EXPECT_FALSE(TerrainObjectDraw(Item(0, 0, 5000)).clipped);   // size 48: level 1
  TerrainObjectKinds[0].switchSize[0] = 0;
  EXPECT_FALSE(TerrainObjectDraw(Item(0, 0, 400000)).clipped);  // size 0.1: c below 1
}

}  // namespace

namespace {

class SpritePlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TerrainSpritePlanReset();
    for (auto& k : TerrainObjectKinds) k = TerrainObjectKind{};
    mesh_ = Parse(SmallMesh());  // radius 500
    TerrainObjectKind& k = TerrainObjectKinds[1];  // the second kind only
    k.levels = 3;
    k.mesh[0] = mesh_.get();
    k.levelDistance[0] = 30000;
    ViewProjection.scaleX = 400;
    ViewProjection.scaleY = 200;
    for (int c = 0; c < 128; ++c)
      for (int i = 0; i < 3; ++i) ObjectClut.palette[c][i] = uint8_t(2 * c);
    RasterBuffersSetScreen(640, 480, k565);
  }
  void TearDown() override {
    TerrainSpritePlanReset();
    for (auto& k : TerrainObjectKinds) k = TerrainObjectKind{};
  }
  std::unique_ptr<PboMesh> mesh_;
};

TEST_F(SpritePlanTest, SizesTablesAndMaps) {
  ASSERT_TRUE(RasterBuffersSetup());
  const TerrainSpritePlan& p = SpritePlan;
  EXPECT_TRUE(p.rerender);
  EXPECT_EQ(p.width, 20);  // 3 x 500 x 400 / 30000
  EXPECT_EQ(p.height, 10);
  EXPECT_EQ(p.kinds, 2);
  ASSERT_EQ(p.images.size(), 16u);
  EXPECT_NEAR(TerrainObjectLevelScale(1), 0.8, 1e-12);
  EXPECT_EQ(p.levelW[1], 16);
  EXPECT_EQ(p.levelH[7], int32_t(0.0997 * 10 + 0.0001));
  // Sprite 8 x kind + level: the headers give the level's size and say empty.
  EXPECT_EQ(p.images[9].header[0], 16);
  EXPECT_EQ(p.images[9].header[1], 8);
  EXPECT_EQ(p.images[9].header[2], 0x8000);
  // Level 0's map: every pixel on itself with the whole weight.
  for (int32_t i = 0; i < p.width * p.height; ++i) {
    const uint8_t* m = p.maps.data() + 10 * i;
    ASSERT_EQ(m[0] | m[1] << 8, i % p.width);
    ASSERT_EQ(m[4] | m[5] << 8, i / p.width);
    ASSERT_EQ(m[6], 255);
    ASSERT_EQ(m[7] + m[8] + m[9], 0);
  }
  // Colours: cells and the nearest palette index of a 15-bit colour.
  EXPECT_EQ(p.cellColours[3], 0x06060600u);
  EXPECT_EQ(p.inverse[(10 << 10) | (10 << 5) | 10], 40);  // 80 each: palette 40
  EXPECT_EQ(p.mask[1], 0x07E0);
}

TEST_F(SpritePlanTest, ReplannedOnlyOnChange) {
  ASSERT_TRUE(RasterBuffersSetup());
  EXPECT_FALSE(RasterBuffersSetup());
  // The same scale product with a new screen height is a new plan.
  RasterBuffersSetScreen(640, 400, k565);
  EXPECT_TRUE(RasterBuffersSetup());
  ViewProjection.scaleX = 800, ViewProjection.scaleY = 100;  // same product
  EXPECT_FALSE(RasterBuffersSetup());
  ViewProjection.scaleY = 101;
  EXPECT_TRUE(RasterBuffersSetup());
}

}  // namespace
