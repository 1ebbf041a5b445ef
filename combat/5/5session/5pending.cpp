/*
 * Puts simple placeholders where a front end and the task-type families would be, and lets the
 * sound effects read the camera and the turbulence. Menu calls go through one shared hook table
 * and, where the matching hook is null, fall back to an idle task or do nothing. A family's create
 * function hangs a heap-allocated PendingObject on the task, its load function fills the task and
 * that object from script text, and its save function prints the same fields in the same order.
 * Create must run before load or save, since the aircraft, vehicle and line versions dereference
 * that object. The task's destroy callback frees it.
 */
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
  // The flag belongs to the caller, so messages that share a flag silence each other after the
  // first one.
  if (said) return;
  said = true;
  std::fprintf(stderr, "zfk: stand-in: %s\n", what);
}

}  // namespace



// Simulation.

// Front end: an idle menu task for a program without a front end installed.
namespace {
// Starts with all hooks null; each is tested separately, so a partly filled table is allowed.
MenuHooks g_menuHooks{};
bool g_idleMenuActive = false;

void IdleMenuRun(Task*) {
  // Presents only on draw ticks, so simulation ticks in between cost no flip.
  if (SchedIsDrawTick()) VideoFlip();
}
void IdleMenuDestroy(Task*) {
  // Undoes both settings made by IdleMenuInit, so MenuTaskActive and the sound module stop seeing
  // a menu once the task is gone.
  g_idleMenuActive = false;
  SfxSetMenuActive(false);
}
void IdleMenuInit(Task* task) {
  // The menus' 640 x 480 mode, as the front end's own task sets it.
  int mode = VideoModeFind(640, 480);
  // A negative result means no 640 x 480 mode was found; mode 0 is then used instead of passing a
  // bad index.
  VideoSetMode(mode >= 0 ? mode : 0, 1, 0, 0, 0);
  task->run = &IdleMenuRun;
  task->destroy = &IdleMenuDestroy;
  g_idleMenuActive = true;
  SfxSetMenuActive(true);
}
}  // namespace


void MenuStartInstalled() {
  if (g_menuHooks.start) g_menuHooks.start();
}

// Copies the table, so the caller's struct need not outlive the call; the functions it points to
// must.
void MenuSetHooks(const MenuHooks* hooks) { g_menuHooks = hooks ? *hooks : MenuHooks{}; }

void MenuTaskCreate(Task* parent) {
  // The hook is looked up at this moment: installing hooks later does not change a menu task that
  // already exists.
  TaskCreate(parent, g_menuHooks.taskInit ? g_menuHooks.taskInit : &IdleMenuInit, 1200, 0);
}

bool MenuTaskActive() { return g_menuHooks.isActive ? g_menuHooks.isActive() : g_idleMenuActive; }

void MenuTaskRedrawAll() {
  if (g_menuHooks.redrawAll) g_menuHooks.redrawAll();
}



// ---- the sound listener ----

void SoundListenerInstall() {
  // Static because only its address is handed over, and the callbacks are used after this function
  // has returned. The lambdas capture nothing, which lets them convert to plain function pointers;
  // they fetch camera 0 anew on each call.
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


// ---- task-type families ----

namespace {

// Per-task state behind task->data. The line and aircraft fields share one struct, so one destroy
// function serves every family; fields a family does not use stay at their initial values.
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
    // A non-empty name marks a route that was allocated by LoadRoute; it must be freed before the
    // object holding it is deleted.
    if (o->route.name[0]) WaypointsFree(&o->route);
    delete o;
  }
  task->data = nullptr;
  ModelRelease(task->model);
}

// Common part of all create functions. It overwrites task->data without freeing an older object,
// so it may run only once per task. The family pointer is stored, not copied, so it must be a
// string literal or live as long.
void Inert(Task* task, const char* family, uint16_t listBits) {
  Once(g_saidFamilies, "task types without their families: inert tasks");
  auto* o = new PendingObject{};
  o->family = family;
  task->data = o;
  // Bits are added, leaving those already set on the task in place.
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
  // The stored integers are rounded to steps of 1/16384, so the rows read back are not exactly
  // unit length or perpendicular until this restores them.
  MatOrthonormalize(t->orientation);
}

void LoadTail(Task* t, Script* s, const char*& cursor, bool target) {
  // The side is kept unsigned but saved through int8_t, so -1 in the file is held as 255 and
  // written as -1 again.
  t->side = static_cast<uint8_t>(ScriptReadInt(s, cursor));
  t->cluster = static_cast<int8_t>(ScriptReadInt(s, cursor));
  // The target flag lives only as list bit 5, which the save functions shift back down to 0 or 1.
  // A zero in the file leaves the bit as it was.
  if (target && ScriptReadInt(s, cursor) != 0) t->listMask |= 1u << 5;
}

void LoadRoute(Task* t, Script* s, const char*& cursor, bool offsets) {
  PendingObject* o = Data(t);
  char name[32];
  ScriptReadString(name, cursor, 32, s);
  // The file holds thousandths: 2500 becomes 2.5, and saving multiplies by 1000 again.
  o->routePosition = ScriptReadInt(s, cursor) / 1000.0;
  if (offsets) {
    o->sideways = ScriptReadInt(s, cursor);
    o->height = ScriptReadInt(s, cursor);
  }
  // With an empty name no route is allocated and the task is not moved, yet the numbers read above
  // are kept for saving.
  if (name[0]) {
    WaypointsAlloc(&o->route, name);
    RouteMoveTask(t, &o->route, o->routePosition, 0, 0.0, o->sideways, o->height, 0);
  }
}

}  // namespace

// Families may share a list bit, as ground and refuel point do; passing 0 adds the task to no
// list.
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
  // Height is left out because loading takes it from the terrain under x and y.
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
  // The order must match LoadTail without a target, then LoadRoute with offsets.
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
  // Prefers the full value from the file, because t->cluster is narrowed to eight bits: 300 would
  // come back as 44.
  int32_t cluster = o->line.empty() ? t->cluster : o->line[0];
  int32_t count = o->line.size() > 1 ? o->line[1] : 0;
  ScriptAppendf(text, "%.0f,%.0f,\r\n%d,\r\n", t->position.x, t->position.y, cluster);
  if (count == 0) {
    text += "0\r\n";
    return;
  }
  ScriptAppendf(text, "%d,\r\n", count);
  for (int32_t i = 0; i < count; ++i) {
    // Two header values come first, so segment 0 starts at index 2 and segment 1 at index 11.
    const int32_t* v = &o->line[2 + size_t(i) * 9];
    // The last segment ends in a space instead of a comma, which closes the list.
    ScriptAppendf(text, "%d,%d,%d,\r\n%d,%d,%d,\r\n%d,\r\n%d,\r\n%d%s\r\n", v[0], v[1], v[2], v[3], v[4],
           v[5], v[6], v[7], v[8], i + 1 == count ? " " : ",");
  }
}

void PendingLineLoad(Task* t, Script* s, const char*& cursor) {
  PendingObject* o = Data(t);
  t->position.x = ScriptReadInt(s, cursor);
  t->position.y = ScriptReadInt(s, cursor);
  t->position.z = WorldHeightAt(int32_t(t->position.x), int32_t(t->position.y), 0);
  // Values are appended, so the vector must be empty here; otherwise the cluster and count would
  // not land at indexes 0 and 1, where saving looks for them.
  o->line.push_back(ScriptReadInt(s, cursor));
  t->cluster = static_cast<int8_t>(o->line[0]);
  int32_t count = ScriptReadInt(s, cursor);
  // The count comes from the file; a list can hold only so many values.
  ScriptError(count >= 0 && count <= 1000, "Line segment count out of range", cursor);
  o->line.push_back(count);
  for (int32_t i = 0; i < count * 9; ++i) o->line.push_back(ScriptReadInt(s, cursor));
}


const char* PendingState(const Task* task) {
  // The destroy callback serves as the type tag: only tasks set up by Inert carry it, so the cast
  // below is made only on a PendingObject.
  if (task->destroy != &PendingDestroy || !task->data) return "-";
  return static_cast<const PendingObject*>(task->data)->family;
}

// ---- attachments ----


// ---- What the play set-up calls of modules not written yet ----

namespace {
// One line per stand-in the first time it is reached.
#define PENDING_ONCE(what)   \
  do {                       \
    static bool said = false; \
    Once(said, what);        \
  } while (0)
}  // namespace


