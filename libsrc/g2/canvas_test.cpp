/*
 * Tests the canvas stack and its hooks, canvas and bitmap set-up, mip-maps and scaling, colour
 * tables, clipped drawing, grabbing and the screen mode look-ups. The fixtures are all G2Test
 * under different names, which only groups the tests. Most drawing tests make a TestCanvas
 * current, draw through the public entries and then check both the returned outcode and the pixels
 * beside each edge.
 */
#include "g2/canvas.h"

#include <gtest/gtest.h>

#include <vector>

#include "g2/g2_test_util.h"
#include "g2/ops.h"
#include "g2/screen.h"

namespace {

using g2test::G2Test;
using g2test::TestCanvas;

using CanvasStack = G2Test;

TEST_F(CanvasStack, SixteenDeepAndPopRestores) {
  TestCanvas base(BMT_FLAT8, 4, 4);
  std::vector<TestCanvas> canvases;
  // Reserving first keeps emplace_back from moving the canvases already built.
  canvases.reserve(CANVAS_STACKSIZE);
  for (int i = 0; i < CANVAS_STACKSIZE; ++i) canvases.emplace_back(BMT_FLAT8, 4, 4);
  gr_set_canvas(&base.c);
  for (int i = 0; i < CANVAS_STACKSIZE; ++i) {
    EXPECT_EQ(gr_push_canvas(&canvases[i].c), 0);
    EXPECT_EQ(gr_get_canvas(), &canvases[i].c);
  }
  EXPECT_EQ(gr_canvas_stack_depth(), CANVAS_STACKSIZE);
  // Each pop returns the canvas that was current before the matching push, so the sixteenth gives
  // the base and not canvases[0].
  for (int i = CANVAS_STACKSIZE - 1; i >= 1; --i) EXPECT_EQ(gr_pop_canvas(), &canvases[i - 1].c);
  EXPECT_EQ(gr_pop_canvas(), &base.c);
  EXPECT_EQ(gr_get_canvas(), &base.c);
  EXPECT_EQ(gr_get_canvas_ops(), &gr_flat8_canvas_ops);
}

using CanvasStackDeath = G2Test;

// The loop runs to and including CANVAS_STACKSIZE: sixteen pushes fill the stack and the next one
// reports. The statement runs in a child process, so the exit does not end the test program.
TEST_F(CanvasStackDeath, SeventeenthPushIsFatal) {
  TestCanvas c(BMT_FLAT8, 4, 4);
  EXPECT_EXIT(
      {
        for (int i = 0; i <= CANVAS_STACKSIZE; ++i) gr_push_canvas(&c.c);
      },
      ::testing::ExitedWithCode(1), "gr_push_canvas\\(\\): CANVAS_STACKSIZE exceeded!");
}

TEST_F(CanvasStackDeath, PopOfEmptyStackIsFatal) {
  EXPECT_EXIT(gr_pop_canvas(), ::testing::ExitedWithCode(1),
              "gr_pop_canvas\\(\\): top of canvas stack already reached!");
}

// Each hook leaves its own number, so the list shows both which hooks ran and in what order.
std::vector<int> g_hook_calls;
void hook_a(gr_canvas*) { g_hook_calls.push_back(1); }
void hook_b(gr_canvas*) { g_hook_calls.push_back(2); }

TEST_F(CanvasStack, HooksRunInOrderAreLimitedAndNeverReuseHandles) {
  g2_reset();  // no driver hook
  g_hook_calls.clear();
  const int a = gr_add_canvas_hook(hook_a, nullptr);
  const int b = gr_add_canvas_hook(hook_b, nullptr);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  TestCanvas c(BMT_FLAT8, 2, 2);
  gr_set_canvas(&c.c);
  EXPECT_EQ(g_hook_calls, (std::vector<int>{1, 2}));
  gr_remove_canvas_hook(a);
  g_hook_calls.clear();
  gr_set_canvas(&c.c);
  EXPECT_EQ(g_hook_calls, (std::vector<int>{2}));
  // One hook is left after the removal, so seven more fill the eight slots. They get handles 2 to
  // 8; the freed 0 is not given out again, and the next request fails.
  for (int i = 0; i < GR_MAX_CANVAS_HOOKS - 1; ++i) EXPECT_EQ(gr_add_canvas_hook(hook_a, nullptr), 2 + i);
  EXPECT_EQ(gr_add_canvas_hook(hook_a, nullptr), -1);
}

using Canvas = G2Test;

TEST_F(Canvas, SubCanvasBoundsReachBeyondItsWindow) {
  TestCanvas parent(BMT_FLAT8, 100, 100);
  parent.c.fill = FILL_XOR;
  parent.c.fill_param = 77;
  gr_canvas sub;
  // The window is 95 rows high but the parent has only 90 left below y 10, so the clip is shorter
  // than the window.
  gr_make_sub_canvas(&parent.c, &sub, 10, 10, 50, 95);
  EXPECT_EQ(sub.bounds.left, -10 << 16);
  EXPECT_EQ(sub.bounds.top, -10 << 16);
  EXPECT_EQ(sub.bounds.right, 90 << 16);
  EXPECT_EQ(sub.bounds.bottom, 90 << 16);
  EXPECT_EQ(sub.clip.left, 0);
  EXPECT_EQ(sub.clip.top, 0);
  EXPECT_EQ(sub.clip.right, 50 << 16);
  EXPECT_EQ(sub.clip.bottom, 90 << 16);  // limited by the bounds
  // Ten rows of 100 bytes, then ten pixels of one byte.
  EXPECT_EQ(sub.bm.bits, parent.c.bm.bits + 10 * 100 + 10);
  EXPECT_EQ(sub.fill, FILL_XOR);
  EXPECT_EQ(sub.fill_param, 77u);
  EXPECT_EQ(sub.colour, 0u);
}

TEST_F(Canvas, AllocatedCanvasesGetPixelsByType) {
  struct Case {
    int type, row;
    bool pixels;
  } cases[] = {{BMT_FLAT8, 7, true}, {BMT_FLAT16, 14, true}, {BMT_FLAT24, 21, true}, {BMT_MONO, 1, false}};
  // Rows are 7 pixels times 1, 2 or 3 bytes, and 7 bits rounded up to one byte for BMT_MONO, which
  // gets no pixels of its own.
  for (const Case& k : cases) {
    gr_canvas* c = gr_alloc_canvas(k.type, 7, 5);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->bm.row, k.row);
    EXPECT_EQ(c->bm.bits != nullptr, k.pixels);
    EXPECT_EQ(c->clip.right, 7 << 16);
    EXPECT_EQ(c->clip.bottom, 5 << 16);
    if (k.pixels) c->bm.bits[k.row * 5 - 1] = 1;  // the whole area is ours
    gr_free_canvas(c);
  }
  // 40000 is above the limit of 32767.
  EXPECT_EQ(gr_alloc_canvas(BMT_FLAT8, 40000, 2), nullptr);
}

TEST_F(Canvas, ScreenFormatBitmapFollowsTheScreen) {
  g2().screen_type = BMT_FLAT16;
  gr_bitmap bm;
  // BMT_SCREENFMT takes only the pixel format from the screen; the row is the bitmap's own, 10 * 2
  // bytes.
  gr_init_bitmap(&bm, nullptr, BMT_SCREENFMT, 0, 10, 4);
  EXPECT_EQ(bm.type, BMT_FLAT16);
  EXPECT_EQ(bm.row, 20);
  EXPECT_EQ(bm.flags & BMF_SCREEN, 0);
  g2().screen_row = 1280;
  // BMT_PLANAR stands for the screen itself, so the row is the screen's 1280 and the screen flag
  // is set.
  gr_init_bitmap(&bm, nullptr, BMT_PLANAR, 0, 640, 480);
  EXPECT_EQ(bm.type, BMT_FLAT16);
  EXPECT_EQ(bm.row, 1280);
  EXPECT_NE(bm.flags & BMF_SCREEN, 0);
}

TEST_F(Canvas, BitmapHeaderLogsAndPowerOfTwoFlag) {
  struct Case {
    int type, w, h, wlog, hlog;
    bool pow2;
  } cases[] = {{BMT_FLAT8, 64, 32, 6, 5, true},
               {BMT_FLAT8, 63, 32, 5, 5, false},
               {BMT_FLAT8, 1, 1, 0, 0, true},
               {BMT_FLAT16, 32, 32, 5, 5, false},  // row is 64, not 2^5
               {BMT_MONO, 16, 8, 4, 3, false}};
  // The logarithms round down, so a width of 63 gives 5. The power-of-two flag also needs the row
  // to equal 2^wlog, which the two-byte row of the 16-pixel mono bitmap does not. Flags passed in
  // must survive.
  for (const Case& k : cases) {
    gr_bitmap bm;
    gr_init_bitmap(&bm, nullptr, k.type, BMF_TRANS, k.w, k.h);
    EXPECT_EQ(bm.wlog, k.wlog);
    EXPECT_EQ(bm.hlog, k.hlog);
    EXPECT_EQ((bm.flags & BMF_POW2) != 0, k.pow2) << k.w << "x" << k.h;
    EXPECT_NE(bm.flags & BMF_TRANS, 0);
  }
}

TEST_F(Canvas, SubBitmapsAdvanceInTheirFormatsUnit) {
  uint8_t pixels[64] = {};
  gr_bitmap src, sub;
  gr_init_bitmap(&src, pixels, BMT_MONO, 0, 32, 4);
  src.align = 3;
  // Start bit 3 plus x 6 is bit 9, so the sub-bitmap begins one byte further at bit 1. The two
  // rows skipped are 4 bytes each.
  gr_make_sub_bitmap(&src, &sub, 6, 2, 8, 2);
  EXPECT_EQ(sub.bits, pixels + 2 * 4 + 1);
  EXPECT_EQ(sub.align, 1);
  gr_init_bitmap(&src, pixels, BMT_FLAT16, 0, 8, 4);
  // One row of 8 pixels is 16 bytes, and 3 pixels are 6 more.
  gr_make_sub_bitmap(&src, &sub, 3, 1, 4, 2);
  EXPECT_EQ(sub.bits, pixels + 16 + 6);
  EXPECT_EQ(sub.w, 4);
  EXPECT_EQ(sub.h, 2);
}

TEST_F(Canvas, MipmapChainHalvesToOnePixel) {
  // Sides halve but stop at 1, so the short side waits while the long one goes on: 8x2, 4x1, 2x1,
  // 1x1.
  EXPECT_EQ(gr_mipmap_levels(8, 2), 4);
  uint8_t src[16] = {};
  gr_bitmap* chain = gr_make_mipmaps(src, BMT_FLAT8, 0, 8, 2, nullptr);
  ASSERT_NE(chain, nullptr);
  const int sizes[4][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(chain[i].w, sizes[i][0]);
    EXPECT_EQ(chain[i].h, sizes[i][1]);
  }
  // Level 1 follows directly after the 8 * 2 bytes of level 0.
  EXPECT_EQ(chain[1].bits, chain[0].bits + 16);
  // Headers and levels share one allocation, so a single free releases the chain.
  gr_free(chain);
}

TEST_F(Canvas, ScalePixelsAveragesBlocksWithAPalette) {
  uint8_t pal[768] = {};
  // A grey ramp where entry i has the value i, so an averaged colour maps back to the index of the
  // same number.
  for (int i = 0; i < 256; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = static_cast<uint8_t>(i);
  // 2x2 blocks of grey 10, 20, 30, 40 average to 25.
  const uint8_t src[8] = {10, 20, 100, 100, 30, 40, 100, 100};
  uint8_t dst[2] = {};
  gr_scale_pixels(dst, 2, 1, src, 4, 2, pal);
  EXPECT_EQ(dst[0], 25);
  EXPECT_EQ(dst[1], 100);
}

TEST_F(Canvas, NearestColourFirstOfEqualDistances) {
  uint8_t pal[768] = {};
  pal[3 * 5] = 10;
  pal[3 * 9] = 10;
  // Entries 5 and 9 hold the same red, equally far from 9, and the lower index wins. The remaining
  // entries are all black, so black finds entry 0.
  EXPECT_EQ(gr_nearest_colour(9, 0, 0, pal), 5);
  EXPECT_EQ(gr_nearest_colour(0, 0, 0, pal), 0);
}

TEST_F(Canvas, MirrorFlipsEightBitRowsOnly) {
  uint8_t px[6] = {1, 2, 3, 4, 5, 6};
  gr_bitmap bm;
  gr_init_bitmap(&bm, px, BMT_FLAT8, 0, 3, 2);
  gr_mirror_bitmap(&bm);
  EXPECT_EQ(std::vector<uint8_t>(px, px + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  // The same six bytes now count as three 16-bit pixels; the first byte is still the 3 left by the
  // flip above, so nothing moved.
  gr_init_bitmap(&bm, px, BMT_FLAT16, 0, 3, 1);
  gr_mirror_bitmap(&bm);
  EXPECT_EQ(px[0], 3);
}

TEST_F(Canvas, ColourTables) {
  uint8_t rgb[768] = {};
  // Entry 1 is 255, 128, 8. Five bits each give 31, 16 and 1; the 16-bit table keeps six bits of
  // green, so 128 becomes 32.
  rgb[3] = 255, rgb[4] = 128, rgb[5] = 8;
  uint16_t t15[256], t16[256];
  gr_fill_pal15_table(t15, rgb);
  gr_fill_pal16_table(t16, rgb);
  EXPECT_EQ(t15[1], (31 << 10) | (16 << 5) | 1);
  EXPECT_EQ(t16[1], (31 << 11) | (32 << 5) | 1);
  gr_set_color_table(t15, 7);
  gr_set_color_table(t16, 256);  // ignored
  // The refused index 256 leaves slot 7 alone and reads back as null.
  EXPECT_EQ(gr_get_color_table(7), t15);
  EXPECT_EQ(gr_get_color_table(256), nullptr);
}

using Clipped = G2Test;

TEST_F(Clipped, BitmapOutcodes) {
  TestCanvas c(BMT_FLAT8, 16, 16);
  gr_set_canvas(&c.c);
  std::vector<uint8_t> px(64, 9);
  gr_bitmap bm;
  gr_init_bitmap(&bm, px.data(), BMT_FLAT8, 0, 8, 8);
  struct Case {
    int x, y, want;
  } cases[] = {{-8, 0, 16}, {-7, 0, 1}, {0, 0, 0}, {8, 8, 0}, {9, 0, 4}, {0, -1, 2}, {0, 9, 8}, {-1, -1, 3},
               {16, 0, 16}, {0, 16, 16}, {12, 12, 12}};
  // The 8x8 bitmap on a 16x16 canvas fits exactly at (8, 8) and sticks out by one column at x 9.
  // At (-1, -1) the left and top bits add up to 3.
  for (const Case& k : cases) EXPECT_EQ(gr_draw_bitmap(&bm, k.x, k.y), k.want) << k.x << "," << k.y;
}

TEST_F(Clipped, ClippedBlitDrawsTheVisibleColumns) {
  TestCanvas c(BMT_FLAT8, 16, 16);
  gr_set_canvas(&c.c);
  std::vector<uint8_t> px(100);
  for (int i = 0; i < 100; ++i) px[i] = static_cast<uint8_t>(i % 10 + 1);
  gr_bitmap bm;
  gr_init_bitmap(&bm, px.data(), BMT_FLAT8, 0, 10, 10);
  EXPECT_EQ(gr_draw_bitmap(&bm, -3, 0), GR_CLIP_LEFT);
  // Source columns hold 1 to 10. Three are cut off on the left, so screen column 0 shows the
  // fourth, value 4.
  for (int x = 0; x < 7; ++x) EXPECT_EQ(c.at(x, 0), static_cast<uint32_t>(x + 4));
  // Only seven columns stay visible and the bitmap has ten rows, so column 7 and row 10 keep the
  // background.
  EXPECT_EQ(c.at(7, 0), 0u);
  EXPECT_EQ(c.at(0, 10), 0u);
}

TEST_F(Clipped, LinesAndRectangles) {
  TestCanvas c(BMT_FLAT8, 10, 10);
  gr_set_canvas(&c.c);
  c.c.colour = 5;
  struct H {
    int x0, y, x1, want;
  } hs[] = {{2, 1, 4, 0}, {-3, 2, 4, 1}, {2, 3, 20, 4}, {-3, 4, 20, 4}, {2, -1, 4, 16}, {10, 1, 12, 16}, {-5, 1, -1, 16}};
  // Line ends are inclusive. The line cut on both sides reports 4 alone, and the one from -5 to -1
  // ends just left of the canvas.
  for (const H& k : hs) EXPECT_EQ(gr_draw_hline(k.x0, k.y, k.x1), k.want);
  EXPECT_EQ(c.at(0, 2), 5u);
  EXPECT_EQ(c.at(9, 3), 5u);
  struct V {
    int x, y0, y1, want;
  } vs[] = {{1, 2, 4, 0}, {1, -2, 4, 2}, {1, 2, 30, 8}, {1, -2, 30, 8}, {10, 0, 3, 16}, {1, 10, 12, 16}};
  // The vertical cases mirror this: cut at both ends reports only the bottom, 8.
  for (const V& k : vs) EXPECT_EQ(gr_draw_vline(k.x, k.y0, k.y1), k.want);

  TestCanvas r(BMT_FLAT8, 10, 10);
  gr_set_canvas(&r.c);
  r.c.colour = 1;
  EXPECT_EQ(gr_draw_rect(2, 2, 6, 3), 0);  // one row high: top edge only
  EXPECT_EQ(r.at(2, 2), 1u);
  EXPECT_EQ(r.at(5, 2), 1u);
  // The rectangle's right and bottom are exclusive, so x 6 and y 3 stay clear.
  EXPECT_EQ(r.at(6, 2), 0u);
  EXPECT_EQ(r.at(2, 3), 0u);
  EXPECT_EQ(gr_draw_rect(8, 4, 9, 8), 0);  // one column wide: one vertical line
  for (int y = 4; y < 8; ++y) EXPECT_EQ(r.at(8, y), 1u);
  EXPECT_EQ(r.at(8, 8), 0u);
  EXPECT_EQ(gr_draw_rect(10, 0, 12, 3), 16);
  // Cut to 0 to 2 on both axes, and still 0: the fill does not report cut sides.
  EXPECT_EQ(gr_fill_rect(-5, -5, 2, 2), 0);
  EXPECT_EQ(r.at(1, 1), 1u);
  EXPECT_EQ(r.at(2, 1), 0u);
  EXPECT_EQ(gr_fill_rect(0, 10, 5, 12), 16);
  // The clip shrinks to 3x3, which the fill and the pixel calls below must all respect.
  gr_set_clip(&r.c, 0, 0, 3 << 16, 3 << 16);
  gr_fill_clip(7);
  EXPECT_EQ(r.at(2, 2), 7u);
  EXPECT_EQ(r.at(3, 3), 0u);
  // gr_fill_clip puts the drawing colour back.
  EXPECT_EQ(r.c.colour, 1u);
  EXPECT_EQ(gr_get_pixel(2, 2), 7u);
  // Pixel (5, 5) is on the canvas but outside the clip, so it reads 0 and the write is refused
  // with 16.
  EXPECT_EQ(gr_get_pixel(5, 5), 0u);
  EXPECT_EQ(gr_set_pixel(3, 5, 5), 16);
  EXPECT_EQ(gr_set_pixel(3, 1, 0), 0);
  EXPECT_EQ(r.at(1, 0), 3u);
}

TEST_F(Canvas, GrabCopiesFromTheCurrentCanvas) {
  TestCanvas src(BMT_FLAT8, 8, 8);
  // Pixel values equal y * 8 + x, so a copied value tells where it came from.
  for (int i = 0; i < 64; ++i) src.pixels[i] = static_cast<uint8_t>(i);
  src.c.bm.flags |= BMF_TRANS;
  gr_set_canvas(&src.c);
  uint8_t out[6] = {};
  gr_bitmap bm;
  gr_init_bitmap(&bm, out, BMT_FLAT8, 0, 3, 2);
  gr_grab_bitmap(&bm, 0, 0);  // colour 0 copied too: the flag is ignored
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0, 1, 2, 8, 9, 10}));
  // Only two pixels of the last row lie inside the source. The third byte keeps the 2 from the
  // first grab.
  gr_grab_bitmap(&bm, 6, 7);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{62, 63, 2}));
  // The grab must leave the current canvas and its flags as they were.
  EXPECT_EQ(gr_get_canvas(), &src.c);
  EXPECT_NE(src.c.bm.flags & BMF_TRANS, 0);
}

TEST_F(Canvas, ModeLookups) {
  // gr_find_mode_any finds the mode although the mode list does not offer it yet; gr_find_mode
  // needs it in the list.
  EXPECT_EQ(gr_find_mode_any(640, 480, 16), 46);
  EXPECT_EQ(gr_find_mode(640, 480, 16), -1);
  int16_t* list = gr_mode_list();
  list[0] = 20;
  list[1] = 46;
  // -1 ends the list.
  list[2] = -1;
  EXPECT_EQ(gr_find_mode(640, 480, 16), 46);
  EXPECT_EQ(gr_find_mode(640, 480, 8), 20);
  EXPECT_EQ(gr_find_mode_flags(640, 480, 16, 0x10), -1);
  // The look-up for 0x10 failed while the table entry lacked that bit; once it is set, the mode is
  // found.
  gr_mode_table()[46].flags |= 0x10;
  EXPECT_EQ(gr_find_mode_flags(640, 480, 16, 0x11), 46);
  EXPECT_STREQ(gr_mode_name(46), "640x480x16");
  EXPECT_STREQ(gr_mode_name(1), "320x200x8X");
  EXPECT_STREQ(gr_mode_name(86), "512x384x32");
  EXPECT_STREQ(gr_mode_name(12), "320x200x8S");
  const gr_mode_info& m0 = gr_mode_table()[0];
  EXPECT_EQ(m0.bios, 0x13);
  EXPECT_EQ(gr_mode_table()[3].bios, -1);
  EXPECT_EQ(gr_mode_table()[7].flags, 0);   // 4-bit
  EXPECT_EQ(gr_mode_table()[33].depth, 15);
  EXPECT_EQ(gr_mode_table()[60].flags, 0);  // 24-bit
  EXPECT_EQ(gr_set_screen_mode(40, 0), -1);  // not available
  EXPECT_EQ(gr_set_screen_mode(46, 0), 0);
  EXPECT_EQ(gr_get_screen()->w, 640);
  EXPECT_EQ(gr_get_screen()->aspect, 0x10000);  // 640 * 0.75 / 480
}

}  // namespace
