#include "3dfx/3dfx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "3colour/3colour.h"
#include "3raster/3raster.h"
#include "3view/3modeldraw.h"
#include "3view/3view.h"

namespace fs = std::filesystem;

namespace {

// Entry i is (2i, 0, 0): entries of indices divisible by 4 survive the
// search's masking of the low bits unchanged.
uint8_t g_palette[128][3];
// Pages of the three sets.
std::vector<uint8_t> g_pages[3];
uint8_t* g_named = nullptr;  // the page "terr0m0" names

GlideScene Scene() {
  GlideScene s{};
  for (int i = 0; i < 3; ++i)
    s.sets[i] = GlideTextureSet{g_pages[i].empty() ? nullptr : g_pages[i].data(),
                                int32_t(g_pages[i].size() / 65536), g_palette};
  return s;
}

uint8_t* Find(const char* name) { return std::string(name) == "terr0m0" ? g_named : nullptr; }

void WriteFile(const fs::path& p, size_t size, uint8_t fill) {
  std::ofstream out(p, std::ios::binary);
  std::vector<char> bytes(size, char(fill));
  out.write(bytes.data(), std::streamsize(size));
}

int Count(const std::string& prefix) {
  const auto& log = GlideLog();
  return int(std::count_if(log.begin(), log.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class CardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zfk_3dfx_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "misc");
    WriteFile(dir_ / "misc" / "smoke.bmp", 850 + 4096, 0x40);
    WriteFile(dir_ / "misc" / "fire3dfx.raw", 416 + 16384, 0x10);
    WriteFile(dir_ / "misc" / "firealph.raw", 800 + 16384, 0x80);
    WriteFile(dir_ / "misc" / "sun3dfx.raw", 275 + 16384, 0x20);
    old_ = fs::current_path();
    fs::current_path(dir_);
    SetSearchPath("");
    for (int i = 0; i < 128; ++i)
      g_palette[i][0] = uint8_t(2 * i), g_palette[i][1] = g_palette[i][2] = 0;
    for (auto& p : g_pages) p.clear();
    g_named = nullptr;
    GlideSetSceneSource(&Scene);
    GlideSetTextureFind(&Find);
    GlideSetTextureBudget(4u << 20);
    ASSERT_TRUE(GlideOpen(640, 480, true, true));
    GlideLogEnable(true);
    GlideLogClear();
    GlideCountsReset();
    GlideResetState();
    GlideSetNightVision(false);
    GlideLfbLockState = -1;
    Light = LightState{};
    Light.time = 12;
    BucketsReset();
  }
  void TearDown() override {
    GlideLogEnable(false);
    GlideLogClear();
    GlideClose();
    GlideSetSceneSource(nullptr);
    GlideSetTextureFind(nullptr);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path dir_, old_;
};

// A 2 x 2 (or 4 x 4) block in a page-shaped buffer: texel bytes are twice the index.
std::vector<uint8_t> Block(std::initializer_list<int> indices, int n) {
  std::vector<uint8_t> b(256 * size_t(n), 0);
  int k = 0;
  for (int v : indices) b[size_t((k / n) * 256 + k % n)] = uint8_t(v * 2), ++k;
  return b;
}

TEST_F(CardTest, ReductionAveragesTheVisibleTexels) {
  GlideReduceBegin(g_palette, false);
  struct Case {
    std::initializer_list<int> texels;
    bool specials;
    int expected;
  };
  const Case cases[] = {
      {{0, 0, 0, 40}, false, 40},   // three transparent: the fourth alone
      {{0, 0, 0, 0}, false, 0},     // all transparent
      {{0, 0, 40, 40}, false, 40},  // two transparent: below the n*n/2 + 2 needed
      {{20, 20, 60, 60}, false, 40},
      {{3, 3, 40, 40}, true, 3},   // two light texels of value 3, at any hour
      {{3, 40, 40, 40}, true, 28},  // one is averaged: (6 + 240) / 4 = 61 -> 56
      {{2, 2, 40, 40}, true, 20},   // value 2 out of the light hours: averaged
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> b = Block(c.texels, 2);
    EXPECT_EQ(GlideTexReduce(b.data(), 2, c.specials), c.expected) << *c.texels.begin();
  }
  GlideReduceBegin(g_palette, true);
  const std::vector<uint8_t> twos = Block({2, 2, 40, 40}, 2);
  EXPECT_EQ(GlideTexReduce(twos.data(), 2, true), 2);
}

TEST_F(CardTest, LightTexelHoursAreZeroToFourAndTenToEleven) {
  for (int h = 0; h < 24; ++h) {
    const int m = h % 12;
    EXPECT_EQ(GlideLightTexelsAllowed(h + 0.9), m <= 4 || m >= 10) << h;
  }
}

TEST_F(CardTest, EqualDistancesTakeTheFirstEntry) {
  uint8_t pal[128][3] = {};
  for (int i = 0; i < 128; ++i) pal[i][0] = pal[i][1] = pal[i][2] = 200;
  pal[9][0] = pal[9][1] = pal[9][2] = 96;
  pal[7][0] = pal[7][1] = pal[7][2] = 96;  // same colour as 9, earlier
  GlideReduceBegin(pal, false);
  const std::vector<uint8_t> b = Block({9, 9, 9, 9}, 2);
  EXPECT_EQ(GlideTexReduce(b.data(), 2, false), 7);
}

TEST_F(CardTest, PagesGoOutInTheirFormats) {
  // Terrain page 0: transparent texels but no light texels; model page 0:
  // a block of two 3s; model page 1: the named quarter page.
  g_pages[0].assign(65536, 80);
  g_pages[0][0] = g_pages[0][1] = g_pages[0][256] = 0;
  g_pages[1].assign(2 * 65536, 80);
  g_pages[1][0] = g_pages[1][1] = 6;
  g_named = g_pages[1].data() + 65536;
  GlideTextureLoad();
  const GlideRendererState& s = GlideState();
  ASSERT_EQ(s.descriptorCount, 3);
  const TextureDescriptor* d = GlideDescriptors();
  EXPECT_EQ(d[0].info.format, 5);
  EXPECT_EQ(d[0].info.largeLod, 1);
  EXPECT_EQ(d[1].info.format, 14);
  EXPECT_EQ(d[2].info.format, 14);
  EXPECT_EQ(d[2].info.largeLod, 2);
  // The light texel of the model page: index 0x83 with alpha 0x82.
  uint16_t t;
  std::memcpy(&t, d[1].info.data, 2);
  EXPECT_EQ(t, 0x8283);
  EXPECT_EQ(d[0].address, 0);
  EXPECT_EQ(d[1].address, 128 * 128);
  EXPECT_EQ(d[2].address, 128 * 128 + 128 * 128 * 2);
  // Pages, ramp, smoke and sun go down; the fire only reserves its room.
  EXPECT_EQ(Count("grTexDownloadMipMap "), 3 + 3);
  EXPECT_TRUE(s.texturesLoaded);
}

TEST_F(CardTest, FireAndSunTexelsFromTheirFiles) {
  GlideTextureLoad();
  // fire3dfx index 0x10 -> 0x90; firealph colour 0x80 x 3 -> 255 x 0.5^1.1.
  EXPECT_EQ(GlideFireTexels()[0], uint16_t(int(255 * std::pow(0.5, 1.1)) << 8 | 0x90));
  // sun3dfx index 0x20: colour 0x20 x 3 -> 255 x 96 / 768 - 8 = 23.
  EXPECT_EQ(GlideSunTexels()[0], 23);
}

TEST_F(CardTest, TooSmallABudgetNamesThePagesLeft) {
  g_pages[0].assign(5 * 65536, 80);
  GlideSetTextureBudget(3 * 128 * 128);
  FatalCatcher catcher;
  try {
    GlideTextureLoad();
    FAIL();
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, " 2 Pages left to allocate on 3dfx");
    EXPECT_EQ(f.caption, "Error (3dfx/796)");
  }
  EXPECT_FALSE(GlideIsOpen());
}

TEST_F(CardTest, MissingSunFileGoesToTheFileLayer) {
  fs::remove(dir_ / "misc" / "sun3dfx.raw");
  FileSetPromptHook([](const char*, const char*) { return platform::MsgBoxResult::Cancel; });
  FatalCatcher catcher;
  try {
    GlideTextureLoad();
    FAIL();
  } catch (const FatalCaught& f) {
    EXPECT_NE(f.message.find("sun3dfx"), std::string::npos) << f.message;
  }
  FileSetPromptHook(nullptr);
}

TEST_F(CardTest, LocksFollowTheSharedState) {
  GlideLfbUnlock();  // unlocking first is allowed
  GlideLfbLock();
  GlideLfbUnlock();
  GlideLfbLock();  // and locking again after an unlock
  FatalCatcher catcher;
  try {
    GlideLfbLock();
    FAIL();
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, "TRYING TO LOCK WHEN ALREADY LOCKED");
    EXPECT_EQ(f.caption, "Error (3dfx/2942)");
  }
  GlideLfbUnlock();
  try {
    GlideLfbUnlock();
    FAIL();
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, "TRYING TO UNLOCK WHEN ALREADY UNLOCKED");
    EXPECT_EQ(f.caption, "Error (3dfx/2964)");
  }
}

TEST_F(CardTest, StateBlocksGoOutOnlyOnChange) {
  GlideDrawPoint(10, 10, 255, 0, 0, 0);
  GlideDrawPoint(12, 10, 255, 0, 0, 200);
  EXPECT_EQ(Count("grAlphaBlendFunction"), 1);
  EXPECT_EQ(Count("grDrawPoint"), 2);
  // The alpha is raised to 2.
  EXPECT_EQ(Count("grConstantColorValue FF000002"), 1);
  EXPECT_EQ(GlideState().stateSet, kGlideStatePoint);
  GlideDrawLine(0, 0, 10, 10, 255, 255, 255, -5.0f, 300.0f);
  GlideDrawPoint(14, 10, 0, 255, 0, 9);
  EXPECT_EQ(Count("grAlphaBlendFunction"), 3);
  const std::vector<GlideVertex>& v = GlideLoggedVertices();
  // The line's vertices: alphas clamped to 0 and 255.
  ASSERT_GE(v.size(), 4u);
  EXPECT_EQ(v[2].a, 0.0f);
  EXPECT_EQ(v[3].a, 255.0f);
}

TEST_F(CardTest, SpriteFireballAndFlareGeometry) {
  GlideTextureLoad();
  GlideLogClear();
  GlideDrawSprite(100, 100, 10, 0xFFFF);
  const std::vector<GlideVertex>& v = GlideLoggedVertices();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].x, 86.0f);  // half side trunc(1.4 x 10) = 14
  EXPECT_EQ(v[1].x, 114.0f);
  EXPECT_EQ(Count("grConstantColorValue F8FCF846"), 1);  // white widened, alpha 70
  GlideLogClear();
  GlideDrawFireball(50, 50, 10, 10, 0, 171);  // k <= 0: nothing
  EXPECT_EQ(GlideLoggedVertices().size(), 0u);
  GlideDrawFireball(50, 50, 10, 10, 1, 0);
  EXPECT_EQ(GlideLoggedVertices().size(), 6u);
  EXPECT_EQ(Count("grTexDownloadMipMap "), 1);
  GlideDrawFireball(60, 50, 10, 10, 1, 10);  // same frame: not sent again
  EXPECT_EQ(Count("grTexDownloadMipMap "), 1);
  GlideLogClear();
  GlideDrawFlare(GlideFlarePoint{320, 240, 255}, 13, 1000.0);  // element 0
  ASSERT_EQ(GlideLoggedVertices().size(), 24u);                // four quads
  const int h = int(300.0 * 1000.0 * 0.0009803922);
  const auto& f = GlideLoggedVertices();
  EXPECT_EQ(f[0].x, float(320 - h));
  EXPECT_EQ(f[0].y, float(240 - h));
  EXPECT_EQ(f[6].x, float(320 + h));  // mirrored to the right
  EXPECT_EQ(f[0].tmu[0].sow, 1.0f);
  EXPECT_EQ(f[2].tmu[0].sow, 63.0f);
}

// ---- the world pass ----

int g_calls = 0;
std::vector<int> g_order;
void Obj(Task* t) { g_order.push_back(t ? t->id : -1), ++g_calls; }

uint32_t V(int x, int y) { return WorldVertexAdd(WorldVertex{x << 5, y << 5, 0, 0}); }

BucketItem Quad(uint8_t mask, uint16_t texture = 0) {
  BucketItem it{};
  it.a = V(0, 0), it.b = V(10, 0), it.c = V(10, 10), it.d = V(0, 10);
  it.mask = mask;
  it.texture = texture;
  return it;
}

void Pass(std::vector<DrawListEntry> list) {
  WorldPassParams p{};
  p.list = list.data();
  p.listCount = int32_t(list.size());
  p.width = 640, p.height = 480;
  GlideLoadTextures(p);
}

TEST_F(CardTest, BucketWalkDrawsFarToNearWithObjectsBetween) {
  g_pages[0].assign(2 * 65536, 80);
  Task tasks[3]{};
  for (int i = 0; i < 3; ++i) tasks[i].id = i;
  BucketAdd(0, Quad(3));      // bucket 0: never drawn
  BucketAdd(100, Quad(0));    // mask 0: nothing
  BucketAdd(100, Quad(3));    // both triangles
  g_order.clear();
  Pass({{0x40000000, &tasks[0], &Obj},
        {int32_t(GlideBucketThreshold(100)) + 1, &tasks[1], &Obj},
        {0, &tasks[2], &Obj}});
  // The far object was the software pass's; the middle one before bucket 100;
  // the last at or below every threshold after the walk.
  EXPECT_EQ(g_order, (std::vector<int>{1, 2}));
  const std::vector<GlideVertex>& v = GlideLoggedVertices();
  ASSERT_EQ(v.size(), 6u);
  // (P0, P1, P3) then (P1, P2, P3): the diagonal P1-P3 shared.
  const float xy[6][2] = {{0, 0}, {10, 0}, {0, 10}, {10, 0}, {10, 10}, {0, 10}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[size_t(i)].x, xy[i][0]) << i;
    EXPECT_EQ(v[size_t(i)].y, xy[i][1]) << i;
  }
  // Texture cell corners: (1, 1), (31, 1), (1, 31) of cell 0.
  EXPECT_EQ(v[0].tmu[0].sow, 1.0f);
  EXPECT_EQ(v[1].tmu[0].sow, 31.0f);
  EXPECT_EQ(v[2].tmu[0].tow, 31.0f);
}

TEST_F(CardTest, TerrainOfOneBucketSharingAPageBindsItOnce) {
  g_pages[0].assign(2 * 65536, 80);
  for (int i = 0; i < 5; ++i) BucketAdd(50, Quad(3, uint16_t(i * 2)));  // cells of page 0
  BucketAdd(50, Quad(3, uint16_t(1 << 7)));                            // page 1
  Pass({});
  EXPECT_EQ(Count("grTexSource"), 2);
  EXPECT_EQ(Count("grDrawTriangle"), 12);
  GlideLogClear();
  Pass({});  // the second frame sends no page again
  EXPECT_EQ(Count("grTexDownloadMipMap"), 0);
  EXPECT_EQ(Count("grTexDownloadTablePartial"), 0);
}

TEST_F(CardTest, NightVisionSendsTheLowerHalfAgainAsGreen) {
  g_palette[0][0] = 10, g_palette[0][1] = 200, g_palette[0][2] = 30;
  Light.objectLightColour = Rgb8{30, 30, 30};
  Pass({});
  EXPECT_EQ(Count("grTexDownloadTablePartial 0 2 0 127 first=0AC81E"), 1);
  GlideLogClear();
  Pass({});
  EXPECT_EQ(Count("grTexDownloadTablePartial"), 0);
  GlideSetNightVision(true);
  Pass({});
  // Green only: max(10, 200, 30) + trunc(30 / 2), entry 0 first.
  EXPECT_EQ(Count("grTexDownloadTablePartial 0 2 0 127 first=00D700"), 1);
  Pass({});
  EXPECT_EQ(Count("grTexDownloadTablePartial 0 2 0 127"), 1);
}

TEST_F(CardTest, LineItemsCutToAPointDrawNothing) {
  BucketItem line{};
  line.flags = kItemSpecial;
  line.kind = 2;
  line.a = SpritePosition(-20, 5);
  line.b = SpritePosition(0, 5);  // only (0, 5) is left inside
  BucketAdd(20, line);
  BucketItem kept = line;
  kept.a = SpritePosition(5, 5);
  kept.b = SpritePosition(50, 60);
  kept.c = 0xF800;
  BucketAdd(20, kept);
  Pass({});
  EXPECT_EQ(Count("grDrawLine"), 1);
  EXPECT_EQ(Count("grConstantColorValue F8000002"), 1);
}

TEST_F(CardTest, BucketThresholdsStayPositive) {
  for (int b = 0; b < 256; ++b) {
    const int64_t t = GlideBucketThreshold(b);
    EXPECT_GT(t, 0) << b;
    EXPECT_LE(t, int64_t(1) << 30) << b;
  }
  EXPECT_EQ(GlideBucketThreshold(7), 2);  // j = 8: 8 >> 2
  EXPECT_EQ(GlideBucketThreshold(246), int64_t(1) << 30);
  EXPECT_EQ(GlideBucketThreshold(100), (int64_t(13) << 9));
}

}  // namespace

// The card's lit colour starts from the light setting's card colour and
// grows with the light index; its shadows take the card colour.
TEST_F(CardTest, TerrainLightStartsFromTheCardColourAndShadowsTakeIt) {
  g_pages[0].assign(65536, 80);
  Light.ambientColour = Rgb8{200, 200, 200};
  Light.glideColour = Rgb8{20, 30, 40};
  Light.terrainLightColour = Rgb8{50, 60, 70};
  Light.lightFloor = 25;  // f = 0.1
  BucketItem q{};
  q.a = WorldVertexAdd(WorldVertex{0, 0, 0u << 16, 0});
  q.b = WorldVertexAdd(WorldVertex{10 << 5, 0, 124u << 16, 0});
  q.c = WorldVertexAdd(WorldVertex{10 << 5, 10 << 5, 0, 0});
  q.d = WorldVertexAdd(WorldVertex{0, 10 << 5, 248u << 16, 0});
  q.mask = 1;  // (P0, P1, P3)
  BucketAdd(10, q);
  Pass({});
  const std::vector<GlideVertex>& v = GlideLoggedVertices();
  ASSERT_EQ(v.size(), 3u);
  // w(i) = 2 (f + (1 - f) i / 248): 0.2, 1.1 and 2.0.
  const double w[3] = {0.2, 1.1, 2.0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(v[size_t(i)].r, 20 + w[i] * 50, 1e-3) << i;
    EXPECT_NEAR(v[size_t(i)].g, 30 + w[i] * 60, 1e-3) << i;
    EXPECT_NEAR(v[size_t(i)].b, 40 + w[i] * 70, 1e-3) << i;
  }
  GlideLogClear();
  GlideShadowState();
  EXPECT_EQ(Count("grConstantColorValue 141E2878"), 1);  // (20, 30, 40), alpha 120
}
