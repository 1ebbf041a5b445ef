/*
 * Tests the installed handlers by creating tasks from a small definition list and inspecting the
 * resulting aircraft. The fixture installs the types, sets a session in game mode 1 and works in a
 * temporary copy of the demo files. Tests adjust the pilot record or the game mode before creating
 * a task, because creation reads both at that moment. Pool, definitions, session and tick are
 * global, so they are reset around each test.
 */
#include "5playcb/5playcb.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "5planetype/5planetype_testing.h"

#include "0active/0active.h"
#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "0script/0script.h"
#include "0task/0task.h"
#include "5plane/5plane.h"
#include "5play/5play.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace {

// The placeholder models X and XS let a test see that creation has rewritten the definition.
const char kDefs[] =
    "DefineTaskDef(\"PLAYER\", \"TASKTYPE_PLAYER\", \"X\", \"XS\", 0, \"\");"
    "DefineTaskDef(\"MULTIPLAYER\", \"TASKTYPE_MULTIPLAYER\", \"X\", \"XS\", 0, \"\");"
    "DefineTaskDef(\"STARTPOINTMA\", \"TASKTYPE_STARTPOINTMA\", \"\", \"\", 0, \"\");"
    "DefineTaskDef(\"A50A\", \"TASKTYPE_X32\", \"\", \"\", 0, \"\");";

class PlayerTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadPlaneTypes();
    PlayerTaskTypesInstall();
    session_ = std::make_unique<Session>();
    SessionDefaults(session_.get());
    session_->gameMode = 1;
    // The fixture keeps ownership; the global session is only a pointer to this object and is
    // cleared in TearDown before the object is destroyed.
    SessionSetForTests(session_.get());
    TaskPoolInit();
    ActiveReset();
    PlaneReset();
    PlayReset();
    TaskDefsReset();
    // The size leaves out the literal's closing zero byte.
    TaskDefsReadText("MISC\\OBJECT.FLP", kDefs, sizeof kDefs - 1);
    DefineDemoWeapons();
    SchedGameTicks = 0;
    root_ = TaskCreate(nullptr, nullptr, 5000, 0);
    // The plane types' models come from the demo set.
    dir_ = std::filesystem::temp_directory_path() / ("zfk_playcb_" + std::to_string(getpid()));
    // A directory left by an earlier run with the same process id would otherwise mix with the
    // fresh copy.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    for (const char* f : {"PBT", "PBO", "CB"})
      std::filesystem::copy(std::filesystem::path(QM_DEMO_DIR) / f, dir_ / f,
                            std::filesystem::copy_options::recursive);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    SetSearchPath("");
  }
  void TearDown() override {
    // The tasks end while the pool, definitions and session they may use are still in place.
    TaskEnd(root_);
    // The working directory has to be left before it can be removed reliably.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    TaskPoolInit();
    ActiveReset();
    TaskDefsReset();
    SessionSetForTests(nullptr);
    SchedGameTicks = 0;
  }
  PlayerRecord& Pilot() { return *SessionCurrentPlayer(); }
  std::unique_ptr<Session> session_;
  Task* root_ = nullptr;
  std::filesystem::path dir_, old_;
};

// Making the player's aircraft, which must end the program.
FatalCaught PlayerFatal(Task* parent) {
  // While this object lives, a fatal error arrives as a FatalCaught exception, so the test can go
  // on and read the message.
  FatalCatcher catcher;
  try {
    TaskCreateFromDef(parent, "PLAYER");
  } catch (const FatalCaught& e) {
    return e;
  }
  // Reached only when creation returned normally, which the caller must see as a failure.
  ADD_FAILURE() << "no fatal error";
  return {};
}

}  // namespace

TEST_F(PlayerTypes, RowsOfTheTable) {
  EXPECT_EQ(TaskTypeFind("TASKTYPE_PLAYER")->Create, &PlayerTaskCreate);
  EXPECT_EQ(TaskTypeFind("TASKTYPE_PLAYER")->Save, &PlayerSave);
  EXPECT_EQ(TaskTypeFind("TASKTYPE_EJECTED_PLANE")->Save, nullptr);
  EXPECT_EQ(TaskTypeFind("TASKTYPE_EJECTED_PLANE")->Load, &PlayerLoad);
  EXPECT_EQ(TaskTypeFind("TASKTYPE_MULTIPLAYER")->Create, &MultiplayerCreate);
  EXPECT_EQ(TaskTypeFind("TASKTYPE_MULTIPLAYER")->Load, nullptr);
  EXPECT_EQ(TaskTypeFind("TASKTYPE_EJECTMAN")->Advance, nullptr);
  EXPECT_EQ(TaskTypeFind("TASKTYPE_X32")->Advance, &PlaneAdvance);
  EXPECT_EQ(TaskTypeFind("TASKTYPE_X32")->Save, &PlaneSave);
  // An SU27's replica is built as an SU35.
  EXPECT_EQ(TaskTypeFind("TASKTYPE_SU27")->CreateReplica,
            TaskTypeFind("TASKTYPE_SU35")->CreateReplica);
  // Only the replica handler is shared; each type still creates its own plane.
  EXPECT_NE(TaskTypeFind("TASKTYPE_SU27")->Create, TaskTypeFind("TASKTYPE_SU35")->Create);
  EXPECT_STREQ(AircraftTypePlaneName("TASKTYPE_SU27", true), "SU35");
  EXPECT_STREQ(AircraftTypePlaneName("TASKTYPE_SU27", false), "SU27");
  EXPECT_EQ(AircraftTypePlaneName("TASKTYPE_T72", false), nullptr);
}

TEST_F(PlayerTypes, ThePlayersAircraftInAScenario) {
  Pilot().plane = 0;
  Pilot().antiCrash = 0;
  Pilot().dss = 1;
  Task* t = TaskCreateFromDef(root_, "PLAYER");
  const AircraftData* d = PlaneData(t);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(TaskDefFind("PLAYER")->modelName, "X32A");
  EXPECT_STREQ(TaskDefFind("PLAYER")->shadowModelName, "X32S");
  EXPECT_STREQ(d->planeType->name, "X32");
  EXPECT_EQ(d->hasCockpit, 1);
  EXPECT_EQ(t->player, 0);
  EXPECT_EQ(d->controls.controller, 1);
  EXPECT_EQ(d->controls.dssFlag, 1);
  EXPECT_EQ(d->antiCrash, 0);
  // The fixture's game mode 1 is the one in which the radar starts inactive.
  EXPECT_EQ(d->radar.active, 0);
  EXPECT_EQ(d->throttle, 0.0);
  EXPECT_EQ(d->throttleCommand, 0.0);
  EXPECT_EQ(d->gearCommand + d->gearNose + d->gearLeft + d->gearRight, 4.0);
  EXPECT_DOUBLE_EQ(VecLength(t->velocity), 0.0);
  // Level, nose along the world's y.
  EXPECT_NEAR(t->orientation.m[1][2], -1.0, 1e-12);
  EXPECT_EQ(ActiveBoxCount(), 1);
  EXPECT_EQ(t->activeBox.radius, 1000000.0);
  // Ending the task must also take its box off the active list, as the next count shows.
  TaskEnd(t);
  EXPECT_EQ(ActiveBoxCount(), 0);
  // The pilot record keeps the aids for the next flight.
  EXPECT_EQ(Pilot().antiCrash, 0);
  EXPECT_EQ(Pilot().dss, 1);
}

TEST_F(PlayerTypes, TheEjectedPilotsModelDependsOnTheTick) {
  Pilot().plane = 13;
  // The task can end at once: the model name under test lives in the definition, which outlasts
  // it.
  TaskEnd(TaskCreateFromDef(root_, "PLAYER"));
  EXPECT_STREQ(TaskDefFind("PLAYER")->modelName, "MA1A");
  EXPECT_STREQ(TaskDefFind("PLAYER")->shadowModelName, "");
  SchedGameTicks = 5;
  TaskEnd(TaskCreateFromDef(root_, "PLAYER"));
  EXPECT_STREQ(TaskDefFind("PLAYER")->modelName, "MA0A");
}

TEST_F(PlayerTypes, BadPlaneTypeAndMissingDefinitionAreFatal) {
  // The first index past the table and the last one before it.
  for (int32_t plane : {17, -1}) {
    Pilot().plane = plane;
    const FatalCaught f = PlayerFatal(root_);
    EXPECT_NE(f.message.find("Illegal player plane type"), std::string::npos) << f.message;
  }
  Pilot().plane = 0;
  // A quick start rewrites MULTIPLAYER, which this list lacks.
  const char defs[] = "DefineTaskDef(\"PLAYER\", \"TASKTYPE_PLAYER\", \"X\", \"XS\", 0, \"\");";
  TaskDefsReset();
  TaskDefsReadText("MISC\\OBJECT.FLP", defs, sizeof defs - 1);
  // Mode 3 makes the code look for MULTIPLAYER even though the task is created from PLAYER, so the
  // search runs through the list without a match.
  session_->gameMode = 3;
  const FatalCaught f = PlayerFatal(root_);
  EXPECT_NE(f.message.find("Unable to change taskdef's model and shadow"), std::string::npos)
      << f.message;
  EXPECT_NE(f.message.find("OBJECT.FLP"), std::string::npos) << f.message;
}

TEST_F(PlayerTypes, NetworkPlayersSpawnOnARingFlyingOutward) {
  session_->gameMode = 3;
  Pilot().plane = 0;  // the X-32's row (a new pilot has the X-35's)
  Task* refuel = TaskCreateFromDef(root_, "STARTPOINTMA");
  refuel->position = Vec{1000000, 2000000, -150000};
  // The angle is computed anew for each aircraft, so the checks hold for the ring and not for one
  // fixed spot.
  for (int i = 0; i < 2; ++i) {
    Task* t = TaskCreateFromDef(root_, "MULTIPLAYER");
    const AircraftData* d = PlaneData(t);
    Vec offset;
    VecSub(offset, t->position, refuel->position);
    EXPECT_NEAR(VecLength(offset), 75000.0, 1e-6);
    EXPECT_DOUBLE_EQ(offset.z, 0.0);
    EXPECT_NEAR(VecLength(t->velocity), 462.962962962963, 1e-9);
    // The dot product over both lengths is the cosine of the angle between them; 1 means the
    // aircraft flies straight away from the centre.
    EXPECT_NEAR(VecDot(t->velocity, offset) / (VecLength(offset) * VecLength(t->velocity)), 1.0,
                1e-12);
    EXPECT_EQ(t->side, 3);
    EXPECT_EQ(d->gearCommand, 0.0);
    EXPECT_EQ(d->throttle, 0.9);
    EXPECT_EQ(d->radar.active, 1);
    EXPECT_STREQ(TaskDefFind("MULTIPLAYER")->modelName, "X32A");
    TaskEnd(t);
  }
}

TEST_F(PlayerTypes, QuickStartOpponentFliesARouteRoundThePlayer) {
  session_->gameMode = 3;
  Task* refuel = TaskCreateFromDef(root_, "STARTPOINTMA");
  refuel->position = Vec{0, 0, -150000};
  Task* player = TaskCreateFromDef(root_, "MULTIPLAYER");
  Task* play = TaskCreate(root_, nullptr, 5000, 0);
  PlayData data{};
  play->data = &data;
  Task* opponent = nullptr;
  // The increment still runs after the tick that finds the opponent: found at 160, the counter
  // ends at 161, hence the subtraction below. The assertion before it rules out a loop that ran
  // out with nothing found.
  for (SchedGameTicks = 0; SchedGameTicks <= 160 && !opponent; ++SchedGameTicks) {
    PlayQuickStartTick(play);
    for (int k = 0; k < TaskLists.count; ++k) {
      Task* t = TaskLists.list[0][k];
      // The opponent is recognised as a live task whose parent is the play task.
      if (t->priority != -1 && t->parent == play) opponent = t;
    }
  }
  ASSERT_NE(opponent, nullptr);
  EXPECT_EQ(SchedGameTicks - 1, 160);
  const AircraftData* d = PlaneData(opponent);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(opponent->side, 6);
  EXPECT_LE(VecDistance(opponent->position, player->position), 500000.0);
  // Height is negative z, so this asks for at least 50000 units above zero.
  EXPECT_LE(opponent->position.z, -50000.0);
  EXPECT_STREQ(d->route.name, "QUICKSTART");
  EXPECT_EQ(d->route.count, 2);
  EXPECT_EQ(d->route.current, 1);
  EXPECT_EQ(d->route.waypoints[0].x, int32_t(player->position.x) + 10000);
  EXPECT_EQ(d->route.waypoints[1].x, int32_t(player->position.x) - 10000);
  // The two waypoints lie 10000 to either side of the player in x, which makes the leg 20000 long.
  EXPECT_EQ(d->route.waypoints[1].distance, 20000);
  // The player's own aircraft has controller 1.
  EXPECT_EQ(d->controls.controller, 2);
  EXPECT_EQ(d->gearCommand + d->gearNose, 0.0);
  // The play task outlives this function's local data and is ended later in TearDown, so the
  // pointer must be dropped first.
  play->data = nullptr;
}

TEST_F(PlayerTypes, SaveAndLoadKeepTheOrientationWithinOneIn16384) {
  Pilot().plane = 0;
  Task* t = TaskCreateFromDef(root_, "PLAYER");
  MatFromAngles(t->orientation, 0.3, -1.1, 2.2);
  // The fractions show the rounding: -3200000.4 is saved as -3200000 and 12.6 as 13.
  t->position = Vec{-3200000.4, 12.6, -4150};
  t->side = 3;
  // A negative cluster has to survive the trip through text.
  t->cluster = -1;
  std::string text;
  PlayerSave(t, text);
  Task* copy = TaskCreateFromDef(root_, "PLAYER");
  Script* s = ScriptOpenText("S3\\SCENE.SOL", 10, text.data(), text.size());
  // PlayerLoad moves this cursor through the script's own text, so the script is closed only after
  // loading.
  const char* cursor = s->text.c_str();
  PlayerLoad(copy, s, cursor);
  ScriptClose(s);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(copy->orientation.m[r][k], t->orientation.m[r][k], 1.0 / 16384) << r << k;
  EXPECT_EQ(copy->position.x, -3200000.0);
  EXPECT_EQ(copy->position.y, 13.0);
  EXPECT_EQ(copy->side, 3);
  EXPECT_EQ(copy->cluster, -1);
  // The first line is exactly 20 characters long, counting the line end; the side and cluster
  // lines below make up the last 8.
  EXPECT_EQ(text.substr(0, 20), "-3200000,13,-4150,\r\n");
  EXPECT_EQ(text.substr(text.size() - 8), "3,\r\n-1\r\n");
}
