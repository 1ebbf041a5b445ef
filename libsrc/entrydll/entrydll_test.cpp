#include "entrydll/entrydll.h"

#include <gtest/gtest.h>

namespace {

// A failed entry would make the loader refuse the library: every notification,
// known or not, succeeds.
TEST(LibMainTest, EveryNotificationSucceeds) {
  int self = 0;
  for (uint32_t reason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH,
                          DLL_PROCESS_DETACH, 0xFFFFFFFFu}) {
    EXPECT_EQ(LibMain(nullptr, reason, nullptr), 1) << reason;
    EXPECT_EQ(LibMain(&self, reason, &self), 1) << reason;
  }
}

}  // namespace
