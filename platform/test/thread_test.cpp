// Events, semaphores, owned mutexes, threads and periodic timers. Waits that
// must succeed use generous bounds; nothing depends on how fast a thread runs.
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/internal.h"

namespace {

using platform::Event;
using platform::kWaitForever;

constexpr uint32_t kLong = 10000;  // a bound that is never reached when all is well

// The first constructor argument picks manual reset; with false, the wait that succeeds also
// clears the event. A bound of 0 makes Wait a poll, so one thread can check each state in turn.
TEST(ThreadEvent, AutomaticResetWakesOneWaiterAndClears) {
  Event e(false);
  EXPECT_FALSE(e.Wait(0));
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.Wait(0)) << "an automatic event clears when taken";
}

TEST(ThreadEvent, ManualResetStaysSetUntilReset) {
  Event e(true);
  e.Set();
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(0));
  e.Reset();
  EXPECT_FALSE(e.Wait(0));
  // The second argument is the initial state, so this event is set without a call to Set.
  Event started(true, true);
  EXPECT_TRUE(started.IsSet());
}

TEST(ThreadEvent, SetFromAnotherThreadWakesWaiter) {
  Event e(false);
  // Either order passes: if Set runs before the wait begins, the event stays set until that wait
  // takes it.
  std::thread t([&] { e.Set(); });
  EXPECT_TRUE(e.Wait(kWaitForever));
  t.join();
}

TEST(ThreadEvent, WaitAnyReportsTheEventThatWasSet) {
  Event a(false), b(true);
  Event* both[2] = {&a, &b};
  EXPECT_EQ(platform::WaitAny(both, 2, 0), -1);
  std::thread t([&] { b.Set(); });
  EXPECT_EQ(platform::WaitAny(both, 2, kLong), 1);
  t.join();
  a.Set();
  // Both events are set now. The first call takes a and clears it, as it is automatic, which
  // leaves b for the second call.
  EXPECT_EQ(platform::WaitAny(both, 2, 0), 0) << "set events are taken in index order";
  EXPECT_EQ(platform::WaitAny(both, 2, 0), 1) << "the manual event stays set";
}

TEST(ThreadSemaphore, CountsAndRefusesPastMaximum) {
  // Starts at 1 with a maximum of 2. The first Release makes it 2; the second would make 3, so it
  // is refused and the count stays 2, yet previous is still filled in. Two polls then drain it and
  // the third fails.
  platform::Semaphore s(1, 2);
  int32_t previous = -1;
  EXPECT_TRUE(s.Release(1, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(s.Release(1, &previous)) << "would pass the maximum";
  EXPECT_EQ(previous, 2);
  EXPECT_TRUE(s.Wait(0));
  EXPECT_TRUE(s.Wait(0));
  EXPECT_FALSE(s.Wait(0));
  std::thread t([&] { s.Release(1); });
  EXPECT_TRUE(s.Wait(kLong));
  t.join();
}

TEST(ThreadOwnedMutex, RecursiveForOwnerRefusedToOthers) {
  // Passing true makes the constructing thread the owner at once. The wait below adds a second
  // level, so two releases succeed and a third is refused.
  platform::OwnedMutex m(true);
  EXPECT_TRUE(m.Wait(0));  // recursive
  std::atomic<int> stage{0};
  std::thread t([&] {
    EXPECT_FALSE(m.Release()) << "not the owner";
    EXPECT_FALSE(m.Wait(0));
    // Raised only after both refusals: the main thread keeps its two levels until it sees this,
    // else the poll above could succeed.
    stage = 1;
    EXPECT_TRUE(m.Wait(kLong));
    EXPECT_TRUE(m.Release());
  });
  while (stage.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(m.Release());
  EXPECT_TRUE(m.Release());
  // The mutex is now free or held by the other thread; in both cases this thread no longer owns
  // it.
  EXPECT_FALSE(m.Release());
  t.join();
}

TEST(ThreadThread, RunsJoinsAndCarriesItsPriority) {
  platform::Thread t;
  // Holds the body back until the checks and SetPriority below are done, so the priority it reads
  // is the new one.
  Event go(true);
  std::atomic<int> seen{-99};
  ASSERT_TRUE(t.Start([&] {
    go.Wait();
    seen = platform::ThreadGetPriority();
  }));
  EXPECT_FALSE(t.Start([] {})) << "already started";
  EXPECT_TRUE(t.Running());
  t.SetPriority(2);
  go.Set();
  EXPECT_TRUE(t.Join(kLong));
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(seen.load(), 2);
  platform::ThreadSetPriority(1);
  EXPECT_EQ(platform::ThreadGetPriority(), 1);
  // Later tests run on this same thread and should not inherit priority 1.
  platform::ThreadSetPriority(0);
}

TEST(ThreadThread, JoinTimesOutWhileBodyRuns) {
  platform::Thread t;
  Event release(true);
  ASSERT_TRUE(t.Start([&] { release.Wait(); }));
  // The body cannot end before release is set, so this join must time out however the threads are
  // scheduled. The thread can still be joined afterwards.
  EXPECT_FALSE(t.Join(1));
  release.Set();
  EXPECT_TRUE(t.Join(kLong));
}

TEST(ThreadPeriodicTimer, CallsWithItsIdUntilStopped) {
  platform::PeriodicTimer timer;
  std::atomic<int> calls{0};
  std::atomic<uint32_t> id{0};
  Event third(true);
  ASSERT_TRUE(timer.Start(1, [&](uint32_t i) {
    // Stored before the count goes up, so the id is in place once the third call wakes the test.
    id = i;
    if (++calls == 3) third.Set();
  }, 7));
  EXPECT_FALSE(timer.Start(1, [](uint32_t) {}, 8));
  EXPECT_TRUE(third.Wait(kLong));
  timer.Stop();
  // Sampled after Stop, since more calls may have run between the third one and the stop.
  int after = calls.load();
  EXPECT_EQ(id.load(), 7u);
  EXPECT_FALSE(timer.Active());
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(calls.load(), after) << "no call after Stop returned";
}

TEST(ThreadPeriodicTimer, CallbackMayStopItsOwnTimer) {
  auto timer = std::make_unique<platform::PeriodicTimer>();
  Event stopped(true);
  platform::PeriodicTimer* raw = timer.get();
  ASSERT_TRUE(raw->Start(1, [&](uint32_t) {
    // This runs on the timer's own thread, so a Stop that waited for the callback to finish would
    // wait for itself.
    raw->Stop();
    stopped.Set();
  }, 1));
  EXPECT_TRUE(stopped.Wait(kLong));
  timer.reset();  // the timer's thread keeps what it needs
}

TEST(ThreadPeriodicTimer, CallbackThatStopsBeforeStartReturnsLeavesNoThreadBehind) {
  // The creating thread is slow: the first callback runs and stops the timer
  // before Start has returned. Destroying the timer must not meet a running,
  // unjoined thread (which ends the process).
  platform::internal::SetTimerStartDelayForTests(5);
  for (int round = 0; round < 3; ++round) {
    auto timer = std::make_unique<platform::PeriodicTimer>();
    platform::PeriodicTimer* raw = timer.get();
    // Static, so the callback needs no capture for it and it outlives each round; it must
    // therefore be zeroed before every Start.
    static std::atomic<int> stops{0};
    stops = 0;
    ASSERT_TRUE(raw->Start(1, [raw](uint32_t) {
      raw->Stop();
      ++stops;
    }, 1));
    for (int i = 0; i < 10000 && stops == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(stops.load(), 1);
    EXPECT_FALSE(raw->Active());
    timer.reset();
  }
  // The delay is not tied to one timer, so it is put back for whatever runs next.
  platform::internal::SetTimerStartDelayForTests(0);
}

}  // namespace
