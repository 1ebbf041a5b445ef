/*
 * Checks the cluster table, map labels, day order, clock skips and mission log through small
 * scripts written to disk and read back by the real loaders. Each test runs in its own scratch
 * directory with a fresh session, no hooks and an empty log, because the module keeps its state
 * outside the test objects. Expected times are in clock ticks: 1800 to a minute, 108000 to an
 * hour, 2592000 to a day.
 */
#include "5menu/5cluster.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "2world/2world_testing.h"
#include "5mapbounds/5mapbounds.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace fs = std::filesystem;

namespace {

class Clusters : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes that run side by side out of each other's
    // files; a leftover directory of the same name is removed before use.
    dir_ = fs::temp_directory_path() / ("zfk_cluster_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "S0");
    old_ = fs::current_path();
    // The loaders are given the relative path "S0\", so the scratch directory must be the current
    // one before anything is loaded.
    fs::current_path(dir_);
    SetSearchPath("");
    session_ = std::make_unique<Session>();
    SessionDefaults(session_.get());
    SessionSetForTests(session_.get());
    ClusterSetHooks(nullptr);
    MissionLogClear();
  }
  void TearDown() override {
    // The session is withdrawn here because session_ is destroyed with the fixture, after
    // TearDown, and the global pointer would otherwise dangle.
    SessionSetForTests(nullptr);
    ClusterSetHooks(nullptr);
    // Step out of the scratch directory before it is deleted.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // loader opens the file.
  void Write(const char* name, const std::string& text) { std::ofstream(dir_ / "S0" / name) << text; }
  // Icons, then the cluster file, as every screen that shows them reads them.
  void Load(const std::string& icons, const std::string& clusters) {
    Write("SCENE.ICO", icons);
    Write("CLUSTER.DSC", clusters);
    // IconLoad resets the table, so reading the clusters first would lose them.
    IconLoad("S0\\");
    ClusterLoad("S0\\");
  }
  fs::path dir_, old_;
  std::unique_ptr<Session> session_;
};

// Thresholds are all 1. The minutes count from 06:00 of the first day, so 120 means 08:00.
std::string Cluster(int number, const char* kind, const char* side, int minutes) {
  return "DefineCluster(" + std::to_string(number) + ", " + kind + ", " + side + ", 1, 1, 1, 1, " +
         std::to_string(minutes) + ", \"Name\", \"Text\");\n";
}

TEST_F(Clusters, FilesFillTheTableAndSkipNumbersOutsideIt) {
  Load("CreateIcon(0, \"Friendly\", 100, 200);\nCreateIcon(1, \"primary\", 300, 400);\n"
       "CreateIcon(2, \"Bogus\", 5, 6);\nCreateIcon(-1, \"Enemy\", 1, 1);\nCreateIcon(100, \"Enemy\", 1, 1);\n",
       Cluster(0, "CLUSTER_AIRFIELD", "CLUSTER_FRIENDLY", 0) + Cluster(1, "CLUSTER_FACTORY", "CLUSTER_ENEMY", 120) +
           Cluster(2, "CLUSTER_TRUCK", "CLUSTER_ENEMY", 0) + Cluster(-3, "CLUSTER_TANK", "CLUSTER_ENEMY", 5) +
           Cluster(150, "CLUSTER_TANK", "CLUSTER_ENEMY", 5) + "DefineCluster(3, 0, 4, 1, 1, 1, 1, 0, \"A\", \"B\");\n");
  // Icons 0, 1 and 2 count, the one with the unknown side included; -1 and 100 do not.
  EXPECT_EQ(IconCount(), 3);
  const ClusterRecord* home = ClusterGet(0);
  EXPECT_EQ(home->iconSide, 3);
  EXPECT_EQ(home->iconX, 100);
  EXPECT_EQ(home->iconZ, 200);
  EXPECT_EQ(home->kind, CLUSTER_AIRFIELD);
  EXPECT_EQ(home->activationTick, 648000);  // 06:00 of the first day
  EXPECT_EQ(ClusterGet(1)->iconSide, 8);     // any case matches
  // 120 minutes after 06:00 is minute 480 of the day, or tick 864000.
  EXPECT_EQ(ClusterGet(1)->activationTick, (120 + 360) * 1800);
  EXPECT_EQ(ClusterGet(2)->iconSide, -1);  // no such side: never defined
  EXPECT_FALSE(ClusterDefined(2));
  // Cluster 3 has no icon: its record is filled but stays undefined.
  EXPECT_EQ(ClusterGet(3)->kind, 0);
  EXPECT_FALSE(ClusterDefined(3));
  // The records a negative or too large number would reach are untouched,
  // and so are the markers.
  for (int i = 4; i < kClusterRecords; ++i) {
    EXPECT_EQ(ClusterGet(i)->kind, -1) << i;
    EXPECT_EQ(ClusterGet(i)->number, -1) << i;
  }
  EXPECT_EQ(ClusterGet(-3), nullptr);
  EXPECT_EQ(ClusterGet(200), nullptr);
}

TEST_F(Clusters, AnEnemyAirfieldWithNoEnemyNearHasBeenTaken) {
  // Statics, because a lambda converted to a plain function pointer cannot capture locals.
  static double askedX, askedY;
  static bool enemy;
  static const ClusterHooks hooks{[](double x, double y) {
                                    askedX = x;
                                    askedY = y;
                                    return enemy;
                                  },
                                  nullptr};
  ClusterSetHooks(&hooks);
  for (bool near : {false, true}) {
    enemy = near;
    Load("CreateIcon(5, \"Enemy\", 7000, -9000);\n", Cluster(5, "CLUSTER_AIRFIELD", "CLUSTER_ENEMY", 0));
    EXPECT_EQ(askedX, 7000.0);
    EXPECT_EQ(askedY, -9000.0);
    // With no enemy near, the airfield changes hands: its side becomes friendly and its icon goes
    // from 6 (Enemy) to 3 (Friendly). The hook is asked at the icon's position, 7000, -9000.
    EXPECT_EQ(ClusterGet(5)->side, near ? CLUSTER_ENEMY : CLUSTER_FRIENDLY) << near;
    EXPECT_EQ(ClusterGet(5)->iconSide, near ? 6 : 3) << near;
  }
}

TEST_F(Clusters, LabelsBeyondFiftyAndEmptyLabelsAreDropped) {
  // The empty label comes first, so L0 at index 0 shows that it took no slot. Of the 52 that
  // follow, L50 and L51 are dropped.
  std::string text = "DefineMapName(\"\", 1, 2);\n";
  for (int i = 0; i < 52; ++i) text += "DefineMapName(\"L" + std::to_string(i) + "\", " + std::to_string(i) + ", 9);\n";
  Load("", text);
  ASSERT_EQ(MapLabelCount(), 50);
  EXPECT_STREQ(MapLabelGet(0)->text, "L0");
  EXPECT_EQ(MapLabelGet(49)->x, 49);
  EXPECT_EQ(MapLabelGet(49)->y, 9);
  EXPECT_EQ(MapLabelGet(50), nullptr);
}

TEST_F(Clusters, ADayOrderOutsideTheThreeDaysNamesTheFile) {
  // With the catcher in place, the loader's fatal error arrives as a FatalCaught exception that
  // the test can examine.
  FatalCatcher catcher;
  Write("SCENE.ICO", "");
  Write("CLUSTER.DSC", "DefineDayOrder(0, 1, 7, 0, 0);\n");
  IconLoad("S0\\");
  try {
    ClusterLoad("S0\\");
    FAIL() << "a day order of 7 was taken";
  } catch (const FatalCaught& f) {
    EXPECT_NE(f.message.find("Day order index out of range"), std::string::npos) << f.message;
    EXPECT_NE(f.message.find("CLUSTER.DSC"), std::string::npos) << f.message;
  }
}

TEST_F(Clusters, TimeSkipsRoundToTheHourAndStopAtTheDeadline) {
  Write("SCENE.ICO", "");
  Write("CLUSTER.DSC", "");
  struct Case {
    int32_t day, hour, minute, skipMinutes, round, mode;
    int32_t advanced;  // minutes; -1 deadline
  };
  // Rounding goes to the nearest hour after the skip: 10:40 plus 60 minutes is 11:40, rounded up
  // to 12:00, so 80 minutes pass; 10:20 gives 11:20, rounded down to 11:00, so 40 pass. Day index
  // 4 is the fifth day, where 20:00 plus 480 minutes runs past the end and raises the flag. Mode 1
  // ignores the choice and adds an hour.
  const Case cases[] = {
      {0, 10, 40, 60, 1, 0, 80},  {0, 10, 20, 60, 1, 0, 40},  {0, 10, 40, 60, 0, 0, 60},
      {0, 10, 0, 120, 1, 0, 120}, {4, 20, 0, 480, 1, 0, -1},  {4, 20, 0, 180, 1, 0, 180},
      {0, 9, 15, 0, 0, 1, 60},    {4, 23, 30, 0, 0, 1, -1},
  };
  for (const Case& c : cases) {
    const int32_t start = c.day * 2592000 + c.hour * 108000 + c.minute * 1800;
    SessionSetPlayTick(start);
    // The flag and the total time outlive a case, so both are cleared for the checks below to see
    // only this advance.
    DeadlineFlag() = 0;
    SessionCurrentStats()->totalTime = 0;
    TimeskipSetChoice(c.skipMinutes, c.round);
    ScenarioTimeAdvance(c.mode);
    if (c.advanced < 0) {
      EXPECT_EQ(DeadlineFlag(), 1) << c.day << " " << c.hour;
      // The preparation hour still runs up to the end; a skip keeps the clock.
      if (c.mode == 0) {
        EXPECT_EQ(SessionGetPlayTick(), start);
      }
    } else {
      EXPECT_EQ(DeadlineFlag(), 0);
      EXPECT_EQ(SessionGetPlayTick() - start, c.advanced * 1800) << c.hour << ":" << c.minute;
      EXPECT_EQ(SessionCurrentStats()->totalTime, c.advanced * 1800);
    }
  }
  SessionSetPlayTick(4 * 2592000 + 7 * 108000 + 5 * 1800);
  ScenarioDayLabelUpdate();
  EXPECT_STREQ(ScenarioDayLabel(), "Day 5 - 07:05");
}

TEST_F(Clusters, MissionLogMarkersGiveTheTimeOfDayAndWhatHappened) {
  // Log entries hold map positions, so a world and its map bounds must exist before MissionLogAdd
  // is called.
  LoadFlatWorld();
  MapBoundsCompute();
  TaskDef def{};
  std::snprintf(def.displayName, sizeof def.displayName, "%s", "Depot");
  struct Case {
    int32_t kind, tick;
    const char* text;
  };
  // Only the time of day is shown: tick 5400000 is two days (5184000) and 216000 more, hence
  // 02:00. Kind 2 has no space after "Time:".
  const Case cases[] = {
      {5, 2322000, "Time: 21:30\nDepot destroyed"},
      {5, 5400000, "Time: 02:00\nDepot destroyed"},
      {2, 2322000, "Time:21:30\nPlayer plane destroyed mid-air"},
      {1, 0, "Time: 00:00\nPlayer plane destroyed upon ground impact"},
      {3, 1800, "Time: 00:01\nWingman plane destroyed"},
      {4, 108000, "Time: 01:00\nSplash one Depot"},
      {6, 0, "Time: 00:00\nDepot wiped from convoy"},
      {7, 0, "Time: 00:00\nDepot out of operation"},
  };
  for (const Case& c : cases) {
    char text[100];
    MissionLogMarkerText(text, sizeof text, MissionLogEntry{c.kind, 0, 0, c.tick, &def});
    EXPECT_STREQ(text, c.text);
  }
  // Samples give no markers; 150 events fill records 100 to 199 only.
  ClusterReset();
  SessionSetPlayTick(2322000);
  for (int i = 0; i < 10; ++i) MissionLogAdd(0, &def, 1000.0 * i, 0.0);
  EXPECT_EQ(MissionLogMarkersBuild(), 0);
  for (int i = 0; i < 150; ++i) MissionLogAdd(5, &def, 0.0, 0.0);
  EXPECT_EQ(MissionLogMarkersBuild(), 100);
  for (int i = 0; i < kClusterMax; ++i) EXPECT_EQ(ClusterGet(i)->kind, -1) << i;
  for (int i = kClusterMarkerFirst; i < kClusterRecords; ++i) {
    const ClusterRecord* r = ClusterGet(i);
    EXPECT_EQ(r->kind, CLUSTER_EXPLOSION);
    EXPECT_EQ(r->side, 5);
    EXPECT_EQ(r->iconSide, 8);
    EXPECT_EQ(r->shown, 1);
    EXPECT_STREQ(r->description, "Time: 21:30\nDepot destroyed");
  }
  // The middle of the world is the middle of the map.
  int32_t mx, my;
  MapFromWorld(&mx, &my, 0, 0);
  EXPECT_EQ(ClusterGet(100)->mapX, mx);
  // A full log takes no more.
  while (MissionLogCount() < kMissionLogMax) MissionLogAdd(0, &def, 0.0, 0.0);
  // The log is full of samples now, so this event must be dropped; the last entry still being a
  // sample shows that nothing was overwritten.
  MissionLogAdd(5, &def, 0.0, 0.0);
  EXPECT_EQ(MissionLogCount(), kMissionLogMax);
  EXPECT_EQ(MissionLogGet(kMissionLogMax - 1)->kind, 0);
  // Entries point to their definition, here a local variable, so the log is emptied while it still
  // exists.
  MissionLogClear();
  EXPECT_EQ(MissionLogCount(), 0);
}

}  // namespace
