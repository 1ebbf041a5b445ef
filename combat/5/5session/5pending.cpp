#include "5session/5pending.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>

#include "0error/0error.h"
#include "3view/3modeldraw.h"
#include "4attach/4attach.h"
#include "3view/3view.h"
#include "0file/0file.h"
#include "0film/0film.h"
#include "0script/0script.h"
#include "0sfx/0sfx.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "2world/2world.h"
#include "5session/5phraselib.h"
#include "5session/5root.h"
#include "5session/5session.h"
#include "5waypoint/5waypoint.h"
#include "0kbd/0kbd.h"
#include "0trace/0trace.h"
#include "1model/1model.h"
#include "5plane/5plane.h"
#include "5tasktype/5tasktype.h"

namespace {

// Each stand-in says once that it stands in.
void Once(bool& said, const char* what) {
  if (said) return;
  said = true;
  std::fprintf(stderr, "zfk: stand-in: %s\n", what);
}

}  // namespace


// Rendering.
void RenderSetObjectDetail(int32_t level) { ViewObjectDetail = level; }
void MouseSetVerticalScale(double) {}

// Simulation.

// Front end: the watcher of a flight started from the menus, and an idle menu
// task for a program without a front end installed.
namespace {
MenuHooks g_menuHooks{};
bool g_idleMenuActive = false;

constexpr int kKeyEscape = 0x01;

bool Pressed(int code) { return KeyDown(code) && !KeyWasDown(code); }

void FlightWatchRun(Task* task) {
  if (!SchedIsFirstTick()) return;
  const GameHooks& hooks = GameHooksGet();
  Task* play = hooks.playGetTask ? hooks.playGetTask() : nullptr;
  if (!Pressed(kKeyEscape) && play) return;
  Task* parent = task->parent;
  if (play) TaskEnd(play);
  SessionSetGameMode(0);
  // The world of the flight goes with it; the next flight reads its list again.
  if (WorldRootTask()) WorldRootEnd();
  TaskEnd(task);
  if (g_menuHooks.showLoading) g_menuHooks.showLoading(4);
  MenuTaskCreate(parent);
}

void FlightWatchInit(Task* task) { task->run = &FlightWatchRun; }

void IdleMenuRun(Task*) {
  if (SchedIsDrawTick()) VideoFlip();
}
void IdleMenuDestroy(Task*) {
  g_idleMenuActive = false;
  SfxSetMenuActive(false);
}
void IdleMenuInit(Task* task) {
  task->run = &IdleMenuRun;
  task->destroy = &IdleMenuDestroy;
  g_idleMenuActive = true;
  SfxSetMenuActive(true);
}
}  // namespace


void MenuStart() {
  // With the card found the menus offer its two modes and flights draw on it.
  if (Video3dfxAvailable() && !VideoGlideModeList()) {
    VideoEnumModes(true);
    if (Session* s = SessionGet()) {
      s->has3dfx = 1;
      s->eRenderMode = SESSION_RENDER_MODE_3DFX;
    }
  }
  int mode = VideoModeFind(640, 480);
  VideoSetMode(mode >= 0 ? mode : 0, 1, 0, 0, 0);
}

void MenuSetHooks(const MenuHooks* hooks) { g_menuHooks = hooks ? *hooks : MenuHooks{}; }

void MenuTaskCreate(Task* parent) {
  TaskCreate(parent, g_menuHooks.taskInit ? g_menuHooks.taskInit : &IdleMenuInit, 1200, 0);
}

bool MenuTaskActive() { return g_menuHooks.isActive ? g_menuHooks.isActive() : g_idleMenuActive; }

void MenuTaskRedrawAll() {
  if (g_menuHooks.redrawAll) g_menuHooks.redrawAll();
}

void FlightWatchStart(Task* parent) { TaskCreate(parent, &FlightWatchInit, 1200, 0); }

void RouteBuild() {}
void PlayerAircraftArm() {}
void MissionLogClear() {}


// ---- the sound listener ----

void SoundListenerInstall() {
  static const SfxCallbackHooks hooks{[](SfxListener* out) {
                                        out->viewMode = CameraGet(0)->viewMode;
                                        out->position = CameraGet(0)->position;
                                        out->extra = Vec{0.0, 0.0, 0.0};
                                        out->orientation = CameraGet(0)->orientation;
                                        return true;
                                      },
                                      [](Vec& out, double height) { TurbulenceGet(out, 0, height); }};
  SfxCallbacksSetHooks(&hooks);
}

// ---- mission log ----

void MissionLogAdd(int32_t kind, const char* name, int32_t x, int32_t y) {
  GameTrace("log", "%d %s %d %d", kind, name && *name ? name : "-", x, y);
}

// ---- clusters ----

namespace {
ClusterRecord g_clusters[kClusterMax];
}

void ClusterReset() {
  for (ClusterRecord& c : g_clusters) c = ClusterRecord{-1, -1, 0, 0, 0, 0, 0};
}

ClusterRecord* ClusterGet(int32_t i) {
  return i >= 0 && i < kClusterMax ? &g_clusters[i] : nullptr;
}

int32_t DefineCluster(Script* script, ScriptSymbol*, const char*& cursor) {
  int32_t number = ScriptReadInt(script, cursor);
  int32_t kind = ScriptReadInt(script, cursor);
  int32_t side = ScriptReadInt(script, cursor);
  int32_t quota[4];
  for (int32_t& q : quota) q = ScriptReadInt(script, cursor);
  int32_t minutes = ScriptReadInt(script, cursor);
  char name[32], description[100];
  ScriptReadString(name, cursor, 32, script);
  ScriptReadString(description, cursor, 100, script);
  (void)kind;
  ClusterRecord* c = ClusterGet(number);
  if (!c) return 0;  // numbers outside the table are skipped with their arguments
  *c = ClusterRecord{number, side, quota[0], quota[1], quota[2], quota[3],
                     static_cast<int32_t>((int64_t(minutes) + 360) * 1800)};
  return 0;
}

namespace {
int32_t DefineMapName(Script* script, ScriptSymbol*, const char*& cursor) {
  char text[64];
  ScriptReadString(text, cursor, 64, script);
  if (text[0]) {
    ScriptReadInt(script, cursor);
    ScriptReadInt(script, cursor);
  }
  return 0;
}
}  // namespace

void ClusterLoad(const char* directory) {
  static bool said = false;
  Once(said, "cluster file: days and the cluster table only");
  ClusterReset();
  struct Constant {
    const char* name;
    int32_t value;
  };
  static const Constant kConstants[] = {
      {"PARTICLE_TYPE_NONE", 0},     {"PARTICLE_TYPE_RAIN", 1},    {"PARTICLE_TYPE_SNOW", 2},
      {"CLUSTER_ENEMY", 4},          {"CLUSTER_FRIENDLY", 2},      {"CLUSTER_NEUTRAL", 3},
      {"CLUSTER_NONE", -1},          {"CLUSTER_FACTORY", 0},       {"CLUSTER_TRUCK", 1},
      {"CLUSTER_TANK", 2},           {"CLUSTER_AIRPLANE", 3},      {"CLUSTER_OILPLATFORM", 4},
      {"CLUSTER_OILTANKER", 5},      {"CLUSTER_AIRFIELD", 6},      {"CLUSTER_AIRTANKER", 7},
      {"CLUSTER_AWACS", 8},          {"CLUSTER_NUCLEAR", 9},       {"CLUSTER_SUBMARINE", 10},
      {"CLUSTER_DYNAMICSAMSITE", 11}, {"CLUSTER_DESTROYER", 12},   {"CLUSTER_STATICSAMSITE", 13},
      {"CLUSTER_RADAR", 14},         {"CLUSTER_TENT", 15},         {"CLUSTER_HARBOUR", 16},
      {"CLUSTER_EXPLOSION", 17},     {"CLUSTER_CHOPPER", 18},      {"CLUSTER_HQ", 20},
  };
  Script* s = ScriptOpen(directory, 40, "CLUSTER", ".DSC");
  for (const Constant& k : kConstants) ScriptDefineConst(s, k.name, k.value);
  ScriptAddCommand(s, "DefineCluster", &DefineCluster);
  ScriptAddCommand(s, "DefineMapName", &DefineMapName);
  ScriptAddCommand(s, "DefineDay", &DefineDay);
  ScriptAddCommand(s, "DefineDayOrder", &DefineDayOrder);
  ScriptRun(s);
  ScriptClose(s);
}

// ---- task-type families ----

namespace {

struct PendingObject {
  const char* family;
  Route route;
  double routePosition, sideways, height;
  std::vector<int32_t> line;  // cluster, count, then nine values a segment
};

bool g_saidFamilies = false;

void PendingDestroy(Task* task) {
  auto* o = static_cast<PendingObject*>(task->data);
  if (o) {
    if (o->route.name[0]) WaypointsFree(&o->route);
    delete o;
  }
  task->data = nullptr;
  ModelRelease(task->model);
}

void Inert(Task* task, const char* family, uint16_t listBits) {
  Once(g_saidFamilies, "task types without their families: inert tasks");
  auto* o = new PendingObject{};
  o->family = family;
  task->data = o;
  task->listMask |= listBits;
  task->destroy = &PendingDestroy;
  // Every family draws its model at its pose as the standard callback does.
  task->draw = &TaskDrawModel;
}

PendingObject* Data(Task* task) { return static_cast<PendingObject*>(task->data); }


void SaveOrientation(const Task* t, std::string& text, const char* rowFormat) {
  for (const auto& row : t->orientation.m)
    // + 0.0: a negative zero would be written "-0".
    ScriptAppendf(text, rowFormat, row[0] * 16384.0 + 0.0, row[1] * 16384.0 + 0.0,
           row[2] * 16384.0 + 0.0);
}

void LoadOrientation(Task* t, Script* s, const char*& cursor) {
  for (auto& row : t->orientation.m)
    for (double& v : row) v = ScriptReadInt(s, cursor) / 16384.0;
  t->orientation.count = 0;
  MatOrthonormalize(t->orientation);
}

void LoadTail(Task* t, Script* s, const char*& cursor, bool target) {
  t->side = static_cast<uint8_t>(ScriptReadInt(s, cursor));
  t->cluster = static_cast<int8_t>(ScriptReadInt(s, cursor));
  if (target && ScriptReadInt(s, cursor) != 0) t->listMask |= 1u << 5;
}

void LoadRoute(Task* t, Script* s, const char*& cursor, bool offsets) {
  PendingObject* o = Data(t);
  char name[32];
  ScriptReadString(name, cursor, 32, s);
  o->routePosition = ScriptReadInt(s, cursor) / 1000.0;
  if (offsets) {
    o->sideways = ScriptReadInt(s, cursor);
    o->height = ScriptReadInt(s, cursor);
  }
  if (name[0]) {
    WaypointsAlloc(&o->route, name);
    RouteMoveTask(t, &o->route, o->routePosition, 0, 0.0, o->sideways, o->height, 0);
  }
}

}  // namespace

void PendingGroundCreate(Task* t) { Inert(t, "ground", 1u << 2); }
void PendingAircraftCreate(Task* t) { Inert(t, "aircraft", 1u << 3); }
void PendingPlayerCreate(Task* t) {
  Inert(t, "player", 1u << 3);
  t->player = static_cast<uint8_t>(TaskLocalMachine);
}
void PendingMultiplayerCreate(Task* t) {
  Inert(t, "multiplayer", 1u << 3);
  t->player = static_cast<uint8_t>(TaskLocalMachine);
}
void PendingStartPointCreate(Task* t) { Inert(t, "startpoint", 0); }
void PendingRefuelPointCreate(Task* t) { Inert(t, "refuelpoint", 1u << 2); }
void PendingLineCreate(Task* t) { Inert(t, "line", 0); }
void PendingVehicleCreate(Task* t) { Inert(t, "vehicle", 1u << 6); }
void PendingStationCreate(Task* t) { Inert(t, "station", 1u << 7); }
void PendingEffectCreate(Task* t) { Inert(t, "effect", 0); }
void PendingDecoyCreate(Task* t) { Inert(t, "decoy", 1u << 4); }

void PendingGroundSave(Task* t, std::string& text) {
  ScriptAppendf(text, "%.0f,%.0f,\r\n", t->position.x, t->position.y);
  SaveOrientation(t, text, "%.0f,%.0f, %.0f,\r\n");
  ScriptAppendf(text, "%d,\r\n%d,\r\n%d\r\n", int8_t(t->side), t->cluster, (t->listMask >> 5) & 1);
}

void PendingGroundLoad(Task* t, Script* s, const char*& cursor) {
  t->position.x = ScriptReadInt(s, cursor);
  t->position.y = ScriptReadInt(s, cursor);
  t->position.z = WorldHeightAt(int32_t(t->position.x), int32_t(t->position.y), 0);
  LoadOrientation(t, s, cursor);
  LoadTail(t, s, cursor, true);
}

void PendingRefuelSave(Task* t, std::string& text) {
  ScriptAppendf(text, "%.0f,%.0f,%.0f,\r\n", t->position.x, t->position.y, t->position.z);
  SaveOrientation(t, text, "%.0f,%.0f,%.0f,\r\n");
  ScriptAppendf(text, "%d,\r\n%d,\r\n%d\r\n", int8_t(t->side), t->cluster, (t->listMask >> 5) & 1);
}

void PendingRefuelLoad(Task* t, Script* s, const char*& cursor) {
  t->position.x = ScriptReadInt(s, cursor);
  t->position.y = ScriptReadInt(s, cursor);
  t->position.z = ScriptReadInt(s, cursor);
  LoadOrientation(t, s, cursor);
  LoadTail(t, s, cursor, true);
}

void PendingAircraftSave(Task* t, std::string& text) {
  const PendingObject* o = Data(t);
  ScriptAppendf(text, "%d,\r\n%d,\r\n\"%s\",\r\n%.0f,\r\n%.0f,%.0f\r\n", int8_t(t->side), t->cluster,
         o->route.name, o->routePosition * 1000.0, o->sideways, o->height);
}

void PendingAircraftLoad(Task* t, Script* s, const char*& cursor) {
  LoadTail(t, s, cursor, false);
  LoadRoute(t, s, cursor, true);
}

void PendingVehicleSave(Task* t, std::string& text) {
  const PendingObject* o = Data(t);
  ScriptAppendf(text, "%d,\r\n%d,\r\n\"%s\",\r\n%.0f\r\n", int8_t(t->side), t->cluster, o->route.name,
         o->routePosition * 1000.0);
}

void PendingVehicleLoad(Task* t, Script* s, const char*& cursor) {
  LoadTail(t, s, cursor, false);
  LoadRoute(t, s, cursor, false);
}

void PendingPlayerSave(Task* t, std::string& text) {
  ScriptAppendf(text, "%.0f,%.0f,%.0f,\r\n", t->position.x, t->position.y, t->position.z);
  SaveOrientation(t, text, "%.0f,%.0f,%.0f,\r\n");
  ScriptAppendf(text, "%d,\r\n%d\r\n", int8_t(t->side), t->cluster);
}

void PendingPlayerLoad(Task* t, Script* s, const char*& cursor) {
  t->position.x = ScriptReadInt(s, cursor);
  t->position.y = ScriptReadInt(s, cursor);
  t->position.z = ScriptReadInt(s, cursor);
  LoadOrientation(t, s, cursor);
  LoadTail(t, s, cursor, false);
}

void PendingLineSave(Task* t, std::string& text) {
  const PendingObject* o = Data(t);
  int32_t cluster = o->line.empty() ? t->cluster : o->line[0];
  int32_t count = o->line.size() > 1 ? o->line[1] : 0;
  ScriptAppendf(text, "%.0f,%.0f,\r\n%d,\r\n", t->position.x, t->position.y, cluster);
  if (count == 0) {
    text += "0\r\n";
    return;
  }
  ScriptAppendf(text, "%d,\r\n", count);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t* v = &o->line[2 + size_t(i) * 9];
    ScriptAppendf(text, "%d,%d,%d,\r\n%d,%d,%d,\r\n%d,\r\n%d,\r\n%d%s\r\n", v[0], v[1], v[2], v[3], v[4],
           v[5], v[6], v[7], v[8], i + 1 == count ? " " : ",");
  }
}

void PendingLineLoad(Task* t, Script* s, const char*& cursor) {
  PendingObject* o = Data(t);
  t->position.x = ScriptReadInt(s, cursor);
  t->position.y = ScriptReadInt(s, cursor);
  t->position.z = WorldHeightAt(int32_t(t->position.x), int32_t(t->position.y), 0);
  o->line.push_back(ScriptReadInt(s, cursor));
  t->cluster = static_cast<int8_t>(o->line[0]);
  int32_t count = ScriptReadInt(s, cursor);
  // The count comes from the file; a list can hold only so many values.
  ScriptError(count >= 0 && count <= 1000, "Line segment count out of range", cursor);
  o->line.push_back(count);
  for (int32_t i = 0; i < count * 9; ++i) o->line.push_back(ScriptReadInt(s, cursor));
}


const char* PendingState(const Task* task) {
  if (task->destroy != &PendingDestroy || !task->data) return "-";
  return static_cast<const PendingObject*>(task->data)->family;
}

// ---- attachments ----

// ---- the aircraft's later neighbours ----

namespace {
bool g_saidAircraft = false;
void Aircraft() {
  Once(g_saidAircraft,
       "aircraft neighbours (landing aids, datalink events, network state, cockpit "
       "displays, wingmen) do nothing");
}
}  // namespace

namespace {
void (*g_chaff)(Task*) = nullptr;
void (*g_flare)(Task*) = nullptr;
}  // namespace
void DecoySetRelease(void (*chaff)(Task*), void (*flare)(Task*)) {
  if (chaff) g_chaff = chaff;
  if (flare) g_flare = flare;
}
void ChaffRelease(Task* t) {
  if (g_chaff) g_chaff(t);
}
void FlareLaunch(Task* t) {
  if (g_flare) g_flare(t);
}
void MfdPlot(Task*, int32_t, int32_t) { Aircraft(); }

void PlaneRespawnRefill(Task*) { Aircraft(); }

// ---- What the play set-up calls of modules not written yet ----

namespace {
// One line per stand-in the first time it is reached.
#define PENDING_ONCE(what)   \
  do {                       \
    static bool said = false; \
    Once(said, what);        \
  } while (0)
}  // namespace

void CreditsTaskInit(Task*) { PENDING_ONCE("credits task (front end)"); }
// The planner's route is the scenario's "PLANNED.WPT" when it has one: the
// route a briefing would have planned.
const Route* PlannerGetRoute() {
  PENDING_ONCE("mission planner route (front end)");
  static Route planned{};
  if (planned.name[0]) WaypointsFree(&planned);
  planned = Route{};
  if (!FileFind(nullptr, GetScenarioDir(), "PLANNED", ".WPT")) return nullptr;
  WaypointsAlloc(&planned, "PLANNED");
  return planned.count > 0 ? &planned : nullptr;
}
bool DropDownMenuIsOpen() { return false; }

