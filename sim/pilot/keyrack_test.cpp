#include "pilot/keyrack.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The aircraft each page shows, slot by slot (-1: an empty slot).
std::vector<std::vector<int>> Pages(int count) {
  std::vector<std::vector<int>> pages;
  for (int p = 0; p < KeyrackPages(count); ++p) {
    pages.emplace_back();
    for (int j = 0; j < kKeyrackSlots; ++j) pages.back().push_back(KeyrackIndex(p, j, count));
  }
  return pages;
}

TEST(Keyrack, PagesHangEveryAircraftOnceInSlotOrder) {
  struct Case {
    int count;
    std::vector<std::vector<int>> pages;
  };
  const Case cases[] = {
      {7, {{0, 1, 2, 6, -1, 3, 5, 4}}},
      {8, {{0, 1, 2, 6, 7, 3, 5, 4}, {-1, -1, -1, -1, -1, -1, -1, -1}}},  // an empty last page
      {9, {{0, 1, 2, 6, 7, 3, 5, 4}, {8, -1, -1, -1, -1, -1, -1, -1}}},
      {0, {{-1, -1, -1, -1, -1, -1, -1, -1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Pages(c.count), c.pages) << c.count << " aircraft";
}

TEST(Keyrack, PlacesOutsideTheRackHangNothing) {
  EXPECT_EQ(KeyrackIndex(-1, 0, 9), -1);
  EXPECT_EQ(KeyrackIndex(0, 8, 9), -1);
  EXPECT_EQ(KeyrackIndex(0, -1, 9), -1);
  EXPECT_EQ(KeyrackIndex(2, 0, 9), -1);
}

TEST(Keyrack, SmallFieldMarkIsBitOneOfTheFifthByte) {
  const uint8_t marked[8] = {0, 0, 0, 0, 3, 0, 0, 0};
  const uint8_t plain[8] = {0, 0, 0, 0, 1, 0, 0, 0};
  const uint8_t onlyTwo[8] = {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0};
  EXPECT_TRUE(KeyrackCapable(marked, 8));
  EXPECT_TRUE(KeyrackCapable(onlyTwo, 8));
  EXPECT_FALSE(KeyrackCapable(plain, 8));
  // A description cut before its fifth byte marks nothing and is not read past.
  EXPECT_FALSE(KeyrackCapable(marked, 4));
  EXPECT_FALSE(KeyrackCapable(nullptr, 0));
}

}  // namespace
