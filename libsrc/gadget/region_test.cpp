/*
 * Checks the region tree with a paint callback that writes to a shared log, so the log shows which
 * regions repainted, in which order and with which rectangle. The fixture builds a root with three
 * regions below it before a test, parents first, and destroys the root afterwards, which takes the
 * rest of the tree along. Regions that a test adds are locals, and the test destroys them itself
 * before their storage goes.
 */
#include <string>
#include <vector>

#include "gadget/test_fixture.h"

namespace {

using gadget_test::UiTest;

std::vector<std::string> g_log;

// The rectangle arrives clipped and in the parent's coordinates, so C is logged as 5,5-15,15
// although it stands at 15,15 on the screen.
void PaintLog(ui_region* region, const ui_rect* r) {
  g_log.push_back(*static_cast<const char*>(region->user_data) + std::string(":") + std::to_string(r->x1) + "," +
                  std::to_string(r->y1) + "-" + std::to_string(r->x2) + "," + std::to_string(r->y2));
}

// A screen (root 0,0-100,100) with a back region A (depth 0, 10,10-60,60),
// its child C (5,5-15,15 inside A) and a front region B (depth 1, 20,20-50,50).
class Regions : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g_log.clear();
    ui_region_reset_updates();
    Make(nullptr, &root, {0, 0, 100, 100}, 0, "R");
    Make(&root, &a, {10, 10, 60, 60}, 0, "A");
    Make(&a, &c, {5, 5, 15, 15}, 0, "C");
    Make(&root, &b, {20, 20, 50, 50}, 1, "B");
  }
  void TearDown() override {
    ui_region_destroy(&root, false);
    ui_region_reset_updates();
    UiTest::TearDown();
  }
  void Make(ui_region* parent, ui_region* r, ui_rect rect, int depth, const char* name) {
    ui_region_create(parent, r, &rect, depth, 0, kRegionPaint, PaintLog, const_cast<char*>(name));
  }
  static std::vector<std::string> Children(ui_region* parent) {
    std::vector<std::string> names;
    for (ui_region* r = parent->first_child; r; r = r->next_sibling) names.push_back(static_cast<const char*>(r->user_data));
    return names;
  }
  ui_region root, a, b, c;
};

TEST_F(Regions, SiblingsStayInDepthOrderThroughCreationAndMoves) {
  ui_region d;
  Make(&root, &d, {0, 0, 5, 5}, 1, "D");  // equal depth to B: the newer goes in front
  EXPECT_EQ(Children(&root), (std::vector<std::string>{"D", "B", "A"}));
  ui_region_move(&a, 10, 10, 2);  // a new depth re-sorts
  EXPECT_EQ(Children(&root), (std::vector<std::string>{"A", "D", "B"}));
  ui_region_move(&b, 30, 30, 1);  // the same depth keeps its place
  EXPECT_EQ(Children(&root), (std::vector<std::string>{"A", "D", "B"}));
  ui_region_destroy(&d, false);
  EXPECT_EQ(Children(&root), (std::vector<std::string>{"A", "B"}));
}

TEST_F(Regions, MovesCarryTheWholeSubtree) {
  ui_region g;
  Make(&c, &g, {1, 1, 3, 3}, 0, "G");
  EXPECT_EQ(g.abs_x, 16);
  // The shift is 13 - 10 = 3 and 8 - 10 = -2, so C goes from 15,15 to 18,13 and G from 16,16 to
  // 19,14.
  ui_region_move(&a, 13, 8, 0);  // by (3, -2)
  EXPECT_EQ(a.abs_x, 13);
  EXPECT_EQ(a.abs_y, 8);
  EXPECT_EQ(c.abs_x, 18);
  EXPECT_EQ(c.abs_y, 13);
  EXPECT_EQ(g.abs_x, 19);
  EXPECT_EQ(g.abs_y, 14);
  EXPECT_EQ(c.rect.x1, 5);  // children keep their own rectangles
  ui_region_destroy(&g, false);
}

TEST_F(Regions, WalksVisitInPaintersOrderOrFrontToBack) {
  std::vector<std::string> seen;
  auto visit = [](ui_region* r, uint32_t, void* data) {
    static_cast<std::vector<std::string>*>(data)->push_back(static_cast<const char*>(r->user_data));
    return 0;
  };
  // The point lies in A, B and C at once: in A's coordinates it is 12,12, inside C's 5,5-15,15.
  ui_region_walk_point(&root, ui_point_pack(22, 22), visit, kWalkPainter, &seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"R", "A", "C", "B"}));
  seen.clear();
  ui_region_walk_point(&root, ui_point_pack(22, 22), visit, kWalkFrontToBack, &seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"B", "C", "A", "R"}));
  // A child outside its parent's rectangle is still found; inactive subtrees are not.
  ui_region out;
  // O covers 70,70-80,80 on the screen, past A's edge at 60. The walk goes into A's children
  // though A fails the test, and the point 75,75 is tested against O as 65,65.
  Make(&a, &out, {60, 60, 70, 70}, 0, "O");
  seen.clear();
  ui_region_walk_point(&root, ui_point_pack(75, 75), visit, kWalkFrontToBack, &seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"O", "R"}));
  a.flags |= kRegionInactive;
  seen.clear();
  ui_region_walk_point(&root, ui_point_pack(75, 75), visit, kWalkFrontToBack, &seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"R"}));
  a.flags &= ~kRegionInactive;
  ui_region_destroy(&out, false);
}

TEST_F(Regions, RepaintsStartAtTheFrontRegionAndPaintAroundSuppressedOnes) {
  ui_rect inside{25, 25, 30, 30};  // wholly inside B (in B's parent's coordinates)
  ui_region_update(&b, &inside);
  EXPECT_EQ(g_log, (std::vector<std::string>{"B:25,25-30,30"}));
  g_log.clear();
  // A rectangle wider than the region paints everything beneath it, clipped.
  ui_rect wide{0, 0, 30, 30};
  ui_region_update(&b, &wide);
  EXPECT_EQ(g_log, (std::vector<std::string>{"R:0,0-30,30", "A:10,10-30,30", "C:5,5-15,15", "B:20,20-30,30"}));
  g_log.clear();
  // Hiding A repaints its rectangle without A and its child.
  ui_region_hide(&a, true);
  // The mark covers the subtree, so C is missing too, and R comes in because painting does not
  // start at a suppressed region.
  EXPECT_EQ(g_log, (std::vector<std::string>{"R:10,10-60,60", "B:20,20-50,50"}));
  EXPECT_EQ(a.suppressed, 0);
}

TEST_F(Regions, HeldUpdatesAreDrawnOnceAtTheLastReleaseNewestFirst) {
  ui_hold_updates();
  ui_hold_updates();
  ui_rect r1{30, 30, 40, 40}, r2{12, 12, 20, 20}, inner{32, 32, 35, 35}, larger{25, 25, 45, 45};
  ui_region_update(&b, &r1);
  ui_region_update(&a, &r2);
  ui_region_update(&b, &inner);  // covered by the pending one: not queued
  EXPECT_EQ(ui_pending_update_count(), 2);
  // The smaller pending rectangle is not replaced, so that part of B is drawn twice at the flush.
  ui_region_update(&b, &larger);  // larger: queued
  EXPECT_EQ(ui_pending_update_count(), 3);
  EXPECT_EQ(ui_release_updates(true), kUiOk);
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(ui_release_updates(true), kUiOk);
  // Each update starts at its own region, so R is absent. A's rectangle becomes 2,2-10,10 inside A
  // and is clipped to 5,5-10,10 for C; B begins at 20, where that rectangle ends, and is not
  // touched by it.
  EXPECT_EQ(g_log, (std::vector<std::string>{"B:25,25-45,45", "A:12,12-20,20", "C:5,5-10,10", "B:30,30-40,40"}));
  EXPECT_EQ(ui_release_updates(true), kUiNotFound);
}

TEST_F(Regions, TheTableHoldsFortyUpdatesAndDropsTheRest) {
  ui_hold_updates();
  for (int i = 0; i < 41; ++i) {
    // One-pixel rectangles side by side: none covers another, so the full table alone stops the
    // last of the 41.
    ui_rect r{static_cast<int16_t>(i), 0, static_cast<int16_t>(i + 1), 1};
    ui_region_update(&root, &r);
  }
  EXPECT_EQ(ui_pending_update_count(), kUiPendingUpdates);
  ui_release_updates(false);  // dropped without drawing
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(ui_pending_update_count(), 0);
}

TEST_F(Regions, DestructionReleasesEveryGrabOfTheRegion) {
  ui_root r;
  ui_root_init(&r, &root, nullptr);
  ui_set_root(&r);
  ui_grab_events(&b, kUiMouseMotion);
  ui_grab_events(&a, kUiKey);
  // B's grabs are made before and after A's, so the destruction has to release several of them and
  // leave the one between.
  ui_grab_events(&b, kUiCookedKey);
  ui_grab_events(&b, kUiMouseMotion);
  ui_region_destroy(&b, false);
  int left = 0;
  // The list is linked by pool index, and a negative index ends it.
  for (int32_t i = r.first_grab; i >= 0; i = static_cast<ui_grab*>(ui_pool_item(&r.grabs, i))->next) {
    EXPECT_EQ(static_cast<ui_grab*>(ui_pool_item(&r.grabs, i))->region, &a);
    ++left;
  }
  EXPECT_EQ(left, 1);
  ui_root_end(&r);
}

}  // namespace
