#include <vector>

#include "gadget/toolkit_fixture.h"

namespace {

using gadget_test::kScreenH;
using gadget_test::kScreenW;
using gadget_test::ToolkitTest;

class Cursors : public ToolkitTest {
 protected:
  // Whether the 4 x 4 cursor (colour 9) is drawn with its top-left corner at (x, y).
  bool CursorAt(int x, int y) {
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i)
        if (At(x + i, y + j) != 9) return false;
    return true;
  }
  static gr_cursor MakeCursor(std::vector<uint8_t>& pixels, int w, int h, uint8_t colour) {
    pixels.assign(static_cast<size_t>(w) * h, colour);
    gr_bitmap bm;
    gr_init_bitmap(&bm, pixels.data(), BMT_FLAT8, BMF_TRANS, w, h);
    gr_cursor c;
    ui_cursor_init(&c, &bm, 0);
    return c;
  }
};

TEST_F(Cursors, TheRootsCursorSitsOnThePointerAndLeavesNoTrail) {
  EXPECT_TRUE(CursorAt(9, 9));  // hotspot (1, 1) on the pointer
  MousePutPos(30, 20);
  EXPECT_TRUE(CursorAt(29, 19));
  EXPECT_TRUE(Clean(9, 9, 13, 13));  // the pixels under its old place came back
  // The poll's update after a move the callback did not see draws it too.
  ui_cursor_at_pos(ui_point_pack(40, 30));
  EXPECT_TRUE(CursorAt(39, 29));
  EXPECT_TRUE(Clean(29, 19, 33, 23));
}

TEST_F(Cursors, HidesAwayFromTheCursorLetItStayUntilThePointerComesIn) {
  ui_rect away{40, 30, 60, 40};
  EXPECT_EQ(ui_mouse_hide(&away), kUiNotFound);
  EXPECT_TRUE(CursorAt(9, 9));
  MousePutPos(45, 35);  // into the protected rectangle: off the screen
  EXPECT_TRUE(Clean(0, 0, kScreenW, kScreenH));
  EXPECT_EQ(ui_mouse_show(&away), kUiOk);
  EXPECT_TRUE(CursorAt(44, 34));
  EXPECT_EQ(ui_cursor_busy(), 0);
  ui_rect over{40, 30, 50, 40};
  EXPECT_EQ(ui_mouse_hide(&over), kUiOk);
  EXPECT_TRUE(Clean(0, 0, kScreenW, kScreenH));
  EXPECT_EQ(ui_mouse_show(&over), kUiOk);
  EXPECT_TRUE(CursorAt(44, 34));
  EXPECT_EQ(ui_cursor_busy(), 0);
}

TEST_F(Cursors, NestedHidesRedrawOnceAtTheOuterShow) {
  ui_mouse_hide(nullptr);
  ui_mouse_hide(nullptr);
  MousePutPos(20, 20);  // the callback draws nothing while hidden
  EXPECT_TRUE(Clean(0, 0, kScreenW, kScreenH));
  ui_mouse_show(nullptr);
  EXPECT_TRUE(Clean(0, 0, kScreenW, kScreenH));
  ui_mouse_show(nullptr);
  EXPECT_TRUE(CursorAt(19, 19));
  EXPECT_EQ(ui_cursor_busy(), 0);
}

TEST_F(Cursors, RegionStacksAndTheGlobalOverride) {
  std::vector<uint8_t> pa, pb, pc, pd;
  gr_cursor ca = MakeCursor(pa, 2, 2, 20), cb = MakeCursor(pb, 2, 2, 21), cc = MakeCursor(pc, 2, 2, 22),
            cd = MakeCursor(pd, 2, 2, 23);
  // An outer region with a stack and an inner one without.
  ui_region outer, inner;
  ui_rect ro{0, 0, 30, 30}, ri{5, 5, 15, 15};
  ui_region_create(&root->base.region, &outer, &ro, 1, 0, 0, nullptr, nullptr);
  ui_region_create(&outer, &inner, &ri, 0, 0, 0, nullptr, nullptr);
  EXPECT_EQ(ui_cursor_pop(&outer), kUiBadRequest);  // no stack yet
  EXPECT_EQ(ui_cursor_set(&outer, &ca), kUiOk);
  EXPECT_EQ(ui_cursor_pop(&outer), kUiBadRequest);  // only its default: kept
  EXPECT_EQ(ui_cursor_pop(nullptr), kUiMissing);
  MousePutPos(8, 8);  // over inner, which has no stack: outer's shows
  ui_cursor_at_pos(ui_point_pack(8, 8));
  EXPECT_EQ(At(8, 8), 20u);
  // Three pushed cursors: a new default shows only after all are popped.
  for (gr_cursor* c : {&cb, &cc, &cd}) EXPECT_EQ(ui_cursor_push(&outer, c), kUiOk);
  EXPECT_EQ(At(8, 8), 23u);
  ui_cursor_set(&outer, &cb);
  EXPECT_EQ(At(8, 8), 23u);
  for (int i = 0; i < 3; ++i) ui_cursor_pop(&outer);
  EXPECT_EQ(At(8, 8), 21u);
  // The root's global stack with two entries overrides every region.
  ui_cursor_stack* global = root->root->cursors;
  global->items[global->count++] = &cc;
  ui_update_cursor();
  EXPECT_EQ(At(8, 8), 22u);
  --global->count;
  ui_update_cursor();
  EXPECT_EQ(At(8, 8), 21u);
  // Outside the regions the root's default applies.
  MousePutPos(50, 40);
  ui_cursor_at_pos(ui_point_pack(50, 40));
  EXPECT_TRUE(CursorAt(49, 39));
  ui_region_destroy(&outer, false);
}

TEST_F(Cursors, PixelTestsReadEachBitmapType) {
  uint8_t flat8[] = {1, 2, 3, 4, 5, 6};
  uint8_t flat16[] = {0x34, 0x12, 0x78, 0x56};
  uint8_t mono[] = {0x40, 0x01};  // a 1-bit bitmap starting at bit 1 of its bytes
  gr_bitmap b8, b16, b1, sprite;
  gr_init_bitmap(&b8, flat8, BMT_FLAT8, 0, 3, 2);
  gr_init_bitmap(&b16, flat16, BMT_FLAT16, 0, 2, 1);
  gr_init_bitmap(&b1, mono, BMT_MONO, 0, 7, 1);
  b1.align = 1;
  gr_init_bitmap(&sprite, flat8, BMT_RSPRITE, 0, 3, 2);
  struct Case {
    const gr_bitmap* bm;
    int x, y;
    int32_t pixel;
  } cases[] = {{&b8, 2, 1, 6}, {&b16, 1, 0, 0x5678}, {&b1, 0, 0, 1}, {&b1, 1, 0, 0},
               {&sprite, 0, 0, -1}, {&b8, 3, 0, -1}, {&b8, 0, -1, -1}};
  for (const Case& c : cases) EXPECT_EQ(gr_get_bitmap_pixel(c.bm, c.x, c.y), c.pixel) << c.x << "," << c.y;
}

TEST_F(Cursors, ACursorItemCutShortGivesNoCursor) {
  EXPECT_EQ(ui_get_res_bitmap(MakeRef(499, 0)), nullptr);
  EXPECT_EQ(ResLockCount(499), 0u);  // nothing is left locked
  EXPECT_EQ(ui_get_res_bitmap(MakeRef(498, 0)), nullptr);  // no such resource
  gadget_root* bad = gadget_create_root(nullptr, kScreenW, kScreenH, MakeRef(499, 0), 0);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->cursor, nullptr);
  gadget_set_root(bad);
  EXPECT_TRUE(Clean(0, 0, kScreenW, kScreenH));  // no cursor at all
  gadget_set_root(root);
  gadget_destroy_root(bad);
  uint32_t hot = 0;
  EXPECT_EQ(ui_get_cursor_hotspot(MakeRef(411, 0), &hot), 0);
  EXPECT_EQ(hot, ui_point_pack(1, 1));
  EXPECT_EQ(ui_get_cursor_hotspot(0, &hot), -1);
}

TEST_F(Cursors, APageCopyTakesTheCursorAndGivesTheSourceItsPixelsBack) {
  g2test::TestCanvas page{BMT_FLAT8, kScreenW, kScreenH};
  for (auto& p : page.pixels) p = 77;
  MousePutPos(20, 20);
  ui_cursor_copy_begin(&page.c);
  EXPECT_EQ(page.at(19, 19), 9u);
  screen.pixels = page.pixels;  // the copy
  ui_cursor_copy_end();
  EXPECT_EQ(page.at(19, 19), 77u);
  EXPECT_TRUE(CursorAt(19, 19));
  MousePutPos(40, 30);  // erased from the screen with the page's pixels
  EXPECT_EQ(At(19, 19), 77u);
  EXPECT_TRUE(CursorAt(39, 29));
}

}  // namespace
