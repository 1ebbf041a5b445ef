// Ground height: samples, the two diagonals of a grid cell, the nearest
// sample's kind, water waves, the conservative height of a block cell.
#include "terrain/ground.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/config.h"
#include "shell/gametime.h"
#include "shell/tagdirs.h"
#include "terrain/terrain_test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace terrain_test;

constexpr float kScale = 0.5f, kBase = 10.0f;

// Flat land (0) but one raised corner: grid point (3, 3) of every level-0
// tile is 400; grid points (6, 0) and (6, 1) are water (1), (7, 0) land (8).
uint16_t GroundSample(int level, int x, int y, int r, int c) {
  if (level != 5) return 0;
  const int gx = (x % 32) * 8 + c, gy = y * 8 + r;
  if (gx == 3 && gy == 3) return 400;
  if (gx == 6 && gy <= 1) return 1;
  if (gx == 7 && gy == 0) return 8;
  return 0;
}
// Level-0 tile column 1 turns the diagonal of block-2 cells.
uint32_t Diagonal(int level, int x, int, int k, int, int) { return level == 5 && k == 2 && x >= 32 ? 1u : 0u; }

class Ground : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = TempDir("ground_test_");
    WriteRegion(dir_, 2, 5, 9, 3, GroundSample, Diagonal);
    for (int L = 1; L <= 4; ++L) fs::remove(dir_ + "/" + TerrainBlankName(L) + ".geo");
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override {
    config_init();
    TerrainTilesInit(0, (dir_ + "/").c_str(), 2, 1, kScale, kBase);
    g_gameClock.time = 0.0;
  }
  void TearDown() override {
    TerrainTilesTerm();
    TagDirReset();
    config_term();
  }
  static float At(float x, float y, float normal[3] = nullptr, int* kind = nullptr) {
    const float p[3] = {x, y, 0};
    return TerrainGroundHeight(p, normal, kind);
  }
  static std::string dir_;
};
std::string Ground::dir_;

TEST(Wave, TravelsAlongXWithAnEightSecondPeriod) {
  EXPECT_FLOAT_EQ(TerrainWaterWave(0.0f, 0.0), 0.0f);
  EXPECT_NEAR(TerrainWaterWave(0.0f, 2.0), 0.19985f, 5e-5f);
  EXPECT_NEAR(TerrainWaterWave(16.0f, 0.0), TerrainWaterWave(0.0f, 0.0), 1e-5f);
}

TEST_F(Ground, SamplesAndBothDiagonalsOfACell) {
  EXPECT_EQ(TerrainMaxLevel(), 5);
  EXPECT_FLOAT_EQ(At(192, 192), 400 * kScale + kBase);  // on the sample
  // Cell (2, 2) has corners 0, 0, 0 and 400 at its (x + 1, y + 1) corner.
  struct Case {
    float fx, fy, column0, column1;
  } cases[] = {{0.75f, 0.25f, 100, 0}, {0.8f, 0.4f, 160, 80}, {0.5f, 0.5f, 200, 0}, {0.25f, 0.75f, 100, 0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(At(128 + 64 * c.fx, 128 + 64 * c.fy), c.column0 * kScale + kBase, 1e-3) << c.fx << "," << c.fy;
    EXPECT_NEAR(At(16384 + 128 + 64 * c.fx, 128 + 64 * c.fy), c.column1 * kScale + kBase, 5e-3) << c.fx << "," << c.fy;
  }
  float n[3];
  At(128 + 48, 128 + 16, n);  // the triangle rising 400 along y
  EXPECT_NEAR(n[0], 0.0f, 1e-6);
  EXPECT_LT(n[1], 0.0f);
  EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-5);
}

TEST_F(Ground, KindIsTheNearestSamplesAndWaterWaves) {
  int kind = -1;
  // 40 east of a water sample, 24 west of a land one: land, height interpolated.
  const float h = At(6 * 64 + 40, 0, nullptr, &kind);
  EXPECT_EQ(kind, 0);
  EXPECT_NEAR(h, (1 + (8 - 1) * 40.0f / 64) * kScale + kBase, 1e-3);
  g_gameClock.time = 2.0;
  const float p[3] = {6 * 64 + 10, 0, 0};
  EXPECT_NEAR(TerrainGroundHeight(p, nullptr, &kind), 1 * kScale + kBase + TerrainWaterWave(p[0], 2.0), 1e-4);
  EXPECT_EQ(kind, 1);
  EXPECT_NEAR(TerrainSampleHeight(p, &kind), 1 * kScale + kBase + TerrainWaterWave(p[0], 2.0), 1e-4);
  float sample = 0;
  EXPECT_EQ(TerrainNearestSample(p, &sample), 1);
  EXPECT_FLOAT_EQ(sample, 1 * kScale + kBase);
  const float q[3] = {200, 200, 0};
  EXPECT_FLOAT_EQ(TerrainCoarseHeight(q), 400 * kScale + kBase);
}

TEST_F(Ground, KeepAboveRaisesOnlyAndLevelHeightsCoverTheirSquare) {
  float low[3] = {192, 192, 0}, high[3] = {192, 192, 500};
  TerrainKeepAbove(low, 2.0f);
  TerrainKeepAbove(high, 2.0f);
  EXPECT_FLOAT_EQ(low[2], 400 * kScale + kBase + 2.0f);
  EXPECT_FLOAT_EQ(high[2], 500.0f);
  // Block 2 of the level-0 tile: cell (1, 0) has the maximum 100 + 2.
  const float a[3] = {4096, 0, 0}, b[3] = {8191, 4095, 0};
  EXPECT_FLOAT_EQ(TerrainHeightAtLevel(a, 2), 102 * kScale + kBase);
  EXPECT_FLOAT_EQ(TerrainHeightAtLevel(b, 2), 102 * kScale + kBase);
}

}  // namespace
