// Time: milliseconds since start, calendar time, sleeping.
#pragma once
#include <cstdint>

namespace platform {

// Milliseconds since the process started, wrapping at 2^32 as a 32-bit
// millisecond counter does. Under the virtual clock (headless runs with
// PLATFORM_CLOCK_STEP_MS) it advances only by the step per presented frame and
// by the time slept.
uint32_t TimeMs();

// Sleeps at least `ms` milliseconds (under the virtual clock: advances it, no wait).
void SleepMs(uint32_t ms);

struct CalendarTime {
  int year, month, day;        // month 1..12, day 1..31
  int dayOfWeek;               // 0 Sunday
  int hour, minute, second, millisecond;
};
CalendarTime LocalTime();

bool VirtualClockActive();
// Called by the display present path once per frame.
void VirtualClockFrame();

}  // namespace platform
