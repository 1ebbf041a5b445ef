// Stand-ins for the modules of zfk that are not written yet. The root task
// brings the program up in its fixed order (5root.cpp) and calls these where
// the real modules will be; each does the least the start-up needs, most of
// them nothing. A module that is written removes its lines here and becomes a
// dependency of 5session instead.
#pragma once
#include <cstdint>

struct Task;
struct PlayerRecord;


// Movies.
void MoviePlay(int32_t movie);

// Combat rendering: models, shadows and the per-tick display options.
void ModelCacheInit();
void ModelCacheShutdown();
void ShadowsInit();
void ShadowsRelease();
void GlowSetEnabled(int32_t on);
void TrailSetTransparent(int32_t on);
void FireballSetTransparent(int32_t on);
void ShadowSetTransparent(int32_t on);
void WeatherSetEnabled(int32_t on);
void RenderSetObjectDetail(int32_t level);
void MouseSetVerticalScale(double scale);

// Combat simulation: weapon sensors, collision lists, task
// definitions, the tracer task, the world root's init and the play task.
void WeaponSensorsInit();
void CollisionListsInit();
void CollisionListsShutdown();
void TaskDefsLoad();
// The first task definition of that exact name; none is fatal. No definitions
// are loaded yet, so every name is unknown.
struct TaskDef;
TaskDef* TaskDefFind(const char* name);
void TracerTaskInit(Task* task);
void WorldRootTaskInit(Task* task);
Task* PlayGetTask();

// Combat interface: the front end and the network task.
void NetTaskInit(Task* task);
void MenuStart();
void MenuTaskInit(Task* task);
bool MenuIsActive();
void MenuRedrawAll();
void PlayerRecordDefaults(PlayerRecord* player);
