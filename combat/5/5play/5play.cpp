/*
 * Runs one flight from start to end. PlayStart builds the world, the camera and the helper tasks
 * and installs PlayRun, PlayDraw and PlayDestroy on the play task. PlayRun then moves the clock,
 * weather, quick-start waves, status and end state on by a tick, PlayDraw writes the resulting
 * texts, and PlayDestroy takes the flight down again. These share g_play and the PlayData that the
 * play task owns, while the scenario counters live in the Session. The results have to be recorded
 * before the play task ends, because PlayDestroy clears and deletes the PlayData. Aircraft, tower,
 * ground and overlay code is reached through hook tables whose entries may be null.
 */
#include "5menu/5menu.h"
#include "5play/5play.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "0active/0active.h"
#include "0error/0error.h"
#include "0file/0file.h"
#include "0film/0film.h"
#include "0kbd/0kbd.h"
#include "0math/0math.h"
#include "0task/0task.h"
#include "0trace/0trace.h"
#include "0vga/0vga.h"
#include "1model/1pbo.h"
#include "1tex/1tex.h"
#include "0win/0win.h"
#include "2world/2world.h"
#include "3colour/3colour.h"
#include "3dfx/3dfx.h"
#include "3view/3view.h"
#include "4attach/4attach.h"
#include "4graf2d/4graf2d.h"
#include "5menu/5planner.h"
#include "5mfd/5mfd.h"
#include "5overlay/5overlay.h"
#include "0cd/0cd.h"
#include "0sfx/0sfx.h"
#include "5input/5input.h"
#include "5waypoint/5waypoint.h"
#include "3camera/3camera.h"
#include "5session/5pending.h"
#include "5session/5root.h"
#include "5radio/5radio.h"
#include "5session/5session.h"
#include "5weaptype/5weaptype.h"
#include "5sol/5sol.h"
#include "5tasktype/5tasktype.h"
#include "platform/clock.h"

// The row comes from QuickStartOpponentRow and the column from PlayOpponentLevel, so a longer game
// moves to the right along its row.
const char* const PlayQuickStartOpponents[4][5] = {
    {"A50A", "I76A", "T22A", "M29A", "F16A"},
    {"S27A", "S35A", "X35", "X32", "F22A"},
    {"F16A", "S27A", "S35A", "X35", "X32"},
    {"MI5A", "M29A", "F16A", "S27A", "S35A"},
};

namespace {

constexpr const char* kSource = "../5/5play";
// The end of the range for the order values given to TaskCreate. The offsets place tasks relative
// to each other near either end, so changing one can reorder them.
constexpr int32_t kDepthTop = 1 << 30;  // 2^30
// The clock runs at 30 ticks a second: 1800 a minute, and 60 times that an hour.
constexpr int32_t kTicksPerHour = 108000;
constexpr int32_t kTicksPerDay = 2592000;
constexpr int32_t kObjectTracePeriod = 30;

// The hidden key combinations: Right Alt, a first letter and a second letter,
// exactly three keys down. Z with C, D, L, N forces the outcome (completed,
// deadline, losses, normal checking); X with C starts the counting override.
constexpr int kKeyRightAlt = 0xB8;
constexpr int kKeyZ = 0x2C;
constexpr int kKeyX = 0x2D;
struct OutcomeKeys {
  int letter;
  int32_t outcome;
};
// The outcome numbers are those of PlayEndState. D stores 1, ScenarioCheckEnd turns that into 2,
// and PlayEndState turns the 2 back into 1.
constexpr OutcomeKeys kOutcomeKeys[4] = {{0x2E, 3}, {0x20, 1}, {0x26, 2}, {0x31, 0}};
constexpr int kKeyC = 0x2E;
constexpr int kKeyCapsLock = 0x3A;
constexpr int kKeyEnter = 0x1C;

// An entry with a null task is free, which is how RunwayRegister finds room.
struct RunwayEntry {
  Task* task;
  int32_t value;
};

// One instance serves the whole program and outlives a single flight. PlayStart resets just some
// of the fields, and PlayReset resets the rest except the hooks.
struct PlayState {
  Task* task = nullptr;
  int32_t forcedOutcome = 0;
  int32_t override = 0;  // 0: not running; else ticks since it started
  // -1 means that no point of this flight has been logged yet; see PlayLogFlightPath.
  int32_t logDue = -1;
  Vec logPoint{0, 0, 0};
  RunwayEntry runways[50] = {};
  PlayAircraftHooks aircraft{};
  PlayTowerHooks tower{};
  PlayGroundHooks ground{};
  bool netGameOver = false;
  bool quickStartOver = false;  // the player's aircraft was destroyed in quick start
  bool capsWasDown = false;
  // -1 is no real status, so the first tick of a flight traces whatever status it finds.
  int32_t lastStatus = -1;
  // The mission's counters are in the pilot's record already (the flight
  // ended): the losses check must not count them a second time.
  bool countersRecorded = false;
};

PlayState g_play;
// This and g_overlay stand outside PlayState, so PlayReset leaves both as they are.
void (*g_hudPathReset)() = nullptr;
PlayOverlayHooks g_overlay{};

Session* S() { return SessionGet(); }

// Returns a reference, so callers can add to the counter in place. There must be a session.
int32_t& Counter(ScenarioCounter c) { return S()->scenarioCounters[c]; }

// The walks over TaskLists below pass over entries that fail this test, and a null pointer fails
// it too.
bool Live(const Task* t) { return t && t->priority != -1 && t->id >= 0; }

// A task without a definition or type gives -1, which matches none of the type ids searched for
// below.
int32_t TypeId(const Task* t) {
  return t->taskDef && t->taskDef->type ? t->taskDef->type->typeId : -1;
}

// Side 4 counts as hostile for scoring, but EnemyNearPoint leaves it out.
bool IsHostile(int32_t side) { return side == 4 || side == 6 || side == 7 || side == 8; }

void TraceTask(const char* kind, const Task* t) {
  // Aircraft add their state (active or dormant, route).
  const std::string state = g_play.aircraft.traceState && (t->listMask & (1u << 3))
                                ? " state " + g_play.aircraft.traceState(t)
                                : std::string();
  GameTrace(kind, "%s %d side %d cluster %d at %.0f %.0f %.0f%s",
             t->taskDef ? t->taskDef->name : "-", t->id, t->side, t->cluster, t->position.x,
             t->position.y, t->position.z, state.c_str());
}

void TraceClock(const char* what) {
  int32_t d, h, m;
  int32_t tick = SessionGetPlayTick();
  PlayTicksToTime(tick < 0 ? 0 : tick, &d, &h, &m);
  GameTrace("play", "%s %d day %d %02d:%02d", what, tick, d, h, m);
}

// An hour outside 0 to 23 falls back to the entry for hour 0 instead of reading past the table.
DayHour HourOf(const DayDefinition* day, int32_t hour) {
  return day->hours[hour >= 0 && hour < 24 ? hour : 0];
}

// Splits the clock into a day and an hour: tick 3000000 is 27 whole hours, so day 1, hour 3. A
// negative clock counts as hour 0.
void WindForHour() {
  int32_t hours = SessionGetPlayTick() / kTicksPerHour;
  if (hours < 0) hours = 0;
  DayHour h = HourOf(SessionDay(hours / 24), hours % 24);
  Vec wind = h.wind;
  // Scales the table's wind for WindSet; a component of 108 becomes 100.
  VecScale(wind, 0.9259259259259259);
  WindSet(wind);
}

// Quick start and network games take a fixed day and hour from the session, so their weather does
// not follow the running clock. Other modes look the hour up from the clock.
void WeatherForHour() {
  const Session* s = S();
  const DayDefinition* day;
  int32_t hour;
  if (s->gameMode == 3) {
    day = SessionDay(s->nQuickStartDay);
    hour = s->nQuickStartHour;
  } else if (s->gameMode == 2) {
    day = SessionDay(s->nNetworkDay);
    hour = s->nNetworkHour;
  } else {
    int32_t hours = SessionGetPlayTick() / kTicksPerHour;
    if (hours < 0) hours = 0;
    day = SessionDay(hours / 24);
    hour = hours % 24;
  }
  DayHour h = HourOf(day, hour);
  Vec drift{0, 0, 0};
  // Without wind the drift stays zero, but the hour's particles and intensity still apply.
  if (!SessionNoWind()) TurbulenceGet(drift, 0, 0.0);
  WeatherSet(drift, h.particleKind, h.intensity);
  if (GameTraceOn()) {
    // The gust the player's aircraft meets at its height above the ground,
    // damped near the ground as the flight model has it.
    Vec gust{0, 0, 0};
    // z grows downwards, so the ground height minus the aircraft's z is its height above the
    // ground.
    if (const Task* p = TaskFindPlayer(TaskLocalMachine); p && !SessionNoWind())
      TurbulenceGet(gust, 1, double(WorldHeightAt(int32_t(p->position.x), int32_t(p->position.y), 0)) -
                                 p->position.z);
    GameTrace("wind", "tick %d drift %.2f %.2f %.2f gust %.2f %.2f %.2f", SchedGameTicks, drift.x,
              drift.y, drift.z, gust.x, gust.y, gust.z);
  }
}

// Asking for exactly three keys keeps a fourth held key from matching. The result stays true for
// as long as the keys are held, so callers must cope with repeats.
bool Combination(int modifier, int first, int second) {
  return KeysDownCount() == 3 && KeyDown(modifier) && KeyDown(first) && KeyDown(second);
}

// Places one enemy at a random spot around the player, flying level on a random heading. Without a
// player nothing is made.
void CreateOpponent(Task* play, PlayData*) {
  Task* player = TaskFindPlayer(TaskLocalMachine);
  if (!player) return;
  Vec v;
  double length;
  // Draws points in a cube and keeps those between 200000 and 500000 from the centre, which gives
  // an even spread of directions. About half of the draws pass, so the loop ends quickly.
  do {
    v = Vec{(2 * RandomUnit() - 1) * 500000.0, (2 * RandomUnit() - 1) * 500000.0,
            (2 * RandomUnit() - 1) * 500000.0};
    length = VecLength(v);
  } while (length < 200000.0 || length > 500000.0);
  MatRotateInv(v, player->orientation);
  // Flattens the spread after the distance test, so the final distance can be under 200000: an
  // offset of 200000 straight up becomes 40000.
  v.z *= 0.2;
  VecAdd(v, v, player->position);
  // The lowest allowed place is 50000 above the ground. As z grows downwards, a larger z is too
  // low and is pulled up to this limit.
  double floor = double(WorldHeightAt(int32_t(v.x), int32_t(v.y), 0)) - 50000.0;
  if (v.z > floor) v.z = floor;
  int32_t row = QuickStartOpponentRow();
  if (row < 0 || row > 3) row = 0;
  const char* name = PlayQuickStartOpponents[row][PlayOpponentLevel(SchedGameTicks)];
  Task* t = TaskCreateFromDef(play, name);
  t->side = 6;
  t->position = v;
  double h = RandomUnit() * 2.0 * 3.14159265358979323846;
  // The three rows must be perpendicular unit vectors. Up is -z and forward lies in the horizontal
  // plane, so the aircraft starts without pitch or bank.
  Vec up{0.0, 0.0, -1.0}, forward{std::cos(h), std::sin(h), 0.0}, right;
  VecCross(right, up, forward);
  const Vec rows[3] = {right, up, forward};
  for (int k = 0; k < 3; ++k) {
    t->orientation.m[k][0] = rows[k].x;
    t->orientation.m[k][1] = rows[k].y;
    t->orientation.m[k][2] = rows[k].z;
  }
  // The velocity follows the nose, at about 555.6 per tick or 16667 a second. It has to agree with
  // the orientation set above.
  t->velocity = forward;
  VecScale(t->velocity, 555.5555555555555);
  // Called once side, position, orientation and velocity are set, so the hook can rely on them.
  if (g_play.aircraft.quickStartOpponent) g_play.aircraft.quickStartOpponent(t, player->position);
  TraceTask("task+", t);
}

}  // namespace

// The test for tracing comes first, so that no state text is built when nobody reads it.
void PlayTraceTask(const char* kind, const Task* task) {
  if (task && GameTraceOn()) TraceTask(kind, task);
}

void PlayQuickStartTick(Task* play) {
  auto* d = static_cast<PlayData*>(play->data);
  if (TaskFindPlayer(0)) ++d->survivalTicks;
  // One aeroplane left means the player is alone. The test for pending spawns keeps a new wave
  // from starting while the last one is still arriving.
  if (PlayCountAeroplanes() == 1 && d->pendingSpawns == 0) {
    ++d->wave;
    // The wave number is the number of opponents, held between 1 and 8: wave 3 brings three, wave
    // 12 brings eight.
    d->pendingSpawns = d->wave < 1 ? 1 : d->wave > 8 ? 8 : d->wave;
    GameTrace("play", "wave %d opponents %d", d->wave, d->pendingSpawns);
  }
  // Spawns are spread out, one at each multiple of 32 ticks after tick 150. The earliest is at
  // tick 160, so a first wave of one arrives there.
  if (d->pendingSpawns != 0 && SchedGameTicks > 150 && SchedGameTicks % 32 == 0) {
    CreateOpponent(play, d);
    --d->pendingSpawns;
  }
}

namespace {

void TraceObjects() {
  // Tracing happens once in every 30 scheduler ticks, which keeps the log short.
  if (!GameTraceOn() || SchedTicksRun % kObjectTracePeriod != 0) return;
  const Session* s = S();
  GameTrace("play", "mode %d screen %dx%d", s->gameMode, VideoWidth(), VideoHeight());
  TraceClock("clock");
  for (int k = 0; k < TaskLists.count; ++k) {
    const Task* t = TaskLists.list[0][k];
    if (!Live(t) || !(t->listMask & (1u << 1)) || !t->taskDef) continue;
    std::string state =
        g_play.aircraft.traceState && (t->listMask & (1u << 3)) ? g_play.aircraft.traceState(t)
                                                                : std::string(PendingState(t));
    // The ground hook is asked just where no other state was found, and an empty answer keeps the
    // "-".
    if (state == "-" && g_play.ground.traceState) {
      std::string ground = g_play.ground.traceState(t);
      if (!ground.empty()) state = ground;
    }
    GameTrace("obj", "%s %d at %.0f %.0f %.0f priority %d state %s", t->taskDef->name, t->id,
               t->position.x, t->position.y, t->position.z, t->priority, state.c_str());
  }
}

// Steps 6 and 7 of a network game's tick; false when the play task ended.
bool NetworkTick(Task* play, PlayData* d) {
  // Toggles on the press and not while the key is held, which is why the last state is remembered.
  const bool caps = KeyDown(kKeyCapsLock) != 0;
  if (caps && !g_play.capsWasDown) d->showScores = !d->showScores;
  g_play.capsWasDown = caps;
  // A killed player gets a new aircraft on a fresh press of Enter. Once the game is over no one
  // can come back, so the final table stands.
  if (!TaskFindPlayer(TaskLocalMachine) && KeyDown(kKeyEnter) && !KeyWasDown(kKeyEnter) &&
      !g_play.netGameOver && WorldRootTask()) {
    Task* aircraft = TaskCreateFromDef(WorldRootTask(), "MULTIPLAYER");
    TraceTask("task+", aircraft);
    CameraFollowPlayer(CameraGet(0));
    NetSetPlayerState(1);
    NetForgetLastKiller();
  }
  // True tells PlayRun to carry on; the rest of this function runs when the network game has
  // closed.
  if (!NetIsClosed()) return true;
  // Started by a lobby, the end of the play task ends the program (its
  // destroy callback ends the root); else the menus come back.
  const bool lobby = LobbyLaunchGet().given != 0;
  TaskEnd(play);
  if (!lobby && GameRootTask()) TaskCreate(GameRootTask(), &MenuTaskInit, 1200, 0);
  return false;
}

// Runs once per scheduler tick, also while paused. The order matters: the status and the end state
// are worked out after the clock and the key combinations, so they show this tick's values.
void PlayRun(Task* play) {
  auto* d = static_cast<PlayData*>(play->data);
  Session* s = S();
  if (!d || !s) return;
  // 1.
  if (SchedIsDrawTick()) SfxSetWorldAudible(true);
  for (const OutcomeKeys& k : kOutcomeKeys) {
    if (Combination(kKeyRightAlt, kKeyZ, k.letter)) {
      // The keys are held over many ticks, so just a change is traced.
      if (g_play.forcedOutcome != k.outcome) GameTrace("play", "forced outcome %d", k.outcome);
      g_play.forcedOutcome = k.outcome;
      break;
    }
  }
  // While paused the clock, the weather and the quick-start waves stand still, but the status,
  // keys and end state below go on.
  if (SchedIsRunning()) {
    WeatherForHour();
    SessionSetPlayTick(SessionGetPlayTick() + 1);
    if (s->gameMode == 3) PlayQuickStartTick(play);
  }
  PlayStatusUpdate(play);
  if (d->status != g_play.lastStatus) {
    g_play.lastStatus = d->status;
    GameTrace("play", "status %d", d->status);
  }
  // After false the play task has been ended, and PlayDestroy deletes d, so nothing below may use
  // it.
  if (s->gameMode == 2 && !NetworkTick(play, d)) return;
  // The override starts once and then counts ticks. Callers treat a nonzero value as running.
  if (g_play.override == 0 && Combination(kKeyRightAlt, kKeyX, kKeyC)) {
    g_play.override = 1;
    GameTrace("play", "counting override");
  } else if (g_play.override != 0) {
    ++g_play.override;
  }
  if (s->gameMode == 1) {
    // The mark sticks: turning the option off again does not clear it. The override is applied
    // after it and so wins on every tick.
    if (SessionGetDamageLevel() == 1 || s->unlimitedAmmo) s->scenarioNotCounted = 1;
    if (g_play.override != 0) s->scenarioNotCounted = 0;
  }
  // The display's end-state line follows the outcome from this tick on.
  const int32_t end = PlayEndState(s->gameMode, s->gameMode == 1 ? ScenarioCheckEnd() : 0,
                                   s->gameMode == 2 ? g_play.netGameOver : g_play.quickStartOver);
  if (end != d->endState) {
    d->endState = end;
    GameTrace("play", "end state %d", end);
  }
  TraceObjects();
}

// The text colours follow the screen's pixel format and the ambient colour;
// they are packed again only when either changed.
void TextColoursFollow() {
  static PixelFormat built{};
  static Rgb8 ambient{};
  static bool any = false;
  // Zeroed first because memcmp compares every byte, including ones that VideoGetPixelFormat may
  // not write.
  PixelFormat f{};
  VideoGetPixelFormat(&f);
  const Rgb8 a = Light.ambientColour;
  // The flag forces the first build, when the remembered format and colour are still zero and
  // prove nothing.
  if (any && std::memcmp(&f, &built, sizeof f) == 0 && a.r == ambient.r && a.g == ambient.g &&
      a.b == ambient.b)
    return;
  TextColoursBuild();
  built = f;
  ambient = a;
  any = true;
}

// Gathers its texts first and returns before taking the buffer lock if there is nothing to draw.
// While the menu is open it does nothing, which also puts off the network game-over check below.
void PlayDraw(Task* play) {
  const Session* s = S();
  auto* d = static_cast<PlayData*>(play->data);
  if (!s || !d || PlayMenuOpen()) return;
  Task* player = TaskFindPlayer(TaskLocalMachine);
  // The status text disappears while the game is paused, but the score table does not.
  const std::string text = SchedIsRunning() ? PlayStatusTexts(d, player, s) : std::string();
  NetScoreTable table{};
  if (s->gameMode == 2) {
    if (const NetPlayerSlot* slots = NetPlayerSlots()) {
      table = NetGameOverTable(slots, s->nNetworkNumberOfKills, d->showScores != 0,
                               g_play.netGameOver);
      // The end of a network game is noticed here and then latched. The flag goes back into
      // NetGameOverTable on later draws, so the table stays in its final form, and PlayRun takes
      // its end state from it.
      if (table.gameOver && !g_play.netGameOver) {
        g_play.netGameOver = true;
        SchedSetPaused(true);
        GameTrace("play", "network game over");
      }
    }
  }
  // The reduced display of the outside views (not the forward or cockpit views).
  const CameraState* camera = CameraGet(0);
  const bool minimal = player && s->isShowMinimalStatus && g_overlay.minimalStatus && camera &&
                       camera->viewMode != VIEW_FORWARD && camera->viewMode != VIEW_VIRTUAL &&
                       camera->viewMode != VIEW_VIRTUAL_PADLOCK;
  if (text.empty() && table.texts.empty() && !minimal) return;
  // Drawn from the world pass, which holds the back buffer locked; the lock
  // is only released here when it was taken here.
  const bool locked = VideoBuffer() != nullptr;
  if (!locked && !VideoLock()) return;
  TextColoursFollow();
  // The context must be made after the lock, since it holds the buffer's address.
  Graf2dContext screen = Graf2dScreenContext(VideoBuffer(), VideoWidth(), VideoHeight(),
                                             VideoPitch());
  if (!text.empty()) TextDrawScaled(screen, text.c_str(), 0.5, 0.68, kTextOutline + 3, 2);
  for (const ScoreText& t : table.texts)
    TextDrawScaled(screen, t.text.c_str(), t.x, t.y, t.colour, t.alignment);
  if (minimal) g_overlay.minimalStatus(player, screen);
  if (!locked) VideoUnlock();
}

// Writes a closing trace line for each live task directly below the given root or the play task.
// It has to run while those tasks are still listed.
void TraceListEnd(Task* root) {
  if (!root || !GameTraceOn()) return;
  for (int k = 0; k < TaskLists.count; ++k) {
    Task* t = TaskLists.list[0][k];
    if (Live(t) && t->taskDef && (t->parent == root || t->parent == g_play.task))
      TraceTask("task-", t);
  }
}

// Undoes PlayStart. The world goes first, while the play data and the shared fonts, trails and
// models still exist, and those are released afterwards.
void PlayDestroy(Task* play) {
  auto* d = static_cast<PlayData*>(play->data);
  // 1.
  PlayStatsClear(d);
  SchedSetTicksPerFrame(1);
  CdAudioStop();
  if (RadioCrew().ifdlRelease) RadioCrew().ifdlRelease();
  TraceListEnd(WorldRootTask());
  TraceListEnd(play);
  if (WorldRootTask()) WorldRootEnd();
  SchedSetPaused(true);
  // 2.
  delete d;
  // Both pointers are cleared so that PlayGetData returns null from now on; kill counts then do
  // nothing and the getters return 0.
  play->data = nullptr;
  g_play.task = nullptr;
  // 3.
  MfdSceneRelease();
  if (g_play.ground.debrisRelease) g_play.ground.debrisRelease();
  FontsRelease();
  TrailsReset();
  FireballsRelease();
  PboCacheInit();
  // 4.
  if (Session* s = S(); s && s->gameMode == 2) {
    // The mode is put back to 0 here, so it no longer tells later code that this was a network
    // game.
    SessionSetGameMode(0);
    NetLeaveGame();
    if (LobbyLaunchGet().given) TaskEnd(GameRootTask());
  }
  // 5.
  SfxSetWorldAudible(false);
  GameTrace("play", "end");
}

}  // namespace

// Needs a session, and a play task whose callbacks it may set. The numbered steps depend on each
// other: the folder must be set before the scene loads, the world must exist before the player is
// looked up, and the clock must be final before the counters are reset.
void PlayStart(Task* play) {
  Session* s = S();
  g_play.task = play;
  g_play.lastStatus = -1;
  char dir[24];
  // Scenario 3 gives "S3\". The 24 bytes hold any 32-bit number with its sign.
  std::snprintf(dir, sizeof dir, "%s%d\\", "S", s->nCurrentScenario);
  SetScenarioDir(dir);
  GameTrace("play", "start mode %d scenario %d", s->gameMode, s->nCurrentScenario);
  // 2.
  TurbulenceInit();
  WindForHour();
  SchedSetPaused(false);
  // 3.
  play->run = &PlayRun;
  play->destroy = &PlayDestroy;
  play->draw = &PlayDraw;
  SchedSetTicksPerFrame(1);
  // 4.
  auto* d = new PlayData{};
  play->data = d;
  PlayStatsClear(d);
  // 5.
  RandomSeed(1911);
  TaskSerialReset();
  PboCacheInit();
  TrailTypesLoad();
  TrailColoursBuild();
  FireballsLoad(dir);
  FontsLoad();
  if (g_play.ground.debrisLoad) g_play.ground.debrisLoad();
  // 6.
  TaskCreate(play, &DisplayModeTaskInit, 20000, 0);
  if (g_play.ground.terrainObjectsInit)
    TaskCreate(play, g_play.ground.terrainObjectsInit, 5000, kDepthTop - 150);
  TaskCreate(play, &TunnelVisionInit, 5000, -(kDepthTop - 150));
  TaskCreate(play, &TerrainTaskInit, 10000, int32_t(kDepthTop + 100u));
  // 7.
  SceneLoad(play, 0, 1);
  // 8. (The 3D view is made with the camera below: the camera hands it its pose.)
  TaskCreate(play, &FilmTaskInit, 1000, 0);
  TaskCreate(play, &GlowTaskInit, 5000, -kDepthTop + 300);
  // 9.
  DisplayModeRequest(s->nCurrentScreenMode, s->isScreenHalfSize, s->isScreenEveryLine,
                     s->isPageFlip);
  // 10.
  if (g_overlay.menuInit) TaskCreate(play, g_overlay.menuInit, 1170, -kDepthTop + 100);
  // 11.
  bool sceneList = false;
  // A world that is already there is kept as it stands: no list is loaded, no aircraft is made and
  // the clock is left alone.
  if (!WorldRootTask()) {
    WorldRootCreate();
    const StatsRecord* stats = SessionCurrentStats();
    // An active scenario record resumes from the list saved under the player's number, for example
    // "2", unless the original list was asked for.
    if (s->gameMode == 1 && stats->active && !s->isReloadOriginalSOL) {
      char name[16];
      std::snprintf(name, sizeof name, "%d", s->nCurrentPlayer);
      SolLoad(WorldRootTask(), name);
    } else {
      SolLoad(WorldRootTask(), "SCENE");
      sceneList = true;
    }
    // In these modes the player's aircraft is made here. A scenario game gets none, so its loaded
    // list has to bring one.
    if (s->gameMode == 2 || s->gameMode == 3)
      TraceTask("task+", TaskCreateFromDef(WorldRootTask(), "MULTIPLAYER"));
  }
  // 12. The random start clock replaces the clock of the scenario's own list
  // only: a player's saved list keeps the time it was saved at. The seed comes
  // from the platform's clock, so a headless run on the virtual clock repeats.
  if (sceneList) {
    CSrand(platform::TimeMs());
    // Three separate statements fix the order of the draws; as call arguments their order would be
    // up to the compiler.
    int32_t r1 = CRand(), r2 = CRand(), r3 = CRand();
    SessionSetPlayTick(PlayRandomStartTick(r1, r2, r3));
  }
  TraceClock("clock");
  // 14.
  Task* player = TaskFindPlayer(TaskLocalMachine);
  if (player && s->gameMode == 1) {
    if (g_play.aircraft.setFuelLoad) g_play.aircraft.setFuelLoad(player, SessionCurrentPlayer()->fuelLoad);
    PlacePlayerAtStart(player);
    // Taken after the placement, so it holds the start point and not the position from the list.
    d->startPos = player->position;
  }
  // 15. The cockpit displays; the planner's route becomes the aircraft's,
  // stepped on to its first leg.
  if (player) {
    MfdSceneInit(player);
    RouteAircraft a{};
    if (const Route* planned = PlannerGetRoute(); planned && RouteAircraftOf(player, &a)) {
      *a.route = *planned;
      WaypointsStep(a.route, 1);
    }
  }
  // 16.
  Task* view = TaskCreate(play, &ViewTaskInit, 1800, 0);
  CameraSetView(view ? static_cast<ViewState*>(view->data) : nullptr);
  TaskCreate(play, &CameraTaskInit, 2000, -kDepthTop + 200);
  TaskCreate(play, &RadioTaskInit, 4000, -kDepthTop + 600);
  // The light of the start clock's hour.
  ViewRequestColourRebuild(double(SessionGetPlayTick() % (24 * kTicksPerHour)) / kTicksPerHour);
  TaskCreate(play, &ScreenGrabTaskInit, 1001, 0);
  ActiveSetEnabled(s->gameMode != 2);
  // The pages of the scene's and the models' texture blocks. A restart that
  // keeps the world keeps its models and their pages; allocating again would
  // be the fatal "Textures already allocated".
  bool paged = false;
  // A texture block in use that already has a page shows that allocation was done for this world.
  for (int i = 0; i < kTexBlocks; ++i) paged |= TexSlots()[i].refCount != 0 && TexSlots()[i].pageBase;
  if (!paged) TexAllocateAll();
  TaskCreate(play, &CdMusicTaskInit, 1001, 0);
  // 17.
  SchedGameTicks = 0;
  if (g_play.ground.explosionReset) g_play.ground.explosionReset();
  SchedRequestResync();
  // 18.
  s->scenarioNotCounted = 0;
  s->unlimitedAmmo = 0;
  SessionSetDamageLevel(0);
  WeaponsLiveCountClear();
  g_play.logDue = -1;
  // 19.
  if (s->gameMode == 1) {
    if (RadioCrew().wingmenStart) RadioCrew().wingmenStart(play, player);
  }
  JoyCalibrateCentre();
  if (RadioCrew().ifdlInit) RadioCrew().ifdlInit();
  TaskCreate(play, &WeatherInit, 5000, -kDepthTop + 700);
  SfxPlayAt(play, nullptr, 41, &SfxWindNoiseUpdate);
  GlideResetState();
  // Must follow the choice of the start clock, which it stores as the base of the flight's total
  // time.
  PlayResetScenarioStats();
  if (g_hudPathReset) g_hudPathReset();
  PlayStatsClear(d);
  // 20. World sounds are heard from the first drawn tick on.
  if (s->gameMode == 2)
    NetSetPlayerState(1);
  else
    SfxSetWorldAudible(false);
  g_play.netGameOver = false;
  g_play.quickStartOver = false;
}

Task* PlayGetTask() { return g_play.task; }
void PlaySetTaskForTests(Task* task) { g_play.task = task; }
// Null before PlayStart and after PlayDestroy, so callers have to test it.
PlayData* PlayGetData() {
  return g_play.task ? static_cast<PlayData*>(g_play.task->data) : nullptr;
}
int32_t PlayGetKills() { return PlayGetData() ? PlayGetData()->kills : 0; }
int32_t PlayGetWave() { return PlayGetData() ? PlayGetData()->wave : 0; }

void PlayKillCount() {
  // Kills before tick 151 are ignored, in step with the quick-start spawns, which also wait until
  // after tick 150.
  if (PlayData* d = PlayGetData(); d && SchedGameTicks >= 151) ++d->kills;
}

// Clears just these eight counters. The best score from before the game, the status and the end
// state keep their values.
void PlayStatsClear(PlayData* d) {
  if (!d) return;
  d->kills = d->survivalTicks = d->gunShotsFired = d->gunShotsHit = 0;
  d->missilesFired = d->missilesHit = d->pendingSpawns = d->wave = 0;
}

void PlacePlayerAtStart(Task* aircraft) {
  Task* start = StartPointNearest(aircraft);
  // Without a start point in range the aircraft stays where it was made.
  if (!start) return;
  aircraft->position = start->position;
  // Position and orientation are both set before the height is worked out, since the hook below is
  // handed the aircraft in its new pose.
  aircraft->orientation = start->orientation;
  // The start point's own z is replaced by the ground height, and the hook's offset then sets the
  // aircraft on its lowest contact.
  aircraft->position.z =
      WorldHeightAt(int32_t(aircraft->position.x), int32_t(aircraft->position.y), 0);
  if (g_play.aircraft.lowestContact) aircraft->position.z += g_play.aircraft.lowestContact(aircraft);
}

// The player's own aircraft is counted too; the quick-start waves rely on that when they wait for
// a count of 1.
int32_t PlayCountAeroplanes() {
  if (g_play.aircraft.countAeroplanes) return g_play.aircraft.countAeroplanes();
  int32_t n = 0;
  for (int k = 0; k < TaskLists.count; ++k)
    if (Live(TaskLists.list[0][k]) && (TaskLists.list[0][k]->listMask & (1u << 3))) ++n;
  return n;
}

// A level lasts 4500 ticks, or two and a half minutes. Tick 10000 gives level 2, and level 4 holds
// from tick 18000 on, which matches the five columns of the opponent table.
int32_t PlayOpponentLevel(int32_t ticks) {
  int32_t level = ticks / 4500;
  return level < 0 ? 0 : level > 4 ? 4 : level;
}

// Picks day 0 to 2, a time from 08:00 to 17:59, in whole minutes. With 4, 23 and 125 it is day 1
// at 11:05, which is 2105 minutes or tick 3789000. The inputs must not be negative.
int32_t PlayRandomStartTick(int32_t r1, int32_t r2, int32_t r3) {
  int32_t day = r1 % 3, hour = 8 + r2 % 10, minute = r3 % 60;
  return ((day * 24 + hour) * 60 + minute) * 1800;
}

// ---- scoring ----

void PlaySetForcedOutcome(int32_t outcome) { g_play.forcedOutcome = outcome; }
int32_t PlayCountingOverride() { return g_play.override; }

// Returns 0 while the mission is open, 1 when completed, 2 when the deadline has passed and 3 for
// too many losses. A forced outcome goes before everything else, even before the mark for a flight
// that does not count.
int32_t ScenarioCheckEnd() {
  switch (g_play.forcedOutcome) {
    case 1:
      return 2;
    case 2:
      return 3;
    case 3:
      return 1;
    default:
      break;
  }
  Session* s = S();
  if (s->scenarioNotCounted && g_play.override == 0) return 0;
  // The deadline is five full days of 2592000 ticks.
  if (SessionGetPlayTick() >= 12960000) return 2;
  const StatsRecord* r = SessionCurrentStats();
  // Losses are the pilot's record plus this flight's counters. With 3 pilots lost earlier and 2
  // now the sum is 5; once the flight is recorded the record alone says 5, and without this factor
  // the sum would be 7.
  const int32_t live = g_play.countersRecorded ? 0 : 1;
  if (r->alliedPilotsLost + live * Counter(SC_ALLIED_PILOTS_LOST) >= 5 ||
      r->alliedPlanesDestroyed + live * Counter(SC_ALLIED_PLANES_DESTR) >= 10 ||
      r->alliedGroundDestroyed + live * Counter(SC_ALLIED_GROUND_DESTR) >= 10)
    return 3;
  // One enemy cluster is enough to keep the mission open, if it is not active yet or still has
  // both its quota and a primary target. A cluster below its quota no longer counts, even with
  // primaries left. With no enemy cluster the result is 1.
  for (int32_t i = 0; i < kClusterMax; ++i) {
    const ClusterRecord* c = ClusterGet(i);
    if (c->iconSide < 0 || c->side != CLUSTER_ENEMY) continue;
    if (!ClusterIsAvailable(i)) return 0;
    if (ClusterQuotaReached(i) && ClusterHasPrimary(i)) return 0;
  }
  return 1;
}

// The null test comes first and so covers an index that has no record.
bool ClusterIsAvailable(int32_t i) {
  const ClusterRecord* c = ClusterGet(i);
  return c && ClusterDefined(i) && c->activationTick <= SessionGetPlayTick();
}

// Counts the live members by side and reports whether any one group still meets its threshold.
// With a primary threshold of 2 and one primary left, that group fails, but another group can
// still make the result true. A threshold of 0 is met even by an empty group.
bool ClusterQuotaReached(int32_t i) {
  const ClusterRecord* c = ClusterGet(i);
  if (!c || !ClusterDefined(i)) return false;
  int32_t primary = 0, secondary = 0, enemy = 0, own = 0;
  for (int k = 0; k < TaskLists.count; ++k) {
    const Task* t = TaskLists.list[0][k];
    if (!Live(t) || t->cluster != i) continue;
    switch (t->side) {
      case 8:
        ++primary;
        break;
      case 7:
        ++secondary;
        break;
      case 6:
        ++enemy;
        break;
      case 1:
      case 2:
      case 3:
        ++own;
        break;
      default:
        break;
    }
  }
  return primary >= c->thresholdPrimary || secondary >= c->thresholdSecondary ||
         enemy >= c->thresholdEnemy || own >= c->thresholdOwn;
}

bool ClusterHasPrimary(int32_t i) {
  for (int k = 0; k < TaskLists.count; ++k) {
    const Task* t = TaskLists.list[0][k];
    if (Live(t) && t->cluster == i && t->side == 8) return true;
  }
  return false;
}

// Outside a scenario game, or without a session, the call does nothing.
void CountScenario(ScenarioCounter c, int32_t n) {
  if (S() && S()->gameMode == 1) Counter(c) += n;
}

void CountDestroyed(Task* t) {
  if (S()->gameMode != 1 || t->player == 254) return;
  // A primary target counts here and again in its own class below, so the two totals overlap.
  if (t->side == 8) ++Counter(SC_PRI_DESTR);
  bool hostile = IsHostile(t->side);
  // The tests form one chain, so a task with several list bits is counted in the first matching
  // class only.
  if (t->listMask & ((1u << 2) | (1u << 7))) {
    if (!hostile) {
      ++Counter(SC_ALLIED_GROUND_DESTR);
      return;
    }
    WorldSample sample;
    // The ground under the target decides: a structure standing on water counts as a ship.
    WorldSampleAt(&sample, int32_t(t->position.x), int32_t(t->position.y), 0, 0, 0);
    if (sample.material && sample.material->bytes[0] == kWorldMaterialWater)
      ++Counter(SC_SHIPS_DESTR);
    else if (t->listMask & (1u << 7))
      ++Counter(SC_SAMS_DESTR);
    else
      ++Counter(SC_BUIL_DESTR);
  } else if (t->listMask & (1u << 6)) {
    if (!hostile)
      ++Counter(SC_ALLIED_GROUND_DESTR);
    else if (t->data && *static_cast<const int32_t*>(t->data) != 0)
      ++Counter(SC_VEH_DESTR);
    else
      ++Counter(SC_SHIPS_DESTR);
  } else if (t->listMask & (1u << 3)) {
    // Without hooks both values are 0, and a hostile aircraft then counts as a fighter.
    int32_t craft = g_play.aircraft.craft ? g_play.aircraft.craft(t) : 0;
    int32_t role = g_play.aircraft.role ? g_play.aircraft.role(t) : 0;
    if (!hostile)
      ++Counter(SC_ALLIED_PLANES_DESTR);
    else if (craft == 1)
      ++Counter(SC_HELI_DESTR);
    else if (role == 2)
      ++Counter(SC_TRANS_DESTR);
    else
      ++Counter(SC_FIGHTERS_DESTR);
  }
}

// The side chooses the key and which of the two names is used. Network games and sides not listed
// announce nothing.
void AnnounceDestroyed(Task* t, const char* hostileName, const char* ownName) {
  if (S()->gameMode == 2) return;
  const char* key = nullptr;
  const char* name = hostileName;
  switch (t->side) {
    case 1:
      key = "C_NEUTRAL";
      name = ownName;
      break;
    case 2:
      key = "C_CIVILIAN";
      name = ownName;
      break;
    case 3:
      key = "C_FRIENDLY";
      name = ownName;
      break;
    case 4:
      key = "C_SECRET";
      break;
    case 6:
      key = "C_ENEMY";
      break;
    case 7:
      key = "C_SECONDARY";
      break;
    case 8:
      key = "C_PRIMARY";
      break;
    default:
      return;
  }
  // Builds a sequence split by bars, such as "C_ENEMY| |name| |C_DESTROYED". A null name becomes
  // empty.
  std::string text = ErrorFormat("%s| |%s| |C_DESTROYED", key, name ? name : "");
  RadioQueue(3, text.c_str(), 0, 100, 0, nullptr, nullptr, 0, 1);
}

void PlayStatusUpdate(Task* play) {
  auto* d = static_cast<PlayData*>(play->data);
  if (!d) return;
  // Cleared first, so each early return below means status 0, no message.
  d->status = 0;
  Task* a = TaskFindPlayer(TaskLocalMachine);
  if (!a) return;
  bool onRunway = g_play.aircraft.onRunway && g_play.aircraft.onRunway(a);
  // Velocity is per tick, so 30 makes it per second. Anything faster than 1000 a second, about 33
  // per tick, is still rolling and gets no status.
  if (!onRunway || VecLength(a->velocity) * 30.0 > 1000.0) return;
  const Session* s = S();
  // Status 3 is a flight that does not count, 1 an enemy close by and 2 a quiet base. It needs a
  // start point in range and a scenario game.
  if (StartPointNearest(a) && s->gameMode == 1)
    d->status = s->scenarioNotCounted ? 3 : EnemyNearPoint(a->position.x, a->position.y) ? 1 : 2;
}

const char* KillWord(int32_t n) { return n == 1 ? "kill" : "kills"; }

// With an aircraft the text follows the status, and status 3 shows nothing. Without one the player
// is dead and the text follows the game mode.
std::string PlayStatusTexts(const PlayData* d, const Task* aircraft, const Session* s) {
  if (aircraft) {
    int32_t craft = g_play.aircraft.craft ? g_play.aircraft.craft(aircraft) : 0;
    if (d->status == 2) return "Allied airbase.";
    if (d->status == 1)
      return craft == 2 ? "Airport not safe. Get back to allied territory!"
                        : "Airport not safe. Take off immediately!";
    return "";
  }
  if (s->gameMode == 2) return "You have been killed. Press <Enter> to restart.";
  if (s->gameMode == 1) return "You have failed.";
  if (s->gameMode != 3) return "";
  const StatsRecord* r = SessionCurrentStats();
  int32_t best = s->isQuickStartGunsOnly ? r->bestKillsGuns : r->bestKillsMissiles;
  (void)best;
  // Compares with the best from before this game, because PlayRecordQuickStart has already raised
  // the record. A score of 6 against an old best of 4 would otherwise look like a match and not a
  // new record.
  int32_t before = d->bestKillsBefore;
  if (d->kills > before)
    return ErrorFormat("%s %d %s, %s", "Game over. You scored", d->kills, KillWord(d->kills),
                       "marking a personal record.");
  if (d->kills == before && d->kills != 0)
    return ErrorFormat("%s %d %s, %s", "Game over. You scored", d->kills, KillWord(d->kills),
                       "matching your personal record.");
  if (d->kills == 0 && before == 0) return "Game over. You scored 0 kills.";
  return ErrorFormat("%s %d %s, %s %d.", "Game over. You scored", d->kills, KillWord(d->kills),
                     "compared to your personal record of", before);
}

// Turns the results of ScenarioCheckEnd into the display's numbering: 3 completed, 1 deadline, 2
// losses. The other two modes know just 2, for game over.
int32_t PlayEndState(int32_t gameMode, int32_t scenarioEnd, bool gameOver) {
  switch (gameMode) {
    case 1:
      return scenarioEnd == 1 ? 3 : scenarioEnd == 2 ? 1 : scenarioEnd == 3 ? 2 : 0;
    case 2:
    case 3:
      return gameOver ? 2 : 0;
    default:
      return 0;
  }
}

// Adds to the totals on each call, so it must run once per game, while the play data still exists.
void PlayRecordQuickStart() {
  PlayData* d = PlayGetData();
  if (!d) return;
  g_play.quickStartOver = true;
  StatsRecord* r = SessionCurrentStats();
  bool guns = S()->isQuickStartGunsOnly != 0;
  // The references pick the guns or the missiles set once, so the updates below serve both.
  int32_t& bestKills = guns ? r->bestKillsGuns : r->bestKillsMissiles;
  int32_t& bestTime = guns ? r->bestTimeGuns : r->bestTimeMissiles;
  int32_t& totalKills = guns ? r->totalKillsGuns : r->totalKillsMissiles;
  int32_t& totalTime = guns ? r->totalTimeGuns : r->totalTimeMissiles;
  // Saved before the best is raised; PlayStatusTexts needs the old value.
  d->bestKillsBefore = bestKills;
  if (d->kills > bestKills) bestKills = d->kills;
  if (d->survivalTicks > bestTime) bestTime = d->survivalTicks;
  totalKills += d->kills;
  totalTime += d->survivalTicks;
  r->totalGunShots += d->gunShotsFired;
  r->gunHits += d->gunShotsHit;
  r->totalMissiles += d->missilesFired;
  r->missileHits += d->missilesHit;
}

bool EnemyNearPoint(double x, double y) {
  for (int k = 0; k < TaskLists.count; ++k) {
    const Task* t = TaskLists.list[0][k];
    if (!Live(t) || !(t->side == 6 || t->side == 7 || t->side == 8)) continue;
    double dx = t->position.x - x, dy = t->position.y - y;
    // The limit is 500000 squared, and height is left out of the distance.
    if (dx * dx + dy * dy < 2.5e11) return true;
  }
  return false;
}

namespace {
// The limit is a squared distance, which saves the square root. A task exactly at the limit does
// not match, on equal distances the first in the list wins, and null means none in range.
Task* Nearest(const Task* from, double limit, bool (*match)(int32_t id)) {
  Task* best = nullptr;
  double bestDistance = limit;
  for (int k = 0; k < TaskLists.count; ++k) {
    Task* t = TaskLists.list[0][k];
    if (!Live(t) || !match(TypeId(t))) continue;
    Vec d;
    VecSub(d, t->position, from->position);
    double q = VecLengthSq(d);
    if (q < bestDistance) {
      bestDistance = q;
      best = t;
    }
  }
  return best;
}
}  // namespace

Task* StartPointNearest(const Task* task) {
  // 9e10 is 300000 squared. The session option narrows the choice to type 3.
  if (S()->isOnlyRunwayStartPoint)
    return Nearest(task, 9e10, [](int32_t id) { return id == 3; });
  return Nearest(task, 9e10, [](int32_t id) { return id == 3 || id == 2; });
}

Task* StartPointNetwork() {
  // Takes the first live match and not the nearest. Having none is fatal, so callers get a valid
  // task.
  for (int k = 0; k < TaskLists.count; ++k) {
    Task* t = TaskLists.list[0][k];
    if (Live(t) && TypeId(t) == 4) return t;
  }
  FatalError("No STARTPOINTMA task!", kSource, 2005);
}

Task* TowerFindNearest(const Task* task) {
  // A squared limit again, a range of about 866000.
  return Nearest(task, 7.5e11, [](int32_t id) { return id == 12; });
}

Task* WindFindNearest(const Task* task) {
  // A range of 20 million, the root of 4e14.
  return Nearest(task, 4e14, [](int32_t id) { return id == 14; });
}

bool PlayNetGameOver() { return g_play.netGameOver; }

// Works from its arguments alone: averages per team, the kill limit, a ranking, then the lines to
// draw. The result's gameOver is true if it was passed in or if a team has now reached the limit.
NetScoreTable NetGameOverTable(const NetPlayerSlot* slots, int32_t killLimit, bool showScores,
                               bool gameOver) {
  constexpr int kTeams = 8;
  constexpr int32_t kText = 131;
  auto holds = [&](int i) { return slots[i].id != 0 && slots[i].state != 0; };
  auto teamColour = [](int team) { return 128 + 25 + team; };
  // 1. Team averages; -1 for a team without members.
  struct Team {
    int number, members;
    double kills, deaths;
  };
  Team teams[kTeams];
  int players = 0, withMembers = 0;
  for (int t = 0; t < kTeams; ++t) {
    int members = 0;
    double kills = 0, deaths = 0;
    for (int i = 0; i < kNetPlayerSlots; ++i) {
      if (!holds(i) || slots[i].number != t) continue;
      ++members;
      kills += slots[i].kills;
      deaths += slots[i].deaths;
    }
    // The -1 sorts an empty team below one with no kills, and keeps the averages from dividing by
    // zero.
    teams[t] = members ? Team{t, members, kills / members, deaths / members} : Team{t, 0, -1.0, -1.0};
    if (members) ++withMembers;
  }
  for (int i = 0; i < kNetPlayerSlots; ++i)
    if (holds(i)) ++players;
  // 2.
  NetScoreTable out{gameOver, {}};
  // A limit of 0 means no limit. The team's average is tested, so two players with 10 and 4 kills
  // stand at 7.
  if (killLimit != 0)
    for (const Team& t : teams)
      if (t.members && t.kills >= killLimit) out.gameOver = true;
  // 3. Most kills first, fewer deaths first on ties, empty teams last.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int k = 0; k + 1 < kTeams; ++k) {
      const Team &a = teams[k], &b = teams[k + 1];
      // Strict comparisons leave equal teams in place, which keeps them in number order and lets
      // the loop end.
      if (a.kills < b.kills || (a.kills == b.kills && a.deaths > b.deaths)) {
        std::swap(teams[k], teams[k + 1]);
        swapped = true;
      }
    }
  }
  // 4. The averages row.
  const bool full = showScores || out.gameOver;
  double row = 0.71875;
  if (full) {
    // Each player moves the top up by the height of one line, so the last line stays at 0.59375.
    // With two players the averages title is at 0.421875.
    const double y = 0.559375 - 0.003125 * (11 * players + 22);
    if (out.gameOver) out.texts.push_back({0.5, y - 0.06875, kText, 2, "GAME OVER!"});
    out.texts.push_back({0.5, y, kText, 2, "Average team kills:"});
    row = y + 0.034375;
  }
  // Centres the row of averages on 0.5. Three teams stand at 0.44375, 0.5 and 0.55625.
  double x = 0.003125 * (160 - 9 * (withMembers - 1));
  for (const Team& t : teams) {
    if (!t.members) continue;
    out.texts.push_back({x, row, teamColour(t.number), 2, ErrorFormat("%1.1f", t.kills)});
    x += 0.05625;
  }
  if (!full) return out;
  // 5. The player table, by team rank, then slot order.
  const double titles = row + 0.06875;
  out.texts.push_back({0.25, titles, kText, 0, "Callsign:"});
  out.texts.push_back({0.459375, titles, kText, 2, "Kills:"});
  out.texts.push_back({0.540625, titles, kText, 2, "Deaths:"});
  out.texts.push_back({0.65625, titles, kText, 2, "Status:"});
  double line = titles + 0.034375;
  for (const Team& t : teams) {
    for (int i = 0; i < kNetPlayerSlots; ++i) {
      if (!holds(i) || slots[i].number != t.number) continue;
      // One byte longer than the slot's name and zeroed, so the copy is always terminated.
      char name[sizeof slots[i].name + 1] = {};
      std::memcpy(name, slots[i].name, sizeof slots[i].name);  // a peer's name may lack its NUL
      out.texts.push_back({0.25, line, teamColour(t.number), 0, ErrorFormat("%s", name)});
      out.texts.push_back({0.459375, line, kText, 2, ErrorFormat("%d", slots[i].kills)});
      out.texts.push_back({0.540625, line, kText, 2, ErrorFormat("%d", slots[i].deaths)});
      out.texts.push_back({0.65625, line, kText, 2, NetPlayerStateName(slots[i].state)});
      line += 0.034375;
    }
  }
  return out;
}

// Queues up to two calls with the nearest tower, and does nothing without a tower or queue in
// reach. The kind must be 0 to 2, as it indexes the call table.
void TowerRequest(Task* task, int32_t kind) {
  if (!task || kind < 0 || kind > 2) return;
  Task* tower = TowerFindNearest(task);
  if (!tower) return;
  // Varies the delays between half and one and a half times their base. Kind 1 gets 45 to 135 and
  // 30 to 90 ticks, the others 75 to 225 and 45 to 135.
  const double r1 = RandomUnit() + 0.5, r2 = RandomUnit() + 0.5;
  const int32_t first = kind == 1 ? int32_t(90 * r1) : int32_t(150 * r1);
  const int32_t second = kind == 1 ? int32_t(60 * r2) : int32_t(90 * r2);
  EventQueue* queue = g_play.tower.queue ? g_play.tower.queue(tower) : nullptr;
  if (!queue) return;
  // The requester goes by its id, not its address: it may end (shot down,
  // landed and ended) before the tower answers, and the reply then finds
  // nobody instead of a freed task.
  if (EventFn call = g_play.tower.calls[kind][0]) EventQueuePush(queue, call, task->id, first, nullptr);
  if (EventFn call = g_play.tower.calls[kind][1]) EventQueuePush(queue, call, task->id, second, nullptr);
}

void PlaySetHudPathReset(void (*reset)()) { g_hudPathReset = reset; }

// Null removes the hooks, and the users above test each entry before calling it.
void PlaySetOverlayHooks(const PlayOverlayHooks* hooks) {
  g_overlay = hooks ? *hooks : PlayOverlayHooks{};
}
bool PlayMenuOpen() { return g_overlay.menuOpen && g_overlay.menuOpen(); }

void PlaySetGroundHooks(const PlayGroundHooks* hooks) {
  g_play.ground = hooks ? *hooks : PlayGroundHooks{};
}

void PlaySetTowerHooks(const PlayTowerHooks* hooks) {
  g_play.tower = hooks ? *hooks : PlayTowerHooks{};
}

// Takes the first free entry without looking for duplicates. A runway registered twice needs two
// calls of RunwayUnregister. A full table is fatal.
void RunwayRegister(Task* runway, int32_t value) {
  for (RunwayEntry& e : g_play.runways) {
    if (!e.task) {
      e = RunwayEntry{runway, value};
      return;
    }
  }
  FatalError("Unable to find room for runway", kSource, 2115);
}

// A null result can also be a gap left by RunwayUnregister, so callers should go on to the next
// index. An index out of range leaves the value unwritten.
Task* RunwayAt(int32_t i, int32_t* value) {
  if (i < 0 || i >= kRunwayEntries) return nullptr;
  if (value) *value = g_play.runways[i].value;
  return g_play.runways[i].task;
}

void RunwayUnregister(Task* runway) {
  for (RunwayEntry& e : g_play.runways) {
    if (e.task == runway) {
      e = RunwayEntry{};
      return;
    }
  }
  FatalError("Runway does not exist", kSource, 2137);
}

// Moves the world on in steps of one minute, rounding up: 2000 ticks become two steps, or 3600. In
// each step the tasks advance before the clock does. The scheduler's game ticks stay as they are.
void PlayFastForward(int32_t ticks) {
  for (int32_t step = 0; step < ticks; step += 1800) {
    for (int k = 0; k < TaskLists.count; ++k) {
      Task* t = TaskLists.list[0][k];
      if (Live(t) && (t->listMask & (1u << 1)) && t->taskDef && t->taskDef->type->Advance)
        t->taskDef->type->Advance(t, 1800);
    }
    SessionSetPlayTick(SessionGetPlayTick() + 1800);
  }
}

// Tick 3789000 gives day 1, 11 hours and 5 minutes. Seconds are dropped.
void PlayTicksToTime(int32_t ticks, int32_t* days, int32_t* hours, int32_t* minutes) {
  *days = ticks / kTicksPerDay;
  *hours = (ticks % kTicksPerDay) / kTicksPerHour;
  *minutes = (ticks % kTicksPerHour) / 1800;
}

void PlayLogFlightPath(Task* a) {
  // On the first call the point is the aircraft itself, so the distance is 0, but -1 lies before
  // the current tick and the entry is written anyway.
  if (g_play.logDue == -1) g_play.logPoint = a->position;
  // Taking over the height makes the distance purely horizontal, so climbing alone does not log a
  // point.
  g_play.logPoint.z = a->position.z;
  // Logs after 200000 units or once more than 150 ticks, five seconds, have passed, whichever
  // comes first.
  if (VecDistance(a->position, g_play.logPoint) >= 200000.0 || g_play.logDue < SchedGameTicks) {
    MissionLogAdd(0, a->taskDef, int32_t(a->position.x),
                  int32_t(a->position.y));
    g_play.logPoint = a->position;
    g_play.logDue = SchedGameTicks + 150;
  }
}

void PlayResetScenarioStats() {
  Session* s = S();
  for (int32_t& c : s->scenarioCounters) c = 0;
  // Set after the loop that zeroes all counters, or it would be lost. PlayRecordScenario subtracts
  // it.
  s->scenarioCounters[SC_START_CLOCK] = SessionGetPlayTick();
  g_play.countersRecorded = false;
}

void PlayRecordScenario() {
  Session* s = S();
  PlayerRecord* p = SessionCurrentPlayer();
  StatsRecord* r = SessionCurrentStats();
  // Once per flight, for a scenario game whose pilot is in use; a flight
  // flown with the scenario marked as not counting leaves the records alone.
  if (!s || s->gameMode != 1 || g_play.countersRecorded || !p || !p->used || !r) return;
  // The override lets a marked flight be recorded after all.
  if (s->scenarioNotCounted && g_play.override == 0) return;
  // From here ScenarioCheckEnd reads the record alone, and a second call returns early.
  g_play.countersRecorded = true;
  ++r->flights;
  r->airTime += Counter(SC_FLIGHT_TIME);
  // The clock can stand before the start value if it was set back, so the time is held at 0 or
  // more.
  r->totalTime += std::max(0, SessionGetPlayTick() - Counter(SC_START_CLOCK));
  r->ejections += Counter(SC_EJECTS);
  r->primaryTargetsDestroyed += Counter(SC_PRI_DESTR);
  r->fighters += Counter(SC_FIGHTERS_DESTR);
  r->helicopters += Counter(SC_HELI_DESTR);
  r->transports += Counter(SC_TRANS_DESTR);
  r->samSites += Counter(SC_SAMS_DESTR);
  r->vehicles += Counter(SC_VEH_DESTR);
  r->ships += Counter(SC_SHIPS_DESTR);
  r->buildings += Counter(SC_BUIL_DESTR);
  r->alliedPilotsLost += Counter(SC_ALLIED_PILOTS_LOST);
  r->alliedPlanesDestroyed += Counter(SC_ALLIED_PLANES_DESTR);
  r->alliedGroundDestroyed += Counter(SC_ALLIED_GROUND_DESTR);
  // The career accuracy is the pilot's own, across every scenario.
  p->gunFired += Counter(SC_GUN_FIRED);
  p->gunHit += Counter(SC_GUN_HIT);
  p->missilesFired += Counter(SC_MISSILES_FIRED);
  p->missilesHit += Counter(SC_MISSILES_HIT);
  p->bombsFired += Counter(SC_BOMBS_FIRED);
  p->bombsHit += Counter(SC_BOMBS_HIT);
  GameTrace("play", "flight recorded flights %d air time %d ejects %d planes lost %d", r->flights, r->airTime,
            r->ejections, r->alliedPlanesDestroyed);
}

void PlaySetAircraftHooks(const PlayAircraftHooks* hooks) {
  g_play.aircraft = hooks ? *hooks : PlayAircraftHooks{};
}

// Returns to the state of a fresh program but keeps the three hook tables. The runway table and
// any forced outcome are cleared. The play data is not deleted, so a running play task should end
// first.
void PlayReset() {
  PlayAircraftHooks hooks = g_play.aircraft;
  PlayTowerHooks tower = g_play.tower;
  PlayGroundHooks ground = g_play.ground;
  g_play = PlayState{};
  g_play.aircraft = hooks;
  g_play.tower = tower;
  g_play.ground = ground;
}
