/*
 * Keeps the game's settings and pilot records in one Session and stores them between runs as a
 * script. SessionLoad sets defaults, lets the script's assignments and Define commands overwrite
 * them, then applies the result; SessionSaveAndFree turns the fields back into script text and
 * frees the session. SessionText and the read commands share one argument order, so a change to
 * one needs the same change in the other. The getters and setters work on g_session and need a
 * loaded session, while the unit formatters also work without one.
 */
#include "5session/5session.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0force/0force.h"
#include "0script/0script.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "5planetype/5planetype.h"
#include "5session/5pending.h"
#include "5session/5phraselib.h"
#include "platform/files.h"

namespace {

// Set by SessionLoad and cleared when that session is freed. With a root task, the task's data
// points at the same object, so the two have to be set and cleared together.
Session* g_session = nullptr;

using Field = int32_t Session::*;

// Ties a script variable to its session field. One table serves both directions: Bind gives the
// field addresses to the script, and FieldOf looks names up for writing. A new setting needs a row
// in the table and its name in a section of SessionText to survive a restart.
struct Variable {
  const char* name;
  Field field;
};

// The variables of the file, in the order the loader adds them.
const Variable kVariables[] = {
    {"nSessionID", &Session::nSessionID},
    {"nCurrentScreenMode", &Session::nCurrentScreenMode},
    {"nCurrentTerrainDetail", &Session::nCurrentTerrainDetail},
    {"nCurrentObjectDetail", &Session::nCurrentObjectDetail},
    {"nCurrentDisk", &Session::nCurrentDisk},
    {"nCurrentScenario", &Session::nCurrentScenario},
    {"nCurrentPlayer", &Session::nCurrentPlayer},
    {"isPlayMovies", &Session::isPlayMovies},
    {"isScreenHalfSize", &Session::isScreenHalfSize},
    {"isScreenEveryLine", &Session::isScreenEveryLine},
    {"isPageFlip", &Session::isPageFlip},
    {"eInputDevice", &Session::eInputDevice},
    {"nKeyboardSensitivity", &Session::nKeyboardSensitivity},
    {"nJoystickSensitivity", &Session::nJoystickSensitivity},
    {"nJoystickSlack", &Session::nJoystickSlack},
    {"nRudderSensitivity", &Session::nRudderSensitivity},
    {"nJoystickCalibrateX", &Session::nJoystickCalibrateX},
    {"nJoystickCalibrateY", &Session::nJoystickCalibrateY},
    {"nMouseSensitivityX", &Session::nMouseSensitivityX},
    {"nMouseSensitivityY", &Session::nMouseSensitivityY},
    {"isForceFeedback", &Session::isForceFeedback},
    {"eDamageLevel", &Session::eDamageLevel},
    {"eDifficulty", &Session::eDifficulty},
    {"isSoundOn", &Session::isSoundOn},
    {"isCDOn", &Session::isCDOn},
    {"isSpeech", &Session::isSpeech},
    {"isReverseStereo", &Session::isReverseStereo},
    {"isMute", &Session::isMute},
    {"isOnlyRunwayStartPoint", &Session::isOnlyRunwayStartPoint},
    {"isEasyAiming", &Session::isEasyAiming},
    {"isEasyLanding", &Session::isEasyLanding},
    {"isAutoTrim", &Session::isAutoTrim},
    {"isNoWind", &Session::isNoWind},
    {"isNoTurbulence", &Session::isNoTurbulence},
    {"eRenderMode", &Session::eRenderMode},
    {"isNoFadeOuts", &Session::isNoFadeOuts},
    {"nMouseInertia", &Session::nMouseInertia},
    {"nFuelSupplyMultiplayer", &Session::nFuelSupplyMultiplayer},
    {"isPauseOnDropdown", &Session::isPauseOnDropdown},
    {"isNoCameraShaking", &Session::isNoCameraShaking},
    {"isNoHeadTilting", &Session::isNoHeadTilting},
    {"isQuickStartGroundTargets", &Session::isQuickStartGroundTargets},
    {"isQuickStartAirTargets", &Session::isQuickStartAirTargets},
    {"isQuickStartGunsOnly", &Session::isQuickStartGunsOnly},
    {"nQuickStartHour", &Session::nQuickStartHour},
    {"nQuickStartDay", &Session::nQuickStartDay},
    {"nQuickStartScenario", &Session::nQuickStartScenario},
    {"nQuickStartDisc", &Session::nQuickStartDisc},
    {"isNetworkGunsOnly", &Session::isNetworkGunsOnly},
    {"nNetworkNumberOfKills", &Session::nNetworkNumberOfKills},
    {"nNetworkHour", &Session::nNetworkHour},
    {"nNetworkDay", &Session::nNetworkDay},
    {"nNetworkScenario", &Session::nNetworkScenario},
    {"nNetworkDisc", &Session::nNetworkDisc},
    {"isMetric", &Session::isMetric},
    {"isReloadOriginalSOL", &Session::isReloadOriginalSOL},
    {"isShowMinimalStatus", &Session::isShowMinimalStatus},
    {"isShowExternRadar", &Session::isShowExternRadar},
    {"isShowTextMessages", &Session::isShowTextMessages},
    {"isTransparentTrail", &Session::isTransparentTrail},
    {"isTransparentFireBall", &Session::isTransparentFireBall},
    {"isTransparentShadow", &Session::isTransparentShadow},
    {"isShowParticles", &Session::isShowParticles},
    {"isEnableLensFlares", &Session::isEnableLensFlares},
    {"nScreenBrightness", &Session::nScreenBrightness},
    {"nMusicVolume", &Session::nMusicVolume},
    {"nSFXVolume", &Session::nSFXVolume},
    {"nSpeechVolume", &Session::nSpeechVolume},
    {"isNetworkOn", &Session::isNetworkOn},
};

// Searches by exact name. An unknown name gives a null member pointer, which must not be applied
// to a session, so each name listed in SessionText needs a row in kVariables.
Field FieldOf(const char* name) {
  for (const Variable& v : kVariables)
    if (std::strcmp(v.name, name) == 0) return v.field;
  return nullptr;
}

// The statistics in file order, with the comment each is written with.
using StatField = int32_t StatsRecord::*;
struct StatColumn {
  StatField field;
  const char* comment;
  // Written as TRUE or FALSE instead of a number; reading treats both kinds alike.
  bool flag;
};
// The row order is the file format: values are read by position, and the names are written only as
// comments. Moving a row would load existing files into the wrong fields. The count 33 also stands
// in SessionText's column loop, and its last column as 32, so these change together.
const StatColumn kStatColumns[33] = {
    {&StatsRecord::active, "Active", true},
    {&StatsRecord::used, "Used", true},
    {&StatsRecord::completed, "Compl", true},
    {&StatsRecord::seen, "Seen", true},
    {&StatsRecord::bestKillsMissiles, "BestKillsMis", false},
    {&StatsRecord::bestTimeMissiles, "BestTimeMis", false},
    {&StatsRecord::totalKillsMissiles, "TotKillsMis", false},
    {&StatsRecord::totalTimeMissiles, "TotTimeMis", false},
    {&StatsRecord::bestKillsGuns, "BestKillsGuns", false},
    {&StatsRecord::bestTimeGuns, "BestTimeGuns", false},
    {&StatsRecord::totalKillsGuns, "TotKillsGuns", false},
    {&StatsRecord::totalTimeGuns, "TotTimeGuns", false},
    {&StatsRecord::totalGunShots, "TotGuns", false},
    {&StatsRecord::gunHits, "GunsHit", false},
    {&StatsRecord::totalMissiles, "TotMis", false},
    {&StatsRecord::missileHits, "MisHit", false},
    {&StatsRecord::primaryTargetsLeft, "PriLeft", false},
    {&StatsRecord::flights, "Flights", false},
    {&StatsRecord::successfulFlights, "SucFlights", false},
    {&StatsRecord::totalTime, "TotTime", false},
    {&StatsRecord::airTime, "AirTime", false},
    {&StatsRecord::ejections, "Ejects", false},
    {&StatsRecord::primaryTargetsDestroyed, "PriDestr.", false},
    {&StatsRecord::fighters, "FightersDestr", false},
    {&StatsRecord::helicopters, "HeliDestr", false},
    {&StatsRecord::transports, "TransDestr", false},
    {&StatsRecord::samSites, "SAMSDestr", false},
    {&StatsRecord::vehicles, "VehDestr", false},
    {&StatsRecord::ships, "ShipsDestr", false},
    {&StatsRecord::buildings, "BuilDestr", false},
    {&StatsRecord::alliedPilotsLost, "AlliedPilotsLost", false},
    {&StatsRecord::alliedPlanesDestroyed, "AlliedPlanesDestr", false},
    {&StatsRecord::alliedGroundDestroyed, "AlliedGroundDestr", false},
};


// A text written between double quotes must not end the string early or
// start a comment, or the next start could not read the file back.
std::string Quotable(const char* text) {
  std::string s;
  for (const char* p = text; *p; ++p) {
    if (*p == '"') continue;
    // Compares with the last character kept, not the last one read, so slashes that meet once a
    // quote is dropped collapse as well. For example, a///b becomes a/b.
    if (*p == '/' && !s.empty() && s.back() == '/') continue;
    s.push_back(*p);
  }
  return s;
}

// The words BoolText writes come back through the same integer reader as numbers; the separate
// name only marks which arguments are flags.
int32_t Flag(Script* script, const char*& cursor) { return ScriptReadInt(script, cursor); }

// Reads one DefinePlayer call straight into the record picked by its first argument. The arguments
// are positional, in the order SessionText writes them, so a field added on one side only would
// shift each value after it. Values are stored as they are read, not gathered in a copy first.
int32_t DefinePlayerCommand(Script* script, ScriptSymbol* symbol, const char*& cursor) {
  auto* session = static_cast<Session*>(symbol->data);
  int32_t index = ScriptReadInt(script, cursor);
  // The index picks one of eight records; anything else would write past them.
  ScriptError(index >= 0 && index < kSessionPlayers, "Player index out of range", cursor);
  PlayerRecord& p = session->players[index];
  ScriptReadString(p.name, cursor, 31, script);
  ScriptReadString(p.callsign, cursor, 23, script);
  // Remembered before the read moves the cursor, so the error points at the number itself and not
  // behind it.
  const char* planeAt = cursor;
  p.plane = ScriptReadInt(script, cursor);
  // The plane type picks one of 17 rows when the pilot's aircraft is made.
  if (p.plane < 0 || p.plane > 16)
    ScriptError(false,
                ErrorFormat("Player %d: illegal plane type %d, 0 to 16 (%s)", index, p.plane,
                            script->path.c_str())
                    .c_str(),
                planeAt);
  p.fuelLoad = ScriptReadInt(script, cursor);
  p.used = Flag(script, cursor);
  p.gunFired = ScriptReadInt(script, cursor);
  p.gunHit = ScriptReadInt(script, cursor);
  p.missilesFired = ScriptReadInt(script, cursor);
  p.missilesHit = ScriptReadInt(script, cursor);
  p.bombsFired = ScriptReadInt(script, cursor);
  p.bombsHit = ScriptReadInt(script, cursor);
  p.kills = ScriptReadInt(script, cursor);
  p.deaths = ScriptReadInt(script, cursor);
  p.hmdLock = Flag(script, cursor);
  p.hmdLadder = Flag(script, cursor);
  p.dss = Flag(script, cursor);
  p.antiCrash = Flag(script, cursor);
  p.radar = Flag(script, cursor);
  p.lights = Flag(script, cursor);
  p.hmdColour = ScriptReadInt(script, cursor);
  // The file holds no count here: the length of weaponConfig decides how many values are taken, so
  // changing that length changes the file format.
  for (int32_t& w : p.weaponConfig) w = ScriptReadInt(script, cursor);
  p.wingmenLoad = ScriptReadInt(script, cursor);
  for (int32_t& w : p.wingmenData) {
    // A wingman's plane type picks a definition by index: one outside the
    // table would read past it when the flight makes the wingmen.
    const char* at = cursor;
    w = ScriptReadInt(script, cursor);
    // Unlike the pilot's own plane, a wingman entry may also be -1.
    if (w < -1 || w > 16)
      ScriptError(false,
                  ErrorFormat("Player %d: illegal wingman plane type %d, -1 to 16 (%s)", index, w,
                              script->path.c_str())
                      .c_str(),
                  at);
  }
  // Disc, then scenario, then column, the same nesting as in SessionText. Each slot takes 33
  // values. The unsaved part of a record has no column, so reading leaves it alone.
  for (auto& disc : p.stats)
    for (StatsRecord& s : disc)
      for (const StatColumn& c : kStatColumns) s.*c.field = ScriptReadInt(script, cursor);
  return 0;
}

int32_t DefineNetworkCommand(Script* script, ScriptSymbol* symbol, const char*& cursor) {
  auto* session = static_cast<Session*>(symbol->data);
  ScriptReadString(session->network, cursor, 511, script);
  return 0;
}

// Takes all mouse functions first and then all joystick functions, without counts, as SessionText
// writes them. A different length of either array would make the values of an existing file land
// in the wrong slots.
int32_t DefineButtonMappingCommand(Script* script, ScriptSymbol* symbol, const char*& cursor) {
  auto* session = static_cast<Session*>(symbol->data);
  auto read = [&](int32_t& v) {
    const char* at = cursor;
    v = ScriptReadInt(script, cursor);
    // Each value indexes the 41-row input-function table; one outside it would
    // make every button press read past the table.
    if (v < 0 || v >= kInputFunctionCount) {
      std::string message = ErrorFormat("Button mapping %d out of range 0..%d (%s)", v,
                                        kInputFunctionCount - 1, script->path.c_str());
      ScriptError(false, message.c_str(), at);
    }
  };
  for (int32_t& v : session->mouseFunctions) read(v);
  for (int32_t& v : session->joystickFunctions) read(v);
  return 0;
}

// Lets a unique_ptr close the script on each way out of its scope.
struct ScriptCloser {
  void operator()(Script* s) const { ScriptClose(s); }
};

// Gives the script the addresses of the session's own fields, so an assignment in the file lands
// directly in the session, which must therefore outlive the script. The render mode constants have
// to be defined before the script runs, because SessionText writes that setting by name.
void Bind(Script* s, Session* session) {
  ScriptAddCommand(s, "DefinePlayer", &DefinePlayerCommand, session);
  for (const Variable& v : kVariables) ScriptBindInt(s, v.name, &(session->*v.field));
  ScriptDefineConst(s, "SESSION_RENDER_MODE_SOFTWARE", SESSION_RENDER_MODE_SOFTWARE);
  ScriptDefineConst(s, "SESSION_RENDER_MODE_3DFX", SESSION_RENDER_MODE_3DFX);
  ScriptAddCommand(s, "DefineNetwork", &DefineNetworkCommand, session);
  ScriptAddCommand(s, "DefineButtonMapping", &DefineButtonMappingCommand, session);
}

// Runs once per load, when the defaults and the file are both in place. The number then held is
// that of the previous run: without a file 0 becomes 1, and a saved 1 becomes 2. The glow is set
// again because SessionDefaults switched it on regardless of the file.
void AfterRead(Session* session) {
  ++session->nSessionID;
  GlowSetEnabled(session->isEnableLensFlares);
  ForceSetEnabled(session->isForceFeedback);
}

}  // namespace

// Clears one scenario's statistics but carries its six unsaved values across, since assigning a
// fresh record would wipe them too. Slots 0 and 1 start active, later ones inactive. Indices out
// of range change nothing.
void StatsRecordReset(PlayerRecord* player, int32_t disc, int32_t slot) {
  if (disc < 0 || disc >= kSessionDiscs || slot < 0 || slot >= kSessionScenarios) return;
  StatsRecord& r = player->stats[disc][slot];
  int32_t unsaved[6];
  std::memcpy(unsaved, r.unsaved, sizeof unsaved);
  r = StatsRecord{};
  std::memcpy(r.unsaved, unsaved, sizeof unsaved);
  r.active = slot < 2 ? 1 : 0;
}

// Repeats the range check because it reads the active flag before StatsRecordReset gets to make
// its own. The flag is put back afterwards, as the reset sets it from the slot number.
void StatsRecordResetKeepActive(PlayerRecord* player, int32_t disc, int32_t slot) {
  if (disc < 0 || disc >= kSessionDiscs || slot < 0 || slot >= kSessionScenarios) return;
  int32_t active = player->stats[disc][slot].active;
  StatsRecordReset(player, disc, slot);
  player->stats[disc][slot].active = active;
}

// Makes the record a new pilot. Everything is zeroed first, the unsaved statistics included, so
// StatsRecordReset then carries zeros across and what is not set below stays 0. Without a type
// named X35 that has a loadout, the weapon configuration stays 0 as well.
void PlayerRecordDefaults(PlayerRecord* player) {
  // The plane type is looked up without the fatal name check: the session's
  // defaults come before the plane types are read, and get no stores then.
  const PlaneType* type = nullptr;
  for (int32_t i = 0; i < PlaneTypeCount(); ++i)
    if (std::strcmp(PlaneTypeGet(i)->name, "X35") == 0) type = PlaneTypeGet(i);
  std::memset(player, 0, sizeof *player);
  std::strcpy(player->name, "NEW PILOT");
  std::strcpy(player->callsign, "ROOKIE");
  player->lights = player->radar = player->antiCrash = player->dss = player->hmdLadder = 1;
  player->plane = 1;
  player->fuelLoad = 100;
  player->wingmenData[0] = player->wingmenData[1] = player->wingmenData[2] = 1;
  for (int32_t disc = 0; disc < kSessionDiscs; ++disc)
    for (int32_t slot = 0; slot < kSessionScenarios; ++slot) StatsRecordReset(player, disc, slot);
  // Copies the type's first loadout and stops at the smallest of the three limits. If the type has
  // 9 stations and the other limits are larger, entries 0 to 8 are copied and the rest stay 0.
  if (type && type->loadoutCount > 0)
    for (int32_t i = 0; i < type->stationCount && i < 20 && i < kPlaneLoadoutStations; ++i)
      player->weaponConfig[i] = type->loadouts[0][i];
}

// Sets starting values without clearing the session first: fields not named here, such as
// nNetworkDay, dayOrder and phraseLibrary, keep what they held. SessionLoad calls it on a fresh
// object before the script runs, so a setting the file leaves out keeps its default.
void SessionDefaults(Session* s) {
  s->nSessionID = 0;
  s->gameMode = 0;
  s->nCurrentDisk = s->nCurrentScenario = s->nCurrentPlayer = 0;
  s->nCurrentScreenMode = 0;
  s->eInputDevice = 2;
  s->eDamageLevel = 0;
  s->eDifficulty = 0;
  s->eRenderMode = SESSION_RENDER_MODE_SOFTWARE;
  s->has3dfx = 0;
  s->isPlayMovies = 1;
  s->isEnableLensFlares = 1;
  s->isQuickStartAirTargets = 1;
  s->nQuickStartHour = 12;
  s->nQuickStartDay = 0;
  s->isQuickStartGroundTargets = s->isQuickStartGunsOnly = 0;
  s->nQuickStartScenario = s->nQuickStartDisc = 0;
  s->isNetworkGunsOnly = 0;
  s->nNetworkNumberOfKills = 10;
  s->nNetworkHour = 12;
  s->nFuelSupplyMultiplayer = 120;
  s->wingmanCount = 3;
  s->nScreenBrightness = 100;
  s->nCurrentObjectDetail = 100;
  s->nCurrentTerrainDetail = 256;
  s->nMusicVolume = s->nSFXVolume = s->nSpeechVolume = 256;
  s->nKeyboardSensitivity = s->nJoystickSensitivity = s->nRudderSensitivity = 50;
  s->nMouseSensitivityX = s->nMouseSensitivityY = 50;
  s->nJoystickSlack = 0;
  s->nJoystickCalibrateX = s->nJoystickCalibrateY = 0;
  s->nMouseInertia = 0;
  s->isSoundOn = s->isCDOn = s->isSpeech = 1;
  s->isShowMinimalStatus = s->isShowExternRadar = s->isShowTextMessages = 1;
  s->isOnlyRunwayStartPoint = s->isPauseOnDropdown = 1;
  s->isReverseStereo = s->isMute = s->isForceFeedback = s->isMetric = 0;
  s->isEasyAiming = s->isEasyLanding = s->isAutoTrim = 0;
  s->isNoWind = s->isNoTurbulence = s->isNoFadeOuts = s->isNoCameraShaking = 0;
  s->isNoHeadTilting = s->isReloadOriginalSOL = s->isNetworkOn = s->isPageFlip = 0;
  s->network[0] = '\0';
  // Indices of the input-function table (5input): hat left, right, down, up
  // look left, right, up, down; button 0 and the first mouse button "Fire
  // Weapon", button 1 and the second mouse button "A2A Weapon+", the third
  // mouse button "Target+"; the rest "<None>".
  enum { kNone = 0, kLookUp = 1, kLookDown = 2, kLookLeft = 3, kLookRight = 4, kFireWeapon = 5,
         kTargetNext = 7, kA2aWeaponNext = 9 };
  // The order is that of the first four joystick slots, so slots 0 to 3 receive 3, 4, 1 and 2. The
  // buttons follow from slot 4.
  static const int32_t kHat[4] = {kLookLeft, kLookRight, kLookUp, kLookDown};
  // Clears all slots, so it has to stay ahead of the assignments that fill some of them.
  for (int i = 0; i < kJoystickFunctions; ++i) s->joystickFunctions[i] = kNone;
  for (int i = 0; i < 4; ++i) s->joystickFunctions[i] = kHat[i];
  s->joystickFunctions[4] = kFireWeapon;
  s->joystickFunctions[5] = kA2aWeaponNext;
  s->mouseFunctions[0] = kFireWeapon;
  s->mouseFunctions[1] = kA2aWeaponNext;
  s->mouseFunctions[2] = kTargetNext;
  s->mouseFunctions[3] = kNone;
  // The first display mode sets two groups of options in opposite ways. At 640 by 400 or more,
  // half size and every line are on while the transparency and particle options are off; a 320 by
  // 200 mode gives the reverse. Width and height must both reach the limit.
  VideoModeSizeEntry first = VideoModeSize(0);
  int32_t large = first.width >= 640 && first.height >= 400;
  s->isScreenHalfSize = s->isScreenEveryLine = large;
  s->isTransparentTrail = s->isTransparentFireBall = s->isTransparentShadow = s->isShowParticles =
      !large;
  GlowSetEnabled(1);
  for (PlayerRecord& p : s->players) PlayerRecordDefaults(&p);
}

// Runs session text from memory over an existing session. It sets no defaults and skips AfterRead,
// so variables absent from the text keep their values and nSessionID is not counted up.
void SessionReadText(Session* session, const char* path, const char* text, size_t size) {
  std::unique_ptr<Script, ScriptCloser> s(ScriptOpenText(path, 75, text, size));
  Bind(s.get(), session);
  ScriptRun(s.get());
}

namespace {

// A session file that is there but holds nothing of the language (a file
// left unscrambled after editing it with flip reads as bytes that are all
// dropped) would be replaced by the defaults at exit, losing the pilots and
// settings: it is kept aside first, under a name no earlier copy has.
void KeepSessionAside(const std::string& path) {
  // Tries .bad, then .bad2 up to .bad99. The loop ends at a free name or at the limit, which is
  // why existence is tested once more before the rename: with all 99 names taken, no earlier copy
  // is replaced.
  std::string aside = path + ".bad";
  for (int n = 2; platform::FileExists(aside) && n < 100; ++n)
    aside = path + ".bad" + std::to_string(n);
  if (!platform::FileExists(aside) && platform::RenameFile(path, aside)) {
    ReportWarning(ErrorFormat("\"%s\" does not read as a session (is it scrambled?); kept as "
                              "\"%s\", the defaults are used",
                              path.c_str(), aside.c_str())
                      .c_str());
  } else {
    ReportWarning(ErrorFormat("\"%s\" does not read as a session (is it scrambled?) and could not "
                              "be kept aside; the defaults are used",
                              path.c_str())
                      .c_str());
  }
}

}  // namespace

// Publishes the new session through the root's data and g_session before filling it, so code
// called during the load can already find it. The root may be null; then only g_session holds the
// session. A session from an earlier call is not freed here, so it has to be ended through
// SessionSaveAndFree first.
void SessionLoad(Task* root) {
  auto* session = new Session();
  if (root) root->data = session;
  g_session = session;
  SessionDefaults(session);
  std::string found;
  if (FileFind(&found, "", "SESSION", ".FLP")) {
    std::unique_ptr<Script, ScriptCloser> s(ScriptOpen("", 75, "SESSION", ".FLP"));
    // Only a file that has bytes but gives no script text counts as unreadable. A file of length 0
    // holds nothing worth keeping and takes the normal path, which leaves the defaults.
    if (s->text.empty() && platform::FileSize(found) > 0) {
      // The script is closed before its file is renamed.
      s.reset();
      KeepSessionAside(found);
    } else {
      Bind(s.get(), session);
      ScriptRun(s.get());
    }
  }
  AfterRead(session);
}

// Builds the whole file as script source that Bind's variables and commands can read back. The
// settings are assigned by name, so their order and grouping are free, but the values inside each
// Define call are positional and must keep the order of the matching read command.
std::string SessionText(const Session* s) {
  std::string out;
  auto line = [&](const char* text) {
    out += text;
    out += "\r\n";
  };
  auto var = [&](const char* name) {
    int32_t v = s->*FieldOf(name);
    char value[32];
    // The name's prefix picks the form: a setting whose name starts with "is" is written as TRUE
    // for any nonzero value. One that must keep its exact number needs another name.
    if (name[0] == 'i' && name[1] == 's')
      std::snprintf(value, sizeof value, "%s", BoolText(v));
    else if (std::strcmp(name, "eRenderMode") == 0)
      std::snprintf(value, sizeof value, "%s",
                    v == SESSION_RENDER_MODE_3DFX ? "SESSION_RENDER_MODE_3DFX"
                                                  : "SESSION_RENDER_MODE_SOFTWARE");
    else
      std::snprintf(value, sizeof value, "%d", v);
    // Pads the name to 26 characters so the equals signs line up: nSessionID is followed by 16
    // spaces. A longer name would not be cut.
    ScriptAppendf(out, "%-26s= %s;\r\n", name, value);
  };
  auto section = [&](const char* title, std::initializer_list<const char*> names) {
    line(title);
    for (const char* n : names) {
      // An empty name in the list stands for a blank line between groups.
      if (*n)
        var(n);
      else
        line("");
    }
    line("");
  };
  line(
      "// GAME SESSION CONFIGURATION FILE "
      "/////////////////////////////////////////////");
  line("");
  section("// Game status:", {"nSessionID"});
  section("// Screen setup:",
          {"nCurrentScreenMode", "eRenderMode", "nScreenBrightness", "nCurrentObjectDetail",
           "nCurrentTerrainDetail", "", "isPlayMovies", "isScreenHalfSize", "isScreenEveryLine",
           "isPageFlip", "", "isEnableLensFlares", "isTransparentTrail", "isTransparentShadow",
           "isShowParticles", "isTransparentFireBall"});
  section("// Game selection:", {"nCurrentDisk", "nCurrentScenario", "nCurrentPlayer"});
  section("// InputDevice configuration:",
          {"eInputDevice", "", "nKeyboardSensitivity", "nJoystickSensitivity", "nJoystickSlack",
           "nRudderSensitivity", "nJoystickCalibrateX", "nJoystickCalibrateY", "",
           "nMouseSensitivityX", "nMouseSensitivityY", "nMouseInertia", "isForceFeedback"});
  section("// Gameplay:",
          {"eDifficulty", "nFuelSupplyMultiplayer", "isEasyAiming", "isEasyLanding", "isAutoTrim",
           "isNoWind", "isNoTurbulence", "isNoFadeOuts", "isOnlyRunwayStartPoint", "isMetric"});
  section("// Quickstart options:",
          {"isQuickStartGroundTargets", "isQuickStartAirTargets", "isQuickStartGunsOnly",
           "nQuickStartDay", "nQuickStartHour", "nQuickStartScenario", "nQuickStartDisc"});
  section("// Network options:", {"isNetworkGunsOnly", "nNetworkNumberOfKills", "nNetworkDay",
                                  "nNetworkHour", "nNetworkScenario", "nNetworkDisc"});
  section("// View settings:", {"isNoCameraShaking", "isNoHeadTilting", "isPauseOnDropdown",
                                "isShowMinimalStatus", "isShowTextMessages", "isShowExternRadar"});
  section("// Sound settings:", {"isSoundOn", "isCDOn", "isReverseStereo", "isSpeech", "isMute",
                                 "nMusicVolume", "nSFXVolume", "nSpeechVolume"});
  section("// Debug features:", {"isReloadOriginalSOL"});
  line("// NetworkDevice configuration:");
  var("isNetworkOn");
  // Quotable can shorten the text, so what the next start reads may lack quotes and repeated
  // slashes that the field had.
  ScriptAppendf(out, "DefineNetwork(\"%s\");\r\n", Quotable(s->network).c_str());
  line("");

  line("// Input configuration:");
  line("DefineButtonMapping(");
  line("  // Mouse:");
  // A comma follows each mouse value, the last included, because the joystick values continue the
  // same list. Those put the comma in front of each value but the first, so none is left before
  // the closing bracket.
  for (int32_t v : s->mouseFunctions) ScriptAppendf(out, "%d, ", v);
  line("");
  line("");
  line("  // Joystick:");
  for (int i = 0; i < kJoystickFunctions; ++i)
    ScriptAppendf(out, i ? ", %d" : "%d", s->joystickFunctions[i]);
  line("");
  line(");");
  line("");
  line("// Player data:");

  // All records are written, used or not, each with its index as the first argument. Reading puts
  // a record back by that index and not by its place in the file.
  for (int i = 0; i < kSessionPlayers; ++i) {
    const PlayerRecord& p = s->players[i];
    line("DefinePlayer(");
    ScriptAppendf(out, "%d,\r\n", i);
    // The trailing comment runs to the end of its line, so the comma has to stand before it and
    // the next value on a new line.
    ScriptAppendf(out, "\"%s\",//Name\r\n", Quotable(p.name).c_str());
    ScriptAppendf(out, "\"%s\",//Callsign\r\n", Quotable(p.callsign).c_str());
    ScriptAppendf(out, "%d,//Plane\r\n", p.plane);
    ScriptAppendf(out, "%d,//FuelLoad\r\n", p.fuelLoad);
    ScriptAppendf(out, "%s,//Used\r\n", BoolText(p.used));
    ScriptAppendf(out, "%d,//GunFired\r\n", p.gunFired);
    ScriptAppendf(out, "%d,//GunHit\r\n", p.gunHit);
    ScriptAppendf(out, "%d,//MissFired\r\n", p.missilesFired);
    ScriptAppendf(out, "%d,//MissHit\r\n", p.missilesHit);
    ScriptAppendf(out, "%d,//BombsFired\r\n", p.bombsFired);
    ScriptAppendf(out, "%d,//BombsHit\r\n", p.bombsHit);
    line("//Multipl.");
    ScriptAppendf(out, "%d,//Kills\r\n", p.kills);
    ScriptAppendf(out, "%d,//Deaths\r\n", p.deaths);
    ScriptAppendf(out, "%s,//HMDLock\r\n", BoolText(p.hmdLock));
    ScriptAppendf(out, "%s,//HMDLadder\r\n", BoolText(p.hmdLadder));
    ScriptAppendf(out, "%s,//DSS\r\n", BoolText(p.dss));
    ScriptAppendf(out, "%s,//AntiCrash\r\n", BoolText(p.antiCrash));
    ScriptAppendf(out, "%s,//Radar\r\n", BoolText(p.radar));
    ScriptAppendf(out, "%s,//Lights\r\n", BoolText(p.lights));
    ScriptAppendf(out, "%d,//HMDColor\r\n", p.hmdColour);
    line("//WeaponCfg");
    for (int32_t w : p.weaponConfig) ScriptAppendf(out, "%d, ", w);
    line("");
    line("// Wingmen configuration");
    ScriptAppendf(out, "  %d, // Wingmen load\r\n", p.wingmenLoad);
    for (int32_t w : p.wingmenData) ScriptAppendf(out, "%d, ", w);
    line(" // Wingmen data");
    for (int d = 0; d < kSessionDiscs; ++d) {
      for (int sc = 0; sc < kSessionScenarios; ++sc) {
        ScriptAppendf(out, "// D%d,S%d\r\n", d, sc);
        const StatsRecord& st = p.stats[d][sc];
        for (int c = 0; c < 33; ++c) {
          // The very last statistic ends the argument list and is the only one without a comma.
          // All three indices must be at their end, since column 32 of any earlier slot still has
          // values after it.
          bool last = d == kSessionDiscs - 1 && sc == kSessionScenarios - 1 && c == 32;
          const StatColumn& col = kStatColumns[c];
          int32_t v = st.*col.field;
          if (col.flag)
            ScriptAppendf(out, "%s%s//%s\r\n", BoolText(v), last ? "" : ",", col.comment);
          else
            ScriptAppendf(out, "%d%s//%s\r\n", v, last ? "" : ",", col.comment);
        }
      }
    }
    line(");");
    line("");
  }
  return out;
}

// Writes under the name that SessionLoad looks for. The byte count leaves out the string's
// terminator. The session itself is not changed, so saving does not have to be the last thing done
// with it.
void SessionSave(Session* session) {
  std::string text = SessionText(session);
  // The file layer writes a temporary file and renames it over the old one,
  // so an interrupted save never loses the pilots' records.
  FileWrite(text.data(), "", "SESSION", ".FLP", int(text.size()), 0);
}

// Ends a session: the text is made while the fields still exist, then the memory goes, then the
// pointers to it. A null root means the session in g_session. Where there is no session, nothing
// is written, so an existing file stays as it is.
void SessionSaveAndFree(Task* root) {
  Session* session = root ? static_cast<Session*>(root->data) : g_session;
  if (!session) return;
  SessionSave(session);
  // GameRootDestroy has by then freed the library and set the pointer to null, and deleting null
  // does nothing. For a caller that has not done so, the library is freed here.
  delete[] session->phraseLibrary;
  delete session;
  if (root) root->data = nullptr;
  // Another session that has been put in g_session meanwhile is left in place.
  if (g_session == session) g_session = nullptr;
}

Session* SessionGet() { return g_session; }
// Only swaps the pointer; the session it replaces is not freed.
void SessionSetForTests(Session* session) { g_session = session; }

// This and the accessors after it use g_session directly, so they belong between SessionLoad and
// SessionSaveAndFree. SessionGet is the one to call when there may be no session, as it then
// returns null.
int32_t SessionGetPlayTick() { return g_session->playTick; }
void SessionSetPlayTick(int32_t tick) { g_session->playTick = tick; }
int32_t SessionGetGameMode() { return g_session->gameMode; }
void SessionSetGameMode(int32_t mode) { g_session->gameMode = mode; }
int32_t SessionGetDamageLevel() { return g_session->eDamageLevel; }
void SessionSetDamageLevel(int32_t level) { g_session->eDamageLevel = level; }
// Hands out the field itself, so a write through the pointer changes the setting at once. The
// pointer ends with the session.
int32_t* SessionDamageLevelAddress() { return &g_session->eDamageLevel; }
void SessionSetDifficulty(int32_t difficulty) { g_session->eDifficulty = difficulty; }

PlayerRecord* SessionCurrentPlayer() {
  // The index comes from the file: out of range, the first pilot stands in.
  int32_t i = g_session->nCurrentPlayer;
  return &g_session->players[i >= 0 && i < kSessionPlayers ? i : 0];
}

// Disc and scenario are checked separately: a valid disc with scenario -1 gives slot 0 of that
// same disc. The result points into the current pilot's record, so changes made through it are in
// the next save.
StatsRecord* SessionCurrentStats() {
  int32_t d = g_session->nCurrentDisk, s = g_session->nCurrentScenario;
  if (d < 0 || d >= kSessionDiscs) d = 0;
  if (s < 0 || s >= kSessionScenarios) s = 0;
  return &SessionCurrentPlayer()->stats[d][s];
}

int32_t PlayerHmdLock() { return SessionCurrentPlayer()->hmdLock; }
int32_t PlayerHmdLadder() { return SessionCurrentPlayer()->hmdLadder; }
int32_t SessionQuickStartGunsOnly() { return g_session->isQuickStartGunsOnly; }

// Gives each day a placeholder name and no wind until DefineDay fills it in. The day order and the
// hours' particleKind and intensity are not touched.
void SessionDaysReset() {
  for (DayDefinition& d : g_session->days) {
    std::strcpy(d.name, "(Undefined)");
    for (DayHour& h : d.hours) h.wind = Vec{0.0, 0.0, 0.0};
    d.defined = 0;
  }
}

// Looks the day up in two steps: n picks an entry of the day order, and that entry picks the day.
// With dayOrder[1] equal to 2, SessionDay(1) returns days[2]. Either index falls back to 0 when
// out of range, so the result is never null.
DayDefinition* SessionDay(int n) {
  if (n < 0 || n >= kSessionDayOrder) n = 0;
  int32_t day = g_session->dayOrder[n];
  if (day < 0 || day >= kSessionDays) day = 0;
  return &g_session->days[day];
}

namespace {
// In game modes 2 and 3 the five getters below give fixed answers. The stored options are not
// changed, so the player's own choices hold again in other modes and are what gets saved. Code
// that reads the fields directly bypasses this rule.
bool Forced() { return g_session->gameMode == 2 || g_session->gameMode == 3; }
}  // namespace

int32_t SessionEasyAiming() { return Forced() ? 1 : g_session->isEasyAiming; }
int32_t SessionEasyLanding() { return Forced() ? 1 : g_session->isEasyLanding; }
// This option and the next two are negative, so the forced 0 means that nothing is switched off,
// while the forced 1 above switches the two aids on.
int32_t SessionNoFadeOuts() { return Forced() ? 0 : g_session->isNoFadeOuts; }
int32_t SessionNoWind() { return Forced() ? 0 : g_session->isNoWind; }
int32_t SessionNoTurbulence() { return Forced() ? 0 : g_session->isNoTurbulence; }

// Gives 1 only when all conditions hold: a task whose player is not 255, game mode 1 and the
// session's own switch. A null task gives 0.
int32_t SessionUnlimitedAmmo(const Task* task) {
  return task && task->player != 255 && g_session->gameMode == 1 && g_session->unlimitedAmmo ? 1
                                                                                             : 0;
}

namespace {
// While this is null, SessionAiSkill leaves out its difficulty step.
SessionPilotSlotFn g_pilotSlot = nullptr;
}  // namespace

void SessionSetPilotSlotHook(SessionPilotSlotFn hook) { g_pilotSlot = hook; }

// Game mode 3 comes first and ignores the aircraft: quick-start scenario 0 gives 0.25 and scenario
// 3 gives 1.0. Otherwise an aircraft for which the hook returns -1 gets a quarter per difficulty
// level, so level 2 gives 0.5 and level 0 gives 0. In the remaining cases, a null aircraft
// included, the skill is 1.0. The products are not limited to 1.0.
double SessionAiSkill(const Task* aircraft) {
  if (g_session->gameMode == 3) return (g_session->nQuickStartScenario + 1) * 0.25;
  if (aircraft && g_pilotSlot && g_pilotSlot(aircraft) == -1) return g_session->eDifficulty * 0.25;
  return 1.0;
}

// This getter can change the session: without has3dfx it sets the stored mode to software, and a
// later save writes that mode. Reading eRenderMode directly skips this correction.
int32_t SessionGetRenderMode() {
  if (!g_session->has3dfx) g_session->eRenderMode = SESSION_RENDER_MODE_SOFTWARE;
  return g_session->eRenderMode;
}

const char* BoolText(int32_t flag) { return flag ? "TRUE" : "FALSE"; }

namespace {
// Without a session the answer is false, so the formatters then give nautical miles, feet, knots
// and pounds.
bool Metric() { return g_session && g_session->isMetric; }
}  // namespace

// Returns a static buffer that the next call overwrites. Copy the text before formatting a second
// distance, or both pointers show the later one.
const char* FormatDistance(bool withUnit, double x) {
  static char text[64];
  // Distances come in centimetres: 500000 gives 5.0KM, and 1853300 gives 10NM. Values below 9.9
  // get one decimal, larger ones are rounded to whole units, so 10.0 does not appear.
  double v = Metric() ? x * 0.00001 : x / 185330.0;
  std::snprintf(text, sizeof text, v < 9.9 ? "%.1f%s" : "%.0f%s", v,
                withUnit ? (Metric() ? "KM" : "NM") : "");
  return text;
}

// Has a buffer of its own, so an altitude and a speed can be used in the same statement, but not
// two altitudes. An input of 3048 gives 30M or 100FT.
const char* FormatAltitude(bool withUnit, double x) {
  static char text[64];
  std::snprintf(text, sizeof text, "%.0f%s", ConvertAltitude(x),
                withUnit ? (Metric() ? "M" : "FT") : "");
  return text;
}

const char* FormatSpeed(bool withUnit, double x) {
  static char text[64];
  std::snprintf(text, sizeof text, "%.0f%s", ConvertSpeed(x),
                withUnit ? (Metric() ? "KM/H" : "KT") : "");
  return text;
}

// The input is in kilograms and is shown rounded: 100 gives 100KG or, after the factor 2.2045,
// 220LBS.
const char* FormatWeight(bool withUnit, double x) {
  static char text[64];
  std::snprintf(text, sizeof text, "%.0f%s", Metric() ? x : x * 2.2045,
                withUnit ? (Metric() ? "KG" : "LBS") : "");
  return text;
}

// Centimetres to metres or feet, unrounded; the rounding is left to FormatAltitude.
double ConvertAltitude(double x) { return Metric() ? x * 0.01 : x / 30.48; }

// The input is centimetres per tick. At 30 ticks a second, 100 becomes 10800000 centimetres an
// hour, which is 108 km/h or about 58 knots.
double ConvertSpeed(double x) {
  double perHour = x * 30.0 * 3600.0;
  return Metric() ? perHour * 0.00001 : perHour / 185300.0;
}

// Splits a tick count at 30 ticks a second, dropping the part of a second left over. Each larger
// unit is divided from the full smaller one before the remainders are taken: 2811690 ticks are
// 93723 seconds, 1562 minutes and 26 hours, which gives 1 day, 2 hours, 2 minutes and 3 seconds.
ClockTime TicksToClock(int32_t ticks) {
  int32_t seconds = ticks / 30;
  int32_t minutes = seconds / 60;
  int32_t hours = minutes / 60;
  int32_t days = hours / 24;
  return ClockTime{days, hours % 24, minutes % 60, seconds % 60};
}

// Script command that fills one day of the current session. It writes to g_session and not to the
// symbol's data, so a session has to be loaded before the script runs. After the index and name
// come four numbers for each hour: two wind components, the particle kind and the intensity.
int32_t DefineDay(Script* script, ScriptSymbol*, const char*& cursor) {
  int32_t index = ScriptReadInt(script, cursor);
  // Three days; an index outside them would write past the record.
  ScriptError(index >= 0 && index < kSessionDays, "Day index out of range", cursor);
  DayDefinition& day = g_session->days[index];
  ScriptReadString(day.name, cursor, 32, script);
  // Turns a key such as <SUNDAY> into its text. The phrase library must be loaded by now, because
  // without it the key is removed and nothing takes its place.
  PhraseGetText(day.name, 31);
  for (DayHour& h : day.hours) {
    int32_t x = ScriptReadInt(script, cursor);
    int32_t y = ScriptReadInt(script, cursor);
    h.wind = Vec{double(x), double(y), 0.0};
    h.particleKind = ScriptReadInt(script, cursor);
    // The file gives a percentage: 50 is stored as 0.5.
    h.intensity = ScriptReadInt(script, cursor) * 0.01;
  }
  day.defined = 1;
  return 0;
}

// Reads exactly as many values as dayOrder has entries, into the current session. Only the range
// is checked, so a day may appear more than once or not at all.
int32_t DefineDayOrder(Script* script, ScriptSymbol*, const char*& cursor) {
  // The order is read every hour as an index into the three days.
  for (int32_t& d : g_session->dayOrder) {
    d = ScriptReadInt(script, cursor);
    ScriptError(d >= 0 && d < kSessionDays, "Day order index out of range 0..2", cursor);
  }
  return 0;
}
