#include <gtest/gtest.h>

#include <vector>

#include "2world/2world.h"
#include "3colour/3colour.h"
#include "3view/3view.h"

namespace {

const PixelFormat k565{5, 6, 5, 11, 5, 0, {0, 0}};

ViewState NewView() {
  Task t{};
  ViewTaskInit(&t);
  ViewState v = *static_cast<ViewState*>(t.data);
  ViewTaskDestroy(&t);
  return v;
}

// ---- the no-haze switch ----

int32_t g_keys[8];
int32_t g_keyCount = 0;
bool g_firstTick = true;
int32_t g_tick = 0;

int32_t FakeKeyDown(int32_t key) {
  for (int i = 0; i < g_keyCount; ++i)
    if (g_keys[i] == key) return 1;
  return 0;
}
int32_t FakeKeysDown() { return g_keyCount; }
bool FakeFirstTick() { return g_firstTick; }
int32_t FakeTick() { return g_tick; }

void Hold(std::initializer_list<int32_t> keys) {
  g_keyCount = 0;
  for (int32_t k : keys) g_keys[g_keyCount++] = k;
}

class NoHaze : public ::testing::Test {
 protected:
  void SetUp() override {
    static const ViewKeyboard fake{&FakeKeyDown, &FakeKeysDown, &FakeFirstTick, &FakeTick};
    ViewSetKeyboard(&fake);
    ViewNoHazeReset();
    ViewSetHaze(0, 1000);
    Hold({});
    g_firstTick = true;
    g_tick = 1;
  }
  void TearDown() override {
    ViewSetKeyboard(nullptr);
    ViewNoHazeReset();
    ViewSetHaze(0, 0);
  }
  // A far object off the haze band: its level comes from the distance alone.
  static int32_t Level() { return ObjectHazeLevel(100000, 100000, 400000, 400000); }
};

TEST_F(NoHaze, ThreeKeysFlipItOncePerTick) {
  const int32_t hazy = Level();
  ASSERT_GT(hazy, 0);
  Hold({0x1D, 0x2A, 0x23});
  EXPECT_EQ(Level(), 0);
  EXPECT_EQ(Level(), 0);  // asked again in the same tick: no second flip
  Hold({});
  ++g_tick;
  EXPECT_EQ(Level(), 0);  // it stays on with the keys let go
  // Off the first tick of a frame the haze is there.
  g_firstTick = false;
  EXPECT_EQ(Level(), hazy);
  g_firstTick = true;
  Hold({0x1D, 0x2A, 0x23});
  ++g_tick;
  EXPECT_EQ(Level(), hazy);  // flipped back off
}

TEST_F(NoHaze, OnlyThoseThreeKeysAlone) {
  const int32_t hazy = Level();
  const std::vector<std::vector<int32_t>> cases = {
      {0x1D, 0x2A},              // two of them
      {0x1D, 0x2A, 0x23, 0x10},  // and a fourth key
      {0x1D, 0x2A, 0x22},        // another third key
  };
  for (const auto& keys : cases) {
    g_keyCount = 0;
    for (int32_t k : keys) g_keys[g_keyCount++] = k;
    ++g_tick;
    EXPECT_EQ(Level(), hazy) << keys.size() << " keys";
  }
  // Held on a tick that is not the first of its frame: nothing flips.
  Hold({0x1D, 0x2A, 0x23});
  g_firstTick = false;
  ++g_tick;
  Level();
  g_firstTick = true;
  Hold({});
  ++g_tick;
  EXPECT_EQ(Level(), hazy);
}

// ---- the band between two layers ----

int32_t BandLayers(int32_t layer) { return layer == 1 ? 2 : 0; }

// A flat world: the ground (layer 0) at height 0 and, through the same
// nodes, layers 1 to 3 at -500,000 (the loader's offset of the upper layers).
void LoadFlatWorld() {
  std::vector<WorldNode> nodes(2);
  nodes[0] = {0x22222, {1, 1, 1, 1}, 0, 0};
  nodes[1] = {0x22222, {1, 1, 1, 1}, 0, 0};
  std::array<WorldLayer, kWorldLayers> layers{};
  std::array<WorldMaterial, kWorldMaterials> mats{};
  std::vector<uint8_t> files[kWorldFileCount] = {
      WorldWriteTree(nodes), WorldWriteLayers(layers), WorldWriteMaterials(mats),
      WorldWriteCentre({0, 0, 0}), WorldWriteHeightMap(std::vector<uint8_t>(kWorldMapBytes))};
  int failed = -1;
  ASSERT_EQ(WorldLoadFromBytes(files, &failed), "");
}

TEST(ViewBand, InsideTheBandTheWindowTakesItsColour) {
  LoadFlatWorld();
  ASSERT_EQ(WorldHeightAt(1000, 1000, 0), 0);
  ASSERT_EQ(WorldHeightAt(1000, 1000, 1), -500000);
  for (int h : {12, 13}) {
    Light.settings[h].skyStart[0] = {100, 0, 0};  // bottom
    Light.settings[h].skyEnd[0] = {0, 0, 200};    // top
  }
  ViewSetLayerKindSource(&BandLayers);
  ViewState v = NewView();
  v.position = {1000, 1000, -250000};  // halfway from layer 1 down to the ground
  std::vector<uint16_t> px(32 * 24, 0x1234);
  const ViewFrame f{px.data(), 32, 32, 24, k565};
  ViewDrawFrame(&v, f);
  const uint16_t half = uint16_t((50 >> 3) << 11 | (100 >> 3));
  EXPECT_EQ(px[0], half);
  EXPECT_EQ(px.back(), half);
  // Just past the first surface: almost the bottom colour.
  v.position.z = -499999;
  ViewDrawFrame(&v, f);
  EXPECT_EQ(px[5], uint16_t((99 >> 3) << 11 | (0 >> 3)));
  // Exactly on it, or above it, or with no layer of kind 2: no fill.
  for (double z : {-500000.0, -600000.0}) {
    std::fill(px.begin(), px.end(), 0x1234);
    v.position.z = z;
    ViewDrawFrame(&v, f);
    EXPECT_EQ(px[5], 0x1234) << z;
  }
  ViewSetLayerKindSource(nullptr);
  v.position.z = -250000;
  ViewDrawFrame(&v, f);
  EXPECT_EQ(px[5], 0x1234);
  WorldTreeFree();
}

// ---- glow images ----

struct GlowCall {
  int32_t w, h;
  double aspect;
};
std::vector<GlowCall> g_built;
int g_freed = 0;
int g_image = 0;

void FakeBuild(void* images[7], int32_t w, int32_t h, double aspect) {
  g_built.push_back({w, h, aspect});
  for (int i = 0; i < 7; ++i) images[i] = &g_image;
}
void FakeFree(void* images[7]) {
  ++g_freed;
  for (int i = 0; i < 7; ++i) EXPECT_EQ(images[i], &g_image);
}

TEST(ViewGlow, ImagesFollowTheScreenSize) {
  const ViewGlowHooks hooks{&FakeBuild, &FakeFree};
  ViewSetGlowHooks(&hooks);
  g_built.clear();
  g_freed = 0;
  Task task{};
  ViewTaskInit(&task);
  auto* v = static_cast<ViewState*>(task.data);
  v->right = 0x8000;  // the left half of the screen
  std::vector<uint16_t> px(64 * 48, 0);
  ViewDrawFrame(v, ViewFrame{px.data(), 64, 64, 48, k565});
  ViewDrawFrame(v, ViewFrame{px.data(), 64, 64, 48, k565});
  ASSERT_EQ(g_built.size(), 1u);  // the same screen: built once
  EXPECT_EQ(g_built[0].w, 33);    // trunc(0.5 x 64) + 1
  EXPECT_EQ(g_built[0].h, 49);
  EXPECT_DOUBLE_EQ(g_built[0].aspect, 0.75 * 33 / 49);
  EXPECT_EQ(v->glowImagesBuilt, 1);
  EXPECT_EQ(g_freed, 0);
  ViewDrawFrame(v, ViewFrame{px.data(), 32, 32, 24, k565});
  ASSERT_EQ(g_built.size(), 2u);
  EXPECT_EQ(g_freed, 1);
  EXPECT_EQ(g_built[1].w, 17);
  ViewTaskDestroy(&task);
  EXPECT_EQ(g_freed, 2);
  ViewSetGlowHooks(nullptr);
}

}  // namespace
