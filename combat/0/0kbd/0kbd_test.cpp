/*
 * Exercises the keyboard and joystick module through the platform layer instead of calling its
 * internals. Key events are posted to the platform queue, drained into KbdWindowEvent, and become
 * visible to KeyDown only after KbdPoll. Joystick input comes from a script file whose path is
 * passed in an environment variable, and presenting a frame moves that script on. Platform and
 * module both keep global state, so the fixture resets them around each test. One test also runs
 * the task scheduler, to check a key combination from window event to files on disk.
 */
#include "0kbd/0kbd.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "0film/0film.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "platform/display.h"
#include "platform/internal.h"
#include "platform/window.h"

namespace fs = std::filesystem;

namespace {

// The scan code goes in without the extended bit, which travels separately; the module combines
// them, so Key(true, 0x45, true) is later read as code 0xC5.
platform::Event Key(bool down, int scan, bool extended = false, bool repeat = false) {
  platform::Event e;
  e.type = down ? platform::EventType::KeyDown : platform::EventType::KeyUp;
  e.scanCode = uint16_t(scan);
  e.extended = extended;
  e.repeat = repeat;
  return e;
}

// The window's events reach the keyboard the way the window procedure hands them on.
void Deliver(const std::vector<platform::Event>& events) {
  for (const platform::Event& e : events) platform::PostEvent(e);
  // Draining until the queue is empty keeps leftover events out of the next call. KeyDown still
  // gives its old answer until KbdPoll runs.
  platform::Event e;
  while (platform::PollEvent(e)) KbdWindowEvent(e);
}

class ZfkKbd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Values inherited from the shell would feed foreign input into the tests, so they go before
    // the platform is reset.
    for (const char* v : {"PLATFORM_INPUT_SCRIPT", "PLATFORM_JOYSTICK_AXES", "PLATFORM_TRACE"})
      unsetenv(v);
    platform::internal::ResetForTests();
    KbdReset();
    KbdInit();
  }
  void TearDown() override {
    KbdReset();
    if (surface_) platform::SurfaceDestroy(surface_);
    for (const char* v : {"PLATFORM_INPUT_SCRIPT", "PLATFORM_JOYSTICK_AXES"}) unsetenv(v);
    platform::internal::ResetForTests();
    if (!script_.empty()) fs::remove(script_);
  }
  void Script(const std::string& text) {
    // The process id in the name keeps test processes running side by side from overwriting each
    // other's script.
    script_ = (fs::temp_directory_path() / ("zfk_kbd_" + std::to_string(getpid()) + ".txt")).string();
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the platform is reset.
    std::ofstream(script_) << text;
    setenv("PLATFORM_INPUT_SCRIPT", script_.c_str(), 1);
    platform::internal::ResetForTests();
  }
  // The leading number of a script line counts presented frames: lines with 0 apply before the
  // first call, lines with 1 after it. The surface content does not matter, hence 2 by 2 pixels.
  void Frame() {
    if (!surface_) surface_ = platform::SurfaceCreate(2, 2, platform::PixelFormat::Rgb565);
    platform::Present(nullptr, surface_);
  }
  platform::Surface* surface_ = nullptr;
  std::string script_;
};

TEST_F(ZfkKbd, ModifierPairs) {
  // Each row holds the keys pressed together and the expected answers for codes 252 to 255. Code
  // 252 is an exclusive-or of the two Control keys, 253 an inclusive one, so only the row with
  // both tells them apart.
  struct Case {
    std::vector<platform::Event> keys;
    int k252, k253, k254, k255;
  };
  const Case cases[] = {
      {{Key(true, 0x1D)}, 1, 1, 0, 0},                        // Left Ctrl alone
      {{Key(true, 0x1D, true)}, 1, 1, 0, 0},                  // Right Ctrl alone
      {{Key(true, 0x1D), Key(true, 0x1D, true)}, 0, 1, 0, 0},  // both
      {{Key(true, 0x36)}, 0, 0, 1, 0},                        // Right Shift
      {{Key(true, 0x2A)}, 0, 0, 1, 0},                        // Left Shift
      {{Key(true, 0x38, true)}, 0, 0, 0, 1},                  // Right Alt (AltGr)
      {{Key(true, 0x1E)}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The rows send no key-up events, so the held keys must be cleared here. Otherwise Left Ctrl
    // from the first row would still be down in the second and 252 would answer 0.
    KbdInit();
    Deliver(c.keys);
    KbdPoll();
    EXPECT_EQ(KeyDown(252), c.k252);
    EXPECT_EQ(KeyDown(253), c.k253);
    EXPECT_EQ(KeyDown(254), c.k254);
    EXPECT_EQ(KeyDown(255), c.k255);
    // The pairs are answers, not keys: only the real keys count.
    EXPECT_EQ(KeysDownCount(), int32_t(c.keys.size()));
  }
}

TEST_F(ZfkKbd, ExtendedKeysTakeTheHighHalf) {
  Deliver({Key(true, 0x45, true), Key(true, 0x1C, true), Key(true, 0x48, true)});
  KbdPoll();
  EXPECT_EQ(KeyDown(0xC5), 1);  // Pause
  EXPECT_EQ(KeyDown(0x45), 0);  // not Num Lock
  EXPECT_EQ(KeyDown(0x9C), 1);  // keypad Enter
  EXPECT_EQ(KeyDown(0x1C), 0);
  EXPECT_EQ(KeyDown(0xC8), 1);  // Up arrow
  // Codes just outside 0..255 read as not down.
  EXPECT_EQ(KeyDown(-1), 0);
  EXPECT_EQ(KeyDown(256), 0);
}

TEST_F(ZfkKbd, PressesAndReleasesArePerPoll) {
  Deliver({Key(true, 0x1F)});
  KbdPoll();
  EXPECT_TRUE(KeyDown(0x1F) && !KeyWasDown(0x1F));  // pressed at its first poll
  Deliver({Key(true, 0x1F, false, true), Key(true, 0x1F, false, true)});  // auto-repeat
  KbdPoll();
  EXPECT_TRUE(KeyDown(0x1F) && KeyWasDown(0x1F));  // held: no second press
  // With no events in between, a held key stays down from poll to poll.
  KbdPoll();
  EXPECT_TRUE(KeyDown(0x1F) && KeyWasDown(0x1F));
  // Pressed and let go between two polls: the poll never sees it.
  Deliver({Key(true, 0x20), Key(false, 0x20), Key(false, 0x1F)});
  KbdPoll();
  EXPECT_FALSE(KeyDown(0x20));
  EXPECT_TRUE(!KeyDown(0x1F) && KeyWasDown(0x1F));  // released
  // A repeat after the release does not press the key again.
  Deliver({Key(true, 0x1F, false, true)});
  KbdPoll();
  EXPECT_FALSE(KeyDown(0x1F));
}

TEST_F(ZfkKbd, LosingTheFocusReleasesEveryKey) {
  // No key-up events are sent here, so the deactivation alone has to clear both keys.
  platform::Event off;
  off.type = platform::EventType::Deactivate;
  Deliver({Key(true, 0x1D), Key(true, 0x2C), off});
  KbdPoll();
  EXPECT_EQ(KeysDownCount(), 0);
  EXPECT_EQ(KeyDown(253), 0);
}

TEST_F(ZfkKbd, KeyMapCharacters) {
  EXPECT_EQ(KeyToChar(0x08, 1), '/');
  EXPECT_EQ(KeyToChar(0x0B, 1), '=');
  EXPECT_EQ(KeyToChar(0x03, 1), '@');
  EXPECT_EQ(KeyToChar(0x1E, 0), 'a');
  EXPECT_EQ(KeyToChar(0x1E, 1), 'A');
  EXPECT_EQ(KeyToChar(0x28, 1), '"');
  EXPECT_EQ(KeyToChar(0x4F, 1), '1');  // keypad: the same shifted
  EXPECT_EQ(KeyToChar(0xB6, 0), '/');
  EXPECT_EQ(KeyToChar(0x01, 0), 0);  // Esc has none
  EXPECT_EQ(KeyToChar(999, 0), 0);
}

TEST_F(ZfkKbd, NoJoystickReadsNothing) {
  JoyInit();
  EXPECT_FALSE(JoyPresent());
  EXPECT_FALSE(JoyHasForceFeedback());
  JoyPoll();
  // Starting at 9 shows that the outputs are written even when no device is open.
  float x = 9, y = 9;
  int32_t b0 = 9, b1 = 9;
  JoyReadXY(&x, &y, &b0, &b1);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(b0 + b1, 0);
  EXPECT_FALSE(JoyCheck());
}

TEST_F(ZfkKbd, JoystickAxesHatAndButtons) {
  Script("0 joystick 0 axis 0 32767\n"
         "0 joystick 0 axis 1 1600\n"      // inside the 5 percent dead zone
         "0 joystick 0 axis 2 -32768\n"
         "0 joystick 0 axis 3 16384\n"
         "0 joystick 0 hat 0 9000\n"
         "0 joystick 0 button 1 down\n"
         "0 joystick 0 button 31 down\n"
         "0 joystick 1 button 0 down\n"  // a second joystick is never read
         "1 joystick 0 hat 0 centre\n"
         "1 joystick 0 axis 1 -1700\n");
  JoyInit();
  ASSERT_TRUE(JoyPresent());
  JoyPoll();
  // y starts at 1, so the 0 expected below must come from the dead zone: 1600 / 32768 is 4.9
  // percent, just under 5.
  float x = 0, y = 1;
  int32_t b0 = -1, b1 = -1;
  JoyReadXY(&x, &y, &b0, &b1);
  // Rest is 32767 while the top is 65535, so full positive deflection is 32768 / 32767, slightly
  // above 1; the negative end is exactly -1.
  EXPECT_FLOAT_EQ(x, float((65535.0 - 32767.0) / 32767.0));
  EXPECT_EQ(y, 0.0f);
  EXPECT_EQ(b0, 0);
  EXPECT_EQ(b1, 1);
  uint32_t buttons = 0;
  float axes[6] = {};
  float hat = 0;
  JoyReadAll(&buttons, axes, &hat);
  // Buttons 1 and 31 give 0x2 and 0x80000000.
  EXPECT_EQ(buttons, 0x80000002u);
  EXPECT_FLOAT_EQ(axes[2], -1.0f);
  // 16384 is half deflection; with the dead zone taken out, (0.5 - 0.05) / 0.95 is about 0.474.
  EXPECT_NEAR(axes[3], 0.47, 0.01);  // beyond the dead zone, scaled to keep the ends
  EXPECT_FLOAT_EQ(axes[4], 0.0f);
  EXPECT_FLOAT_EQ(hat, 90.0f);
  Frame();
  JoyPoll();
  JoyReadAll(&buttons, axes, &hat);
  EXPECT_GT(hat, 360.0f);  // centred
  // 1700 / 32768 is 5.19 percent, which rescales to about -0.002. Without the rescaling the axis
  // would jump to about -0.05 at the edge of the dead zone.
  EXPECT_LT(axes[1], 0.0f);  // just past the dead zone
  EXPECT_GT(axes[1], -0.01f);
}

TEST_F(ZfkKbd, TwistIsTheFourthAxis) {
  for (int axes : {3, 4, 6}) {
    // Set before Script, because Script resets the platform and the axis count has to be in place
    // by then.
    setenv("PLATFORM_JOYSTICK_AXES", std::to_string(axes).c_str(), 1);
    Script("0 joystick 0 axis 3 20000\n");
    JoyInit();
    int32_t buttons = 0, count = 0, hats = 0, twist = -1;
    JoyGetCaps(&buttons, &count, &hats, &twist);
    EXPECT_EQ(count, axes);
    EXPECT_EQ(twist, axes >= 4 ? 1 : 0) << axes << " axes";
    EXPECT_EQ(buttons, 32);
    JoyPoll();
    float all[6];
    // A null pointer skips that output.
    JoyReadAll(nullptr, all, nullptr);
    // 20000 is 0.61 of full deflection, about 0.59 after the dead zone, so 0.5 separates a live
    // axis from a resting one.
    EXPECT_EQ(all[3] > 0.5f, axes >= 4);  // an absent axis reads at rest
    JoyRelease();
  }
}

TEST_F(ZfkKbd, LostJoystickRestsUntilItIsBack) {
  // The hat points to 0 degrees, so a lost device must report it centred: a zeroed state would
  // look like a real direction. The script never moves the axis or the button again, so the final
  // readings are the same positions read afresh.
  Script("0 joystick 0 axis 0 -32768\n0 joystick 0 button 0 down\n0 joystick 0 hat 0 0\n"
         "1 joystick 0 unplug\n2 joystick 0 plug\n");
  JoyInit();
  JoyPoll();
  float x = 0;
  int32_t b0 = 0;
  JoyReadXY(&x, nullptr, &b0, nullptr);
  EXPECT_EQ(x, -1.0f);
  Frame();
  EXPECT_FALSE(JoyCheck());
  JoyPoll();
  float hat = 0;
  JoyReadXY(&x, nullptr, &b0, nullptr);
  JoyReadAll(nullptr, nullptr, &hat);
  EXPECT_EQ(x, 0.0f);  // at rest, not full deflection
  EXPECT_EQ(b0, 0);
  EXPECT_GT(hat, 360.0f);  // no hat direction either
  Frame();
  JoyPoll();  // plugged in again: this poll acquires it, the next one reads
  JoyReadXY(&x, nullptr, &b0, nullptr);
  EXPECT_EQ(x, 0.0f);
  JoyPoll();
  JoyReadXY(&x, nullptr, &b0, nullptr);
  EXPECT_EQ(x, -1.0f);
  EXPECT_EQ(b0, 1);
}

// The grab task on the scheduler, its key combination coming from window events.
void PollOnFirstTick(Task*) {
  // Another poll without new events would copy a fresh press into the previous state and make it
  // look held.
  if (SchedIsFirstTick()) KbdPoll();
}
void RootInit(Task* t) { t->run = &PollOnFirstTick; }

// A clock that moves only when the scheduler sleeps keeps the test repeatable and free of real
// waiting.
uint32_t g_now = 0;
uint32_t Now() { return g_now; }
void Sleep(uint32_t ms) { g_now += ms; }

TEST_F(ZfkKbd, BothControlKeysWithSGrabTheScreen) {
  const fs::path old = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / ("zfk_kbd_grab_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The grabs land in a GRAB directory below the current one, so the test works inside a scratch
  // directory of its own.
  fs::current_path(dir);
  SetSearchPath("");
  FilmReset();
  KbdInit();  // installs the grab task's key test
  g_now = 0;
  SchedSetClock(&Now, &Sleep);
  TaskPoolInit();
  VideoInit();
  Task* root = TaskCreate(nullptr, &RootInit, 2000, 0);
  TaskCreate(root, &DisplayModeTaskInit, 20000, 0);
  TaskCreate(root, &ScreenGrabTaskInit, 1001, 0);
  TaskCreate(root, &FilmTaskInit, 1000, 0);
  SchedSetPaused(false);
  DisplayModeRequest(VideoModeFind(800, 600), 0, 0, 0);
  TaskRunFrame();
  // Taken after one frame has run with the mode request pending, to be compared with the mode
  // after the grab.
  const int start = VideoModeIndex();

  // One Control key with S does nothing.
  Deliver({Key(true, 0x1D), Key(true, 0x1F)});
  for (int i = 0; i < 3; ++i) TaskRunFrame();
  EXPECT_FALSE(ScreenGrabActive());
  // Left Ctrl and S are still held from the earlier delivery, so the combination does not depend
  // on S being newly pressed.
  Deliver({Key(true, 0x1D, true)});
  TaskRunFrame();
  EXPECT_TRUE(ScreenGrabActive());
  Deliver({Key(false, 0x1D), Key(false, 0x1D, true), Key(false, 0x1F)});
  // The limit of 30 frames makes a grab that never finishes fail the test instead of hanging it.
  for (int i = 0; i < 30 && ScreenGrabActive(); ++i) TaskRunFrame();
  EXPECT_FALSE(ScreenGrabActive());
  TaskRunFrame();
  EXPECT_EQ(VideoModeIndex(), start);

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "GRAB")) names.push_back(e.path().filename());
  // Directory iteration has no defined order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"SCR0000H.raw", "SCR0000L.raw", "SCR0000M.raw"}));
  // 32 bytes plus three for each of 1024 x 768 pixels, 2359328 in all.
  EXPECT_EQ(fs::file_size(dir / "GRAB" / "SCR0000H.raw"), 32u + 1024u * 768u * 3u);

  FilmReset();
  VideoReset();
  SchedSetClock(nullptr, nullptr);
  TaskPoolInit();
  // Left before it is deleted, or later tests would run in a directory that no longer exists.
  fs::current_path(old);
  fs::remove_all(dir);
}

TEST_F(ZfkKbd, JoystickSetUpFailureEndsTheRun) {
  // A listed joystick that is gone before it is acquired.
  Script("0 joystick 0 unplug\n");
  // While the catcher lives, a fatal error arrives as a FatalCaught exception instead of ending
  // the program; FAIL covers the case where JoyInit simply returns.
  FatalCatcher catcher;
  try {
    JoyInit();
    FAIL() << "JoyInit returned";
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.caption, "Joy Error!");
    EXPECT_EQ(f.message, "Could not acquire joystic device");
  }
}

}  // namespace
