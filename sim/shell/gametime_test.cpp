/*
 * Drives the game clock and the callback scheduler by hand and checks their results. The fixture
 * replaces the library's clock with g_now, so a test moves time either through Frame, which goes
 * through the normal update, or through GameTimeSet, which jumps to a given second. Scheduled
 * callbacks append the integer carried in their data pointer to g_calls, and the scheduler tests
 * compare that list after calling SchedRunDue themselves.
 */
#include "shell/gametime.h"

#include <gtest/gtest.h>

#include <vector>

#include "qm/qmtimer.h"

namespace {

uint32_t g_now = 0;
uint32_t FakeClock() { return g_now; }

class GameTime : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    TimerSetShellClock(FakeClock);
    g_gameClock = GameClock{};
    SchedFree();
    GameTimeInit();
    GameTimeReset();
  }
  void TearDown() override {
    SchedFree();
    TimerSetShellClock(nullptr);
    TimerTerm();
  }
  // One frame of `ms` milliseconds.
  void Frame(int ms) {
    g_now += ms;
    GameTimeUpdate();
  }
};

TEST_F(GameTime, StepsAreLimitedPausedAndRepeatedWhenTheClockGoesBack) {
  // 500 ms is a real step of 0.5 s, but the game step is cut to a sixth of a second and the time
  // advances by the cut step.
  Frame(500);
  EXPECT_EQ(g_gameClock.step, 0.1666666666666666);
  EXPECT_EQ(g_gameClock.realStep, 0.5);
  EXPECT_EQ(g_gameClock.time, 0.1666666666666666);
  Frame(40);
  EXPECT_DOUBLE_EQ(g_gameClock.step, 0.04);
  // A reading lower than the previous one repeats the previous step.
  g_now -= 100;
  GameTimeUpdate();
  EXPECT_DOUBLE_EQ(g_gameClock.step, 0.04);
  EXPECT_EQ(GameTimePauseToggle(), 0x001);
  double before = g_gameClock.time;
  Frame(40);
  EXPECT_EQ(g_gameClock.time, before);
  EXPECT_EQ(g_gameClock.step, 0.0);
  EXPECT_DOUBLE_EQ(g_gameClock.realStep, 0.04);
  EXPECT_EQ(GameTimePauseToggle(), 0x100);
  // The paused update and the one with the clock set back count too: 2 + 1 + 1 = 4.
  EXPECT_EQ(g_gameClock.frames, 4);
}

std::vector<int> g_calls;
void Record(void* data) { g_calls.push_back(static_cast<int>(reinterpret_cast<intptr_t>(data))); }
void* Tag(int n) { return reinterpret_cast<void*>(static_cast<intptr_t>(n)); }

void Periodic(void* data) {
  g_calls.push_back(static_cast<int>(reinterpret_cast<intptr_t>(data)));
  // The delay counts from the due time of the running item, not from the target time: a jump to
  // 3.5 gives runs at 0, 1, 2 and 3.
  SchedAfter(Periodic, data, 1.0);
}

TEST_F(GameTime, DueCallbacksRunInTimeOrderAndPeriodicWorkDoesNotDrift) {
  g_calls.clear();
  SchedAt(Record, Tag(3), 0.3);
  SchedAt(Record, Tag(1), 0.1);
  SchedAt(Record, Tag(2), 0.1);
  SchedAt(Record, Tag(9), 5.0);
  SchedAt(Periodic, Tag(7), 0.0);
  SchedFrameAdd(Record, Tag(100));
  SchedFrameAdd(Record, Tag(200));
  GameTimeSet(3.5);
  SchedRunDue();
  // The periodic one ran at 0, 1, 2 and 3; the two at 0.1 both ran; per-frame newest first.
  EXPECT_EQ(g_calls, (std::vector<int>{7, 1, 2, 3, 7, 7, 7, 200, 100}));
  EXPECT_EQ(SchedTime(), 3.5);
  // Left over are tag 9, due at 5.0, and the periodic item, due at 4.0.
  EXPECT_EQ(SchedCount(), 2);
  // No time has passed: nothing at all runs, the per-frame list included.
  g_calls.clear();
  SchedRunDue();
  EXPECT_TRUE(g_calls.empty());
  SchedFrameRemove(Record, Tag(200));
  GameTimeSet(4.0);
  SchedRunDue();
  EXPECT_EQ(g_calls, (std::vector<int>{7, 100}));
}

TEST_F(GameTime, APairIsScheduledOnceAndCancelledByPairOrByData) {
  g_calls.clear();
  SchedAt(Record, Tag(1), 2.0);
  // Adding the same pair again moves its due time: the item runs by 1.0, which the first due time
  // of 2.0 would not allow.
  SchedAt(Record, Tag(1), 0.5);
  EXPECT_EQ(SchedCount(), 1);
  SchedAt(Periodic, Tag(2), 0.2);
  SchedAt(Record, Tag(2), 0.3);
  SchedAt(Record, Tag(3), 0.1);
  EXPECT_FALSE(SchedCancel(Record, Tag(4)));
  EXPECT_TRUE(SchedCancel(Record, Tag(3)));
  SchedCancelData(Tag(2));
  EXPECT_EQ(SchedCount(), 1);
  GameTimeSet(1.0);
  SchedRunDue();
  EXPECT_EQ(g_calls, (std::vector<int>{1}));
}

TEST_F(GameTime, TheHeapGrowsWhenItsTopReachesTheCapacity) {
  std::vector<int> data(2047);
  // Due times fall from 2046 to 1, so each new item is earlier than those before it; the distinct
  // addresses keep the pairs from merging.
  for (int i = 0; i < 2046; ++i) SchedAt(Record, &data[i], 2046 - i);
  EXPECT_EQ(SchedCapacity(), 2048);
  SchedAt(Record, &data[2046], 0.5);
  EXPECT_EQ(SchedCapacity(), 4096);
  EXPECT_EQ(SchedCount(), 2047);
  g_calls.clear();
  GameTimeSet(1.0);
  SchedRunDue();
  EXPECT_EQ(SchedCount(), 2045);  // the items due at 0.5 and 1
}

}  // namespace
