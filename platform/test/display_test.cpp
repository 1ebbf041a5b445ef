/*
 * Tests surfaces, palettes, presenting and the mode list by what comes out of them. Pixels go in
 * through Put, Present is called with no window, and the BMP written to PLATFORM_DUMP_DIR is
 * compared byte for byte. The number in a dump's name is the count of presented frames, which runs
 * on across surfaces. The frame limit is checked through the event queue instead.
 */
#include <climits>
#include <cstring>

#include "fixture.h"
#include "platform/display.h"
#include "platform/window.h"

namespace {

using platform::PixelFormat;
using platform_test::PlatformTest;
using Bytes = std::vector<uint8_t>;

class DisplayTest : public PlatformTest {
 protected:
  static Bytes ReadBytes(const std::string& path) {
    std::string s = ReadFile(path);
    return Bytes(s.begin(), s.end());
  }
  // Stores one pixel under its own lock, with the pitch that lock reports, since a row may be
  // longer than its pixels. The offset is x bytes in an 8-bit surface and 2 * x in a 16-bit one,
  // where memcpy avoids an assumption about alignment.
  static void Put(platform::Surface* s, int x, int y, uint16_t v) {
    int pitch = 0;
    uint8_t* p = platform::SurfaceLock(s, &pitch);
    if (platform::SurfaceFormat(s) == PixelFormat::Indexed8) p[y * pitch + x] = static_cast<uint8_t>(v);
    else std::memcpy(p + y * pitch + 2 * x, &v, 2);
    platform::SurfaceUnlock(s);
  }
};

TEST_F(DisplayTest, EightBitFrameDumpHasTheExpectedBytes) {
  SetEnv("PLATFORM_DUMP_DIR", Path("dumps"));
  // Only the second of the three frames is asked for, so the files of the first and the third must
  // be missing.
  SetEnv("PLATFORM_DUMP_FRAMES", "2");
  platform::Surface* s = platform::SurfaceCreate(3, 2, PixelFormat::Indexed8);
  ASSERT_NE(s, nullptr);
  const uint8_t pix[2][3] = {{1, 2, 3}, {4, 5, 255}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) Put(s, x, y, pix[y][x]);
  platform::PaletteEntry one{0x10, 0x20, 0x30}, last{0xAA, 0xBB, 0xCC};
  platform::SetPalette(s, 1, 1, &one);
  platform::SetPalette(s, 255, 1, &last);

  platform::Present(nullptr, s);
  platform::Present(nullptr, s);
  platform::Present(nullptr, s);
  EXPECT_FALSE(std::filesystem::exists(Path("dumps/frame00001.bmp")));
  EXPECT_FALSE(std::filesystem::exists(Path("dumps/frame00003.bmp")));

  // The size is 14 + 40 bytes of headers, 256 * 4 of palette and two rows of 4: 1086. The pixels
  // start after the palette, at 54 + 1024 = 1078.
  Bytes expected = {
      'B', 'M', 0x3E, 0x04, 0, 0,  0, 0, 0, 0,  0x36, 0x04, 0, 0,  // file header: size 1086, pixels at 1078
      40, 0, 0, 0,  3, 0, 0, 0,  2, 0, 0, 0,  1, 0,  8, 0,  0, 0, 0, 0,  8, 0, 0, 0,
      0, 0, 0, 0,  0, 0, 0, 0,  0, 1, 0, 0,  0, 0, 0, 0};
  for (int i = 0; i < 256; ++i) {
    Bytes entry = {0, 0, 0, 0};
    // A BMP palette entry is stored as blue, green, red and a zero byte, so {0x10, 0x20, 0x30}
    // comes out reversed. Entries never set are expected to be black.
    if (i == 1) entry = {0x30, 0x20, 0x10, 0};
    if (i == 255) entry = {0xCC, 0xBB, 0xAA, 0};
    expected.insert(expected.end(), entry.begin(), entry.end());
  }
  Bytes rows = {4, 5, 255, 0,  1, 2, 3, 0};  // bottom row first, padded to 4
  expected.insert(expected.end(), rows.begin(), rows.end());
  EXPECT_EQ(ReadBytes(Path("dumps/frame00002.bmp")), expected);
  platform::SurfaceDestroy(s);
}

TEST_F(DisplayTest, SixteenBitFrameDumpsHaveTheExpectedBytes) {
  SetEnv("PLATFORM_DUMP_DIR", Path("dumps"));
  SetEnv("PLATFORM_DUMP_FRAMES", "all");

  platform::Surface* s565 = platform::SurfaceCreate(2, 2, PixelFormat::Rgb565);
  // One pixel each of pure red, green and blue and one of white, so a swapped mask, byte or row
  // shows up in the dump.
  Put(s565, 0, 0, 0xF800);
  Put(s565, 1, 0, 0x07E0);
  Put(s565, 0, 1, 0x001F);
  Put(s565, 1, 1, 0xFFFF);
  platform::Present(nullptr, s565);
  // Compression 3 means that three colour masks of 4 bytes follow the header, so the pixels start
  // at 54 + 12 = 66. Two rows of 2 * 2 bytes need no padding: 66 + 8 = 74 in all.
  Bytes expected565 = {
      'B', 'M', 74, 0, 0, 0,  0, 0, 0, 0,  66, 0, 0, 0,
      40, 0, 0, 0,  2, 0, 0, 0,  2, 0, 0, 0,  1, 0,  16, 0,  3, 0, 0, 0,  8, 0, 0, 0,
      0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
      0x00, 0xF8, 0, 0,  0xE0, 0x07, 0, 0,  0x1F, 0, 0, 0,  // masks
      0x1F, 0x00, 0xFF, 0xFF,                              // bottom row
      0x00, 0xF8, 0xE0, 0x07};
  EXPECT_EQ(ReadBytes(Path("dumps/frame00001.bmp")), expected565);

  platform::Surface* s555 = platform::SurfaceCreate(3, 2, PixelFormat::Rgb555);
  const uint16_t pix[2][3] = {{0x7C00, 0x03E0, 0x001F}, {0x1234, 0x0000, 0x7FFF}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) Put(s555, x, y, pix[y][x]);
  const platform::Rect part{1, 1, 2, 2};
  platform::Present(nullptr, s555, &part);  // a partial present still dumps the whole picture
  // A row of three pixels is 6 bytes, padded to 8, so the image takes 16 bytes and the file 66 +
  // 16 = 82. The masks are those of five bits per colour, and 0x1234 must pass through unchanged
  // as 0x34, 0x12.
  Bytes expected555 = {
      'B', 'M', 82, 0, 0, 0,  0, 0, 0, 0,  66, 0, 0, 0,
      40, 0, 0, 0,  3, 0, 0, 0,  2, 0, 0, 0,  1, 0,  16, 0,  3, 0, 0, 0,  16, 0, 0, 0,
      0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
      0x00, 0x7C, 0, 0,  0xE0, 0x03, 0, 0,  0x1F, 0, 0, 0,
      0x34, 0x12, 0x00, 0x00, 0xFF, 0x7F, 0, 0,  // bottom row, padded from 6 to 8
      0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0, 0};
  EXPECT_EQ(ReadBytes(Path("dumps/frame00002.bmp")), expected555);
  platform::SurfaceDestroy(s565);
  platform::SurfaceDestroy(s555);
}

TEST_F(DisplayTest, SurfacesHaveAlignedPitchAndRejectBadSizes) {
  platform::Surface* s = platform::SurfaceCreate(3, 5, PixelFormat::Indexed8);
  ASSERT_NE(s, nullptr);
  int pitch = 0;
  ASSERT_NE(platform::SurfaceLock(s, &pitch), nullptr);
  platform::SurfaceUnlock(s);
  // Rows are rounded up to a multiple of 4 bytes: three 8-bit pixels take 4, and the three 16-bit
  // ones below take 8 instead of 6.
  EXPECT_EQ(pitch, 4);
  EXPECT_EQ(platform::SurfaceWidth(s), 3);
  EXPECT_EQ(platform::SurfaceHeight(s), 5);
  platform::SurfaceDestroy(s);
  s = platform::SurfaceCreate(3, 1, PixelFormat::Rgb565);
  platform::SurfaceLock(s, &pitch);
  platform::SurfaceUnlock(s);
  EXPECT_EQ(pitch, 8);
  platform::SurfaceDestroy(s);
  EXPECT_EQ(platform::SurfaceCreate(0, 10, PixelFormat::Rgb565), nullptr);
  EXPECT_EQ(platform::SurfaceCreate(10, -1, PixelFormat::Rgb565), nullptr);
  // Both sides are positive, but 100000 * 100000 * 2 bytes is far beyond a 32-bit count, so the
  // size has to be refused before it can wrap to a small one.
  EXPECT_EQ(platform::SurfaceCreate(100000, 100000, PixelFormat::Rgb565), nullptr);
}

TEST_F(DisplayTest, PaletteUploadIsClampedToTheTable) {
  platform::Surface* s = platform::SurfaceCreate(1, 1, PixelFormat::Indexed8);
  std::vector<platform::PaletteEntry> entries(20);
  // The red value is the index plus one, so a colour read back tells which entry landed there, and
  // 0 means none did.
  for (size_t i = 0; i < entries.size(); ++i) entries[i] = {static_cast<uint8_t>(i + 1), 0, 0};
  platform::SetPalette(s, 250, 20, entries.data());  // runs past 255: the rest is dropped
  platform::SetPalette(s, -2, 4, entries.data());    // starts before 0: entries 3 and 4 land at 0 and 1
  // Wild ranges write nothing (and do no arithmetic that overflows).
  platform::SetPalette(s, INT_MIN, INT_MAX, entries.data());
  platform::SetPalette(s, INT_MAX, 20, entries.data());
  SetEnv("PLATFORM_DUMP_DIR", Path("d"));
  platform::Present(nullptr, s);
  Bytes bmp = ReadBytes(Path("d/frame00001.bmp"));
  // Two headers, the full palette and one pixel padded to a row of 4 bytes.
  ASSERT_EQ(bmp.size(), 14u + 40 + 1024 + 4);
  // The palette starts after the 54 header bytes, and red is the third byte of its entry.
  auto red = [&](int i) { return bmp[54 + 4 * i + 2]; };
  EXPECT_EQ(red(0), 3);
  EXPECT_EQ(red(1), 4);
  EXPECT_EQ(red(2), 0);
  EXPECT_EQ(red(250), 1);
  // Table entry 255 is five past the start at 250, so it holds entries[5], whose red is 6.
  EXPECT_EQ(red(255), 6);
  platform::SurfaceDestroy(s);
}

TEST_F(DisplayTest, FrameLimitClosesThenQuits) {
  SetEnv("PLATFORM_FRAME_LIMIT", "3");
  platform::Surface* s = platform::SurfaceCreate(2, 2, PixelFormat::Rgb565);
  platform::Event e;
  std::vector<std::pair<uint64_t, platform::EventType>> seen;
  // Goes on past frame 303, so a repeated close or quit in the frames after it would show up. The
  // queue is emptied after each frame, which ties an event to the frame that caused it.
  for (int i = 0; i < 310; ++i) {
    platform::Present(nullptr, s);
    while (platform::PollEvent(e)) seen.emplace_back(platform::PresentedFrames(), e.type);
  }
  using T = platform::EventType;
  // The program is asked to close at the limit and gets 300 more frames to do so before it is told
  // to quit: 3 + 300 = 303.
  EXPECT_EQ(seen, (std::vector<std::pair<uint64_t, T>>{{3, T::CloseRequest}, {303, T::Quit}}));
  platform::SurfaceDestroy(s);
}

TEST_F(DisplayTest, ModesAreListedSmallestFirst) {
  auto modes = platform::DisplayModes();
  ASSERT_FALSE(modes.empty());
  bool has640x480x16 = false;
  for (size_t i = 0; i < modes.size(); ++i) {
    if (modes[i].width == 640 && modes[i].height == 480 && modes[i].bitsPerPixel == 16) has640x480x16 = true;
    if (i > 0) {
      // The order is by area. Equal areas are allowed, as the same size may be listed at several
      // depths.
      EXPECT_LE(modes[i - 1].width * modes[i - 1].height, modes[i].width * modes[i].height);
    }
  }
  EXPECT_TRUE(has640x480x16);
}

}  // namespace
