/*
 * Runs the log and the debug windows against real files in a temporary directory and against
 * captured stderr. Each test that logs writes its own ini file, starts the log from it, sends
 * lines and then compares the file, the captured text or the window cells. Log and window state
 * outlive a single test, so the fixture resets the windows on both sides and closes the log
 * afterwards.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "qm/dbglog.h"

namespace {

namespace fs = std::filesystem;

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run in parallel out of each other's directory.
    dir_ = fs::temp_directory_path() /
           ("qm_dbglog_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    MonoReset();
  }
  void TearDown() override {
    // Closes the log file before its directory is removed, and drops settings that point into it.
    LogTerm();
    MonoReset();
    fs::remove_all(dir_);
  }

  // Writes qm.ini with the given [DebugOptions] lines and starts the log from it.
  void Configure(const std::string& options) {
    // The LogFile line is appended directly, so a non-empty options string must end in a newline.
    // The temporary stream closes at the end of this statement, which puts the text on disk before
    // LogInit reads it.
    std::ofstream(dir_ / "qm.ini") << "[DebugOptions]\n" << options << "LogFile=" << LogPath() << "\n";
    LogInit((dir_ / "qm.ini").c_str());
  }
  std::string LogPath() const { return (dir_ / "run.log").string(); }
  std::string LogText() const {
    // Can read while the log still has the file open, because every line is flushed as it is
    // written.
    std::ifstream in(LogPath());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST_F(DebugLogTest, NoDestinationWritesNothing) {
  Configure("LogDestinations=0\n");
  testing::internal::CaptureStderr();
  LogReport("quiet", "a.cpp", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(LogPath()));
}

TEST_F(DebugLogTest, FileDestinationPlainFormat) {
  Configure("LogDestinations=17\n");  // only the low four bits count: 1
  EXPECT_EQ(LogGetFlags(), kLogToFile);
  // Names are right-aligned in 12 columns: "arq.cpp" has 7 characters and gets 5 blanks.
  LogReport("hello", "C:\\src\\qm\\arq.cpp", 12);
  // A line number wider than four digits widens its field instead of being cut.
  LogReport(nullptr, "short.c", 12345);
  LogReport("no file", nullptr, 0);
  LogReport("slashes", "/work/libsrc/qm/dbglog.cpp", 5);
  EXPECT_EQ(LogText(),
            "     arq.cpp(  12): hello\n"
            "     short.c(12345): \n"
            "            (   0): no file\n"
            "  dbglog.cpp(   5): slashes\n");
}

TEST_F(DebugLogTest, FileDestinationWithTimeStamps) {
  Configure("LogDestinations=1\nLogTimeStamp=1\n");
  EXPECT_EQ(LogGetFlags(), kLogToFile | kLogTimeStamp);
  LogReport("first", "x.cpp", 3);
  LogReport("second", "x.cpp", 4);
  std::string text = LogText();
  // The message is padded to 80 columns: 5 letters and 75 blanks here, 6 and 74 for "second"
  // below.
  std::string first = "       x.cpp(   3): first" + std::string(75, ' ') + " [      0,       0]\n";
  ASSERT_GE(text.size(), first.size());
  EXPECT_EQ(text.substr(0, first.size()), first);
  // The elapsed times depend on the machine, so only their shape is checked.
  std::regex second("       x\\.cpp\\(   4\\): second {74} \\[ *[0-9]+, *[0-9]+\\]\n");
  EXPECT_TRUE(std::regex_match(text.substr(first.size()), second)) << text;
}

TEST_F(DebugLogTest, DebuggerDestinationGoesToStderr) {
  Configure("LogDestinations=4\n");
  testing::internal::CaptureStderr();
  LogReport("to debugger", "dir\\mod.cpp", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "     mod.cpp(   7): to debugger\n");
}

TEST_F(DebugLogTest, DebugWindowGetsTextAfterTheFirstColon) {
  Configure("LogDestinations=2\n");
  testing::internal::CaptureStderr();
  LogReport("window", "w.cpp", 9);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), " window\n");
  // Column 0 holds the blank that follows the colon; the newline then takes the cursor to row 1.
  EXPECT_EQ(MonoCharAt(0, 1, 0), 'w');
  int col = -1, row = -1;
  MonoGetCursor(0, &col, &row);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(row, 1);
}

// 5 selects the file and stderr. The first line finds that the file cannot be opened and clears
// that bit, leaving 4, while both lines still reach stderr.
TEST_F(DebugLogTest, LogFileThatCannotBeMadeDropsTheFileDestination) {
  std::ofstream(dir_ / "qm.ini") << "[DebugOptions]\nLogDestinations=5\nLogFile="
                                 << (dir_ / "missing" / "dir" / "x.log").string() << "\n";
  LogInit((dir_ / "qm.ini").c_str());
  testing::internal::CaptureStderr();
  LogReport("one", "a.cpp", 1);
  EXPECT_EQ(LogGetFlags(), kLogToDebugger);
  LogReport("two", "a.cpp", 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "       a.cpp(   1): one\n"
            "       a.cpp(   2): two\n");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(DebugLogTest, LogFormatUsesTheLibraryFormatter) {
  // 6 is 110 in binary; a plain printf would not know this use of "B" and "b".
  EXPECT_STREQ(LogFormat("%s=%B %b", "bits", 6u, 1), "bits=0b110 TRUE");
}

TEST_F(DebugLogTest, MonoWindowsHandleControls) {
  testing::internal::CaptureStderr();
  EXPECT_TRUE(MonoSelect(3));
  EXPECT_FALSE(MonoSelect(12));
  // Seven characters count, controls included. Backspace puts X over b, and the carriage return
  // puts Z over a.
  EXPECT_EQ(MonoPrintf("ab\b%c\r%s\n", 'X', "Z"), 7);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(MonoCharAt(3, 0, 0), 'Z');
  EXPECT_EQ(MonoCharAt(3, 1, 0), 'X');
  EXPECT_EQ(MonoCharAt(0, 0, 0), 0);  // other windows untouched

  // Past the last row the window scrolls up by one.
  testing::internal::CaptureStderr();
  MonoSetCursor(0, 24);
  // The newline on row 24 scrolls, so "last" moves up to row 23 and "new" starts on the emptied
  // row 24.
  MonoPrintf("last\nnew");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(MonoCharAt(3, 0, 23), 'l');
  EXPECT_EQ(MonoCharAt(3, 0, 24), 'n');

  testing::internal::CaptureStderr();
  // A form feed fills the window with blanks and sends the cursor home.
  MonoPrintf("\f");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(MonoCharAt(3, 0, 23), ' ');
  int col = -1, row = -1;
  MonoGetCursor(3, &col, &row);
  EXPECT_EQ(col, 0);
  EXPECT_EQ(row, 0);
}

TEST_F(DebugLogTest, NoMonoOutputOnWindowsNT) {
  const char* old = std::getenv("OS");
  // Copied because a later setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  setenv("OS", "Windows_NT", 1);
  // The decision is cached, so it must be forgotten for the new value of "OS" to count.
  MonoReset();
  testing::internal::CaptureStderr();
  EXPECT_EQ(MonoPrintf("hidden"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The environment belongs to the whole process; leaving the value set would silence window
  // output in later tests.
  if (old) setenv("OS", saved.c_str(), 1); else unsetenv("OS");
}

}  // namespace
