/*
 * Tests the clock in its two modes. With a valid PLATFORM_CLOCK_STEP_MS time is virtual and moves
 * only by presented frames and main-thread sleeps; with any of the bad values tried here the real
 * clock runs. A last test checks the ranges of the calendar fields.
 */
#include <thread>

#include "fixture.h"
#include "platform/clock.h"
#include "platform/display.h"

namespace {

using platform_test::PlatformTest;
using ClockTest = PlatformTest;

TEST_F(ClockTest, VirtualClockAdvancesExactlyByTheStepPerFrameAndBySleeps) {
  SetEnv("PLATFORM_CLOCK_STEP_MS", "20");
  ASSERT_TRUE(platform::VirtualClockActive());
  platform::Surface* s = platform::SurfaceCreate(4, 4, platform::PixelFormat::Rgb565);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(platform::TimeMs(), 0u);
  EXPECT_EQ(platform::TimeMs(), 0u);  // no frame, no time
  for (uint32_t frame = 1; frame <= 5; ++frame) {
    platform::Present(nullptr, s);
    EXPECT_EQ(platform::TimeMs(), 20u * frame);
  }
  platform::SleepMs(7);
  // Five frames of 20 ms and the sleep give 5 * 20 + 7 = 107. A sleep is no frame, so the count
  // below stays at 5.
  EXPECT_EQ(platform::TimeMs(), 107u);
  EXPECT_EQ(platform::PresentedFrames(), 5u);
  platform::SurfaceDestroy(s);
}

TEST_F(ClockTest, SleepOnAWorkerThreadLeavesTheVirtualClockAlone) {
  SetEnv("PLATFORM_CLOCK_STEP_MS", "10");
  std::thread worker([] { platform::SleepMs(5); });
  // Joined before the clock is read, so the worker's sleep is over by then.
  worker.join();
  EXPECT_EQ(platform::TimeMs(), 0u);
}

TEST_F(ClockTest, WithoutAValidStepTheRealClockRuns) {
  for (const char* bad : {"", "0", "-5", "abc", "10ms"}) {
    SCOPED_TRACE(bad);
    SetEnv("PLATFORM_CLOCK_STEP_MS", bad);
    EXPECT_FALSE(platform::VirtualClockActive());
    uint32_t before = platform::TimeMs();
    platform::SleepMs(2);
    // The unsigned difference stays right even if the 32-bit count wraps between the two readings.
    EXPECT_GE(static_cast<uint32_t>(platform::TimeMs() - before), 2u);
  }
}

TEST(LocalTime, FieldsAreInTheirRanges) {
  platform::CalendarTime t = platform::LocalTime();
  EXPECT_GE(t.year, 2000);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12);
  EXPECT_TRUE(t.day >= 1 && t.day <= 31);
  EXPECT_TRUE(t.dayOfWeek >= 0 && t.dayOfWeek <= 6);
  EXPECT_TRUE(t.hour >= 0 && t.hour <= 23);
  EXPECT_TRUE(t.minute >= 0 && t.minute <= 59);
  EXPECT_TRUE(t.second >= 0 && t.second <= 59);
  EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999);
}

}  // namespace
