/*
 * Checks palette copying, range cutting, gamma, uploads and the inverse palette. The fixture puts
 * a recording device table in the shared g2 state, so each palette upload lands in g_uploads with
 * its first index, count and bytes. Tests then compare that record with what the getters return.
 * Upload counts build up within a test, so the order of calls matters to each size check. The
 * inverse palette is compared cell by cell with a brute-force search.
 */
#include "g2/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "g2/g2_test_util.h"
#include "g2/screen.h"

namespace {

using g2test::G2Test;

// A device function table that records palette uploads.
struct Upload {
  int first, count;
  std::vector<uint8_t> rgb;
};
std::vector<Upload> g_uploads;
// The bytes are copied because the caller's buffer need not outlive the call.
int rec_set_palette(int first, int count, const uint8_t* rgb) {
  g_uploads.push_back({first, count, std::vector<uint8_t>(rgb, rgb + 3 * count)});
  return 1;
}
const gr_device_ops kRecorder = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, rec_set_palette, nullptr, nullptr, nullptr};

class Palette : public G2Test {
 protected:
  void SetUp() override {
    G2Test::SetUp();
    // The list is a global that outlives a test, so it is emptied for the counts to start at zero.
    g_uploads.clear();
    g2().dev_ops = &kRecorder;
  }
};

TEST_F(Palette, SetPalCopiesPacksAndUploads) {
  const uint8_t rgb[6] = {10, 20, 30, 255, 128, 1};
  gr_set_pal(4, 2, rgb);
  // Entry 4 starts at byte 4 * 3 = 12.
  EXPECT_EQ(std::memcmp(gr_get_pal() + 12, rgb, 6), 0);
  // Packed words hold c0 from bit 2, c1 from bit 13 and c2 from bit 24; entry 5 is the second
  // triple.
  EXPECT_EQ(gr_get_pal_packed()[5], (128u << 13) | (255u << 2) | (1u << 24));
  ASSERT_EQ(g_uploads.size(), 1u);
  EXPECT_EQ(g_uploads[0].first, 4);
  EXPECT_EQ(g_uploads[0].count, 2);
  EXPECT_EQ(g_uploads[0].rgb, std::vector<uint8_t>(rgb, rgb + 6));
  gr_set_pal(0, 0, rgb);
  EXPECT_EQ(g_uploads.size(), 1u);
}

TEST_F(Palette, RangesAreCutAtTheEnd) {
  std::vector<uint8_t> rgb(3 * 300, 7);
  // Entries 250 to 255 are all that remain, so 50 is cut to 6.
  gr_set_pal(250, 50, rgb.data());
  ASSERT_EQ(g_uploads.size(), 1u);
  EXPECT_EQ(g_uploads[0].first, 250);
  EXPECT_EQ(g_uploads[0].count, 6);
  EXPECT_EQ(gr_get_pal()[767], 7);
  // A start of 256 leaves nothing to set and must not upload, so the next call makes upload number
  // two.
  gr_set_pal(256, 4, rgb.data());
  gr_set_pal(-2, 4, rgb.data());  // entries -2 and -1 dropped
  ASSERT_EQ(g_uploads.size(), 2u);
  EXPECT_EQ(g_uploads[1].first, 0);
  EXPECT_EQ(g_uploads[1].count, 2);
}

TEST_F(Palette, GammaTables) {
  gr_set_pal_gamma(0, 256, 0x10000);
  const uint8_t* g = gr_get_gamma_table();
  for (int i = 0; i < 256; ++i) ASSERT_EQ(g[i], i);
  gr_set_pal_gamma(0, 256, 0x8000);
  // Gamma one half is a square root curve: 255 * sqrt(64 / 255) is about 127.7, which rounds to
  // 128.
  EXPECT_EQ(g[64], 128);
  EXPECT_EQ(g[0], 0);
  EXPECT_EQ(g[255], 255);
  for (int i = 1; i < 256; ++i) EXPECT_GE(g[i], g[i - 1]);
  EXPECT_EQ(g_uploads.size(), 2u);
}

TEST_F(Palette, SameGammaOnlyUploadsAndTheSwitchRoutesUploads) {
  uint8_t rgb[3] = {64, 0, 255};
  gr_set_pal(0, 1, rgb);
  gr_set_pal_gamma(0, 256, 0x8000);
  // Tamper with the table: a rebuild would restore it.
  const_cast<uint8_t*>(gr_get_gamma_table())[64] = 99;
  // An unchanged gamma keeps the table but still uploads, here the third time, with 64 mapped to
  // the planted 99.
  gr_set_pal_gamma(0, 1, 0x8000);
  EXPECT_EQ(gr_get_gamma_table()[64], 99);
  ASSERT_EQ(g_uploads.size(), 3u);
  EXPECT_EQ(g_uploads[2].rgb, (std::vector<uint8_t>{99, 0, 255}));
  gr_set_gamma_switch(true);
  gr_set_pal(0, 1, rgb);
  EXPECT_EQ(g_uploads.back().rgb, (std::vector<uint8_t>{99, 0, 255}));
}

// Reference search: measures squared distance from the centre of the cell, 8 * k + 4 on each axis.
// The strict comparison keeps the lower index on a tie.
uint8_t brute_nearest(const uint32_t* packed, int cell) {
  const int k0 = cell & 31, k1 = (cell >> 5) & 31, k2 = cell >> 10;
  uint32_t best = 0xFFFFFFFF;
  uint8_t idx = 0;
  for (int i = 0; i < 256; ++i) {
    const int d0 = static_cast<int>((packed[i] >> 2) & 0xFF) - (8 * k0 + 4);
    const int d1 = static_cast<int>((packed[i] >> 13) & 0xFF) - (8 * k1 + 4);
    const int d2 = static_cast<int>((packed[i] >> 24) & 0xFF) - (8 * k2 + 4);
    const uint32_t d = static_cast<uint32_t>(d0 * d0 + d1 * d1 + d2 * d2);
    if (d < best) {
      best = d;
      idx = static_cast<uint8_t>(i);
    }
  }
  return idx;
}

TEST_F(Palette, InversePaletteIsTheNearestEntryWithTiesToTheLowerIndex) {
  uint32_t packed[256];
  uint32_t seed = 99;
  for (int i = 0; i < 256; ++i) {
    seed = seed * 1664525u + 1013904223u;
    packed[i] = gr_pack_rgb(static_cast<uint8_t>(seed >> 8), static_cast<uint8_t>(seed >> 16),
                            static_cast<uint8_t>(seed >> 24));
  }
  packed[7] = packed[3];  // equal entries: 3 wins
  std::vector<uint8_t> inv(GR_INVERSE_PAL_SIZE, 0xEE);
  ASSERT_EQ(gr_make_inverse_pal(packed, inv.data()), 0);
  int uses_of_7 = 0;
  for (int cell = 0; cell < GR_INVERSE_PAL_SIZE; ++cell) {
    ASSERT_EQ(inv[cell], brute_nearest(packed, cell)) << cell;
    uses_of_7 += inv[cell] == 7;
  }
  EXPECT_EQ(uses_of_7, 0);
  // The cell of a colour maps to it: (c0, c1, c2) = (200, 8, 100).
  packed[0] = gr_pack_rgb(200, 8, 100);
  ASSERT_EQ(gr_make_inverse_pal(packed, inv.data()), 0);
  // The index is 12 * 1024 + 1 * 32 + 25 = 12345. Its centre is (204, 12, 100), at squared
  // distance 32 from entry 0.
  EXPECT_EQ(inv[(100 >> 3) * 1024 + (8 >> 3) * 32 + (200 >> 3)], 0);
}

}  // namespace
