/*
 * Checks that scenario object lists survive being read into tasks and written out again. The
 * fixture moves the process into a temporary directory, installs a session for scenario 3 and
 * creates a root task; the tests load list text under that root and then look at the built texts,
 * the task count or the files on disc. The last test does without the fixture and makes the same
 * round trip with the demo's own files. Working directory, session, task pool and definitions are
 * shared by the whole process, so each test must put them back.
 */
#include "5sol/5sol.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "1model/1model.h"
#include "1tex/1tex.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"
#include "5waypoint/5waypoint.h"

namespace fs = std::filesystem;

namespace {

// SOLCreateObject creates objects by these names, so every name used in the lists of the fixture's
// tests is defined here.
const char kDefs[] =
    "DefineTaskDef(\"HANGAR\", \"TASKTYPE_GROUND\", \"\", \"\", 0, \"Hangar\");"
    "DefineTaskDef(\"STARTPOINT\", \"TASKTYPE_STARTPOINT\", \"\", \"\", 0, \"\");"
    "DefineTaskDef(\"STARTPOINTMA\", \"TASKTYPE_STARTPOINTMA\", \"\", \"\", 0, \"\");"
    "DefineTaskDef(\"PLAYER\", \"TASKTYPE_PLAYER\", \"\", \"\", 0, \"\");"
    "DefineTaskDef(\"M29A\", \"TASKTYPE_MIG29\", \"\", \"\", 0, \"\");"
    "DefineTaskDef(\"T72\", \"TASKTYPE_T72\", \"\", \"\", 0, \"\");"
    "DefineTaskDef(\"LIGHTS\", \"TASKTYPE_LINE\", \"\", \"\", 0, \"\");";

// One object of every argument block, as the list writer writes them.
const char kList[] =
    "// MISSION OBJECT LIST\r\n\r\n// Start time\r\nnScenarioPlayTick = 54000;\r\n\r\n"
    "// Object list\r\n\r\n"
    "SOLCreateObject(\r\n\"HANGAR\",\r\n100,-201,\r\n0,16384, 0,\r\n-16384,0, 0,\r\n"
    "0,0, 16384,\r\n6,\r\n3,\r\n1\r\n);\r\n\r\n"
    "SOLCreateObject(\r\n\"STARTPOINTMA\",\r\n5,6,-7,\r\n16384,0,0,\r\n0,16384,0,\r\n"
    "0,0,16384,\r\n3,\r\n3,\r\n0\r\n);\r\n\r\n"
    "SOLCreateObject(\r\n\"PLAYER\",\r\n1000,2000,-3000,\r\n16384,0,0,\r\n0,16384,0,\r\n"
    "0,0,16384,\r\n3,\r\n-1\r\n);\r\n\r\n"
    "SOLCreateObject(\r\n\"M29A\",\r\n6,\r\n7,\r\n\"\",\r\n1500,\r\n0,-200\r\n);\r\n\r\n"
    "SOLCreateObject(\r\n\"T72\",\r\n8,\r\n7,\r\n\"\",\r\n250\r\n);\r\n\r\n"
    "SOLCreateObject(\r\n\"LIGHTS\",\r\n40,50,\r\n2,\r\n2,\r\n1,2,3,\r\n4,5,6,\r\n7,\r\n8,\r\n9,"
    "\r\n10,20,30,\r\n40,50,60,\r\n70,\r\n80,\r\n90 \r\n);\r\n\r\n";

class SolList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("zfk_sol_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
    SetSearchPath("");
    session_ = std::make_unique<Session>();
    // Mode 1 lets every object through; modes 2 and 3 would drop all but the start points.
    session_->gameMode = 1;
    session_->nCurrentScenario = 3;
    // Only the raw pointer is handed over. The fixture keeps ownership, so TearDown clears it
    // before the session is freed.
    SessionSetForTests(session_.get());
    TaskPoolInit();
    TaskDefsReset();
    // The size leaves out the literal's terminating zero.
    TaskDefsReadText("MISC\\OBJECT.FLP", kDefs, sizeof kDefs - 1);
    root_ = TaskCreate(nullptr, nullptr, 5000, 0);
  }
  void TearDown() override {
    TaskEnd(root_);  // the objects' destroy callbacks free their data
    TaskPoolInit();
    TaskDefsReset();
    WaypointsReset();
    SessionSetForTests(nullptr);
    // Leaves the directory before deleting it, so the process is not left in a working directory
    // that no longer exists.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  void Load(const std::string& text) {
    SolLoadText(root_, "S3\\SCENE.SOL", text.data(), text.size());
  }
  // Counts by the mark SOLCreateObject sets (mask 2 is bit 1), so the root, made by TaskCreate,
  // does not add to the number.
  int Listed() const {
    int n = 0;
    for (int k = 0; k < TaskLists.count; ++k) {
      const Task* t = TaskLists.list[0][k];
      if (t->priority != -1 && (t->listMask & 2)) ++n;
    }
    return n;
  }
  fs::path dir_, old_;
  std::unique_ptr<Session> session_;
  Task* root_ = nullptr;
};

}  // namespace

TEST_F(SolList, ReadAndWrittenBackByteForByte) {
  Load(kList);
  EXPECT_EQ(SessionGetPlayTick(), 54000);
  EXPECT_EQ(Listed(), 6);
  std::string icons, list;
  ASSERT_TRUE(SolBuildTexts(icons, list));
  // Equality holds only because kList already has the writer's exact line breaks and spacing, down
  // to the blank after the last 90.
  EXPECT_EQ(list, kList);
  // Cluster 3: the hangar (Enemy, 6) and the refuel point (Friendly); cluster 7: the
  // aircraft and the vehicle (highest side 8); cluster 2: the lights (side unset, so
  // Normal); the player has no cluster.
  EXPECT_EQ(icons,
            "// ICON LIST\r\n\r\n"
            "CreateIcon(\r\n2,\r\n\"Normal\",\r\n40, 50\r\n);\r\n\r\n"
            "CreateIcon(\r\n3,\r\n\"Enemy\",\r\n52, -97\r\n);\r\n\r\n"
            "CreateIcon(\r\n7,\r\n\"Primary\",\r\n0, 0\r\n);\r\n\r\n");
}

TEST_F(SolList, UnsetSidesBecomeNormalAndTheClockStaysUnset) {
  // The script works out 0-1 as -1, the unset side, which loading turns into 5. The x centre is
  // (100 + 201) / 2 = 150. No start time is given, so the clock keeps its -1.
  Load("SOLCreateObject(\"HANGAR\", 100, 0, 16384,0,0, 0,16384,0, 0,0,16384, 0-1, 3, 0);"
       "SOLCreateObject(\"HANGAR\", 201, 0, 16384,0,0, 0,16384,0, 0,0,16384, 0-1, 3, 0);");
  EXPECT_EQ(SessionGetPlayTick(), -1);
  std::string icons, list;
  ASSERT_TRUE(SolBuildTexts(icons, list));
  EXPECT_NE(icons.find("CreateIcon(\r\n3,\r\n\"Normal\",\r\n150, 0\r\n);"), std::string::npos)
      << icons;
}

TEST_F(SolList, QuickStartCreatesOnlyTheStartPoints) {
  // The installed session is this same object, so the new mode applies to the loads that follow.
  session_->gameMode = 3;
  Load(kList);
  // Of the seven statements in both loads five are skipped. STARTPOINTMA comes after a skipped
  // HANGAR, so it is found only if the skip ends at the right bracket.
  Load("SOLCreateObject(\"STARTPOINT\", 1, 2, 16384,0,0, 0,16384,0, 0,0,16384, 3, 1, 0);");
  EXPECT_EQ(Listed(), 2);  // STARTPOINTMA and STARTPOINT
}

TEST_F(SolList, SavesBothFilesInTheScenarioDirectory) {
  Load(kList);
  fs::create_directories(dir_ / "S3");
  SolSave("0", 0);
  // Binary mode keeps the "\r\n" pairs as they are on disc for the comparison.
  std::ifstream in(dir_ / "S3" / "0.SOL", std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(saved, kList);
  EXPECT_TRUE(fs::exists(dir_ / "S3" / "0.ICO"));
}

TEST_F(SolList, ListLongerThanItsRoomIsRefused) {
  // Twelve light lines of 1000 segments each write more than 500,000 bytes.
  std::string segments;
  // One segment is 57 characters, so 12 lines of 1000 make 684,000 characters even before the
  // writer adds its line breaks.
  for (int i = 0; i < 1000; ++i) segments += ",-1000000,-1000000,-1000000,1000000,1000000,1000000,1,8,1";
  std::string text;
  for (int i = 0; i < 12; ++i) text += "SOLCreateObject(\"LIGHTS\", 0, 0, 2, 1000" + segments + ");";
  Load(text);
  std::string icons, list;
  EXPECT_FALSE(SolBuildTexts(icons, list));
  fs::create_directories(dir_ / "S3");
  // With this in place a fatal error arrives as a FatalCaught exception, which also leaves SolSave
  // before its first write.
  FatalCatcher catcher;
  try {
    SolSave("0", 0);
    FAIL() << "an over-long list was written";
  } catch (const FatalCaught& f) {
    EXPECT_NE(f.message.find("S3\\0.SOL"), std::string::npos) << f.message;
  }
  EXPECT_FALSE(fs::exists(dir_ / "S3" / "0.SOL"));
}

// The demo's scenario 3: its list read with the demo's definitions and routes
// and saved again gives the same list and icon list, byte for byte.
TEST(SolDemo, ScenarioThreeSavesAsShipped) {
  fs::path demo = QM_DEMO_DIR;
  ASSERT_TRUE(fs::exists(demo / "S3" / "SCENE.SOL")) << "build the demo data first";
  fs::path dir = fs::temp_directory_path() / ("zfk_sol_demo_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "S3");
  fs::create_directories(dir / "MISC");
  fs::create_directories(dir / "FIXED");
  for (const char* f : {"MISC/OBJECT.FLP", "S3/LOOP.WPT", "S3/FIELD.WPT", "S3/FAR.WPT", "S3/SOUTH.WPT",
                        "S3/SCENE.SOL", "S3/SCENE.ICO", "S3/TEXTURE.PBM", "FIXED/TEXTURE.PBM"})
    fs::copy_file(demo / f, dir / f);
  // The objects load the models their definitions name.
  for (const char* d : {"PBT", "PBO", "CB"}) fs::copy(demo / d, dir / d, fs::copy_options::recursive);
  // Textures and the model cache are set up before SolLoad, because creating the objects loads
  // their models.
  TexInit();
  ModelCacheInit();
  fs::path old = fs::current_path();
  fs::current_path(dir);
  SetSearchPath("");
  auto session = std::make_unique<Session>();
  session->gameMode = 1;
  session->nCurrentScenario = 3;
  SessionSetForTests(session.get());
  // SolLoad and SolSave build their directory from the session's scenario number, so this path has
  // to name the same scenario.
  SetScenarioDir("S3\\");
  TaskPoolInit();
  TaskDefsReset();
  TaskDefsLoad();
  Task* root = TaskCreate(nullptr, nullptr, 5000, 0);
  SolLoad(root, "SCENE");
  // A name of its own keeps the save from replacing the SCENE files it was read from.
  SolSave("SAVED", 1);
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  EXPECT_EQ(read(dir / "S3" / "SAVED.SOL"), read(demo / "S3" / "SCENE.SOL"));
  EXPECT_EQ(read(dir / "S3" / "SAVED.ICO"), read(demo / "S3" / "SCENE.ICO"));
  // The tasks go first, while the model cache they took their models from still exists.
  TaskEnd(root);
  TaskPoolInit();
  TaskDefsReset();
  WaypointsReset();
  ModelCacheReset();
  TexInit();
  SessionSetForTests(nullptr);
  fs::current_path(old);
  fs::remove_all(dir);
}
