#include "scenery/drawlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "g2/g2_test_util.h"
#include "g2/span.h"
#include "m3d/p3d.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "scenery/irenmode.h"
#include "scenery/scenery.h"

namespace {

class DrawLists : public ::testing::Test {
 protected:
  void SetUp() override {
    g2test::install_flat_drivers();
    gr_span_reset();
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
    pt_init();
    qmd3d_install_canvas_prims();
    ObjGridCreate();
    gr_set_canvas(&canvas_.c);
    ASSERT_TRUE(p3d_begin_new_context());
    m3_xform camera;
    camera.m.v[0] = {1, 0, 0};
    camera.m.v[1] = {0, 1, 0};
    camera.m.v[2] = {0, 0, 1};
    camera.t = {1000, 1000, 10};
    p3d_set_view_xform(&camera);
    p3d_set_projection(1);
    ObjDrawListSetSorting(true);
  }
  void TearDown() override {
    while (p3d_get_context()) p3d_end_context();
    p3d_term();
    pt_reset();
    gr_span_reset();
    g2_reset();
    for (uint32_t id : made_) ObjectDelete(id);
    ObjectFlushDeleted();
    ObjGridFree();
  }
  ObjGridEntry* Entry(float x, float y, uint32_t flags = 0, bool renderer = false) {
    auto e = std::make_unique<ObjGridEntry>();
    *e = ObjGridEntry{};
    e->centre[0] = x, e->centre[1] = y;
    e->extent = 1.0f;
    if (renderer) {
      uint32_t id = 0;
      WorldObject* o = ObjectNewId(&id);
      made_.push_back(id);
      ObjPosStatic* p = ObjPositionStaticCreate(o);
      const float w[3] = {x, y, 0};
      ObjPosOpsOf(p)->ObjPosSetWorld(p, w);
      e->renderer = ObjRenderBaseCreate(o, 1.0f, p);
      ObjRenderSetFlags(e->renderer, flags);
    }
    entries_.push_back(std::move(e));
    return entries_.back().get();
  }
  // The camera `height` above (x, y), looking down.
  static void LookDown(float x, float y, float height) {
    m3_xform camera;
    camera.m.v[0] = {0, 0, -1};
    camera.m.v[1] = {0, 1, 0};
    camera.m.v[2] = {1, 0, 0};
    camera.t = {x, y, height};
    p3d_set_view_xform(&camera);
  }
  static ObjGridEntry* Chain(std::vector<ObjGridEntry*> list) {
    for (size_t i = 0; i + 1 < list.size(); ++i) list[i]->resultLink = list[i + 1];
    list.back()->resultLink = nullptr;
    return list.front();
  }
  g2test::TestCanvas canvas_{BMT_FLAT8, 64, 64};
  std::vector<std::unique_ptr<ObjGridEntry>> entries_;
  std::vector<uint32_t> made_;
};

TEST_F(DrawLists, FarthestIsDrawnFirst) {
  ObjDrawListSetSorting(false);  // straight to the leaf sort
  ObjGridEntry* near = Entry(1100, 1000);
  ObjGridEntry* far = Entry(1300, 1000);
  ObjGridEntry* out[4];
  ASSERT_EQ(ObjDrawListOrder(0, 0, 0, Chain({near, far}), out, 4), 2);
  EXPECT_EQ(out[0], far);
  EXPECT_EQ(out[1], near);
}

TEST_F(DrawLists, QuadtreeOrderDrawsTheFarQuadrantFirst) {
  // Camera at (1000, 1000) in the south-west of tile 0: the north-east
  // quadrant is farthest, the camera's own quadrant last.
  ObjGridEntry* own = Entry(1200, 1200);
  ObjGridEntry* farNE = Entry(15000, 15000);
  ObjGridEntry* east = Entry(15000, 1200);
  ObjGridEntry* north = Entry(1200, 15000);
  ObjGridEntry* out[4];
  ASSERT_EQ(ObjDrawListOrder(0, 0, 0, Chain({own, farNE, east, north}), out, 4), 4);
  EXPECT_EQ(out[0], farNE);
  EXPECT_EQ(out[3], own);
}

TEST_F(DrawLists, GroundRowsComeBeforeSpatialEntries) {
  ObjGridEntry* plain = Entry(1500, 1000, 0, true);
  ObjGridEntry* row = Entry(1100, 1000, 2, true);
  ObjGridEntry* first = Entry(1200, 1000, 1, true);
  ObjGridEntry* out[3];
  ASSERT_EQ(ObjDrawListOrder(0, 0, 0, Chain({plain, row, first}), out, 3), 3);
  EXPECT_EQ(out[0], first);
  EXPECT_EQ(out[1], row);
  EXPECT_EQ(out[2], plain);
}

int g_lines = 0;
int CountLine(p3d_point*, p3d_point*) {
  ++g_lines;
  return 0;
}

TEST_F(DrawLists, EdgeFlagsClipToTheCell) {
  // A wire cube of half-size 1 across the east edge of cell (0, 0) at level
  // 10 (16 units): with flag 4 its east face's four edges are gone.
  p3d_lib().drv_line = CountLine;
  p3d_select_handlers(P3D_SEL_LINE);
  auto linesDrawn = [&](int32_t flags) {
    LookDown(16, 8, 6);
    ObjGridEntry* e = Entry(16.5f, 8, 0, true);
    e->tile[0] = 0, e->tile[1] = 0, e->tile[2] = 10;
    e->edgeFlags = flags;
    e->resultLink = nullptr;
    g_lines = 0;
    ObjDrawListPlain(0, 0, 10, e);
    return g_lines;
  };
  EXPECT_EQ(linesDrawn(0), 12);
  EXPECT_EQ(linesDrawn(4), 8);
}

TEST_F(DrawLists, ASegmentPieceWithTheEastFlagDrawsOnlyWestOfItsTileEdge) {
  // A painted line 2 m wide from x 16369 to 16399 along y 8000 crosses the
  // east edge of tile 0 (x 16384): its segment position makes two pieces, the
  // first in tile 0 with flag 4, the second in tile 1 with flag 1.
  uint32_t id = 0;
  WorldObject* o = ObjectNewId(&id);
  made_.push_back(id);
  const float a[3] = {16369, 8000, 0}, b[3] = {16399, 8000, 0}, mid[3] = {16384, 8000, 0};
  ObjPosSegment* seg = ObjPosSegmentCreate(o, a, b);
  const float ra[3] = {-15, 0, 0}, rb[3] = {15, 0, 0};
  ObjComponent* line = ObjRenderLineCreate(o, ra, rb, 9, 2.0f, 0.0f, &seg->point);
  ObjPosSegmentAttach(seg, line, mid, 0);
  ASSERT_EQ(seg->pieces, 2);
  ASSERT_EQ(seg->piece[0].edgeFlags, 4);
  ASSERT_EQ(seg->piece[1].edgeFlags, 1);
  // Looking down from 30 m above the edge, x running up the page: the edge
  // is the middle row.
  LookDown(16384, 8000, 30);
  // Pixels of the line east (above the middle rows) and west (below them) of the edge.
  auto drawn = [&](ObjGridEntry* piece) {
    std::fill(canvas_.pixels.begin(), canvas_.pixels.end(), uint8_t(0));
    ObjGridEntry one = *piece;
    one.resultLink = nullptr;
    ObjDrawListPlain(one.tile[0], one.tile[1], one.tile[2], &one);
    int east = 0, west = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        if (canvas_.at(x, y) == 9 && (y < 31 || y > 32)) ++(y < 31 ? east : west);
    return std::pair{east, west};
  };
  const auto [east0, west0] = drawn(&seg->piece[0]);
  EXPECT_EQ(east0, 0);
  EXPECT_GT(west0, 20);
  const auto [east1, west1] = drawn(&seg->piece[1]);
  EXPECT_GT(east1, 20);
  EXPECT_EQ(west1, 0);
}

}  // namespace
