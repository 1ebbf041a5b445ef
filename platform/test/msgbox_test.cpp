/*
 * Checks message boxes when nobody is there to click. The box prints its caption and text to
 * stderr, and its answer comes from a comma-separated list in a harness variable, one entry per
 * box. When the list is empty or the entry does not fit, the first button of the box is taken.
 * Each test captures stderr around its calls, both to check the output and to keep it out of the
 * test log.
 */
#include "fixture.h"
#include "platform/msgbox.h"

namespace {

using platform::MsgBoxKind;
using platform::MsgBoxResult;
using platform_test::PlatformTest;
using MsgBoxTest = PlatformTest;

// The first button depends on the kind: Yes for YesNo, Retry for RetryCancel, Ok for the other
// two.
TEST_F(MsgBoxTest, HeadlessBoxPrintsCaptionAndTextAndTakesTheFirstButton) {
  struct Case {
    MsgBoxKind kind;
    MsgBoxResult first;
  } cases[] = {{MsgBoxKind::Ok, MsgBoxResult::Ok},
               {MsgBoxKind::OkCancel, MsgBoxResult::Ok},
               {MsgBoxKind::YesNo, MsgBoxResult::Yes},
               {MsgBoxKind::RetryCancel, MsgBoxResult::Retry}};
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(platform::MessageBox("File error", "Cannot open X", c.kind), c.first);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "File error: Cannot open X\n");
  }
  ::testing::internal::CaptureStderr();
  // The kind is left to its default, since only the printed line is checked here.
  platform::MessageBox("", "no caption");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: no caption\n");
}

TEST_F(MsgBoxTest, ScriptedAnswersAreConsumedInOrder) {
  // The space and the capital in " Retry" are deliberate: neither stops the answer from matching.
  SetEnv("PLATFORM_DIALOG_ANSWERS", "no, Retry,cancel,yes,ok");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(platform::MessageBox("c", "t", MsgBoxKind::YesNo), MsgBoxResult::No);
  EXPECT_EQ(platform::MessageBox("c", "t", MsgBoxKind::RetryCancel), MsgBoxResult::Retry);
  EXPECT_EQ(platform::MessageBox("c", "t", MsgBoxKind::OkCancel), MsgBoxResult::Cancel);
  // "yes" is no button of an OK box: the first button, with a word on stderr.
  EXPECT_EQ(platform::MessageBox("c", "t", MsgBoxKind::Ok), MsgBoxResult::Ok);
  // Takes the fifth and last entry, "ok"; the unsuitable "yes" was spent on the box before.
  EXPECT_EQ(platform::MessageBox("c", "t", MsgBoxKind::OkCancel), MsgBoxResult::Ok);
  // The list is used up: first buttons from here on.
  EXPECT_EQ(platform::MessageBox("c", "t", MsgBoxKind::YesNo), MsgBoxResult::Yes);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("\"yes\" is not a button"), std::string::npos) << err;
}

// An entry may carry "+check" after the button name, so "no+check" means the No button with the
// box ticked.
TEST_F(MsgBoxTest, CheckBoxIsTickedOnlyByAnAnswerEndingInCheck) {
  SetEnv("PLATFORM_DIALOG_ANSWERS", "ok+check,no+check,yes,ok+check");
  ::testing::internal::CaptureStderr();
  bool checked = false;
  EXPECT_EQ(platform::MessageBoxCheck("c", "t", MsgBoxKind::Ok, "Never again", &checked), MsgBoxResult::Ok);
  EXPECT_TRUE(checked);
  EXPECT_EQ(platform::MessageBoxCheck("c", "t", MsgBoxKind::YesNo, "Always", &checked), MsgBoxResult::No);
  EXPECT_TRUE(checked);
  EXPECT_EQ(platform::MessageBoxCheck("c", "t", MsgBoxKind::YesNo, "Always", &checked), MsgBoxResult::Yes);
  // The flag was true from the call before, so this shows that an answer without the suffix writes
  // false instead of leaving the flag alone.
  EXPECT_FALSE(checked);
  // A plain box has nothing to tick: the button alone counts.
  EXPECT_EQ(platform::MessageBox("c", "t", MsgBoxKind::OkCancel), MsgBoxResult::Ok);
  // Used up: the first button, unticked.
  EXPECT_EQ(platform::MessageBoxCheck("c", "t", MsgBoxKind::Ok, "Never again", &checked), MsgBoxResult::Ok);
  EXPECT_FALSE(checked);
  std::string err = ::testing::internal::GetCapturedStderr();
  // The label of the check box is printed too, after the caption and an empty pair of brackets.
  EXPECT_NE(err.find("c: [ ] Never again\n"), std::string::npos) << err;
}

}  // namespace
