/*
 * Drives the scheduler on a fake clock that moves only when the scheduler sleeps or a test adds to
 * it, so due times and late ticks can be checked to the millisecond. Run and destroy callbacks
 * append names to a shared log, and most tests compare that log with the expected order. The
 * fixture starts each test with an empty pool and a clock near its 32-bit wrap. A last group
 * installs fake renderer hooks and checks the colour table calls.
 */
#include "0task/0task.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "platform/clock.h"

namespace {

uint32_t g_now = 0;
std::vector<uint32_t> g_sleeps;
std::vector<std::string> g_log;
uint32_t g_workMs = 0;  // clock time each run callback of a "Worker" uses up

uint32_t FakeNow() { return g_now; }
// Moving the clock is what ends the scheduler's wait; if this only recorded the call, TaskRunFrame
// would loop for ever.
void FakeSleep(uint32_t ms) {
  g_sleeps.push_back(ms);
  g_now += ms;
}

// In these tests data points to a string literal, so the destroy callbacks have nothing to free. A
// task without a name must not be given the logging callbacks.
const char* Name(Task* t) { return static_cast<const char*>(t->data); }

void LogRun(Task* t) { g_log.push_back(Name(t)); }
void LogDestroy(Task* t) { g_log.push_back(std::string("~") + Name(t)); }

class ZfkScheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    // 4096 ms before the wrap, so the test that adds 5000 ms crosses it.
    g_now = 0xFFFFF000u;  // near the 32-bit wrap, which the clock does
    g_sleeps.clear();
    g_log.clear();
    g_workMs = 0;
    // The clock goes in before the pool is set up, because the pool takes its start time from it.
    // TearDown keeps the same order to return to the platform's clock.
    SchedSetClock(&FakeNow, &FakeSleep);
    TaskPoolInit();
  }
  void TearDown() override {
    SchedSetClock(nullptr, nullptr);
    TaskPoolInit();
  }

  // The callbacks are filled in after creation, which is early enough because nothing runs until
  // the next TaskRunFrame.
  static Task* Make(const char* name, int16_t priority, Task* parent = nullptr,
                    TaskFn run = &LogRun) {
    Task* t = TaskCreate(parent, nullptr, priority, 0);
    t->data = const_cast<char*>(name);
    t->run = run;
    t->destroy = &LogDestroy;
    return t;
  }
};

TEST_F(ZfkScheduler, AllocationDefaults) {
  Task* parent = TaskCreate(nullptr, nullptr, 2000, 0);
  // The second creation, so its id is 2: serials begin at 1, and machine 0 adds nothing.
  Task* t = TaskCreate(parent, nullptr, 5000, 0x40000000);
  EXPECT_EQ(t->parent, parent);
  EXPECT_EQ(t->priority, 5000);
  EXPECT_EQ(t->depthKey, 0x40000000);
  EXPECT_EQ(t->listMask, 1);
  EXPECT_EQ(t->side, 255);
  EXPECT_EQ(t->cluster, -1);
  EXPECT_EQ(t->player, 255);
  EXPECT_EQ(t->defSerial, -1);
  EXPECT_EQ(t->orientation.m[1][1], 1.0);
  EXPECT_EQ(t->orientation.count, 0);
  EXPECT_EQ(parent->id, 1);
  EXPECT_EQ(t->id, 2);
  EXPECT_EQ(TaskLists.count, 2);
  EXPECT_FALSE(TaskPoolEmpty());
}

TEST_F(ZfkScheduler, RunsInDescendingPriorityEachTick) {
  Make("low", 10);
  Make("high", 30);
  Make("mid-a", 20);
  Make("mid-b", 20);  // equal priorities keep their order
  TaskRunFrame();
  TaskRunFrame();
  // The sort starts from 10, 30, 20a, 20b. The backward pass lifts 30 to the front, the forward
  // pass sinks 10 to the end, and the two equal entries are never swapped.
  std::vector<std::string> once = {"high", "mid-a", "mid-b", "low"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(g_log, twice);
}

TEST_F(ZfkScheduler, TicksPerFrameShareOneDueTime) {
  struct Seen {
    bool first;
    uint32_t due;
  };
  // Static, because a lambda can turn into a plain TaskFn only if it captures nothing. It is
  // cleared each time, since it survives a repeated run of the test.
  static std::vector<Seen> seen;
  seen.clear();
  Task* t = TaskCreate(nullptr, nullptr, 100, 0);
  t->run = [](Task*) { seen.push_back({SchedIsFirstTick(), SchedTickDueTime()}); };
  // Takes effect at the end of the first tick, which therefore already counts as a game tick.
  SchedSetPaused(false);
  uint32_t start = g_now;

  SchedSetTicksPerFrame(3);  // taken over at the end of the current frame
  TaskRunFrame();
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(SchedGetTicksPerFrame(), 3);

  seen.clear();
  TaskRunFrame();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].first);
  EXPECT_FALSE(seen[1].first);
  EXPECT_FALSE(seen[2].first);
  EXPECT_EQ(seen[0].due, start + 66);  // frame 2: 2 x 100/3 ms, truncated
  EXPECT_EQ(seen[1].due, seen[0].due);
  EXPECT_EQ(seen[2].due, seen[0].due);
  // One tick from the first frame and three from the second.
  EXPECT_EQ(SchedGameTicks, 4);
  EXPECT_EQ(SchedTicksRun, 4);
  // Three game ticks in one frame's worth of real time.
  EXPECT_EQ(g_now, start + 66);
}

TEST_F(ZfkScheduler, WaitsForTheDueTimeBySleeping) {
  Make("t", 1);
  uint32_t start = g_now;
  TaskRunFrame();
  EXPECT_EQ(g_now, start + 33);
  ASSERT_EQ(g_sleeps.size(), 1u);
  EXPECT_EQ(g_sleeps[0], 33u);
  TaskRunFrame();
  TaskRunFrame();
  // The three frames last 33, 33 and 34 ms, so truncation does not pile up to 99.
  EXPECT_EQ(g_now, start + 100);
}

TEST_F(ZfkScheduler, LateTicksAreNotDrawnAndResyncAfterFifteen) {
  static std::vector<bool> drawn;
  drawn.clear();
  Task* t = TaskCreate(nullptr, nullptr, 1, 0);
  t->run = [](Task*) {
    drawn.push_back(SchedIsDrawTick());
    g_now += g_workMs;
  };
  // Tick n now starts at (n - 1) x 100 ms but is due at n x 100 / 3: tick 1 starts at 0, before
  // 33, and tick 2 at 100, after 66.
  g_workMs = 100;  // every tick overruns its 33 ms
  for (int i = 0; i < 16; ++i) TaskRunFrame();
  // Tick 1 started on time; ticks 2..15 are late (14 of them); the 15th late
  // tick (tick 16) is drawn and asks for a resync.
  ASSERT_EQ(drawn.size(), 16u);
  EXPECT_TRUE(drawn[0]);
  for (int i = 1; i < 15; ++i) EXPECT_FALSE(drawn[i]) << i;
  EXPECT_TRUE(drawn[15]);

  // The following frame still runs late, then drops the overdue frames.
  TaskRunFrame();
  // Tick 17 starts at 1600 ms against a due time of 566. When it ends at 1700, the frame number
  // jumps to 51, which is due exactly then.
  EXPECT_FALSE(drawn[16]);
  g_workMs = 0;
  // Frame 52 is due at 1733 ms and this tick starts at 1700.
  TaskRunFrame();
  EXPECT_TRUE(drawn[17]);  // caught up: on time again, not behind by 1.5 s
  EXPECT_EQ(SchedTicksRun, 18);
}

TEST_F(ZfkScheduler, ExplicitResyncDropsOverdueFrames) {
  static std::vector<bool> drawn;
  drawn.clear();
  Task* t = TaskCreate(nullptr, nullptr, 1, 0);
  t->run = [](Task*) { drawn.push_back(SchedIsDrawTick()); };
  TaskRunFrame();
  g_now += 5000;  // a long load
  // Requested between frames, so the next frame sees it from its start and drops the overdue
  // frames at its own end.
  SchedRequestResync();
  TaskRunFrame();  // late, but the overdue frames are dropped at its end
  // The late frame ended at 5033 ms, where the frame number moved on to 151. This one is 152, due
  // at 5066, and so on time again.
  TaskRunFrame();
  EXPECT_EQ(drawn, (std::vector<bool>{true, false, true}));
}

TEST_F(ZfkScheduler, PauseTakesEffectAtTheEndOfTheTick) {
  static std::vector<bool> running;
  running.clear();
  Task* t = TaskCreate(nullptr, nullptr, 1, 0);
  t->run = [](Task*) {
    running.push_back(SchedIsRunning());
    // The counter goes up after the tasks have run, so it still reads 2 during the third tick.
    if (SchedTicksRun == 2) SchedSetPaused(true);
  };
  EXPECT_TRUE(SchedIsPaused());  // the game starts paused
  TaskRunFrame();
  EXPECT_EQ(SchedGameTicks, 0);
  SchedSetPaused(false);
  TaskRunFrame();  // tick 2: runs paused, unpauses at its end
  TaskRunFrame();  // tick 3: running; asks for the pause, already withheld
  TaskRunFrame();
  EXPECT_EQ(running, (std::vector<bool>{false, false, true, false}));
  // Only tick 2 counts: the pause is lifted at its end, and tick 3 sets it again before its own
  // count.
  EXPECT_EQ(SchedGameTicks, 1);
  EXPECT_EQ(SchedTicksRun, 4);
}

TEST_F(ZfkScheduler, ChildrenEndNewestFirstAndHandlesGoStaleBeforeDestroy) {
  // Static so that the destroy lambda can reach them without a capture.
  static TaskHandle toSelf, toChild;
  static bool selfValidInDestroy, childValidInDestroy;
  Task* root = TaskCreate(nullptr, nullptr, 10, 0);
  root->data = const_cast<char*>("root");
  root->destroy = [](Task* t) {
    LogDestroy(t);
    selfValidInDestroy = TaskHandleValid(&toSelf);
    childValidInDestroy = TaskHandleValid(&toChild);
  };
  Task* a = Make("A", 10, root);
  Make("A1", 10, a);
  Task* b = Make("B", 10, root);
  Make("B1", 10, b);
  Make("B2", 10, b);
  TaskHandleSet(&toSelf, root);
  TaskHandleSet(&toChild, a);
  // Start from true, so that a false below can come only from the destroy callback having run.
  selfValidInDestroy = childValidInDestroy = true;

  TaskEnd(root);
  // The ids are root 1, A 2, A1 3, B 4, B1 5, B2 6. Under root, B is newer than A, so its branch
  // goes first, and each task follows its own children.
  EXPECT_EQ(g_log, (std::vector<std::string>{"~B2", "~B1", "~B", "~A1", "~A", "~root"}));
  EXPECT_FALSE(selfValidInDestroy);
  EXPECT_FALSE(childValidInDestroy);
  EXPECT_EQ(root->id, -1);
  EXPECT_EQ(root->priority, -1);
  // Still counted until the next sort frees the records.
  EXPECT_EQ(TaskLists.count, 6);
  // The sort at the start of the tick drops all six ended records from the count.
  TaskRunFrame();
  EXPECT_TRUE(TaskPoolEmpty());
}

TEST_F(ZfkScheduler, EndingTwiceDestroysOnce) {
  Task* t = Make("t", 1);
  t->destroy = [](Task* self) {
    LogDestroy(self);
    // At this point the id is already -1 while the priority is not yet, so the id test alone stops
    // the recursion.
    TaskEnd(self);  // a destroy callback ending its own task again
  };
  TaskEnd(t);
  TaskEnd(t);
  EXPECT_EQ(g_log, (std::vector<std::string>{"~t"}));
}

TEST_F(ZfkScheduler, TaskCreatedDuringATickWaitsForTheNext) {
  static Task* made = nullptr;
  made = nullptr;
  Task* spawner = TaskCreate(nullptr, nullptr, 1, 0);
  spawner->run = [](Task*) {
    // The spawner runs again in the second frame and must not create another task.
    if (made) return;
    made = TaskCreate(nullptr, nullptr, 100, 0);  // higher priority, still not this tick
    made->data = const_cast<char*>("new");
    made->run = &LogRun;
    made->listMask = 1 | (1 << 3);
    EXPECT_EQ(TaskLists.listCount[3], 0);
  };
  TaskRunFrame();
  EXPECT_TRUE(g_log.empty());
  ASSERT_NE(made, nullptr);
  // The mask was set during the tick, and the lists are rebuilt only when the next one starts.
  EXPECT_EQ(TaskLists.listCount[3], 0);
  TaskRunFrame();
  EXPECT_EQ(g_log, (std::vector<std::string>{"new"}));
  ASSERT_EQ(TaskLists.listCount[3], 1);
  EXPECT_EQ(TaskLists.list[3][0], made);
}

TEST_F(ZfkScheduler, TaskEndedDuringATickIsSkipped) {
  static Task* victim = nullptr;
  // The victim is created afterwards and reached through the static pointer, which is set before
  // the frame runs.
  Task* killer = Make("killer", 50, nullptr, [](Task* t) {
    LogRun(t);
    TaskEnd(victim);
  });
  victim = Make("victim", 10);
  (void)killer;
  TaskRunFrame();
  // No plain "victim" entry: its record was still within the count but already had priority -1
  // when its turn came.
  EXPECT_EQ(g_log, (std::vector<std::string>{"killer", "~victim"}));
}

TEST_F(ZfkScheduler, ListsFollowTheMaskBitsInPriorityOrder) {
  Task* a = Make("a", 10);
  Task* b = Make("b", 20);
  Task* c = Make("c", 30);
  a->listMask = 1 | (1 << 3) | (1 << 11);
  b->listMask = 1 | (1 << 3);
  c->listMask = 1 | (1 << 4) | (1 << 12);  // bits above 11 are not lists
  TaskRunFrame();
  ASSERT_EQ(TaskLists.listCount[3], 2);
  // The per-list order comes from list 0, so b with 20 stands before a with 10, although a was
  // created first.
  EXPECT_EQ(TaskLists.list[3][0], b);
  EXPECT_EQ(TaskLists.list[3][1], a);
  EXPECT_EQ(TaskLists.listCount[4], 1);
  EXPECT_EQ(TaskLists.listCount[11], 1);
  EXPECT_EQ(TaskLists.list[0][0], c);

  TaskEnd(b);  // stays in the lists, marked, until the next tick
  EXPECT_EQ(TaskLists.list[3][0]->priority, -1);
  TaskRunFrame();
  EXPECT_EQ(TaskLists.listCount[3], 1);
  EXPECT_EQ(TaskLists.count, 2);
}

TEST_F(ZfkScheduler, HandleToReusedRecordReadsEmpty) {
  Task* t = Make("old", 5);
  TaskHandle h;
  TaskHandleSet(&h, t);
  EXPECT_EQ(TaskHandleGet(&h), t);
  TaskEnd(t);
  // This frame is what frees the record. Without it the count would still include the ended task,
  // and the next creation would take a different one.
  TaskRunFrame();
  Task* reused = Make("new", 5);
  EXPECT_EQ(reused, t);  // the freed record is taken again
  // The handle holds id 1 and the record now has id 2, so the lookup fails and also clears the
  // handle.
  EXPECT_EQ(TaskHandleGet(&h), nullptr);
  EXPECT_EQ(h.id, -1);
  TaskHandleSet(&h, nullptr);
  EXPECT_FALSE(TaskHandleValid(&h));
}

TEST_F(ZfkScheduler, IdsCarryTheMachineIndex) {
  TaskLocalMachine = 3;
  Task* t = TaskCreate(nullptr, nullptr, 1, 0);
  // Machine 3 x 1000000 + serial 1.
  EXPECT_EQ(t->id, 3000001);
  EXPECT_FALSE(TaskIsRemote(t));
  Task* replica = TaskCreateWithId(nullptr, nullptr, 1, 0, 5000042);
  // 5000042 / 1000000 is 5, which is not the local machine 3.
  EXPECT_TRUE(TaskIsRemote(replica));
  EXPECT_EQ(TaskFindById(5000042), replica);
  EXPECT_EQ(TaskCreate(nullptr, nullptr, 1, 0)->id, 3000003);  // the serial still advanced
  TaskEnd(replica);
  // The record is still counted until the next tick, but the search passes over ended tasks.
  EXPECT_EQ(TaskFindById(5000042), nullptr);
  TaskSerialReset();
  EXPECT_EQ(TaskSerialNext(), 0);
  EXPECT_EQ(TaskSerialNext(), 1);
}

TEST_F(ZfkScheduler, PushAndPopState) {
  Task* t = Make("t", 5000);
  t->draw = &LogRun;
  // A value other than zero, to show that the push clears the counter.
  t->stateTicks = 77;
  TaskFn dormant = [](Task* self) { ++self->stateTicks; };
  TaskPushState(t, dormant);
  EXPECT_EQ(t->priority, 0);
  EXPECT_EQ(t->draw, nullptr);
  EXPECT_EQ(t->run, dormant);
  EXPECT_EQ(t->stateTicks, 0);
  // The task still runs at priority 0, so the temporary callback counts one tick.
  TaskRunFrame();
  EXPECT_EQ(t->stateTicks, 1);
  TaskPopState(t);
  EXPECT_EQ(t->priority, 5000);
  EXPECT_EQ(t->run, &LogRun);
  EXPECT_EQ(t->draw, &LogRun);
}

TEST_F(ZfkScheduler, FullPoolIsAnOrderlyFatalError) {
  // Fills all 1200 records. None has ended, so no free record is left for the next creation.
  for (int i = 0; i < kTaskPoolSize; ++i) TaskCreate(nullptr, nullptr, 1, 0);
  FatalCatcher catcher;
  try {
    TaskCreate(nullptr, nullptr, 1, 0);
    FAIL() << "no fatal error";
  } catch (const FatalCaught& f) {
    // A search backwards from position 0 can match only there, which makes this a test of the
    // prefix and leaves the line number open.
    EXPECT_EQ(f.caption.rfind("Error (../0/0task/", 0), 0u) << f.caption;
  }
}

TEST(ZfkSchedulerClock, RunsOnThePlatformClock) {
  // Without an injected clock the frame waits on the platform's clock and sleep.
  SchedSetClock(nullptr, nullptr);
  // Read before the pool takes its own start time, so the third frame, due 100 ms after that later
  // start, cannot end less than 100 ms from here.
  uint32_t start = platform::TimeMs();
  TaskPoolInit();
  TaskCreate(nullptr, nullptr, 1, 0);
  for (int i = 0; i < 3; ++i) TaskRunFrame();
  EXPECT_GE(platform::TimeMs() - start, 100u);
  TaskPoolInit();
}

}  // namespace

namespace {

std::vector<std::string> g_clutCalls;
// Only the addresses of the two rows matter; the contents are not read.
uint8_t g_clutTables[2][16];

// The fake models are plain integers holding their clut type.
int32_t FakeClutType(const ModelRecord* model) { return *reinterpret_cast<const int32_t*>(model); }
// Types 1 and 2 map to rows 0 and 1. ModelGetClut checks the type first, so no other value reaches
// this index.
void* FakeSharedClut(int32_t type) { return g_clutTables[type - 1]; }
void FakeAlign8K(int buffer) { g_clutCalls.push_back("8K:" + std::to_string(buffer)); }
void FakeAlign64K(int buffer) { g_clutCalls.push_back("64K:" + std::to_string(buffer)); }

class ZfkRendererSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    g_clutCalls.clear();
    // A local is enough, because the hooks are copied when they are set.
    const TaskRendererHooks hooks{&FakeAlign8K, &FakeAlign64K, &FakeClutType, &FakeSharedClut};
    TaskSetRendererHooks(&hooks);
  }
  void TearDown() override { TaskSetRendererHooks(nullptr); }
};

TEST_F(ZfkRendererSeam, PoolInitPreparesThreeSmallTablesThenTheLargeOne) {
  TaskPoolInit();
  // The expected strings fix the order as well as the buffer numbers.
  EXPECT_EQ(g_clutCalls, (std::vector<std::string>{"8K:0", "8K:1", "8K:2", "64K:0"}));
  TaskSetRendererHooks(nullptr);
  g_clutCalls.clear();
  TaskPoolInit();  // no renderer: nothing to prepare
  EXPECT_TRUE(g_clutCalls.empty());
}

TEST_F(ZfkRendererSeam, ModelClutByType) {
  const int32_t type1 = 1, type2 = 2;
  EXPECT_EQ(ModelGetClut(reinterpret_cast<const ModelRecord*>(&type1)), g_clutTables[0]);
  EXPECT_EQ(ModelGetClut(reinterpret_cast<const ModelRecord*>(&type2)), g_clutTables[1]);
  // Installed only after the two valid lookups, since just the bad types should end in a fatal
  // error.
  FatalCatcher catcher;
  // The values just outside 1 and 2 on either side, and a negative one.
  for (int32_t bad : {0, 3, -1}) {
    SCOPED_TRACE(bad);
    try {
      ModelGetClut(reinterpret_cast<const ModelRecord*>(&bad));
      ADD_FAILURE() << "no fatal error";
    } catch (const FatalCaught& f) {
      EXPECT_EQ(f.message, "Illegal clut type");
      // The caption names the world module's source, not the task module where the function
      // stands.
      EXPECT_NE(f.caption.find("../2/2world"), std::string::npos);
    }
  }
}

}  // namespace
