// Name caches: reference counts, aging into the shared cache and back, data
// released by the shared cache and reloaded, the limit of eight caches.
#include "terrain/namecache.h"

#include <gtest/gtest.h>

#include <vector>

#include "res/rescache.h"

namespace {

std::vector<int> g_released;
// The answer 2 keeps an entry whose data is released, which the reload test depends on; a test may
// set another.
int g_answer = 2;
int g_reloads = 0;

int Release(void* data) {
  g_released.push_back(*static_cast<int*>(data));
  return g_answer;
}
int32_t Reload(NameCacheEntry* e) {
  ++g_reloads;
  // Static, because the entry keeps this pointer after the function returns.
  static int again = 99;
  e->data = &again;
  return 100;
}

class NameCaches : public ::testing::Test {
 protected:
  void SetUp() override {
    g_released.clear();
    g_answer = 2;
    g_reloads = 0;
    shared_ = SharedCacheNew();
    // The budget of 1000 holds one entry of 600 bytes but not two.
    ASSERT_TRUE(RfCacheRegister(1000, shared_));
    ASSERT_TRUE(NameCacheCreate(&cache_, 16, Release, 0, Reload));
  }
  void TearDown() override {
    // The cache goes while the client is still registered, so that held entries can be taken back;
    // the client leaves before the shared cache is destroyed.
    NameCacheDestroy(cache_);
    RfCacheUnregister();
    SharedCacheDestroy(shared_);
  }
  NameCacheLookupResult Add(const char* name, int* data, int32_t size) {
    NameCacheLookupResult r;
    // The lookup must miss, and it also fills in the bucket that NameCacheAdd inserts into.
    EXPECT_FALSE(NameCacheLookup(cache_, name, &r));
    NameCacheAdd(cache_, &r, name, data, size);
    return r;
  }
  ISharedCache* shared_ = nullptr;
  NameCache* cache_ = nullptr;
  int a_ = 1, b_ = 2;
};

TEST_F(NameCaches, ReusedBeforeAgingOutNeverReachesTheSharedCache) {
  NameCacheLookupResult r = Add("model_a", &a_, 400);
  NameCacheRelease(&r);  // age 2
  NameCacheAge(1);       // age 1
  NameCacheLookupResult again;
  ASSERT_TRUE(NameCacheLookup(cache_, "model_a", &again));
  NameCacheAddRef(&again);
  // A use count of 1 makes the passes skip the entry, so its age stays at 1 and the handle even.
  NameCacheAge(4);
  EXPECT_EQ(again.entry->handle & 1, 0);
  EXPECT_EQ(again.entry->useCount, 1);
  SharedCacheStats stats{};
  shared_->GetStats(&stats);
  EXPECT_EQ(stats.items, 0u);
}

TEST_F(NameCaches, IdleEntriesGoToTheSharedCacheAndComeBack) {
  NameCacheLookupResult r = Add("model_a", &a_, 400);
  NameCacheRelease(&r);
  // The first pass takes the age from 2 to 1, the second hands the entry over.
  NameCacheAge(2);
  EXPECT_EQ(r.entry->age, 0);
  EXPECT_EQ(r.entry->handle & 1, 1);
  SharedCacheStats stats{};
  shared_->GetStats(&stats);
  EXPECT_EQ(stats.items, 1u);
  // Wanted again: taken back whole, nothing released or reloaded.
  NameCacheAddRef(&r);
  EXPECT_EQ(r.entry->handle & 1, 0);
  EXPECT_EQ(r.data, &a_);
  EXPECT_TRUE(g_released.empty());
  shared_->GetStats(&stats);
  EXPECT_EQ(stats.items, 0u);
}

TEST_F(NameCaches, DataReleasedUnderTheBudgetIsReloadedOnNextUse) {
  NameCacheLookupResult r = Add("model_a", &a_, 600);
  NameCacheLookupResult s = Add("model_b", &b_, 600);
  // model_b is still in use during the first two passes, so model_a is handed over alone and
  // becomes the older one.
  NameCacheRelease(&r);
  NameCacheAge(2);
  NameCacheRelease(&s);
  NameCacheAge(2);  // 1200 bytes over a budget of 1000: the older goes
  ASSERT_EQ(g_released, std::vector<int>{1});
  EXPECT_EQ(NameCacheCount(cache_), 2);  // answered 2: the entry stays
  NameCacheLookupResult again;
  ASSERT_TRUE(NameCacheLookup(cache_, "model_a", &again));
  // The entry is idle at age 0 with an even handle, so Reload runs and supplies 99 and the size
  // 100.
  NameCacheAddRef(&again);
  EXPECT_EQ(g_reloads, 1);
  EXPECT_EQ(*static_cast<int*>(again.data), 99);
  EXPECT_EQ(again.entry->size, 100);
}

TEST_F(NameCaches, DropNamedReleasesAtOnceAndEntriesGoneAreForgotten) {
  g_answer = 1;
  Add("model_a", &a_, 10);
  // The entry has age 2 and is not in the shared cache, so Release is called directly.
  NameCacheDropNamed(cache_, "model_a");
  EXPECT_EQ(g_released, std::vector<int>{1});
  NameCacheLookupResult gone;
  EXPECT_FALSE(NameCacheLookup(cache_, "model_a", &gone));
  // Names compare over eight characters.
  Add("longname1", &b_, 10);
  NameCacheLookupResult same;
  EXPECT_TRUE(NameCacheLookup(cache_, "longname2", &same));
}

// Stands outside the fixture, whose own cache would take one of the eight places.
TEST(NameCacheTable, AtMostEightCaches) {
  NameCache* caches[8] = {};
  for (auto& c : caches) ASSERT_TRUE(NameCacheCreate(&c, 4, Release, 0, Reload));
  NameCache* ninth = nullptr;
  EXPECT_FALSE(NameCacheCreate(&ninth, 4, Release, 0, Reload));
  // Frees number 3, which the next create finds as the first empty place.
  NameCacheDestroy(caches[3]);
  EXPECT_TRUE(NameCacheCreate(&ninth, 4, Release, 0, Reload));
  // caches[3] was destroyed above, so its stale pointer is skipped.
  for (int i = 0; i < 8; ++i)
    if (i != 3) NameCacheDestroy(caches[i]);
  NameCacheDestroy(ninth);
}

}  // namespace
