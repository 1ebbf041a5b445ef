/*
 * Checks message prefixes, truncation, the fatal exit path and two small helpers. Non-fatal
 * messages are captured by an observer that the fixture installs before each of its tests and
 * replaces afterwards. Fatal ones end the process, so they run as death tests, which match the
 * exit code and the error output of a child process.
 */
#include <cstdarg>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/entry.h"
#include "qm/message.h"

namespace {

std::vector<std::pair<int, std::string>> g_seen;
void Observe(int level, const char* text) { g_seen.emplace_back(level, text); }

// Turns a variable argument list into the va_list that MessageFormat takes.
void Format(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  MessageFormat(level, format, args);
  va_end(args);
}

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    previous_ = MessageSetObserver(Observe);
  }
  void TearDown() override { MessageSetObserver(previous_); }
  MessageObserver previous_ = nullptr;
};

TEST_F(MessageTest, PrefixesByLevelReachTheObserver) {
  Format(0, "plain %d", 1);
  Format(1, "low %s", "fuel");
  Format(2, "check %b", 0);
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[0], std::make_pair(0, std::string("plain 1")));
  EXPECT_EQ(g_seen[1], std::make_pair(1, std::string("WARNING: low fuel")));
  EXPECT_EQ(g_seen[2], std::make_pair(2, std::string("WARN USER: check FALSE")));
}

TEST_F(MessageTest, LongMessageIsCutToTheBuffer) {
  std::string big(3000, 'x');
  Format(1, "%s", big.c_str());
  ASSERT_EQ(g_seen.size(), 1u);
  // The 1024-byte buffer keeps one byte for the terminator: 9 characters of prefix and 1014 of the
  // 3000 x's remain.
  EXPECT_EQ(g_seen[0].second.size(), 1023u);
  EXPECT_EQ(g_seen[0].second.rfind("WARNING: xxx", 0), 0u);
}

void SomeHandler(int) {}

TEST(CriticalMsgTest, SinkDoesNothingAndHandlerSwaps) {
  CriticalMsg(nullptr, nullptr, 0);
  CriticalMsg("anything", "hashset", 503);
  CritMsgHandler first = CritMsgSetHandler(SomeHandler);
  EXPECT_EQ(first, nullptr);
  // Putting the first handler back also returns the one being replaced, which proves that
  // SomeHandler was stored.
  EXPECT_EQ(CritMsgSetHandler(first), SomeHandler);
}

TEST(DoubleHypotTest, Values) {
  EXPECT_EQ(DoubleHypot(3, 4), 5.0);
  EXPECT_EQ(DoubleHypot(-5, 12), 13.0);
  EXPECT_EQ(DoubleHypot(0, 0), 0.0);
  // Extended precision: no overflow where the squares exceed a double.
  EXPECT_DOUBLE_EQ(DoubleHypot(3e200, 4e200), 5e200);
}

// The box is captioned "Error"; its text carries no second "ERROR: ".
TEST(FatalDeathTest, ReportErrorShowsTheTextOnceCaptionedAndExitsWithCode) {
  // The formatted text starts with "ERROR: ", which the box handler strips, so the capitalised
  // word must not appear in the output.
  EXPECT_EXIT(ReportError(1, "Cannot locate translation dll %s (%d)", "engspkr.dll", 7),
              ::testing::ExitedWithCode(1),
              ::testing::AllOf(::testing::HasSubstr("Error: Cannot locate translation dll engspkr.dll (7)"),
                               ::testing::Not(::testing::HasSubstr("ERROR"))));
}

TEST(FatalDeathTest, ExitCodeIsKept) {
  EXPECT_EXIT(ReportError(5, "x"), ::testing::ExitedWithCode(5), "Error: x");
}

// Runs when the fatal path is already active, so the dispatch starts no second one and ReportError
// goes straight to the exit with the first code.
void ExitHandlerReportingAgain() { ReportError(1, "second %d", 2); }

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A fatal error raised by an exit handler must not show a second box nor recurse.
TEST(FatalDeathTest, SecondReportErrorFromExitHandlerShowsNoSecondBox) {
  EXPECT_EXIT(
      {
        platform::AtExit(ExitHandlerReportingAgain);
        ReportError(1, "first %d", 1);
      },
      ::testing::ExitedWithCode(1), AllOf(HasSubstr("Error: first 1"), Not(HasSubstr("second"))));
}

TEST(FatalDeathTest, NullOrEmptyTextShowsNoBox) {
  // The box handler is registered here too, but returns early on such text, so only the exit code
  // is left to see.
  EXPECT_EXIT(FatalExit(3, nullptr), ::testing::ExitedWithCode(3), IsEmpty());
  EXPECT_EXIT(FatalExit(4, ""), ::testing::ExitedWithCode(4), IsEmpty());
}

// FatalExit replaces the kept text on every call, so the test below also needs the box to have
// been shown before this handler runs.
void ExitHandlerFatalAgain() { FatalExit(1, "second text"); }

// Only the first fatal exit registers the box handler: one box, one text.
TEST(FatalDeathTest, SecondFatalExitRegistersNoSecondBox) {
  EXPECT_EXIT(
      {
        platform::AtExit(ExitHandlerFatalAgain);
        FatalExit(1, "first text");
      },
      ::testing::ExitedWithCode(1), AllOf(HasSubstr("first text"), Not(HasSubstr("second text"))));
}

}  // namespace
