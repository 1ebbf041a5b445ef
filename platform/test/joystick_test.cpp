/*
 * Plays joystick input from a script and checks what a program reading the joystick sees. A script
 * line starts with a frame number, and presenting a surface moves the platform on by one frame, so
 * the tests step through time by calling Frame. UseScript comes first, then JoystickOpen, then
 * JoystickAcquire, and only after that do reads succeed.
 */
#include "platform/joystick.h"

#include <utility>

#include "fixture.h"
#include "platform/display.h"

namespace {

using platform::JoystickResult;
using platform_test::PlatformTest;

class JoystickTest : public PlatformTest {
 protected:
  // Releases what the test still holds while the platform state it came from exists; the base
  // class resets that state afterwards.
  void TearDown() override {
    if (joystick_) platform::JoystickClose(joystick_);
    if (surface_) platform::SurfaceDestroy(surface_);
    PlatformTest::TearDown();
  }
  // The file is written before the variable is set, since SetEnv resets the platform. Call it
  // before opening a joystick or presenting a frame.
  void UseScript(const std::string& text) {
    WriteFile("input.txt", text);
    SetEnv("PLATFORM_INPUT_SCRIPT", Path("input.txt"));
  }
  // Ends one frame. The small surface is made on first use and kept, because only the act of
  // presenting matters, not the picture.
  void Frame() {
    if (!surface_) surface_ = platform::SurfaceCreate(2, 2, platform::PixelFormat::Rgb565);
    platform::Present(nullptr, surface_);
  }
  platform::Joystick* joystick_ = nullptr;
  platform::Surface* surface_ = nullptr;
};

TEST_F(JoystickTest, NoScriptMeansNoJoystick) {
  EXPECT_TRUE(platform::JoystickList().empty());
  EXPECT_EQ(platform::JoystickOpen(0), nullptr);
}

// The highest index named is 1, so there are two joysticks, 0 and 1, although no line mentions 0.
// Index 2 is the first that cannot be opened.
TEST_F(JoystickTest, ScriptNamesJoysticksUpToTheHighestIndex) {
  UseScript("0 joystick 1 button 0 down\n");
  auto list = platform::JoystickList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].axes, 6);
  EXPECT_EQ(list[1].hats, 2);
  EXPECT_EQ(list[1].buttons, 32);
  EXPECT_EQ(platform::JoystickOpen(2), nullptr);
}

// Counts from 0 to 2 are taken as given. Values outside that range, such as 3 and -1, or with
// trailing characters, such as 1x, give the default of 2.
TEST_F(JoystickTest, TheHarnessSetsTheHatCountAndFallsBackOnNonsense) {
  UseScript("0 joystick 0 button 0 down\n");
  for (auto [value, hats] : {std::pair<const char*, int>{"0", 0}, {"1", 1}, {"2", 2}, {"3", 2}, {"-1", 2},
                             {"", 2}, {"1x", 2}}) {
    SetEnv("PLATFORM_JOYSTICK_HATS", value);
    auto list = platform::JoystickList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].hats, hats) << "PLATFORM_JOYSTICK_HATS=" << value;
  }
}

TEST_F(JoystickTest, ReadsFailUntilAcquiredThenFollowTheScriptByFrame) {
  UseScript("0 joystick 0 axis 0 -32768\n"
            "0 joystick 0 hat 1 9000\n"
            "2 joystick 0 button 31 down\n"
            "2 joystick 0 axis 5 1234\n"
            "3 joystick 0 hat 1 centre\n");
  joystick_ = platform::JoystickOpen(0);
  ASSERT_NE(joystick_, nullptr);
  platform::JoystickState s;
  // A marker value that shows whether the failed read writes to the state.
  s.axes[0] = 77;
  EXPECT_EQ(platform::JoystickRead(joystick_, s), JoystickResult::NotAcquired);
  EXPECT_EQ(s.axes[0], 77);  // untouched by the failed read
  ASSERT_TRUE(platform::JoystickAcquire(joystick_));
  ASSERT_EQ(platform::JoystickRead(joystick_, s), JoystickResult::Ok);
  // Lines for frame 0 are in force before anything has been presented; -32768 is also the lowest
  // axis value.
  EXPECT_EQ(s.axes[0], -32768);
  EXPECT_EQ(s.hats[1], 9000u);
  EXPECT_EQ(s.hats[0], platform::kJoystickHatCentred);
  EXPECT_FALSE(s.buttons[31]);
  // Two presents lead from frame 0 to frame 2, where button 31 and axis 5 change.
  Frame();
  Frame();
  ASSERT_EQ(platform::JoystickRead(joystick_, s), JoystickResult::Ok);
  EXPECT_TRUE(s.buttons[31]);
  EXPECT_EQ(s.axes[5], 1234);
  Frame();
  ASSERT_EQ(platform::JoystickRead(joystick_, s), JoystickResult::Ok);
  EXPECT_EQ(s.hats[1], platform::kJoystickHatCentred);
}

// The joystick is away from frame 1 until frame 3. The first read after the loss says InputLost,
// and after a failed acquire reads say NotAcquired.
TEST_F(JoystickTest, UnpluggedJoystickLosesInputAndMustBeAcquiredAgain) {
  UseScript("1 joystick 0 unplug\n3 joystick 0 plug\n");
  joystick_ = platform::JoystickOpen(0);
  ASSERT_TRUE(platform::JoystickAcquire(joystick_));
  platform::JoystickState s;
  EXPECT_EQ(platform::JoystickRead(joystick_, s), JoystickResult::Ok);
  Frame();
  EXPECT_EQ(platform::JoystickRead(joystick_, s), JoystickResult::InputLost);
  EXPECT_FALSE(platform::JoystickAcquire(joystick_));
  EXPECT_EQ(platform::JoystickRead(joystick_, s), JoystickResult::NotAcquired);
  Frame();
  Frame();
  // Frame 3 has plugged it in again, but that alone does not restore the acquisition.
  EXPECT_EQ(platform::JoystickRead(joystick_, s), JoystickResult::NotAcquired);
  EXPECT_TRUE(platform::JoystickAcquire(joystick_));
  EXPECT_EQ(platform::JoystickRead(joystick_, s), JoystickResult::Ok);
}

TEST_F(JoystickTest, MalformedJoystickLinesAreReportedAndSkipped) {
  UseScript("0 joystick 8 button 0 down\n"
            "0 joystick 0 axis 6 0\n"
            "0 joystick 0 axis 0 40000\n"
            "0 joystick 0 hat 0 36000\n"
            "0 joystick 0 button 32 down\n"
            "0 joystick 0 button 1 pressed\n"
            "0 joystick 0 wiggle\n"
            "0 joystick 0 button 2 down\n");
  // Capturing starts after UseScript because the complaints are expected while JoystickList runs.
  testing::internal::CaptureStderr();
  auto list = platform::JoystickList();
  std::string err = testing::internal::GetCapturedStderr();
  // The refused line for joystick 8 does not raise the count: only joystick 0 is left.
  ASSERT_EQ(list.size(), 1u);
  for (int line = 1; line <= 7; ++line)
    EXPECT_NE(err.find("input.txt:" + std::to_string(line) + ":"), std::string::npos) << line;
  EXPECT_EQ(err.find("input.txt:8:"), std::string::npos);
  joystick_ = platform::JoystickOpen(0);
  ASSERT_TRUE(platform::JoystickAcquire(joystick_));
  platform::JoystickState s;
  ASSERT_EQ(platform::JoystickRead(joystick_, s), JoystickResult::Ok);
  EXPECT_TRUE(s.buttons[2]);
  EXPECT_FALSE(s.buttons[1]);
}

}  // namespace
