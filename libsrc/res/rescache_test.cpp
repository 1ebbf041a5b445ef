/*
 * Tests the shared cache through its interfaces with small made-up keys, values and sizes, so that
 * expected byte counts can be added up by hand. The fixture builds a private cache with two
 * clients of different classes and no byte cap, and gives each a Recorder as its userData. When
 * the cache wants to free an item it calls RecordingFree, which logs the offer and answers from
 * the refuse list. The tests then compare the log with the expected order, and the stats with what
 * should be left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "res/rescache.h"

namespace {

const GUID kClassA = QmGuid(0xF1);
const GUID kClassB = QmGuid(0xF2);

// Records what the cache offers; refuses the keys it is told to.
struct Recorder {
  std::vector<uint32_t> offered;
  std::vector<int> forced;
  std::vector<uint32_t> refuse;
};
// The offer is logged before the refuse list is searched, so a refused item shows up in the log as
// well. The two vectors grow together: forced[i] belongs to offered[i].
int RecordingFree(const SharedCacheFreeRecord* r) {
  auto* rec = static_cast<Recorder*>(r->userData);
  rec->offered.push_back(r->key);
  rec->forced.push_back(r->forced);
  for (uint32_t k : rec->refuse)
    if (k == r->key) return 1;
  return 0;
}

class SharedCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_ = SharedCacheNew();
    a_ = AddClient(&kClassA, &recA_, kSharedCacheNoCap);
    b_ = AddClient(&kClassB, &recB_, kSharedCacheNoCap);
  }
  // The clients are released before the cache they belong to is destroyed. The null checks cover a
  // failed AddClient, whose EXPECT does not stop the test.
  void TearDown() override {
    if (a_) a_->Release();
    if (b_) b_->Release();
    SharedCacheDestroy(cache_);
  }
  ISharedCacheClient* AddClient(const GUID* cls, Recorder* rec, size_t cap) {
    SharedCacheClientDesc desc{cls, rec, RecordingFree, cap, kSharedCacheNoCap, 0};
    ISharedCacheClient* client = nullptr;
    EXPECT_EQ(cache_->AddClient(&desc, &client), S_OK);
    return client;
  }
  SharedCacheStats Stats(ISharedCacheClient* c) {
    SharedCacheStats s{};
    c->GetStats(&s);
    return s;
  }
  ISharedCache* cache_ = nullptr;
  ISharedCacheClient* a_ = nullptr;
  ISharedCacheClient* b_ = nullptr;
  Recorder recA_, recB_;
};

TEST_F(SharedCacheTest, OneItemPerKeyAndClient) {
  EXPECT_EQ(a_->Add(7, 70, 10), S_OK);
  EXPECT_EQ(a_->Add(8, 80, 10), S_OK);
  EXPECT_EQ(a_->Add(7, 71, 10), S_FALSE);  // present: only made most recent
  EXPECT_EQ(b_->Add(7, 700, 5), S_OK);
  EXPECT_EQ(Stats(a_).items, 2u);
  EXPECT_EQ(Stats(a_).bytes, 20u);
  SharedCacheStats all{};
  cache_->GetStats(&all);
  EXPECT_EQ(all.bytes, 25u);
  EXPECT_EQ(all.items, 3u);
  EXPECT_EQ(all.byteCap, kSharedCacheNoCap);
  uintptr_t value = 1;
  EXPECT_EQ(a_->Lookup(7, &value), S_OK);
  // Still 70: the second Add returned S_FALSE and did not store its 71.
  EXPECT_EQ(value, 70u);
  EXPECT_EQ(b_->Lookup(7, &value), S_OK);
  EXPECT_EQ(value, 700u);
  EXPECT_EQ(a_->Remove(7, &value), S_OK);
  EXPECT_EQ(value, 70u);
  EXPECT_TRUE(recA_.offered.empty());  // removal never calls back
  EXPECT_EQ(a_->Lookup(7, &value), S_FALSE);
  // value held 70 before this miss, so the zero shows that a failed Lookup clears the output.
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(a_->Remove(7, &value), S_FALSE);
  EXPECT_EQ(a_->Touch(7), E_FAIL);
  EXPECT_EQ(a_->MakeOldest(7), E_FAIL);
  EXPECT_EQ(a_->Drop(7), E_FAIL);
}

TEST_F(SharedCacheTest, PurgeTakesTheLeastRecentlyUsedFirst) {
  a_->Add(1, 0, 10);  // A
  a_->Add(2, 0, 10);  // B
  a_->Add(3, 0, 10);  // C
  EXPECT_EQ(cache_->Purge(1), 10u);
  EXPECT_EQ(recA_.offered, std::vector<uint32_t>({1}));
  EXPECT_EQ(recA_.forced, std::vector<int>({0}));
  // Oldest first, the list is now 2, 3, 1. Lookup turns it into 3, 1, 2, MakeOldest into 1, 3, 2
  // and Touch into 1, 2, 3. The purge of 15 then takes 1 (10 bytes, too few) and 2 (20, enough).
  a_->Add(1, 0, 10);
  uintptr_t v;
  a_->Lookup(2, &v);  // B becomes the newest: C, then A come first
  a_->MakeOldest(1);
  a_->Touch(3);
  recA_.offered.clear();
  EXPECT_EQ(cache_->Purge(15), 20u);  // may pass the request by less than an item
  EXPECT_EQ(recA_.offered, std::vector<uint32_t>({1, 2}));
}

TEST_F(SharedCacheTest, RefusedItemsStayAndThePurgeMovesOn) {
  a_->Add(1, 0, 10);
  b_->Add(2, 0, 20);
  a_->Add(3, 0, 30);
  recA_.refuse = {1};
  // Item 1 is offered first and refused, so it adds nothing to the count; item 2 alone meets the
  // 20 bytes, and item 3 is not offered.
  EXPECT_EQ(cache_->Purge(20), 20u);
  EXPECT_EQ(recA_.offered, std::vector<uint32_t>({1}));
  EXPECT_EQ(recB_.offered, std::vector<uint32_t>({2}));
  EXPECT_EQ(Stats(a_).items, 2u);
  // A client's own purge passes over other clients' items.
  b_->Add(4, 0, 5);
  recA_.offered.clear();
  // 100 bytes cannot be reached: 1 is refused again and 3 gives 30, so the purge returns short of
  // the request.
  EXPECT_EQ(a_->Purge(100), 30u);
  EXPECT_EQ(recA_.offered, std::vector<uint32_t>({1, 3}));
  EXPECT_EQ(Stats(b_).items, 1u);
  EXPECT_EQ(a_->Drop(1), S_FALSE);  // refused
  EXPECT_EQ(recA_.forced.back(), 1);
  recA_.refuse.clear();
  EXPECT_EQ(a_->Drop(1), S_OK);
  EXPECT_EQ(Stats(a_).items, 0u);
}

TEST_F(SharedCacheTest, AByteCapPurgesTheClientsOwnItemsFirst) {
  Recorder rec;
  ISharedCacheClient* capped = AddClient(&kClassA, &rec, 1000);
  capped->Add(1, 0, 150);
  capped->Add(2, 0, 150);
  capped->Add(3, 0, 600);
  b_->Add(9, 0, 1);  // the oldest of all, not this client's
  // 900 bytes are held and 300 more would make 1200, which is 200 over the cap. Item 1 gives 150,
  // not enough, so item 2 goes too, and 600 + 300 leaves 900.
  EXPECT_EQ(capped->Add(4, 0, 300), S_OK);
  EXPECT_EQ(rec.offered, std::vector<uint32_t>({1, 2}));  // until 200 bytes are freed
  EXPECT_EQ(Stats(capped).bytes, 900u);
  EXPECT_TRUE(recB_.offered.empty());
  capped->Release();
}

TEST_F(SharedCacheTest, FlushOffersEveryItemForcedAndClientsAreFound) {
  a_->Add(1, 0, 1);
  a_->Add(2, 0, 1);
  b_->Add(3, 0, 1);
  recA_.refuse = {2};
  EXPECT_EQ(a_->Flush(), S_OK);
  EXPECT_EQ(recA_.forced, std::vector<int>({1, 1}));
  EXPECT_EQ(Stats(a_).items, 1u);
  EXPECT_EQ(Stats(b_).items, 1u);
  recA_.refuse.clear();
  EXPECT_EQ(cache_->FlushAll(), S_OK);
  SharedCacheStats all{};
  cache_->GetStats(&all);
  EXPECT_EQ(all.items, 0u);
  ISharedCacheClient* found = nullptr;
  EXPECT_EQ(cache_->FindClient(&kClassB, &found), S_OK);
  EXPECT_EQ(found, b_);
  // FindClient hands out a reference that the caller must release; the one in b_ stays for
  // TearDown.
  found->Release();
  const GUID other = QmGuid(0xF3);
  EXPECT_EQ(cache_->FindClient(&other, &found), S_FALSE);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(cache_->Unused6(), E_FAIL);
  EXPECT_EQ(cache_->Unused8(), E_FAIL);
}

// A callback that drops another item of its client while it is offered one.
ISharedCacheClient* g_reentrant = nullptr;
// The client is reached through the global because its userData is null in this test. Remove makes
// no callback, so the nesting ends here.
int DropAnotherToo(const SharedCacheFreeRecord* r) {
  if (r->key == 1) g_reentrant->Remove(2, nullptr);
  return 0;
}

TEST_F(SharedCacheTest, ACallbackMayChangeTheListWhileItRuns) {
  SharedCacheClientDesc desc{&kClassA, nullptr, DropAnotherToo, kSharedCacheNoCap, kSharedCacheNoCap, 0};
  ISharedCacheClient* c = nullptr;
  ASSERT_EQ(cache_->AddClient(&desc, &c), S_OK);
  g_reentrant = c;
  c->Add(3, 0, 10);
  c->Add(2, 0, 10);
  c->Add(1, 0, 10);
  c->MakeOldest(1);
  // The 20 bytes are those of 1 and 3; the 10 of item 2, taken out by Remove inside the callback,
  // are not counted.
  EXPECT_EQ(cache_->Purge(15), 20u);  // 1, then 3; 2 went with 1
  EXPECT_EQ(Stats(c).items, 0u);
  c->Release();
}

}  // namespace
