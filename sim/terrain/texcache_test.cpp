// Terrain textures: the codebook and its decoding, raw, compressed and
// magnified levels, fall-back to the parent, the cell's place in a borrowed
// texture and mirrored cells, the texture depth by distance.
#include "terrain/texcache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "arq/arq.h"
#include "config/config.h"
#include "terrain/terrain_test_util.h"

namespace {

namespace fs = std::filesystem;

// Row v of the codebook: v, v + 1, v + 2, v + 3; two bits a texel.
TexCodebook Book(int rows = 256) {
  TexCodebook b;
  for (int i = 0; i < 4; ++i) b.advance[i] = 2, b.mask[i] = 3;
  b.recordBytes = 4096;
  b.rows = rows;
  b.rowLog = 2;
  for (int v = 0; v < rows; ++v)
    for (int k = 0; k < 4; ++k) b.table.push_back(uint8_t(v + k));
  return b;
}

// A raw texture of level t: 20 (t + 3) plus 2 in its lower half and 1 in its
// right half, so a quadrant can be told from the others.
std::vector<uint8_t> Raw(int t) {
  std::vector<uint8_t> p(kTexBytes);
  for (int r = 0; r < kTexSize; ++r)
    for (int c = 0; c < kTexSize; ++c) p[size_t(r) * kTexSize + size_t(c)] = uint8_t(20 * (t + 3) + (r >= 64 ? 2 : 0) + (c >= 64 ? 1 : 0));
  return p;
}

// Files built in memory, written at once.
std::map<std::string, std::vector<uint8_t>> g_files;
void Append(const std::string& path, size_t at, const std::vector<uint8_t>& record) {
  std::vector<uint8_t>& bytes = g_files[path];
  if (bytes.size() < at + record.size()) bytes.resize(at + record.size(), 0);
  std::copy(record.begin(), record.end(), bytes.begin() + ptrdiff_t(at));
}

class Textures : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    maps_ = terrain_test::TempDir("texcache_maps_") + "/";
    disc_ = terrain_test::TempDir("texcache_disc_") + "/";
    terrain_test::WriteBytes(maps_ + "compress.bin", TexCodebookBytes(Book()));
    // One level-0 tile: raw levels -2 .. 2 in the maps, compressed 3 .. 5 on the disc.
    for (int t = -2; t <= 5; ++t) {
      const int side = t >= 0 ? 1 << t : 1;
      const bool packed = t >= 3;
      const std::string ext = packed ? ".cpd" : ".bin";
      const std::string dir = packed ? disc_ : maps_;
      const size_t size = packed ? 4096 : kTexBytes;
      std::vector<uint8_t> zero(size, 0);
      Append(dir + "l" + char('0' + 5 - t) + "blank" + ext, 0, zero);
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          Append(dir + TexFileName(t, x, y) + ext, TexFileRecord(t, x, y) * size, packed ? zero : Raw(t));
    }
    for (auto& [path, bytes] : g_files) terrain_test::WriteBytes(path, bytes);
    g_files.clear();
  }
  void TearDown() override {
    TexCacheTerm();
    config_term();
    fs::remove_all(maps_);
    fs::remove_all(disc_);
  }
  void Start(int budget = 64 * kTexSlotBytes) { TexCacheInit(budget, maps_.c_str(), 1, 1, disc_.c_str()); }
  std::string maps_, disc_;
};

TEST(Codebook, WrittenAndReadBackAndBadOnesRefused) {
  TexCodebook in = Book(), out;
  std::string why;
  std::vector<uint8_t> bytes = TexCodebookBytes(in);
  ASSERT_TRUE(TexCodebookParse(bytes, &out, &why)) << why;
  EXPECT_EQ(out.table, in.table);
  EXPECT_EQ(TexCodebookBytes(out), bytes);
  std::vector<uint8_t> wide = bytes;
  wide[44] = 9;  // rows of 512
  EXPECT_FALSE(TexCodebookParse(wide, &out, &why));
  EXPECT_FALSE(TexCodebookParse(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), &out, &why));
  EXPECT_EQ(why, "rows missing");
}

TEST(Codebook, DecodesTheEncodedColumnsAndRefusesAParentWithoutARow) {
  const TexCodebook book = Book(200);
  std::vector<uint8_t> parent(64 * 64, 7), columns(kTexBytes), out(kTexBytes);
  for (size_t i = 0; i < columns.size(); ++i) columns[i] = uint8_t(i * 7 % 4);
  const std::vector<uint8_t> record = TexEncode(book, columns.data());
  ASSERT_TRUE(TexDecode(book, record.data(), parent.data(), 64, out.data()));
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 7 + columns[i]) << i;
  parent[100] = 250;
  EXPECT_FALSE(TexDecode(book, record.data(), parent.data(), 64, out.data()));
}

TEST_F(Textures, RawCompressedAndMagnifiedLevels) {
  Start();
  EXPECT_EQ(TexHighestCompressedDigit(), 2);
  TexRequest r{2, 1, 2};
  const gr_bitmap* bm = TexGet(&r, 2);
  EXPECT_EQ(r.level, 2);
  EXPECT_EQ(bm->bits[0], 100);
  // Level 3 (x 2, y 4): the zero record copies the parent's lower-left
  // quadrant twice as large.
  r = {3, 2, 4};
  bm = TexGet(&r, 3);
  EXPECT_EQ(r.level, 3);
  EXPECT_EQ(bm->bits[0], 102);
  EXPECT_EQ(bm->bits[127 * 128 + 127], 102);
  // Above Tmax the level is Tmax; level 6 is the parent magnified.
  r = {9, 40, 40};
  bm = TexGet(&r, 9);
  EXPECT_EQ(r.level, 6);
  EXPECT_EQ(r.x, 5);
}

TEST_F(Textures, ShortCompressedFileShowsTheParent) {
  fs::resize_file(disc_ + TexFileName(3, 0, 0) + ".cpd", 4096 * 2);
  Start();
  TexRequest r{3, 7, 7};  // record 15 of the level-3 file: not there
  TexGet(&r, 3);
  EXPECT_EQ(r.level, 2);
  EXPECT_EQ(r.x, 3);
  r = {3, 0, 1};  // record 1: there
  TexGet(&r, 3);
  EXPECT_EQ(r.level, 3);
}

// Without a codebook the levels stored compressed cannot be read: it is said
// (naming the file and why), and those levels show their parents instead of
// being looked for as raw files that are not there.
TEST_F(Textures, CutCodebookIsNamedAndItsLevelsShowTheirParents) {
  fs::resize_file(maps_ + "compress.bin", 20);
  testing::internal::CaptureStderr();
  Start();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(maps_ + "compress.bin\" cannot be read (shorter than its header)"), std::string::npos)
      << said;
  EXPECT_EQ(TexHighestCompressedDigit(), -1);
  TexRequest r{4, 3, 3};
  TexGet(&r, 4);
  EXPECT_EQ(r.level, 2);
  EXPECT_EQ(r.x, 0);
}

// A read queue that takes no request.
struct RefusingQueue : IAsyncReadQueue {
  HRESULT QueryInterface(const GUID*, void**) override { return E_FAIL; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT QueueRequest(const ArqRequestDesc*, IAsyncReadRequest**) override { return E_FAIL; }
  HRESULT QueueCallbackRequest(const ArqStreamDesc*, IAsyncReadRequest**) override { return E_FAIL; }
  HRESULT Reserved5() override { return 0; }
  HRESULT Suspend() override { return 0; }
  HRESULT Resume() override { return 0; }
  HRESULT Reserved8() override { return 0; }
  HRESULT FulfillAll() override { return 0; }
  HRESULT ArqFulfillUpTo(int32_t) override { return 0; }
  HRESULT CancelAll() override { return 0; }
};

TEST_F(Textures, ATextureWhoseLineCameLaterIsAWholeBitmap) {
  RefusingQueue queue;
  TexCacheSetReadQueue(&queue);
  Start();
  TexRequest r{3, 7, 7};
  TexGet(&r, 3);
  ASSERT_EQ(r.level, 2);  // its line could not be asked for: the parent
  TexCacheSetReadQueue(nullptr);
  r = {3, 7, 7};
  const gr_bitmap* bm = TexGet(&r, 3);
  EXPECT_EQ(r.level, 3);
  ASSERT_NE(bm->bits, nullptr);
  EXPECT_EQ(bm->w, kTexSize);
  EXPECT_EQ(bm->h, kTexSize);
}

TEST_F(Textures, BorrowedTextureCoordinatesAndMirroredCells) {
  config_set_text("reg_mirr_x", "0 1", kConfigLevelSwitch);
  Start();
  float scale = 0, u = 0, v = 0;
  int mirror = -1;
  TexAffine(4, 5, 6, 2, &scale, &u, &v, &mirror);
  EXPECT_EQ(scale, 4.0f);
  EXPECT_EQ(u, 0.25f);
  EXPECT_EQ(v, 0.25f);
  EXPECT_EQ(mirror, 0);
  // The first column beyond the high edge mirrors the edge column.
  TexAffine(2, 4, 1, 2, &scale, &u, &v, &mirror);
  EXPECT_EQ(mirror, 1);
  EXPECT_EQ(scale, 1.0f);
}

TEST_F(Textures, DepthFollowsDistanceAndTinyBudgetsKeepAPool) {
  Start(1000);
  EXPECT_EQ(TexSlotCount(), kTexMinSlots + 1);
  TexFrameSetup(1.0f);
  EXPECT_EQ(TexDepthForDistance(128.0f * 128.0f), 0);
  EXPECT_EQ(TexDepthForDistance(64.0f * 64.0f), 1);
  EXPECT_EQ(TexDepthForDistance(256.0f * 256.0f), -1);
}

}  // namespace
