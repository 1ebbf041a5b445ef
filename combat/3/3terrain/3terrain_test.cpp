#include "3terrain/3terrain.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The world pass's buckets, emptied for every test and read back.
class TerrainMesh : public ::testing::Test {
 protected:
  void SetUp() override {
    pool_.assign(kTerrainPoolSize, TerrainVertex{});
    hash_.assign(kTerrainHashSlots, 0);
    BucketsReset();
    Terrain = TerrainState{};
    Terrain.pool = pool_.data();
    Terrain.hash = hash_.data();
    TerrainView& v = Terrain.view;
    v.width = 320, v.height = 200, v.centreX = 160, v.centreY = 100;
    v.scaleX = v.scaleY = 160;
    v.tanX = 1.0f, v.tanY = 0.625f;
    // Looking along +y, z down: right = x, up = -z, forward = y.
    const float r[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    std::copy(r, r + 9, v.rotation);
    v.mode = 1;
    Terrain.factor = TerrainDetailFactor(320, 100);
    TerrainFrameReset();
    const double light[3] = {0.3, 0.4, -1.0};
    TerrainLightTableBuild(light);
    TerrainShadeTableBuild();
  }
  int32_t Vertex(uint32_t key, int32_t x, int32_t y, int32_t z) {
    int32_t i = TerrainVertexGet(key, key);
    TerrainVertexProject(x, y, z, Terrain.pool[i]);
    return i;
  }
  std::vector<TerrainVertex> pool_;
  std::vector<uint16_t> hash_;
};

void FillBucket(int bucket) {
  while (BucketCount(bucket) < kDepthBucketItems) BucketAdd(bucket, BucketItem{});
}

int32_t ItemsInBuckets() {
  int32_t total = 0;
  for (int b = 0; b < kDepthBuckets; ++b) total += BucketCount(b);
  return total;
}

TEST(TerrainTables, FactorWavesAndBuckets) {
  EXPECT_EQ(TerrainDetailFactor(320, 100), 260266560.0f);
  EXPECT_EQ(TerrainDetailFactor(2000, 100), TerrainDetailFactor(800, 100));
  TerrainWaveTableUpdate(0);
  EXPECT_EQ(TerrainDisplacement[(17 << 4) + 15], -13981013);
  EXPECT_EQ(TerrainDisplacement[(16 << 4) + 15], 0);         // level 16's amplitude is 0
  EXPECT_EQ(TerrainDisplacement[(25 << 4) + 1], -4194304);   // full amplitude from level 21
  EXPECT_EQ(TerrainBucketOf(0), 0);
  EXPECT_EQ(TerrainBucketOf(8), 24);
  EXPECT_EQ(TerrainBucketOf(15), 31);
  EXPECT_EQ(TerrainBucketOf(0xFFFFFFFFu), 255);
  EXPECT_EQ(TerrainOverlayBlue(186), 98);
  EXPECT_EQ(TerrainOverlayBlue(1), 191);
  TerrainShadeTableBuild();
  EXPECT_EQ(TerrainShadeTable[0 * 2048 + 500], 0);
  EXPECT_EQ(TerrainShadeTable[3 * 2048 + 301], 151);  // 301 / 2 rounded
  EXPECT_EQ(TerrainShadeTable[2 * 2048 + 2047], 255);
}

TEST_F(TerrainMesh, SlopeLightIsNeverZero) {
  for (int i = 0; i < 512 * 512; ++i) ASSERT_GE(TerrainSlopeLight[i], 1) << i;
}

TEST_F(TerrainMesh, ProjectionClipCodes) {
  TerrainVertex v{};
  TerrainVertexProject(0, 4, 0, v);  // depth 4.0
  EXPECT_EQ(v.clip & kTerrainClipNear, kTerrainClipNear);
  EXPECT_EQ(v.screenX, 0);  // no screen position kept
  EXPECT_EQ(v.nearDistance, -4);
  TerrainVertexProject(0, 1000, 0, v);
  EXPECT_EQ(v.clip, 0u);
  EXPECT_EQ(v.screenX, 160 * 32);
  EXPECT_EQ(v.screenY, 100 * 32);
  EXPECT_EQ(v.detail, 260267 << 7);
  TerrainVertexProject(5000, 1000, 0, v);  // far right
  EXPECT_EQ(v.clip, kTerrainClipRight);
  EXPECT_EQ(v.guardX, 4000);
  TerrainVertexProject(0, 1000, 2000, v);  // below
  EXPECT_EQ(v.clip, kTerrainClipBottom);
  // Night vision fogs everything fully.
  Terrain.view.nightVision = 1;
  TerrainVertexProject(0, 1000, 0, v);
  EXPECT_EQ(v.fog, 0x3FF);
  // Huge positions saturate instead of overflowing.
  TerrainVertexProject(2000000000, 1, 2000000000, v);
  EXPECT_NE(v.clip, 0u);
}

TEST_F(TerrainMesh, VerticesAreSharedByKey) {
  int32_t a = TerrainVertexGet(5, 9);
  EXPECT_EQ(TerrainVertexGet(9, 5), a);
  EXPECT_NE(TerrainVertexGet(4, 10), a);  // same slot, other key: probed on
  EXPECT_EQ(Terrain.pool[a].key, (9u << 16) | 5u);
  EXPECT_EQ(Terrain.pool[a].code, kTerrainPlain);
  // A full pool gives no vertex.
  Terrain.poolUsed = kTerrainPoolSize;
  EXPECT_EQ(TerrainVertexGet(77, 78), 0);
}

TEST_F(TerrainMesh, QuadsGoToTheirBucketOrFarther) {
  // A flat square ahead, seen from above: clockwise on the screen.
  int32_t p0 = Vertex(1, -100, 1100, 50), p1 = Vertex(2, 100, 1100, 50);
  int32_t p2 = Vertex(3, 100, 900, 50), p3 = Vertex(4, -100, 900, 50);
  const int32_t bucket = TerrainBucketOf(1000);
  TerrainLeafQuad(p0, p1, p2, p3, 0x4005, 0x0013, 10);
  ASSERT_EQ(BucketCount(bucket), 1);
  const BucketItem q = BucketItemAt(bucket, 0);
  EXPECT_EQ(TerrainPoolIndex(q.a), p0);
  EXPECT_EQ(TerrainPoolIndex(q.d), p3);
  EXPECT_EQ(q.texture, 0x4012);  // texture without bit 0, rotation bits of the cell code
  EXPECT_EQ(q.flags, 0x04);      // translucent bit
  EXPECT_NE(q.mask, 0);
  // A full bucket sends the next quad one farther.
  FillBucket(bucket);
  TerrainLeafQuad(p0, p1, p2, p3, 0, 0x10, 10);
  EXPECT_EQ(BucketCount(bucket + 1), 1);
  // Fillers go two farther; none is written past bucket 255.
  for (int b = 0; b < kDepthBuckets; ++b) FillBucket(b);
  TerrainEmitSplit(p0, p1, p2, 0, 0x10, 2, 1);
  TerrainLeafQuad(p0, p1, p2, p3, 0, 0x10, 10);
  EXPECT_EQ(Terrain.dropped, 2);
}

TEST_F(TerrainMesh, TrianglesThroughTheEyeAreLeftOut) {
  // One corner behind the near limit: no screen position to draw from.
  int32_t p0 = Vertex(1, -100, 1100, 50), p1 = Vertex(2, 100, 1100, 50);
  int32_t p2 = Vertex(3, 100, 900, 50), p3 = Vertex(4, -100, 2, 50);
  EXPECT_FALSE(Terrain.pool[p3].projected);
  TerrainLeafQuad(p0, p1, p2, p3, 0, 0x10, 10);
  EXPECT_FALSE(TerrainEmitSplit(p0, p1, p3, 0, 0x10, 2, 0));
  EXPECT_EQ(ItemsInBuckets(), 0);
  EXPECT_EQ(Terrain.nearDropped, 2);
}

TEST_F(TerrainMesh, CornersSharingAClipBitAreLitNotEmitted) {
  int32_t p0 = Vertex(1, 5000, 1100, 50), p1 = Vertex(2, 5200, 1100, 50);
  int32_t p2 = Vertex(3, 5200, 900, 50), p3 = Vertex(4, 5000, 900, 50);
  TerrainLeafQuad(p0, p1, p2, p3, 0, 0x10, 10);
  EXPECT_EQ(ItemsInBuckets(), 0);
  EXPECT_EQ(Terrain.pool[p1].lightCount, 2);  // lit by both triangles
  TerrainVertexLightResolve();
  for (int32_t p : {p0, p1, p2, p3}) {
    EXPECT_GE(Terrain.pool[p].light, 0);
    EXPECT_LE(Terrain.pool[p].light, 247);
  }
}

TEST_F(TerrainMesh, MidpointsTakeTheirParentsLight) {
  int32_t a = Vertex(1, -100, 1100, 50), b = Vertex(2, 100, 1100, 50);
  Terrain.pool[a].lightSum = 400, Terrain.pool[a].lightCount = 2;  // light 200
  Terrain.pool[b].lightSum = 101, Terrain.pool[b].lightCount = 1;
  int32_t m = Vertex(3, 0, 1100, 50);
  Terrain.pool[m].code = kTerrainMidpoint;
  Terrain.pool[m].lightSum = 10, Terrain.pool[m].lightCount = 1;
  Terrain.pool[m].parentA = a, Terrain.pool[m].parentB = b;
  // An unlit midpoint takes its parents' light too.
  int32_t u = Vertex(4, 0, 1000, 50);
  Terrain.pool[u].code = kTerrainMidpoint;
  Terrain.pool[u].parentA = a, Terrain.pool[u].parentB = b;
  // Eight lights of 255 (an edge midpoint between two cells) still average 255.
  int32_t e = Vertex(5, 50, 1000, 50);
  Terrain.pool[e].lightSum = 8 * 255, Terrain.pool[e].lightCount = 8;
  TerrainVertexLightResolve();
  EXPECT_EQ(Terrain.pool[a].light, 200);
  EXPECT_EQ(Terrain.pool[m].light, 151);  // (200 + 101 + 1) >> 1
  EXPECT_EQ(Terrain.pool[m].code & 0xFF, 151);
  EXPECT_EQ(Terrain.pool[m].code & 0xFF00, kTerrainMidpoint & 0xFF00);
  EXPECT_EQ(Terrain.pool[u].light, 151);
  EXPECT_EQ(Terrain.pool[e].light, 247);  // limited
}

}  // namespace

namespace {

// A world of one cell that is its own child everywhere, with waving edges,
// seen from 300 units above its centre looking along +y.
class TerrainFrame : public TerrainMesh {
 protected:
  TerrainWorld World() {
    cell_ = {};
    cell_[1].edges = 0x11110;
    for (uint16_t& c : cell_[1].child) c = 1;
    cell_[1].texture = 0x0008;
    TerrainWorld w{};
    w.cells = cell_.data();
    w.cellCount = int32_t(cell_.size());
    w.area = {1, 1, 0, 0, 0};
    w.cameraZ = -300;
    return w;
  }
  std::array<TerrainCell, 2> cell_;
};

TEST_F(TerrainFrame, BuildsTheSameMeshEveryTime) {
  TerrainWorld w = World();
  TerrainFrameStats a = TerrainDrawFrame(w, 0, 100, 0);
  EXPECT_GT(a.vertices, 100);
  EXPECT_GT(a.quads, 10);
  EXPECT_LE(a.deepest, 24);
  EXPECT_EQ(a.dropped, 0);
  // Every corner names a published world vertex: the pool's screen
  // position, its light in bits 16-23 and its haze.
  EXPECT_EQ(WorldVertexCount(), uint32_t(a.vertices));
  for (int b = 0; b < kDepthBuckets; ++b) {
    for (int i = 0; i < BucketCount(b); ++i) {
      const BucketItem& it = BucketItemAt(b, i);
      for (uint32_t c : {it.a, it.b, it.c}) {
        const int32_t k = TerrainPoolIndex(c);
        ASSERT_GT(k, 0);
        ASSERT_LT(k, Terrain.poolUsed);
        const WorldVertex& wv = WorldVertexAt(c);
        ASSERT_EQ(wv.x, Terrain.pool[k].screenX);
        ASSERT_EQ(wv.y, Terrain.pool[k].screenY);
        ASSERT_EQ(wv.light >> 16, uint32_t(Terrain.pool[k].light))
            << "vertex " << k << " code " << std::hex << Terrain.pool[k].code << " parents "
            << Terrain.pool[k].parentA << "," << Terrain.pool[k].parentB << " bucket " << b;
        ASSERT_TRUE(Terrain.pool[k].projected);
      }
      ASSERT_LE(WorldVertexAt(it.a).light >> 16, 247u);
    }
  }
  EXPECT_EQ(ItemsInBuckets(), a.quads + a.fillers);
  BucketsReset();
  TerrainFrameStats b = TerrainDrawFrame(w, 0, 100, 0);
  EXPECT_EQ(a.vertices, b.vertices);
  EXPECT_EQ(a.quads, b.quads);
  EXPECT_EQ(a.fillers, b.fillers);
  // Less detail, fewer vertices.
  BucketsReset();
  EXPECT_LT(TerrainDrawFrame(w, 0, 20, 0).vertices, a.vertices);
}

}  // namespace

namespace {

class TerrainObjectCells : public TerrainFrame {
 protected:
  void TearDown() override {
    for (auto& k : TerrainObjectKinds) k = TerrainObjectKind{};
  }
  // Items of the buckets: {terrain-object items, sprite items}.
  static std::pair<int32_t, int32_t> Items() {
    int32_t objects = 0, sprites = 0;
    for (int b = 0; b < kDepthBuckets; ++b)
      for (int i = 0; i < BucketCount(b); ++i) {
        const BucketItem& it = BucketItemAt(b, i);
        if (it.flags == kItemTerrainObject) ++objects;
        if (it.kind != 0 && it.flags == 0) ++sprites;
      }
    return {objects, sprites};
  }
};

TEST_F(TerrainObjectCells, NearAsModelsFarAsSprites) {
  TerrainWorld w = World();
  cell_[1].objectType = 1;
  TerrainObjectKind& k = TerrainObjectKinds[0];
  k.levels = 2;
  k.levelDistance[0] = 50000, k.levelDistance[1] = 200000, k.levelDistance[2] = kTerrainObjectLevelEnd;
  k.lightingMode = 1;
  // Every object nearer than the near distance: models only.
  k.nearDistance = kTerrainObjectLevelEnd;
  TerrainFrameStats s = TerrainDrawFrame(w, 0, 100, 0);
  EXPECT_GT(s.objects, 0);
  EXPECT_EQ(s.sprites, 0);
  EXPECT_EQ(Items(), std::make_pair(s.objects, 0));
  // A model item lies in front of the ground under it and names two of its corners.
  for (int b = 0; b < kDepthBuckets; ++b)
    for (int i = 0; i < BucketCount(b); ++i) {
      const BucketItem& it = BucketItemAt(b, i);
      if (it.flags != kItemTerrainObject) continue;
      EXPECT_EQ(it.kind >> 2, 1);
      EXPECT_EQ(b, TerrainBucketOf(it.c) - 1);
      EXPECT_GT(TerrainPoolIndex(it.d), 0);
      EXPECT_GT(TerrainPoolIndex(TerrainObjectGroundB(it)), 0);
    }
  // None near: sprites of the kind's size steps, sprite numbers 1..8.
  BucketsReset();
  k.nearDistance = 0;
  s = TerrainDrawFrame(w, 0, 100, 0);
  EXPECT_EQ(s.objects, 0);
  EXPECT_GT(s.sprites, 0);
  EXPECT_EQ(Items().second, s.sprites);
  EXPECT_TRUE(k.spriteUsed[0] || k.spriteUsed[1] || k.spriteUsed[2]);
  for (int b = 0; b < kDepthBuckets; ++b)
    for (int i = 0; i < BucketCount(b); ++i) {
      const BucketItem& it = BucketItemAt(b, i);
      if (it.kind == 0 || it.flags != 0) continue;
      EXPECT_GE(it.kind, 1);
      EXPECT_LE(it.kind, 8);
      EXPECT_EQ(it.lightMode, 1);
      EXPECT_LT(it.mask, 32);
    }
  // A type past the 15 kinds is always an object item.
  BucketsReset();
  cell_[1].objectType = 16;
  s = TerrainDrawFrame(w, 0, 100, 0);
  EXPECT_GT(s.objects, 0);
  EXPECT_EQ(s.sprites, 0);
}

}  // namespace

namespace {

// What the buckets hold, in bucket and item order, with every corner read as
// the world vertex it names (screen position, light, haze), so that the
// figure does not depend on the order the vertices were made in.
uint64_t BucketsDigest() {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) {
    for (int i = 0; i < 8; ++i, v >>= 8) h = (h ^ (v & 0xFF)) * 1099511628211ull;
  };
  auto corner = [&mix](uint32_t c) {
    const WorldVertex& v = WorldVertexAt(c);
    mix(uint32_t(v.x)), mix(uint32_t(v.y)), mix(v.light), mix(uint32_t(v.haze));
  };
  for (int b = 0; b < kDepthBuckets; ++b) {
    mix(uint64_t(b) << 32 | uint32_t(BucketCount(b)));
    for (int i = 0; i < BucketCount(b); ++i) {
      const BucketItem& it = BucketItemAt(b, i);
      mix(it.texture), mix(it.kind), mix(it.flags);
      if (it.flags == kItemTerrainObject) {  // view position, light word, two corners
        mix(it.a), mix(it.b), mix(it.c);
        corner(it.d), corner(TerrainObjectGroundB(it));
      } else if (it.kind != 0) {  // sprite: two ground corners, depth, place, haze
        corner(it.a), corner(it.b), mix(it.c), mix(it.d), mix(it.mask), mix(it.lightMode);
      } else {  // quad or filler
        corner(it.a), corner(it.b), corner(it.c);
        if ((it.flags & 3) == 0) corner(it.d), mix(it.mask);
      }
    }
  }
  return h;
}

// The mesh is the one a depth-first split of the cells gives: the same items
// in the same buckets in the same order, each vertex made by the same cell
// (heights, light and haze of every corner). The figures were taken from that
// construction; a change in the order cells are split or items written, or in
// the projection's rounding, changes them.
TEST_F(TerrainObjectCells, TheMeshIsTheDepthFirstOne) {
  const float r[9] = {1, 0, 0, 0, 0.2f, -0.98f, 0, 0.98f, 0.2f};  // looking down ahead
  std::copy(r, r + 9, Terrain.view.rotation);
  TerrainWorld w = World();
  w.cameraZ = -20000;
  cell_[1].edges = 0x14560;  // waving and mode-table edges
  cell_[1].texture = 0x0013;
  // A haze that reads every argument.
  Terrain.fogAmount = [](int32_t point, int32_t eye, int32_t distance, int32_t horizontal) {
    return (point - eye + distance / 64 + horizontal / 128) & 1023;
  };
  struct Case {
    int32_t mode, detail, objectType, nearDistance;
    uint64_t digest;
  };
  const Case cases[] = {
      {1, 256, 0, 0, 12637366928732857123ull},
      {4, 256, 0, 0, 14152708766187386507ull},
      {2, 100, 1, 40000, 13013766697886279441ull},  // objects near, sprites far
  };
  for (const Case& c : cases) {
    BucketsReset();
    for (auto& k : TerrainObjectKinds) k = TerrainObjectKind{};
    TerrainObjectKind& k = TerrainObjectKinds[0];
    k.levels = 2;
    k.levelDistance[0] = 50000, k.levelDistance[1] = 200000, k.levelDistance[2] = kTerrainObjectLevelEnd;
    k.nearDistance = c.nearDistance;
    cell_[1].objectType = uint16_t(c.objectType);
    w.area.mode = uint16_t(c.mode);
    const TerrainFrameStats s = TerrainDrawFrame(w, 0, c.detail, 7);
    EXPECT_EQ(BucketsDigest(), c.digest) << "mode " << c.mode << " detail " << c.detail << ": "
                                         << s.vertices << " vertices, " << s.quads << " quads, "
                                         << s.fillers << " fillers, " << s.objects << " objects, "
                                         << s.sprites << " sprites";
  }
}

}  // namespace

namespace {

// Projecting a level's vertices together gives every word that projecting
// them one by one gives, with each kernel the processor has: points ahead,
// off each side and far off, at and behind the near limit, at the ends of
// the coordinates, and a spread of ground points under hazes whose band
// holds the eye, lies below it, or is switched off.
TEST_F(TerrainMesh, ProjectingTogetherMatchesOneByOne) {
  const float r[9] = {0.8f, 0.6f, 0, -0.12f, 0.16f, -0.98f, -0.588f, 0.784f, 0.2f};
  std::copy(r, r + 9, Terrain.view.rotation);
  Terrain.view.cameraZ = -9000;
  std::vector<std::array<int32_t, 3>> points = {
      {0, 1000, 0},         {0, 4, 0},           {0, 0, 0},          {0, -50, 0},
      {3, 5, 1},            {5000, 1000, 0},     {-5000, 1000, 0},   {0, 1000, 2000},
      {0, 1000, -2000},     {2000000000, 1, 2000000000},             {INT32_MIN, INT32_MIN, INT32_MIN},
      {INT32_MAX, INT32_MAX, INT32_MAX},         {1, 2000000, -3},   {-70000000, 5, 1},
  };
  uint32_t seed = 12345;
  auto next = [&seed](int32_t range) {
    seed = seed * 1664525u + 1013904223u;
    return int32_t((seed >> 8) % uint32_t(2 * range)) - range;
  };
  for (int i = 0; i < 3000; ++i) {
    const int32_t scale = i % 3 == 0 ? 1 << 26 : i % 3 == 1 ? 1 << 16 : 600;
    points.push_back({next(scale), next(scale), 9000 + next(scale / 4 + 1)});
  }
  const HazeBand holdsTheEye{false, 6000, 37}, below{false, -40000, -900}, off{true, 0, 0};
  struct Fog {
    const char* name;
    const HazeBand* haze;
    int32_t (*amount)(int32_t, int32_t, int32_t, int32_t);
    int32_t night;
  };
  const Fog fogs[] = {
      {"band holds the eye", &holdsTheEye, nullptr, 0},
      {"band below", &below, nullptr, 0},
      {"band off", &off, nullptr, 0},
      {"function", nullptr, [](int32_t p, int32_t e, int32_t d, int32_t m) { return int32_t(int64_t(p) - e + d / 3 + m / 5); }, 0},
      {"night", &holdsTheEye, nullptr, 1},
  };
  for (TerrainKernel kernel : {TerrainKernel::Scalar, TerrainKernel::Avx2}) {
    if (!TerrainKernelAvailable(kernel)) continue;
    const TerrainKernel before = TerrainKernelSelect(kernel);
    for (const Fog& fog : fogs) {
      Terrain.haze = fog.haze;
      Terrain.fogAmount = fog.amount;
      Terrain.view.nightVision = fog.night;
      TerrainFrameReset();
      std::vector<int32_t> made;
      for (const auto& p : points) {
        const int32_t v = TerrainVertexGet(uint32_t(made.size()), 0xFFFF);
        ASSERT_GT(v, 0);
        TerrainVertex& t = Terrain.pool[v];
        t.x = p[0], t.y = p[1], t.z = p[2];
        t.screenX = 77, t.screenY = 88;  // kept behind the near limit
        made.push_back(v);
      }
      TerrainVerticesProject(made.data(), int32_t(made.size()));
      for (size_t i = 0; i < made.size(); ++i) {
        const TerrainVertex& got = Terrain.pool[made[i]];
        TerrainVertex want = got;
        want.screenX = 77, want.screenY = 88;
        TerrainVertexProject(points[i][0], points[i][1], points[i][2], want);
        auto words = [](const TerrainVertex& v) {
          return std::vector<int64_t>{v.x,           v.y,      v.z,        v.depth,        v.guardX,
                                      v.guardY,      v.screenX, v.screenY, v.detail,       v.fog,
                                      v.nearDistance, v.clip,   v.projected, v.farOff};
        };
        ASSERT_EQ(words(got), words(want))
            << "kernel " << int(kernel) << ", " << fog.name << ", point " << points[i][0] << " "
            << points[i][1] << " " << points[i][2] << ": depth " << got.depth << "/" << want.depth
            << " screen " << got.screenX << "," << got.screenY << "/" << want.screenX << ","
            << want.screenY << " fog " << got.fog << "/" << want.fog << " clip " << got.clip << "/"
            << want.clip << " detail " << got.detail << "/" << want.detail;
      }
    }
    TerrainKernelSelect(before);
  }
}

}  // namespace

namespace {

// A mesh that would need more vertices than the pool holds stops splitting
// where the pool ends: the coarse levels stay whole, nothing is written past
// the pool, and every item names a vertex that was made and projected.
// The screen area, in square pixels, of the terrain triangles in the buckets.
double GroundArea() {
  auto area = [](uint32_t a, uint32_t b, uint32_t c) {
    const WorldVertex &p = WorldVertexAt(a), &q = WorldVertexAt(b), &r = WorldVertexAt(c);
    const double cross = (double(q.x) - p.x) * (double(r.y) - p.y) - (double(r.x) - p.x) * (double(q.y) - p.y);
    return std::abs(cross) / 2 / (32.0 * 32.0);
  };
  double total = 0;
  for (int b = 0; b < kDepthBuckets; ++b)
    for (int i = 0; i < BucketCount(b); ++i) {
      const BucketItem& it = BucketItemAt(b, i);
      if (it.kind != 0 || (it.flags & 0xC0)) continue;
      if ((it.flags & 3) != 0) {
        total += area(it.a, it.b, it.c);
      } else {
        if (it.mask & 1) total += area(it.a, it.b, it.d);
        if (it.mask & 2) total += area(it.b, it.c, it.d);
      }
    }
  return total;
}

TEST_F(TerrainFrame, AFullPoolStopsTheSplitting) {
  TerrainWorld w = World();
  const TerrainFrameStats whole = TerrainDrawFrame(w, 0, 100, 0);
  const double wholeArea = GroundArea();
  // A pool one vertex short of the mesh.
  Terrain.poolSize = whole.vertices;
  BucketsReset();
  const TerrainFrameStats s = TerrainDrawFrame(w, 0, 100, 0);
  EXPECT_EQ(s.vertices, whole.vertices - 1);
  // The cells the pool had no room for are drawn unsplit: the same ground,
  // coarser where the splitting stopped, and no hole there.
  EXPECT_NEAR(GroundArea(), wholeArea, wholeArea * 0.03);
  for (int b = 0; b < kDepthBuckets; ++b)
    for (int i = 0; i < BucketCount(b); ++i) {
      const BucketItem& it = BucketItemAt(b, i);
      for (uint32_t c : {it.a, it.b, it.c}) {
        const int32_t k = TerrainPoolIndex(c);
        ASSERT_GT(k, 0);
        ASSERT_LT(k, Terrain.poolUsed);
        ASSERT_TRUE(Terrain.pool[k].projected);
      }
    }
}

}  // namespace
