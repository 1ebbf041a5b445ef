/*
 * Checks force feedback without a real device. An input script makes joysticks exist, one harness
 * variable decides which of them have force, and another names a text file in which the haptic
 * calls are written down. The tests set the variables, open a joystick, open its haptic side and
 * make calls. They then judge the return values and, in the longest test, the whole record file.
 * Variables must be set before a joystick is opened, because setting one resets the platform.
 */
#include "platform/haptic.h"

#include "fixture.h"
#include "platform/joystick.h"

namespace {

using platform_test::PlatformTest;

// Adds two variables that the shared fixture does not clear, so both SetUp and TearDown unset them
// here.
class HapticTest : public PlatformTest {
 protected:
  void SetUp() override {
    // Has to run first: it creates the temporary directory that WriteFile and Path rely on.
    PlatformTest::SetUp();
    unsetenv("PLATFORM_JOYSTICK_FORCE");
    unsetenv("PLATFORM_HAPTIC_RECORD");
    // Naming joystick 1 is enough to make indexes 0 and 1 both openable.
    WriteFile("input.txt", "0 joystick 1 button 0 down\n");
    SetEnv("PLATFORM_INPUT_SCRIPT", Path("input.txt"));
  }
  void TearDown() override {
    // The joystick is closed before the base class resets the platform, and also when an ASSERT
    // has ended the test early.
    if (joystick_) platform::JoystickClose(joystick_);
    unsetenv("PLATFORM_JOYSTICK_FORCE");
    unsetenv("PLATFORM_HAPTIC_RECORD");
    PlatformTest::TearDown();
  }
  platform::Joystick* joystick_ = nullptr;
};

TEST_F(HapticTest, WithoutTheHarnessVariableNoJoystickHasForce) {
  SetEnv("PLATFORM_HAPTIC_RECORD", Path("record.txt"));
  joystick_ = platform::JoystickOpen(0);
  ASSERT_NE(joystick_, nullptr);
  EXPECT_FALSE(platform::HapticSupported(joystick_));
  EXPECT_EQ(platform::HapticOpen(joystick_), nullptr);
  EXPECT_EQ(platform::HapticCreate(nullptr, platform::HapticEffect{}), -1);
  // Naming a record file does not create it: no haptic device was opened, so nothing was written.
  EXPECT_FALSE(std::filesystem::exists(Path("record.txt")));
}

TEST_F(HapticTest, EveryCallIsRecordedWithTheValuesReceived) {
  // The value "1" gives force to joystick index 1, so index 0 is still refused.
  SetEnv("PLATFORM_JOYSTICK_FORCE", "1");
  SetEnv("PLATFORM_HAPTIC_RECORD", Path("record.txt"));
  platform::Joystick* first = platform::JoystickOpen(0);
  EXPECT_FALSE(platform::HapticSupported(first));
  platform::JoystickClose(first);
  joystick_ = platform::JoystickOpen(1);
  ASSERT_TRUE(platform::HapticSupported(joystick_));
  platform::Haptic* h = platform::HapticOpen(joystick_);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(platform::HapticSetGain(h, 12000));  // brought into range
  EXPECT_TRUE(platform::HapticSetAutocenter(h, false));

  platform::HapticEffect jolt;
  jolt.duration = 200;
  // Out-of-range values are normalised in the record: -9000 becomes 27000, which is -9000 + 36000,
  // and the level 20000 below is cut to 10000.
  jolt.direction = -9000;
  jolt.level = 20000;
  const int a = platform::HapticCreate(h, jolt);
  platform::HapticEffect spring;
  spring.kind = platform::HapticKind::Spring;
  // In each recorded axis group the second number is the positive coefficient, the third the
  // negative one and the last the dead band, hence x=0,3000,... and y=0,0,-4000,...,100.
  spring.axes[0].positiveCoefficient = 3000;
  spring.axes[1].negativeCoefficient = -4000;
  spring.axes[1].deadBand = 100;
  const int b = platform::HapticCreate(h, spring);
  platform::HapticEffect buzz;
  buzz.kind = platform::HapticKind::Sine;
  buzz.magnitude = 5000;
  buzz.period = 50;
  buzz.gain = 8000;
  const int c = platform::HapticCreate(h, buzz);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 2);

  EXPECT_TRUE(platform::HapticRun(h, b, platform::kHapticInfinite));
  spring.axes[0].positiveCoefficient = 6000;
  EXPECT_TRUE(platform::HapticUpdate(h, b, spring));  // in place, still running
  bool playing = false;
  EXPECT_TRUE(platform::HapticStatus(h, b, &playing));
  EXPECT_TRUE(playing);
  EXPECT_TRUE(platform::HapticRun(h, a, 1));
  EXPECT_TRUE(platform::HapticStop(h, b));
  EXPECT_TRUE(platform::HapticStatus(h, b, &playing));
  EXPECT_FALSE(playing);
  platform::HapticDestroy(h, c);
  EXPECT_FALSE(platform::HapticStatus(h, c, &playing));
  EXPECT_FALSE(platform::HapticRun(h, c, 1));
  // 99 was never handed out. Like the two calls on the destroyed effect before it, this leaves no
  // line in the record.
  EXPECT_FALSE(platform::HapticRun(h, 99, 1));
  platform::HapticClose(h);  // releases what is left

  // Read after HapticClose, so it includes the release of effects 0 and 1, in id order, ahead of
  // the close line.
  EXPECT_EQ(ReadFile(Path("record.txt")),
            "open 1\n"
            "gain 10000\n"
            "autocenter 0\n"
            "create 0 constant duration=200 gain=10000 direction=27000 level=10000\n"
            "create 1 spring duration=infinite gain=10000 direction=0 "
            "x=0,3000,0,10000,10000,0 y=0,0,-4000,10000,10000,100\n"
            "create 2 sine duration=infinite gain=8000 direction=0 magnitude=5000 offset=0 phase=0 period=50\n"
            "run 1 infinite\n"
            "update 1 spring duration=infinite gain=10000 direction=0 "
            "x=0,6000,0,10000,10000,0 y=0,0,-4000,10000,10000,100\n"
            "run 0 1\n"
            "stop 1\n"
            "destroy 2\n"
            "destroy 0\n"
            "destroy 1\n"
            "close 1\n");
}

TEST_F(HapticTest, DestroyAllFreesEveryId) {
  SetEnv("PLATFORM_JOYSTICK_FORCE", "all");
  joystick_ = platform::JoystickOpen(0);
  platform::Haptic* h = platform::HapticOpen(joystick_);
  ASSERT_NE(h, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(platform::HapticCreate(h, platform::HapticEffect{}), i);
  platform::HapticDestroyAll(h);
  // Starts as true to show that a failed status call still writes false.
  bool playing = true;
  EXPECT_FALSE(platform::HapticStatus(h, 1, &playing));
  EXPECT_FALSE(playing);
  // Ids start again at 0 once all effects are gone.
  EXPECT_EQ(platform::HapticCreate(h, platform::HapticEffect{}), 0);
  platform::HapticClose(h);
}

}  // namespace
