/*
 * Tests the screen shots by taking them from small canvases and comparing the files byte by byte.
 * The fixture installs the flat drivers and moves into a fresh directory, so the relative names
 * used here start at 000 in each test. A test picks a depth through cur_mode, fills a TestCanvas,
 * makes it current and then reads the resulting file back. Name search, run coding and failing
 * writes are covered as well.
 */
#include "dev2d/shot.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "g2/g2_test_util.h"
#include "g2/palette.h"
#include "platform/files.h"

namespace {

using g2test::TestCanvas;

// Reads the file as raw bytes; the binary flag prevents any translation of line ends.
std::vector<uint8_t> read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
uint32_t le32(const std::vector<uint8_t>& b, size_t o) {
  return static_cast<uint32_t>(b[o] | b[o + 1] << 8 | b[o + 2] << 16 | b[o + 3] << 24);
}
uint32_t le16(const std::vector<uint8_t>& b, size_t o) { return static_cast<uint32_t>(b[o] | b[o + 1] << 8); }

class Shot : public ::testing::Test {
 protected:
  // The directory name holds the test's name and the process id, so tests running in parallel
  // processes do not share files. The old working directory is kept because the tests use relative
  // names.
  void SetUp() override {
    g2test::install_flat_drivers();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() / ("g2shot_" + std::string(info->name()) + "_" +
                                                     std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    old_ = platform::CurrentDirectory();
    ASSERT_TRUE(platform::SetCurrentDirectory(dir_.string()));
  }
  // Leaves the directory before deleting it, then resets the library's state, which the tests
  // change through cur_mode, palette and canvas.
  void TearDown() override {
    platform::SetCurrentDirectory(old_);
    std::filesystem::remove_all(dir_);
    g2_reset();
  }
  // One byte is enough, as the name search asks only whether the file exists.
  void touch(const char* name) { std::ofstream(name).put('x'); }
  std::filesystem::path dir_;
  std::string old_;
};

TEST_F(Shot, NamesCountUpAndGapsAreReused) {
  std::string name;
  for (const char* want : {"arl2000.bmp", "arl2001.bmp", "arl2002.bmp"}) {
    std::FILE* f = ScreenShotNextName(&name, "arl2", "bmp");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(name, want);
  }
  // With 001 and 002 still there, the freed 000 must come before 003.
  std::filesystem::remove("arl2000.bmp");
  std::FILE* f = ScreenShotNextName(&name, "arl2", "bmp");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(name, "arl2000.bmp");
}

// Fills 000 to 999 beforehand. The search must then return null without touching the caller's
// string, and a whole shot must pass that on as -1.
TEST_F(Shot, AllThousandNamesTakenEndsTheSearch) {
  char buf[32];
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(buf, sizeof buf, "a2qa%03d.pcx", i);
    touch(buf);
  }
  std::string name = "unchanged";
  EXPECT_EQ(ScreenShotNextName(&name, "a2qa", "pcx"), nullptr);
  EXPECT_EQ(name, "unchanged");
  EXPECT_EQ(ScreenShotPcx(nullptr, "a2qa"), -1);
}

TEST_F(Shot, EightBitBmp) {
  g2().cur_mode = 20;  // 640x480x8
  uint8_t pal[768];
  // Gives entry 1 the values 1, 2, 3, so that swapped colour components would show.
  for (int i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>(i / 3 + i % 3);
  gr_set_pal(0, 256, pal);
  // 641 is no multiple of 4, so each file row gets 3 bytes of padding.
  TestCanvas c(BMT_FLAT8, 641, 3);
  // Draws only in the last canvas row, y = 2. Its pixels must turn up directly after the palette,
  // and the following file row must be 0 in the same column.
  for (int x = 0; x < 641; ++x) c.pixels[2 * 641 + x] = static_cast<uint8_t>(x);
  gr_set_canvas(&c.c);
  std::string name;
  ASSERT_EQ(ScreenShotBmp(&name, "arl2"), 0);
  EXPECT_EQ(name, "arl2000.bmp");
  const std::vector<uint8_t> b = read_file(name);
  ASSERT_EQ(b.size(), 644u * 3 + 1078);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  const uint32_t header[][2] = {{2, 644 * 3 + 1078}, {6, 0}, {10, 1078}, {14, 40}, {18, 641}, {22, 3},
                                {30, 0}, {34, 644 * 3}, {38, 0}, {42, 0}, {46, 0}, {50, 0}};
  for (const auto& h : header) EXPECT_EQ(le32(b, h[0]), h[1]) << h[0];
  EXPECT_EQ(le16(b, 26), 1u);
  EXPECT_EQ(le16(b, 28), 8u);
  // Palette entry 1: blue, green, red, 0.
  EXPECT_EQ(b[54 + 4], pal[5]);
  EXPECT_EQ(b[54 + 5], pal[4]);
  EXPECT_EQ(b[54 + 6], pal[3]);
  EXPECT_EQ(b[54 + 7], 0);
  // Bottom row first; padding bytes 0.
  EXPECT_EQ(b[1078 + 7], 7);
  EXPECT_EQ(b[1078 + 640], 640 & 0xFF);
  EXPECT_EQ(b[1078 + 641], 0);
  EXPECT_EQ(b[1078 + 644 + 7], 0);
}

TEST_F(Shot, SixteenBitBmpIs24Bit) {
  g2().cur_mode = 46;  // 640x480x16: 5-6-5
  TestCanvas c(BMT_FLAT16, 641, 2);
  // The value is 0xFC01. As 5-6-5 it has red 31, green 32 and blue 1; as 5-5-5 bit 15 is ignored,
  // red is still 31 and green is 0. One canvas thus serves both halves of the test.
  const uint16_t px = (31 << 11) | (32 << 5) | 1;
  c.pixels[0] = px & 0xFF;
  c.pixels[1] = px >> 8;
  gr_set_canvas(&c.c);
  ASSERT_EQ(ScreenShotBmp(nullptr, "arl2"), 0);
  const std::vector<uint8_t> b = read_file("arl2000.bmp");
  // 3 * 641 = 1923 bytes are rounded up to 1924 for each of the two rows.
  ASSERT_EQ(b.size(), 1924u * 2 + 54);
  EXPECT_EQ(le32(b, 10), 54u);
  EXPECT_EQ(le16(b, 28), 24u);
  // Top row is stored last: blue 1 * 255 / 31, green 32 * 255 / 63, red 255.
  const size_t top = 54 + 1924;
  EXPECT_EQ(b[top], 8);
  EXPECT_EQ(b[top + 1], 129);
  EXPECT_EQ(b[top + 2], 255);

  // Only the mode changes; the canvas stays current, and the second shot gets number 001.
  g2().cur_mode = 33;  // 5-5-5
  ASSERT_EQ(ScreenShotBmp(nullptr, "arl2"), 0);
  const std::vector<uint8_t> b555 = read_file("arl2001.bmp");
  // Read as 5-5-5 the same pixel has green bits 5-9 clear and red 31.
  EXPECT_EQ(b555[top + 1], 0);
  EXPECT_EQ(b555[top + 2], 255);
}

// No pixel format fits here, yet the file has been created and the call returns 0.
TEST_F(Shot, UnsupportedDepthLeavesTheFileEmpty) {
  g2().cur_mode = 59;  // 24-bit
  TestCanvas c(BMT_FLAT8, 4, 4);
  gr_set_canvas(&c.c);
  ASSERT_EQ(ScreenShotBmp(nullptr, "arl2"), 0);
  EXPECT_TRUE(read_file("arl2000.bmp").empty());
}

// Covers the edges of the coding: 63 is the longest run, so 70 splits into 63 + 7, and a single 63
// stays plain while a single 64 gets a count byte.
TEST_F(Shot, PcxRunsOfTheDocumentedExamples) {
  struct Case {
    std::vector<uint8_t> line, want;
  } cases[] = {
      {std::vector<uint8_t>(70, 5), {0xFF, 5, 0xC7, 5}},
      {{200}, {0xC1, 200}},
      {{63}, {63}},
      {{64}, {0xC1, 64}},
      {{1, 2, 2, 3}, {1, 0xC2, 2, 3}},
      {std::vector<uint8_t>(63, 0), {0xFF, 0}},
  };
  for (const Case& k : cases) {
    std::vector<uint8_t> out;
    PcxEncodeLine(k.line.data(), static_cast<int>(k.line.size()), &out);
    EXPECT_EQ(out, k.want);
  }
}

TEST_F(Shot, EightBitPcx) {
  g2().cur_mode = 20;
  uint8_t pal[768] = {};
  // Marks the very last palette byte, which must also be the last byte of the file.
  pal[767] = 9;
  gr_set_pal(0, 256, pal);
  TestCanvas c(BMT_FLAT8, 70, 2);
  std::fill(c.pixels.begin(), c.pixels.begin() + 70, 5);
  c.pixels[70] = 200;
  gr_set_canvas(&c.c);
  std::string name;
  ASSERT_EQ(ScreenShotPcx(&name, "a2qa"), 0);
  EXPECT_EQ(name, "a2qa000.pcx");
  const std::vector<uint8_t> b = read_file(name);
  // Low bytes first: last column 69, last row 1, then the size 70 by 2.
  const std::vector<uint8_t> head = {10, 5, 1, 8, 0, 0, 0, 0, 69, 0, 1, 0, 70, 0, 2, 0};
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 16), head);
  EXPECT_EQ(b[65], 1);
  EXPECT_EQ(le16(b, 66), 70u);
  // Row 0: 0xFF 5 0xC7 5; row 1: 0xC1 200, 0xFF 0, 0xC6 0.
  const std::vector<uint8_t> body = {0xFF, 5, 0xC7, 5, 0xC1, 200, 0xFF, 0, 0xC6, 0};
  ASSERT_EQ(b.size(), 128 + body.size() + 1 + 768);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 128, b.begin() + 128 + body.size()), body);
  EXPECT_EQ(b[128 + body.size()], 12);
  EXPECT_EQ(b.back(), 9);
}

// The two red pixels give a run of 255 for red and one run of 0 each for green and blue. Coding
// across the planes would have merged the zeros into a single run of 4. Comparing up to the end of
// the file also shows that no palette follows.
TEST_F(Shot, SixteenBitPcxHasThreePlanes) {
  g2().cur_mode = 33;  // 5-5-5
  TestCanvas c(BMT_FLAT16, 2, 1);
  const uint16_t px = 31 << 10;  // pure red
  c.pixels[0] = c.pixels[2] = px & 0xFF;
  c.pixels[1] = c.pixels[3] = px >> 8;
  gr_set_canvas(&c.c);
  ASSERT_EQ(ScreenShotPcx(nullptr, "a2qa"), 0);
  const std::vector<uint8_t> b = read_file("a2qa000.pcx");
  EXPECT_EQ(b[65], 3);
  const std::vector<uint8_t> body = {0xC2, 255, 0xC2, 0, 0xC2, 0};
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 128, b.end()), body);
}

// A shot that cannot be written whole (a full disc, here a file-size limit) is
// a failure, also when the bytes only fail as the buffer is flushed at close.
TEST_F(Shot, FailedWritesAreReported) {
  // Both canvases stay blank, so the PCX sizes are known: 64 zeros are coded as 0xFF 0 for 63 of
  // them and a plain 0, 3 bytes a row.
  TestCanvas c8(BMT_FLAT8, 64, 64), c16(BMT_FLAT16, 64, 64);
  struct Case {
    int mode;
    gr_canvas* canvas;
    int (*shot)(std::string*, const char*);
    rlim_t limit;
  } cases[] = {
      {20, &c8.c, ScreenShotBmp, 1100},  // inside the rows
      {20, &c8.c, ScreenShotBmp, 2},     // inside the header
      {46, &c16.c, ScreenShotBmp, 600},
      {20, &c8.c, ScreenShotPcx, 200},
      {20, &c8.c, ScreenShotPcx, 128 + 64 * 3 + 100},  // rows of 0xFF 0 0: only the palette is cut
      {33, &c16.c, ScreenShotPcx, 200},
  };
  // Going over the limit raises SIGXFSZ, which ends the process by default; ignored, it lets the
  // write fail with an error instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  for (const Case& k : cases) {
    g2().cur_mode = k.mode;
    gr_set_canvas(k.canvas);
    rlimit lim = old;
    // Lowers only the soft limit, which the process may raise again up to the unchanged hard
    // limit.
    lim.rlim_cur = k.limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
    const int r = k.shot(nullptr, "shot");
    // Restored before the check, because the limit holds for any file the process writes.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(r, -1) << k.mode << " " << k.limit;
  }
  std::signal(SIGXFSZ, old_handler);
  // With room again the next shot succeeds.
  g2().cur_mode = 20;
  gr_set_canvas(&c8.c);
  EXPECT_EQ(ScreenShotBmp(nullptr, "shot"), 0);
}

}  // namespace
