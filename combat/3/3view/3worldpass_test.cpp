/*
 * Runs the world pass on small hand-made scenes and compares what reaches the draw hooks, the
 * fillers or a tiny frame buffer with the expected result. The ordering tests let special items
 * and list tasks write to one shared log, so its sequence is the drawing order. The triangle tests
 * swap in fillers that record each triangle they are given instead of drawing it. Buckets,
 * vertices, hooks and logs are global, so the fixtures reset them around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "3view/3view.h"

namespace {

std::vector<std::string> g_log;

// The id comes from the field that terrain items use for their first vertex; no vertex is looked
// up for a special item.
void LogSpecial(const BucketItem& item) { g_log.push_back("item" + std::to_string(item.a)); }
void LogTask(Task* t) { g_log.push_back("task" + std::to_string(t->id)); }

// The kind must not be 0, or the item would be set up as a terrain triangle before its special
// flag was looked at.
BucketItem Special(uint32_t id) {
  BucketItem it{};
  it.a = id;
  it.kind = 2;
  it.flags = kItemSpecial;
  return it;
}

class WorldPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ViewTablesInit();
    BucketsReset();
    g_log.clear();
    ViewSetSpecialDraw(&LogSpecial);
    for (int i = 0; i < 4; ++i) tasks_[i].id = 100 + i;
  }
  // The hooks are globals that outlive the fixture, so they are put back for the tests that
  // follow.
  void TearDown() override {
    ViewSetSpecialDraw(nullptr);
    ViewSetFillers(nullptr);
  }
  // Taking the list by value keeps its storage alive until the pass returns. Callers give the
  // entries far to near, as the merge needs.
  void Run(std::vector<DrawListEntry> list) {
    WorldPassParams p{};
    p.list = list.data();
    p.listCount = static_cast<int32_t>(list.size());
    RasterWorldPass(p);
  }
  Task tasks_[4]{};
};

// Buckets 0 and 255 accept items, but the walk runs from 254 down to 1.
TEST_F(WorldPassTest, BucketsDrawFarToNearInInsertionOrder) {
  BucketAdd(10, Special(1));
  BucketAdd(200, Special(2));
  BucketAdd(10, Special(3));
  BucketAdd(0, Special(4));    // never drawn
  BucketAdd(255, Special(5));  // never drawn
  Run({});
  EXPECT_EQ(g_log, (std::vector<std::string>{"item2", "item1", "item3"}));
}

// The 257th item is refused. The drop count is read before the two bad bucket numbers are tried,
// since those refusals count as drops too.
TEST_F(WorldPassTest, AFullBucketDropsTheRest) {
  for (int i = 0; i < 257; ++i) EXPECT_EQ(BucketAdd(50, Special(i)), i < 256);
  EXPECT_EQ(BucketCount(50), 256);
  EXPECT_EQ(BucketDropped, 1);
  EXPECT_FALSE(BucketAdd(256, Special(0)));
  EXPECT_FALSE(BucketAdd(-1, Special(0)));
  Run({});
  EXPECT_EQ(g_log.size(), 256u);
  EXPECT_EQ(g_log.back(), "item255");
}

// Bucket 254 is full, so item 1001 spills into 255. The 255 items added next fill that one as
// well, and the search then runs off the end.
TEST_F(WorldPassTest, AddingFartherSkipsFullBucketsUpToTheLast) {
  for (int i = 0; i < 256; ++i) BucketAdd(254, Special(i));
  EXPECT_EQ(BucketAddFarther(-5, Special(1000)), 0);  // below 0 is bucket 0
  EXPECT_EQ(BucketAddFarther(254, Special(1001)), 255);
  for (int i = 1; i < 256; ++i) BucketAdd(255, Special(i));
  EXPECT_EQ(BucketAddFarther(254, Special(1002)), -1);  // no room up to 255
  EXPECT_EQ(BucketAddFarther(300, Special(1003)), -1);
  EXPECT_EQ(BucketCount(254), 256);
  EXPECT_EQ(BucketCount(255), 256);
  EXPECT_EQ(BucketItemAt(255, 0).a, 1001u);
}

// Outside the fixture, so it resets the pool itself, at the end too, to leave no full pool behind.
TEST(WorldVertices, AppendingManyIsCutToThePool) {
  BucketsReset();
  ASSERT_EQ(WorldVertexAdd({1, 2, 3, 4}), 0u);
  int32_t n = 10;
  WorldVertex* v = WorldVerticesAppend(n);
  ASSERT_EQ(n, 10);
  for (int32_t i = 0; i < n; ++i) v[i] = {i, 0, 0, 0};
  EXPECT_EQ(WorldVertexCount(), 11u);
  // Slot 0 came from the single add, so index 10 is the tenth appended vertex, whose x is 9.
  EXPECT_EQ(WorldVertexAt(10).x, 9);
  // With 11 slots taken, the request is cut to the pool size less 11, and later requests get 0.
  n = kWorldVertexPool;  // more than the room left
  WorldVerticesAppend(n);
  EXPECT_EQ(n, kWorldVertexPool - 11);
  EXPECT_EQ(WorldVertexCount(), uint32_t(kWorldVertexPool));
  n = 5;
  WorldVerticesAppend(n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(WorldVertexAdd({0, 0, 0, 0}), kNoVertex);
  n = -3;
  WorldVerticesAppend(n);
  EXPECT_EQ(n, 0);
  BucketsReset();
}

// The bounds put 1000 in bucket 79, which runs from 960 to 1023, so the edge is 1024. An object at
// 1024 is drawn before the bucket's item and one at 1023 after it.
TEST_F(WorldPassTest, ObjectsMergeAtTheBucketBounds) {
  const int b = ViewBucketOf(1000);
  const int32_t edge = static_cast<int32_t>(BucketFarBound(b));
  EXPECT_EQ(ViewBucketOf(edge), b + 1);
  EXPECT_EQ(ViewBucketOf(edge - 1), b);
  BucketAdd(b, Special(1));
  Run({{1 << 30, &tasks_[0], &LogTask},
       {edge, &tasks_[1], &LogTask},
       {edge - 1, &tasks_[2], &LogTask},
       {-(1 << 30), &tasks_[3], &LogTask}});
  EXPECT_EQ(g_log, (std::vector<std::string>{"task100", "task101", "item1", "task102", "task103"}));
  // The far bounds past 2^31 stay positive.
  EXPECT_EQ(BucketFarBound(254), int64_t(15) << 28);
}

// No Glide pass is set, so neither the bucket item nor the entry at depth 5 is drawn.
TEST_F(WorldPassTest, ThreeDfxModeDrawsOnlyTheFarObjects) {
  BucketAdd(10, Special(1));
  RasterGlideActive = 1;
  Run({{1 << 30, &tasks_[0], &LogTask}, {5, &tasks_[1], &LogTask}});
  // Cleared by hand because the fixture does not do it, and the other tests need the bucket walk.
  RasterGlideActive = 0;
  EXPECT_EQ(g_log, (std::vector<std::string>{"task100"}));
}

// ---- triangle set-up ----

struct Drawn {
  std::string filler;
  RasterTriangle tri;
};
// The fillers store copies here, since the triangle they receive is a local of the set-up code.
std::vector<Drawn> g_drawn;
void Ramp(const RasterTriangle& t) { g_drawn.push_back({"ramp", t}); }
void Fixed(const RasterTriangle& t) { g_drawn.push_back({"fixed", t}); }
void See(const RasterTriangle& t) { g_drawn.push_back({"see", t}); }
void Untex(const RasterTriangle& t) { g_drawn.push_back({"untextured", t}); }

class SetupTest : public WorldPassTest {
 protected:
  void SetUp() override {
    WorldPassTest::SetUp();
    g_drawn.clear();
    // A local table is enough because ViewSetFillers copies it.
    WorldFillers f{&Ramp, &Fixed, &See, &Untex};
    ViewSetFillers(&f);
    texture_.assign(2 * 65536, 0);
    // 32 haze blocks of 4096 colours, which makes each block 8192 bytes.
    clut_.assign(32 * 4096, 0);
    params_.texture = texture_.data();
    params_.sceneClut = clut_.data();
  }
  // Corners A..D at x 10, 20, 30, 40 (tagged), rows 0, 0, 50, 50 by default.
  uint32_t Vertex(int x, int y, int haze) {
    // Positions are shifted by 5 to match the fraction bits that the set-up drops, and the light
    // of 128 sits in bits 16 to 23.
    return WorldVertexAdd({x << 5, y << 5, 128u << 16, haze});
  }
  // The set-up reorders corners by row, so sorted x values identify the corners whatever order
  // they arrive in.
  std::vector<int> Xs(const RasterTriangle& t) {
    std::vector<int> x{t.x[0], t.x[1], t.x[2]};
    std::sort(x.begin(), x.end());
    return x;
  }
  const uint8_t* Block(int b) { return reinterpret_cast<const uint8_t*>(clut_.data()) + b * 8192; }
  std::vector<uint8_t> texture_;
  std::vector<uint16_t> clut_;
  WorldPassParams params_{};
};

// Bit 0 draws A, B, D and bit 1 draws C, D, B, so B and D appear in both halves.
TEST_F(SetupTest, QuadMaskPicksTheTriangles) {
  BucketItem q{};
  q.a = Vertex(10, 0, 0);
  q.b = Vertex(20, 0, 0);
  q.c = Vertex(30, 50, 0);
  q.d = Vertex(40, 50, 0);
  struct Case { uint8_t mask; std::vector<std::vector<int>> want; } cases[] = {
      {1, {{10, 20, 40}}}, {2, {{20, 30, 40}}}, {0, {}}, {3, {{10, 20, 40}, {20, 30, 40}}}};
  for (const Case& c : cases) {
    g_drawn.clear();
    q.mask = c.mask;
    RasterTriSetup(q, params_);
    ASSERT_EQ(g_drawn.size(), c.want.size()) << int(c.mask);
    for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(Xs(g_drawn[i].tri), c.want[i]);
  }
}

// Hazes 128, 159 and 136 all fall in block 4 and use the fixed filler, while 160 falls in block 5
// and forces the ramp. The translucent case has blocks 3, 9 and 6 and takes the median.
TEST_F(SetupTest, HazeBlocksChooseTheFiller) {
  struct Case {
    int haze[3];
    bool translucent;
    int tile;
    std::string filler;
    int block;  // -1: the whole table
  } cases[] = {
      {{4 * 32, 4 * 32, 5 * 32}, false, 5, "ramp", -1},
      {{4 * 32, 4 * 32 + 31, 4 * 32 + 8}, false, 5, "fixed", 4},
      {{3 * 32, 9 * 32, 6 * 32}, true, 5, "see", 6},
      {{0, 0, 0}, true, 1, "untextured", 0},
      {{1023, 1023, 1023}, false, 5, "fixed", 31},
  };
  // Rows 0, 20 and 40 are already in order, so the recorded corners keep the order of the case's
  // hazes.
  for (const Case& c : cases) {
    g_drawn.clear();
    BucketItem t{};
    t.a = Vertex(0, 0, c.haze[0]);
    t.b = Vertex(10, 20, c.haze[1]);
    t.c = Vertex(20, 40, c.haze[2]);
    t.flags = 1 | (c.translucent ? kItemTranslucent : 0);
    t.texture = static_cast<uint16_t>(c.tile * 2);
    RasterTriSetup(t, params_);
    ASSERT_EQ(g_drawn.size(), 1u) << c.filler;
    EXPECT_EQ(g_drawn[0].filler, c.filler);
    const RasterTriangle& r = g_drawn[0].tri;
    EXPECT_EQ(r.colours, c.block < 0 ? Block(0) : Block(c.block)) << c.filler;
    if (c.block < 0) {
      EXPECT_EQ(r.z[0], c.haze[0] >> 2);
      EXPECT_EQ(r.z[2], c.haze[2] >> 2);
    }
    EXPECT_EQ(r.l[1], 128);
  }
}

// Rows 40, 0, 20 take two swaps and end as B, C, A, which gives swap pattern 3 for the midpoint
// table.
TEST_F(SetupTest, SortAndTexels) {
  // Tile 9 (page 0, column 32, row 32), rotation 0, single first-half triangle
  // whose corners arrive bottom first.
  BucketItem t{};
  t.a = Vertex(0, 40, 0);
  t.b = Vertex(10, 0, 0);
  t.c = Vertex(20, 20, 0);
  t.flags = 2;  // midpoint mode 2: corner B
  t.texture = 9 * 2;
  RasterTriSetup(t, params_);
  ASSERT_EQ(g_drawn.size(), 1u);
  const RasterTriangle& r = g_drawn[0].tri;
  EXPECT_EQ(r.y[0], 0);
  EXPECT_EQ(r.y[1], 20);
  EXPECT_EQ(r.y[2], 40);
  // B sorted to the top: it takes the mean of the two lower corners' texels.
  EXPECT_EQ(r.u[0], (r.u[1] + r.u[2]) >> 1);
  EXPECT_EQ(r.v[0], (r.v[1] + r.v[2]) >> 1);
  for (int k = 0; k < 3; ++k) {
    // Tile 9 lies in column 1 of its page, which spans texels 32 to 63.
    EXPECT_GE(r.u[k], 32);
    EXPECT_LE(r.u[k], 63);
  }
  // A triangle on one row is skipped.
  g_drawn.clear();
  t.a = Vertex(0, 7, 0);
  t.b = Vertex(5, 7, 0);
  t.c = Vertex(9, 7, 0);
  RasterTriSetup(t, params_);
  EXPECT_TRUE(g_drawn.empty());
}

// A tile on a page the world texture does not hold is counted, not filled:
// a short texture file would have the filler read past its pages.
TEST_F(SetupTest, TilesPastTheHeldPagesAreNotFilled) {
  // A page holds 64 tiles, so tile 69 needs two pages and tile 133 needs three.
  struct Case {
    int tile;
    int32_t pages;
    bool filled;
  } cases[] = {
      {5, 2, true}, {64 + 5, 2, true}, {2 * 64 + 5, 2, false}, {64 + 5, 1, false}, {5, 0, false}};
  for (const Case& c : cases) {
    g_drawn.clear();
    params_.texturePages = c.pages;
    BucketItem t{};
    t.a = Vertex(0, 0, 0);
    t.b = Vertex(10, 20, 0);
    t.c = Vertex(20, 40, 0);
    t.flags = 1;
    t.texture = static_cast<uint16_t>(c.tile * 2);
    const int32_t before = WorldCounts.polygons;
    RasterTriSetup(t, params_);
    EXPECT_EQ(WorldCounts.polygons, before + 1) << c.tile;
    ASSERT_EQ(g_drawn.size(), c.filled ? 1u : 0u) << c.tile << " of " << c.pages << " pages";
    if (c.filled) {
      EXPECT_EQ(g_drawn[0].tri.page, texture_.data() + (c.tile >> 6) * 65536);
    }
  }
}

// At x = -1 the sprite's first column is clipped, so the 50 percent pixel never reaches the frame
// and the checks cover 25, 75 and transparent.
TEST_F(WorldPassTest, SpritesClipAndBlend) {
  // A 4 x 3 sprite: row 0 opaque colours 2, 4, 6, 8 (byte offsets), row 1
  // empty, row 2 at 50 %, 25 %, 75 % and transparent.
  const uint16_t header[4 + 6] = {4, 3, 0, 2, 0, 3, 0x8000, 0, 0, 3};
  const uint16_t pixels[12] = {2, 4, 6, 8, 1, 1, 1, 1,
                               0x8000 | 0x2000 | 2, 0x8000 | 0x4000 | 2, 0x8000 | 0x6000 | 2, 0x8000};
  SpriteImage img{header, pixels};
  ViewSetSprites(&img, 1);
  std::vector<uint16_t> clut(32 * 4096, 0);
  uint16_t* row0 = clut.data() + 5 * 4096;  // haze block 5, light row 0
  row0[1] = 0x0100, row0[2] = 0x0200, row0[3] = 0x0300, row0[4] = 0x0400;
  // Clears the lowest bit of each channel of a 5-6-5 pixel.
  ViewProjection.blendMask = static_cast<uint16_t>(~0x0821);
  std::vector<uint16_t> frame(8 * 4, 0x0800);
  WorldPassParams p{};
  p.origin = frame.data();
  p.width = 8;
  p.height = 4;
  p.pitch = 16;
  p.objectClut = clut.data();
  BucketItem it{};
  it.kind = 1;  // sprite 0
  it.mask = 5;
  // Mode 2 uses light row 0 without reading vertices, so the item needs none.
  it.lightMode = 2;
  it.d = SpritePosition(-1, 1);  // one pixel left of the window
  BucketAdd(30, it);
  RasterWorldPass(p);
  ViewSetSprites(nullptr, 0);
  // Row 0 starts one pixel into the sprite.
  EXPECT_EQ(frame[8 + 0], 0x0200);
  EXPECT_EQ(frame[8 + 2], 0x0400);
  EXPECT_EQ(frame[8 + 3], 0x0800);
  EXPECT_EQ(frame[16 + 0], 0x0800);  // the empty row is untouched
  // The ground's one set bit is masked away, so it halves to 0: the 25 percent pixel is 0x0040 and
  // the 75 percent pixel 0x00C0.
  const uint32_t c = 0x0100, f = 0x0800, m = static_cast<uint16_t>(~0x0821);
  auto half = [m](uint32_t v) { return (v & m) >> 1; };
  EXPECT_EQ(frame[24 + 0], half(half(c) + half(f)) + half(f));  // 25 %
  EXPECT_EQ(frame[24 + 1], half(half(c) + half(f)) + half(c));  // 75 %
  EXPECT_EQ(frame[24 + 2], 0x0800);                             // transparent
  EXPECT_EQ(WorldCounts.sprites, 1);
}

}  // namespace
