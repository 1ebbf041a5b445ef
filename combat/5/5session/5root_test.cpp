/*
 * Starts the root task on a simulated clock in a scratch directory, runs a few frames, ends it and
 * starts it again to see that the saved session is read back. The fixture writes the small
 * scrambled files that start-up reads and resets shared module state before and after each test.
 * The sound test needs no root task: it calls SoundOptionsFor on a local session.
 */
#include "5session/5root.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "0flp/0flp.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "0win/0win.h"
#include "1tex/1tex.h"
#include "2world/2world.h"
#include "5message/5message.h"
#include "5session/5session.h"
#include "platform/display.h"
#include "platform/internal.h"

namespace fs = std::filesystem;

namespace {

uint32_t g_now = 0;
uint32_t Now() { return g_now; }
// Sleeping just moves the clock on, so a wait costs no real time.
void Sleep(uint32_t ms) { g_now += ms; }

void WriteFlp(const fs::path& p, std::string text) {
  fs::create_directories(p.parent_path());
  // Scrambles in place, which is why the text comes in by value: the caller's string stays
  // readable.
  FlpXor(text.data(), text.size());
  std::ofstream(p, std::ios::binary) << text;
}

class ZfkRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ZFK_DISC");
    platform::internal::ResetForTests();
    dir_ = fs::temp_directory_path() / ("zfk_root_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    old_ = fs::current_path();
    fs::create_directories(dir_);
    // SESSION.FLP is written to and looked for in the working directory, so the test must not run
    // in the real one.
    fs::current_path(dir_);
    WriteFlp(dir_ / "MISC" / "PHRASE.FLP",
             "DefinePhrase(\"C_DESTROYED\", \"destroyed\", \"\");\r\n"
             "DefinePhrase(\" \", \" \", \"\");\r\n");
    WriteFlp(dir_ / "TEXT" / "ENGLISH" / "PLIB.FLP", "<SUNDAY> \"Sunday\"\r\n");
    WriteFlp(dir_ / "MISC" / "PTYPE.FLP", "// no plane types\r\n");
    PhraseReset();
    AppStateReset();
    g_now = 0;
    SchedSetClock(&Now, &Sleep);
    TaskPoolInit();
  }
  void TearDown() override {
    TaskPoolInit();
    SchedSetClock(nullptr, nullptr);
    VideoReset();
    PhraseReset();
    AppStateReset();
    // Step out of the scratch directory before deleting it.
    fs::current_path(old_);
    fs::remove_all(dir_);
    WorldSetHooks(nullptr);
    platform::internal::ResetForTests();
  }
  fs::path dir_, old_;
};

TEST_F(ZfkRoot, StartsRunsAndSavesTheSessionWhenItEnds) {
  g_now = 5000;  // loading took long: none of it is caught up
  Task* root = TaskCreate(nullptr, &GameRootInit, 2000, 0);
  ASSERT_EQ(GameRootTask(), root);
  ASSERT_NE(SessionGet(), nullptr);
  EXPECT_EQ(root->data, SessionGet());
  EXPECT_EQ(SessionGet()->nSessionID, 1);
  EXPECT_EQ(SessionGet()->gameMode, 0);
  EXPECT_EQ(PhraseCount(), 2);
  EXPECT_NE(SessionGet()->phraseLibrary, nullptr);
  // No task definitions hook is installed, so no day has been defined since SessionDaysReset.
  EXPECT_STREQ(SessionGet()->days[0].name, "(Undefined)");
  EXPECT_TRUE(MenuTaskActive());
  EXPECT_EQ(VideoWidth(), 640);  // the front end's screen
  EXPECT_EQ(SchedTicksRun, 0);
  // The world's scene texture is registered as a texture block.
  ASSERT_NE(WorldGetHooks().textureFindOrAdd, nullptr);
  void* scene = WorldGetHooks().textureFindOrAdd("s3\\", "scene");
  // The lookup uses other letter case on purpose: both spellings must give the same block.
  EXPECT_EQ(scene, TexLookup("S3\\", "SCENE"));
  WorldGetHooks().textureUnref(scene);
  EXPECT_EQ(TexLookup("S3\\", "SCENE"), nullptr);

  uint64_t frames = platform::PresentedFrames();
  for (int i = 0; i < 3; ++i) TaskRunFrame();
  EXPECT_EQ(SchedTicksRun, 3);
  EXPECT_EQ(platform::PresentedFrames(), frames + 3);

  EXPECT_FALSE(fs::exists(dir_ / "SESSION.FLP"));
  TaskEnd(root);
  EXPECT_TRUE(fs::exists(dir_ / "SESSION.FLP"));
  EXPECT_EQ(SessionGet(), nullptr);
  EXPECT_EQ(GameRootTask(), nullptr);
  EXPECT_FALSE(MenuTaskActive());
  TaskRunFrame();
  EXPECT_TRUE(TaskPoolEmpty());

  // The next start reads it back and counts on.
  TaskPoolInit();
  PhraseReset();
  root = TaskCreate(nullptr, &GameRootInit, 2000, 0);
  // The first run saved 1, and loading adds one to the number it reads.
  EXPECT_EQ(SessionGet()->nSessionID, 2);
  TaskEnd(root);
}

// A pause mutes only while playGetTask returns a task; isMute mutes in either case.
TEST_F(ZfkRoot, SoundIsMutedOnlyAsTheOptionsSay) {
  Session s{};
  s.isSoundOn = 1;
  s.nMusicVolume = 77;
  s.isMute = 0;
  SchedSetPaused(true);
  TaskRunFrame();
  // Paused, but no play task: the menus keep their sound.
  EXPECT_EQ(SoundOptionsFor(&s, false).mute, 0);
  s.isMute = 1;
  EXPECT_EQ(SoundOptionsFor(&s, true).mute, 1);
  EXPECT_EQ(SoundOptionsFor(&s, false).musicVolume, 77);
}

}  // namespace
