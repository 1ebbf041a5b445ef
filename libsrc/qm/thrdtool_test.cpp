// The worker thread's command channel and the thin wrappers over the
// platform's events, semaphores and mutexes.
#include "qm/thrdtool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Echoes each command plus 100; command 0 replies and ends the thread.
class EchoWorker : public WorkerThread {
 public:
  ~EchoWorker() override {
    // Command 0 makes the body return. Without it the body would sit in commandEvent.Wait and the
    // join in WorkerThreadDestroy would not finish.
    if (WorkerThreadIsRunning(this)) WorkerThreadCall(this, 0, false);
    WorkerThreadDestroy(this);
  }
  void ThreadBody() override {
    for (;;) {
      commandEvent.Wait();
      // Read before replying, because WorkerThreadReply sets the command back to -1.
      int32_t c = command.load();
      // Stored before the reply, so a test can read it as soon as its call returns.
      seenPriority = platform::ThreadGetPriority();
      WorkerThreadReply(this, c + 100);
      if (c == 0) return;
    }
  }
  std::atomic<int> seenPriority{-99};
};

TEST(WorkerThreadTest, CallsAreAnsweredInOrder) {
  EchoWorker w;
  EXPECT_EQ(WorkerThreadCall(&w, 5, false), E_FAIL) << "not started";
  ASSERT_TRUE(WorkerThreadStart(&w));
  EXPECT_TRUE(WorkerThreadIsRunning(&w));
  EXPECT_EQ(WorkerThreadExitCode(&w), STILL_ACTIVE);
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(WorkerThreadCall(&w, i, false), i + 100);
  // Can be checked without waiting, since the worker clears the command and its event before it
  // wakes the caller.
  EXPECT_EQ(w.command.load(), -1) << "the reply clears the command";
  EXPECT_FALSE(w.commandEvent.IsSet());
}

TEST(WorkerThreadTest, SecondStartLeavesTheRunningWorker) {
  EchoWorker w;
  ASSERT_TRUE(WorkerThreadStart(&w));
  EXPECT_FALSE(WorkerThreadStart(&w));
  EXPECT_EQ(WorkerThreadCall(&w, 1, false), 101);
}

TEST(WorkerThreadTest, EndedWorkerFailsAtOnceAndCanRestart) {
  EchoWorker w;
  ASSERT_TRUE(WorkerThreadStart(&w));
  EXPECT_EQ(WorkerThreadCall(&w, 0, false), 100);
  // The answer 100 arrives while the thread may still be on its way out, so the test joins it
  // before expecting it not to run.
  EXPECT_TRUE(WorkerThreadWaitExit(&w, 10000));
  EXPECT_FALSE(WorkerThreadIsRunning(&w));
  EXPECT_EQ(WorkerThreadCall(&w, 3, false), E_FAIL);
  ASSERT_TRUE(WorkerThreadStart(&w));
  EXPECT_EQ(WorkerThreadCall(&w, 3, false), 103);
}

TEST(WorkerThreadTest, BoostRaisesTheWorkerOnlyForTheCall) {
  EchoWorker w;
  ASSERT_TRUE(WorkerThreadStart(&w));
  // The caller is now at 2 and the worker at 0, so a boosted call raises the worker to 2; without
  // boost it stays at 0.
  platform::ThreadSetPriority(2);
  EXPECT_EQ(WorkerThreadCall(&w, 1, true), 101);
  EXPECT_EQ(w.seenPriority.load(), 2);
  EXPECT_EQ(w.thread.GetPriority(), 0) << "restored after the reply";
  EXPECT_EQ(WorkerThreadCall(&w, 1, false), 101);
  EXPECT_EQ(w.seenPriority.load(), 0);
  // Puts this thread's priority back, so the tests that follow start from 0.
  platform::ThreadSetPriority(0);
}

// A worker whose body ends without replying must not hold its caller.
class SilentWorker : public WorkerThread {
 public:
  // Sends no command, so the join can end only if the body has already been given one, as the test
  // does.
  ~SilentWorker() override { WorkerThreadDestroy(this); }
  void ThreadBody() override { commandEvent.Wait(); }
};

TEST(WorkerThreadTest, WorkerEndingWithoutReplyGivesFail) {
  SilentWorker w;
  ASSERT_TRUE(WorkerThreadStart(&w));
  // The call polls every 50 ms until it sees the thread ended; the last zero wait finds no signal,
  // so the result stays E_FAIL.
  EXPECT_EQ(WorkerThreadCall(&w, 7, false), E_FAIL);
}

TEST(WorkerThreadTest, CallersFromSeveralThreadsAreSerialised) {
  EchoWorker w;
  ASSERT_TRUE(WorkerThreadStart(&w));
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&, t] {
      // Every command is distinct and none is 0, which would end the worker. Thread 2 with i = 7
      // sends 2007 and expects 2107, so an answer meant for another caller shows up as wrong.
      for (int i = 1; i <= 50; ++i)
        if (WorkerThreadCall(&w, t * 1000 + i, false) != t * 1000 + i + 100) ++wrong;
    });
  for (auto& c : callers) c.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(ThreadWrappers, EventsSemaphoresAndMutexes) {
  ThreadEvent e;
  ASSERT_TRUE(ThreadEventInit(&e, false));
  EXPECT_FALSE(ThreadEventWait(&e, 0)) << "starts clear";
  ThreadEventSet(&e);
  EXPECT_TRUE(ThreadEventWait(&e, 0));
  ThreadEventDestroy(&e);
  EXPECT_FALSE(ThreadEventWait(&e, 0)) << "no handle, no signal";

  ThreadSemaphore s;
  EXPECT_FALSE(ThreadSemaphoreInit(&s, 3, 2));
  ASSERT_TRUE(ThreadSemaphoreInit(&s, 0, 2));
  int32_t previous = -1;
  EXPECT_TRUE(ThreadSemaphoreRelease(&s, 2, &previous));
  EXPECT_EQ(previous, 0);
  // The release of 2 has filled the count to its maximum of 2, so one more is refused.
  EXPECT_FALSE(ThreadSemaphoreRelease(&s, 1, &previous));
  EXPECT_TRUE(ThreadSemaphoreWait(&s, 0));

  ThreadMutex m;
  ASSERT_TRUE(ThreadMutexInit(&m, true));
  std::thread other([&] { EXPECT_FALSE(ThreadMutexRelease(&m)); });
  other.join();
  EXPECT_TRUE(ThreadMutexRelease(&m));
  // The mutex was owned once, and the release above gave that ownership up.
  EXPECT_FALSE(ThreadMutexRelease(&m));

  CriticalSection cs;
  CritSectInit(&cs);
  CritSectEnter(&cs);
  CritSectEnter(&cs);  // recursive, as the system's sections are
  CritSectLeave(&cs);
  CritSectLeave(&cs);
  CritSectDelete(&cs);
}

}  // namespace
