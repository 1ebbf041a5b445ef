/*
 * Tests how Windows-style command lines and paths turn into running programs, plus the Windows
 * directory, short names and registry key deletion. The tests that start something write a shell
 * script into the fixture's directory, open it through ShellOpen, wait with WaitStartedPrograms
 * and only then read the file the script wrote. Settings such as the trace and registry files
 * reach the platform code through environment variables, so they are set before the call that
 * depends on them.
 */
#include <sys/stat.h>

#include "fixture.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/trace.h"

namespace {

using platform_test::PlatformTest;

class ProcessTest : public PlatformTest {
 protected:
  // A small program that writes its working directory and arguments to out.txt.
  void WriteProgram(const std::string& rel) {
    // The brackets make argument boundaries visible: "two words" passed as one argument prints
    // [two words], split it would print two lines. The output path is written out in full because
    // the script runs in whatever directory ShellOpen chose.
    WriteFile(rel, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > \"" + Path("out.txt") + "\"\n");
    ::chmod(Path(rel).c_str(), 0755);
  }
};

TEST(SplitCommandLine, SplitsAsAWindowsCommandLine) {
  // The rows are C++ literals, so "\\\\\"q\"" is the text \\"q": its two backslashes halve to one
  // and the quotes only group, giving \q. Blank input yields no arguments, while a bare pair of
  // quotes yields one empty argument.
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"install", {"install"}},
      {"-fC:\\dir\\uninst.log", {"-fC:\\dir\\uninst.log"}},
      {"  a  b\tc ", {"a", "b", "c"}},
      {"\"C:\\Program Files\\x.txt\" b", {"C:\\Program Files\\x.txt", "b"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\\\\\"q\"", {"\\q"}},          // 2n backslashes before a quote: n, the quote groups
      {"\\\"q", {"\"q"}},              // 2n+1: n and a literal quote
      {"a\\\\b", {"a\\\\b"}},          // backslashes not before a quote stay
      {"\"\"", {""}},                  // an empty quoted argument
      {"\"a\"\"b\"", {"a\"b"}},        // a doubled quote inside quotes
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << c.line;
}

TEST_F(ProcessTest, NamesMapToPrograms) {
  // One program has no suffix and the other has a mixed-case one, so the table can tell dropping
  // ".exe" apart from matching the name as it stands.
  WriteProgram("disc/install/setup");
  WriteProgram("disc/Readme.Exe");
  struct Case {
    std::string file;
    std::string found;  // empty: none
  } cases[] = {
      {Path("disc\\install\\setup.exe"), Path("disc/install/setup")},  // ".exe" dropped
      {Path("DISC\\INSTALL\\SETUP.EXE"), Path("disc/install/setup")},  // any case
      {Path("disc\\install\\setup"), Path("disc/install/setup")},
      {Path("disc\\readme.exe"), Path("disc/Readme.Exe")},             // the real name first
      {Path("disc\\install\\dxsetup.exe"), ""},
      {Path("disc\\directx\\dxsetup.exe"), ""},                        // directory missing too
      {Path("disc\\install"), ""},                                     // a directory
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::ShellProgramPath(c.file), c.found) << c.file;
}

TEST_F(ProcessTest, OpenStartsInTheDirectoryWithSplitParameters) {
  WriteProgram("disc/install/setup");
  WriteFile("disc/readme.txt", "text\n");
  SetEnv("PLATFORM_TRACE", Path("trace.txt"));
  // A missing program gives kShellFileNotFound even if its own directory is missing too. A missing
  // start directory gives kShellPathNotFound although the program exists.
  struct Case {
    std::string file, params, dir;
    int result;
  } cases[] = {
      {Path("disc\\directx\\dxsetup.exe"), "install", Path("disc"), platform::kShellFileNotFound},
      {Path("disc\\install\\nosuch.exe"), "", Path("disc"), platform::kShellFileNotFound},
      {Path("disc\\install\\setup.exe"), "", Path("nowhere"), platform::kShellPathNotFound},
      {Path("disc\\readme.txt"), "", Path("disc"), platform::kShellNoAssociation},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::ShellOpen(c.file, c.params, c.dir), c.result) << c.file;
  // The third row names a real program, which would have left out.txt behind had it been started.
  EXPECT_FALSE(std::filesystem::exists(Path("out.txt")));

  int r = platform::ShellOpen(Path("disc\\install\\setup.exe"), "-fC:\\a\\b.log \"two words\"", Path("disc\\INSTALL"));
  // As with ShellExecute, results above 32 mean success; the trace below shows 42.
  EXPECT_GT(r, 32);
  platform::WaitStartedPrograms();
  EXPECT_EQ(ReadFile(Path("out.txt")), Path("disc/install") + "\n[-fC:\\a\\b.log]\n[two words]\n");
  // The trace is flushed before it is read back. It must hold the failed call's file as requested,
  // and the successful call's directory in its on-disk case.
  platform::TraceFlush();
  std::string trace = ReadFile(Path("trace.txt"));
  EXPECT_NE(trace.find("shell file=\"" + Path("disc\\directx\\dxsetup.exe") + "\" params=\"install\""), std::string::npos) << trace;
  EXPECT_NE(trace.find("dir=\"" + Path("disc/install") + "\" result=42"), std::string::npos) << trace;
}

TEST_F(ProcessTest, StartedProgramsDoNotTakeTheRunsHarness) {
  WriteFile("env", "#!/bin/sh\nenv > \"" + Path("env.txt") + "\"\n");
  ::chmod(Path("env").c_str(), 0755);
  SetEnv("PLATFORM_DIALOG_ANSWERS", "ok");
  SetEnv("PLATFORM_REGISTRY_FILE", Path("reg.txt"));
  ASSERT_GT(platform::ShellOpen(Path("env.exe"), "", ""), 32);
  platform::WaitStartedPrograms();
  std::string env = ReadFile(Path("env.txt"));
  // The dialog answers are dropped from the child's environment, but the registry file is passed
  // on.
  EXPECT_EQ(env.find("PLATFORM_DIALOG_ANSWERS="), std::string::npos);
  EXPECT_NE(env.find("PLATFORM_REGISTRY_FILE=" + Path("reg.txt")), std::string::npos);
}

TEST_F(ProcessTest, WindowsDirectoryAndShortNames) {
  SetEnv("PLATFORM_WINDOWS_DIR", Path("win"));
  EXPECT_EQ(platform::WindowsDirectory(), Path("win"));
  unsetenv("PLATFORM_WINDOWS_DIR");
  // Only the last eight characters are compared, the length of "/windows". A shorter path would
  // make the subtraction wrap and substr throw.
  EXPECT_EQ(platform::WindowsDirectory().substr(platform::WindowsDirectory().size() - 8), "/windows");
  EXPECT_EQ(platform::ShortPathName("C:\\Program Files\\x.log"), "C:\\Program Files\\x.log");
}

TEST_F(ProcessTest, DeletingAKeyTakesItsValuesAndSubkeys) {
  SetEnv("PLATFORM_REGISTRY_FILE", Path("reg.txt"));
  using platform::RegRoot;
  ASSERT_TRUE(platform::RegSetString(RegRoot::LocalMachine, "SOFTWARE\\A\\B", "V", "x"));
  ASSERT_TRUE(platform::RegSetString(RegRoot::LocalMachine, "SOFTWARE\\A\\B\\C", "W", "y"));
  // SOFTWARE\AB lies outside the deleted key, so its value must survive.
  ASSERT_TRUE(platform::RegSetString(RegRoot::LocalMachine, "SOFTWARE\\AB", "V", "z"));
  EXPECT_TRUE(platform::RegDeleteKey(RegRoot::LocalMachine, "software\\a\\b"));
  EXPECT_FALSE(platform::RegKeyExists(RegRoot::LocalMachine, "SOFTWARE\\A\\B"));
  EXPECT_FALSE(platform::RegKeyExists(RegRoot::LocalMachine, "SOFTWARE\\A\\B\\C"));
  EXPECT_EQ(platform::RegGetString(RegRoot::LocalMachine, "SOFTWARE\\AB", "V"), "z");
  EXPECT_FALSE(platform::RegDeleteKey(RegRoot::LocalMachine, "SOFTWARE\\A\\B"));
}

}  // namespace
