/*
 * Checks the error boxes along both ways out. With no hook set, the death tests let a child
 * process show the box and exit, then match its exit code and stderr text. With a FatalCatcher in
 * scope the hook throws instead, so caption and message can be compared in the test process
 * itself.
 */
#include "0error/0error.h"

#include <gtest/gtest.h>

#include "0error/0error_testing.h"

namespace {

int g_unlocks = 0;
void CountUnlock() { ++g_unlocks; }

TEST(ZfkShowError, CaptionAndTextThenExitCodeOne) {
  // The real path: the box (headless: its text on stderr), then exit code 1.
  EXPECT_EXIT(FatalError("Unable to delete activisation box", "../2/2active", 57),
              ::testing::ExitedWithCode(1), "Error \\(\\.\\./2/2active/57\\)");
  EXPECT_EXIT(FatalError("Illegal clut type", "../2/2world", 9), ::testing::ExitedWithCode(1),
              "Illegal clut type");
}

TEST(ZfkShowError, DeviceFailureBoxEndsTheRunWithCodeOne) {
  EXPECT_EXIT(DeviceFailure("Joy Error!", "Failed to create device."),
              ::testing::ExitedWithCode(1), "Joy Error!: Failed to create device\\.");
  // Comes after the death test above, which needs the hook unset to reach the real box.
  FatalCatcher catcher;
  try {
    DeviceFailure("DirectInput Error!", "Could not acquire mouse!");
    FAIL() << "DeviceFailure returned";
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.caption, "DirectInput Error!");
    EXPECT_EQ(f.message, "Could not acquire mouse!");
  }
}

TEST(ZfkShowError, ShowErrorReturnsAfterReleasingTheScreen) {
  g_unlocks = 0;
  ShowErrorSetUnlockHook(&CountUnlock);
  ShowError("Error", "text", "../0/0file", 1);
  // The unlock hook is global, so it is cleared for the tests that follow.
  ShowErrorSetUnlockHook(nullptr);
  EXPECT_EQ(g_unlocks, 1);
}

TEST(ZfkShowError, HookSeesCaptionAndMessage) {
  FatalCatcher catcher;
  try {
    FatalError("Script error (MISC\\OBJECT.FLP)", "../0/0script", 1234);
    FAIL() << "FatalError returned";
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.caption, "Error (../0/0script/1234)");
    EXPECT_EQ(f.message, "Script error (MISC\\OBJECT.FLP)");
  }
}

TEST(ZfkShowError, FormatHandlesLongText) {
  std::string longName(5000, 'x');
  // 17 is the fixed text: 16 characters through the opening quote, plus the closing one.
  EXPECT_EQ(ErrorFormat("Unable to open \"%s\"", longName.c_str()).size(), 5000u + 17u);
  EXPECT_EQ(ErrorFormat("%d bytes", -3), "-3 bytes");
}

}  // namespace
