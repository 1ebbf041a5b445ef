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

struct Task;
struct PlayerRecord;
struct Script;
struct ScriptSymbol;
namespace platform {
struct Event;
}


// Combat rendering: the per-tick display options.
void GlowSetEnabled(int32_t on);
void FireballSetTransparent(int32_t on);
void WeatherSetEnabled(int32_t on);
void RenderSetObjectDetail(int32_t level);
void MouseSetVerticalScale(double scale);

// Sound effects are heard from the camera, and the wind noise follows the wind.
void SoundListenerInstall();

// Wind and weather (the renderer's turbulence and particles): the wind set is
// the wind read back.
void TurbulenceInit();
void WindSet(const Vec& wind);
void TurbulenceGet(Vec& out, double height);
void WeatherSet(const Vec& drift, int32_t kind, double intensity);

// Radio and the mission log (front end): "radio" and "log" trace lines.
void RadioQueue(int32_t channel, const char* text, int32_t value, int32_t priority);
void MissionLogAdd(int32_t kind, const char* name, int32_t x, int32_t y);

// The cluster table of the front end's cluster file: what scoring reads.
constexpr int kClusterMax = 100;
struct ClusterRecord {
  int32_t index;  // negative: empty
  int32_t allegiance;
  int32_t quotaPrimary, quotaSecondary, quotaEnemy, quotaOwn;
  int32_t availableTick;
};
void ClusterReset();
ClusterRecord* ClusterGet(int32_t i);  // null outside 0..99
int32_t DefineCluster(Script* script, ScriptSymbol* symbol, const char*& cursor);
// The cluster file "S<n>\CLUSTER.DSC" with its constants; days and clusters.
void ClusterLoad(const char* directory);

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

// Combat interface: the front end and the network task.
void NetTaskInit(Task* task);
// The 640 x 480 mode of the menus, set before the menu task starts.
void MenuStart();
// The front end, installed by the program: its task, whether it runs, a full
// redraw after reactivation, the loading pictures. Without one (the root's
// own tests) an idle task presents an empty screen on every drawn tick.
struct MenuHooks {
  void (*taskInit)(Task* task);
  bool (*isActive)();
  int32_t (*redrawAll)();
  void (*showLoading)(int32_t kind);
};
void MenuSetHooks(const MenuHooks* hooks);  // null clears them
void MenuTaskCreate(Task* parent);
bool MenuTaskActive();
// A full redraw of the menus after the screen came back (nothing without a front end).
void MenuTaskRedrawAll();
// During a flight a small watcher ends the play task on Escape, shows the
// loading picture and starts the menus again (the drop-down menu's quit).
void FlightWatchStart(Task* parent);
// The planner's route, the player's stores and the mission log of a start.
void RouteBuild();
void PlayerAircraftArm();
void MissionLogClear();
void PlayerRecordDefaults(PlayerRecord* player);


// What the aircraft calls in the modules written after it: weapons,
// cannon, computer pilots, warnings, network state, cockpit displays, the head-up display, wingmen, trails and the model drawing. Each
// does nothing (PlaneCheckDestroyed: not destroyed).
struct SfxInstance;
using SfxUpdateFn = void (*)(SfxInstance* instance, Task* source);
// Chaff and flares released by the aircraft: what the decoy modules install
// (null keeps the one installed before); nothing until they do.
void ChaffRelease(Task* task);
void FlareLaunch(Task* task);
void DecoySetRelease(void (*chaff)(Task* aircraft), void (*flare)(Task* aircraft));
void GroundProximityCompute(Task* task);
void GroundProximityRecovery(Task* task);
void ComputerPilotReset(Task* task);
void DatalinkEvents(Task* task);
void GunSightRecord(Task* task, const Vec& position, const Vec& roundVelocity);
void LandingApproachCheck(Task* task);
void LandingAidsSelectRunway(Task* task);
void PlaneNetSendState(Task* task);
void WingmanRelease(int32_t slot);
void MfdPress(int32_t display, int32_t button);
void CockpitHitTest(Task* task);
void CockpitDisplaysDraw(Task* task);
void HudDraw(Task* task);
// The aircraft's network side, damage and respawn, and the radio command menu.
void PlaneReplicaInit(Task* task, const char* planeTypeName, const char* cockpitName);
void PlaneRespawnRefill(Task* task);
void PlaneReplicaUpdate(Task* task, const void* message);
// Local only until the network layer: kind 3 (damage) goes to the row's
// Damage, kinds 4 and 5 (radar paint, lock) to the sensors' hook.
void PlaneLocalEvent(Task* task, const void* message);
// A task update as a LocalEvent or ReplicaUpdate handler receives it.
struct TaskUpdateMessage {
  int32_t stamp;  // game tick of the sender
  int32_t kind;
  const uint8_t* payload;
  int32_t size;
};
using PlaneSensorEventFn = void (*)(Task* task, const TaskUpdateMessage* message);
void PlaneLocalEventSetSensorHook(PlaneSensorEventFn hook);  // null: none
// Sends a task update: outside a network game a local task's LocalEvent
// handler takes it at once; nothing crosses to other machines yet.
void NetSendTaskUpdate(Task* task, int32_t kind, const void* payload, int32_t size,
                       int32_t guaranteed);
// Whether a task's network update of that period is due: never outside a
// network game.
bool NetUpdateDue(Task* task, int32_t period);
// The player's wingmen (none are made yet).
int32_t WingmanCount();
Task* WingmanGetTask(int32_t index);
// A replica's following of its owner's position updates: the common
// position record of kNetPositionBytes leads every position update. Until
// the network layer reads it the record is not applied and the replica
// coasts on its velocity.
constexpr int32_t kNetPositionBytes = 125;
struct NetReplicaState {
  Vec position;
  Vec velocity;
};
void NetReplicaInit(NetReplicaState* state, Task* task);
void NetApplyPosition(Task* task, NetReplicaState* state, const uint8_t* record);
void NetReplicaSmooth(Task* task, NetReplicaState* state);
void RadioMenuTaskInit(Task* task);
// ---- What the play set-up calls of modules not written yet ----
// Each says once that it stands in; the module that is written takes its
// lines out of here.
struct Route;
struct SfxInstance;
// Scene resources: the model-picture cache, the fireball images of the scene
// directory, the cockpit displays' pictures; loaded by the set-up, released by the end.
void ModelPictureCacheClear();
void FireballsLoad(const char* directory);
void FireballsRelease();
void MfdPicturesRelease();
// Child tasks of the play task.
void GlowTaskInit(Task* task);
void CreditsTaskInit(Task* task);
void RadioTaskInit(Task* task);
void PrecipitationTaskInit(Task* task);
// The player's aircraft: the cockpit displays of the scene, the mission
// planner's route (null: none).
void MfdSceneInit(Task* aircraft);
const Route* PlannerGetRoute();
// Explosions, live weapons, wingmen, the datalink, the Glide state and the
// head-up display's flight path history.
void WingmanListClear();
bool WingmanCreate(int32_t slot, int32_t choice, int32_t setting);
void IfdlInit();
void IfdlRelease();
void GlideStateReset();
void HudFlightPathClear();
// The network game: the local player's state (1 playing, 4 dead), leaving
// the game, whether the network layer was disabled or the game closed, the
// eight slots of the player table (null: none) and the last killer's slot.
struct NetPlayerSlot {
  int32_t id;      // 0: free
  uint8_t state;   // 0..4
  uint8_t number;  // team 0..7, 255 none
  int16_t kills, deaths;
  char name[24];
};
constexpr int kNetPlayerSlots = 8;
void NetSetPlayerState(int32_t state);
void NetLeaveGame();
bool NetIsClosed();
const NetPlayerSlot* NetPlayerSlots();
const char* NetPlayerStateName(int32_t state);
void NetForgetLastKiller();
// Whether the drop-down menu is open.
bool DropDownMenuIsOpen();

// Combat rendering's glows, light points and shaded 2D lines: what the ground
// objects draw with. Each says once that it stands in and draws nothing.
void GlowDraw(const Vec& position, int32_t strength, int32_t mode);
// One light of colour entry `colour` at a projected point (x, y, depth) with
// the size value of the light-line rule (negative: a disc; 256 or more: none).
void LightPointDraw(int32_t x, int32_t y, int32_t depth, const Vec& world, int32_t colour,
                    int32_t size);
// The size factor of a light colour entry (0..14; 2 for any other).
int32_t LightColourSizeFactor(int32_t colour);
// A 2D line shaded from intensity0 at (x0, y0) to intensity1 at (x1, y1)
// with the entries of a 17-colour table.
void ParticlesDraw(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double intensity0,
                   double intensity1, const uint16_t colours[17]);
