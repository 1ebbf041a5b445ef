// Terrain rendering: the view distance, the edge snap, pictures of a small
// region (perspective and linear cells, a mirrored edge) with no background
// showing below the horizon, tiles beyond the view distance left unread, and
// the detail factor giving way for an overfull tile and growing back, and the
// terrain-detail option scaling the split.
#include "terrain/trender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "config/config.h"
#include "g2/g2_test_util.h"
#include "g2/flat.h"
#include "g2/span.h"
#include "m3d/p3d.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "terrain/geotiles.h"
#include "terrain/tlights.h"
#include "terrain/terrain_test_util.h"
#include "terrain/texcache.h"

void OptionsSetValue(int index, int32_t value, int save);

namespace {

namespace fs = std::filesystem;

constexpr int kLmax = 4, kN = 5, kBlocks = 3;
constexpr uint8_t kSky = 1;

// Heights: level ground at 20 with a 600-unit hill around (24000, 8192).
float Height(float x, float y) {
  const float r = std::hypot(x - 24000.0f, y - 8192.0f) / 5000.0f;
  return 20.0f + (r < 1 ? 300.0f * (1 + std::cos(3.14159265f * r)) : 0.0f);
}

// The detail word of every cell when not 0.
float g_fixedDetail = 0.0f;

// A tile record with true cell bounds (the renderer culls by them) and the
// detail word of a cell: (80 / height range)^3.
TerrainTileSource Tile(int L, int x, int y) {
  TerrainTileSource s;
  s.n = kN;
  s.level = L;
  const float size = float(kTerrainTileUnits >> L), step = size / float(kN - 1);
  for (int r = 0; r < kN; ++r)
    for (int c = 0; c < kN; ++c)
      s.samples.push_back(uint16_t(std::lround(Height(float(x) * size + float(c) * step, float(y) * size + float(r) * step))) & ~3);
  for (int k = 0; k < kBlocks; ++k) {
    const int q = (kN - 1) >> k;
    s.steps.push_back(uint16_t(q));
    std::vector<TerrainCell> cells;
    for (int j = 0; j < (1 << k); ++j)
      for (int i = 0; i < (1 << k); ++i) {
        uint16_t lo = 0xFFFF, hi = 0;
        for (int r = j * q; r <= (j + 1) * q; ++r)
          for (int c = i * q; c <= (i + 1) * q; ++c) {
            lo = std::min(lo, s.samples[size_t(r) * kN + size_t(c)]);
            hi = std::max(hi, s.samples[size_t(r) * kN + size_t(c)]);
          }
        float detail = g_fixedDetail ? g_fixedDetail : std::pow(80.0f / std::max(float(hi - lo), 0.05f), 3.0f);
        uint32_t word;
        std::memcpy(&word, &detail, 4);
        cells.push_back({word & ~1u, lo, hi});
      }
    s.blocks.push_back(cells);
  }
  return s;
}

// 3 x 1 level-0 tiles, levels 0 .. 4; raw map textures of levels -2 .. 2 in
// two colours a level, checkered every 16 texels.
void WriteRegion(const std::string& geos, const std::string& maps) {
  for (int L = 0; L <= kLmax; ++L) {
    const int side = 1 << L;
    for (int c0 = 0; c0 < 3; ++c0) {
      std::vector<std::vector<uint8_t>> records(size_t(side * side));
      for (int yy = 0; yy < side; ++yy)
        for (int xx = 0; xx < side; ++xx)
          records[TerrainSubtileIndex(uint32_t(xx), uint32_t(yy), L)] = TerrainTileRecord(Tile(L, (c0 << L) + xx, yy), 0);
      std::vector<uint8_t> file;
      for (auto& r : records) file.insert(file.end(), r.begin(), r.end());
      terrain_test::WriteBytes(geos + TerrainTileName(L, c0, 0) + ".geo", file);
      if (c0 == 0) terrain_test::WriteBytes(geos + TerrainBlankName(L) + ".geo", file);
    }
  }
  std::map<std::string, std::vector<uint8_t>> files;
  for (int t = -2; t <= 2; ++t) {
    std::vector<uint8_t> texture(kTexBytes);
    for (int r = 0; r < kTexSize; ++r)
      for (int c = 0; c < kTexSize; ++c)
        texture[size_t(r) * kTexSize + size_t(c)] = uint8_t(16 + 4 * (t + 2) + ((r / 16 + c / 16) & 1));
    const int side = t >= 0 ? 1 << t : 1;
    files[maps + "l" + char('0' + 5 - t) + "blank.bin"] = std::vector<uint8_t>(kTexBytes, 9);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < 3 * side; ++x) {
        std::vector<uint8_t>& bytes = files[maps + TexFileName(t, x, y) + ".bin"];
        const size_t at = size_t(TexFileRecord(t, x, y)) * kTexBytes;
        if (bytes.size() < at + kTexBytes) bytes.resize(at + kTexBytes, 0);
        std::copy(texture.begin(), texture.end(), bytes.begin() + ptrdiff_t(at));
      }
  }
  for (auto& [path, bytes] : files) terrain_test::WriteBytes(path, bytes);
}

void SkyFill() { gr_fill_clip(kSky); }

class TerrainRendering : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    g_fixedDetail = 0.0f;
    dir_ = terrain_test::TempDir("trender_");
    fs::create_directories(dir_ + "/geos");
    fs::create_directories(dir_ + "/maps");
    WriteRegion(dir_ + "/geos/", dir_ + "/maps/");
    g2test::install_flat_drivers();
    gr_span_reset();
    qmd3d_sw_reset();
    p3d_temp_release();
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
    pt_reset();
    pt_init();
    qmd3d_install_canvas_prims();
    TerrainSetSkyHooks(TerrainSkyHooks{SkyFill});
    TerrainSetDetailFactor(1.0f);
    OptionsSetValue(25, 1, 0);
  }
  void TearDown() override {
    while (p3d_get_context()) p3d_end_context();
    TerrainTilesTerm();
    TexCacheTerm();
    p3d_temp_release();
    p3d_term();
    pt_reset();
    gr_span_reset();
    g2_reset();
    config_term();
    fs::remove_all(dir_);
  }
  void Start() {
    TerrainTilesInit(1 << 22, (dir_ + "/geos/").c_str(), 3, 1, 1.0f, 0.0f);
    TexCacheInit(64 * kTexSlotBytes, (dir_ + "/maps/").c_str(), 3, 1, nullptr);
  }
  // One frame from `eye` looking along the heading (radians from +x) and
  // down by `pitch` radians.
  void Frame(gr_canvas* canvas, m3_vector eye, float heading, float pitch, float zoom = 1.0f) {
    gr_set_canvas(canvas);
    ASSERT_TRUE(p3d_begin_new_context());
    TerrainRenderContext rc;
    const float ch = std::cos(heading), sh = std::sin(heading), cp = std::cos(pitch), sp = std::sin(pitch);
    rc.camera.m.v[0] = {ch * cp, sh * cp, -sp};
    rc.camera.m.v[1] = {-sh, ch, 0.0f};
    rc.camera.m.v[2] = {ch * sp, sh * sp, cp};
    rc.camera.t = eye;
    rc.zoom = zoom;
    TerrainRenderFrame(&rc);
    p3d_end_context();
  }
  std::string dir_;
};

void ExpectGolden(const gr_canvas& c, const std::string& name) {
  const std::string path = "testdata/" + name;
  const std::vector<uint8_t> actual = g2test::canvas_bmp(c);
  if (std::getenv("TERRAIN_UPDATE_GOLDEN")) {
    fs::create_directories("testdata");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(actual.data()), std::streamsize(actual.size()));
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden " << path;
  const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (expected != actual) {
    const std::string kept = fs::temp_directory_path() / (name + ".actual.bmp");
    std::ofstream(kept, std::ios::binary).write(reinterpret_cast<const char*>(actual.data()), std::streamsize(actual.size()));
    ADD_FAILURE() << "golden " << name << " differs; actual kept in " << kept;
  }
}

// Background pixels at or below `row`.
int SkyBelow(g2test::TestCanvas& c, int row) {
  int n = 0;
  for (int y = row; y < c.c.bm.h; ++y)
    for (int x = 0; x < c.c.bm.w; ++x) n += c.at(x, y) == kSky;
  return n;
}

TEST(TerrainView, DistanceByHeight) {
  const struct {
    float z, d;
  } cases[] = {{-5.0f, 3000.0f}, {0.0f, 3000.0f}, {1.0f, 3000.0f}, {300.0f, 19558.6f}, {3000.0f, 59687.3f}};
  for (const auto& c : cases) EXPECT_NEAR(TerrainViewDistance(c.z), c.d, 0.5f) << c.z;
}

TEST(TerrainView, TheDistanceClippingOptionScalesTheDistance) {
  // The option's middle (111 of 222) gives a third; its ends a ninth and 1.
  RenderSetClipFactor(1.0 / 3.0);
  EXPECT_NEAR(std::sqrt(3000.0f * 12756312.0f) / 3.0f + 1000.0f, TerrainViewDistance(3000.0f), 0.5f);
  RenderSetClipFactor(1.0);
  EXPECT_NEAR(std::sqrt(3000.0f * 12756312.0f) + 1000.0f, TerrainViewDistance(3000.0f), 0.5f);
  // No number, or none above zero, is kept out.
  for (double bad : {0.0, -1.0, std::nan("")}) {
    RenderSetClipFactor(bad);
    EXPECT_EQ(1.0f, RenderClipFactor()) << bad;
  }
  RenderSetClipFactor(0.3);
  EXPECT_NEAR(59687.3f, TerrainViewDistance(3000.0f), 0.5f);
}

TEST(TerrainView, EdgeVerticesTakeTheMeanOfTheCoarseEdge) {
  TerrainSnapVertex v[] = {
      {0, 0, 15, 0.0f},   {8, 0, 15, 8.0f},  // the coarse edge's ends
      {4, 0, 12, 100.0f},                    // its middle, used from one side only
      {2, 0, 12, 50.0f},                     // a quarter: after the middle
      {0, 8, 15, 16.0f},  {0, 4, 6, -3.0f},  // the same on a vertical edge
      {4, 4, 15, 77.0f},                     // a full vertex keeps its height
      {6, 16, 12, 33.0f},                    // its edge's ends are not there
  };
  TerrainSnapForTest(v, int(std::size(v)));
  const float want[] = {0.0f, 8.0f, 4.0f, 2.0f, 16.0f, 8.0f, 77.0f, 33.0f};
  for (size_t i = 0; i < std::size(v); ++i) EXPECT_FLOAT_EQ(v[i].z, want[i]) << i;
}

TEST_F(TerrainRendering, PerspectiveAndLinearCellsAndAMirroredEdge) {
  const struct {
    const char* name;
    int perspective;
    const char* mirror;
    m3_vector eye;
    float heading;
  } cases[] = {
      {"terrain_perspective.bmp", 2, nullptr, {16000, 8192, 700}, 0.0f},
      {"terrain_linear.bmp", 0, nullptr, {16000, 8192, 700}, 0.0f},
      {"terrain_mirrored.bmp", 1, "0 1", {44000, 8192, 400}, 0.0f},
  };
  for (const auto& c : cases) {
    if (c.mirror) config_set_text("reg_mirr_x", c.mirror, kConfigLevelSwitch);
    Start();
    OptionsSetValue(25, c.perspective, 0);
    g2test::TestCanvas canvas(BMT_FLAT8, 64, 64);
    Frame(&canvas.c, c.eye, c.heading, 0.35f);
    ExpectGolden(canvas.c, c.name);
    // Looking 0.35 down, the horizon is 11 rows above the middle; the ground
    // below it is whole.
    EXPECT_EQ(SkyBelow(canvas, 24), 0) << c.name;
    EXPECT_GT(TerrainLastFrame().cellsListed, 10) << c.name;
    TerrainTilesTerm();
    TexCacheTerm();
  }
}

TEST_F(TerrainRendering, ACameraAtZeroSees3000UnitsAndNoTileBeyond) {
  Start();
  g2test::TestCanvas canvas(BMT_FLAT8, 64, 64);
  Frame(&canvas.c, {24576, 8192, 0}, 0.0f, 0.0f);
  EXPECT_EQ(TerrainLastFrame().viewDistance, 3000.0f);
  EXPECT_EQ(TerrainLastFrame().tilesVisited, 1);
  // Only the middle tile's column was read at level 0.
  const LruCache* cache = TerrainTileCache();
  for (const LruEntry* e = cache->head.next; e && e != &cache->tail; e = e->next) {
    const auto* t = static_cast<const TerrainTile*>(e);
    if (t->klevel == 0) {
      EXPECT_EQ(t->kx, 1);
    }
  }
}

TEST_F(TerrainRendering, TheTerrainDetailOptionCoarsensOrRefinesTheGround) {
  // Cells whose detail word leaves the split to the subdivision threshold,
  // seen from 1500 units with the option's factors: its ends (0 and 222 of
  // the slider give about 2.38 and 0.65) and the middle's 1. A larger factor
  // lists fewer cells, a smaller one more; the ground stays whole.
  g_fixedDetail = 1e-5f;
  WriteRegion(dir_ + "/geos/", dir_ + "/maps/");
  Start();
  struct Case {
    double factor;
    int cells = 0;  // what the frame listed
  } cases[] = {{2.38}, {1.0}, {0.65}};
  for (Case& c : cases) {
    RenderSetDetailFactor(c.factor);
    g2test::TestCanvas canvas(BMT_FLAT8, 160, 120);
    Frame(&canvas.c, {20000, 8192, 1500}, 0.0f, 0.15f);
    c.cells = TerrainLastFrame().cellsListed;
    EXPECT_EQ(TerrainLastFrame().tilesRedrawn, 0) << c.factor;
    EXPECT_EQ(SkyBelow(canvas, 80), 0) << c.factor;
  }
  EXPECT_LT(cases[0].cells * 2, cases[1].cells);
  EXPECT_LT(cases[1].cells * 3, cases[2].cells * 2);
  // No number, or none above zero, is kept out: the last factor stays.
  for (double bad : {0.0, -2.0, std::nan(""), HUGE_VAL}) {
    RenderSetDetailFactor(bad);
    EXPECT_FLOAT_EQ(RenderDetailFactor(), 0.65f) << bad;
  }
  RenderSetDetailFactor(1.0);
}

TEST_F(TerrainRendering, AnOverfullTileIsDrawnWithLessDetailWhichGrowsBack) {
  // Cells that split at any distance a detail factor of 1 allows: seen whole
  // from above, a tile would list more cells than it holds.
  g_fixedDetail = 1e-9f;
  WriteRegion(dir_ + "/geos/", dir_ + "/maps/");
  Start();
  g2test::TestCanvas canvas(BMT_FLAT8, 64, 64);
  Frame(&canvas.c, {24576, 8192, 20000}, 0.0f, 1.5707963f);
  EXPECT_GE(TerrainLastFrame().tilesRedrawn, 1);
  EXPECT_EQ(TerrainLastFrame().maxDepth, 6);
  const float reduced = TerrainDetailFactor();
  EXPECT_LT(reduced, 1.0f);
  EXPECT_EQ(SkyBelow(canvas, 0), 0);  // redrawn whole, not cut short
  // The next frame starts with the reduced factor; a lighter view lets it
  // grow back to 1.
  float last = reduced;
  for (int i = 0; i < 40 && TerrainDetailFactor() < 1.0f; ++i) {
    Frame(&canvas.c, {24576, 8192, 20000}, 0.0f, 0.2f);
    EXPECT_GE(TerrainDetailFactor(), last);
    last = TerrainDetailFactor();
  }
  EXPECT_EQ(TerrainDetailFactor(), 1.0f);
}

// Low views across the hill, where cells of different depths meet: drawn on
// an 8-bit canvas (the portal mappers) and on a 16-bit one (the tiled path),
// no pixel of the background shows below the horizon, neither between cells
// of one depth nor where a coarse cell meets finer ones.
TEST_F(TerrainRendering, NoGapsBetweenCellsOnEitherCanvas) {
  static uint16_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = uint16_t(0x8000 | i);  // never the background
  gr_select_color_table(colours);
  constexpr int W = 320, H = 240;
  for (int type : {BMT_FLAT8, BMT_FLAT16}) {
    for (int view = 0; view < 8; ++view) {
      Start();
      g2test::TestCanvas canvas(type, W, H);
      const m3_vector eye = {12000.0f + 1500.0f * float(view), 8192.0f + 300.0f * float(view % 3), 250.0f + 40.0f * float(view)};
      Frame(&canvas.c, eye, 0.3f * float(view), 0.12f);
      // The horizon lies 20 rows above the middle; the hill stays below it.
      EXPECT_EQ(SkyBelow(canvas, H / 2 + 20), 0) << (type == BMT_FLAT8 ? "8-bit" : "16-bit") << " view " << view;
      EXPECT_GT(TerrainLastFrame().snapped, 0);
      TerrainTilesTerm();
      TexCacheTerm();
    }
  }
}

}  // namespace
