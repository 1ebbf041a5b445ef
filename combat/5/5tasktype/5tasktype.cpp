/*
 * Keeps the table of task types and the task definitions read from a script, and creates tasks
 * from the two. A read registers DefineTaskDef as a script command and runs the script; a call
 * that passes its checks is bound to a row of TaskTypes and appended to g_defs. Creation looks a
 * definition up by name, starts the task with a handler of its type and lets FinishFromDef add the
 * serial, model and shadow. The label functions combine a definition's label with the session's
 * game mode and the hooks, which also live in g_defs.
 */
#include "5tasktype/5tasktype.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0script/0script.h"
#include "1model/1model.h"
#include "5session/5pending.h"
#include "5session/5phraselib.h"
#include "5session/5session.h"

// Indexed by TaskCategory, so the order must follow the enum: TASK_CATEGORY_SEA is 8 and entry 8
// is "Sea".
const char* const TaskCategoryNames[10] = {"None",   "Ground", "Plane",   "Vehicle", "Weapon",
                                           "Player", "Airport", "Factory", "Sea",     "Military"};
const char* const TaskSideNames[10] = {"Undefined", "Neutral", "Civilian", "Friendly",
                                       "Secret",    "Normal",  "Enemy",    "Secondary",
                                       "Primary",   "Missile"};

namespace {

constexpr const char* kSource = "../5/5tasktype";

// The handler families of the table; each row takes its family's slots. The
// families whose modules are not written yet are the inert stand-ins.
struct Family {
  TaskFn create;
  void (*save)(Task*, std::string&);
  void (*load)(Task*, Script*, const char*&);
};

constexpr Family kPlayer{&PendingPlayerCreate, &PendingPlayerSave, &PendingPlayerLoad};
// Shares the player's create and load handlers but has no save handler.
constexpr Family kEjected{&PendingPlayerCreate, nullptr, &PendingPlayerLoad};
constexpr Family kMultiplayer{&PendingMultiplayerCreate, nullptr, nullptr};
constexpr Family kEjectMan{&PendingAircraftCreate, nullptr, nullptr};
constexpr Family kGround{&PendingGroundCreate, &PendingGroundSave, &PendingGroundLoad};
constexpr Family kLine{&PendingLineCreate, &PendingLineSave, &PendingLineLoad};
// Only creation differs from kGround; saving and loading go through the ground handlers.
constexpr Family kStartPoint{&PendingStartPointCreate, &PendingGroundSave, &PendingGroundLoad};
constexpr Family kRefuel{&PendingRefuelPointCreate, &PendingRefuelSave, &PendingRefuelLoad};
constexpr Family kEffect{&PendingEffectCreate, nullptr, nullptr};
constexpr Family kDecoy{&PendingDecoyCreate, nullptr, nullptr};
// Until the weapon module puts its callbacks in (tools, tests): a weapon task
// on the weapons list that does nothing.
void InertWeaponCreate(Task* t) { t->listMask |= 1u << 8; }
constexpr Family kWeapon{&InertWeaponCreate, nullptr, nullptr};
constexpr Family kAircraft{&PendingAircraftCreate, &PendingAircraftSave, &PendingAircraftLoad};
constexpr Family kVehicle{&PendingVehicleCreate, &PendingVehicleSave, &PendingVehicleLoad};
constexpr Family kStation{&PendingStationCreate, &PendingGroundSave, &PendingGroundLoad};

// Builds a row with just the handlers a Family carries. Damage, NetState, CreateReplica,
// ReplicaUpdate, LocalEvent and Advance start as null and stay so until TaskTypeInstall fills
// them. The values are positional, so a field added to or moved in TaskType must be matched here.
constexpr TaskType Row(int32_t category, int32_t typeId, const char* name, const Family& f) {
  return TaskType{category, typeId, name,    f.create, nullptr, nullptr, nullptr,
                  nullptr,  nullptr, {nullptr, nullptr}, f.save, f.load,  nullptr};
}

struct DefState {
  // Entries below count are valid. The array never moves, so pointers handed out by TaskDefFind
  // and kept in Task::taskDef survive further reads; after a reset, the next read overwrites the
  // entries they point at.
  TaskDef defs[kTaskDefMax];
  int32_t count = 0;
  TaskLabelHooks labels{};
  std::string path;  // the file the definitions came from, for messages
};

DefState g_defs;

// Lets a unique_ptr close the script on all ways out of a read, including an exception thrown from
// a fatal error, as happens under the tests' FatalCatcher.
struct ScriptCloser {
  void operator()(Script* s) const { ScriptClose(s); }
};

// Reads a string field: longer than its width less one is refused, naming the file.
void ReadField(char* out, int width, Script* s, const char*& cursor, const char* what) {
  char buffer[512];
  const char* at = cursor;
  ScriptReadString(buffer, cursor, int(sizeof buffer), s);
  ScriptError(std::strlen(buffer) < size_t(width),
              ErrorFormat("%s \"%s\" longer than %d characters (%s)", what, buffer, width - 1,
                          s->path.c_str())
                  .c_str(),
              at);
  std::snprintf(out, size_t(width), "%s", buffer);
}

// Goes by list bit 3, not by the type's category, so a player task on that list is labelled as an
// aircraft too.
bool IsAircraft(const Task* t) { return (t->listMask & (1u << 3)) != 0; }

}  // namespace

using T = TaskCategory;
// Writable, because TaskTypeInstall changes rows in place; definitions hold pointers to rows and
// so see new handlers without being read again. The row number is not the type id (row 74 has id
// 66), and ids repeat: the ground family alone uses 5 six times. The row count must equal
// kTaskTypeCount, since a missing row would leave a null name for TaskTypeFind to compare.
TaskType TaskTypes[kTaskTypeCount] = {
    Row(T::TASK_CATEGORY_PLAYER, 0, "TASKTYPE_PLAYER", kPlayer),
    Row(T::TASK_CATEGORY_PLAYER, 0, "TASKTYPE_EJECTED_PLANE", kEjected),
    Row(T::TASK_CATEGORY_PLAYER, 1, "TASKTYPE_MULTIPLAYER", kMultiplayer),
    Row(T::TASK_CATEGORY_PLANE, 52, "TASKTYPE_EJECTMAN", kEjectMan),
    Row(T::TASK_CATEGORY_GROUND, 5, "TASKTYPE_GROUND", kGround),
    Row(T::TASK_CATEGORY_AIRPORT, 5, "TASKTYPE_AIRPORT", kGround),
    Row(T::TASK_CATEGORY_FACTORY, 5, "TASKTYPE_FACTORY", kGround),
    Row(T::TASK_CATEGORY_SEA, 5, "TASKTYPE_SEA", kGround),
    Row(T::TASK_CATEGORY_MILITARY, 5, "TASKTYPE_MILITARY", kGround),
    Row(T::TASK_CATEGORY_SEA, 5, "TASKTYPE_MSEA", kGround),  // shadowed by row 74
    Row(T::TASK_CATEGORY_AIRPORT, 13, "TASKTYPE_LINE", kLine),
    Row(T::TASK_CATEGORY_AIRPORT, 14, "TASKTYPE_WIND", kGround),
    Row(T::TASK_CATEGORY_PLAYER, 2, "TASKTYPE_STARTPOINT", kStartPoint),
    Row(T::TASK_CATEGORY_PLAYER, 3, "TASKTYPE_STARTPOINT_R", kStartPoint),
    Row(T::TASK_CATEGORY_PLAYER, 4, "TASKTYPE_STARTPOINTMA", kRefuel),
    Row(T::TASK_CATEGORY_GROUND, 11, "TASKTYPE_RUNWAY0", kGround),
    Row(T::TASK_CATEGORY_GROUND, 11, "TASKTYPE_RUNWAY1", kGround),
    Row(T::TASK_CATEGORY_GROUND, 11, "TASKTYPE_RUNWAY2", kGround),
    Row(T::TASK_CATEGORY_AIRPORT, 12, "TASKTYPE_TOWER", kGround),
    Row(T::TASK_CATEGORY_NONE, 6, "TASKTYPE_WRECK", kEffect),
    Row(T::TASK_CATEGORY_NONE, 7, "TASKTYPE_EXPLOSION", kEffect),
    Row(T::TASK_CATEGORY_NONE, 8, "TASKTYPE_DEBRIS", kEffect),
    Row(T::TASK_CATEGORY_NONE, 9, "TASKTYPE_CHAFF", kDecoy),
    Row(T::TASK_CATEGORY_NONE, 10, "TASKTYPE_FLARE", kDecoy),
    Row(T::TASK_CATEGORY_WEAPON, 15, "TASKTYPE_ALAMO", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 16, "TASKTYPE_ARCHER", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 17, "TASKTYPE_ADDER", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 18, "TASKTYPE_FAB500", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 19, "TASKTYPE_SA3", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 20, "TASKTYPE_SAN9", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 21, "TASKTYPE_SA12", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 22, "TASKTYPE_SA19", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 23, "TASKTYPE_MATRAR530", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 24, "TASKTYPE_MATRAR550", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 25, "TASKTYPE_AIM120C", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 26, "TASKTYPE_AIM9X", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 27, "TASKTYPE_AGM154A", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 28, "TASKTYPE_AGM154B", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 29, "TASKTYPE_AGM154C", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 30, "TASKTYPE_AGM88C", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 31, "TASKTYPE_BLU108B", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 32, "TASKTYPE_BLU108", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 33, "TASKTYPE_BLU97", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 34, "TASKTYPE_GBU31", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 35, "TASKTYPE_GBU32", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 36, "TASKTYPE_CBU97B", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 37, "TASKTYPE_ROCKETPOD", kWeapon),
    Row(T::TASK_CATEGORY_WEAPON, 38, "TASKTYPE_ROCKET", kWeapon),
    Row(T::TASK_CATEGORY_PLANE, 39, "TASKTYPE_X32", kAircraft),
    Row(T::TASK_CATEGORY_PLANE, 40, "TASKTYPE_X35", kAircraft),
    Row(T::TASK_CATEGORY_PLANE, 41, "TASKTYPE_F16", kAircraft),
    Row(T::TASK_CATEGORY_PLANE, 42, "TASKTYPE_F22", kAircraft),
    Row(T::TASK_CATEGORY_PLANE, 43, "TASKTYPE_MIG29", kAircraft),
    Row(T::TASK_CATEGORY_PLANE, 48, "TASKTYPE_TUPOLEV", kAircraft),
    Row(T::TASK_CATEGORY_PLANE, 49, "TASKTYPE_SU35", kAircraft),
    Row(T::TASK_CATEGORY_PLANE, 50, "TASKTYPE_SU27", kAircraft),
    Row(T::TASK_CATEGORY_PLANE, 44, "TASKTYPE_C135", kAircraft),
    Row(T::TASK_CATEGORY_PLANE, 45, "TASKTYPE_E3D", kAircraft),
    Row(T::TASK_CATEGORY_PLANE, 46, "TASKTYPE_B2", kAircraft),
    Row(T::TASK_CATEGORY_PLANE, 51, "TASKTYPE_HIND", kAircraft),
    Row(T::TASK_CATEGORY_PLANE, 55, "TASKTYPE_BELL", kAircraft),
    Row(T::TASK_CATEGORY_PLANE, 47, "TASKTYPE_MI5", kAircraft),
    Row(T::TASK_CATEGORY_PLANE, 53, "TASKTYPE_I76", kAircraft),
    Row(T::TASK_CATEGORY_PLANE, 54, "TASKTYPE_A50", kAircraft),
    Row(T::TASK_CATEGORY_VEHICLE, 56, "TASKTYPE_T72", kVehicle),
    Row(T::TASK_CATEGORY_VEHICLE, 57, "TASKTYPE_ZILFROG", kVehicle),
    Row(T::TASK_CATEGORY_VEHICLE, 58, "TASKTYPE_BMP", kVehicle),
    Row(T::TASK_CATEGORY_VEHICLE, 59, "TASKTYPE_KRAZ", kVehicle),
    Row(T::TASK_CATEGORY_VEHICLE, 60, "TASKTYPE_ZIL", kVehicle),
    Row(T::TASK_CATEGORY_VEHICLE, 61, "TASKTYPE_ZSU", kVehicle),
    Row(T::TASK_CATEGORY_VEHICLE, 62, "TASKTYPE_MTLB", kVehicle),
    Row(T::TASK_CATEGORY_VEHICLE, 63, "TASKTYPE_SA13", kVehicle),
    Row(T::TASK_CATEGORY_VEHICLE, 64, "TASKTYPE_SLOW_CAR", kVehicle),
    Row(T::TASK_CATEGORY_VEHICLE, 65, "TASKTYPE_SOLDIER", kVehicle),
    Row(T::TASK_CATEGORY_SEA, 66, "TASKTYPE_MSEA", kVehicle),
    Row(T::TASK_CATEGORY_SEA, 67, "TASKTYPE_MKRIVAK", kVehicle),
    Row(T::TASK_CATEGORY_SEA, 68, "TASKTYPE_MKIROV", kVehicle),
    Row(T::TASK_CATEGORY_MILITARY, 70, "TASKTYPE_SAMBATTERY", kStation),
    Row(T::TASK_CATEGORY_MILITARY, 69, "TASKTYPE_AAABATTERY", kStation),
    Row(T::TASK_CATEGORY_MILITARY, 71, "TASKTYPE_GUNBATTERY", kStation),
    Row(T::TASK_CATEGORY_MILITARY, 72, "TASKTYPE_RADAR", kStation),
};

// Copies all nine handlers, null ones included, so the caller must pass a complete set: a slot
// left null in h clears what the row had. The spare slots are not touched.
void TaskTypeInstall(const char* name, const TaskType& h) {
  // The cast is sound because the table itself is not const; only the pointer type returned by the
  // lookup is.
  TaskType* row = const_cast<TaskType*>(TaskTypeFind(name));
  if (!row) FatalError(ErrorFormat("No task type \"%s\" to install", name).c_str(), kSource, 1);
  row->Create = h.Create;
  row->Damage = h.Damage;
  row->NetState = h.NetState;
  row->CreateReplica = h.CreateReplica;
  row->ReplicaUpdate = h.ReplicaUpdate;
  row->LocalEvent = h.LocalEvent;
  row->Save = h.Save;
  row->Load = h.Load;
  row->Advance = h.Advance;
}

// The scan runs to the end instead of stopping at the first hit, which decides the one repeated
// name: "TASKTYPE_MSEA" gives row 74, not row 9. The match is exact, and the pointer stays valid
// for the life of the program.
const TaskType* TaskTypeFind(const char* name) {
  const TaskType* found = nullptr;
  for (const TaskType& row : TaskTypes)
    if (std::strcmp(row.name, name) == 0) found = &row;  // the last row that matches
  return found;
}

// Script command for one definition. The arguments come in the order name, type, model, shadow
// model, attachment count, then a name and three offsets per attachment, and the display name
// last. The definition is built in a local and stored only once the checks have passed, so a
// refused one takes no slot.
int32_t DefineTaskDef(Script* s, ScriptSymbol*, const char*& cursor) {
  const char* at = cursor;
  // A 201st definition would be written past the table.
  ScriptError(g_defs.count < kTaskDefMax,
              ErrorFormat("More than %d task definitions (%s)", kTaskDefMax, s->path.c_str())
                  .c_str(),
              at);
  // Zeroed so that unused attachments and the type start out empty.
  TaskDef def{};
  char typeName[64];
  ReadField(def.name, int(sizeof def.name), s, cursor, "Task definition name");
  ReadField(typeName, int(sizeof typeName), s, cursor, "Task type name");
  ReadField(def.modelName, int(sizeof def.modelName), s, cursor, "Model name");
  ReadField(def.shadowModelName, int(sizeof def.shadowModelName), s, cursor, "Shadow model name");
  // Must be checked before the loop, as it bounds the writes into def.attachments: a count of 5
  // would run past the four entries.
  int32_t n = ScriptReadInt(s, cursor);
  ScriptError(n >= 0 && n <= kTaskDefAttachMax,
              ErrorFormat("Task definition \"%s\" has %d attachments, at most %d (%s)", def.name,
                          n, kTaskDefAttachMax, s->path.c_str())
                  .c_str(),
              at);
  def.attachmentCount = n;
  for (int32_t i = 0; i < n; ++i) {
    TaskDefAttachment& a = def.attachments[i];
    ReadField(a.name, int(sizeof a.name), s, cursor, "Attachment name");
    // The script gives whole numbers; TaskDefText relies on this when it prints offsets without
    // decimals.
    a.offset.x = ScriptReadInt(s, cursor);
    a.offset.y = ScriptReadInt(s, cursor);
    a.offset.z = ScriptReadInt(s, cursor);
  }
  ReadField(def.displayName, int(sizeof def.displayName), s, cursor, "Display name");
  // The 32 is the width of displayName and has to change with it.
  PhraseGetText(def.displayName, 32);
  // The type name is looked up only now, after the remaining arguments have been read, so a wrong
  // type is reported after a wrong length or count.
  def.type = TaskTypeFind(typeName);
  // A definition without a type would make a task with no init at all.
  ScriptError(def.type != nullptr,
              ErrorFormat("Task definition \"%s\" names the unknown type \"%s\" (%s)", def.name,
                          typeName, s->path.c_str())
                  .c_str(),
              at);
  g_defs.defs[g_defs.count++] = def;
  return 0;
}

// Adds to the definitions already held; call TaskDefsReset first to start from an empty list. The
// text is passed with its size.
void TaskDefsReadText(const char* path, const char* text, size_t size) {
  std::unique_ptr<Script, ScriptCloser> s(ScriptOpenText(path, 10, text, size));
  // Recorded before the script runs, so that later lookups can name the file. It holds one path
  // only: after a second read, messages name the second file even for a list built from both.
  g_defs.path = s->path;
  ScriptAddCommand(s.get(), "DefineTaskDef", &DefineTaskDef);
  ScriptRun(s.get());
}

void TaskDefsLoad() {
  std::unique_ptr<Script, ScriptCloser> s(ScriptOpen("MISC\\", 10, "OBJECT", ".FLP"));
  g_defs.path = s->path;
  ScriptAddCommand(s.get(), "DefineTaskDef", &DefineTaskDef);
  ScriptRun(s.get());
}

// Forgets the definitions but keeps the label hooks, which TaskSetLabelHooks clears. Tasks that
// still point at a definition should be gone by then, since the next read reuses the entries from
// index 0.
void TaskDefsReset() {
  g_defs.count = 0;
  g_defs.path.clear();
}
int32_t TaskDefCount() { return g_defs.count; }
// An index outside the list gives null, unlike TaskDefFind, where a missing name is fatal.
const TaskDef* TaskDefGet(int32_t i) {
  return i >= 0 && i < g_defs.count ? &g_defs.defs[i] : nullptr;
}

// Writes the arguments in the order DefineTaskDef reads them, so the two must be changed together.
// A definition without a type gets an empty type name.
std::string TaskDefText(const TaskDef& d) {
  std::string out = ErrorFormat("DefineTaskDef(\"%s\", \"%s\", \"%s\", \"%s\", %d", d.name,
                                d.type ? d.type->name : "", d.modelName, d.shadowModelName,
                                d.attachmentCount);
  for (int32_t i = 0; i < d.attachmentCount; ++i) {
    const TaskDefAttachment& a = d.attachments[i];
    out += ErrorFormat(",\r\n  \"%s\", %.0f, %.0f, %.0f", a.name, a.offset.x, a.offset.y,
                       a.offset.z);
  }
  out += ErrorFormat(", \"%s\");\r\n", d.displayName);
  return out;
}

// The first definition of a name wins, the opposite of TaskTypeFind. A missing name is a fatal
// error, so callers use the result without a null check. The entry returned is the stored one, and
// changes to it affect later creations.
TaskDef* TaskDefFind(const char* name) {
  for (int32_t i = 0; i < g_defs.count; ++i)
    if (std::strcmp(g_defs.defs[i].name, name) == 0) return &g_defs.defs[i];
  // Named with the file that lacks it: the definitions are the data's, not the program's.
  if (!g_defs.path.empty())
    FatalError(ErrorFormat("Task definition \"%s\" not defined in \"%s\"", name ? name : "",
                           g_defs.path.c_str())
                   .c_str(),
               kSource, __LINE__);
  // Reached when no path is recorded, as before the first read or after a reset.
  FatalError(ErrorFormat("Task definition \"%s\" not defined", name ? name : "").c_str(), kSource,
             __LINE__);
}

namespace {

// Runs after the type's create handler, so that handler cannot yet see taskDef or the model set
// here. Tasks which the handler itself makes from definitions also draw their serials first.
Task* FinishFromDef(Task* t, TaskDef* def, bool anyPriority) {
  t->defSerial = TaskSerialNext();
  t->taskDef = def;
  // With an empty model name, the task keeps whatever model its create handler gave it.
  if (def->modelName[0]) t->model = ModelGet(GetScenarioDir(), def->modelName);
  // Tested on the finished task, because the create handler may have changed the priority it was
  // given; one that parks its task at 0 gets no shadow.
  bool alive = t->priority != -1 && t->priority != 0 && t->id >= 0;
  // With anyPriority the priority no longer matters, but the id must still be non-negative. A task
  // with priority 0 and id 7 gets a shadow through TaskCreateFromDefWithData and none through
  // TaskCreateFromDef.
  if ((alive || (anyPriority && t->id >= 0)) && def->shadowModelName[0]) {
    Task* shadow = ShadowAttach(t);
    if (shadow) shadow->model = ModelGet("", def->shadowModelName);
  }
  return t;
}

}  // namespace

// The task starts with priority 5000, which the create handler may replace.
Task* TaskCreateFromDef(Task* parent, const char* name) {
  TaskDef* def = TaskDefFind(name);
  Task* t = TaskCreate(parent, def->type->Create, 5000, 0);
  return FinishFromDef(t, def, false);
}

// Takes the caller's id and the type's CreateReplica instead of Create. Row leaves that slot null,
// so the type's module must have installed a handler for one to run.
Task* TaskCreateFromDefWithData(Task* parent, const char* name, int32_t id) {
  TaskDef* def = TaskDefFind(name);
  Task* t = TaskCreateWithId(parent, def->type->CreateReplica, 5000, 0, id);
  return FinishFromDef(t, def, true);
}

// Returns the first match on list 0. Tasks with priority -1 or a negative id are skipped, but a
// parked task of priority 0 still counts. The number is cut to a byte, so 256 finds player 0.
Task* TaskFindPlayer(int32_t player) {
  for (int k = 0; k < TaskLists.count; ++k) {
    Task* t = TaskLists.list[0][k];
    if (t->priority != -1 && t->id >= 0 && t->player == uint8_t(player)) return t;
  }
  return nullptr;
}

// Only aircraft can get something other than the definition's label. In game mode 2 that is the
// network player's name, and wingman names are not tried; in other modes wingman slots 0 to 2
// become "Wingman 2" to "Wingman 4". The text belongs to the definition, the hook or a static
// table, so the caller must not free it.
const char* TaskDisplayName(const Task* t) {
  static const char* const kWingmen[3] = {"Wingman 2", "Wingman 3", "Wingman 4"};
  const char* label = t->taskDef ? t->taskDef->displayName : "";
  const Session* s = SessionGet();
  if (!IsAircraft(t)) return label;
  if (s && s->gameMode == 2) {
    int32_t team = 255;
    // The network slot is the millions part of the task id: 3000042 belongs to slot 3. The team is
    // asked for only because the hook takes it.
    const char* player =
        g_defs.labels.networkPlayer ? g_defs.labels.networkPlayer(t->id / 1000000, &team) : nullptr;
    return player ? player : label;
  }
  int32_t slot = g_defs.labels.wingmanSlot ? g_defs.labels.wingmanSlot(t) : -1;
  return slot >= 0 && slot < 3 ? kWingmen[slot] : label;
}

// A network aircraft with a team from 0 to 7 gets 153 to 160 and ignores the highlight; team 2
// gives 128 + 25 + 2 = 155. Everything else, including an aircraft whose slot has no active
// player, gets 14 when highlighted and 131 when not.
int32_t TaskLabelColour(const Task* t, int32_t highlighted) {
  const Session* s = SessionGet();
  if (s && s->gameMode == 2 && IsAircraft(t) && g_defs.labels.networkPlayer) {
    int32_t team = 255;
    // A slot without a player number (255) keeps the plain label colours,
    // rather than an index past the eight team colours.
    if (g_defs.labels.networkPlayer(t->id / 1000000, &team) && team >= 0 && team < 8)
      return 128 + 25 + team;
  }
  return highlighted ? 14 : 131;
}

// Gives the task a destroy callback that does nothing.
void WorldRootTaskInit(Task* task) {
  task->destroy = [](Task*) {};
}

// Copies the struct, so the caller's may be a local; the functions it points to must outlive their
// use. Null removes both hooks.
void TaskSetLabelHooks(const TaskLabelHooks* hooks) {
  g_defs.labels = hooks ? *hooks : TaskLabelHooks{};
}
