/*
 * Checks the command-line parser, the auto-run policy round trip, the first-activation flag and
 * the CBX cache through their public functions. Each test runs in its own temporary directory,
 * which serves as the current directory and holds the registry file named by
 * PLATFORM_REGISTRY_FILE. The code under test keeps one global state, so the fixture resets it
 * before and after each test.
 */
#include "0win/0win.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "platform/internal.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
using platform::RegRoot;

class ZfkWin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart.
    dir_ = fs::temp_directory_path() / ("zfk_win_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    setenv("PLATFORM_REGISTRY_FILE", (dir_ / "registry.txt").c_str(), 1);
    platform::internal::ResetForTests();
    AppStateReset();
    old_ = fs::current_path();
    fs::current_path(dir_);
    SetSearchPath("");
  }
  // The cache is freed and the old current directory restored before the temporary one is deleted,
  // so the next test does not start in a directory that is gone.
  void TearDown() override {
    AppStateReset();
    fs::current_path(old_);
    fs::remove_all(dir_);
    unsetenv("PLATFORM_REGISTRY_FILE");
    platform::internal::ResetForTests();
  }
  fs::path dir_, old_;
};

struct LineCase {
  const char* line;
  bool ok;
  bool fullScreen;
  bool allow3dfx;
  int given;
  int numbers[6];
};

TEST_F(ZfkWin, CommandLineSwitches) {
  // In the fifth line the double blank makes an empty third field, which reads as 0, and the last
  // field is "1 NO3DFX", of which only the 1 counts.
  const LineCase cases[] = {
      {"", true, true, true, 0, {}},
      {"WINDOW", true, false, true, 0, {}},
      {"XNO3DFXY", true, true, false, 0, {}},  // anywhere, even inside a word
      {"/M 1 2 3 14 10 0", true, true, true, 1, {1, 2, 3, 14, 10, 0}},
      {"WINDOW /M 0 1  5 7 1 NO3DFX", true, false, false, 1, {0, 1, 0, 5, 7, 1}},
      {"/M 1 2 3", false, true, true, 0, {}},
      {"/M", false, true, true, 0, {}},
      {"/M ", false, true, true, 0, {}},
      {"/M 99999999999 2 3 4 5 6", true, true, true, 1, {2147483647, 2, 3, 4, 5, 6}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    // The parser writes terminators over the blanks, so it needs a writable copy.
    std::string line = c.line;
    EXPECT_EQ(ParseCommandLine(line.data()), c.ok);
    EXPECT_EQ(IsFullScreen(), c.fullScreen);
    EXPECT_EQ(Is3dfxAllowed(), c.allow3dfx);
    const LobbyLaunch& l = LobbyLaunchGet();
    EXPECT_EQ(l.given, c.given);
    if (c.given) {
      const int got[6] = {l.host, l.scenario, l.day, l.hour, l.killLimit, l.gunsOnly};
      for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], c.numbers[i]) << i;
    }
  }
}

TEST_F(ZfkWin, LowerCaseWordsCountAfterUpperCasing) {
  char line[] = "window no3dfx";
  StrUpper(line);
  ASSERT_TRUE(ParseCommandLine(line));
  EXPECT_FALSE(IsFullScreen());
  EXPECT_FALSE(Is3dfxAllowed());
}

TEST_F(ZfkWin, PolicyValueIsSwitchedOffAndRestored) {
  ASSERT_TRUE(platform::RegCreateKey(RegRoot::CurrentUser, kKey));
  ASSERT_TRUE(platform::RegSetDword(RegRoot::CurrentUser, kKey, "NoDriveTypeAutoRun", 0x91));
  AutoRunPolicySave();
  EXPECT_EQ(platform::RegGetDword(RegRoot::CurrentUser, kKey, "NoDriveTypeAutoRun"), 0xFFu);
  AutoRunPolicyRestore();
  EXPECT_EQ(platform::RegGetDword(RegRoot::CurrentUser, kKey, "NoDriveTypeAutoRun"), 0x91u);
}

TEST_F(ZfkWin, MissingPolicyValueIsWrittenAs95) {
  ASSERT_TRUE(platform::RegCreateKey(RegRoot::CurrentUser, kKey));
  // With the key present but no value, nothing is written yet, but the restore is armed and later
  // writes the default.
  AutoRunPolicySave();
  EXPECT_FALSE(platform::RegGetDword(RegRoot::CurrentUser, kKey, "NoDriveTypeAutoRun"));
  AutoRunPolicyRestore();
  EXPECT_EQ(platform::RegGetDword(RegRoot::CurrentUser, kKey, "NoDriveTypeAutoRun"), 0x95u);
}

TEST_F(ZfkWin, MissingPolicyKeyIsLeftAlone) {
  // Without the key the save returns before arming the restore, so neither call creates the key.
  AutoRunPolicySave();
  AutoRunPolicyRestore();
  EXPECT_FALSE(platform::RegKeyExists(RegRoot::CurrentUser, kKey));
}

TEST_F(ZfkWin, FirstActivationIsTakenOnce) {
  EXPECT_TRUE(AppTakeFirstActivation());
  EXPECT_FALSE(AppTakeFirstActivation());
}

TEST_F(ZfkWin, CbxFilesAreSharedAndFreedWithTheLastReference) {
  fs::create_directories(dir_ / "CB");
  std::ofstream(dir_ / "CB" / "F16.CBX", std::ios::binary) << std::string(100, 'x');
  char a[] = "f16";
  char b[] = "F16";
  CbxFile* first = CbxCacheGet(a);
  EXPECT_STREQ(a, "F16");
  EXPECT_EQ(first->recordCount, 2);  // 100 / 48
  EXPECT_EQ(first->refCount, 1);
  CbxFile* second = CbxCacheGet(b);
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->refCount, 2);
  CbxCacheRelease(first);
  EXPECT_NE(second->data, nullptr);
  // Only the data is freed with the last reference; the slot belongs to the fixed table, so it can
  // still be read.
  CbxCacheRelease(second);
  EXPECT_EQ(second->data, nullptr);
  EXPECT_EQ(second->refCount, 0);
}

TEST_F(ZfkWin, CbxNameTooLongIsFatal) {
  FatalCatcher catcher;
  // 45 characters, while the slot's name field holds 31 and a terminator.
  char name[] = "A_NAME_OF_FAR_MORE_THAN_THIRTY_ONE_CHARACTERS";
  EXPECT_THROW(CbxCacheGet(name), FatalCaught);
}

}  // namespace
