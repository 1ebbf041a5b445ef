#include "g2/region.h"

#include <gtest/gtest.h>

#include "g2/g2_test_util.h"

namespace {

using g2test::G2Test;
using g2test::TestCanvas;

using Region = G2Test;

TEST_F(Region, NestedBracketsDrawInTheirWindowAndRestore) {
  TestCanvas screen(BMT_FLAT8, 40, 30);
  std::fill(screen.pixels.begin(), screen.pixels.end(), 5);
  gr_set_canvas(&screen.c);
  gr_region_draw outer, inner;
  const gr_region_rect ro{10, 5, 30, 25}, ri{2, 3, 6, 7};
  gr_region_begin(&outer, &ro, 0, nullptr);
  EXPECT_EQ(gr_get_canvas(), &outer.canvas);
  gr_region_begin(&inner, &ri, 1, nullptr);  // cleared when begun
  EXPECT_EQ(gr_get_canvas(), &inner.canvas);
  EXPECT_EQ(screen.at(12, 8), 0u);
  EXPECT_EQ(screen.at(15, 11), 0u);
  EXPECT_EQ(screen.at(16, 11), 5u);
  EXPECT_EQ(screen.at(11, 8), 5u);
  gr_region_end(&inner);
  EXPECT_EQ(gr_get_canvas(), &outer.canvas);
  const gr_region_rect part{0, 0, 2, 1};
  gr_region_clear(&outer, &part);
  EXPECT_EQ(screen.at(10, 5), 0u);
  EXPECT_EQ(screen.at(12, 5), 5u);
  gr_region_end(&outer);
  EXPECT_EQ(gr_get_canvas(), &screen.c);
  EXPECT_EQ(gr_canvas_stack_depth(), 0);
}

uint32_t g_loaded = 0;
void loader(uint32_t v) { g_loaded = v; }

TEST_F(Region, PaletteValueGoesToTheLoader) {
  gr_region_draw r;
  gr_region_set_palette(&r, 0);
  EXPECT_EQ(g_loaded, 0u);
  gr_set_region_palette_loader(loader);
  gr_region_set_palette(&r, 1234);
  EXPECT_EQ(r.palette, 1234u);
  EXPECT_EQ(g_loaded, 1234u);
}

}  // namespace
