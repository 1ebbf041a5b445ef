#include "5session/5pending.h"

#include <cstring>

#include "0error/0error.h"
#include "0sfx/0sfx.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "5session/5session.h"


void MoviePlay(int32_t) {}

// Rendering.
void ModelCacheInit() {}
void ModelCacheShutdown() {}
void ShadowsInit() {}
void ShadowsRelease() {}
void GlowSetEnabled(int32_t) {}
void TrailSetTransparent(int32_t) {}
void FireballSetTransparent(int32_t) {}
void ShadowSetTransparent(int32_t) {}
void WeatherSetEnabled(int32_t) {}
void RenderSetObjectDetail(int32_t) {}
void MouseSetVerticalScale(double) {}

// Simulation.
void WeaponSensorsInit() {}
void CollisionListsInit() {}
void CollisionListsShutdown() {}
void TaskDefsLoad() {}
TaskDef* TaskDefFind(const char* name) {
  FatalError(ErrorFormat("Task definition \"%s\" not defined", name ? name : "").c_str(),
             "../5/5session", __LINE__);
}
void TracerTaskInit(Task*) {}
void WorldRootTaskInit(Task*) {}
Task* PlayGetTask() { return nullptr; }

// Front end: one empty 640 x 480 screen, shown on every drawn tick, until the
// window is closed.
namespace {
bool g_menuActive = false;

void MenuRun(Task*) {
  if (SchedIsDrawTick()) VideoFlip();
}
void MenuDestroy(Task*) {
  g_menuActive = false;
  SfxSetMenuActive(false);
}
}  // namespace

void NetTaskInit(Task*) {}

void MenuStart() {
  int mode = VideoModeFind(640, 480);
  VideoSetMode(mode >= 0 ? mode : 0, 1, 0, 0, 0);
}

void MenuTaskInit(Task* task) {
  task->run = &MenuRun;
  task->destroy = &MenuDestroy;
  g_menuActive = true;
  SfxSetMenuActive(true);
}

bool MenuIsActive() { return g_menuActive; }
void MenuRedrawAll() {}

void PlayerRecordDefaults(PlayerRecord* player) {
  std::memset(player, 0, sizeof *player);
  std::strcpy(player->name, "NEW PILOT");
  std::strcpy(player->callsign, "ROOKIE");
}
