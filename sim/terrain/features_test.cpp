// The feature cache: a ".mod" tile loads its groups into the object grid, a
// missing file means no features, the 17th tile evicts the oldest and its
// entries leave the grid, a file whose counts exceed it is refused.
#include "terrain/features.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "terrain/terrain_test_util.h"
#include "terrain/trender.h"
#include "world/objects.h"
#include "world/objgrid.h"

// What the object grid calls upward, as the least these tests need.
bool ObjRenderIsVisible(ObjComponent*) { return true; }
float ObjRenderGetRadius(ObjComponent*) { return 0.0f; }
float ObjRenderGetExtent(ObjComponent*) { return 0.0f; }
void ObjRenderGetBounds(ObjComponent*, float min[3], float max[3]) {
  for (int i = 0; i < 3; ++i) min[i] = max[i] = 0.0f;
}
void AgentGetWorldPosition(ObjComponent*, double out[3]) { out[0] = out[1] = out[2] = 0.0; }
void AgentGetWorldVelocity(ObjComponent*, double out[3]) { out[0] = out[1] = out[2] = 0.0; }
void AgentGetWorldAttitude(ObjComponent*, double out[3]) { out[0] = out[1] = out[2] = 0.0; }
bool SndManagerExists() { return false; }
const char* SndSampleText(int32_t) { return nullptr; }
const float* AcModelGetPosition(AcModelState*) { return nullptr; }
float* AcModelJetwash(AcModelState*) { return nullptr; }
float BodyGetEngineRpm(ObjComponent*, int32_t) { return 0.0f; }
float AiModelPerfFloat0(int32_t) { return 0.0f; }
float AiModelMaxPower(int32_t) { return 0.0f; }

namespace {

namespace fs = std::filesystem;

// A group's object record here: 4 bytes, read back by the reader below.
WorldObject* ReadObject(uint32_t* id, TileStream* stream) {
  if (stream->size - stream->pos < 4) return nullptr;
  stream->pos += 4;
  return ObjectNewId(id);
}

ObjGridEntry Entry(int32_t x, int32_t y, float cx) {
  ObjGridEntry e{};
  e.tile[0] = x;
  e.tile[1] = y;
  e.centre[0] = cx;
  e.radius = 12.5f;
  return e;
}

class Features : public ::testing::Test {
 protected:
  void SetUp() override {
    ObjGridCreate();
    dir_ = terrain_test::TempDir("features_") + "/";
  }
  void TearDown() override {
    FeaturesTerm();
    ObjectFlushDeleted();
    ObjGridFree();
    fs::remove_all(dir_);
  }
  void Write(int32_t column, int32_t row, int entries) {
    FeatureGroupSource g;
    g.object = {0, 0, 0, 0};
    g.layer = 1;
    for (int i = 0; i < entries; ++i) g.entries.push_back(Entry(column, row, float(100 * i)));
    const float mn[3] = {0, 0, 0}, mx[3] = {16384, 16384, 50};
    terrain_test::WriteBytes(dir_ + FeatureTileName(column, row), FeatureTileBytes(column, row, mn, mx, {g}));
  }
  std::string dir_;
};

int Count(ObjGridEntry* e) {
  int n = 0;
  for (; e; e = e->resultLink) ++n;
  return n;
}

TEST_F(Features, ATileLoadsItsGroupsIntoTheGridAndAMissingOneHasNone) {
  EXPECT_EQ(FeatureTileName(3, 27), "m0adbb.mod");
  Write(0, 0, 2);
  FeaturesInit(dir_.c_str(), ReadObject);
  ObjGridEntry* tail = nullptr;
  ObjGridEntry* list = FeatureTileObjects(0, 0, &tail, false);
  ASSERT_EQ(Count(list), 2);
  EXPECT_FLOAT_EQ(list->radius, 12.5f);
  EXPECT_EQ(FeatureTileGet(0, 0)->groups.size(), 1u);
  EXPECT_NE(ObjectFind(FeatureTileGet(0, 0)->groups[0].object), nullptr);
  EXPECT_EQ(FeatureTileObjects(1, 0, &tail, false), nullptr);  // no file
  EXPECT_TRUE(FeatureTileGet(1, 0)->groups.empty());
}

TEST_F(Features, TheSeventeenthTileEvictsTheOldestAndItsEntriesLeaveTheGrid) {
  for (int c = 0; c < 17; ++c) Write(c, 0, 1);
  FeaturesInit(dir_.c_str(), ReadObject);
  ObjGridEntry* tail = nullptr;
  for (int c = 0; c < 16; ++c) ASSERT_EQ(Count(FeatureTileObjects(c, 0, &tail, false)), 1);
  const uint32_t first = FeatureTileGet(0, 0)->groups[0].object;
  for (int c = 1; c < 16; ++c) FeatureTileGet(c, 0);  // tile 0 is the oldest again
  FeatureTileGet(16, 0);
  EXPECT_EQ(ObjGridTileEntries(1, 0, 0, 0, &tail, false), nullptr);
  EXPECT_EQ(LruCount(FeatureCache()), 16);
  ObjectFlushDeleted();
  EXPECT_EQ(ObjectFind(first), nullptr);
}

TEST_F(Features, CountsBeyondTheFileAreRefused) {
  Write(0, 0, 3);
  fs::resize_file(dir_ + FeatureTileName(0, 0), 40 + 4 + 8 + 36 * 2);  // one entry short
  FeaturesInit(dir_.c_str(), ReadObject);
  EXPECT_EXIT(FeatureTileGet(0, 0), ::testing::ExitedWithCode(1), "Feature file .*m0aaaa.mod is damaged");
}

TEST_F(Features, TheSceneryQueryHandsOverLayerOneObjectsWithinTheRadius) {
  // Scenery in the tile of the point and in the next tile (layer 1), an
  // aircraft near it in layer 4.  The grid answers by whole tiles.
  uint32_t ids[3];
  WorldObject* objects[3];
  for (int i = 0; i < 3; ++i) objects[i] = ObjectNewId(&ids[i]);
  ObjComponent renderers[3] = {{nullptr, objects[0]}, {nullptr, objects[1]}, {nullptr, objects[2]}};
  ObjGridEntry near = Entry(0, 0, 100.0f), far = Entry(1, 0, 20000.0f), aircraft = Entry(0, 0, 120.0f);
  near.renderer = &renderers[0], far.renderer = &renderers[1], aircraft.renderer = &renderers[2];
  ObjGridInsert(1, &near);
  ObjGridInsert(1, &far);
  ObjGridInsert(4, &aircraft);
  std::vector<WorldObject*> found;
  const float at[3] = {0.0f, 0.0f, 0.0f};
  auto keep = [](WorldObject* o, void* list) { static_cast<std::vector<WorldObject*>*>(list)->push_back(o); };
  TerrainQueryObjects(at, 500.0f, keep, &found);
  EXPECT_EQ(found, std::vector<WorldObject*>{objects[0]});
  found.clear();
  TerrainQueryObjects(at, 17000.0f, keep, &found);
  EXPECT_EQ(found.size(), 2u);
  ObjGridRemove(1, &near);
  ObjGridRemove(1, &far);
  ObjGridRemove(4, &aircraft);
  for (uint32_t id : ids) ObjectDelete(id);
}

}  // namespace
