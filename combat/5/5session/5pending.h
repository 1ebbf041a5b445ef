// Stand-ins for the modules of zfk that are not written yet. The root task
// brings the program up in its fixed order (5root.cpp) and calls these where
// the real modules will be; each does the least the start-up needs, most of
// them nothing. A module that is written removes its lines here and becomes a
// dependency of 5session instead.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "0math/0math.h"
#include "0task/0task.h"
#include "3camera/3camera.h"
#include "3shadow/3shadow.h"
#include "3trail/3trail.h"
#include "3view/3modeldraw.h"
#include "3fireball/3fireball.h"
#include "3glow/3glow.h"
#include "3stars/3stars.h"
#include "3weather/3weather.h"
#include "3wind/3wind.h"

struct Task;
struct PlayerRecord;
struct Script;
struct ScriptSymbol;
namespace platform {
struct Event;
}



// Sound effects are heard from the camera, and the wind noise follows the wind.
void SoundListenerInstall();


// Task-type families that are not written yet: an inert task with the
// family's list bits; Load and Save read and write the family's argument
// block of the scenario object lists, Save writing back what Load read.
void PendingGroundCreate(Task* task);
void PendingAircraftCreate(Task* task);
void PendingPlayerCreate(Task* task);
void PendingMultiplayerCreate(Task* task);
void PendingStartPointCreate(Task* task);
void PendingRefuelPointCreate(Task* task);
void PendingLineCreate(Task* task);
void PendingVehicleCreate(Task* task);
void PendingStationCreate(Task* task);
void PendingEffectCreate(Task* task);
void PendingDecoyCreate(Task* task);
void PendingGroundSave(Task* task, std::string& text);
void PendingGroundLoad(Task* task, Script* script, const char*& cursor);
void PendingRefuelSave(Task* task, std::string& text);
void PendingRefuelLoad(Task* task, Script* script, const char*& cursor);
void PendingAircraftSave(Task* task, std::string& text);
void PendingAircraftLoad(Task* task, Script* script, const char*& cursor);
void PendingVehicleSave(Task* task, std::string& text);
void PendingVehicleLoad(Task* task, Script* script, const char*& cursor);
void PendingPlayerSave(Task* task, std::string& text);
void PendingPlayerLoad(Task* task, Script* script, const char*& cursor);
void PendingLineSave(Task* task, std::string& text);
void PendingLineLoad(Task* task, Script* script, const char*& cursor);
// What the object trace shows of an inert task's family state.
const char* PendingState(const Task* task);

// Combat interface: the front end.
// The front end, installed by the program: its task, whether it runs, a full
// redraw after reactivation, the loading pictures. Without one (the root's
// own tests) an idle task presents an empty screen on every drawn tick.
struct MenuHooks {
  void (*taskInit)(Task* task);
  bool (*isActive)();
  int32_t (*redrawAll)();
  void (*showLoading)(int32_t kind);
  void (*start)();  // the option bindings, once before the first menu task
};
void MenuSetHooks(const MenuHooks* hooks);  // null clears them
// The installed front end's start-up (nothing without one).
void MenuStartInstalled();
void MenuTaskCreate(Task* parent);
bool MenuTaskActive();
// A full redraw of the menus after the screen came back (nothing without a front end).
void MenuTaskRedrawAll();


// What the aircraft calls in the modules written after it: weapons,
// cannon, computer pilots, warnings, network state, cockpit displays, wingmen, trails and the model drawing. Each
// does nothing (PlaneCheckDestroyed: not destroyed).
struct SfxInstance;
using SfxUpdateFn = void (*)(SfxInstance* instance, Task* source);
// ---- What the play set-up calls of modules not written yet ----
// Each says once that it stands in; the module that is written takes its
// lines out of here.
struct Route;
struct SfxInstance;
// Child tasks of the play task.
