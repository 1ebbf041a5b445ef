/*
 * Tests scripted input, the headless window and the virtual clock. A script line names a frame and
 * an event; Frame presents a tiny surface to advance the count, and Drain collects what has become
 * due, in order of delivery. Waiting for events also moves the clock and can count as frames, so
 * the numbers in the later tests depend on the exact order of presents and waits. The last test
 * drives the window's pointer state and title with posted events instead of a script.
 */
#include <thread>

#include "fixture.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/window.h"

namespace {

using platform::EventType;
using platform_test::PlatformTest;

class ScriptTest : public PlatformTest {
 protected:
  void TearDown() override {
    if (surface_) platform::SurfaceDestroy(surface_);
    PlatformTest::TearDown();
  }
  void UseScript(const std::string& text) {
    WriteFile("input.txt", text);
    SetEnv("PLATFORM_INPUT_SCRIPT", Path("input.txt"));
  }
  // The surface is created on first use and kept until TearDown, so each call presents the same
  // picture and adds one frame.
  void Frame() {
    if (!surface_) surface_ = platform::SurfaceCreate(2, 2, platform::PixelFormat::Rgb565);
    platform::Present(nullptr, surface_);
  }
  std::vector<platform::Event> Drain() {
    std::vector<platform::Event> out;
    platform::Event e;
    while (platform::PollEvent(e)) out.push_back(e);
    return out;
  }
  platform::Surface* surface_ = nullptr;
};

TEST_F(ScriptTest, KeyPressArrivesWithScanCodeExtendedFlagAndVirtualKeyAtItsFrame) {
  UseScript("# Enter on the keypad, then A\n"
            "2 key down 1c ext\n"
            "2 key up 1C ext\n"
            "3 key down 0x1e\n");
  // Counting starts at frame 0, so nothing in this script is due before the second present.
  EXPECT_TRUE(Drain().empty());
  Frame();
  EXPECT_TRUE(Drain().empty());  // frame 2 has not been presented yet
  Frame();
  auto events = Drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, EventType::KeyDown);
  EXPECT_EQ(events[0].scanCode, 0x1C);
  EXPECT_TRUE(events[0].extended);
  // 0x0D is the virtual key of both Enter keys; the extended flag is what marks the keypad's.
  EXPECT_EQ(events[0].vk, 0x0D);
  EXPECT_EQ(events[1].type, EventType::KeyUp);
  Frame();
  events = Drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].scanCode, 0x1E);
  EXPECT_FALSE(events[0].extended);
  EXPECT_EQ(events[0].vk, 'A');
}

TEST_F(ScriptTest, KeypadKeysFollowNumLock) {
  // Scan codes are hexadecimal and frame numbers decimal. The last press is due at frame 5, after
  // Num Lock has been turned off, so its virtual key must follow the lock state at that time.
  UseScript("0 key down 48\n0 key down 48 ext\n5 key down 48\n");
  platform::SetLockKeys({false, true, false});
  auto events = Drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].vk, 0x68);  // keypad 8
  EXPECT_EQ(events[1].vk, 0x26);  // the grey Up arrow stays an arrow
  platform::SetLockKeys({false, false, false});
  for (int i = 0; i < 5; ++i) Frame();
  events = Drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].vk, 0x26);  // keypad 8 without Num Lock is Up
}

TEST_F(ScriptTest, MouseCharsAndWindowEvents) {
  // A character may be given as itself, as U+ and hex digits, or as UTF-8: the bytes c3 bc are
  // U+00FC.
  UseScript("0 char a\n"
            "0 char U+00e9\n"
            "0 char \xc3\xbc\n"
            "0 mouse move 10 20\n"
            "0 mouse down right 11 21\n"
            "0 mouse move 12 22\n"
            "0 mouse up right 12 22\n"
            "0 mouse wheel -1\n"
            "0 deactivate\n"
            "0 activate\n"
            "0 close\n");
  auto e = Drain();
  ASSERT_EQ(e.size(), 11u);
  EXPECT_EQ(e[0].type, EventType::Char);
  EXPECT_EQ(e[0].ch, uint32_t{'a'});
  EXPECT_EQ(e[1].ch, 0xE9u);
  EXPECT_EQ(e[2].ch, 0xFCu);
  EXPECT_EQ(e[3].type, EventType::MouseMove);
  EXPECT_EQ(e[3].x, 10);
  EXPECT_EQ(e[3].y, 20);
  EXPECT_EQ(e[4].type, EventType::MouseDown);
  EXPECT_EQ(e[4].button, 1);
  // button is an index and buttons a mask: the right button is index 1, so its bit is 1 << 1 = 2.
  EXPECT_EQ(e[5].buttons, 2);  // moving with the right button held
  EXPECT_EQ(e[6].type, EventType::MouseUp);
  EXPECT_EQ(e[6].buttons, 0);
  EXPECT_EQ(e[7].wheel, -1);
  EXPECT_EQ(e[7].x, 12);  // the wheel turns where the pointer stands
  EXPECT_EQ(e[7].y, 22);
  EXPECT_EQ(e[8].type, EventType::Deactivate);
  EXPECT_EQ(e[9].type, EventType::Activate);
  EXPECT_EQ(e[10].type, EventType::CloseRequest);
}

TEST_F(ScriptTest, BadLinesAreRejectedNamingFileAndLine) {
  ::testing::internal::CaptureStderr();
  UseScript("0 key down 1e\n"
            "x key down 1e\n"
            "0 key sideways 1e\n"
            "0 key down zz\n"
            "0 key down 1e extended\n"
            "0 mouse down thumb 1 2\n"
            "0 fly away\n"
            "0 char ab\n"
            "0 close\n");
  // The script's errors must be reported by the time it is drained, since the capture ends right
  // after. A bad line is skipped without stopping the rest, so the first and last lines still
  // arrive.
  auto events = Drain();
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, EventType::KeyDown);
  EXPECT_EQ(events[1].type, EventType::CloseRequest);
  for (int line = 2; line <= 8; ++line)
    EXPECT_NE(err.find(Path("input.txt") + ":" + std::to_string(line) + ":"), std::string::npos) << err;
  EXPECT_EQ(err.find("input.txt:1:"), std::string::npos);
  EXPECT_EQ(err.find("input.txt:9:"), std::string::npos);
}

TEST_F(ScriptTest, PostedEventsComeBeforeScriptedOnesOfTheSamePump) {
  UseScript("0 key down 01\n");
  platform::Event quit;
  quit.type = EventType::Quit;
  // The event is posted after the script is set up but still comes first, so posted events are not
  // simply queued behind scripted ones.
  platform::PostEvent(quit);
  auto events = Drain();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, EventType::Quit);
  EXPECT_EQ(events[1].type, EventType::KeyDown);
}

TEST_F(ScriptTest, HeadlessWindowStartsActiveAndWaitingSleepsTheVirtualClock) {
  SetEnv("PLATFORM_CLOCK_STEP_MS", "10");
  platform::Window* w = platform::WindowCreate({"Test", 320, 200, false, true});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(platform::WindowCreate({}), nullptr);  // one window per program
  EXPECT_TRUE(platform::WindowIsActive(w));
  // Creating the window queues an Activate. It has to be drained first, or the WaitEvent below
  // would return it at once instead of timing out.
  auto events = Drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, EventType::Activate);
  platform::Event e;
  EXPECT_FALSE(platform::WaitEvent(e, 500));
  EXPECT_EQ(platform::TimeMs(), 500u);
  platform::WindowDestroy(w);
}

// A program in the background presents nothing; its waits for events count
// as frames, so the script's later events and the frame limit still come.
TEST_F(ScriptTest, BackgroundWaitsCountAsFramesForTheScriptAndTheLimit) {
  SetEnv("PLATFORM_CLOCK_STEP_MS", "20");
  SetEnv("PLATFORM_FRAME_LIMIT", "40");
  UseScript("10 deactivate\n11 activate\n");
  // Ten presents reach frame 10, so the deactivate is due and the activate at 11 is not.
  for (int i = 0; i < 10; ++i) Frame();
  auto events = Drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, EventType::Deactivate);
  platform::Event e;
  // 50 ms of waiting at 20 ms a step: frames 11 and 12, and 10 ms carried.
  EXPECT_FALSE(platform::WaitEvent(e, 50));
  EXPECT_EQ(platform::PresentedFrames(), 12u);
  ASSERT_TRUE(platform::PollEvent(e));
  EXPECT_EQ(e.type, EventType::Activate);
  // The window-thread shell's wait counts the same; the carried 10 ms and
  // 10 more make frame 13. A presented frame drops what is carried.
  platform::WaitInBackground(10);
  EXPECT_EQ(platform::PresentedFrames(), 13u);
  platform::WaitInBackground(10);
  Frame();
  platform::WaitInBackground(10);
  // The 10 ms waited before Frame are dropped by it. The 10 ms after it start from zero and stay
  // below one step, so only the present adds a frame: 13 + 1 = 14.
  EXPECT_EQ(platform::PresentedFrames(), 14u);
  // Waiting long enough reaches the frame limit: the close comes.
  EXPECT_FALSE(platform::WaitEvent(e, 20 * 26));
  // The 10 ms still carried plus 520 ms make 26 whole steps, and 14 + 26 = 40 is the limit.
  EXPECT_EQ(platform::PresentedFrames(), 40u);
  ASSERT_TRUE(platform::PollEvent(e));
  EXPECT_EQ(e.type, EventType::CloseRequest);
  // Another thread's waits leave the count alone.
  std::thread([] {
    platform::Event other;
    // Either wait is longer than one 20 ms step, so it would add a frame if it were counted.
    platform::WaitEvent(other, 30);
    platform::WaitInBackground(30);
  }).join();
  EXPECT_EQ(platform::PresentedFrames(), 40u);
}

}  // namespace

namespace {

TEST(WindowServices, MouseTrackingTitleAndDesktop) {
  // This test has no fixture, so it resets the platform state itself before creating the window.
  platform::internal::ResetForTests();
  platform::Window* w = platform::WindowCreate({"Aerolune 2", 320, 200, false, true});
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(platform::WindowTitle(w), "Aerolune 2");
  platform::WindowSetTitle(w, "ZFK");
  EXPECT_EQ(platform::WindowTitle(w), "ZFK");

  platform::Event e;
  e.type = platform::EventType::MouseDown;
  e.button = 1;
  e.x = 10;
  e.y = 20;
  platform::PostEvent(e);
  // Polling empties the queue of the window's Activate as well as the press; the pointer position
  // is read after that.
  while (platform::PollEvent(e)) {
  }
  int x = -1, y = -1;
  uint8_t buttons = 0;
  ASSERT_TRUE(platform::WindowGetMousePos(w, &x, &y, &buttons));
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(buttons, 2);
  // The fresh event carries no position or buttons, so the values checked after polling must come
  // from the tracked pointer.
  e = platform::Event{};
  e.type = platform::EventType::MouseWheel;
  e.wheel = 1;
  platform::PostEvent(e);
  ASSERT_TRUE(platform::PollEvent(e));
  EXPECT_EQ(e.x, 10);
  EXPECT_EQ(e.y, 20);
  EXPECT_EQ(e.buttons, 2);
  platform::WindowGetMousePos(w, &x, &y, &buttons);
  EXPECT_EQ(x, 10);  // a wheel turn does not move the pointer
  EXPECT_EQ(y, 20);
  platform::WindowSetMousePos(w, 5, 6);
  platform::WindowGetMousePos(w, &x, &y, &buttons);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);

  platform::DisplayMode desk = platform::DesktopMode();
  EXPECT_GE(desk.width, 640);
  // Only one window may exist at a time, so it must be destroyed for a later test to create its
  // own.
  platform::WindowDestroy(w);
}

}  // namespace
