/*
 * Drives the display device through its two interfaces and checks lock counts, palette, mode
 * reports, hook events and the frames that the platform dumps as BMP files. The fixture creates a
 * registry and a device of kind 2 for each test; a test that needs another kind calls Stop and
 * then Start. Most tests go on with OpenAndSet, draw through screen_ while holding a lock, call
 * Flip and read the newest dump with LastFrame. The hooks and message handlers are plain
 * functions, so what they record is kept in globals.
 */
#include "dispdev/dispdev.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appcore/winmsg.h"
#include "platform/display.h"
#include "platform/internal.h"
#include "qm/message.h"
#include <unistd.h>

namespace {

// These numbers are indices into the table that FillModeTable builds and have to change together
// with it. For example, 640 x 480 is sizes[8], which gives 12 + 8 = 20, 25 + 8 = 33 and 38 + 8 =
// 46.
constexpr int kMode320x200x8 = 0;
constexpr int kMode640x400x8 = 19;
constexpr int kMode640x480x8 = 20;
constexpr int kMode640x480x15 = 33;
constexpr int kMode640x480x16 = 46;
constexpr int kMode512x384x8 = 78;

// The library's screen-mode table, as far as these tests need it.
void FillModeTable(gr_mode_info* t) {
  static const int sizes[13][2] = {{320, 200}, {320, 240}, {320, 400}, {360, 200}, {360, 240},
                                   {360, 400}, {640, 350}, {640, 400}, {640, 480}, {800, 600},
                                   {1024, 768}, {1280, 1024}, {1600, 1200}};
  // Gives each entry its own number and nothing else. Modes not set below, such as 1 and 5, keep
  // flags 0 and stand for modes that do not exist.
  for (int i = 0; i < GR_NUM_MODES; ++i) t[i] = gr_mode_info{static_cast<int16_t>(i), 0, 0, 0, 0, 0};
  auto set = [&](int m, int w, int h, int depth) {
    t[m].w = static_cast<int16_t>(w);
    t[m].h = static_cast<int16_t>(h);
    t[m].depth = static_cast<uint8_t>(depth);
    t[m].flags = 1;
  };
  set(0, 320, 200, 8);
  set(3, 320, 240, 8);
  set(2, 320, 400, 8);
  // The 8-bit modes continue at 15 with sizes[3]; the three smaller sizes have their own numbers
  // above. The 15-bit block starts at 25 and the 16-bit block at 38.
  for (int i = 3; i < 13; ++i) set(12 + i, sizes[i][0], sizes[i][1], 8);
  for (int i = 0; i < 13; ++i) set(25 + i, sizes[i][0], sizes[i][1], 15);
  for (int i = 0; i < 13; ++i) set(38 + i, sizes[i][0], sizes[i][1], 16);
  set(78, 512, 384, 8);
}

// A BMP as the platform dumps it: palette or masks, rows bottom-up.
struct Bmp {
  std::vector<uint8_t> data;
  uint32_t U32(size_t at) const {
    return data[at] | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t(data[at + 3]) << 24;
  }
  int Width() const { return static_cast<int>(U32(18)); }
  int Height() const { return static_cast<int>(U32(22)); }
  int Bpp() const { return data[28] | data[29] << 8; }
  // Returns the stored value, a palette index or a 16-bit pixel, not a colour. y counts from the
  // top while the file starts with the bottom row, so y = 50 of 480 is file row 429. Rows are
  // rounded up to 4 bytes.
  uint32_t Pixel(int x, int y) const {
    int bpp = Bpp() / 8;
    size_t row = (static_cast<size_t>(Width()) * bpp + 3) & ~size_t{3};
    size_t at = U32(10) + row * static_cast<size_t>(Height() - 1 - y) + static_cast<size_t>(x) * bpp;
    return bpp == 1 ? data[at] : uint32_t(data[at] | data[at + 1] << 8);
  }
  // {r, g, b} of an 8-bit file's palette entry.
  std::vector<int> Colour(int index) const {
    // The palette follows the headers of 14 and 40 bytes, with 4 bytes per entry and blue first;
    // entry 5 starts at byte 74.
    size_t at = 14 + 40 + 4 * static_cast<size_t>(index);
    return {data[at + 2], data[at + 1], data[at]};
  }
};

// A file that cannot be opened gives empty data, so callers check for that before asking for sizes
// or pixels.
Bmp ReadBmp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  Bmp b;
  b.data.assign(std::istreambuf_iterator<char>(in), {});
  return b;
}

std::vector<int> Events;
// A hook gets nothing but the record, so its link has to be found through a global, one for each
// hook function.
DisplayHookLink HookA, HookB, HookC;
std::vector<std::string> Seen;

// The call passes an event on to the next hook before it returns, so hooks further down the chain
// enter themselves in Seen first. Link and unlink records return false and are not logged.
void HookFnA(DisplayHookRecord* r) {
  if (hook_chain_link(&HookA, r)) Seen.push_back("A" + std::to_string(r->event));
}
void HookFnB(DisplayHookRecord* r) {
  if (hook_chain_link(&HookB, r)) Seen.push_back("B" + std::to_string(r->event));
}
void HookFnC(DisplayHookRecord* r) {
  if (hook_chain_link(&HookC, r)) Seen.push_back("C" + std::to_string(r->event));
}

class DisplayDevice : public ::testing::Test {
 protected:
  void SetUp() override { Start(2, 0); }
  void TearDown() override { Stop(); }

  // Builds everything anew: dump directory, platform state, registry and device. The registry must
  // be set for the application before AppQuery can find the device's two interfaces in it.
  void Start(uint8_t kind, uint32_t options) {
    dumpDir_ = std::filesystem::temp_directory_path() /
               ("dispdev_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dumpDir_);
    setenv("PLATFORM_DUMP_DIR", dumpDir_.c_str(), 1);
    WinMessagesReset();
    platform::internal::ResetForTests();
    registry_ = AggregateCreate("Application Aggregate", 1);
    AppSetAggregate(registry_);
    ASSERT_EQ(WinDisplayDeviceCreate(&IID_IDisplayDevice, registry_, registry_, kind, options), S_OK);
    dev_ = AppQuery<IDisplayDevice>(&IID_IDisplayDevice);
    win_ = AppQuery<IWinDisplayDevice>(&IID_IWinDisplayDevice);
    ASSERT_TRUE(dev_ && win_);
    // GetModes writes its marks into this table, so each start begins with a clean copy.
    FillModeTable(table_);
    Events.clear();
    Seen.clear();
    // The links are globals and would otherwise still hold the previous device's chain.
    HookA = HookB = HookC = DisplayHookLink{};
  }

  // Gives back the interfaces before the registry is destroyed. The pointers are cleared, so
  // TearDown can run it again after a test has called it.
  void Stop() {
    if (dev_) dev_->Release();
    if (win_) win_->Release();
    dev_ = nullptr;
    win_ = nullptr;
    if (registry_) registry_->Destroy();
    registry_ = nullptr;
    AppSetAggregate(nullptr);
    unsetenv("PLATFORM_DUMP_DIR");
    platform::internal::ResetForTests();
    std::filesystem::remove_all(dumpDir_);
  }

  // The order matters: GetModes marks the usable modes in the table, and SetMode starts modes by
  // that table.
  void OpenAndSet(int mode, uint32_t flags = 0) {
    ASSERT_EQ(dev_->Open(&screen_, 0), S_OK);
    dev_->GetModes(list_, table_);
    ASSERT_EQ(dev_->SetMode(mode, flags), S_OK);
  }

  // The last frame the platform dumped.
  Bmp LastFrame() {
    // The dump's name is the number of frames presented so far, with at least five digits:
    // frame00003.bmp after the third.
    char name[32];
    std::snprintf(name, sizeof name, "frame%05llu.bmp",
                  static_cast<unsigned long long>(platform::PresentedFrames()));
    return ReadBmp(dumpDir_ / name);
  }

  IAggregate* registry_ = nullptr;
  IDisplayDevice* dev_ = nullptr;
  IWinDisplayDevice* win_ = nullptr;
  gr_mode_info table_[GR_NUM_MODES];
  int16_t list_[GR_NUM_MODES + 1];
  gr_screen screen_;
  std::filesystem::path dumpDir_;
};

TEST_F(DisplayDevice, NoModeReportsNoneAndTheDesktopSize) {
  DisplayModeInfo info;
  // Given another value first, so that the check proves the call has written it.
  info.flags = 0;
  EXPECT_EQ(dev_->GetModeInfo(&info), GR_MODE_NONE);
  EXPECT_EQ(info.flags, kModeInfoNone);
  EXPECT_EQ(info.width, 0u);
  int w = 0, h = 0;
  win_->GetScreenSize(&w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 1024);
  // Nothing to lock without a mode.
  EXPECT_EQ(dev_->Lock(), E_FAIL);
  EXPECT_FALSE(dev_->IsLocked());
}

// The calls return the new count. One Unlock too many fails and leaves the device unlocked, not at
// a negative count.
TEST_F(DisplayDevice, SurfaceLockIsCounted) {
  OpenAndSet(kMode640x480x8);
  EXPECT_EQ(dev_->Lock(), 1);
  EXPECT_EQ(dev_->Lock(), 2);
  EXPECT_EQ(dev_->Unlock(), 1);
  EXPECT_EQ(dev_->Unlock(), 0);
  EXPECT_EQ(dev_->Unlock(), E_FAIL);
  EXPECT_FALSE(dev_->IsLocked());
  // The description points into the screen memory.
  EXPECT_EQ(screen_.w, 640);
  EXPECT_EQ(screen_.h, 480);
  // The row may be longer than the picture is wide, so drawing code has to step by screen_.row.
  EXPECT_GE(screen_.row, 640);
  EXPECT_NE(screen_.front, nullptr);
}

// UnlockAll returns how many locks it gave up, which is the number RestoreLocks needs later: after
// 3 the unlocks count down 2, 1, 0.
TEST_F(DisplayDevice, UnlockAllAndRestoreLocks) {
  OpenAndSet(kMode640x480x16);
  EXPECT_EQ(dev_->UnlockAll(), 0);
  for (int i = 0; i < 3; ++i) dev_->Lock();
  EXPECT_EQ(dev_->UnlockAll(), 3);
  EXPECT_FALSE(dev_->IsLocked());
  dev_->RestoreLocks(3);
  EXPECT_EQ(dev_->Unlock(), 2);
  EXPECT_EQ(dev_->Unlock(), 1);
  EXPECT_EQ(dev_->Unlock(), 0);
}

// The two locks taken in the 8-bit mode must still be counted after the change to 16 bits, so that
// the caller's own Unlock calls remain balanced.
TEST_F(DisplayDevice, ModeChangeKeepsTheCallersLocks) {
  OpenAndSet(kMode640x480x8);
  dev_->Lock();
  dev_->Lock();
  ASSERT_EQ(dev_->SetMode(kMode640x480x16, 0), S_OK);
  EXPECT_EQ(dev_->Unlock(), 1);
  EXPECT_EQ(dev_->Unlock(), 0);
}

TEST_F(DisplayDevice, DrawnFramesAreDumpedWithTheirPixels) {
  // The pixel values are palette entry 5, pure red in 5-6-5 and pure green in 5-5-5.
  struct Case {
    int mode;
    int bpp;
    uint32_t value;  // palette index or 5-6-5 / 5-5-5 pixel
  } cases[] = {{kMode640x480x8, 8, 5}, {kMode640x480x16, 16, 0xF800}, {kMode640x480x15, 16, 0x03E0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Stop();
    Start(2, kDisplayOptFlipChain);
    OpenAndSet(c.mode);
    const uint8_t red[3] = {255, 0, 0};
    dev_->SetPalette(5, 1, red);
    ASSERT_EQ(dev_->Lock(), 1);
    // A 10 x 4 block at (100, 50).
    int bytes = c.bpp / 8;
    for (int y = 50; y < 54; ++y)
      for (int x = 100; x < 110; ++x) {
        // The address comes from screen_ after the lock has been taken, since with a flip chain
        // the surface can move between locks. Values of 16 bits are stored low byte first.
        uint8_t* p = screen_.front + y * screen_.row + x * bytes;
        p[0] = static_cast<uint8_t>(c.value);
        if (bytes == 2) p[1] = static_cast<uint8_t>(c.value >> 8);
      }
    dev_->Unlock();
    ASSERT_EQ(dev_->Flip(), S_OK);
    Bmp frame = LastFrame();
    ASSERT_FALSE(frame.data.empty());
    EXPECT_EQ(frame.Width(), 640);
    EXPECT_EQ(frame.Height(), 480);
    EXPECT_EQ(frame.Bpp(), c.bpp);
    EXPECT_EQ(frame.Pixel(100, 50), c.value);
    EXPECT_EQ(frame.Pixel(109, 53), c.value);
    // (109, 53) is the last pixel of the block, so its right-hand neighbour and the row below must
    // have stayed 0.
    EXPECT_EQ(frame.Pixel(110, 53), 0u);
    EXPECT_EQ(frame.Pixel(100, 54), 0u);
    if (c.bpp == 8) {
      EXPECT_EQ(frame.Colour(5), (std::vector<int>{255, 0, 0}));
    }
  }
}

// A grey ramp makes each entry equal to its own index, so any entry that the second call wrongly
// touched would stand out. Both GetPalette and the dumped frame are checked, the latter on each
// side of the limits 16 and 31.
TEST_F(DisplayDevice, PaletteEntries16To31ChangeOnlyThose) {
  OpenAndSet(kMode640x480x8);
  uint8_t grey[256 * 3];
  for (int i = 0; i < 256; ++i) grey[3 * i] = grey[3 * i + 1] = grey[3 * i + 2] = static_cast<uint8_t>(i);
  EXPECT_EQ(dev_->SetPalette(0, 256, grey), 1);
  uint8_t blue[16 * 3] = {};
  for (int i = 0; i < 16; ++i) blue[3 * i + 2] = 200;
  EXPECT_EQ(dev_->SetPalette(16, 16, blue), 1);

  uint8_t out[256 * 3];
  dev_->GetPalette(0, 256, out);
  for (int i = 0; i < 256; ++i) {
    bool changed = i >= 16 && i < 32;
    EXPECT_EQ(out[3 * i], changed ? 0 : i) << i;
    EXPECT_EQ(out[3 * i + 2], changed ? 200 : i) << i;
  }
  dev_->Flip();  // full-screen pages: Flip shows the picture
  Bmp frame = LastFrame();
  ASSERT_FALSE(frame.data.empty());
  EXPECT_EQ(frame.Colour(15), (std::vector<int>{15, 15, 15}));
  EXPECT_EQ(frame.Colour(16), (std::vector<int>{0, 0, 200}));
  EXPECT_EQ(frame.Colour(31), (std::vector<int>{0, 0, 200}));
  EXPECT_EQ(frame.Colour(32), (std::vector<int>{32, 32, 32}));
}

// Entries outside 0 to 255 are skipped and the rest is still set: 250 + 20 reaches only 250 to
// 255, and -5 + 10 only 0 to 4. Entry 5 is the first one left alone.
TEST_F(DisplayDevice, PaletteOutsideTheTableIsClipped) {
  OpenAndSet(kMode640x480x8);
  uint8_t white[20 * 3];
  std::fill(std::begin(white), std::end(white), 255);
  EXPECT_EQ(dev_->SetPalette(250, 20, white), 1);
  EXPECT_EQ(dev_->SetPalette(-5, 10, white), 1);
  uint8_t out[256 * 3] = {};
  dev_->GetPalette(0, 256, out);
  EXPECT_EQ(out[3 * 255], 255);
  EXPECT_EQ(out[3 * 4], 255);
  EXPECT_EQ(out[3 * 5], 0);
}

// The device has to remember palette changes even while the mode does not use a palette, and apply
// them when an 8-bit mode starts.
TEST_F(DisplayDevice, PaletteSetInA16BitModeIsUsedByThe8BitMode) {
  OpenAndSet(kMode640x480x16);
  const uint8_t green[3] = {0, 255, 0};
  EXPECT_EQ(dev_->SetPalette(7, 1, green), 1);
  ASSERT_EQ(dev_->SetMode(kMode640x480x8, 0), S_OK);
  dev_->Flip();
  Bmp frame = LastFrame();
  ASSERT_FALSE(frame.data.empty());
  EXPECT_EQ(frame.Colour(7), (std::vector<int>{0, 255, 0}));
}

// Goes from window to full screen and back with the same mode number; only the windowed flag may
// differ.
TEST_F(DisplayDevice, SwitchingWindowAndFullScreenKeepsTheMode) {
  OpenAndSet(kMode640x480x8, kModeInWindow);
  DisplayModeInfo info;
  EXPECT_EQ(dev_->GetModeInfo(&info), kMode640x480x8);
  EXPECT_TRUE(info.flags & kModeInfoWindowed);
  ASSERT_EQ(dev_->SetMode(kMode640x480x8, kModeFullScreen), S_OK);
  EXPECT_EQ(dev_->GetModeInfo(&info), kMode640x480x8);
  EXPECT_FALSE(info.flags & kModeInfoWindowed);
  EXPECT_EQ(info.width, 640u);
  EXPECT_EQ(info.bitsPerPixel, 8u);
  ASSERT_EQ(dev_->SetMode(kMode640x480x8, kModeInWindow), S_OK);
  EXPECT_EQ(dev_->GetModeInfo(&info), kMode640x480x8);
  EXPECT_TRUE(info.flags & kModeInfoWindowed);
}

TEST_F(DisplayDevice, ModeInformationDescribesTheSurface) {
  struct Case {
    uint8_t kind;
    int mode;
    int reported;  // mode number GetModeInfo answers
    uint32_t bits, red, green, blue;
  } cases[] = {
      {2, kMode640x480x15, kMode640x480x15, 16, 0x7C00, 0x03E0, 0x001F},  // 5-5-5 has 16 bits
      {3, kMode640x480x15, kMode640x480x15, 16, 0x7C00, 0x03E0, 0x001F},
      {2, kMode640x480x16, kMode640x480x16, 16, 0xF800, 0x07E0, 0x001F},
      {3, 13, 13, 8, 0, 0, 0},  // a bitmap reports its own entry, not mode 3 of the same size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int{c.kind} << " mode " << c.mode);
    Stop();
    Start(c.kind, 0);
    // Mode 13 becomes a second 320 x 240 entry. This has to come after Start, which refills the
    // table, and before OpenAndSet, which lets the device read it.
    table_[13] = table_[3];
    table_[13].mode = 13;
    OpenAndSet(c.mode, kModeInWindow);
    DisplayModeInfo info;
    EXPECT_EQ(dev_->GetModeInfo(&info), c.reported);
    EXPECT_EQ(info.mode, static_cast<uint32_t>(c.reported));
    EXPECT_EQ(info.bitsPerPixel, c.bits);
    EXPECT_EQ(info.redMask, c.red);
    EXPECT_EQ(info.greenMask, c.green);
    EXPECT_EQ(info.blueMask, c.blue);
  }
}

TEST_F(DisplayDevice, ModesAreListedAndMarked) {
  ASSERT_EQ(dev_->Open(&screen_, 0), S_OK);
  dev_->GetModes(list_, table_);
  std::vector<int> listed;
  for (int i = 0; list_[i] != -1; ++i) listed.push_back(list_[i]);
  for (int m : {kMode320x200x8, kMode640x400x8, kMode640x480x8, kMode640x480x16, kMode512x384x8})
    EXPECT_NE(std::find(listed.begin(), listed.end(), m), listed.end()) << m;
  // 0x71 is the three marks 0x10, 0x20 and 0x40 plus the bit 0x01 that FillModeTable sets.
  EXPECT_EQ(table_[kMode640x480x8].flags & 0x71, 0x71);  // reported, usable, windowable
  EXPECT_EQ(table_[1].flags, 0);                          // not in the table here
  // As large as the desktop: cannot run in a window.
  EXPECT_EQ(table_[49].flags & kModeWindowable, 0);
}

// Asking for a window is a wish here, not a condition: the mode starts all the same and the
// windowed flag tells the caller what came of it.
TEST_F(DisplayDevice, FullScreenModeFallsBackToFullScreenWhenTooLargeForAWindow) {
  // 1280 x 1024 is the desktop here: asked for in a window, it runs full screen.
  OpenAndSet(49, kModeInWindow);
  DisplayModeInfo info;
  EXPECT_EQ(dev_->GetModeInfo(&info), 49);
  EXPECT_FALSE(info.flags & kModeInfoWindowed);
}

// After a failed change the device has no mode at all; it does not go back to the earlier one.
// Numbers just outside the table, GR_NUM_MODES and -1, are refused too, and GetModeInfo accepts
// null when only the number is wanted.
TEST_F(DisplayDevice, FailedModeLeavesNoMode) {
  OpenAndSet(kMode640x480x8);
  EXPECT_EQ(dev_->SetMode(5, 0), E_FAIL);  // a 4-bit mode: not in this table
  EXPECT_EQ(dev_->GetModeInfo(nullptr), GR_MODE_NONE);
  EXPECT_EQ(dev_->SetMode(GR_NUM_MODES, 0), E_FAIL);
  EXPECT_EQ(dev_->SetMode(-1, 0), E_FAIL);
  EXPECT_EQ(dev_->Lock(), E_FAIL);
}

// Action 0 registers a pointer variable and action 1 removes it. The device gets the variable's
// address and rewrites its content when the surface moves, so the variable must live until it is
// removed. An address outside the screen memory is refused with 0.
TEST_F(DisplayDevice, RegisteredPointersFollowTheFlippedPage) {
  Stop();
  Start(2, kDisplayOptFlipChain);
  OpenAndSet(kMode640x480x16, kModeFullScreen);
  DisplayModeInfo info;
  dev_->GetModeInfo(&info);
  ASSERT_TRUE(info.flags & kModeInfoMoves);

  ASSERT_EQ(dev_->Lock(), 1);
  uint8_t* first = screen_.front;
  uint8_t* kept = first + 100;
  EXPECT_EQ(dev_->TrackPointer(&kept, 0), 1);
  uint8_t* outside = reinterpret_cast<uint8_t*>(&info);
  EXPECT_EQ(dev_->TrackPointer(&outside, 0), 0);
  dev_->Unlock();
  dev_->Flip();
  ASSERT_EQ(dev_->Lock(), 1);
  EXPECT_NE(screen_.front, first);
  // The page has changed, but the offset of 100 bytes into it is kept.
  EXPECT_EQ(kept, screen_.front + 100);
  EXPECT_EQ(dev_->TrackPointer(&kept, 1), 1);
  dev_->Unlock();
  dev_->Flip();
  dev_->Lock();
  // The second flip brings back the first page, while the removed pointer still holds its address
  // in the other one.
  EXPECT_EQ(screen_.front, first);
  EXPECT_NE(kept, first + 100);  // no longer followed
  dev_->Unlock();
}

TEST_F(DisplayDevice, Mode512RunsInTheMiddleOf640x480) {
  // Saved before GetModes adds its marks, so that the entry can be given the usable mark without
  // the reported one.
  gr_mode_info saved = table_[kMode512x384x8];
  ASSERT_EQ(dev_->Open(&screen_, 0), S_OK);
  dev_->GetModes(list_, table_);
  // As a mode the platform lacks, made from the 640 x 480 one.
  table_[kMode512x384x8].flags = static_cast<uint8_t>(saved.flags | kModeUsable);
  ASSERT_EQ(dev_->SetMode(kMode512x384x8, kModeFullScreen), S_OK);
  DisplayModeInfo info;
  // The mode reported is the 640 x 480 one that really runs, while screen_ describes only the 512
  // x 384 part.
  EXPECT_EQ(dev_->GetModeInfo(&info), kMode640x480x8);
  EXPECT_EQ(screen_.w, 512);
  EXPECT_EQ(screen_.h, 384);
  dev_->Lock();
  screen_.front[0] = 9;
  dev_->Unlock();
  dev_->Flip();
  Bmp frame = LastFrame();
  ASSERT_FALSE(frame.data.empty());
  EXPECT_EQ(frame.Width(), 640);
  // The part is centred: (640 - 512) / 2 = 64 and (480 - 384) / 2 = 48, so its first pixel appears
  // there.
  EXPECT_EQ(frame.Pixel(64, 48), 9u);
}

// Two losses while inactive are remembered as one. The first activation sends active and then
// redraw; the second sends no redraw, because the loss has been dealt with.
TEST_F(DisplayDevice, LostPictureRaisesTheRedrawEventOnce) {
  OpenAndSet(kMode640x480x8, kModeFullScreen);
  ASSERT_NE(win_->LinkHook(HookFnA), 0u);
  // Lost while inactive: one redraw on activation.
  win_->SetActive(false);
  LRESULT result = -1;
  EXPECT_EQ(win_->HandleMessage(WM_APP_PICTURELOST, 0, 0, &result), 1);
  EXPECT_EQ(result, 0);
  win_->HandleMessage(WM_APP_PICTURELOST, 0, 0, &result);
  win_->SetActive(true);
  win_->SetActive(false);
  win_->SetActive(true);
  EXPECT_EQ(Seen, (std::vector<std::string>{"A2", "A1", "A3", "A2", "A1"}));
  // Lost while active: redrawn at once.
  Seen.clear();
  win_->HandleMessage(WM_APP_PICTURELOST, 0, 0, &result);
  EXPECT_EQ(Seen, (std::vector<std::string>{"A3"}));
}

// Removes hooks from the middle, from the head and finally the last one, and checks after each
// step that the remaining hooks still get events. C is logged before A because A, the head, passes
// the event on first.
TEST_F(DisplayDevice, HookChainLinksAndUnlinks) {
  uint32_t a = win_->LinkHook(HookFnA);
  uint32_t b = win_->LinkHook(HookFnB);
  uint32_t c = win_->LinkHook(HookFnC);
  EXPECT_TRUE(a && b && c && a != b && b != c);
  win_->SetActive(false);
  EXPECT_EQ(Seen.size(), 3u);
  Seen.clear();
  win_->UnlinkHook(b);  // from the middle
  win_->SetActive(true);
  EXPECT_EQ(Seen, (std::vector<std::string>{"C1", "A1"}));
  Seen.clear();
  win_->UnlinkHook(a);  // the head
  win_->SetActive(false);
  EXPECT_EQ(Seen, (std::vector<std::string>{"C2"}));
  Seen.clear();
  win_->UnlinkHook(c);
  win_->SetActive(true);
  EXPECT_TRUE(Seen.empty());
}

// Neither PageFlip nor UpdateRect may present a frame while the screen is blank. Afterwards only
// the first rectangle counts; the second starts at x = 700, beyond the 640 columns.
TEST_F(DisplayDevice, BlankSuppressesPresenting) {
  OpenAndSet(kMode640x480x8, kModeInWindow);
  uint64_t before = platform::PresentedFrames();
  dev_->SetBlank(true);
  EXPECT_TRUE(dev_->IsBlank());
  dev_->PageFlip();
  dev_->UpdateRect(0, 0, 10, 10);
  EXPECT_EQ(platform::PresentedFrames(), before);
  dev_->SetBlank(false);
  dev_->UpdateRect(3, 3, 9, 9);
  dev_->UpdateRect(700, 0, 800, 10);  // nothing of it on screen
  EXPECT_EQ(platform::PresentedFrames(), before + 1);
}

std::vector<int> CritCodes;
void RecordCritCode(int code) { CritCodes.push_back(code); }

// Setting a handler returns the previous one, so the current one is read by replacing it for a
// moment and putting it back.
CritMsgHandler CurrentCritHandler() {
  CritMsgHandler h = CritMsgSetHandler(nullptr);
  CritMsgSetHandler(h);
  return h;
}

TEST_F(DisplayDevice, CriticalMessageHandlerGivesUpAndRetakesTheLocks) {
  CritCodes.clear();
  // Set before the device is opened, so that the test can tell when the device has put its own
  // handler in place and when it has restored this one.
  CritMsgHandler outer = CritMsgSetHandler(RecordCritCode);
  OpenAndSet(kMode640x480x8, kModeFullScreen);
  CritMsgHandler hook = CurrentCritHandler();
  ASSERT_NE(hook, RecordCritCode);
  ASSERT_NE(hook, nullptr);
  dev_->Lock();
  dev_->Lock();
  // Showing a message gives up both locks, the code in between changes nothing, and the end of the
  // message takes both again, as the counts 1 and 0 show.
  hook(kCritMsgShowing);
  EXPECT_FALSE(dev_->IsLocked());
  hook(kCritMsgNone);
  EXPECT_FALSE(dev_->IsLocked());
  hook(kCritMsgGone);
  EXPECT_EQ(dev_->Unlock(), 1);
  EXPECT_EQ(dev_->Unlock(), 0);
  // The device's handler is not a chain: the one before it hears nothing.
  EXPECT_TRUE(CritCodes.empty());
  // A second open keeps the one handler; Close puts the previous one back.
  ASSERT_EQ(dev_->Open(&screen_, 0), S_OK);
  EXPECT_EQ(CurrentCritHandler(), hook);
  ASSERT_EQ(dev_->Close(), S_OK);
  EXPECT_EQ(CurrentCritHandler(), RecordCritCode);
  CritMsgSetHandler(outer);
}

// Kind 3 draws to a bitmap and leaves the handler as it is; the other kinds install their own on
// Open. The new kind passed to SetKind differs from the current one in each case, and as it has
// not been opened, the earlier handler must be back.
TEST_F(DisplayDevice, CriticalMessageHandlerBelongsToSurfaceKindsOnly) {
  CritMsgHandler outer = CritMsgSetHandler(RecordCritCode);
  struct Case {
    uint8_t kind;
    bool installs;
  } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Stop();
    Start(c.kind, 0);
    ASSERT_EQ(dev_->Open(&screen_, 0), S_OK);
    EXPECT_EQ(CurrentCritHandler() != RecordCritCode, c.installs);
    // Changing the kind without a Close drops the implementation and its handler.
    dev_->SetKind(c.kind == 3 ? 2 : 3, 0);
    EXPECT_EQ(CurrentCritHandler(), RecordCritCode);
  }
  CritMsgSetHandler(outer);
}

using DisplayDeviceDeathTest = DisplayDevice;

// EXPECT_EXIT runs the block in a child process, so the exit does not end the test run. The child
// has to end with code 1 and print the text to its error output.
TEST_F(DisplayDeviceDeathTest, CriticalMessageAfterADebugBreakEndsTheProgram) {
  OpenAndSet(kMode640x480x8, kModeFullScreen);
  CritMsgHandler hook = CurrentCritHandler();
  EXPECT_EXIT(
      {
        hook(kCritMsgShowing);
        hook(kCritMsgBreak);
        hook(kCritMsgGone);
      },
      ::testing::ExitedWithCode(1), "Can't continue after debug break under DirectDraw");
}

// Kind 3 stays in its window even when full screen is asked for, and its memory does not move.
// Kind 5 can be created, but without an implementation behind it Open and SetMode fail and the
// mode list holds only its end mark.
TEST_F(DisplayDevice, KindsChooseTheirImplementation) {
  Stop();
  Start(3, 0);  // a bitmap in a window
  OpenAndSet(kMode640x480x16, kModeFullScreen);
  DisplayModeInfo info;
  EXPECT_EQ(dev_->GetModeInfo(&info), kMode640x480x16);
  EXPECT_TRUE(info.flags & kModeInfoWindowed);
  EXPECT_FALSE(info.flags & kModeInfoMoves);

  Stop();
  Start(5, 0);  // no implementation for this kind
  EXPECT_EQ(dev_->Open(&screen_, 0), E_FAIL);
  dev_->GetModes(list_, table_);
  EXPECT_EQ(list_[0], -1);
  EXPECT_EQ(dev_->SetMode(kMode640x480x8, 0), E_FAIL);
}

TEST_F(DisplayDevice, GdiBufferCopiesToAndFromThePicture) {
  OpenAndSet(kMode640x480x8, kModeInWindow);
  uint8_t pixels[4 * 2] = {1, 0, 3, 4, 5, 6, 0, 8};
  gr_bitmap bm;
  bm.bits = pixels;
  bm.type = 2;
  bm.flags = 0x01;  // transparent: zeros keep the picture
  bm.w = 4;
  bm.h = 2;
  bm.row = 4;
  dev_->Lock();
  // Lies under the second bitmap pixel, a 0 drawn at (21, 10), so the 77 must show through in the
  // copy. The other 0, in the second row, lies over an untouched pixel and reads back as 0.
  screen_.front[10 * screen_.row + 21] = 77;
  dev_->Unlock();
  EXPECT_EQ(win_->GdiBufferBlit(&bm, 20, 10), S_OK);
  uint8_t back[8] = {};
  gr_bitmap copy = bm;
  copy.bits = back;
  copy.flags = 0;
  EXPECT_EQ(win_->GdiBufferCreate(&copy, 20, 10), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 8), (std::vector<uint8_t>{1, 77, 3, 4, 5, 6, 0, 8}));
  copy.type = 3;  // not the mode's format
  EXPECT_EQ(win_->GdiBufferCreate(&copy, 0, 0), E_FAIL);
}

// The adapter answers with plain numbers, 0 for success, and shares the device with dev_, so Open
// fills the same kind of description. It is released while the registry is still set; with no
// registry there is no device to bind, and the result is null.
TEST_F(DisplayDevice, TheLibrarySeamReachesTheDevice) {
  gr_display_device* seam = DisplayDeviceBind();
  ASSERT_NE(seam, nullptr);
  EXPECT_EQ(seam->Open(&screen_, 0), 0);
  seam->GetModes(list_, table_);
  EXPECT_EQ(seam->GetModeInfo(), GR_MODE_NONE);
  EXPECT_EQ(seam->SetMode(kMode640x480x16, 0), 0);
  EXPECT_EQ(seam->GetModeInfo(), kMode640x480x16);
  EXPECT_EQ(seam->GetSurface(nullptr), nullptr);
  seam->Release();
  AppSetAggregate(nullptr);
  EXPECT_EQ(DisplayDeviceBind(), nullptr);
}

}  // namespace
