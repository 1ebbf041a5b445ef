/*
 * Checks the simulator hooks that can be tested without a running simulator: the filter for saved
 * settings, the clamp on the memory cap, and the start-up dialogs. The first two are tested by
 * direct calls. The dialog tests share a fixture that points the registry at a scratch file and
 * scripts the answers through environment variables. They then judge each dialog by its return
 * value, its text on stderr and what it leaves in the registry or the settings.
 */
#include "shell/simhooks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/config.h"
#include "platform/internal.h"
#include "platform/registry.h"
#include "qmalloc/qmalloc.h"

namespace {

// The element starts zeroed and the copy stops one byte short of the field, so the name keeps its
// closing NUL.
ConfigElem Elem(const char* name, int32_t level) {
  ConfigElem e{};
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.level = level;
  return e;
}

// Name and level both count: at level 6 a plain lower-case name is added while the reg_, capitals,
// underscore and digit forms are not. "fly" is refused at level 0, yet "region" passes at -1.
TEST(SimHooks, OnlyNamesOfTheSimulatorItselfAreAddedToTheFile) {
  struct Case {
    const char* name;
    int32_t level;
    bool added;
  } cases[] = {{"opt_video_resolution", 6, true}, {"Foo", 3, true},    {"reg_utm_offset", 6, false},
               {"FBO_NAME", 6, false},            {"_hidden", 6, false}, {"9lives", 6, false},
               {"fly", 0, false},                 {"region", -1, true}};
  for (const Case& c : cases) {
    ConfigElem e = Elem(c.name, c.level);
    EXPECT_EQ(ConfigSaveFilter(nullptr, &e), c.added) << c.name;
  }
}

TEST(SimHooks, TheMemoryCapIsClampedToItsBounds) {
  EXPECT_EQ(SimClampCap(40000000, 13800000, 28000000), 28000000u);
  EXPECT_EQ(SimClampCap(8000000, 13800000, 28000000), 13800000u);
  EXPECT_EQ(SimClampCap(20000000, 13800000, 28000000), 20000000u);
}

// Gives each test its own registry file, with the settings system started and stopped around it.
class SimDialogs : public ::testing::Test {
 protected:
  // The variable is set before the reset and config_init, so both already run with the scratch
  // path in the environment.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("simhooks_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    setenv("PLATFORM_REGISTRY_FILE", (dir_ / "registry.txt").c_str(), 1);
    platform::internal::ResetForTests();
    config_init();
  }
  // Both variables go before the last reset, so no scripted answer reaches the next test.
  void TearDown() override {
    config_term();
    unsetenv("PLATFORM_REGISTRY_FILE");
    unsetenv("PLATFORM_DIALOG_ANSWERS");
    platform::internal::ResetForTests();
    std::filesystem::remove_all(dir_);
  }
  // Takes a comma-separated list with one answer per dialog, and "+check" ticks its box.
  void Answers(const char* list) {
    setenv("PLATFORM_DIALOG_ANSWERS", list, 1);
    platform::internal::ResetForTests();
  }
  std::filesystem::path dir_;
};

constexpr uint64_t MB = 1024 * 1024;

// The rows fit a sum of free RAM and page file: 8 MB plus one byte less than 8 MB is refused
// outright, 10 + 9 = 19 MB asks the user, and 20 + 1 = 21 MB passes silently.
TEST_F(SimDialogs, MemoryOutcomesFollowTheMachinesFigures) {
  struct Case {
    uint64_t total, availPhys, availPage;
    const char* answer;
    bool passes;
    const char* message;
  } cases[] = {
      {12 * MB, 100 * MB, 100 * MB, "", false, "Not enough physical RAM"},
      {64 * MB, 8 * MB, 8 * MB - 1, "", false, "under 16Mb"},
      {32 * MB, 10 * MB, 9 * MB, "no", false, "Under 20Mb"},
      {32 * MB, 10 * MB, 9 * MB, "yes", true, "Under 20Mb"},
      {32 * MB, 20 * MB, 1 * MB, "", true, nullptr},
      // Sizes above 4 GB are not cut to 32 bits.
      {(uint64_t{4} << 30) + 4 * MB, uint64_t{4} << 30, 0, "", true, nullptr},
  };
  for (const Case& c : cases) {
    Answers(c.answer);
    MemSystemStatus status{};
    status.totalPhys = c.total;
    status.availPhys = c.availPhys;
    status.availPageFile = c.availPage;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MemoryCheck(&status), c.passes) << c.total;
    std::string err = ::testing::internal::GetCapturedStderr();
    if (c.message) EXPECT_NE(err.find(c.message), std::string::npos) << err;
    else EXPECT_EQ(err, "");
  }
}

TEST_F(SimDialogs, ThePerformanceNoticeShowsOnlyWithItsKeyAndNeverAgainZero) {
  using platform::RegRoot;
  ::testing::internal::CaptureStderr();
  PerformanceNoticeShow();  // no key: nothing
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(platform::RegCreateKey(RegRoot::LocalMachine, kSimRegistryKey));
  ::testing::internal::CaptureStderr();
  PerformanceNoticeShow();  // no value: nothing
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(platform::RegSetDword(RegRoot::LocalMachine, kSimRegistryKey, "NeverAgain", 0));
  // The zero stored just above must outlive the reset inside Answers, because the notice needs it
  // to appear.
  Answers("ok,ok+check");
  ::testing::internal::CaptureStderr();
  PerformanceNoticeShow();  // OK alone leaves it at 0
  EXPECT_EQ(platform::RegGetDword(RegRoot::LocalMachine, kSimRegistryKey, "NeverAgain"), 0u);
  PerformanceNoticeShow();
  EXPECT_EQ(platform::RegGetDword(RegRoot::LocalMachine, kSimRegistryKey, "NeverAgain"), 1u);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Please make sure all other applications have been closed."), std::string::npos);
  ::testing::internal::CaptureStderr();
  PerformanceNoticeShow();  // 1: not again
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(SimDialogs, TheDefaultSimulatorQuestionClearsTheKeyUnlessNoKeepsTheCheck) {
  struct Case {
    const char* answer;
    const char* after;
  } cases[] = {{"yes", "0"}, {"yes+check", "0"}, {"no", "0"}, {"no+check", "1"}};
  for (const Case& c : cases) {
    // Set again for each case, because the case before may have left "0".
    config_set_text("defaultsim", "1", 6);
    Answers(c.answer);
    ::testing::internal::CaptureStderr();
    DefaultSimDialogShow();
    ::testing::internal::GetCapturedStderr();
    char value[8] = "";
    config_get_raw("defaultsim", value, sizeof value);
    EXPECT_STREQ(value, c.after) << c.answer;
  }
}

}  // namespace
