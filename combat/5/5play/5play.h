// The play task: one game scene (scenario mission, quick-start dogfight or
// network game). Its init builds the scene and the world of mission objects,
// places the player and sets the clock; its run drives the scene every tick;
// scoring, clusters and the scenario's end are decided here too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "0event/0event.h"
#include "0math/0math.h"
#include "0task/0task.h"
#include "5menu/5cluster.h"
#include "5netcomm/5netcomm.h"

struct Task;
struct Session;

struct PlayData {
  int32_t status;  // 0 none, 1 airport not safe, 2 allied airbase, 3 airbase, not counted
  int32_t showScores;
  Vec startPos;
  // Cleared together by PlayStatsClear, from kills to wave.
  int32_t kills, survivalTicks, gunShotsFired, gunShotsHit, missilesFired, missilesHit,
      pendingSpawns, wave;
  int32_t bestKillsBefore;
  int32_t endState;  // 0 running, 1 time out, 2 game over, 3 scenario complete
};

void PlayStart(Task* task);
Task* PlayGetTask();
PlayData* PlayGetData();
int32_t PlayGetKills();
int32_t PlayGetWave();
void PlayKillCount();
void PlayStatsClear(PlayData* data);
void PlacePlayerAtStart(Task* aircraft);
// The `task+` / `task-` trace line of an object made from a definition.
void PlayTraceTask(const char* kind, const Task* task);

// Quick-start opponents: 4 rows x 5 levels of definition names.
extern const char* const PlayQuickStartOpponents[4][5];
// The level of the opponents after that many game ticks (0..4).
int32_t PlayOpponentLevel(int32_t ticks);
// The quick-start wave manager of one running tick.
void PlayQuickStartTick(Task* play);
// The random start clock of a scene from three values of the run-time generator.
int32_t PlayRandomStartTick(int32_t r1, int32_t r2, int32_t r3);

// ---- scoring, clusters and the scenario's end ----

// Per-scenario counters: indices into the session's scenarioCounters.
enum ScenarioCounter : int32_t {
  SC_EJECTS,
  SC_START_CLOCK,
  SC_FLIGHT_TIME,
  SC_PRI_DESTR,
  SC_FIGHTERS_DESTR,
  SC_HELI_DESTR,
  SC_TRANS_DESTR,
  SC_SAMS_DESTR,
  SC_VEH_DESTR,
  SC_SHIPS_DESTR,
  SC_BUIL_DESTR,
  SC_ALLIED_PILOTS_LOST,
  SC_ALLIED_PLANES_DESTR,
  SC_ALLIED_GROUND_DESTR,
  SC_SHOTS_FIRST,  // six counters of shots and hits kept by the weapons
  SC_GUN_FIRED = SC_SHOTS_FIRST,
  SC_GUN_HIT,
  SC_MISSILES_FIRED,
  SC_MISSILES_HIT,
  SC_BOMBS_FIRED,
  SC_BOMBS_HIT,
};

int32_t ScenarioCheckEnd();
bool ClusterIsAvailable(int32_t i);
bool ClusterQuotaReached(int32_t i);
bool ClusterHasPrimary(int32_t i);
void CountDestroyed(Task* task);
// Adds n to a per-scenario counter; only scenario games keep them.
void CountScenario(ScenarioCounter c, int32_t n = 1);
void AnnounceDestroyed(Task* task, const char* hostileName, const char* ownName);
void PlayStatusUpdate(Task* play);
// The status line (or the end-of-game sentence) the play task's draw shows.
std::string PlayStatusTexts(const PlayData* data, const Task* aircraft, const Session* session);
void PlayRecordQuickStart();
// The play state's endState of a tick: in scenario games from ScenarioCheckEnd
// (completed 3, deadline 1 "Time Out", losses 2), in network and quick-start
// games 2 once the game is over.
int32_t PlayEndState(int32_t gameMode, int32_t scenarioEnd, bool gameOver);
const char* KillWord(int32_t n);
bool EnemyNearPoint(double x, double y);
Task* StartPointNearest(const Task* task);
Task* StartPointNetwork();
Task* TowerFindNearest(const Task* task);
Task* WindFindNearest(const Task* task);
// The network game's score table: team averages, the game-over test against
// the kill limit and, while the scores are shown or the game is over, the
// player lines. Texts in screen fractions, alignment 0 left, 2 centred.
struct NetPlayerSlot;
struct ScoreText {
  double x, y;
  int32_t colour;
  int32_t alignment;
  std::string text;
};
struct NetScoreTable {
  bool gameOver;  // the game was over, or a team reached the kill limit
  std::vector<ScoreText> texts;
};
NetScoreTable NetGameOverTable(const NetPlayerSlot* slots, int32_t killLimit, bool showScores,
                               bool gameOver);
bool PlayNetGameOver();

// A radio request to the nearest tower: kind 0 landing, 1 emergency landing,
// 2 take-off. Two delayed calls go on the tower's queue, the clearance and
// then its follow-up; each gets the requester's id as its argument.
void TowerRequest(Task* task, int32_t kind);
void RunwayRegister(Task* runway, int32_t value);
void RunwayUnregister(Task* runway);
// Entry i (0..49) of the runway table: its task (null: free) and its value.
constexpr int kRunwayEntries = 50;
Task* RunwayAt(int32_t i, int32_t* value);
void PlayFastForward(int32_t ticks);
void PlayTicksToTime(int32_t ticks, int32_t* days, int32_t* hours, int32_t* minutes);
void PlayLogFlightPath(Task* aircraft);
void PlayResetScenarioStats();
// A scenario flight that ended: its counters added into the current pilot's
// statistics record (flights, times, losses, kills) and his shots and hits,
// once; the counters stay for the debriefing.
void PlayRecordScenario();
// The forced outcome of the hidden keys (0 normal, 1 deadline, 2 losses, 3 completed).
void PlaySetForcedOutcome(int32_t outcome);
int32_t PlayCountingOverride();

// What scoring asks of the aircraft (Part of the aircraft task); installed by
// the aircraft module. Null entries: no runway contact, plane-type values 0.
struct PlayAircraftHooks {
  bool (*onRunway)(const Task* aircraft);
  int32_t (*craft)(const Task* aircraft);
  int32_t (*role)(const Task* aircraft);
  // Null: the aircraft are the live tasks of list 3, all counted.
  int32_t (*countAeroplanes)();
  // What the object trace shows of an aircraft; null: the family state.
  std::string (*traceState)(const Task* aircraft);
  // The player's fuel load: a percentage of the plane type's capacity.
  void (*setFuelLoad)(Task* aircraft, int32_t percent);
  // The height offset of the lowest contact point (0 or below): the centre
  // stands that far above the ground when the aircraft is set down.
  double (*lowestContact)(const Task* aircraft);
  // A quick-start opponent just made: gear up, the computer flies it on a
  // route around the player's position.
  void (*quickStartOpponent)(Task* opponent, const Vec& playerPosition);
};
// The live aeroplanes (through the aircraft's hook).
int32_t PlayCountAeroplanes();
void PlaySetAircraftHooks(const PlayAircraftHooks* hooks);

// What tower requests need of the tower family: a tower's delayed-call queue
// (null: none) and, per request kind, its clearance and follow-up calls.
struct PlayTowerHooks {
  EventQueue* (*queue)(Task* tower);
  EventFn calls[3][2];
};
void PlaySetTowerHooks(const PlayTowerHooks* hooks);

// What the play set-up needs of the ground-object modules, which sit above
// this one: the debris model, the blast-sound clock, the terrain-objects task
// and the object trace's state of a ground object. Null entries: nothing (the
// stand-ins of 5pending for the task).
struct PlayGroundHooks {
  void (*debrisLoad)();
  void (*debrisRelease)();
  void (*explosionReset)();
  TaskFn terrainObjectsInit;
  std::string (*traceState)(const Task* task);  // empty: not one of theirs
};
void PlaySetGroundHooks(const PlayGroundHooks* hooks);
// The head-up display's gun path history, cleared at every play start;
// installed by the display (null: nothing to clear).
void PlaySetHudPathReset(void (*reset)());
// The overlays above the play task: the in-game menu task made at scene start
// (priority 1170), whether that menu is open (the overlay then draws nothing),
// and the reduced display of the outside views. Null entries: none.
struct Graf2dContext;
struct PlayOverlayHooks {
  void (*menuInit)(Task* task);
  bool (*menuOpen)();
  // Called for the player's aircraft in the outside views while the session
  // asks for it; the hook leaves out an ejected pilot.
  void (*minimalStatus)(Task* aircraft, const Graf2dContext& ctx);
};
void PlaySetOverlayHooks(const PlayOverlayHooks* hooks);
bool PlayMenuOpen();
// Makes `task` the scene task that PlayGetTask answers, without setting a
// scene up. For tests of what is made under the scene.
void PlaySetTaskForTests(Task* task);

// Back to the program-start state (no play task, counters and register
// empty). For tests.
void PlayReset();
