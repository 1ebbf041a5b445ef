// The scenario's clusters: the objectives grouped by the cluster file
// "CLUSTER.DSC" and placed by the icon file (".ICO"), the map labels, the
// mission log kept during a flight and its markers for the debriefing, and the
// scenario clock's skips. Records 0..99 are the clusters, 100..199 the log's
// markers.
#pragma once
#include <cstddef>
#include <cstdint>

struct Script;
struct ScriptSymbol;
struct TaskDef;

constexpr int kClusterMax = 100;     // the scenario's clusters
constexpr int kClusterRecords = 200;  // and the mission log's markers
constexpr int kClusterMarkerFirst = 100;

enum : int32_t {
  CLUSTER_NONE = -1,
  CLUSTER_FRIENDLY = 2,
  CLUSTER_NEUTRAL = 3,
  CLUSTER_ENEMY = 4,
  CLUSTER_FACTORY = 0,
  CLUSTER_AIRPLANE = 3,
  CLUSTER_AIRFIELD = 6,
  CLUSTER_AIRTANKER = 7,
  CLUSTER_AWACS = 8,
  CLUSTER_EXPLOSION = 17,
  CLUSTER_SMALLICON = 19,
};

struct ClusterRecord {
  int32_t iconX, iconZ;  // world position of the icon
  int32_t mapX, mapY;    // briefing map position
  int32_t number;
  int32_t iconSide;  // -1: not in use; else an index of the side names
  int32_t kind;      // CLUSTER_ kind, -1 none
  int32_t side;      // CLUSTER_ENEMY, _FRIENDLY, _NEUTRAL, _NONE; 5 a log marker; +4 highlighted
  int32_t thresholdPrimary, thresholdSecondary, thresholdEnemy, thresholdOwn;
  int32_t activationTick;
  int32_t shown;  // map state: drawn under the current filters
  int32_t sam;    // a live SAM battery belongs to it
  int32_t redraw;
  char name[32];
  char description[100];
};

// The icon side names, by index ("Undefined" .. "Missile").
extern const char* const kIconSideNames[10];

// Null outside 0..199.
ClusterRecord* ClusterGet(int32_t i);
// Every record as IconLoad leaves it before reading (for tests and tools).
void ClusterReset();
// A cluster in use (icon side 8, "Primary") with its side, thresholds and
// activation tick, as a loaded file leaves it: for tests and tools.
ClusterRecord ClusterDefinedRecord(int32_t number, int32_t side, int32_t primary, int32_t secondary,
                                   int32_t enemy, int32_t own, int32_t tick);
// Whether a record 0..99 is in use (its icon side is 0 or more).
bool ClusterDefined(int32_t i);

// What the cluster file asks of the simulation: whether a live enemy is near
// a point (an airfield without one has been taken) and the fast forward of
// the scenario clock. Installed by the program; without them no enemy is near
// and the clock jumps.
struct ClusterHooks {
  bool (*enemyNear)(double x, double y);
  void (*fastForward)(int32_t ticks);
};
void ClusterSetHooks(const ClusterHooks* hooks);  // null clears them

// "CLUSTER.DSC" of a scenario directory: days, day order, clusters, labels.
void ClusterLoad(const char* directory);
// The same from a script's text; `path` names it in messages (tools, tests).
void ClusterReadText(const char* path, const char* text, size_t size);
// The scenario's icon file: the table reset, icons placed, SAM clusters marked.
void IconLoad(const char* directory);
// The stem of the pilot's own scenario state once he has one, else "SCENE".
const char* SceneStem();
// The scenario's object list into the current world root.
void SceneObjectsLoad(const char* directory);
int32_t DefineCluster(Script* script, ScriptSymbol* symbol, const char*& cursor);
int32_t CreateIcon(Script* script, ScriptSymbol* symbol, const char*& cursor);
int32_t IconCount();

struct MapLabel {
  int32_t x, y;
  char text[64];
};
constexpr int kMapLabelMax = 50;
int32_t MapLabelCount();
const MapLabel* MapLabelGet(int32_t i);

// The scenario clock's skips: mode 0 the time-skip choice, mode 1 an hour of
// aircraft preparation. The deadline flag is raised instead of reaching the
// end of the fifth day.
constexpr int32_t kScenarioEndTick = 12960000;
void TimeskipSetChoice(int32_t minutes, int32_t roundHour);
void ScenarioTimeAdvance(int32_t mode);
int32_t& DeadlineFlag();
// "Day %d - %02d:%02d" of the scenario clock, as the briefing shows it.
const char* ScenarioDayLabel();
void ScenarioDayLabelUpdate();

// ---- the mission log ----
struct MissionLogEntry {
  int32_t kind;  // 0 flight-path sample, 1..7 events
  int32_t mapX, mapY;
  int32_t tick;
  const TaskDef* definition;
};
constexpr int kMissionLogMax = 2000;
// Also a "log" trace line: kind, name, world x, y.
void MissionLogAdd(int32_t kind, const TaskDef* definition, double x, double y);
void MissionLogClear();
int32_t MissionLogCount();
const MissionLogEntry* MissionLogGet(int32_t i);
// The log's events as records 100.. (at most 100); the count filled.
int32_t MissionLogMarkersBuild();
// The marker text of one entry (kind 0: empty).
void MissionLogMarkerText(char* out, int size, const MissionLogEntry& entry);
