// The task pool and the cooperative scheduler. Everything that lives in zfk is
// a task from one fixed pool, run once per tick (30 ticks a second) in
// descending priority. Main thread only.
#pragma once
#include <cstdint>

#include "0math/0math.h"

struct Task;
struct ModelRecord;  // the model module's record
struct TaskDef;  // a task definition of the object file

using TaskFn = void (*)(Task*);

// An activation box keeps the world around its owner awake (see 0active).
struct ActiveBox {
  Vec position;
  double radius;
};

struct Task {
  TaskFn savedRun;        // saved by TaskPushState
  TaskFn savedDraw;
  int16_t savedPriority;
  int32_t stateTicks;     // cleared by TaskPushState; the temporary run counts in it
  ActiveBox activeBox;    // the task's own box, for the tasks that register one
  int32_t reserved;
  int32_t recheck;        // non-zero: the next activity test runs at once
  int32_t keepAlive;      // ticks of forced activity left
  Task* parent;
  int32_t id;             // network-unique; -1 once the task has ended
  int32_t defSerial;      // serial of tasks made from a definition, else -1
  TaskFn run;
  TaskFn destroy;
  TaskFn draw;
  uint16_t listMask;      // bit 0 always; bits 1..11 select task lists 1..11
  int16_t priority;       // higher runs first; -1 marks a free or ended record
  Vec position;
  Vec velocity;           // per tick
  Matrix orientation;
  int32_t drawLevel;      // written by the 3D view
  ModelRecord* model;
  double radius;
  int32_t depthKey;       // fixed depth-sort key; 0 sorts by distance
  uint8_t side;
  int8_t cluster;         // -1 none
  uint8_t player;         // 255: the computer
  TaskDef* taskDef;
  void* data;             // owned by the task type, freed by its destroy callback
};

constexpr int kTaskPoolSize = 1200;
constexpr int kTaskLists = 12;  // list 0 is the whole pool, 1..11 by list mask bit

// Rebuilt at the start of every tick. list[0][0..count-1] are the live tasks in
// descending priority, the rest of list[0] the free records; list[j] holds the
// live tasks whose mask bit j is set, in list-0 order. Between rebuilds a task
// ended in the meantime still stands in the lists with priority -1: skip those.
struct TaskListSet {
  int32_t count;
  int32_t listCount[kTaskLists];  // [1..11]
  Task* list[kTaskLists][kTaskPoolSize];
};

extern TaskListSet TaskLists;
extern int32_t SchedGameTicks;   // ticks run while not paused: the game clock
extern int32_t SchedTicksRun;    // all ticks run
extern int32_t TaskLocalMachine; // local machine index 0..7, part of every new id

struct TaskHandle {
  Task* task;
  int32_t id;
};

void TaskPoolInit();
void SchedulerReset();

Task* TaskCreate(Task* parent, TaskFn init, int16_t priority, int32_t depthKey);
Task* TaskCreateWithId(Task* parent, TaskFn init, int16_t priority, int32_t depthKey, int32_t id);
Task* TaskAlloc(Task* parent, int16_t priority, int32_t depthKey);
void TaskEnd(Task* task);
void TaskRunFrame();
bool TaskPoolEmpty();
Task* TaskFindById(int32_t id);
bool TaskIsRemote(const Task* task);
void TaskSerialReset();
// Hands out the next definition serial (0, 1, ...) for tasks made from definitions.
int32_t TaskSerialNext();

void TaskHandleSet(TaskHandle* handle, Task* task);
void TaskHandleClear(TaskHandle* handle);
void TaskHandleRefresh(TaskHandle* handle);
Task* TaskHandleGet(TaskHandle* handle);
bool TaskHandleValid(TaskHandle* handle);

void TaskPushState(Task* task, TaskFn run);
void TaskPopState(Task* task);

void SchedSetTicksPerFrame(int32_t n);
int32_t SchedGetTicksPerFrame();
void SchedSetPaused(bool paused);
bool SchedIsPaused();
bool SchedIsRunning();
bool SchedIsFirstTick();
bool SchedIsDrawTick();
void SchedRequestResync();
uint32_t SchedTickDueTime();
uint32_t SchedTickTime();

// The renderer owns the colour tables and the model records; it installs
// these when it starts. Without them the pool prepares no colour tables and
// no model has a colour table.
struct TaskRendererHooks {
  void (*clutAlign8K)(int buffer);   // buffers 0, 1 and 2
  void (*clutAlign64K)(int buffer);  // buffer 0
  int32_t (*modelClutType)(const ModelRecord* model);
  void* (*sharedClut)(int32_t type);  // the renderer's tables of clut types 1 and 2
};
void TaskSetRendererHooks(const TaskRendererHooks* hooks);  // null: none
// The colour lookup table of the model's clut type (1 or 2); any other type is fatal.
void* ModelGetClut(const ModelRecord* model);

// The millisecond clock and the wait the scheduler uses; null restores the
// platform's clock. Tests give their own so that they do not depend on time.
using SchedNowFn = uint32_t (*)();
using SchedSleepFn = void (*)(uint32_t ms);
void SchedSetClock(SchedNowFn now, SchedSleepFn sleep);
