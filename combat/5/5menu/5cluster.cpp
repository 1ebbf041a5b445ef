/*
 * Keeps the scenario map's cluster table, its text labels, the scenario clock controls and the
 * mission log. The table is filled in two passes: IconLoad empties it and runs the icon script for
 * positions and icon sides, then ClusterLoad adds kinds, thresholds and texts to the same records.
 * ScenarioTimeAdvance moves the clock, saves the scene and repeats both passes. Log entries gather
 * separately until MissionLogMarkersBuild turns them into records from kClusterMarkerFirst on.
 * State is file-wide and unlocked, and other modules reach it through accessors and hooks.
 */
#include "5menu/5cluster.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "0script/0script.h"
#include "0task/0task.h"
#include "0trace/0trace.h"
#include "5menu/5planner.h"
#include "5session/5phraselib.h"
#include "5session/5root.h"
#include "5session/5session.h"
#include "5sol/5sol.h"
#include "5tasktype/5tasktype.h"

namespace {
ClusterRecord g_records[kClusterRecords];
int32_t g_iconCount = 0;
MapLabel g_labels[kMapLabelMax];
int32_t g_labelCount = 0;
ClusterHooks g_hooks{};
// Set to 1 once a time skip would reach kScenarioEndTick. DeadlineFlag hands it out by reference,
// so callers can also write it.
int32_t g_deadline = 0;
int32_t g_skipMinutes = 60, g_skipRound = 1;
char g_dayLabel[40] = "";

MissionLogEntry g_log[kMissionLogMax];
int32_t g_logCount = 0;

constexpr int32_t kTaskTypeSamBattery = 70;

// Closed also when a script error ends the reading (a test's caught fatal).
struct ScriptCloser {
  void operator()(Script* s) const { ScriptClose(s); }
};
using OpenScript = std::unique_ptr<Script, ScriptCloser>;

// Cuts the text to size - 1 characters and terminates it. The "%s" keeps percent signs in script
// text from acting as formats.
void ReadCopy(char* out, const char* in, size_t size) {
  std::snprintf(out, size, "%s", in);
}
}  // namespace

// The index of a name is the value stored in iconSide, so the order must not change: 3 (Friendly)
// and 8 (Primary) are also written as plain numbers below.
const char* const kIconSideNames[10] = {"Undefined", "Neutral",   "Civilian", "Friendly", "Secret",
                                        "Normal",    "Enemy",     "Secondary", "Primary", "Missile"};

ClusterRecord* ClusterGet(int32_t i) { return i >= 0 && i < kClusterRecords ? &g_records[i] : nullptr; }

// Builds a record by value and leaves the table alone. The icon side of 8 makes it look defined,
// while the four positions stay at -1, meaning not placed.
ClusterRecord ClusterDefinedRecord(int32_t number, int32_t side, int32_t primary, int32_t secondary,
                                   int32_t enemy, int32_t own, int32_t tick) {
  ClusterRecord r{};
  r.iconX = r.iconZ = r.mapX = r.mapY = -1;
  r.number = number;
  r.iconSide = 8;
  r.kind = CLUSTER_FACTORY;
  r.side = side;
  r.thresholdPrimary = primary;
  r.thresholdSecondary = secondary;
  r.thresholdEnemy = enemy;
  r.thresholdOwn = own;
  r.activationTick = tick;
  return r;
}

namespace {
// Before any icon file is read no record is in use (all-zero records would
// all count as defined, of icon side 0).
[[maybe_unused]] const bool g_resetAtStart = (ClusterReset(), true);
}  // namespace

// An icon side of 0 or more is the only mark of a used record. The bound is kClusterMax, whereas
// ClusterGet accepts indices up to kClusterRecords.
bool ClusterDefined(int32_t i) { return i >= 0 && i < kClusterMax && g_records[i].iconSide >= 0; }

void ClusterReset() {
  for (ClusterRecord& r : g_records) {
    r = ClusterRecord{};
    r.iconX = r.iconZ = r.mapX = r.mapY = r.number = r.iconSide = r.kind = r.side = -1;
  }
  g_iconCount = 0;
}

// The hooks are copied, so the caller's struct need not outlive the call. Null installs empty
// hooks, which is why each use tests its pointer first.
void ClusterSetHooks(const ClusterHooks* hooks) { g_hooks = hooks ? *hooks : ClusterHooks{}; }

int32_t IconCount() { return g_iconCount; }
int32_t MapLabelCount() { return g_labelCount; }
const MapLabel* MapLabelGet(int32_t i) { return i >= 0 && i < g_labelCount ? &g_labels[i] : nullptr; }

// Runs for each DefineCluster in the script. All arguments are read before the number is checked,
// so a skipped cluster still leaves the cursor behind its command. The icon position must already
// be in the record, because the airfield test below uses it.
int32_t DefineCluster(Script* script, ScriptSymbol*, const char*& cursor) {
  const int32_t number = ScriptReadInt(script, cursor);
  const int32_t kind = ScriptReadInt(script, cursor);
  const int32_t side = ScriptReadInt(script, cursor);
  int32_t threshold[4];
  for (int32_t& t : threshold) t = ScriptReadInt(script, cursor);
  const int32_t minutes = ScriptReadInt(script, cursor);
  char name[32], description[100];
  ScriptReadString(name, cursor, 32, script);
  ScriptReadString(description, cursor, 100, script);
  // Negative numbers are skipped like those past the table: a negative index
  // would write in front of it.
  if (number < 0 || number >= kClusterMax) return 0;
  ClusterRecord& c = g_records[number];
  c.kind = kind;
  c.side = side;
  c.number = number;
  // An airfield with no live enemy left near its icon has been taken.
  if (kind == CLUSTER_AIRFIELD && side != CLUSTER_FRIENDLY &&
      !(g_hooks.enemyNear && g_hooks.enemyNear(double(c.iconX), double(c.iconZ)))) {
    // Both sides change together so that the icon, 3 for Friendly, agrees with the record. With no
    // enemyNear hook installed the airfield counts as taken too.
    c.side = CLUSTER_FRIENDLY;
    c.iconSide = 3;
  }
  c.thresholdPrimary = threshold[0];
  c.thresholdSecondary = threshold[1];
  c.thresholdEnemy = threshold[2];
  c.thresholdOwn = threshold[3];
  // Script minutes count from 06:00 of the first day: 360 minutes are added and a minute is 1800
  // ticks, so 0 gives tick 648000, shown as "Day 1 - 06:00". The sum is done in 64 bits so the
  // product cannot overflow before the cast.
  c.activationTick = int32_t((int64_t(minutes) + 360) * 1800);
  ReadCopy(c.name, name, sizeof c.name);
  ReadCopy(c.description, description, sizeof c.description);
  PhraseGetText(c.description, int(sizeof c.description));
  GameTrace("cluster", "%d kind %d side %d icon %d tick %d map %d %d shown %d sam %d", number, c.kind,
            c.side, c.iconSide, c.activationTick, c.mapX, c.mapY, c.shown, c.sam);
  return 0;
}

namespace {
int32_t DefineMapName(Script* script, ScriptSymbol*, const char*& cursor) {
  char text[64];
  ScriptReadString(text, cursor, 64, script);
  PhraseGetText(text, 64);
  if (!text[0]) {
    ScriptReadInt(script, cursor);
    ScriptReadInt(script, cursor);
    return 0;
  }
  // Labels past the fiftieth are dropped, but their position is still read:
  // left unread it would end the script as a syntax error.
  const int32_t x = ScriptReadInt(script, cursor);
  const int32_t y = ScriptReadInt(script, cursor);
  if (g_labelCount >= kMapLabelMax) return 0;
  MapLabel& l = g_labels[g_labelCount++];
  l.x = x;
  l.y = y;
  ReadCopy(l.text, text, sizeof l.text);
  return 0;
}
}  // namespace

namespace {
// Clears what the script is about to define again, but not the cluster records, whose icon fields
// come from the earlier icon pass. Constants and commands must be registered before ScriptRun,
// since the script refers to them by name.
void ClusterRead(Script* s) {
  SessionDaysReset();
  g_labelCount = 0;
  PlannerSelectedClusterClear();
  struct Constant {
    const char* name;
    int32_t value;
  };
  // Names the script may use in place of numbers. Each row takes a symbol, so a new one also needs
  // the 27 in kClusterSymbols raised.
  static const Constant kConstants[] = {
      {"PARTICLE_TYPE_NONE", 0},      {"PARTICLE_TYPE_RAIN", 1},  {"PARTICLE_TYPE_SNOW", 2},
      {"CLUSTER_ENEMY", 4},           {"CLUSTER_FRIENDLY", 2},    {"CLUSTER_NEUTRAL", 3},
      {"CLUSTER_NONE", -1},           {"CLUSTER_FACTORY", 0},     {"CLUSTER_TRUCK", 1},
      {"CLUSTER_TANK", 2},            {"CLUSTER_AIRPLANE", 3},    {"CLUSTER_OILPLATFORM", 4},
      {"CLUSTER_OILTANKER", 5},       {"CLUSTER_AIRFIELD", 6},    {"CLUSTER_AIRTANKER", 7},
      {"CLUSTER_AWACS", 8},           {"CLUSTER_NUCLEAR", 9},     {"CLUSTER_SUBMARINE", 10},
      {"CLUSTER_DYNAMICSAMSITE", 11}, {"CLUSTER_DESTROYER", 12},  {"CLUSTER_STATICSAMSITE", 13},
      {"CLUSTER_RADAR", 14},          {"CLUSTER_TENT", 15},       {"CLUSTER_HARBOUR", 16},
      {"CLUSTER_EXPLOSION", 17},      {"CLUSTER_CHOPPER", 18},    {"CLUSTER_HQ", 20},
  };
  for (const Constant& k : kConstants) ScriptDefineConst(s, k.name, k.value);
  ScriptAddCommand(s, "DefineCluster", &DefineCluster);
  ScriptAddCommand(s, "DefineMapName", &DefineMapName);
  ScriptAddCommand(s, "DefineDay", &DefineDay);
  ScriptAddCommand(s, "DefineDayOrder", &DefineDayOrder);
  ScriptRun(s);
}
// The constants take symbols of their own besides the four commands.
constexpr int kClusterSymbols = 27 + 4;
}  // namespace

void ClusterLoad(const char* directory) {
  OpenScript script(ScriptOpen(directory, kClusterSymbols, "CLUSTER", ".DSC"));
  ClusterRead(script.get());
}

void ClusterReadText(const char* path, const char* text, size_t size) {
  OpenScript script(ScriptOpenText(path, kClusterSymbols, text, size));
  ClusterRead(script.get());
}

// Places one icon and clears the kind until DefineCluster sets it. The side is compared without
// regard to case, so "enemy" gives 6. An unknown name leaves iconSide at -1: the record counts as
// undefined, though the icon is still counted.
int32_t CreateIcon(Script* script, ScriptSymbol*, const char*& cursor) {
  const int32_t number = ScriptReadInt(script, cursor);
  char side[256];
  ScriptReadString(side, cursor, 256, script);
  const int32_t x = ScriptReadInt(script, cursor);
  const int32_t z = ScriptReadInt(script, cursor);
  if (number < 0 || number >= kClusterMax) return 0;
  ClusterRecord& c = g_records[number];
  c.iconSide = -1;
  for (char* p = side; *p; ++p) *p = char(std::toupper(static_cast<unsigned char>(*p)));
  for (int i = 0; i < 10; ++i) {
    std::string name = kIconSideNames[i];
    for (char& ch : name) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    if (name == side) {
      c.iconSide = i;
      break;
    }
  }
  c.iconX = x;
  c.iconZ = z;
  c.kind = -1;
  ++g_iconCount;
  return 0;
}

// Gives the pilot's number as file stem when both the pilot and his statistics are in use and the
// original scene is not asked for, otherwise "SCENE". The result lies in a static buffer that the
// next call overwrites.
const char* SceneStem() {
  static char stem[16];
  const Session* s = SessionGet();
  const PlayerRecord* p = s ? SessionCurrentPlayer() : nullptr;
  const StatsRecord* r = s ? SessionCurrentStats() : nullptr;
  if (s && p && p->used && r && r->used && !s->isReloadOriginalSOL)
    std::snprintf(stem, sizeof stem, "%1d", s->nCurrentPlayer);
  else
    std::snprintf(stem, sizeof stem, "SCENE");
  return stem;
}

// Must run before ClusterLoad, as it wipes the whole table, mission log markers included.
void IconLoad(const char* directory) {
  ClusterReset();
  PlannerSelectedClusterClear();
  for (ClusterRecord& r : g_records) {
    r.thresholdPrimary = r.thresholdSecondary = r.thresholdEnemy = r.thresholdOwn = 0;
    r.activationTick = r.shown = r.sam = 0;
  }
  OpenScript script(ScriptOpen(directory, 25, SceneStem(), ".ICO"));
  ScriptAddCommand(script.get(), "CreateIcon", &CreateIcon);
  ScriptRun(script.get());
  script.reset();
  // The sam flags come from the tasks alive now and not from the script, so they are cleared again
  // after it has run.
  for (ClusterRecord& r : g_records) r.sam = 0;
  for (int k = 0; k < TaskLists.count; ++k) {
    const Task* t = TaskLists.list[0][k];
    if (!t || t->priority == -1 || t->id < 0 || !t->taskDef || !t->taskDef->type) continue;
    // The cluster index is checked because a battery need not belong to a cluster, and a bad index
    // would write outside the table.
    if (t->taskDef->type->typeId == kTaskTypeSamBattery && t->cluster >= 0 && t->cluster < kClusterMax)
      g_records[t->cluster].sam = 1;
  }
}

// Uses the same stem as IconLoad, so objects and icons come from the same save. Does nothing while
// there is no world root.
void SceneObjectsLoad(const char*) {
  if (Task* root = WorldRootTask()) SolLoad(root, SceneStem());
}

// ---- scenario time ----

int32_t& DeadlineFlag() { return g_deadline; }

void TimeskipSetChoice(int32_t minutes, int32_t roundHour) {
  g_skipMinutes = minutes;
  g_skipRound = roundHour;
}

const char* ScenarioDayLabel() { return g_dayLabel; }

// A day is 2592000 ticks, an hour 108000 and a minute 1800. Tick 3249000 gives "Day 2 - 06:05";
// the day is counted from 1.
void ScenarioDayLabelUpdate() {
  const int32_t tick = SessionGetPlayTick();
  const int32_t day = tick / (24 * 108000), hour = tick % (24 * 108000) / 108000, minute = tick % 108000 / 1800;
  std::snprintf(g_dayLabel, sizeof g_dayLabel, "%s %d - %02d:%02d", "Day", day + 1, hour, minute);
}

namespace {
void FastForward(int32_t ticks) {
  if (g_hooks.fastForward)
    g_hooks.fastForward(ticks);
  else
    SessionSetPlayTick(SessionGetPlayTick() + ticks);
}
}  // namespace

// Mode 0 skips by the stored choice, any other mode by one hour. The save has to come before the
// reload at the end, which rebuilds the map for the new time.
void ScenarioTimeAdvance(int32_t mode) {
  const int32_t start = SessionGetPlayTick();
  if (mode == 0) {
    int32_t amount = g_skipMinutes;
    if (g_skipRound) {
      const int32_t minute = start / 30 / 60 % 60;
      // Rounds to the nearest full hour, with minute 30 going up. A skip of 60 minutes from 14:40
      // becomes 80 and ends at 16:00; from 14:20 it becomes 40 and ends at 15:00.
      if (minute != 0) amount += minute >= 30 ? 60 - minute : -minute;
    }
    // A skip that would reach the end only raises the flag; the clock stays where it is.
    if (int64_t(start) + int64_t(amount) * 1800 >= kScenarioEndTick)
      g_deadline = 1;
    else
      FastForward(amount * 1800);
  } else {
    const int64_t target = int64_t(start) + 108000;
    if (target >= kScenarioEndTick) g_deadline = 1;
    // The fast forward may stop short (it steps in hours); it is asked again.
    for (int guard = 0; SessionGetPlayTick() < target && !g_deadline && guard < 1000; ++guard)
      FastForward(int32_t(target - SessionGetPlayTick()));
  }
  const Session* s = SessionGet();
  // Adds the ticks that really passed, which may be fewer than were asked for.
  if (s) SessionCurrentStats()->totalTime += SessionGetPlayTick() - start;
  ScenarioDayLabelUpdate();
  if (PlayerRecord* p = s ? SessionCurrentPlayer() : nullptr; p && p->used) {
    char stem[8];
    std::snprintf(stem, sizeof stem, "%1d", s->nCurrentPlayer);
    SolSave(stem, 1);
    // Must be set before IconLoad: SceneStem picks the pilot's own files only when his statistics
    // are marked used.
    SessionCurrentStats()->used = 1;
  }
  char dir[16];
  std::snprintf(dir, sizeof dir, "S%1d\\", s ? s->nCurrentScenario : 0);
  IconLoad(dir);
  ClusterLoad(dir);
  MarkerPositionsCompute();
}

// ---- the mission log ----

void MissionLogAdd(int32_t kind, const TaskDef* definition, double x, double y) {
  GameTrace("log", "%d %s %d %d", kind, definition && definition->name[0] ? definition->name : "-",
            int32_t(x), int32_t(y));
  // A full log drops new events, although the trace above still shows them.
  if (g_logCount >= kMissionLogMax) return;
  MissionLogEntry& e = g_log[g_logCount];
  MapFromWorld(&e.mapX, &e.mapY, int32_t(x), int32_t(y));
  e.kind = kind;
  e.tick = SessionGetPlayTick();
  // Only the pointer is kept, so the definition must outlive the log entry.
  e.definition = definition;
  ++g_logCount;
}

void MissionLogClear() {
  GameTrace("log", "clear %d", g_logCount);
  g_logCount = 0;
}
int32_t MissionLogCount() { return g_logCount; }
const MissionLogEntry* MissionLogGet(int32_t i) { return i >= 0 && i < g_logCount ? &g_log[i] : nullptr; }

// Writes the time of day, without the day number, and a line for the event. Kinds 1 to 3 ignore
// the definition; a null one leaves the name empty. An unknown kind gives an empty text.
void MissionLogMarkerText(char* out, int size, const MissionLogEntry& e) {
  const int32_t hours = e.tick % 2592000 / 108000, minutes = e.tick % 2592000 % 108000 / 1800;
  char name[32] = "";
  if (e.definition) std::snprintf(name, sizeof name, "%s", e.definition->displayName);
  const char* t = "Time:";
  switch (e.kind) {
    case 1:
      std::snprintf(out, size_t(size), "%s %02d:%02d\n%s", t, hours, minutes,
                    "Player plane destroyed upon ground impact");
      break;
    case 2:
      std::snprintf(out, size_t(size), "%s%02d:%02d\n%s", t, hours, minutes, "Player plane destroyed mid-air");
      break;
    case 3:
      std::snprintf(out, size_t(size), "%s %02d:%02d\n%s", t, hours, minutes, "Wingman plane destroyed");
      break;
    case 4:
      std::snprintf(out, size_t(size), "%s %02d:%02d\n%s %s", t, hours, minutes, "Splash one", name);
      break;
    case 5:
      std::snprintf(out, size_t(size), "%s %02d:%02d\n%s %s", t, hours, minutes, name, "destroyed");
      break;
    case 6:
      std::snprintf(out, size_t(size), "%s %02d:%02d\n%s %s", t, hours, minutes, name, "wiped from convoy");
      break;
    case 7:
      std::snprintf(out, size_t(size), "%s %02d:%02d\n%s %s", t, hours, minutes, name, "out of operation");
      break;
    default:
      if (size > 0) out[0] = 0;
      break;
  }
}

// Copies the log into the marker records in order and returns how many were written. Entries of
// kind 0 are skipped, and those past the end of the table are dropped. Records beyond the count
// keep their old contents, so callers must go by the returned number.
int32_t MissionLogMarkersBuild() {
  int32_t count = 0;
  for (int32_t i = 0; i < g_logCount; ++i) {
    const MissionLogEntry& e = g_log[i];
    if (e.kind == 0 || count >= kClusterRecords - kClusterMarkerFirst) continue;
    ClusterRecord& r = g_records[kClusterMarkerFirst + count++];
    MissionLogMarkerText(r.description, int(sizeof r.description), e);
    // Side 5 is none of the three sides the script constants name (2, 3 and 4), which keeps
    // markers apart from real clusters.
    r.side = 5;
    r.mapX = e.mapX;
    r.mapY = e.mapY;
    r.shown = 1;
    r.iconSide = 8;
    r.number = 0;
    r.kind = CLUSTER_EXPLOSION;
  }
  return count;
}
