#include "world/objpos.h"

#include <gtest/gtest.h>

#include <vector>

float ObjRenderGetRadius(ObjComponent*) { return 12.0f; }
float ObjRenderGetExtent(ObjComponent*) { return 20.0f; }

namespace {

class ObjPosTest : public ::testing::Test {
 protected:
  void SetUp() override { ObjGridCreate(); }
  void TearDown() override {
    for (uint32_t id : made_) ObjectDelete(id);
    ObjectFlushDeleted();  // destroying unfiles the entries
    ObjGridFree();
  }
  WorldObject* Object() {
    uint32_t id = 0;
    WorldObject* o = ObjectNewId(&id);
    made_.push_back(id);
    return o;
  }
  std::vector<uint32_t> made_;
};

TEST_F(ObjPosTest, SplitsCoordinatesIntoTileAndLocal) {
  struct Case {
    float c;
    int32_t tile;
    float local;
  } cases[] = {{-0.5f, -1, 16383.5f}, {16384.0f, 1, 0.0f}, {0.0f, 0, 0.0f}, {100.0f, 0, 100.0f}, {-16384.0f, -1, 0.0f}};
  for (const Case& c : cases) {
    float local = -1;
    EXPECT_EQ(ObjPosTileOf(c.c, &local), c.tile) << c.c;
    EXPECT_FLOAT_EQ(local, c.local) << c.c;
  }
}

TEST_F(ObjPosTest, MovesAcrossTiles) {
  ObjPosStatic* p = ObjPositionStaticCreate(Object());
  const ObjPosOps* ops = ObjPosOpsOf(p);
  float w[3] = {10000, 100, 5};
  ops->ObjPosSetWorld(p, w);
  float d[3] = {20000, -40000, 1};
  ops->ObjPosMove(p, d);
  int32_t tile[2];
  EXPECT_EQ(ops->ObjPosGetTile(p, tile), 8);
  EXPECT_EQ(tile[0], 1);
  EXPECT_EQ(tile[1], -3);
  float local[3];
  ops->ObjPosGetLocal(p, local);
  EXPECT_FLOAT_EQ(local[0], 13616.0f);
  EXPECT_FLOAT_EQ(local[1], 9252.0f);
  EXPECT_FLOAT_EQ(local[2], 6.0f);
  float t[12];
  ops->ObjPosGetTransform(p, t);
  EXPECT_FLOAT_EQ(t[0], 1.0f);  // identity matrix, then the world position
  EXPECT_FLOAT_EQ(t[9], 30000.0f);
  EXPECT_FLOAT_EQ(t[10], -39900.0f);
}

TEST_F(ObjPosTest, AMovingPointIsFoundInItsNewTileOnly) {
  WorldObject* o = Object();
  ObjPosMoving* m = ObjPosMovingCreate(o);
  ObjComponent renderer{nullptr, o};
  float start[3] = {16000, 100, 0};
  ObjPosMovingAttach(m, &renderer, start, 4);
  EXPECT_FLOAT_EQ(m->entry.radius, 12.0f);
  EXPECT_FLOAT_EQ(m->entry.extent, 20.0f);
  EXPECT_TRUE(ObjGridTileHas(4, 0, 0, 0, false));
  float d[3] = {1000, 0, 0};
  ObjPosOpsOf(&m->point)->ObjPosMove(&m->point, d);
  EXPECT_FALSE(ObjGridTileHas(4, 0, 0, 0, false));
  EXPECT_EQ(ObjGridTileEntries(4, 1, 0, 0, nullptr, false), &m->entry);
  float w[3];
  ObjPosOpsOf(&m->point)->ObjPosGetWorld(&m->point, w);
  EXPECT_FLOAT_EQ(w[0], 17000.0f);
  EXPECT_EQ(ObjPos(o), &m->point);
}

TEST_F(ObjPosTest, AMovingPointWithoutARendererIsFiledWithNoSize) {
  ObjPosMoving* m = ObjPosMovingCreate(Object());
  ObjPosMovingAttach(m, nullptr, nullptr, 4);
  EXPECT_EQ(m->entry.radius, 0.0f);
  EXPECT_EQ(m->entry.extent, 0.0f);
  EXPECT_TRUE(ObjGridTileHas(4, 0, 0, 0, false));
}

TEST_F(ObjPosTest, SegmentsAreCutAtOneTileEdge) {
  struct Case {
    float a[3], b[3];
    int pieces;
    int32_t flags[2];
    float cut[2];  // the shared end of the pieces
  } cases[] = {
      {{16000, 100, 0}, {17000, 100, 0}, 2, {4, 1}, {16384, 100}},
      {{17000, 100, 0}, {16000, 100, 0}, 2, {1, 4}, {16384, 100}},
      {{100, 16000, 0}, {100, 17000, 10}, 2, {8, 2}, {100, 16384}},
      {{100, 100, 0}, {200, 300, 0}, 1, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    ObjPosSegment* s = ObjPosSegmentCreate(Object(), c.a, c.b);
    ASSERT_EQ(s->pieces, c.pieces);
    EXPECT_EQ(s->piece[0].edgeFlags, c.flags[0]);
    if (c.pieces == 2) {
      EXPECT_EQ(s->piece[1].edgeFlags, c.flags[1]);
      // Piece 1 from a to the cut, piece 2 from the cut to b.
      EXPECT_FLOAT_EQ(s->piece[0].centre[0], (c.a[0] + c.cut[0]) / 2);
      EXPECT_FLOAT_EQ(s->piece[1].centre[1], (c.cut[1] + c.b[1]) / 2);
    }
    float mid[3] = {(c.a[0] + c.b[0]) / 2, (c.a[1] + c.b[1]) / 2, 0};
    ObjPosSegmentAttach(s, nullptr, mid, 0);
  }
  EXPECT_TRUE(ObjGridTileHas(0, 0, 0, 0, false));
  EXPECT_TRUE(ObjGridTileHas(0, 1, 0, 0, false));
  EXPECT_TRUE(ObjGridTileHas(0, 0, 1, 0, false));
}

}  // namespace
