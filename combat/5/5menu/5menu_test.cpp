#include "5menu/5menu.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(MenuKeys, EnterHeldRepeatsAfter250MsThenEvery75Ms) {
  MenuKeyRepeat r{};
  bool pressed[258];
  std::vector<uint32_t> at;
  // A poll every millisecond with Enter held for a second.
  for (uint32_t t = 0; t <= 1000; ++t) {
    MenuKeyRepeatStep(r, {0x1C}, t, pressed);
    if (pressed[0x1C]) at.push_back(t);
  }
  // The press, the first repeat once more than 250 ms have passed, then one
  // each time more than 75 ms have.
  ASSERT_GE(at.size(), 3u);
  EXPECT_EQ(at[0], 0u);
  EXPECT_EQ(at[1], 251u);
  for (size_t i = 2; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 76u) << i;
}

TEST(MenuKeys, TwoKeysHeldGiveNoRepeatAndASecondKeyCancelsTheFirst) {
  MenuKeyRepeat r{};
  bool pressed[258];
  MenuKeyRepeatStep(r, {0x1C}, 0, pressed);
  EXPECT_TRUE(pressed[0x1C]);
  int presses = 0;
  for (uint32_t t = 33; t < 1000; t += 33) {
    MenuKeyRepeatStep(r, {0x1C, 0xD0}, t, pressed);
    for (bool p : pressed) presses += p;
  }
  EXPECT_EQ(presses, 0);
  MenuKeyRepeatStep(r, {0xD0}, 1000, pressed);
  EXPECT_TRUE(pressed[0xD0]);
  MenuKeyRepeatStep(r, {}, 1033, pressed);
  MenuKeyRepeatStep(r, {0xD0}, 1066, pressed);
  EXPECT_TRUE(pressed[0xD0]);  // let go and pressed again: a new press
}

TEST(MenuStacks, OperationsFindTheScreenAndKeepToThirtyEntries) {
  MenuScreen a{}, b{}, c{}, d{};
  MenuStack s{};
  MenuStackPush(s, &a);
  MenuStackPush(s, &b);
  MenuStackPush(s, &b);  // the top already: not pushed again
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(MenuStackInsertAfter(s, &a, &c), 1);  // a, c, count 3
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(MenuStackAt(s, &a, 1), &c);
  EXPECT_EQ(MenuStackReplaceAt(s, &a, &d, 0), 1);
  EXPECT_EQ(s.entries[0], &d);
  EXPECT_EQ(MenuStackTruncate(s, &d, 1), 1);
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(MenuStackTruncate(s, &d, 0), 1);
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(MenuStackTruncate(s, &b, 0), 0);
  EXPECT_EQ(MenuStackAt(s, &b, 0), nullptr);
  MenuStackClear(s);
  EXPECT_EQ(s.count, 0);
  // Thirty-one different screens: the last takes the top's place.
  std::vector<MenuScreen> many(31);
  for (MenuScreen& m : many) MenuStackPush(s, &m);
  EXPECT_EQ(s.count, kMenuStackMax);
  EXPECT_EQ(s.entries[kMenuStackMax - 1], &many[30]);
  EXPECT_EQ(s.entries[kMenuStackMax - 2], &many[28]);
  // Inserting after the last entry has no room.
  EXPECT_EQ(MenuStackInsertAfter(s, &many[30], &a), 0);
}

}  // namespace
