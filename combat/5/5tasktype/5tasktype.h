// Task types and task definitions. Every game object is a task whose
// behaviour comes from its type, one row of a fixed table of 81 rows; data
// files name task definitions ("MISC\OBJECT.FLP", DefineTaskDef), which join a
// type to a model, a shadow model, a label and up to four attachment points.
#pragma once
#include <cstdint>
#include <string>

#include "0math/0math.h"
#include "0task/0task.h"

struct Script;
struct ScriptSymbol;

enum TaskCategory : int32_t {
  TASK_CATEGORY_NONE = 0,
  TASK_CATEGORY_GROUND = 1,
  TASK_CATEGORY_PLANE = 2,
  TASK_CATEGORY_VEHICLE = 3,
  TASK_CATEGORY_WEAPON = 4,
  TASK_CATEGORY_PLAYER = 5,
  TASK_CATEGORY_AIRPORT = 6,
  TASK_CATEGORY_FACTORY = 7,
  TASK_CATEGORY_SEA = 8,
  TASK_CATEGORY_MILITARY = 9,
};

extern const char* const TaskCategoryNames[10];
extern const char* const TaskSideNames[10];

struct TaskType {
  int32_t category;
  int32_t typeId;
  const char* name;
  TaskFn Create;
  // offset: from the task's position to the blast centre
  void (*Damage)(Task* task, const Vec& offset, double strength);
  const double* (*NetState)(Task* task);  // the signature block
  TaskFn CreateReplica;
  void (*ReplicaUpdate)(Task* task, const void* message);
  void (*LocalEvent)(Task* task, const void* message);
  void* spare[2];
  void (*Save)(Task* task, std::string& text);
  void (*Load)(Task* task, Script* script, const char*& cursor);
  void (*Advance)(Task* task, int32_t ticks);
};

constexpr int kTaskTypeCount = 81;
extern TaskType TaskTypes[kTaskTypeCount];
// Families whose modules sit above this one (they create tasks from
// definitions themselves) put their handlers into their rows at start-up,
// before any definition is read: every slot from Create to Advance of the row
// named `name` (the last row of that name) is replaced; category, id and name
// stay. Until then those rows hold inert stand-ins.
void TaskTypeInstall(const char* name, const TaskType& handlers);

struct TaskDefAttachment {
  char name[16];
  Vec offset;
};

constexpr int kTaskDefMax = 200;
constexpr int kTaskDefAttachMax = 4;

struct TaskDef {
  char name[32];
  const TaskType* type;
  char modelName[16];
  char shadowModelName[16];
  char displayName[32];
  int32_t attachmentCount;
  TaskDefAttachment attachments[kTaskDefAttachMax];
};

// Reads "MISC\OBJECT.FLP" (every definition the game makes).
void TaskDefsLoad();
// The same from a script's text; `path` names it in messages. For the loader,
// the tools and tests.
void TaskDefsReadText(const char* path, const char* text, size_t size);
int32_t DefineTaskDef(Script* script, ScriptSymbol* symbol, const char*& cursor);
// Forgets every definition. For tests.
void TaskDefsReset();
int32_t TaskDefCount();
const TaskDef* TaskDefGet(int32_t index);
// The text of a DefineTaskDef call that reads back as this definition.
std::string TaskDefText(const TaskDef& def);
// The last row whose name is exactly `name`, or null.
const TaskType* TaskTypeFind(const char* name);

TaskDef* TaskDefFind(const char* name);
Task* TaskCreateFromDef(Task* parent, const char* name);
Task* TaskCreateFromDefWithData(Task* parent, const char* name, int32_t id);
Task* TaskFindPlayer(int32_t player);
const char* TaskDisplayName(const Task* task);
int32_t TaskLabelColour(const Task* task, int32_t highlighted);
void WorldRootTaskInit(Task* task);

// What labels need of the network game and the aircraft; installed by those
// modules. Null: no network players, no wingmen.
struct TaskLabelHooks {
  // The player's name and team number (0..7, 255 none) in a network slot, or
  // null when the slot holds no active player.
  const char* (*networkPlayer)(int32_t slot, int32_t* team);
  int32_t (*wingmanSlot)(const Task* aircraft);  // 0..2, else -1
};
void TaskSetLabelHooks(const TaskLabelHooks* hooks);
