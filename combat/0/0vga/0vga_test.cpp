/*
 * Checks the mode list, pixel packing, doubling, presenting and error paths of the screen code
 * without a real display's modes. The ZfkVideo fixture feeds VideoEnumModes from g_modes, so a
 * test sets that list before calling VideoInit or VideoEnumModes. Tests of whole frames draw into
 * the back buffer, flip, and read the result from the locked primary. The ScreenDouble tests need
 * no screen and call the doublers on plain arrays.
 */
#include "0vga/0vga.h"

#include <vector>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0win/0win.h"
#include "platform/internal.h"
#include "platform/window.h"

namespace {

using platform::DisplayMode;

std::vector<DisplayMode> g_modes;
std::vector<DisplayMode> Modes() { return g_modes; }

class ZfkVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::internal::ResetForTests();
    AppStateReset();
    VideoSetModeSource(&Modes);
    // Unsorted on purpose of the ordering test, with one 8-bit mode that has to be dropped,
    // leaving five.
    g_modes = {{640, 480, 16}, {320, 200, 16},  {800, 600, 8},
               {320, 240, 16}, {1024, 768, 16}, {640, 400, 16}};
  }
  void TearDown() override {
    // Frees the surfaces while the platform state they were made under still exists; the platform
    // reset follows last.
    VideoReset();
    VideoSetModeSource(nullptr);
    AppStateReset();
    platform::internal::ResetForTests();
  }
};

// Takes events off the queue up to and including the first Quit, so a later call sees just what
// was posted since.
bool QuitPosted() {
  platform::Event e;
  while (platform::PollEvent(e))
    if (e.type == platform::EventType::Quit) return true;
  return false;
}

TEST_F(ZfkVideo, ModesAreSixteenBitInAscendingOrder) {
  VideoInit();
  ASSERT_EQ(VideoModeCount(), 5);
  const VideoModeSizeEntry want[] = {{320, 200}, {320, 240}, {640, 400}, {640, 480}, {1024, 768}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(VideoModeSize(i).width, want[i].width) << i;
    EXPECT_EQ(VideoModeSize(i).height, want[i].height) << i;
  }
  EXPECT_EQ(VideoModeFind(640, 480), 3);
  EXPECT_EQ(VideoModeFind(800, 600), -1);
  EXPECT_EQ(VideoModeSize(7).width, 0);
  // The smallest mode is opened as a front-end screen.
  EXPECT_EQ(VideoModeIndex(), 0);
  EXPECT_EQ(VideoWidth(), 320);
  EXPECT_FALSE(Video3dfxAvailable());
}

TEST_F(ZfkVideo, NoSixteenBitModesLeaveTheListEmpty) {
  g_modes = {{640, 480, 8}};
  VideoEnumModes(false);
  EXPECT_EQ(VideoModeCount(), 0);
}

TEST_F(ZfkVideo, GlideListIsTheTwoCardModes) {
  VideoEnumModes(true);
  ASSERT_EQ(VideoModeCount(), 2);
  EXPECT_EQ(VideoModeSize(1).width, 800);
  EXPECT_EQ(PackRgb16(255, 255, 255), 0xFFFF);
}

TEST_F(ZfkVideo, PixelFormatFollowsTheMode) {
  // The sizes sort in this order, so index 0 is the 5-6-5 mode that VideoInit opens and index 1
  // the 5-5-5 one.
  g_modes = {{640, 480, 16}, {800, 600, 15}};
  VideoInit();
  PixelFormat f;
  VideoGetPixelFormat(&f);
  EXPECT_EQ(f.greenBits, 6);
  EXPECT_EQ(f.redShift, 11);
  EXPECT_EQ(PackRgb16(255, 255, 255), 0xFFFF);
  EXPECT_EQ(PackRgb16(-5, 300, 0), 0x07E0);  // clamped: no red, full green
  VideoSetMode(1, 2, 0, 0, 0);
  VideoGetPixelFormat(&f);
  EXPECT_EQ(f.greenBits, 5);
  EXPECT_EQ(f.redShift, 10);
  EXPECT_EQ(f.zero[0], 0);
  EXPECT_EQ(PackRgb16(255, 255, 255), 0x7FFF);
  EXPECT_EQ(PackRgb16(255, 0, 0), 0x7C00);
}

TEST_F(ZfkVideo, HalfSizeIsDoubledWhenShown) {
  VideoInit();
  for (int everyLine : {1, 0}) {
    SCOPED_TRACE(everyLine);
    // Each pass reopens the mode and gets new surfaces, so the second pass cannot pick up lines
    // that the first one doubled.
    VideoSetMode(VideoModeFind(640, 480), 2, 1, everyLine, 0);
    EXPECT_EQ(VideoWidth(), 320);
    EXPECT_EQ(VideoHeight(), 240);
    ASSERT_TRUE(VideoLock());
    uint16_t* b = VideoBuffer();
    b[0] = 0x1234;
    b[1] = 0x5678;
    b[VideoPitch()] = 0x9ABC;
    VideoUnlock();
    uint64_t frames = platform::PresentedFrames();
    VideoFlip();
    EXPECT_EQ(platform::PresentedFrames(), frames + 1);
    ASSERT_TRUE(VideoLockPrimary());
    uint16_t* v = VideoPrimaryBuffer();
    int p = VideoPrimaryPitch();
    EXPECT_EQ(v[0], 0x1234);
    EXPECT_EQ(v[1], 0x1234);
    EXPECT_EQ(v[2], 0x5678);
    EXPECT_EQ(v[p], everyLine ? 0x1234 : 0);
    EXPECT_EQ(v[2 * p + 1], 0x9ABC);
    VideoUnlockPrimary();
  }
}

TEST(ScreenDouble, TwoByOneAtPitchEight) {
  const uint16_t src[2] = {0xAAAA, 0xBBBB};
  for (bool full : {true, false}) {
    // Three lines of eight pixels: the two source pixels cover four columns of the first line or
    // two, and the rest shows any write past them.
    std::vector<uint16_t> dst(8 * 3, 0x1111);
    (full ? ScreenDoubleFull : ScreenDoubleAlternate)(dst.data(), src, 2, 1, 8);
    const std::vector<uint16_t> line = {0xAAAA, 0xAAAA, 0xBBBB, 0xBBBB,
                                        0x1111, 0x1111, 0x1111, 0x1111};
    const std::vector<uint16_t> untouched(8, 0x1111);
    EXPECT_EQ(std::vector<uint16_t>(dst.begin(), dst.begin() + 8), line) << full;
    EXPECT_EQ(std::vector<uint16_t>(dst.begin() + 8, dst.begin() + 16), full ? line : untouched)
        << full;
    EXPECT_EQ(std::vector<uint16_t>(dst.begin() + 16, dst.end()), untouched) << full;
  }
}

TEST(ScreenDouble, SourceIsReadPackedAndEveryPixelLandsInItsBlock) {
  // 3 x 2 source (an odd width), destination pitch 10: pixel (x, y) fills
  // (2x..2x+1, 2y..2y+1); columns 6..9 stay.
  const uint16_t src[6] = {1, 2, 3, 4, 5, 6};
  std::vector<uint16_t> dst(10 * 4, 0xFFFF);
  ScreenDoubleFull(dst.data(), src, 3, 2, 10);
  // For example (5, 3) maps to source column 2 of row 1, which is src[5], or 6.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(dst[y * 10 + x], x < 6 ? src[(y / 2) * 3 + x / 2] : 0xFFFF) << x << "," << y;
}

TEST(ScreenDouble, DegenerateSizesDrawNothing) {
  const uint16_t src[4] = {1, 2, 3, 4};
  // The last case has valid sizes, but four doubled pixels need a pitch of 8 and get 7.
  const struct {
    int width, height, pitch;
  } cases[] = {{0, 1, 8}, {-2, 1, 8}, {2, 0, 8}, {2, -1, 8}, {4, 1, 7}};
  for (const auto& c : cases) {
    std::vector<uint16_t> dst(16, 0x7777);
    ScreenDoubleFull(dst.data(), src, c.width, c.height, c.pitch);
    ScreenDoubleAlternate(dst.data(), src, c.width, c.height, c.pitch);
    EXPECT_EQ(dst, std::vector<uint16_t>(16, 0x7777)) << c.width << "x" << c.height;
  }
  std::vector<uint16_t> one(4, 0);
  ScreenDoubleFull(one.data(), src, 1, 1, 2);  // a width of 1 still doubles
  EXPECT_EQ(one, (std::vector<uint16_t>{1, 1, 1, 1}));
}

TEST_F(ZfkVideo, FullSizeIsCopiedWhenShown) {
  VideoInit();
  VideoSetMode(VideoModeFind(320, 240), 2, 1, 1, 0);  // below 640x400: still halved as asked
  // Reopening the same size at full size shows that the halving of the call before does not carry
  // over.
  VideoSetMode(VideoModeFind(320, 240), 2, 0, 0, 0);
  ASSERT_TRUE(VideoLock());
  // The last pixel of the 320x240 screen, so a copy that stops a row or a column short would miss
  // it.
  VideoBuffer()[VideoPitch() * 239 + 319] = 0xBEEF;
  VideoUnlock();
  VideoFlip();
  ASSERT_TRUE(VideoLockPrimary());
  EXPECT_EQ(VideoPrimaryBuffer()[VideoPrimaryPitch() * 239 + 319], 0xBEEF);
  VideoUnlockPrimary();
}

TEST_F(ZfkVideo, AModeOutsideTheListEndsTheProgramThroughTheWindow) {
  VideoInit();
  // Start-up itself must not have posted a Quit, or the check after the failed mode would prove
  // nothing.
  ASSERT_FALSE(QuitPosted());
  VideoSetMode(42, 1, 0, 0, 0);
  EXPECT_TRUE(QuitPosted());
  // The old screen was released before the index was rejected, so there is no back surface left to
  // lock.
  EXPECT_FALSE(VideoLock());
}

TEST_F(ZfkVideo, ThreeDfxScreenWithoutTheCardIsFatal) {
  // Turns the fatal error into a FatalCaught exception, which lets the test read its message and
  // caption.
  FatalCatcher catcher;
  VideoInit();
  VideoEnumModes(true);
  VideoSetMode(0, 1, 0, 0, 0);  // front-end screens never use the card
  EXPECT_EQ(VideoWidth(), 640);
  try {
    VideoSetMode(1, 2, 0, 0, 0);
    FAIL();
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, "UNABLE TO OPEN 3DFX 800x600 SCREEN");
    EXPECT_EQ(f.caption, "Error (../0/0vga/564)");
  }
}

TEST_F(ZfkVideo, ShutdownReleasesTheScreen) {
  VideoInit();
  EXPECT_NE(VideoDirectDraw(), nullptr);
  VideoShutdown();
  EXPECT_EQ(VideoDirectDraw(), nullptr);
  EXPECT_FALSE(VideoLock());
  VideoFlip();  // nothing to show, nothing happens
}

}  // namespace
