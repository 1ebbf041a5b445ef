/*
 * Drives the hash set with small int-keyed items whose hash is the key itself, so bucket positions
 * and growth points can be worked out by hand. It covers sizes, insert, lookup, removal, resizing
 * and iteration, then the shared node source and the two ready-made sets. The int items are locals
 * that the set only points to, so they have to outlive the calls that read them.
 */
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "cpptools/hashset.h"
#include "qmalloc/qmalloc.h"

namespace {

struct Item {
  int key;
  int value;
};

// Keys are ints; counts CopyItem calls.
class IntSet : public HashSet {
 public:
  int copies = 0;
  int IsEqual(const void* a, const void* b) override {
    return *static_cast<const int*>(a) == *static_cast<const int*>(b);
  }
  const void* GetKey(void* item) override { return &static_cast<Item*>(item)->key; }
  unsigned Hash(const void* key) override { return static_cast<unsigned>(*static_cast<const int*>(key)); }
  void* CopyItem(void* item) override {
    ++copies;
    return item;
  }
};

TEST(HashSetTest, NextSize) {
  struct {
    uint32_t n, size;
  } cases[] = {{0, 1}, {1, 1}, {8, 11}, {20, 23}, {100, 101}, {17, 17}, {609, 611}, {119, 121}};
  for (auto c : cases) EXPECT_EQ(HashSetNextSize(c.n), c.size) << c.n;
}

TEST(HashSetTest, InsertSearchRemove) {
  IntSet set;
  HashSetInit(&set, 10);
  EXPECT_EQ(set.bucketCount, 11u);
  EXPECT_EQ(set.threshold, 22u);
  Item a{1, 10}, b{12, 20}, dup{1, 99};
  EXPECT_EQ(HashSetInsert(&set, &a), &a);
  EXPECT_EQ(HashSetInsert(&set, &b), &b);  // same bucket as 1
  EXPECT_EQ(set.copies, 2);
  // A present key returns the stored item; no copy, no count change.
  EXPECT_EQ(HashSetInsert(&set, &dup), &a);
  EXPECT_EQ(set.copies, 2);
  EXPECT_EQ(set.count, 2u);
  int key = 12;
  EXPECT_EQ(HashSetSearch(&set, &key), &b);
  // The chain in bucket 1 is b, then a, since 12 % 11 is 1 and inserts go in front; removing a
  // therefore has to relink through its predecessor.
  EXPECT_EQ(HashSetRemove(&set, &dup), &a);
  EXPECT_EQ(HashSetRemove(&set, &dup), nullptr);
  EXPECT_EQ(set.count, 1u);
  key = 1;
  EXPECT_EQ(HashSetSearch(&set, &key), nullptr);
}

TEST(HashSetTest, GrowsPastTwoItemsPerBucket) {
  IntSet set;
  HashSetInit(&set, 101);
  EXPECT_EQ(set.threshold, 202u);
  // All items are made up front because the set keeps their addresses, which a growing vector
  // would change.
  std::vector<Item> items(203);
  for (int i = 0; i < 202; ++i) {
    items[i].key = i;
    HashSetInsert(&set, &items[i]);
  }
  EXPECT_EQ(set.bucketCount, 101u);
  items[202].key = 202;
  // The count reaches 203 and passes 202, so the new size starts from 203 * 3 = 609 and is rounded
  // up to 611.
  HashSetInsert(&set, &items[202]);
  EXPECT_EQ(set.bucketCount, 611u);
  EXPECT_EQ(set.threshold, 1222u);
  for (int i = 0; i < 203; ++i) EXPECT_EQ(HashSetSearch(&set, &i), &items[i]);
}

TEST(HashSetTest, ResizeRules) {
  IntSet set;
  HashSetInit(&set, 3);
  Item few[3] = {{1, 0}, {2, 0}, {3, 0}};
  for (auto& it : few) HashSetInsert(&set, &it);
  HashSetResize(&set, 0);  // five or fewer items: 17
  EXPECT_EQ(set.bucketCount, 17u);
  HashSetResize(&set, 100);
  EXPECT_EQ(set.bucketCount, 101u);
  for (int k = 1; k <= 3; ++k) EXPECT_NE(HashSetSearch(&set, &k), nullptr);
}

TEST(HashSetTest, IterationVisitsEveryItemOnce) {
  IntSet set;
  // 5 rounds up to 11 buckets, and the 23rd insert passes the limit of 22 and asks for 69, which
  // becomes 71. The keys are multiples of 7, which shares no factor with 71, so the 40 items land
  // in 40 different buckets and the walk must step over the 31 empty ones.
  HashSetInit(&set, 5);
  std::vector<Item> items(40);
  for (int i = 0; i < 40; ++i) {
    items[i].key = i * 7;
    HashSetInsert(&set, &items[i]);
  }
  std::set<int> seen;
  HashSetIter it;
  for (void* p = HashSetIterFirst(&set, &it); p; p = HashSetIterNext(&set, &it))
    EXPECT_TRUE(seen.insert(static_cast<Item*>(p)->key).second);
  EXPECT_EQ(seen.size(), 40u);
  EXPECT_EQ(it.bucket, set.bucketCount);
  EXPECT_EQ(it.node, nullptr);
  IntSet empty;
  HashSetInit(&empty, 3);
  EXPECT_EQ(HashSetIterFirst(&empty, &it), nullptr);
}

// Nodes of every set come from one shared pool (where pools are on): a node
// given back is the next one handed out, whichever set asks.
TEST(HashSetTest, NodesComeFromTheSharedPool) {
  HashSetNode* a = HashSetNodeAlloc();
  HashSetNode* b = HashSetNodeAlloc();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  a->item = b->item = nullptr;
  HashSetNodeFree(a);
  HashSetNode* c = HashSetNodeAlloc();
  // With plain blocks the address of a new node is up to the allocator, so the match is only
  // required of the pool.
  if (!MemPoolsPassThrough()) {
    EXPECT_EQ(c, a);
  }
  HashSetNodeFree(b);
  HashSetNodeFree(c);
}

// Items of a string set are freed by the set: made with the allocator.
char* Copy(const char* text) {
  char* copy = static_cast<char*>(MemAlloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}

TEST(HashSetTest, StringAndGuidSets) {
  StringHashSet strings;
  HashSetInit(&strings, 17);
  char* a = Copy("time_msec");
  char* b = Copy("time_msec");
  EXPECT_EQ(HashSetInsert(&strings, a), a);
  EXPECT_EQ(HashSetInsert(&strings, b), a);
  // The set kept a and never took b over, so b is still the test's to free.
  MemFree(b);
  EXPECT_EQ(HashSetSearch(&strings, "time_msec"), a);
  EXPECT_EQ(HashSetSearch(&strings, "TIME_MSEC"), nullptr);
  HashSetInsert(&strings, Copy("RndSeed"));
  StringHashSetClear(&strings);  // frees the strings
  EXPECT_EQ(strings.count, 0u);

  GuidHashSet guids;
  HashSetInit(&guids, 17);
  unsigned char g1[16] = {1, 2, 3}, g2[16] = {1, 2, 3}, g3[16] = {1, 2, 4};
  // This set never frees its items, so stack arrays will do.
  HashSetInsert(&guids, g1);
  EXPECT_EQ(HashSetSearch(&guids, g2), g1);
  EXPECT_EQ(HashSetSearch(&guids, g3), nullptr);
}

}  // namespace
