/*
 * Exercises the grid with hand-made entries whose renderers are two fixed components; the
 * ObjRenderIsVisible defined here answers by comparing addresses, so visibility needs no drawing
 * code. The fixture creates the grid before each test and frees it after, while the entries
 * outlive the grid and are deleted by the fixture's destructor. Chain turns a search result into a
 * vector for comparison.
 */
#include "world/objgrid.h"

#include <gtest/gtest.h>

#include <vector>

#include "world/objects.h"

namespace {
ObjComponent g_visible{nullptr, nullptr}, g_hidden{nullptr, nullptr};
}  // namespace

// Stands outside the unnamed namespace so that the grid's own call links to it.
bool ObjRenderIsVisible(ObjComponent* renderer) { return renderer == &g_visible; }

namespace {

class ObjGrid : public ::testing::Test {
 protected:
  void SetUp() override { ObjGridCreate(); }
  void TearDown() override { ObjGridFree(); }
  ObjGridEntry* Entry(int32_t x, int32_t y, int32_t z = 0, bool visible = true) {
    entries_.push_back(new ObjGridEntry{});
    ObjGridEntry* e = entries_.back();
    e->tile[0] = x;
    e->tile[1] = y;
    e->tile[2] = z;
    e->renderer = visible ? &g_visible : &g_hidden;
    return e;
  }
  ~ObjGrid() override {
    for (ObjGridEntry* e : entries_) delete e;
  }
  std::vector<ObjGridEntry*> entries_;
};

// Copies the chain at once, because the next search that returns the same entries rewrites their
// resultLink.
std::vector<ObjGridEntry*> Chain(ObjGridEntry* first) {
  std::vector<ObjGridEntry*> v;
  for (; first; first = first->resultLink) v.push_back(first);
  return v;
}

TEST_F(ObjGrid, TilesSharingABucketAreKeptApart) {
  // 7 x + 9 y + 13 z: (1, 0, 0) and (257, 0, 0) both land in bucket 7.
  ObjGridEntry* a = Entry(1, 0);
  ObjGridEntry* b = Entry(257, 0);
  ObjGridEntry* c = Entry(-36, 55);  // -252 + 495 = 243
  // 37 * 7 = 259, which masks to bucket 3.
  ObjGridEntry* d = Entry(37, 0);
  EXPECT_EQ(ObjGridInsert(4, a), 7);
  EXPECT_EQ(ObjGridInsert(4, b), 7);
  EXPECT_EQ(ObjGridInsert(4, c), 243);
  int bd = ObjGridInsert(4, d);
  ObjGridEntry* same = Entry(37, 0);
  EXPECT_EQ(ObjGridInsert(4, same), bd);
  ObjGridEntry* last = nullptr;
  // The earliest filed first, the last one's link null.
  EXPECT_EQ(Chain(ObjGridTileEntries(4, 37, 0, 0, &last, false)), (std::vector<ObjGridEntry*>{d, same}));
  EXPECT_EQ(last, same);
  EXPECT_EQ(Chain(ObjGridTileEntries(4, 1, 0, 0, nullptr, false)), std::vector<ObjGridEntry*>{a});
  EXPECT_EQ(Chain(ObjGridTileEntries(4, 257, 0, 0, nullptr, false)), std::vector<ObjGridEntry*>{b});
  EXPECT_TRUE(ObjGridTileHas(4, -36, 55, 0, false));
  EXPECT_FALSE(ObjGridTileHas(3, -36, 55, 0, false));  // another layer
  // Level 1 adds 13, and 243 + 13 = 256 masks to bucket 0, where nothing is filed.
  EXPECT_FALSE(ObjGridTileHas(4, -36, 55, 1, false));  // another level
  ObjGridRemove(4, d);
  ObjGridRemove(4, d);  // not filed: nothing changes
  EXPECT_EQ(Chain(ObjGridTileEntries(4, 37, 0, 0, &last, false)), std::vector<ObjGridEntry*>{same});
}

TEST_F(ObjGrid, VisibleOnlyAsksTheRenderer) {
  ObjGridEntry* shown = Entry(2, 3);
  ObjGridEntry* hidden = Entry(2, 3, 0, false);
  ObjGridInsert(0, shown);
  ObjGridInsert(0, hidden);
  EXPECT_EQ(Chain(ObjGridTileEntries(0, 2, 3, 0, nullptr, true)), std::vector<ObjGridEntry*>{shown});
  EXPECT_EQ(Chain(ObjGridTileEntries(0, 2, 3, 0, nullptr, false)).size(), 2u);
  ObjGridRemove(0, shown);
  // Only the hidden entry is still filed, so the two answers differ by the filter alone.
  EXPECT_FALSE(ObjGridTileHas(0, 2, 3, 0, true));
  EXPECT_TRUE(ObjGridTileHas(0, 2, 3, 0, false));
}

TEST_F(ObjGrid, QueriesCoverTheTilesTheRadiusReaches) {
  const float t = kObjGridTile;
  // Tiles -1..1 in x and y, one entry each.
  for (int x = -1; x <= 1; ++x)
    for (int y = -1; y <= 1; ++y) ObjGridInsert(4, Entry(x, y));
  struct Case {
    float x, y, radius;
    size_t tiles;
    int32_t firstX;
  } cases[] = {
      {100, 8000, 200, 2, -1},      // local x 100: columns tx - 1 and tx
      {8000, 8000, 200, 1, 0},      // well inside one tile
      {-0.5f, 8000, 0, 1, -1},       // just west of the origin: tile -1
  };
  // The counter runs on from test to test, so the check below uses the difference from this value.
  uint32_t before = ObjGridQueryCount();
  for (const Case& c : cases) {
    float centre[3] = {c.x, c.y, 0};
    ObjGridEntry* last = nullptr;
    std::vector<ObjGridEntry*> got = Chain(ObjGridQuery(4, centre, c.radius, &last, false));
    ASSERT_EQ(got.size(), c.tiles) << c.x;
    EXPECT_EQ(got.front()->tile[0], c.firstX) << c.x;
    EXPECT_EQ(last, got.back());
  }
  EXPECT_EQ(ObjGridQueryCount(), before + 3);
  // A corner: 2 x 2 tiles, in increasing x, then y.
  float corner[3] = {t - 100, t - 100, 0};
  // On each axis 16284 - 200 = 16084 stays in tile 0, while 16284 + 200 = 16484 passes the border
  // at 16384 into tile 1.
  std::vector<ObjGridEntry*> got = Chain(ObjGridQuery(4, corner, 200, nullptr, false));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0]->tile[0], 0);
  EXPECT_EQ(got[0]->tile[1], 0);
  EXPECT_EQ(got[1]->tile[1], 1);
  EXPECT_EQ(got[2]->tile[0], 1);
  // Nothing filed there: null.
  float far[3] = {10 * t, 10 * t, 0};
  // Starts non-null, so the check below proves that an empty query writes null instead of leaving
  // last alone.
  ObjGridEntry* last = got[0];
  EXPECT_EQ(ObjGridQuery(4, far, 200, &last, false), nullptr);
  EXPECT_EQ(last, nullptr);
}

}  // namespace
