/*
 * Checks that the counters count, wrap their index at 256 and clear, and that an index past the
 * table has no effect. The counters are global, so each test clears them first.
 */
#include "atc/aistats.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AiStats, CountsAndClears) {
  AiStatsClear();
  int agent = 0;
  AiStatsBump(kAiStatPlaneCreations, &agent);
  AiStatsBump(kAiStatPlaneDeletions, &agent);
  EXPECT_EQ(AiStatsGet(kAiStatPlaneCreations), 1u);
  EXPECT_EQ(AiStatsGet(kAiStatPlaneDeletions), 1u);
  EXPECT_EQ(AiStatsGet(kAiStatPlaneCreations) - AiStatsGet(kAiStatPlaneDeletions), 0u);
  // 43 is the last valid index, and 43 + 256 must reach the same counter.
  AiStatsBump(43, nullptr);
  EXPECT_EQ(AiStatsGet(43), 1u);
  EXPECT_EQ(AiStatsGet(43 + 256), 1u);  // taken modulo 256
  AiStatsClear();
  for (int i = 0; i < kAiStatsCount; ++i) EXPECT_EQ(AiStatsGet(i), 0u) << i;
}

TEST(AiStats, IndexesPastTheTableReadZeroAndChangeNothing) {
  AiStatsClear();
  // 44 is the first index past the end; -1 becomes 255 under the mask.
  for (int index : {44, 100, 255, -1}) {
    AiStatsBump(index, nullptr);
    EXPECT_EQ(AiStatsGet(index), 0u) << index;
  }
  // Makes sure the bad indexes did not land in a real counter.
  for (int i = 0; i < kAiStatsCount; ++i) EXPECT_EQ(AiStatsGet(i), 0u) << i;
  EXPECT_EQ(std::string(kAiStatsNames[0]), "PracticePlanes");
  EXPECT_EQ(std::string(kAiStatsNames[43]), "FlightPlans");
}

}  // namespace
