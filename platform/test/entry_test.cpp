/*
 * Tests how the program starts and ends: the joined command line, the exit handlers and the
 * program's directory. The exit tests run in child processes through EXPECT_EXIT, so handlers
 * registered there do not stay in the test program. Each handler writes one letter to stderr, and
 * the pattern checks their order.
 */
#include <unistd.h>

#include <cstring>

#include "fixture.h"
#include "platform/entry.h"

namespace {

using platform_test::PlatformTest;

TEST(BuildCommandLine, JoinsArgumentsWithSingleBlanks) {
  // The program name is left out. An empty argument still gets its separating blank, hence " x".
  struct Case {
    std::vector<const char*> argv;
    const char* expected;
  } cases[] = {
      {{"prog"}, ""},
      {{"prog", "fly"}, "fly"},
      {{"prog", "fly", "nosound", "record=a.rec"}, "fly nosound record=a.rec"},
      {{"prog", "", "x"}, " x"},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(platform::BuildCommandLine(static_cast<int>(argv.size()), argv.data()), c.expected);
  }
}

// Writes straight to descriptor 2, so no buffer has to be flushed while the process is ending.
void Say(const char* s) { ssize_t r = write(2, s, std::strlen(s)); (void)r; }
void HandlerA() { Say("A"); }
void HandlerB() { Say("B"); }
void HandlerC() { Say("C"); }
void HandlerExitsAgain() {
  Say("X");
  platform::Exit(7);
}

using ExitTest = PlatformTest;

TEST_F(ExitTest, HandlersRunLatestFirstAndTheCodeIsKept) {
  EXPECT_EXIT(
      {
        platform::AtExit(HandlerA);
        platform::AtExit(HandlerB);
        platform::AtExit(HandlerC);
        platform::Exit(3);
      },
      ::testing::ExitedWithCode(3), "^CBA$");
}

// C runs first, then X calls Exit again with 7. That call goes on with A, which is still left,
// repeats neither C nor X, and its code replaces the 1.
TEST_F(ExitTest, HandlerThatExitsAgainGoesOnWithTheRest) {
  EXPECT_EXIT(
      {
        platform::AtExit(HandlerA);
        platform::AtExit(HandlerExitsAgain);
        platform::AtExit(HandlerC);
        platform::Exit(1);
      },
      ::testing::ExitedWithCode(7), "^CXA$");
}

TEST_F(ExitTest, HandlersRunWhenMainReturnsNormally) {
  EXPECT_EXIT(
      {
        platform::AtExit(HandlerA);
        platform::AtExit(HandlerB);
        std::exit(0);  // as returning from main does
      },
      ::testing::ExitedWithCode(0), "^BA$");
}

TEST(ProgramDirectory, IsTheDirectoryOfTheRunningTestBinary) {
  std::string dir = platform::ProgramDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_TRUE(std::filesystem::exists(dir + "/platform_test"));
}

}  // namespace
