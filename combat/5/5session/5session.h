// The session: everything zfk remembers between runs (options, the chosen
// disc, scenario and pilot, eight pilot records with their statistics) and
// what the game asks about the current run. One record, the private data of
// the root task, read from the script "SESSION.FLP" at start-up and written
// back at shutdown.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "0math/0math.h"

struct Task;
struct Script;
struct ScriptSymbol;

constexpr int kSessionPlayers = 8;
constexpr int kSessionDiscs = 8;
constexpr int kSessionScenarios = 4;
constexpr int kSessionDays = 3;
constexpr int kSessionDayOrder = 5;
constexpr int kJoystickFunctions = 36;  // the hat's four directions, then 32 buttons
constexpr int kMouseFunctions = 4;
constexpr int kInputFunctionCount = 41;  // rows of the input-function table a mapping indexes

constexpr int32_t SESSION_RENDER_MODE_SOFTWARE = 0;
constexpr int32_t SESSION_RENDER_MODE_3DFX = 1;

struct StatsRecord {
  int32_t active, used, completed, seen;
  int32_t bestKillsMissiles, bestTimeMissiles, totalKillsMissiles, totalTimeMissiles;
  int32_t bestKillsGuns, bestTimeGuns, totalKillsGuns, totalTimeGuns;
  int32_t totalGunShots, gunHits, totalMissiles, missileHits;
  int32_t flights, successfulFlights, primaryTargetsLeft;
  int32_t ejections, primaryTargetsDestroyed, fighters, helicopters, transports, samSites, vehicles,
      ships, buildings;
  int32_t totalTime, airTime;
  int32_t alliedPilotsLost, alliedPlanesDestroyed, alliedGroundDestroyed;
  int32_t unsaved[6];
};

struct PlayerRecord {
  char name[32];
  char callsign[24];
  int32_t unsaved;
  int32_t used;
  StatsRecord stats[kSessionDiscs][kSessionScenarios];
  int32_t plane, fuelLoad;
  int32_t gunFired, gunHit, missilesFired, missilesHit, bombsFired, bombsHit;
  int32_t kills, deaths;
  int32_t weaponConfig[20];
  int32_t wingmenLoad;
  int32_t wingmenData[3];
  int32_t hmdLock, hmdLadder, dss, antiCrash, lights, radar, hmdColour;
};

struct DayHour {
  Vec wind;  // horizontal: z is 0
  int32_t particleKind;
  double intensity;
};

struct DayDefinition {
  char name[32];
  DayHour hours[24];
  int32_t defined;
};

struct Session {
  int32_t nSessionID;
  int32_t playTick;
  int32_t dayOrder[kSessionDayOrder];
  DayDefinition days[kSessionDays];
  int32_t gameMode;  // 0 menus, 1 scenario, 2 network game, 3 quick start
  int32_t isQuickStartGroundTargets, isQuickStartAirTargets, isQuickStartGunsOnly, nQuickStartHour,
      nQuickStartDay, nQuickStartScenario, nQuickStartDisc;
  int32_t isNetworkGunsOnly, nNetworkNumberOfKills, nNetworkHour, nNetworkDay, nNetworkScenario,
      nNetworkDisc;
  int32_t nFuelSupplyMultiplayer, nCurrentDisk, nCurrentScenario, nCurrentPlayer;
  int32_t wingmanCount;  // the wingmen play set-up made, for the radio command menu; 3 at first
  PlayerRecord players[kSessionPlayers];
  int32_t eInputDevice, eDamageLevel;
  int32_t joystickMenuOptions[2];
  int32_t joystickFunctions[kJoystickFunctions];
  int32_t mouseFunctions[kMouseFunctions];
  int32_t nJoystickSensitivity, nJoystickSlack, nRudderSensitivity, nJoystickCalibrateX,
      nJoystickCalibrateY;
  int32_t joystickCalibrate[4];  // Z, twist and the two sliders: not kept in the file
  int32_t nKeyboardSensitivity, nMouseSensitivityX, nMouseSensitivityY, nMouseInertia,
      isForceFeedback;
  int32_t unlimitedAmmo;
  int32_t isTransparentTrail, isTransparentFireBall, isTransparentShadow, isShowParticles,
      isOnlyRunwayStartPoint, isEasyAiming, isNoWind, isNoTurbulence, isNoFadeOuts,
      isNoCameraShaking, isNoHeadTilting, isPauseOnDropdown, isEasyLanding, isAutoTrim;
  int32_t scenarioNotCounted;
  int32_t isMetric, eDifficulty, isReloadOriginalSOL, isShowMinimalStatus, isShowExternRadar,
      isShowTextMessages, isNetworkOn;
  char network[512];
  int32_t nCurrentScreenMode, nCurrentTerrainDetail, nCurrentObjectDetail, nScreenBrightness,
      isEnableLensFlares, isPlayMovies, isScreenHalfSize, isScreenEveryLine, isPageFlip, isSoundOn,
      isCDOn, isReverseStereo, isMute, isSpeech, nMusicVolume, nSFXVolume, nSpeechVolume;
  int32_t playSetting[2];  // the second is shared by play set-up and the camera
  int32_t has3dfx;
  int32_t eRenderMode;
  int32_t scenarioCounters[21];
  char* phraseLibrary;  // owned; loaded at start-up
};

void SessionLoad(Task* root);
void SessionSave(Session* session);
void SessionSaveAndFree(Task* root);
Session* SessionGet();
// The defaults, applied to a zeroed record before the file is read.
void SessionDefaults(Session* session);
// The text SessionSave writes, unscrambled.
std::string SessionText(const Session* session);
// Reads a session script's text into `session` (over its defaults). For the
// loader and for tests.
void SessionReadText(Session* session, const char* path, const char* text, size_t size);

int32_t SessionGetPlayTick();
void SessionSetPlayTick(int32_t tick);
int32_t SessionGetGameMode();
void SessionSetGameMode(int32_t mode);
int32_t SessionGetDamageLevel();
void SessionSetDamageLevel(int32_t level);
int32_t* SessionDamageLevelAddress();
void SessionSetDifficulty(int32_t difficulty);
PlayerRecord* SessionCurrentPlayer();
StatsRecord* SessionCurrentStats();
// A new pilot: the X-35 chosen with full fuel, the pilot aids on, three X-35B
// wingmen, the X35 plane type's default stores on its stations (when the
// types are loaded) and the statistics of scenario slots 0 and 1 of every
// disc active.
void PlayerRecordDefaults(PlayerRecord* player);
// One statistics record cleared: Active 1 for slots 0 and 1, else 0; the
// counters from Used to AlliedGroundDestr 0; the unsaved fields kept. The
// second form keeps Active as it was.
void StatsRecordReset(PlayerRecord* player, int32_t disc, int32_t slot);
void StatsRecordResetKeepActive(PlayerRecord* player, int32_t disc, int32_t slot);
int32_t PlayerHmdLock();
int32_t PlayerHmdLadder();
int32_t SessionQuickStartGunsOnly();
void SessionDaysReset();
DayDefinition* SessionDay(int n);

int32_t SessionEasyAiming();
int32_t SessionEasyLanding();
int32_t SessionNoFadeOuts();
int32_t SessionNoWind();
int32_t SessionNoTurbulence();
int32_t SessionUnlimitedAmmo(const Task* task);
int32_t SessionGetRenderMode();
// The computer pilots' skill for an aircraft task: quick start by its scenario,
// computer-flown aircraft by the difficulty, 1.0 for the others.
double SessionAiSkill(const Task* aircraft);
// The aircraft module answers the pilot slot of an aircraft task (-1: the
// computer flies it). Null: no aircraft data to read, every aircraft counts as
// flown by a player.
using SessionPilotSlotFn = int32_t (*)(const Task* aircraft);
void SessionSetPilotSlotHook(SessionPilotSlotFn hook);

const char* BoolText(int32_t flag);

const char* FormatDistance(bool withUnit, double x);
const char* FormatAltitude(bool withUnit, double x);
const char* FormatSpeed(bool withUnit, double x);
const char* FormatWeight(bool withUnit, double x);
double ConvertAltitude(double x);
double ConvertSpeed(double x);

struct ClockTime {
  int32_t days, hours, minutes, seconds;
};
ClockTime TicksToClock(int32_t ticks);

// Commands of the cluster file.
int32_t DefineDay(Script* script, ScriptSymbol* symbol, const char*& cursor);
int32_t DefineDayOrder(Script* script, ScriptSymbol* symbol, const char*& cursor);

// Sets the record SessionGet returns (null: none). For tests.
void SessionSetForTests(Session* session);
