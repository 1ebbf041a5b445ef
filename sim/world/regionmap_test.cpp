#include "world/regionmap.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "g2/canvas.h"
#include "g2/font.h"
#include "g2/g2_test_util.h"
#include "gadget/gadget.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "scenery/glow.h"
#include "world/regions.h"
#include "world/shadtab.h"

namespace {

class RegionMap : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    g2test::install_flat_drivers();
    gr_set_canvas(&page_.c);
    ShadeInit();     // no palette resource: every named colour is entry 1 of the empty palette
    ColorSetupUi();
  }
  void TearDown() override {
    RegionMapDisable(0);
    g2_reset();
    config_term();
  }
  int Lit() const {
    int n = 0;
    for (int y = 0; y < page_.c.bm.h; ++y)
      for (int x = 0; x < page_.c.bm.w; ++x) n += page_.at(x, y) != 0;
    return n;
  }
  g2test::TestCanvas page_{BMT_FLAT8, 640, 480};
};

std::vector<uint8_t> Outline(std::initializer_list<int16_t> values) {
  std::vector<uint8_t> b;
  for (int16_t v : values) b.push_back(uint8_t(v & 0xFF)), b.push_back(uint8_t(uint16_t(v) >> 8));
  return b;
}

TEST_F(RegionMap, MapPointsScaleToTheScreenAroundItsLeftThird) {
  struct Case {
    float map[2];
    int w, h, x, y;
  };
  const Case cases[] = {
      {{160.0f, 0.0f}, 640, 480, 0, 0},
      {{400.0f, 240.0f}, 640, 480, 312, 240},
      {{400.0f, 240.0f}, 320, 240, 156, 120},
      {{100.0f, 10.0f}, 640, 480, -78, 10},
  };
  for (const Case& c : cases) {
    int x, y;
    RegionMapScreenPoint(c.map, c.w, c.h, &x, &y);
    EXPECT_EQ(c.x, x) << c.map[0];
    EXPECT_EQ(c.y, y) << c.map[1];
  }
}

// Pixel of a map point on the 640 x 480 page.
bool LitAt(const g2test::TestCanvas& page, float mx, float my) {
  const float map[2] = {mx, my};
  int x, y;
  RegionMapScreenPoint(map, 640, 480, &x, &y);
  return page.at(x, y) != 0;
}

TEST_F(RegionMap, TheOutlineRunsThroughItsPointsUpToTheNegativeX) {
  // A square, the end marker, then a point that must not be joined.
  const std::vector<uint8_t> square = Outline({200, 100, 400, 100, 400, 300, 200, 300, 200, 100, -1, 0, 600, 470});
  RegionMapDrawPage(square.data(), uint32_t(square.size()), nullptr, nullptr);
  for (const auto& [x, y] : {std::pair{200.0f, 100.0f}, {400.0f, 100.0f}, {400.0f, 300.0f}, {200.0f, 300.0f}, {300.0f, 100.0f}})
    EXPECT_TRUE(LitAt(page_, x, y)) << x << "," << y;
  EXPECT_FALSE(LitAt(page_, 300.0f, 200.0f));  // inside
  EXPECT_FALSE(LitAt(page_, 500.0f, 400.0f));  // toward the point past the marker
  const int drawn = Lit();

  // A first x that is negative: a start point, no line. An odd byte count
  // reads the whole pairs only.
  std::fill(page_.pixels.begin(), page_.pixels.end(), 0);
  const std::vector<uint8_t> none = Outline({-5, 100, 400, 100, 400, 300});
  RegionMapDrawPage(none.data(), uint32_t(none.size()), nullptr, nullptr);
  EXPECT_EQ(0, Lit());
  std::vector<uint8_t> cut(square.begin(), square.begin() + 11);
  RegionMapDrawPage(cut.data(), uint32_t(cut.size()), nullptr, nullptr);
  EXPECT_TRUE(LitAt(page_, 300.0f, 100.0f));   // the first side
  EXPECT_FALSE(LitAt(page_, 400.0f, 200.0f));  // the second needs the third pair, cut short
  EXPECT_LT(Lit(), drawn);
}

TEST_F(RegionMap, TheBarShowsHowFarTheWarmUpHasCome) {
  RegionMapDrawBar(100, 150, 200);  // half way: top at 480 - 50 x 3.5
  EXPECT_NE(0u, page_.at(45, 400));
  EXPECT_NE(0u, page_.at(45, 310));
  EXPECT_NE(0u, page_.at(45, 290));  // the cap above it
  EXPECT_EQ(0u, page_.at(45, 280));
  EXPECT_EQ(0u, page_.at(15, 400));
  EXPECT_EQ(0u, page_.at(75, 400));

  std::fill(page_.pixels.begin(), page_.pixels.end(), 0);
  RegionMapDrawBar(100, 130, 100);  // the target is the start: no bar
  EXPECT_EQ(0, Lit());
}

TEST_F(RegionMap, MarkingEndsWithTheWarmUp) {
  RegionMapSetStart(0);
  EXPECT_TRUE(RegionMapMarking());
  EXPECT_EQ(7, RegionMapDisable(7));
  EXPECT_FALSE(RegionMapMarking());
  const float anywhere[3] = {0.0f, 0.0f, 0.0f};
  RegionMapMarkPosition(anywhere);
  EXPECT_EQ(0, Lit());
}

namespace fs = std::filesystem;

// A mono font of '%' to 'z', 4 x 6 glyphs whose pattern tells the characters apart.
std::vector<uint8_t> LabelFont() {
  FontItemSource s;
  s.first = '%';
  s.height = 6;
  const int count = 'z' - '%' + 1;
  for (int i = 0; i <= count; ++i) s.starts.push_back(uint16_t(4 * i));
  s.row = uint16_t((4 * count + 7) / 8);
  s.strip.assign(size_t(s.row) * s.height, 0);
  for (int c = 0; c < count; ++c)
    for (int j = 0; j < s.height; ++j)
      for (int i = 0; i < 3; ++i)
        if ((i * 5 + j * 3 + c) % 4) s.strip[j * s.row + (4 * c + i) / 8] |= uint8_t(0x80 >> ((4 * c + i) % 8));
  return FontItemWrite(s);
}

// A palette whose named interface colours are entries of their own.
std::vector<uint8_t> MapPalette() {
  uint8_t rgb[768] = {};
  const uint8_t named[][3] = {{255, 255, 255}, {255, 0, 0}, {255, 0, 255}, {255, 255, 0},
                              {128, 128, 128}, {0, 0, 255}, {0, 0, 0}, {0, 255, 0}};
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) rgb[3 * (i + 1) + k] = named[i][k];
  for (int i = 9; i < 256; ++i) rgb[3 * i] = rgb[3 * i + 1] = uint8_t(40 + i % 50), rgb[3 * i + 2] = 30;
  return ShadePaletteItem(rgb);
}

void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// The demo region's map transform with its two airports, and the label font
// and palette in a resource file.
class RegionMapScene : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("regionmap_test_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    config_init();
    ResSystemInit();
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(ResBuildFile({{kResPaletteDay, 0, 0, MapPalette()}, {409, 0, 0, LabelFont()}}, "map test", &file, &error))
        << error;
    std::ofstream("map.res", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ASSERT_GE(ResOpenResFile("map.res", 0, false), 0);
    WriteText("regions/demo/region.cfg",
              "reg_name Demo\nreg_map_col1 0.01 0 0\nreg_map_col2 0 -0.01 0\nreg_map_col3 320 240 1\n");
    WriteText("regions/demo/airports/dema/fbo.cfg", "fbo_name Demo Alpha\nfbo_center 0 0 4\n");
    WriteText("regions/demo/airports/demb/fbo.cfg", "fbo_name Demo Bravo\nfbo_center 8000, 3000, 6\n");
    config_set_text("region", "demo", kConfigLevelSwitch);
    RegionsInit();
    g2test::install_flat_drivers();
    gr_set_canvas(&page_.c);
    ShadeInit();
    ColorSetupUi();
  }
  void TearDown() override {
    RegionMapDisable(0);
    RegionUnload();
    gadget_fonts_release();
    g2_reset();
    ResSystemTerm();
    config_term();
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path old_, dir_;
  g2test::TestCanvas page_{BMT_FLAT8, 320, 240};
};

TEST_F(RegionMapScene, TwoAirportsTheOutlineAndTheBar) {
  ASSERT_EQ(2, RegionCurrent().airportCount);
  const std::vector<uint8_t> outline = Outline({170, 100, 540, 100, 540, 380, 170, 380, 170, 100, -1, 0});
  RegionMapDrawPage(outline.data(), uint32_t(outline.size()), gadget_font(409), "map");
  // Each name stands at its airport's map point: dema at (320, 240), demb at
  // (400, 210), which are (104, 120) and (156, 105) on this half-size page.
  const int white = int(ColorUi(kShadeWhite));
  auto inked = [&](int x0, int y0, int w, int h) {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) n += int(page_.at(x, y)) == white;
    return n;
  };
  EXPECT_GT(inked(104, 120, 16, 6), 20);
  EXPECT_GT(inked(156, 105, 16, 6), 20);
  EXPECT_EQ(0, inked(104, 105, 16, 6));
  RegionMapDrawBar(0, 20, 100);  // a fifth of the way: top at 240 - 70
  g2test::expect_golden_in("sim/world/testdata", page_.c, "regionmap_dema_demb_320_bar20.bmp");
}

}  // namespace
