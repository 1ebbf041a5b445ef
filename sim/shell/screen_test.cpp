/*
 * Checks the screen's counted lock, palette queue, overlay lists and mode refusal without a
 * window. Every test starts from an empty screen attached to a counting shell and a null display
 * device, then calls the public functions and reads back counts, palette bytes or pixels. The
 * screen's state lives outside the fixture, so it is reset both before and after each test.
 */
#include "shell/screen.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gameshel/gameshel.h"

namespace {

// Counts just the two calls the lock makes, BringToFront and Refresh. The other methods answer
// with fixed values, so a test that needs a clock or a display lock must extend them.
class FakeShell final : public IGameShell {
 public:
  int fronts = 0, refreshes = 0;
  HRESULT QueryInterface(const GUID*, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  int BringToFront() override { return ++fronts, 0; }
  int Refresh() override { return ++refreshes, 0; }
  int Restore() override { return 0; }
  int Reserved1() override { return 0; }
  int PumpEvents(int) override { return 0; }
  int32_t DisplayLock() override { return 0; }
  int32_t DisplayUnlock() override { return 0; }
  int32_t DisplayFlip() override { return 0; }
  uint32_t GetTimeMsec() override { return 0; }
  void SetTimeMsec(uint32_t) override {}
  int ShowHelp(const char*, uint32_t, uintptr_t) override { return 0; }
  int Reserved2(int, int) override { return 0; }
  int Reserved3(int) override { return 0; }
  void SetActivateCallback(GameShellActivateFn) override {}
  int Exec(const char*) override { return 0; }
  int SetFlags(uint32_t) override { return 0; }
  int GetFlags(uint32_t*) override { return 0; }
};

class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    ScreenReset();
    ScreenAttach(&shell_, nullptr, 2);
  }
  void TearDown() override { ScreenReset(); }
  FakeShell shell_;
};

TEST_F(Screen, NestedLocksBringTheShellForwardOnceAndRefreshAtTheLastUnlock) {
  ScreenLock();
  ScreenLock();
  ScreenLock();
  EXPECT_EQ(shell_.fronts, 1);
  ScreenUnlock();
  ScreenUnlock();
  EXPECT_EQ(shell_.refreshes, 0);
  ScreenUnlock();
  EXPECT_EQ(shell_.refreshes, 1);
  EXPECT_EQ(ScreenGetLockCount(), 0);
  // An unlock too many changes nothing.
  ScreenUnlock();
  EXPECT_EQ(shell_.refreshes, 1);
  EXPECT_EQ(ScreenGetLockCount(), 0);
}

TEST_F(Screen, AQueuedPaletteTakesEffectAtThePageEnd) {
  uint8_t red[768] = {};
  // The palette holds 256 entries of three bytes, so byte 3 is the red part of entry 1.
  red[3] = 255;
  ScreenQueuePalette(red);
  EXPECT_EQ(ScreenGetPalette()[3], 0);
  ScreenPageBegin();
  EXPECT_EQ(ScreenGetPalette()[3], 0);
  ScreenPageEnd();
  EXPECT_EQ(ScreenGetPalette()[3], 255);
  // The page begin and end take and drop the lock themselves: one page gives one call of each
  // kind.
  EXPECT_EQ(shell_.fronts, 1);
  EXPECT_EQ(shell_.refreshes, 1);
}

TEST_F(Screen, OverlaysAreDrawnBackAtThePageBeginAndFlushedByKey) {
  uint8_t pixels[4 * 4];
  std::memset(pixels, 7, sizeof pixels);
  gr_bitmap source;
  gr_init_bitmap(&source, pixels, BMT_FLAT8, 0, 4, 4);
  ScreenOverlayAdd(0, 0, 2, 2, 1, 1, &source, false, true, 1);
  ScreenOverlayAdd(0, 0, 2, 2, 0, 0, &source, false, false, 2);
  ScreenOverlayAdd(0, 0, 2, 2, 0, 0, &source, true, true, 1);
  // An area outside its source is not taken.
  ScreenOverlayAdd(0, 0, 2, 2, 3, 3, &source, false, true, 1);
  EXPECT_EQ(ScreenOverlayCount(0), 2);
  EXPECT_EQ(ScreenOverlayCount(-1), 1);
  // Key 1 is also the persistent overlay's key, yet just the page's own overlay goes; the one left
  // there has key 2.
  ScreenOverlayFlush(false, 1);
  EXPECT_EQ(ScreenOverlayCount(0), 1);
  EXPECT_EQ(ScreenOverlayCount(-1), 1);
  ScreenOverlayAdd(1, 1, 2, 2, 0, 0, &source, false, true, 3);
  // Key 0 frees every overlay of the current page, never the persistent ones.
  ScreenOverlayFlush(false, 0);
  EXPECT_EQ(ScreenOverlayCount(0), 0);
  EXPECT_EQ(ScreenOverlayCount(-1), 1);

  uint8_t target[8 * 8] = {};
  gr_canvas canvas;
  gr_init_canvas(&canvas, target, BMT_FLAT8, 8, 8);
  gr_set_canvas(&canvas);
  ScreenOverlayAdd(5, 5, 2, 2, 0, 0, &source, false, true, 1);
  // Flushing with draw on paints into the current canvas, set just above, and then frees the
  // page's overlays.
  ScreenOverlayFlush(true, 1);
  EXPECT_EQ(target[0], 7);      // the persistent one at (0, 0)
  // Row 5, column 6 lies inside the 2 by 2 area put at (5, 5); (3, 3) below lies between the two
  // overlays and stays 0.
  EXPECT_EQ(target[5 * 8 + 6], 7);
  EXPECT_EQ(target[3 * 8 + 3], 0);
  EXPECT_EQ(ScreenOverlayCount(0), 0);
}

TEST_F(Screen, AModeTheLibraryDoesNotReachIsRefused) {
  // No display is open: the mode cannot be set, and the caller hears of it.
  EXPECT_EQ(ScreenSetMode(46, false), -1);
  EXPECT_EQ(ScreenGetMode(), -1);
  EXPECT_EQ(ScreenSetMode(-1, false), 0);  // already none
  EXPECT_EQ(ScreenPageCount(), 1);
}

}  // namespace
