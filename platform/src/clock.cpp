// Milliseconds, calendar time and sleeping; the virtual clock of headless runs.
#include "platform/clock.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

#include "core.h"

namespace platform {
namespace {

// Serves time from either the steady clock or a counter that moves when the program sleeps or
// shows a frame. The state is shared by all threads under one lock, and the functions that use it
// call Configure first, so the environment is read at first use. With the virtual clock on, TimeMs
// returns the counter, SleepMs on the main thread adds to it without waiting, and
// VirtualClockFrame adds one step. LocalTime stays on the system's calendar clock in both modes.
struct ClockState {
  std::mutex lock;
  bool configured = false;
  bool virtualOn = false;
  uint32_t step = 0;
  uint32_t now = 0;  // virtual milliseconds
};

ClockState& State() {
  static ClockState state;
  return state;
}

const auto kStart = std::chrono::steady_clock::now();

// The caller must hold the lock. "16" turns the virtual clock on; "0", "60001" and "16ms" are
// reported and leave the real one running.
void Configure(ClockState& s) {
  if (s.configured) return;
  s.configured = true;
  s.virtualOn = false;
  s.now = 0;
  if (const char* v = internal::Env("PLATFORM_CLOCK_STEP_MS")) {
    char* end = nullptr;
    unsigned long step = std::strtoul(v, &end, 10);
    // strtoul accepts a minus sign and negates in unsigned arithmetic, so a negative text could
    // land inside the range; the first character is therefore checked too.
    if (end && *end == '\0' && step > 0 && step <= 60000 && v[0] != '-') {
      s.virtualOn = true;
      s.step = static_cast<uint32_t>(step);
    } else {
      std::fprintf(stderr, "platform: PLATFORM_CLOCK_STEP_MS=\"%s\" is not a step of 1..60000 ms; using the real clock\n", v);
    }
  }
}

}  // namespace

using internal::OnMainThread;

uint32_t TimeMs() {
  {
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Configure(s);
    if (s.virtualOn) return s.now;
  }
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kStart).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(ms));  // wraps at 2^32
}

void SleepMs(uint32_t ms) {
  {
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    Configure(s);
    // Only the main thread moves the virtual clock: a worker that sleeps in a
    // loop would otherwise spin and run time forward on its own.
    if (s.virtualOn && OnMainThread()) {
      s.now += ms;
      return;
    }
  }
  // The scope above has ended, so other threads can read the clock during a real sleep.
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

CalendarTime LocalTime() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  CalendarTime c{};
  c.year = tm.tm_year + 1900;
  c.month = tm.tm_mon + 1;
  c.day = tm.tm_mday;
  c.dayOfWeek = tm.tm_wday;
  c.hour = tm.tm_hour;
  c.minute = tm.tm_min;
  c.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // no leap second
  // Taken from the same reading as the seconds, so the two cannot straddle a tick.
  c.millisecond = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return c;
}

bool VirtualClockActive() {
  ClockState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  Configure(s);
  return s.virtualOn;
}

void VirtualClockFrame() {
  ClockState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  Configure(s);
  if (s.virtualOn) s.now += s.step;
}

namespace internal {

// On Linux the main thread's thread id equals the process id.
bool OnMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

uint32_t VirtualClockStep() {
  ClockState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  Configure(s);
  return s.virtualOn ? s.step : 0;
}

// Reads the environment again at once and puts virtual time back to 0. The real clock's starting
// point stays.
void ResetClock() {
  ClockState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.configured = false;
  Configure(s);
}

}  // namespace internal
}  // namespace platform
