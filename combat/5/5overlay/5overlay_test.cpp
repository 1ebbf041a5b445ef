#include "5overlay/5overlay.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0task/0task.h"
#include "5session/5pending.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr uint16_t kRed = 0xF800;

// The test's own noise, so that the pictures do not depend on the run-time generator.
uint32_t g_seed = 1;
int32_t TestRandom() {
  g_seed = g_seed * 1103515245u + 12345u;
  return int32_t((g_seed >> 16) & 0x7FFF);
}

uint64_t Fnv(const std::vector<uint16_t>& p) {
  uint64_t h = 1469598103934665603ull;
  for (uint16_t v : p) {
    h = (h ^ (v & 0xFF)) * 1099511628211ull;
    h = (h ^ (v >> 8)) * 1099511628211ull;
  }
  return h;
}

// With QM_DUMP_DIR set, the picture is also written as a BMP to look at.
void Dump(const std::vector<uint16_t>& p, const char* name) {
  const char* dir = std::getenv("QM_DUMP_DIR");
  if (!dir) return;
  std::ofstream f(std::string(dir) + "/" + name, std::ios::binary);
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) f.put(i < 4 ? char(v >> (8 * i)) : char(0));
  };
  f << "BM";
  le(54 + kW * kH * 3, 4);
  le(0, 4);
  le(54, 4);
  le(40, 4);
  le(kW, 4);
  le(uint32_t(-kH), 4);
  le(1, 2);
  le(24, 2);
  le(0, 4);
  le(kW * kH * 3, 4);
  le(0, 16);
  for (uint16_t v : p) {
    f.put(char((v & 0x1F) << 3));
    f.put(char(((v >> 5) & 0x3F) << 2));
    f.put(char((v >> 11) << 3));
  }
}

std::vector<uint16_t> Draw(double progress) {
  std::vector<uint16_t> p(size_t(kW) * kH, 0);
  TunnelVisionSet(255, 0, progress, 0);
  TunnelVisionDrawInto(p.data(), kW, kH, kW, kRed);
  return p;
}

bool BlockFull(const std::vector<uint16_t>& p, int row, int column) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      if (p[size_t(row * 8 + y) * kW + size_t(column * 16 + x)] != kRed) return false;
  return true;
}

bool BlockEmpty(const std::vector<uint16_t>& p, int row, int column) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      if (p[size_t(row * 8 + y) * kW + size_t(column * 16 + x)] != 0) return false;
  return true;
}

class Tunnel : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seed = 1;
    TunnelVisionReset();
    TunnelVisionSetRandom(&TestRandom);
  }
  void TearDown() override {
    TunnelVisionReset();
    TunnelVisionSetRandom(nullptr);
  }
};

}  // namespace

// 640 x 480 pictures at progress 0, 0.5 and 1, red on black, as checksums of
// the 16-bit pixels.
TEST_F(Tunnel, GoldenFrames) {
  struct Case {
    double progress;
    const char* file;
    uint64_t hash;
  } cases[] = {
      {0.0, "tunnel_p000.bmp", 18399002721449247619ull},
      {0.5, "tunnel_p050.bmp", 4603421103699999011ull},
      {1.0, "tunnel_p100.bmp", 3748805831088997251ull},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> p = Draw(c.progress);
    Dump(p, c.file);
    EXPECT_EQ(Fnv(p), c.hash) << c.file << " (set QM_DUMP_DIR to look at it)";
    EXPECT_EQ(TunnelVisionProgress(), 0.0);  // the aircraft sets it again every frame
  }
}

TEST_F(Tunnel, ClosesInFromTheCorners) {
  // Progress 0.5 (level 64): the four corner blocks (threshold 64) are full, the
  // centre (threshold 1) untouched; the 40 x 60 blocks cover the screen.
  std::vector<uint16_t> half = Draw(0.5);
  EXPECT_TRUE(BlockFull(half, 0, 0));
  EXPECT_TRUE(BlockFull(half, 59, 39));
  EXPECT_TRUE(BlockFull(half, 0, 39));
  EXPECT_TRUE(BlockFull(half, 59, 0));
  EXPECT_TRUE(BlockEmpty(half, 29, 19));
  EXPECT_FALSE(BlockFull(half, 0, 1));  // threshold below 64: dithered
  // Progress 1 fills everything; 0 and anything below draws nothing.
  std::vector<uint16_t> full = Draw(1.0);
  for (uint16_t v : full) ASSERT_EQ(v, kRed);
  for (double progress : {0.0, -0.5}) {
    std::vector<uint16_t> none = Draw(progress);
    for (uint16_t v : none) ASSERT_EQ(v, 0);
  }
}

TEST_F(Tunnel, OddScreenLeavesItsEdgeStrip) {
  std::vector<uint16_t> p(size_t(650) * 485, 0);
  TunnelVisionSet(0, 0, 1.0, 0);
  TunnelVisionDrawInto(p.data(), 650, 485, 650, 1);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[649], 0);            // right of the last whole block
  EXPECT_EQ(p[size_t(484) * 650], 0);  // below the last whole row
}

TEST(CdMusic, TracksCycleFromTwoAcrossScenes) {
  CdMusicReset();
  TaskPoolInit();
  uint32_t now = 0;
  static uint32_t* clock = &now;
  SchedSetClock([] { return *clock; }, [](uint32_t ms) { *clock += ms; });
  std::vector<int32_t> tracks;
  for (int scene = 0; scene < 5; ++scene) {
    Task* t = TaskCreate(nullptr, &CdMusicTaskInit, 1001, 0);
    TaskRunFrame();
    EXPECT_EQ(t->priority, -1) << "the music task lives one frame";
    tracks.push_back(CdMusicLastIndex() + 2);
  }
  EXPECT_EQ(tracks, (std::vector<int32_t>{2, 3, 4, 5, 2}));
  SchedSetClock(nullptr, nullptr);
  TaskPoolInit();
  CdMusicReset();
}
