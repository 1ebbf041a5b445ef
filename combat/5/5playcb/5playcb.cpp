/*
 * Builds the aircraft tasks for the player and the computer-flown types, and registers their
 * handlers by task-type name. Installation comes first; creating a task then runs its type's
 * Create handler, which passes a plane name from one of two tables to the aircraft set-up.
 * PlayerCreate makes a parked aircraft from the current pilot record, and MultiplayerCreate calls
 * it and then lifts the result into the air. Both need a session with a current player to be set
 * beforehand.
 */
#include "5playcb/5playcb.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "0active/0active.h"
#include "0error/0error.h"
#include "0script/0script.h"
#include "0task/0task.h"
#include "5plane/5plane.h"
#include "5play/5play.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace {

constexpr const char* kSource = "../5/5playcb";
constexpr double kPi = 3.14159265358979323846;
constexpr double kNetworkSpawnRadius = 75000.0;
// 500 / 3.6 / 0.3 = 462.963, which fits a world unit of 0.3 m and a speed per second.
constexpr double kNetworkSpawnSpeed = 462.962962962963;  // 500 km/h

// A row's position is the plane index in the pilot record, so the order is fixed. It differs from
// the order of kAircraftRows: EJECTMAN is row 13 here and row 0 there.
const PlayerPlaneRow kPlayerRows[kPlayerPlaneTypes] = {
    {"X32", "X32A", "X32S", "V32A"},     {"X35", "X35A", "X35S", "V35A"},
    {"F22", "F22A", "F22S", ""},         {"F16", "F16A", "F16S", ""},
    {"MIG29", "M29A", "M29S", ""},       {"C135", "135A", "135S", ""},
    {"E3D", "E3DA", "E3DS", ""},         {"B2", "B2AA", "B2AS", ""},
    {"TUPOLEV", "T22A", "T22S", ""},     {"SU35", "S35A", "S35S", ""},
    {"SU27", "S27A", "S27S", ""},        {"HIND", "M24A", "M24S", ""},
    {"MI5", "MI5A", "MI5S", ""},         {"EJECTMAN", "MA0A", "", ""},
    {"I76", "I76A", "I76S", ""},         {"A50", "A50A", "A50S", ""},
    {"BELL", "BELA", "BELS", ""},
};

struct AircraftRow {
  const char* typeName;
  const char* create;
  const char* replica;
};
// The SU27 row builds its replicas on the SU35.
const AircraftRow kAircraftRows[] = {
    {"TASKTYPE_EJECTMAN", "EJECTMAN", "EJECTMAN"}, {"TASKTYPE_X32", "X32", "X32"},
    {"TASKTYPE_X35", "X35", "X35"},               {"TASKTYPE_F16", "F16", "F16"},
    {"TASKTYPE_F22", "F22", "F22"},               {"TASKTYPE_MIG29", "MIG29", "MIG29"},
    {"TASKTYPE_TUPOLEV", "TUPOLEV", "TUPOLEV"},   {"TASKTYPE_SU35", "SU35", "SU35"},
    {"TASKTYPE_SU27", "SU27", "SU35"},            {"TASKTYPE_C135", "C135", "C135"},
    {"TASKTYPE_E3D", "E3D", "E3D"},               {"TASKTYPE_B2", "B2", "B2"},
    {"TASKTYPE_HIND", "HIND", "HIND"},            {"TASKTYPE_BELL", "BELL", "BELL"},
    {"TASKTYPE_MI5", "MI5", "MI5"},               {"TASKTYPE_I76", "I76", "I76"},
    {"TASKTYPE_A50", "A50", "A50"},
};
constexpr int kAircraftRowCount = int(sizeof kAircraftRows / sizeof kAircraftRows[0]);

// A Create handler receives only the task, so the row number has to be part of the function
// itself; each row gets its own instance.
template <int Row>
void AircraftTypeCreate(Task* task) {
  PlaneTaskInit(task, kAircraftRows[Row].create, "");
}

template <int Row>
void AircraftTypeCreateReplica(Task* task) {
  PlaneReplicaInit(task, kAircraftRows[Row].replica, "");
}

template <int... Rows>
struct RowHandlers {
  static constexpr TaskFn create[] = {&AircraftTypeCreate<Rows>...};
  static constexpr TaskFn replica[] = {&AircraftTypeCreateReplica<Rows>...};
};
using Handlers = RowHandlers<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16>;
// A row added to the table without extending the index list above stops the build here.
static_assert(sizeof Handlers::create / sizeof(TaskFn) == kAircraftRowCount);


}  // namespace

// The index must already lie in 0..16, which PlayerCreate ensures before calling. The row is
// returned as a copy, so changing its model leaves the table alone.
PlayerPlaneRow PlayerPlaneRowFor(int32_t index, int32_t gameTicks) {
  PlayerPlaneRow row = kPlayerRows[index];
  if (index == 13) row.model = gameTicks != 0 ? "MA0A" : "MA1A";
  return row;
}

const char* AircraftTypePlaneName(const char* typeName, bool replica) {
  for (const AircraftRow& r : kAircraftRows)
    if (std::strcmp(r.typeName, typeName) == 0) return replica ? r.replica : r.create;
  return nullptr;
}

// Rewrites the shared definition in place, so the new model stays there after the task that caused
// it has ended. Game modes 2 and 3 use MULTIPLAYER, other modes PLAYER, whichever definition the
// task itself came from.
void PlayerSetTaskDefModel(const char* model, const char* shadow) {
  const int32_t mode = SessionGetGameMode();
  const char* name = mode == 2 || mode == 3 ? "MULTIPLAYER" : "PLAYER";
  for (int32_t i = 0; i < TaskDefCount(); ++i) {
    auto* def = const_cast<TaskDef*>(TaskDefGet(i));
    if (std::strcmp(def->name, name) != 0) continue;
    std::snprintf(def->modelName, sizeof def->modelName, "%s", model);
    std::snprintf(def->shadowModelName, sizeof def->shadowModelName, "%s", shadow);
    return;
  }
  FatalError(ErrorFormat("Unable to change taskdef's model and shadow: \"MISC\\OBJECT.FLP\" "
                         "defines no task \"%s\"",
                         name)
                 .c_str(),
             kSource, 74);
}

// The index is tested before the row is looked up, and the aircraft set-up must run before its
// data is fetched. The values written afterwards replace whatever the set-up left in those fields.
void PlayerCreate(Task* task, int32_t p) {
  // 1.
  Session* s = SessionGet();
  PlayerRecord* record = SessionCurrentPlayer();
  const int32_t index = record->plane;
  // 2.
  if (p == 0 && s->gameMode == 1) TaskCreate(task, &RadioMenuTaskInit, 5000, -(1 << 30) + 500);
  // 3. The session reader refuses such indices; one set some other way still stops here.
  if (index < 0 || index >= kPlayerPlaneTypes)
    FatalError(ErrorFormat("Illegal player plane type %d", index).c_str(), kSource, 202);
  const PlayerPlaneRow row = PlayerPlaneRowFor(index, SchedGameTicks);
  PlayerSetTaskDefModel(row.model, row.shadow);
  PlaneTaskInit(task, row.planeType, row.cockpit);
  AircraftData* d = PlaneData(task);
  // 4.
  MatRotationX(task->orientation, -kPi / 2.0);
  VecZero(task->velocity);
  // 5. The player starts with the engine off and the gear down.
  d->throttle = d->throttleCommand = 0.0;
  d->gearCommand = d->gearNose = d->gearLeft = d->gearRight = 1.0;
  ControlsInit(&d->controls, 1, s->eInputDevice);
  d->randomAxis[0] = 0.0;
  d->randomAxis[1] = 1.0;
  d->randomAxis[2] = 0.0;
  // 6. The box that wakes the world around the player.
  task->activeBox = ActiveBox{};
  ActiveBoxAdd(&task->activeBox);
  task->activeBox.radius = 1000000.0;
  task->activeBox.position = task->position;
  // PlayerLoad tests this mark to decide whether the box has to follow a loaded position.
  task->reserved = 1;
  // 7.
  task->player = static_cast<uint8_t>(p);
  d->controls.dssFlag = static_cast<uint8_t>(record->dss);
  d->antiCrash = record->antiCrash;
  d->cleared2 = 0;
  d->radar.active = s->gameMode != 1;
}

void PlayerTaskCreate(Task* task) { PlayerCreate(task, 0); }

// PlayerCreate leaves the aircraft parked, so everything that differs in flight is set after it. A
// start point must exist, since its position is the centre of the ring. Each scheduler tick turns
// the spawn angle by 2714 * 180 / 32767, about 14.9 degrees, on top of the random part.
void MultiplayerCreate(Task* task) {
  // 1.
  Task* refuel = StartPointNetwork();
  // 2.
  const double angle = (RandomInt() + 2714.0 * SchedTicksRun) * kPi / 32767.0;
  // 3.
  PlayerCreate(task, TaskLocalMachine);
  AircraftData* d = PlaneData(task);
  // 4.
  task->side = SIDE_FRIENDLY;
  // 5. On a ring around the refuel point, level, nose outward.
  const Vec offset{std::cos(angle) * kNetworkSpawnRadius, std::sin(angle) * kNetworkSpawnRadius,
                   0.0};
  VecAdd(task->position, refuel->position, offset);
  // Up is negative z, and the matrix rows are right, up and forward. At angle 0 forward is (75000,
  // 0, 0) and right comes out along (0, -1, 0). Both are still 75000 long, so the matrix has to be
  // normalised before its third row can serve as a direction.
  Vec forward = offset, up{0.0, 0.0, -1.0}, right;
  VecCross(right, up, forward);
  const Vec rows[3] = {right, up, forward};
  for (int k = 0; k < 3; ++k) {
    task->orientation.m[k][0] = rows[k].x;
    task->orientation.m[k][1] = rows[k].y;
    task->orientation.m[k][2] = rows[k].z;
  }
  MatOrthonormalize(task->orientation);
  // 6.
  task->velocity = Vec{task->orientation.m[2][0], task->orientation.m[2][1],
                       task->orientation.m[2][2]};
  VecSetLength(task->velocity, kNetworkSpawnSpeed);
  // PlayerCreate centred the box on the position before the move to the ring.
  task->activeBox.position = task->position;
  // 7. In the air: gear up, engine running.
  d->gearCommand = d->gearNose = d->gearLeft = d->gearRight = 0.0;
  d->throttle = d->throttleCommand = 0.9;
  PlaneRespawnRefill(task, d);
}

// Writes fourteen integers in the order PlayerLoad reads them: position, matrix rows, side,
// cluster. Matrix elements are scaled by 16384, so 0.5 becomes 8192.
void PlayerSave(Task* t, std::string& text) {
  // + 0.0: a negative zero would be written "-0".
  ScriptAppendf(text, "%.0f,%.0f,%.0f,\r\n", t->position.x + 0.0, t->position.y + 0.0,
         t->position.z + 0.0);
  for (const auto& row : t->orientation.m)
    ScriptAppendf(text, "%.0f,%.0f,%.0f,\r\n", row[0] * 16384.0 + 0.0, row[1] * 16384.0 + 0.0,
           row[2] * 16384.0 + 0.0);
  // The side is written signed: a stored 255 appears as -1, and the cast in PlayerLoad turns it
  // back into 255.
  ScriptAppendf(text, "%d,\r\n%d\r\n", int8_t(t->side), t->cluster);
}

void PlayerLoad(Task* t, Script* s, const char*& cursor) {
  t->position.x = ScriptReadInt(s, cursor);
  t->position.y = ScriptReadInt(s, cursor);
  t->position.z = ScriptReadInt(s, cursor);
  for (auto& row : t->orientation.m)
    for (double& v : row) v = ScriptReadInt(s, cursor) / 16384.0;
  t->orientation.count = 0;
  // Rounding to 1/16384 leaves the rows slightly off unit length and right angles.
  MatOrthonormalize(t->orientation);
  t->side = static_cast<uint8_t>(ScriptReadInt(s, cursor));
  t->cluster = static_cast<int8_t>(ScriptReadInt(s, cursor));
  if (t->reserved == 1) t->activeBox.position = t->position;
}

void PlayerTaskTypesInstall() {
  auto base = [] {
    TaskType h{};
    h.Damage = &PlaneDamage;
    h.NetState = &PlaneSignatureGet;
    h.ReplicaUpdate = &PlaneReplicaUpdate;
    h.LocalEvent = &PlaneLocalEvent;
    return h;
  };
  TaskType player = base();
  player.Create = &PlayerTaskCreate;
  player.Save = &PlayerSave;
  player.Load = &PlayerLoad;
  TaskTypeInstall("TASKTYPE_PLAYER", player);
  // This type can be loaded but has no Save handler; the multiplayer type below has neither.
  TaskType ejected = base();
  ejected.Create = &PlayerTaskCreate;
  ejected.Load = &PlayerLoad;
  TaskTypeInstall("TASKTYPE_EJECTED_PLANE", ejected);
  TaskType multiplayer = base();
  multiplayer.Create = &MultiplayerCreate;
  TaskTypeInstall("TASKTYPE_MULTIPLAYER", multiplayer);
  for (int i = 0; i < kAircraftRowCount; ++i) {
    TaskType h = base();
    h.Create = Handlers::create[i];
    // A row whose replicas are another type's shares that row's handler.
    int replicaRow = i;
    // Finds the row that creates the plane this row's replicas use. For SU27, row 8, that is SU35,
    // row 7; other rows find themselves.
    for (int k = 0; k < kAircraftRowCount; ++k)
      if (std::strcmp(kAircraftRows[k].create, kAircraftRows[i].replica) == 0) replicaRow = k;
    h.CreateReplica = Handlers::replica[replicaRow];
    // The ejected pilot is never listed in a scenario.
    if (i != 0) {
      h.Save = &PlaneSave;
      h.Load = &PlaneLoad;
      h.Advance = &PlaneAdvance;
    }
    TaskTypeInstall(kAircraftRows[i].typeName, h);
  }
  PlaneModuleInstall();
}
