/*
 * Checks the array with 32-bit integers, through the free functions and direct calls to Swap. The
 * tests look at capacity as well as contents, because growth in steps and the spare slot behind
 * the last element are what the shifting and swapping depend on.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "cpptools/dynarray.h"

namespace {

// Copies only the counted elements, leaving out the spare slot and unused capacity.
std::vector<int32_t> Contents(const DynArray& a) {
  std::vector<int32_t> v;
  for (uint32_t i = 0; i < a.count; ++i) v.push_back(*static_cast<int32_t*>(a.At(i)));
  return v;
}

TEST(DynArrayTest, CapacityFollowsTheStep) {
  DynArray a;
  DynArrayInit(&a, 4);
  for (int32_t i = 0; i < 9; ++i) ASSERT_EQ(DynArrayAppend(&a, &i), 1);
  EXPECT_EQ(a.capacity, 16u);  // block of 17 elements
  EXPECT_EQ(a.count, 9u);
  EXPECT_EQ(DynArrayDelete(&a, 8), 1);
  // Eight elements fit one step exactly, so deleting the ninth gives a whole step back; removing
  // the last element frees the block.
  EXPECT_EQ(a.capacity, 8u);  // block of 9
  while (a.count) DynArrayDelete(&a, 0);
  EXPECT_EQ(a.items, nullptr);
  EXPECT_EQ(a.capacity, 0u);
}

TEST(DynArrayTest, InsertAndDeletePositions) {
  DynArray a;
  DynArrayInit(&a, 4);
  int32_t v[] = {1, 2, 3, 4};
  DynArrayInsert(&a, &v[0], 0);
  DynArrayInsert(&a, &v[1], 0);
  DynArrayInsert(&a, &v[2], 1);
  DynArrayInsert(&a, &v[3], 50);  // past the count: appends
  // The steps are 1, then 2 1, then 2 3 1, then 2 3 1 4.
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{2, 3, 1, 4}));
  DynArrayDelete(&a, 1);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{2, 1, 4}));
  EXPECT_EQ(DynArrayDelete(&a, 3), 0);  // out of range: refused, nothing changes
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{2, 1, 4}));
}

TEST(DynArrayTest, InsertAtFullCapacityKeepsTheSpare) {
  DynArray a;
  DynArrayInit(&a, 4);
  for (int32_t i = 0; i < 8; ++i) DynArrayAppend(&a, &i);
  EXPECT_EQ(a.capacity, 8u);
  int32_t x = 100;
  // Count equals capacity here, so the block must grow to 16 before the eight elements move up.
  DynArrayInsert(&a, &x, 0);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{100, 0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(DynArrayTest, SwapUsesTheSpareSlot) {
  DynArray a;
  DynArrayInit(&a, 4);
  int32_t v[] = {5, 6, 7};
  for (auto& x : v) DynArrayAppend(&a, &x);
  a.Swap(0, 2);
  a.Swap(1, 1);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{7, 6, 5}));
  EXPECT_EQ(*static_cast<int32_t*>(a.At(3)), 5);  // the spare holds the saved element
}

TEST(DynArrayTest, CopySortAndSetSize) {
  DynArray a, b;
  DynArrayInit(&a, 4);
  // With a step of 4, three elements need a capacity of 4 and ten need 12; the copy takes over the
  // step too.
  a.step = 4;
  int32_t v[] = {3, 1, 2};
  for (auto& x : v) DynArrayAppend(&a, &x);
  DynArraySort(&a, [](const void* x, const void* y) {
    return *static_cast<const int32_t*>(x) - *static_cast<const int32_t*>(y);
  });
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(DynArrayCopy(&b, &a), 1);
  EXPECT_EQ(Contents(b), Contents(a));
  EXPECT_EQ(b.step, 4);
  EXPECT_EQ(b.capacity, 4u);
  EXPECT_EQ(DynArraySetSize(&b, 10), 1);
  EXPECT_EQ(b.count, 10u);
  EXPECT_EQ(b.capacity, 12u);

  DynArray empty;
  DynArrayInit(&empty, 4);
  DynArraySort(&empty, nullptr);  // no items block: nothing happens
}

}  // namespace
