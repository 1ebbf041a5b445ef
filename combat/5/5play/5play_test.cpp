#include "5play/5play.h"

#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0event/0event.h"
#include "0file/0file.h"
#include "0task/0task.h"
#include "1model/1model.h"
#include "1tex/1tex.h"
#include "2world/2world.h"
#include "5session/5pending.h"
#include "5session/5root.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"
#include "5waypoint/5waypoint.h"

namespace {

const char kDefs[] =
    "DefineTaskDef(\"MULTIPLAYER\", \"TASKTYPE_MULTIPLAYER\", \"\", \"\", 0, \"\");"
    "DefineTaskDef(\"DEPOT\", \"TASKTYPE_FACTORY\", \"\", \"\", 0, \"\");"
    "DefineTaskDef(\"SP\", \"TASKTYPE_STARTPOINT\", \"\", \"\", 0, \"\");"
    "DefineTaskDef(\"SPR\", \"TASKTYPE_STARTPOINT_R\", \"\", \"\", 0, \"\");"
    "DefineTaskDef(\"A50A\", \"TASKTYPE_X32\", \"\", \"\", 0, \"\");"
    "DefineTaskDef(\"I76A\", \"TASKTYPE_X32\", \"\", \"\", 0, \"\");"
    "DefineTaskDef(\"TOWER\", \"TASKTYPE_TOWER\", \"\", \"\", 0, \"\");";

class Play : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<Session>();
    session_->gameMode = 1;
    session_->playTick = 0;
    SessionSetForTests(session_.get());
    TaskPoolInit();
    TaskDefsReset();
    TaskDefsReadText("MISC\\OBJECT.FLP", kDefs, sizeof kDefs - 1);
    ClusterReset();
    PlayReset();
    root_ = TaskCreate(nullptr, nullptr, 5000, 0);
  }
  void TearDown() override {
    TaskEnd(root_);
    TaskPoolInit();
    TaskDefsReset();
    ClusterReset();
    PlayReset();
    SessionSetForTests(nullptr);
  }
  Task* Make(const char* def, int side, int cluster) {
    Task* t = TaskCreateFromDef(root_, def);
    t->side = uint8_t(side);
    t->cluster = int8_t(cluster);
    return t;
  }
  void EnemyCluster(int i, int quotaPrimary, int32_t availableTick) {
    *ClusterGet(i) = ClusterDefinedRecord(i, 4, quotaPrimary, 99, 99, 99, availableTick);
  }
  std::unique_ptr<Session> session_;
  Task* root_ = nullptr;
};

}  // namespace

TEST_F(Play, ScenarioEndsByClockLossesAndClusters) {
  // No enemy cluster: completed as soon as the clock and the losses allow.
  EXPECT_EQ(ScenarioCheckEnd(), 1);
  session_->playTick = 12960000 - 1;
  EXPECT_EQ(ScenarioCheckEnd(), 1);
  session_->playTick = 12960000;  // five days
  EXPECT_EQ(ScenarioCheckEnd(), 2);
  session_->playTick = 0;

  StatsRecord* r = SessionCurrentStats();
  r->alliedPilotsLost = 5;  // earlier flights
  EXPECT_EQ(ScenarioCheckEnd(), 3);
  r->alliedPilotsLost = 0;
  r->alliedPlanesDestroyed = 9;
  EXPECT_EQ(ScenarioCheckEnd(), 1);
  session_->scenarioCounters[SC_ALLIED_PLANES_DESTR] = 1;  // one more in this flight
  EXPECT_EQ(ScenarioCheckEnd(), 3);
  r->alliedPlanesDestroyed = 0;
  session_->scenarioCounters[SC_ALLIED_PLANES_DESTR] = 0;

  // An enemy cluster not available yet keeps the scenario running; once
  // available, it runs while its primary target stands and its quota is reached.
  EnemyCluster(4, 1, 1800);
  EXPECT_EQ(ScenarioCheckEnd(), 0);
  session_->playTick = 1800;
  EXPECT_EQ(ScenarioCheckEnd(), 1);
  Task* depot = Make("DEPOT", 8, 4);
  EXPECT_TRUE(ClusterHasPrimary(4));
  EXPECT_TRUE(ClusterQuotaReached(4));
  EXPECT_EQ(ScenarioCheckEnd(), 0);
  TaskEnd(depot);
  EXPECT_EQ(ScenarioCheckEnd(), 1);

  // Not counted: running, unless the counting override runs; forced outcomes win.
  session_->scenarioNotCounted = 1;
  EXPECT_EQ(ScenarioCheckEnd(), 0);
  const int forced[4][2] = {{1, 2}, {2, 3}, {3, 1}, {0, 0}};
  for (const auto& f : forced) {
    PlaySetForcedOutcome(f[0]);
    EXPECT_EQ(ScenarioCheckEnd(), f[1]) << "forced " << f[0];
  }
}

// The end of a scenario flight adds its counters into the pilot's records
// once; the losses then count from the record alone.
TEST_F(Play, AnEndedFlightsCountersGoIntoThePilotsRecordOnce) {
  PlayerRecord* p = SessionCurrentPlayer();
  p->used = 1;
  StatsRecord* r = SessionCurrentStats();
  r->flights = 2, r->airTime = 100, r->alliedPlanesDestroyed = 8, r->fighters = 1;
  p->missilesFired = 4, p->missilesHit = 1;
  session_->playTick = 5000;
  PlayResetScenarioStats();  // the flight starts at tick 5000
  int32_t* c = session_->scenarioCounters;
  c[SC_FLIGHT_TIME] = 3725 * 30, c[SC_EJECTS] = 1, c[SC_ALLIED_PLANES_DESTR] = 1, c[SC_FIGHTERS_DESTR] = 2;
  c[SC_BUIL_DESTR] = 3, c[SC_PRI_DESTR] = 1, c[SC_MISSILES_FIRED] = 2, c[SC_MISSILES_HIT] = 2, c[SC_BOMBS_FIRED] = 3;
  session_->playTick = 5000 + 4000 * 30;
  EXPECT_EQ(ScenarioCheckEnd(), 1);  // 8 + 1 planes: below 10
  PlayRecordScenario();
  EXPECT_EQ(r->flights, 3);
  EXPECT_EQ(r->airTime, 100 + 3725 * 30);
  EXPECT_EQ(r->totalTime, 4000 * 30);
  EXPECT_EQ(r->ejections, 1);
  EXPECT_EQ(r->alliedPlanesDestroyed, 9);
  EXPECT_EQ(r->fighters, 3);
  EXPECT_EQ(r->buildings, 3);
  EXPECT_EQ(r->primaryTargetsDestroyed, 1);
  EXPECT_EQ(p->missilesFired, 6);
  EXPECT_EQ(p->missilesHit, 3);
  EXPECT_EQ(p->bombsFired, 3);
  // The counters stay for the debriefing but are not counted twice.
  EXPECT_EQ(c[SC_FLIGHT_TIME], 3725 * 30);
  EXPECT_EQ(ScenarioCheckEnd(), 1);
  PlayRecordScenario();
  EXPECT_EQ(r->flights, 3);
  // The next flight counts again from zero.
  PlayResetScenarioStats();
  c[SC_ALLIED_PLANES_DESTR] = 1;
  EXPECT_EQ(ScenarioCheckEnd(), 3);
}

// A flight that counts for nothing adds nothing: quick start, a scenario
// marked as not counting, or no pilot in use.
TEST_F(Play, FlightsThatDoNotCountLeaveTheRecordsAlone) {
  PlayerRecord* p = SessionCurrentPlayer();
  StatsRecord* r = SessionCurrentStats();
  struct Case {
    int32_t mode, notCounted, used;
  } cases[] = {{3, 0, 1}, {2, 0, 1}, {1, 1, 1}, {1, 0, 0}};
  for (const Case& k : cases) {
    session_->gameMode = k.mode;
    session_->scenarioNotCounted = k.notCounted;
    p->used = k.used;
    PlayResetScenarioStats();
    session_->scenarioCounters[SC_FLIGHT_TIME] = 300;
    PlayRecordScenario();
    EXPECT_EQ(r->flights, 0) << "mode " << k.mode << " not counted " << k.notCounted << " used " << k.used;
    EXPECT_EQ(r->airTime, 0);
  }
}

// The display's end-state line: a scenario's outcome (completed, deadline,
// losses) or the end of a quick-start or network game.
TEST(PlayEndStates, FromTheScenarioOutcomeOrTheGameBeingOver) {
  struct Case {
    int32_t mode, scenarioEnd;
    bool over;
    int32_t endState;
  };
  const Case cases[] = {
      {1, 0, false, 0}, {1, 1, false, 3}, {1, 2, false, 1}, {1, 3, false, 2}, {1, 0, true, 0},
      {2, 0, false, 0}, {2, 0, true, 2},  {3, 0, false, 0}, {3, 1, true, 2},  {0, 1, true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlayEndState(c.mode, c.scenarioEnd, c.over), c.endState)
        << "mode " << c.mode << " outcome " << c.scenarioEnd << " over " << c.over;
}

TEST_F(Play, DestroyedObjectsAreCountedAndAnnounced) {
  Task* depot = Make("DEPOT", 8, 0);
  CountDestroyed(depot);
  EXPECT_EQ(session_->scenarioCounters[SC_PRI_DESTR], 1);
  EXPECT_EQ(session_->scenarioCounters[SC_BUIL_DESTR], 1);  // no terrain: not water
  Task* own = Make("DEPOT", 3, 0);
  CountDestroyed(own);
  EXPECT_EQ(session_->scenarioCounters[SC_ALLIED_GROUND_DESTR], 1);
  Task* plane = Make("A50A", 6, 0);
  CountDestroyed(plane);
  EXPECT_EQ(session_->scenarioCounters[SC_FIGHTERS_DESTR], 1);
  session_->gameMode = 3;  // only scenario games count
  CountDestroyed(plane);
  EXPECT_EQ(session_->scenarioCounters[SC_FIGHTERS_DESTR], 1);
  EXPECT_STREQ(KillWord(1), "kill");
  EXPECT_STREQ(KillWord(0), "kills");
}

TEST_F(Play, StartPointsTowersAndTheRunwayRegister) {
  Task* player = Make("MULTIPLAYER", 3, -1);
  Task* far = Make("SP", 3, -1);
  far->position = Vec{290000, 0, 0};
  Task* runway = Make("SPR", 3, -1);
  runway->position = Vec{299000, 0, 0};
  session_->isOnlyRunwayStartPoint = 0;
  EXPECT_EQ(StartPointNearest(player), far);
  session_->isOnlyRunwayStartPoint = 1;
  EXPECT_EQ(StartPointNearest(player), runway);
  runway->position.x = 300001;  // beyond 3 km
  EXPECT_EQ(StartPointNearest(player), nullptr);
  EXPECT_EQ(TowerFindNearest(player), nullptr);
  EXPECT_FALSE(EnemyNearPoint(0, 0));
  Make("DEPOT", 7, 2)->position = Vec{0, 499999, 0};
  EXPECT_TRUE(EnemyNearPoint(0, 0));

  FatalCatcher catcher;
  for (int i = 0; i < 50; ++i) RunwayRegister(root_, i);
  try {
    RunwayRegister(root_, 50);
    FAIL() << "a 51st runway was registered";
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, "Unable to find room for runway");
  }
  try {
    RunwayUnregister(player);
    FAIL() << "an unknown runway was released";
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, "Runway does not exist");
  }
  try {
    StartPointNetwork();
    FAIL() << "no refuel point, but no error";
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, "No STARTPOINTMA task!");
  }
}

namespace {
EventQueue g_towerQueue;
Task* g_queueOwner = nullptr;
EventQueue* TowerQueue(Task* tower) { return tower == g_queueOwner ? &g_towerQueue : nullptr; }
std::vector<std::pair<int, int32_t>> g_replies;  // (call, requester id)
template <int N>
void Reply(void*, int32_t requester, void*) {
  g_replies.push_back({N, requester});
}
}  // namespace

TEST_F(Play, TowerRequestsQueueTheClearanceAndItsFollowUp) {
  const PlayTowerHooks hooks{&TowerQueue,
                             {{&Reply<0>, &Reply<1>}, {&Reply<2>, &Reply<3>}, {&Reply<4>, &Reply<5>}}};
  PlaySetTowerHooks(&hooks);
  EventQueueInit(&g_towerQueue, 8);
  Task* tower = Make("TOWER", 3, -1);
  g_queueOwner = tower;
  Task* player = Make("MULTIPLAYER", 3, -1);
  // Delays (r + 0.5) x 150 and x 90 for landing and take-off, x 90 and x 60 for
  // an emergency, with r from the game's generator.
  struct Case {
    int32_t kind;
    int first, second;
    int32_t firstMax, secondMax;
  } cases[] = {{0, 0, 1, 225, 135}, {1, 2, 3, 135, 90}, {2, 4, 5, 225, 135}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    g_replies.clear();
    TowerRequest(player, c.kind);
    ASSERT_EQ(g_towerQueue.count, 2);
    const int32_t first = g_towerQueue.entries[0].delay, second = g_towerQueue.entries[1].delay;
    EXPECT_GE(first, c.firstMax / 3);
    EXPECT_LE(first, c.firstMax);
    EXPECT_GE(second, c.secondMax / 3);
    EXPECT_LE(second, c.secondMax);
    // The clearance fires first, its follow-up only after its own delay from then.
    for (int tick = 0; tick <= first + second + 2; ++tick) EventQueueTick(tower, &g_towerQueue);
    ASSERT_EQ(g_replies.size(), 2u);
    EXPECT_EQ(g_replies[0], std::make_pair(c.first, player->id));
    EXPECT_EQ(g_replies[1], std::make_pair(c.second, player->id));
  }
  TowerRequest(player, 3);  // no such kind
  EXPECT_EQ(g_towerQueue.count, 0);
  tower->position.x = 900000;  // 9 km: beyond every tower's reach
  TowerRequest(player, 0);
  EXPECT_EQ(g_towerQueue.count, 0);
  EventQueueFree(&g_towerQueue);
  PlaySetTowerHooks(nullptr);
}

namespace {
NetPlayerSlot Slot(int32_t id, uint8_t state, uint8_t team, int16_t kills, int16_t deaths,
                   const char* name) {
  NetPlayerSlot s{id, state, team, kills, deaths, {}};
  std::snprintf(s.name, sizeof s.name, "%s", name);
  return s;
}
std::string Texts(const NetScoreTable& t) {
  std::string out;
  char line[160];
  for (const ScoreText& x : t.texts) {
    std::snprintf(line, sizeof line, "%.6f %.6f %d %d %s\n", x.x, x.y, x.colour, x.alignment,
                  x.text.c_str());
    out += line;
  }
  return out;
}
}  // namespace

TEST(NetScores, TeamsRankedByAverageKillsThenDeaths) {
  NetPlayerSlot slots[kNetPlayerSlots] = {};
  slots[0] = Slot(11, 1, 2, 4, 1, "ACE");
  slots[1] = Slot(12, 4, 0, 3, 2, "BOB");
  slots[2] = Slot(13, 1, 2, 2, 3, "CAT");  // team 2: 3 kills, 2 deaths on average
  slots[3] = Slot(14, 0, 1, 9, 0, "GHOST");  // connecting: holds no player yet
  slots[5] = Slot(16, 1, 0, 3, 1, "DAN");  // team 0: 3 kills, 1.5 deaths
  // Shown: the averages (team 0 first: equal kills, fewer deaths), then the
  // players by team rank and slot order. n = 4 players, T = 2 teams.
  const double y = 0.559375 - 0.003125 * (11 * 4 + 22);
  const NetScoreTable shown = NetGameOverTable(slots, 0, true, false);
  EXPECT_FALSE(shown.gameOver);
  char want[2048];
  const double row = y + 0.034375, titles = row + 0.06875, l = titles + 0.034375;
  std::snprintf(want, sizeof want,
                "0.500000 %.6f 131 2 Average team kills:\n"
                "0.471875 %.6f 153 2 3.0\n"
                "0.528125 %.6f 155 2 3.0\n"
                "0.250000 %.6f 131 0 Callsign:\n0.459375 %.6f 131 2 Kills:\n"
                "0.540625 %.6f 131 2 Deaths:\n0.656250 %.6f 131 2 Status:\n"
                "0.250000 %.6f 153 0 BOB\n0.459375 %.6f 131 2 3\n0.540625 %.6f 131 2 2\n0.656250 %.6f 131 2 Dead\n"
                "0.250000 %.6f 153 0 DAN\n0.459375 %.6f 131 2 3\n0.540625 %.6f 131 2 1\n0.656250 %.6f 131 2 Playing\n"
                "0.250000 %.6f 155 0 ACE\n0.459375 %.6f 131 2 4\n0.540625 %.6f 131 2 1\n0.656250 %.6f 131 2 Playing\n"
                "0.250000 %.6f 155 0 CAT\n0.459375 %.6f 131 2 2\n0.540625 %.6f 131 2 3\n0.656250 %.6f 131 2 Playing\n",
                y, row, row, titles, titles, titles, titles, l, l, l, l, l + 0.034375, l + 0.034375,
                l + 0.034375, l + 0.034375, l + 0.06875, l + 0.06875, l + 0.06875, l + 0.06875,
                l + 0.103125, l + 0.103125, l + 0.103125, l + 0.103125);
  EXPECT_EQ(Texts(shown), want);
  // Not shown: only the averages row, low on the screen.
  const NetScoreTable quiet = NetGameOverTable(slots, 0, false, false);
  EXPECT_EQ(Texts(quiet), "0.471875 0.718750 153 2 3.0\n0.528125 0.718750 155 2 3.0\n");
}

TEST(NetScores, KillLimitEndsTheGame) {
  NetPlayerSlot slots[kNetPlayerSlots] = {};
  slots[0] = Slot(11, 1, 0, 5, 0, "ACE");
  slots[1] = Slot(12, 1, 0, 4, 0, "BOB");  // team average 4.5
  struct Case {
    int32_t limit;
    bool over;
  } cases[] = {{0, false}, {5, false}, {4, true}};
  for (const Case& c : cases) {
    const NetScoreTable t = NetGameOverTable(slots, c.limit, false, false);
    EXPECT_EQ(t.gameOver, c.over) << c.limit;
    // Over, the full table shows with its headline.
    EXPECT_EQ(!t.texts.empty() && t.texts[0].text == "GAME OVER!", c.over) << c.limit;
  }
  // A name that fills its field without a NUL is shown cut, not overrun.
  std::memset(slots[1].name, 'Z', sizeof slots[1].name);
  const NetScoreTable t = NetGameOverTable(slots, 0, true, true);
  bool found = false;
  for (const ScoreText& x : t.texts) found |= x.text == std::string(24, 'Z');
  EXPECT_TRUE(found);
}

TEST_F(Play, RandomStartClockAndOpponentLevels) {
  int32_t earliest = PlayRandomStartTick(0, 0, 0);
  int32_t latest = PlayRandomStartTick(32767 - 2, 32767 - 8, 32767 - 8);  // 2, 9 and 59 left
  EXPECT_EQ(earliest, 8 * 60 * 1800);
  EXPECT_EQ(latest, ((2 * 24 + 17) * 60 + 59) * 1800);
  for (int32_t r = 0; r < 32768; r += 97) {
    int32_t t = PlayRandomStartTick(r, r * 7 % 32768, r * 13 % 32768);
    EXPECT_GE(t, earliest);
    EXPECT_LE(t, latest);
  }
  int32_t d, h, m;
  PlayTicksToTime(latest, &d, &h, &m);
  EXPECT_EQ(d * 10000 + h * 100 + m, 21759);
  EXPECT_EQ(PlayOpponentLevel(5400), 1);  // three minutes
  EXPECT_EQ(PlayOpponentLevel(18000), 4);
  EXPECT_EQ(PlayOpponentLevel(1000000), 4);
}

TEST_F(Play, QuickStartWaves) {
  session_->gameMode = 3;
  Task* play = TaskCreate(root_, nullptr, 100, 0);
  auto data = std::make_unique<PlayData>();
  play->data = data.get();
  Task* player = Make("MULTIPLAYER", 3, -1);
  ASSERT_EQ(TaskFindPlayer(0), player);
  auto opponents = [&] {
    int n = 0;
    for (int k = 0; k < TaskLists.count; ++k) {
      const Task* t = TaskLists.list[0][k];
      if (t->priority != -1 && t->parent == play) ++n;
    }
    return n;
  };
  auto kill = [&] {
    for (int k = 0; k < TaskLists.count; ++k) {
      Task* t = TaskLists.list[0][k];
      if (t->priority != -1 && t->parent == play) TaskEnd(t);
    }
  };
  int createdAt = -1;
  for (SchedGameTicks = 0; SchedGameTicks <= 200; ++SchedGameTicks) {
    PlayQuickStartTick(play);
    if (opponents() == 1 && createdAt < 0) createdAt = SchedGameTicks;
  }
  EXPECT_EQ(data->wave, 1);
  EXPECT_EQ(createdAt, 160);  // after tick 150, on a multiple of 32
  EXPECT_EQ(data->survivalTicks, 201);
  // Each wave, once the last opponent is down: one more opponent, at most eight,
  // one every 32 ticks.
  for (int wave = 2; wave <= 9; ++wave) {
    kill();
    for (int i = 0; i < 32 * 9; ++i, ++SchedGameTicks) PlayQuickStartTick(play);
    EXPECT_EQ(data->wave, wave);
    EXPECT_EQ(opponents(), wave < 8 ? wave : 8) << "wave " << wave;
  }
  kill();
  play->data = nullptr;
  SchedGameTicks = 0;
}

TEST_F(Play, StatusTexts) {
  PlayData d{};
  Task* player = Make("MULTIPLAYER", 3, -1);
  d.status = 2;
  EXPECT_EQ(PlayStatusTexts(&d, player, session_.get()), "Allied airbase.");
  d.status = 1;
  EXPECT_EQ(PlayStatusTexts(&d, player, session_.get()), "Airport not safe. Take off immediately!");
  EXPECT_EQ(PlayStatusTexts(&d, nullptr, session_.get()), "You have failed.");
  session_->gameMode = 3;
  EXPECT_EQ(PlayStatusTexts(&d, nullptr, session_.get()), "Game over. You scored 0 kills.");
  d.kills = 3;
  d.bestKillsBefore = 5;
  EXPECT_EQ(PlayStatusTexts(&d, nullptr, session_.get()),
            "Game over. You scored 3 kills, compared to your personal record of 5.");
  d.kills = 1;
  d.bestKillsBefore = 0;
  EXPECT_EQ(PlayStatusTexts(&d, nullptr, session_.get()),
            "Game over. You scored 1 kill, marking a personal record.");
}

// A test flight's start on the demo data of scenario 3: the list's objects are
// made under the world root with definition serials counted from 0, and a
// restart that keeps the world reads no list.
TEST(PlayStartDemo, SerialsCountFromTheStartAndAKeptWorldIsNotReadAgain) {
  namespace fs = std::filesystem;
  fs::path demo = QM_DEMO_DIR;
  ASSERT_TRUE(fs::exists(demo / "S3" / "SCENE.SOL")) << "build the demo data first";
  fs::path dir = fs::temp_directory_path() / ("zfk_play_demo_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* f : {"MISC", "S3", "FIXED", "PBT", "PBO", "CB"})
    fs::copy(demo / f, dir / f, fs::copy_options::recursive);
  TexInit();
  ModelCacheInit();
  fs::path old = fs::current_path();
  fs::current_path(dir);
  SetSearchPath("");
  auto session = std::make_unique<Session>();
  session->gameMode = 1;
  session->nCurrentScenario = 3;
  SessionSetForTests(session.get());
  static const GameHooks hooks{nullptr, &WorldRootTaskInit, &PlayGetTask, &PlayStart, nullptr, nullptr};
  GameSetHooks(&hooks);
  WorldHooks world{};
  world.currentScenario = [] { return int32_t(3); };
  WorldSetHooks(&world);
  TaskPoolInit();
  TaskDefsReset();
  TaskDefsLoad();
  WorldFilesLoad("S3\\", "SCENE");  // as the front end does before the play task
  PlayReset();
  Task* root = TaskCreate(nullptr, nullptr, 2000, 0);
  TaskSerialNext();  // serials handed out before the flight do not count

  auto listed = [] {
    std::vector<Task*> out;
    for (int k = 0; k < TaskLists.count; ++k) {
      Task* t = TaskLists.list[0][k];
      if (t->priority != -1 && t->id >= 0 && (t->listMask & 2)) out.push_back(t);
    }
    return out;
  };
  Task* play = TaskCreate(root, &PlayStart, 100, int32_t(0xC0000000));
  std::vector<Task*> objects = listed();
  ASSERT_EQ(objects.size(), 19u);  // the demo list's objects, the AWACS on its orbit last
  for (size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(objects[i]->defSerial, int32_t(i)) << objects[i]->taskDef->name;
    EXPECT_EQ(objects[i]->parent, WorldRootTask());
  }
  EXPECT_STREQ(objects[0]->taskDef->name, "STARTPOINTR");
  // The player stands on the runway start point.
  Task* player = TaskFindPlayer(0);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->position.x, objects[0]->position.x);
  int32_t clock = SessionGetPlayTick();
  EXPECT_GE(clock, 8 * 60 * 1800);
  EXPECT_LE(clock, ((2 * 24 + 17) * 60 + 59) * 1800);

  // A restart that keeps the world: the play task is made again, no list is read.
  Task* world0 = WorldRootTask();
  play->destroy = nullptr;  // leave the world as it is
  delete static_cast<PlayData*>(play->data);
  play->data = nullptr;
  TaskEnd(play);
  PlayReset();
  TaskCreate(root, &PlayStart, 100, int32_t(0xC0000000));
  EXPECT_EQ(WorldRootTask(), world0);
  EXPECT_EQ(listed().size(), 19u);

  TaskEnd(root);
  TaskPoolInit();
  TaskDefsReset();
  WaypointsReset();
  WorldRelease();
  ModelCacheReset();
  TexInit();
  GameSetHooks(nullptr);
  WorldSetHooks(nullptr);
  SessionSetForTests(nullptr);
  fs::current_path(old);
  fs::remove_all(dir);
}
