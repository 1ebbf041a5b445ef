/*
 * Runs a fixed pool of tasks in priority order, once per tick, and paces frames against a
 * millisecond clock. TaskPoolInit must come first, since it fills list 0 with the pool's records;
 * TaskAlloc then takes the record just past the live count, and TaskRunFrame sorts, runs the
 * tasks, updates the counters and sleeps until the frame is due. TaskEnd only marks a record, and
 * the sort at the next tick frees it. Pause and ticks-per-frame changes are stored as requests and
 * taken over at fixed points, so tasks in one tick all see the same values.
 */
#include "0task/0task.h"

#include "0error/0error.h"
#include "platform/clock.h"

TaskListSet TaskLists;
int32_t SchedGameTicks = 0;
int32_t SchedTicksRun = 0;
int32_t TaskLocalMachine = 0;

namespace {

// An id is machine x 1000000 + serial, so dividing by this gives the machine back while the serial
// stays below 1000000.
constexpr int32_t kIdsPerMachine = 1000000;

// Records never move: sorting permutes the pointers in list 0, so a Task pointer stays readable
// after the task has ended.
Task g_pool[kTaskPoolSize];

// The requested fields hold what callers asked for, their counterparts what is in force now.
struct SchedState {
  uint32_t startTime = 0;
  int32_t frame = 0;
  int32_t ticksPerFrame = 1;
  int32_t ticksPerFrameRequested = 1;
  bool firstTick = false;
  bool drawTick = false;
  int32_t lateTicks = 0;
  bool resyncRequest = false;
  bool paused = true;
  bool pausedRequested = true;
  uint32_t tickTime = 0;
  uint32_t dueTime = 0;
  // 64-bit so that counting past 2^31 in a very long run wraps the ids rather
  // than overflowing.
  int64_t idSerial = 1;
  int64_t defSerial = 0;
  int32_t highWater = 0;
};

SchedState g_sched;
// Any hook may be null, so each is tested before it is called.
TaskRendererHooks g_renderer{};
SchedNowFn g_now = nullptr;
SchedSleepFn g_sleep = nullptr;

uint32_t Now() { return g_now ? g_now() : platform::TimeMs(); }

void Sleep(uint32_t ms) {
  if (g_sleep)
    g_sleep(ms);
  else
    platform::SleepMs(ms);
}

// The clock is a wrapping 32-bit millisecond counter: compare by difference.
bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// Always computed from the start time, so the truncation does not add up: frames 1, 2 and 3 fall
// due at 33, 66 and 100 ms. The product is 64-bit because frame x 100 leaves 32 bits after about
// 21 million frames.
uint32_t FrameDueTime(int32_t frame) {
  return g_sched.startTime + static_cast<uint32_t>(int64_t{frame} * 100 / 3);
}

// Bidirectional bubble sort by descending priority; stable, and cheap because
// the order changes little from tick to tick.
void SortLive() {
  Task** a = TaskLists.list[0];
  int n = TaskLists.count;
  for (;;) {
    bool swapped = false;
    // Going from the back first carries a newly appended task to its place in one pass: 30, 20,
    // 10, 25 becomes 30, 25, 20, 10.
    for (int k = n - 2; k >= 0; --k) {
      if (a[k]->priority < a[k + 1]->priority) {
        Task* t = a[k];
        a[k] = a[k + 1];
        a[k + 1] = t;
        swapped = true;
      }
    }
    if (!swapped) break;
    swapped = false;
    // The forward pass does the same for ended tasks, whose priority of -1 sinks to the tail.
    for (int k = 0; k + 1 < n; ++k) {
      if (a[k]->priority < a[k + 1]->priority) {
        Task* t = a[k];
        a[k] = a[k + 1];
        a[k + 1] = t;
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

// Frees records: once the sort has put ended tasks last, lowering the count hands them back to
// TaskAlloc. Must not run while list 0 is being walked.
void RebuildLists() {
  SortLive();
  Task** a = TaskLists.list[0];
  while (TaskLists.count > 0 && a[TaskLists.count - 1]->priority == -1) --TaskLists.count;
  for (int j = 1; j < kTaskLists; ++j) TaskLists.listCount[j] = 0;
  for (int k = 0; k < TaskLists.count; ++k) {
    Task* t = a[k];
    // Trimming stops at the first other priority, so an ended record can remain if a priority
    // below -1 sorts behind it.
    if (t->priority == -1) continue;
    for (int j = 1; j < kTaskLists; ++j) {
      if (t->listMask & (1u << j)) TaskLists.list[j][TaskLists.listCount[j]++] = t;
    }
  }
}

}  // namespace

// Forgets all tasks without calling their destroy callbacks; end them first if they own data.
void TaskPoolInit() {
  for (int i = 0; i < kTaskPoolSize; ++i) {
    g_pool[i].priority = -1;
    TaskLists.list[0][i] = &g_pool[i];
  }
  TaskLists.count = 0;
  for (int j = 0; j < kTaskLists; ++j) TaskLists.listCount[j] = 0;
  if (g_renderer.clutAlign8K)
    for (int b = 0; b < 3; ++b) g_renderer.clutAlign8K(b);
  if (g_renderer.clutAlign64K) g_renderer.clutAlign64K(0);
  TaskLocalMachine = 0;
  g_sched.highWater = 0;
  g_sched.idSerial = 1;
  g_sched.resyncRequest = false;
  g_sched.lateTicks = 0;
  SchedulerReset();
  // After SchedulerReset, which leaves the pause state alone.
  g_sched.paused = true;
  g_sched.pausedRequested = true;
}

void SchedulerReset() {
  // Both values are set, or an old request would come into force at the end of the next frame.
  g_sched.ticksPerFrame = 1;
  g_sched.ticksPerFrameRequested = 1;
  g_sched.frame = 0;
  SchedGameTicks = 0;
  SchedTicksRun = 0;
  g_sched.startTime = Now();
}

Task* TaskAlloc(Task* parent, int16_t priority, int32_t depthKey) {
  if (TaskLists.count >= kTaskPoolSize) {
    // The pool is fixed; the task types keep well below it, so running out is a fault.
    FatalError(ErrorFormat("Out of tasks (%d in use)", TaskLists.count).c_str(), "../0/0task",
               __LINE__);
  }
  // The record joins at the end of list 0 and is sorted in at the next tick. Its saved-state
  // fields keep old contents, which TaskPushState overwrites before TaskPopState reads them.
  Task* t = TaskLists.list[0][TaskLists.count++];
  t->parent = parent;
  t->run = nullptr;
  t->destroy = nullptr;
  t->draw = nullptr;
  t->data = nullptr;
  t->taskDef = nullptr;
  t->model = nullptr;
  t->listMask = 1;
  t->priority = priority;
  t->radius = 0.0;
  t->depthKey = depthKey;
  t->activeBox = {{0.0, 0.0, 0.0}, 0.0};
  t->reserved = 0;
  t->recheck = 0;
  t->keepAlive = 0;
  VecZero(t->position);
  VecZero(t->velocity);
  MatIdentity(t->orientation);
  t->side = 255;
  t->cluster = -1;
  t->player = 255;
  t->defSerial = -1;
  t->id = static_cast<int32_t>(g_sched.idSerial + int64_t{kIdsPerMachine} * TaskLocalMachine);
  ++g_sched.idSerial;
  if (TaskLists.count > g_sched.highWater) g_sched.highWater = TaskLists.count;
  return t;
}

Task* TaskCreate(Task* parent, TaskFn init, int16_t priority, int32_t depthKey) {
  Task* t = TaskAlloc(parent, priority, depthKey);
  // The callback sees a task with all defaults set and may override them.
  if (init) init(t);
  return t;
}

Task* TaskCreateWithId(Task* parent, TaskFn init, int16_t priority, int32_t depthKey,
                       int32_t id) {
  Task* t = TaskAlloc(parent, priority, depthKey);
  // Replaces the generated id before init runs; the local serial has been used up all the same.
  t->id = id;
  if (init) init(t);
  return t;
}

void TaskEnd(Task* task) {
  // Ending an ended task again would run its destroy callback twice (and free
  // its data twice); a destroy callback that ends its own task would recurse.
  if (!task || task->priority == -1 || task->id < 0) return;
  for (;;) {
    Task* newest = nullptr;
    int found = 0;
    for (int k = 0; k < TaskLists.count; ++k) {
      Task* c = TaskLists.list[0][k];
      if (c->parent != task || c->priority == -1 || c->id < 0) continue;
      ++found;
      // The sort disturbs creation order in the list, so the newest child is found by its id.
      if (!newest || c->id > newest->id) newest = c;
    }
    if (!newest) break;
    TaskEnd(newest);
    // With a single child found, nothing is left to end and the rescan is skipped.
    if (found <= 1) break;
  }
  // Cleared before the destroy callback, so that handles to the task already read empty inside it.
  // The priority follows afterwards.
  task->id = -1;
  if (task->destroy) task->destroy(task);
  task->priority = -1;
}

void TaskRunFrame() {
  ++g_sched.frame;
  g_sched.dueTime = FrameDueTime(g_sched.frame);
  // Taken at the start, so a request raised during this frame drops frames only at the end of the
  // next one.
  bool resyncAtStart = g_sched.resyncRequest;

  for (int32_t i = 0; i < g_sched.ticksPerFrame; ++i) {
    g_sched.tickTime = Now();
    g_sched.firstTick = i == 0;
    RebuildLists();

    bool onTime = Before(g_sched.tickTime, g_sched.dueTime);
    if (onTime) {
      g_sched.lateTicks = 0;
      g_sched.resyncRequest = false;
    } else if (++g_sched.lateTicks >= 15) {
      // After 15 late ticks in a row, one counts as a draw tick anyway, so drawing does not stop
      // altogether on overload.
      onTime = true;
      g_sched.lateTicks = 0;
      g_sched.resyncRequest = true;
    }
    g_sched.drawTick = onTime;

    // The count is fixed here: tasks created during the tick lie beyond it and wait for the next.
    int n = TaskLists.count;
    for (int k = 0; k < n; ++k) {
      Task* t = TaskLists.list[0][k];
      // Checked at the moment of running, because an earlier task may have ended this one.
      if (t->priority != -1 && t->run) t->run(t);
    }

    // The tick that lifts the pause is counted, the tick that sets it is not.
    g_sched.paused = g_sched.pausedRequested;
    if (!g_sched.paused) ++SchedGameTicks;
    ++SchedTicksRun;
  }

  if (resyncAtStart) {
    // Overdue frames are dropped, not caught up.
    uint32_t now = Now();
    while (Before(FrameDueTime(g_sched.frame), now)) ++g_sched.frame;
  }

  // Wait for the frame's due time by sleeping rather than spinning: under the
  // headless virtual clock only sleeping moves time on.
  for (uint32_t now = Now(); Before(now, g_sched.dueTime); now = Now())
    Sleep(g_sched.dueTime - now);

  g_sched.ticksPerFrame = g_sched.ticksPerFrameRequested;
}

bool TaskPoolEmpty() { return TaskLists.count == 0; }

Task* TaskFindById(int32_t id) {
  for (int k = 0; k < TaskLists.count; ++k) {
    Task* t = TaskLists.list[0][k];
    if (t->priority != -1 && t->id == id) return t;
  }
  return nullptr;
}

// Ask only about live tasks: an ended id of -1 divides to 0 and would read as machine 0.
bool TaskIsRemote(const Task* task) { return task->id / kIdsPerMachine != TaskLocalMachine; }

void TaskSerialReset() { g_sched.defSerial = 0; }
int32_t TaskSerialNext() { return static_cast<int32_t>(g_sched.defSerial++); }

void TaskHandleSet(TaskHandle* handle, Task* task) {
  handle->task = task;
  handle->id = task ? task->id : -1;
}

void TaskHandleClear(TaskHandle* handle) {
  handle->task = nullptr;
  handle->id = -1;
}

void TaskHandleRefresh(TaskHandle* handle) {
  // A reused record has a new id. The negative test catches a handle made from an ended task,
  // whose -1 would match the record.
  if (handle->task && (handle->task->id != handle->id || handle->id < 0))
    TaskHandleClear(handle);
}

Task* TaskHandleGet(TaskHandle* handle) {
  TaskHandleRefresh(handle);
  return handle->task;
}

bool TaskHandleValid(TaskHandle* handle) { return TaskHandleGet(handle) != nullptr; }

// There is one saved level: a second push before the pop would overwrite the original callbacks
// and priority.
void TaskPushState(Task* task, TaskFn run) {
  task->savedRun = task->run;
  task->savedDraw = task->draw;
  task->savedPriority = task->priority;
  task->priority = 0;
  task->draw = nullptr;
  task->run = run;
  task->stateTicks = 0;
}

void TaskPopState(Task* task) {
  task->priority = task->savedPriority;
  task->run = task->savedRun;
  task->draw = task->savedDraw;
}

void SchedSetTicksPerFrame(int32_t n) { g_sched.ticksPerFrameRequested = n; }
int32_t SchedGetTicksPerFrame() { return g_sched.ticksPerFrame; }
void SchedSetPaused(bool paused) { g_sched.pausedRequested = paused; }
bool SchedIsPaused() { return g_sched.paused; }
bool SchedIsRunning() { return !g_sched.paused; }
bool SchedIsFirstTick() { return g_sched.firstTick; }
bool SchedIsDrawTick() { return g_sched.drawTick; }
void SchedRequestResync() { g_sched.resyncRequest = true; }
uint32_t SchedTickDueTime() { return g_sched.dueTime; }
uint32_t SchedTickTime() { return g_sched.tickTime; }

// Call before TaskPoolInit or SchedulerReset, which take the start time from this clock.
void SchedSetClock(SchedNowFn now, SchedSleepFn sleep) {
  g_now = now;
  g_sleep = sleep;
}

void TaskSetRendererHooks(const TaskRendererHooks* hooks) {
  // Copied, so the caller's structure need not outlive the call.
  g_renderer = hooks ? *hooks : TaskRendererHooks{};
}

void* ModelGetClut(const ModelRecord* model) {
  // A null model or a missing hook counts as type 0 and ends in the fatal error, which must not
  // return.
  int32_t type = model && g_renderer.modelClutType ? g_renderer.modelClutType(model) : 0;
  if ((type == 1 || type == 2) && g_renderer.sharedClut) return g_renderer.sharedClut(type);
  FatalError("Illegal clut type", "../2/2world", __LINE__);
}
