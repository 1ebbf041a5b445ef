// Terrain tiles: record placement in the level files, wrapping and mirroring
// at the region's edges, the cache, the tag directory, and damaged or missing
// files.
#include "terrain/geotiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/config.h"
#include "shell/tagdirs.h"
#include "terrain/terrain_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace terrain_test;

// Each sample names its tile and place: 1000 + 100 x + 30 y + 3 row + column.
uint16_t Named(int, int x, int y, int r, int c) { return uint16_t(1000 + 100 * x + 30 * y + 3 * r + c); }

// Writes a 2 x 1 region with levels 0 and 1 to a temporary directory but leaves opening it to
// Start, so a test can first delete files, pack a tag file or set options.
class Tiles : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    dir_ = TempDir("geotiles_test_");
    WriteRegion(dir_, 2, 1, 3, 2, Named);
  }
  void TearDown() override {
    TerrainTilesTerm();
    TagDirReset();
    config_term();
    fs::remove_all(dir_);
  }
  // The mirror setting must be in place before the region opens. Its second figure governs the
  // high edge: "0 1" mirrors there and leaves the low edge blank.
  void Start(const char* mirrorX = "0 0") {
    config_set_text("reg_mirr_x", mirrorX, kConfigLevelSwitch);
    TerrainTilesInit(0, (dir_ + "/").c_str(), 2, 1, 1.0f, 0.0f);
  }
  std::string dir_;
};

// The lowest bit of y goes to index bit 0 and that of x to bit 1; for the next bits the order
// swaps, x to bit 2 and y to bit 3. So (2, 0) gives 4 and (0, 2) gives 8.
TEST(TerrainSubtile, RecordsInterleaveAlternately) {
  struct Case {
    uint32_t x, y;
    int level;
    uint32_t index;
  } cases[] = {{0, 0, 1, 0}, {0, 1, 1, 1}, {1, 0, 1, 2}, {1, 1, 1, 3}, {2, 0, 2, 4}, {0, 2, 2, 8}, {3, 3, 2, 15}};
  for (const Case& c : cases) EXPECT_EQ(TerrainSubtileIndex(c.x, c.y, c.level), c.index) << c.x << "," << c.y;
  // Two base-26 letters per coordinate: 3 is "ad", and 27 = 1 * 26 + 1 is "bb".
  EXPECT_EQ(TerrainTileName(2, 3, 27), "l2adbb");
}

TEST_F(Tiles, LevelsAndRecordsAreFoundByPosition) {
  Start();
  EXPECT_EQ(TerrainMaxLevel(), 1);
  EXPECT_EQ(TerrainTileSize(0), TerrainTileSize(1));
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 2; ++y) {
      const TerrainTile* t = TerrainTileGet(1, x, y);
      EXPECT_EQ(t->Sample(1, 2), Named(1, x, y, 1, 2)) << x << "," << y;
    }
  EXPECT_EQ(TerrainTileGet(0, 1, 0)->Sample(0, 0), Named(0, 1, 0, 0, 0));
}

TEST_F(Tiles, HighEdgeMirrorsThenRepeatsAndLowEdgeIsBlank) {
  Start("0 1");
  const TerrainTile* edge = TerrainTileGet(0, 1, 0);
  const TerrainTile* beyond = TerrainTileGet(0, 2, 0);
  const TerrainTile* next = TerrainTileGet(0, 3, 0);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // Column 0 beyond the edge equals the edge tile's column 2, so heights meet at the seam; one
      // tile further on the order is plain again.
      EXPECT_EQ(beyond->Sample(r, c), edge->Sample(r, 2 - c));
      EXPECT_EQ(next->Sample(r, c), edge->Sample(r, c));
    }
  EXPECT_EQ(TerrainTileGet(0, -1, 0)->Sample(1, 1), 7);
  // At level 1 the first column beyond the edge mirrors the last one.
  const TerrainTile* m1 = TerrainTileGet(1, 4, 1);
  EXPECT_EQ(m1->Sample(0, 0), Named(1, 3, 1, 0, 2));
  EXPECT_EQ(m1->x, 4);
}

TEST_F(Tiles, FarColumnsBeyondAnUnmirroredEdgeShareOneBlankTile) {
  Start();
  TerrainTile* a = TerrainTileGet(0, 5, 0);
  TerrainTile* b = TerrainTileGet(0, 40, 0);
  // Both requests return one object, so the second also changes a->x to 40: x and y must be read
  // before the next request.
  EXPECT_EQ(a, b);
  EXPECT_EQ(b->x, 40);
  EXPECT_EQ(b->Sample(2, 2), 7);
  EXPECT_NE(TerrainTileGet(0, 0, 0), a);
}

TEST_F(Tiles, MissingLevelZeroFileBlanksEveryLevelAndMissingBlankTurnsLevelOff) {
  fs::remove(dir_ + "/l0abaa.geo");
  fs::remove(dir_ + "/l1blank.geo");
  Start();
  EXPECT_EQ(TerrainTileGet(0, 1, 0)->Sample(0, 0), 7);
  EXPECT_EQ(TerrainTileSize(1), 0);
  EXPECT_EQ(TerrainMaxLevel(), 0);
}

TEST_F(Tiles, TagDirectoryIsReadUnlessIgnored) {
  // The packed copy of l0aaaa differs from the loose file.
  std::vector<uint8_t> packed = TerrainTileRecord(
      Source(0, 0, 0, 3, 2, [](int, int, int, int, int) { return uint16_t(4242); }, nullptr), 0);
  TagFile* w = TagFileOpen((dir_ + "/geotiles.tag").c_str(), 1);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->OpenBlock("l0aaaa.geo", nullptr), 0);
  w->Write(packed.data(), int32_t(packed.size()));
  w->Release();
  Start();
  EXPECT_EQ(TerrainTileGet(0, 0, 0)->Sample(1, 1), 4242);
  EXPECT_EQ(TerrainTileGet(0, 1, 0)->Sample(1, 1), Named(0, 1, 0, 1, 1));  // not packed: loose
  // The region is closed and the tag directories reset before the option changes, so the packed
  // tile read above cannot answer the second request.
  TerrainTilesTerm();
  TagDirReset();
  config_set_text("ignore_geos_tagfile", "", kConfigLevelSwitch);
  Start();
  EXPECT_EQ(TerrainTileGet(0, 0, 0)->Sample(1, 1), Named(0, 0, 0, 1, 1));
}

TEST_F(Tiles, HeldTilesSurviveEvictionAndOthersGo) {
  config_set_text("reg_mirr_x", "0 0", kConfigLevelSwitch);
  // A limit of one record: every miss evicts, except a pinned tile.
  const int32_t record = int32_t(fs::file_size(dir_ + "/l0blank.geo"));
  TerrainTilesInit(record, (dir_ + "/").c_str(), 2, 1, 1.0f, 0.0f);
  TerrainTile* held = TerrainTileGet(1, 0, 0);
  TerrainTilePin(held);
  for (int x = 1; x < 4; ++x) TerrainTileGet(1, x, 0);
  EXPECT_EQ(TerrainTileGet(1, 0, 0), held);
  EXPECT_EQ(held->Sample(0, 1), Named(1, 0, 0, 0, 1));
  // These are the pinned tile and the latest miss, column 3. Columns 1 and 2 were each evicted by
  // a later miss, and asking for the pinned tile again was a hit.
  EXPECT_EQ(LruCount(TerrainTileCache()), 2);
  TerrainTileUnpin(held);
}

TEST(TerrainRecord, CountsThatDoNotFitAreRefused) {
  std::vector<uint8_t> r = TerrainTileRecord(
      Source(0, 0, 0, 3, 2, [](int, int, int, int, int) { return uint16_t(1); }, nullptr), 0);
  TerrainTile t;
  std::string why;
  ASSERT_TRUE(TerrainTileParse(&t, r.data(), int32_t(r.size()), &why)) << why;
  EXPECT_EQ(t.blocks, 2);
  // 3 samples a side make 2 intervals, and block 1 has 2 cells a side, so a cell spans 1 grid
  // step.
  EXPECT_EQ(t.steps[1], 1);
  // One byte short: the last block no longer fits.
  EXPECT_FALSE(TerrainTileParse(&t, r.data(), int32_t(r.size()) - 1, &why));
  EXPECT_EQ(why, "counts do not fit the record size");
  r[4] = 200;  // n = 200: the grid alone is larger than the record
  EXPECT_FALSE(TerrainTileParse(&t, r.data(), int32_t(r.size()), &why));
}

class TilesDeathTest : public Tiles {};

TEST_F(TilesDeathTest, TruncatedFileIsFatalNamingIt) {
  // Tile (3, 1) is record 3, the last of four in its file, so cutting the end off reaches it.
  fs::resize_file(dir_ + "/l1abaa.geo", 150);
  Start();
  EXPECT_EXIT(TerrainTileGet(1, 3, 1), ::testing::ExitedWithCode(1), "Tile file .*l1abaa.geo is damaged");
}

TEST_F(TilesDeathTest, PresentTileWithoutItsFileIsFatal) {
  fs::remove(dir_ + "/l1abaa.geo");
  Start();
  // Level-1 column 2 lies in level-0 column 1, hence "ab". The level-0 file still exists, so the
  // tile counts as present and is not blanked.
  EXPECT_EXIT(TerrainTileGet(1, 2, 0), ::testing::ExitedWithCode(1), "Could not open tile .*l1abaa.geo");
}

}  // namespace
