/*
 * Runs the whole program through WinMain, and the activation handler by itself, in a scratch game
 * directory holding a small set of data files. The fixture gives the platform layer a registry
 * file, a clock step and a frame limit through environment variables, so a run ends with nobody
 * there to close the window. The tests then look at what is left behind: exit code, presented
 * frames, session file and registry policy.
 */
#include "5main/5main.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "0flp/0flp.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "0win/0win.h"
#include "5message/5message.h"
#include "5session/5root.h"
#include "5session/5session.h"
#include "platform/display.h"
#include "platform/internal.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

// The text is taken by value because FlpXor changes the buffer in place; the changed form is what
// reaches the file.
void WriteFlp(const fs::path& p, std::string text) {
  fs::create_directories(p.parent_path());
  FlpXor(text.data(), text.size());
  std::ofstream(p, std::ios::binary) << text;
}

class ZfkMain : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs that overlap out of each other's directory.
    dir_ = fs::temp_directory_path() / ("zfk_main_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
    unsetenv("ZFK_DISC");
    setenv("PLATFORM_REGISTRY_FILE", (dir_ / "registry.txt").c_str(), 1);
    setenv("PLATFORM_CLOCK_STEP_MS", "33", 1);
    setenv("PLATFORM_FRAME_LIMIT", "10", 1);
    platform::internal::ResetForTests();
    platform::RegCreateKey(platform::RegRoot::CurrentUser, kKey);
    // The tests expect to find this value again after WinMain, whether it stops at the command
    // line or runs to the end.
    platform::RegSetDword(platform::RegRoot::CurrentUser, kKey, "NoDriveTypeAutoRun", 0x91);
    WriteFlp(dir_ / "MISC" / "PHRASE.FLP", "DefinePhrase(\"C_X\", \"x\", \"\");");
    WriteFlp(dir_ / "TEXT" / "ENGLISH" / "PLIB.FLP", "");
    WriteFlp(dir_ / "MISC" / "PTYPE.FLP", "");
    WriteFlp(dir_ / "MISC" / "OBJECT.FLP", "");
    fs::copy(fs::path(QM_DEMO_DIR) / "MENU", dir_ / "MENU", fs::copy_options::recursive);
    PhraseReset();
    AppStateReset();
  }
  void TearDown() override {
    TaskPoolInit();
    VideoReset();
    PhraseReset();
    AppStateReset();
    unsetenv("PLATFORM_REGISTRY_FILE");
    unsetenv("PLATFORM_CLOCK_STEP_MS");
    unsetenv("PLATFORM_FRAME_LIMIT");
    // The working directory is left before it is deleted.
    fs::current_path(old_);
    fs::remove_all(dir_);
    platform::internal::ResetForTests();
  }
  // A missing value reads as 0, which differs from 0x91, so a deleted policy fails the tests as
  // surely as a changed one.
  uint32_t Policy() {
    return platform::RegGetDword(platform::RegRoot::CurrentUser, kKey, "NoDriveTypeAutoRun")
        .value_or(0);
  }
  fs::path dir_, old_;
};

TEST_F(ZfkMain, MalformedLobbySwitchEndsAtOnce) {
  // An array rather than a pointer to a literal, since WinMain upper-cases the line in place.
  char line[] = "/m 1 2 3";
  EXPECT_EQ(WinMain(nullptr, nullptr, line, 1), 1);
  EXPECT_EQ(GetMainWindow(), nullptr);
  EXPECT_EQ(platform::PresentedFrames(), 0u);
  EXPECT_FALSE(fs::exists(dir_ / "SESSION.FLP"));
  EXPECT_EQ(Policy(), 0x91u);
}

TEST_F(ZfkMain, RunsUntilTheWindowClosesAndSavesTheSession) {
  char line[] = "window";
  EXPECT_EQ(WinMain(nullptr, nullptr, line, 1), 0);
  EXPECT_FALSE(IsFullScreen());
  EXPECT_GE(platform::PresentedFrames(), 10u);
  EXPECT_TRUE(fs::exists(dir_ / "SESSION.FLP"));
  EXPECT_EQ(SessionGet(), nullptr);
  EXPECT_EQ(Policy(), 0x91u);
}

TEST_F(ZfkMain, BackgroundClosesTheScreenAndForegroundReopensTheMenuScreen) {
  ASSERT_TRUE(CreateMainWindow(nullptr, "ZFK", "GAME", false));
  TaskPoolInit();
  Task* root = TaskCreate(nullptr, &GameRootInit, 2000, 0);
  ASSERT_EQ(VideoWidth(), 640);
  AppActivate(true);  // the first activation touches nothing
  EXPECT_TRUE(AppIsActive());
  AppActivate(false);
  EXPECT_FALSE(AppIsActive());
  EXPECT_EQ(VideoWidth(), 0);  // the screen is closed
  VideoSetMode(0, 1, 0, 0, 0);
  AppActivate(true);  // the menus are shown: their 640 x 480 screen again
  EXPECT_EQ(VideoWidth(), 640);
  TaskEnd(root);
  MainWindowRelease();
}

}  // namespace
