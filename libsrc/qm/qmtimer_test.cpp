// The recorded clock, the periodic timer slots and the debug-break watcher.
#include "qm/qmtimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "qm/reclink.h"

namespace {

uint32_t g_shellMs = 0;
uint32_t ShellClock() { return g_shellMs; }

// Records clock readings, or replaces them from a list.
class ClockRecorder : public IRecorderLink {
 public:
  int mode = kRecorderRecord;
  std::vector<int32_t> values;
  size_t next = 0;
  std::vector<std::string> types;
  int GetMode() override { return mode; }
  // Once the recorded values run out, a playback leaves the live reading untouched.
  int Stream(void* data, uint32_t size, const char* type) override {
    types.emplace_back(type);
    EXPECT_EQ(size, 4u);
    if (mode == kRecorderRecord) {
      int32_t v;
      std::memcpy(&v, data, 4);
      values.push_back(v);
    } else if (next < values.size()) {
      std::memcpy(data, &values[next++], 4);
    }
    return 0;
  }
};
// Null makes FindRec report no recorder, even though the finder is installed.
ClockRecorder* g_rec = nullptr;
IRecorderLink* FindRec() { return g_rec; }

// Holds one TimerInit reference during each test, which TearDown gives back. A test that drops
// this reference itself has to take it again before it ends.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TimerInit();
    previousClock_ = TimerSetShellClock(ShellClock);
    previousFinder_ = RecorderSetFinder(FindRec);
  }
  void TearDown() override {
    TimerTerm();
    TimerSetShellClock(previousClock_);
    RecorderSetFinder(previousFinder_);
    g_rec = nullptr;
  }
  TimerClockFn previousClock_ = nullptr;
  RecorderFinder previousFinder_ = nullptr;
};

TEST_F(TimerTest, ClockReadingsPassThroughTheRecorder) {
  ClockRecorder rec;
  g_rec = &rec;
  g_shellMs = 1234;
  EXPECT_EQ(TimerGetMsec(), 1234);
  g_shellMs = 1250;
  EXPECT_EQ(TimerGetMsec(), 1250);
  EXPECT_EQ(rec.values, (std::vector<int32_t>{1234, 1250}));
  EXPECT_EQ(rec.types, (std::vector<std::string>{"time_msec", "time_msec"}));

  // A playback returns the recorded values whatever the real clock says.
  rec.mode = kRecorderPlayback;
  g_shellMs = 999999;
  EXPECT_EQ(TimerGetMsec(), 1234);
  EXPECT_EQ(TimerGetMsec(), 1250);
}

TEST_F(TimerTest, NoShellNoRecorderGivesZero) {
  TimerSetShellClock(nullptr);
  EXPECT_EQ(TimerGetMsec(), 0);
}

// Callbacks run on a timer thread, hence the atomic counter behind the user pointer.
void Count(uint32_t, void* user) { ++*static_cast<std::atomic<int>*>(user); }

TEST_F(TimerTest, SlotsRunOutAfterSixteen) {
  ASSERT_TRUE(TimerPeriodicAvailable());
  std::atomic<int> calls{0};
  std::vector<int> slots;
  // The slots are only allocated, never started, so no callback runs in this test.
  for (int i = 0; i < kTimerSlots; ++i) slots.push_back(TimerAlloc(Count, &calls, 11932));
  for (int i = 0; i < kTimerSlots; ++i) EXPECT_EQ(slots[i], i);
  EXPECT_EQ(TimerAlloc(Count, &calls, 11932), -1) << "the 17th allocation";
  TimerFree(5);
  EXPECT_EQ(TimerAlloc(Count, &calls, 11932), 5) << "a freed slot is the first free one";
  // The list still names slots 0 to 15, and slot 5 was taken again above, so this frees the whole
  // table.
  for (int s : slots) TimerFree(s);
  EXPECT_EQ(TimerAlloc(nullptr, nullptr, 1), -1) << "a slot needs a callback";
}

TEST_F(TimerTest, RatesConvertToMilliseconds) {
  std::atomic<int> calls{0};
  int slot = TimerAlloc(Count, &calls, 1193181);  // one second of ticks
  ASSERT_GE(slot, 0);
  EXPECT_EQ(TimerPeriodMs(slot), 1000u);
  EXPECT_TRUE(TimerSetRateTicks(slot, 11932));
  EXPECT_EQ(TimerPeriodMs(slot), 10u);
  EXPECT_TRUE(TimerSetRateHz(slot, 60));
  // 1000 / 60 is 16.67, rounded down.
  EXPECT_EQ(TimerPeriodMs(slot), 16u);
  EXPECT_FALSE(TimerSetRateHz(slot, 0));
  EXPECT_TRUE(TimerSetRateMs(slot, 25));
  EXPECT_EQ(TimerPeriodMs(slot), 25u);
  TimerFree(slot);
  EXPECT_EQ(TimerPeriodMs(slot), 0u);
  EXPECT_FALSE(TimerStart(slot)) << "a free slot does not start";
}

// Shared by the test and the timer thread. The event lets the test wait for the third callback
// instead of sleeping for a guessed time.
struct Ticks {
  std::atomic<int> calls{0};
  std::atomic<uint32_t> id{0};
  platform::Event reached{true};
};
void Tick(uint32_t id, void* user) {
  Ticks* t = static_cast<Ticks*>(user);
  // Stored before the count goes up, so the identifier is in place when the third call wakes the
  // test.
  t->id = id;
  if (++t->calls == 3) t->reached.Set();
}

TEST_F(TimerTest, StartedSlotCallsBackWithItsIdUntilStopped) {
  Ticks ticks;
  // 1193 ticks round down to a stored period of 0, which the start turns into 1 ms.
  int slot = TimerAlloc(Tick, &ticks, 1193);  // 1 ms
  ASSERT_GE(slot, 0);
  EXPECT_EQ(TimerId(slot), -1);
  ASSERT_TRUE(TimerStart(slot));
  int32_t id = TimerId(slot);
  EXPECT_GT(id, 0);
  ASSERT_TRUE(ticks.reached.Wait(10000));
  EXPECT_EQ(ticks.id.load(), static_cast<uint32_t>(id));
  // A new rate restarts the timer under a new identifier.
  EXPECT_TRUE(TimerSetRateMs(slot, 2));
  EXPECT_NE(TimerId(slot), id);
  EXPECT_TRUE(TimerStop(slot));
  EXPECT_EQ(TimerId(slot), -1);
  // Read after the stop has returned: any later increase would mean that a callback outlived it.
  // The sleep below spans more than two of the 2 ms periods.
  int after = ticks.calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ticks.calls.load(), after);
  TimerFree(slot);
}

TEST_F(TimerTest, LastTermStopsRunningTimers) {
  Ticks ticks;
  // The count is now 2, with the fixture's own reference. The first TimerTerm leaves 1 and the
  // timer running; the second reaches 0 and stops it.
  TimerInit();  // a second user
  int slot = TimerAlloc(Tick, &ticks, 1193);
  ASSERT_TRUE(TimerStart(slot));
  TimerTerm();
  EXPECT_GT(TimerId(slot), 0) << "one user is left";
  TimerTerm();
  EXPECT_FALSE(TimerPeriodicAvailable());
  EXPECT_EQ(TimerAlloc(Tick, &ticks, 1193), -1);
  TimerInit();  // for TearDown
}

// Spins until `ready` holds, at most ten seconds of real time.
template <typename F>
bool Soon(F ready) {
  // The steady clock ignores changes to the system time. Running out of time returns false, so a
  // broken watcher fails the test instead of hanging it.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

std::atomic<int> g_breaks{0};
std::atomic<bool> g_breakDown{false}, g_stopDown{false};
// Stands in for a keyboard: the test presses the two keys by setting flags, which are atomic
// because the watcher thread reads them.
bool KeyDown(int vk) { return (vk == 0x7B && g_breakDown) || (vk == 0x7A && g_stopDown); }
void CountBreak() {
  ++g_breaks;
  // Releases the key from within the action. The watcher samples key states, so a key left down
  // would break again on the next pass and spoil the exact count of 1.
  g_breakDown = false;
}

TEST(DebugBreakKeys, BreakKeyBreaksStopKeyEnds) {
  g_breaks = 0;
  DebugKeyDownFn previousSource = DebugBreakSetKeySource(KeyDown);
  DebugBreakFn previousAction = DebugBreakSetAction(CountBreak);
  DebugBreakKeysStart(0x7B, 0x7A);  // F12, F11
  EXPECT_TRUE(DebugBreakKeysRunning());
  g_breakDown = true;
  EXPECT_TRUE(Soon([] { return g_breaks.load() > 0; }));
  g_stopDown = true;
  EXPECT_TRUE(Soon([] { return !DebugBreakKeysRunning(); }));
  // The stop key has already ended the loop; this joins the thread before the key source and the
  // action are put back.
  DebugBreakKeysStop();
  EXPECT_EQ(g_breaks.load(), 1);
  g_stopDown = false;
  DebugBreakSetKeySource(previousSource);
  DebugBreakSetAction(previousAction);
}

}  // namespace
