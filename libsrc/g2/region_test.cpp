/*
 * Checks the region bracket on a small 8-bit canvas and the palette paths on a resource file built
 * for the test. Pixels outside a region keep the background value 5 while cleared ones turn 0,
 * which shows both position and clipping. The palette tests follow a value either to the installed
 * loader or to a locked resource, then look at the palette bytes.
 */
#include "g2/region.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "g2/g2_test_util.h"
#include "g2/state.h"
#include "res/resacc.h"
#include "res/resfile.h"

namespace {

using g2test::G2Test;
using g2test::TestCanvas;

using Region = G2Test;

TEST_F(Region, NestedBracketsDrawInTheirWindowAndRestore) {
  TestCanvas screen(BMT_FLAT8, 40, 30);
  std::fill(screen.pixels.begin(), screen.pixels.end(), 5);
  gr_set_canvas(&screen.c);
  gr_region_draw outer, inner;
  // The inner window starts at (10 + 2, 5 + 3) = (12, 8) on the screen and ends before (16, 12).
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
  // Given in the outer region's coordinates: it covers screen pixels 10 and 11 of row 5.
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

TEST_F(Region, ImageItemPaletteGoesToTheLoader) {
  gr_region_draw r;
  // Zero means no palette, so nothing is loaded even before a loader is installed.
  gr_region_set_palette(&r, 0);
  EXPECT_EQ(g_loaded, 0u);
  gr_set_region_palette_loader(loader);
  gr_region_set_palette(&r, 0x00120003);
  EXPECT_EQ(r.palette, 0x00120003u);
  EXPECT_EQ(g_loaded, 0x00120003u);
  gr_region_set_palette(&r, 1234);  // a palette resource id is read here, not handed on
  EXPECT_EQ(g_loaded, 0x00120003u);
}

// Palette block: start (low 16) and count (high 16), then count triples.
std::vector<uint8_t> PaletteBlock(uint16_t start, uint16_t count, int triples, uint8_t seed) {
  std::vector<uint8_t> b = {uint8_t(start), uint8_t(start >> 8), uint8_t(count), uint8_t(count >> 8)};
  for (int i = 0; i < triples * 3; ++i) b.push_back(uint8_t(seed + i));
  return b;
}

TEST_F(Region, PaletteResourcesAreLoadedAndBoundedByTheirSize) {
  ResSystemInit();
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(ResBuildFile({{1300, 0, 0, PaletteBlock(10, 2, 2, 100)},
                            {1301, 0, 0, PaletteBlock(20, 50, 3, 40)},   // claims more than it holds
                            {1302, 0, 0, PaletteBlock(254, 4, 4, 7)}},  // runs past entry 255
                           "palettes", &file, &error))
      << error;
  const std::string path = ::testing::TempDir() + "g2_region_palettes.res";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  const int slot = ResOpenResFile(path.c_str(), 0, false);
  // Taken once, as later loads change these palette bytes in place.
  const uint8_t* pal = g2().cur_pal;
  gr_region_draw r;

  gr_region_set_palette(&r, 1300);
  // Entry 10 starts at byte 30, and its two triples hold 100 to 105.
  EXPECT_EQ(pal[30], 100);
  EXPECT_EQ(pal[35], 105);
  EXPECT_EQ(pal[36], 0);  // entry 12 untouched
  // The load must leave no lock behind.
  EXPECT_EQ(ResLockCount(1300), 0u);

  // The head claims 50 entries but only three triples follow, so entries 20 to 22 are set.
  EXPECT_EQ(gr_load_palette_resource(1301), 3);
  EXPECT_EQ(pal[60], 40);
  EXPECT_EQ(pal[68], 48);
  EXPECT_EQ(pal[69], 0);  // entry 23: not in the resource

  gr_region_set_palette(&r, 1302);
  // Only two of the four triples fit: entry 254 gets 7 to 9 and entry 255 gets 10 to 12.
  EXPECT_EQ(pal[254 * 3], 7);
  EXPECT_EQ(pal[255 * 3 + 2], 12);

  EXPECT_EQ(gr_load_palette_resource(1399), 0);  // no such resource
  ResCloseFile(slot);
  ResSystemTerm();
  std::remove(path.c_str());
}

}  // namespace
