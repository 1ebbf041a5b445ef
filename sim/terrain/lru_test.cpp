// The weighted LRU cache: eviction order, limits, pins, the oldest mark.
#include "terrain/lru.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Item : LruEntry {
  int key = 0;
};
std::vector<int> g_released;

LruEntry* Find(LruEntry* head, const void* key, int32_t) {
  for (LruEntry* e = head; e; e = e->chain)
    if (static_cast<Item*>(e)->key == *static_cast<const int*>(key)) return e;
  return nullptr;
}
void Release(LruEntry* e) { g_released.push_back(static_cast<Item*>(e)->key); }

class Lru : public ::testing::Test {
 protected:
  void SetUp() override { g_released.clear(); }
  void TearDown() override { LruFlush(&cache_); }
  // Four buckets, and Add and Get pick one with key & 3, so keys 2 and 6 collide.
  void Start(int limit) { LruInit(&cache_, 4, limit, Find, Release); }
  Item* Add(int key, int weight) {
    items_[key].key = key;
    LruInsert(&cache_, &items_[key], key & 3, weight);
    return &items_[key];
  }
  Item* Get(int key) { return static_cast<Item*>(LruFind(&cache_, key & 3, &key)); }
  LruCache cache_;
  Item items_[16];
};

TEST_F(Lru, NoLimitNeverEvicts) {
  Start(0);
  for (int k = 0; k < 10; ++k) Add(k, 1000);
  EXPECT_TRUE(g_released.empty());
  EXPECT_EQ(cache_.total, 10000);
  EXPECT_EQ(LruCount(&cache_), 10);
}

TEST_F(Lru, EvictsLeastRecentlyUsedBeforeLinkingTheNewEntry) {
  Start(3);
  Add(1, 1);
  Add(2, 1);
  Add(3, 1);
  ASSERT_EQ(Get(1), &items_[1]);  // 2 is now the oldest
  // The total reaches 4 against a limit of 3 and the list runs 2, 3, 1, so dropping 2 is enough.
  Add(4, 1);
  EXPECT_EQ(g_released, std::vector<int>{2});
  EXPECT_EQ(Get(2), nullptr);
  // An entry heavier than the whole limit empties the cache but stays itself.
  Add(5, 10);
  // The total falls from 13 to 10 as 3, 1 and 4 go; nothing is left to evict, so the insert
  // proceeds over the limit.
  EXPECT_EQ(g_released, (std::vector<int>{2, 3, 1, 4}));
  EXPECT_EQ(Get(5), &items_[5]);
  EXPECT_EQ(cache_.total, 10);
}

TEST_F(Lru, PinnedEntriesAreSkippedAndMakeOldestGoesNext) {
  Start(2);
  Add(1, 1)->pins = 1;
  Add(2, 1);
  Add(3, 1);
  // Entry 1 is older but pinned, so the walk passes it and takes 2.
  EXPECT_EQ(g_released, std::vector<int>{2});
  LruMakeOldest(&cache_, &items_[3]);
  items_[1].pins = 0;
  // The list runs 3, 1, so 3 goes first although 1, now unpinned, was used longer ago.
  Add(6, 1);
  EXPECT_EQ(g_released, (std::vector<int>{2, 3}));
  // Entries sharing a bucket are found by key after an eviction unlinks one.
  EXPECT_EQ(Get(1), &items_[1]);
  EXPECT_EQ(Get(6), &items_[6]);
  LruFlush(&cache_);
  // The two lookups left 1 older than 6. TearDown flushes again, which does nothing.
  EXPECT_EQ(g_released, (std::vector<int>{2, 3, 1, 6}));
}

TEST(LruDeathTest, MakingNullOldestIsFatal) {
  LruCache c;
  LruInit(&c, 1, 0, Find, Release);
  // The exit happens in a child process, so the cache here is still there to flush.
  EXPECT_EXIT(LruMakeOldest(&c, nullptr), ::testing::ExitedWithCode(1), "Tried Making NULL LRU");
  LruFlush(&c);
}

}  // namespace
