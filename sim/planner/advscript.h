// The adventure's sound script: resource 1901 of the adventure's resource
// file, a short table of tasks for the pilot (an area, a goal, conditions,
// the tasks to pass first, the spoken verdicts), parsed at flight start and
// evaluated once a frame. This is the table and its interpreter; what it asks
// of the flight goes through AdvWorld.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kAdvMaxEntries = 20;
constexpr int kAdvMaxPrereqs = 5;
constexpr uint16_t kAdvScriptId = 1901;

enum : uint8_t { kAdvSingle = 0, kAdvCounted = 1, kAdvAnnounce = 2 };
enum : uint8_t { kAdvAreaNone = 0, kAdvAreaQuad = 1, kAdvAreaCylinder = 2, kAdvAreaLand = 3, kAdvAreaAirport4 = 4,
                 kAdvAreaAirport = 5 };
enum : uint8_t { kAdvGoalRest = 0, kAdvGoalBand = 1, kAdvGoalClimb = 2, kAdvGoalEngine = 3, kAdvGoalFaster = 4,
                 kAdvGoalCrash = 5, kAdvGoalAtOnce = 6 };
enum : uint8_t { kAdvCondTime = 1, kAdvCondRadio = 2, kAdvCondFailures = 4 };

struct AdvScriptEntry {
  uint8_t kind;
  int32_t done;
  int32_t passed;
  int32_t repeatTarget;
  int32_t repeatCount;
  double restStart;
  int32_t restRunning;
  int32_t prereqCount;
  int32_t prereqs[kAdvMaxPrereqs];
  uint8_t areaKind;
  float areaPoints[8];
  float areaLow, areaHigh, radius;
  void* airport;
  uint8_t conditions;
  float timeLimit;
  uint16_t conditionSound;
  int32_t failed;
  uint8_t goalKind;
  float goalLow, goalHigh, goalSpeed;
  uint16_t successSound, failureSound;
  int32_t hasSource;
  float source[3];
  int32_t sourceIsAircraft;  // the sounds follow the player's aircraft
  int32_t soundPending;
};

// What the script asks of the flight. Null members answer "no".
struct AdvWorld {
  double (*gameTime)() = nullptr;
  uint64_t (*frame)() = nullptr;  // the trace lines' count
  // The player aircraft's position (metres, z the height) and speed; false
  // when there is none.
  bool (*aircraft)(float position[3], float* speed) = nullptr;
  bool (*groundContact)() = nullptr;
  bool (*brokenUp)() = nullptr;
  bool (*overWater)(const float position[3]) = nullptr;
  bool (*onAirport)(void* airport, const float position[3]) = nullptr;
  bool (*radioRuleBroken)() = nullptr;
  uint32_t (*random)() = nullptr;
  void (*failRandomSystem)() = nullptr;
  void (*playSound)(int entry, uint16_t sound, bool positioned) = nullptr;
  // The airport an area names by a resource reference (parse time), or null.
  void* (*airportByRef)(uint32_t ref) = nullptr;
};
void AdvScriptSetWorld(const AdvWorld& world);

// Parses a script. False with the reason when the count is 0 or above 20,
// an entry's data ends early, an area code or a condition type is unknown,
// or a prerequisite names an entry the script does not have; the entries
// read before the fault stay in the table.
bool AdvScriptParse(const uint8_t* data, size_t size, char* why, int whyLength);
void AdvScriptClear();
void AdvScriptResetClock();
void AdvNoteEngineChange();
void AdvScriptRun();
// The sound an entry played has ended.
void AdvEntrySoundDone(int entry);
int AdvToggleMarkers();
int AdvMarkersOn();
bool AdvEntryInArea(const AdvScriptEntry& entry, const float position[3]);

int AdvScriptCount();
const AdvScriptEntry* AdvScriptEntryAt(int index);
double AdvScriptClock();
double AdvScriptFailureTimer();
