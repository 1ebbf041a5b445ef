/*
 * Runs the open-addressing table with int-keyed elements on 11 slots, where loads and probe
 * positions can be worked out by hand. A fixture builds and destroys the table around each table
 * test, while the primality check is tested on its own. The hash can be forced to one value to
 * make keys collide.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "cpptools/hashtab.h"

namespace {

struct Elem {
  int32_t key;
  int32_t value;
};

int g_hashOverride = -1;  // when set, every key hashes to it
int HashKey(const void* key) {
  return g_hashOverride >= 0 ? g_hashOverride : *static_cast<const int32_t*>(key) * 7;
}
// Reads an int at the start of key, which works for a bare key and for a whole Elem alike because
// key is its first member; hash_set relies on that.
int CompareKey(const void* key, const void* element) {
  return *static_cast<const int32_t*>(key) != static_cast<const Elem*>(element)->key;
}

class HashTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_hashOverride = -1;
    ASSERT_EQ(hash_init(&t_, sizeof(Elem), 10, HashKey, CompareKey), kHashOk);
  }
  void TearDown() override { hash_destroy(&t_); }
  HashTable t_;
};

TEST(HashIsPrimeTest, ExactForAllSizes) {
  // 561, 1105, 41041 and 825265 fall to the division by small primes. 3215031751 does not, and as
  // it also passes the rounds for 2 and 7, only the base 61 exposes it.
  struct {
    uint32_t n;
    bool prime;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}, {61, true},
               {899, false}, {901, false}, {907, true}, {561, false} /* Carmichael */,
               {1105, false}, {41041, false}, {825265, false} /* Carmichael */,
               {65537, true}, {2147483647u, true}, {4294967291u, true}, {4294967295u, false},
               {3215031751u, false} /* strong pseudoprime to 2, 3, 5, 7 */};
  for (auto c : cases) EXPECT_EQ(hash_is_prime(c.n), c.prime) << c.n;
  // Agrees with trial division over a range that crosses 900.
  for (uint32_t n = 0; n < 5000; ++n) {
    bool prime = n >= 2;
    for (uint32_t d = 2; d * d <= n && prime; ++d) prime = n % d != 0;
    ASSERT_EQ(hash_is_prime(n), prime) << n;
  }
}

TEST_F(HashTableTest, SizesAndGrowth) {
  EXPECT_EQ(t_.size, 11);
  EXPECT_EQ(t_.probeBits, 3);
  for (int32_t i = 0; i < 9; ++i) {
    Elem e{i, i * 10};
    ASSERT_EQ(hash_add(&t_, &e), kHashOk);
  }
  EXPECT_EQ(t_.size, 11);  // the ninth add went in without growing
  Elem tenth{9, 90};
  // Nine stores in 11 slots are 81 %, so this add rebuilds first: 22 rounds up to the prime 23,
  // and the tenth element then makes the count 10.
  ASSERT_EQ(hash_add(&t_, &tenth), kHashOk);
  EXPECT_EQ(t_.size, 23);
  EXPECT_EQ(t_.probeBits, 4);
  EXPECT_EQ(t_.count, 10);
  for (int32_t i = 0; i < 10; ++i) {
    void* found = nullptr;
    ASSERT_EQ(hash_lookup(&t_, &i, &found), kHashOk);
    EXPECT_EQ(static_cast<Elem*>(found)->value, i * 10);
  }
}

TEST_F(HashTableTest, SetReplacesAndCounts) {
  Elem a{5, 1}, b{5, 2};
  hash_set(&t_, &a);
  hash_set(&t_, &b);
  EXPECT_EQ(t_.count, 2);  // a replacing set counts too
  int32_t key = 5;
  void* found = nullptr;
  hash_lookup(&t_, &key, &found);
  EXPECT_EQ(static_cast<Elem*>(found)->value, 2);
  int visits = 0;
  hash_iterate(&t_, [](void*, void* n) { ++*static_cast<int*>(n); return 0; }, &visits);
  EXPECT_EQ(visits, 1);
}

TEST_F(HashTableTest, DeletedSlotsAreReusedAndPassedOver) {
  g_hashOverride = 3;  // every key probes the same path
  // The path starts at slot 3 with step 1, because 3 % 3 is 0, so a lands in slot 3 and b in slot
  // 4.
  Elem a{1, 1}, b{2, 2}, c{3, 3};
  hash_add(&t_, &a);
  hash_add(&t_, &b);
  int32_t key = 1;
  EXPECT_EQ(hash_delete(&t_, &key), kHashOk);
  EXPECT_EQ(hash_delete(&t_, &key), kHashNotFound);
  // Starts non-null so that the check below shows a failed lookup clearing it.
  void* found = reinterpret_cast<void*>(1);
  EXPECT_EQ(hash_lookup(&t_, &key, &found), kHashNotFound);
  EXPECT_EQ(found, nullptr);
  key = 2;  // beyond the deleted slot
  ASSERT_EQ(hash_lookup(&t_, &key, &found), kHashOk);
  EXPECT_EQ(static_cast<Elem*>(found)->value, 2);
  hash_add(&t_, &c);  // takes the deleted slot
  EXPECT_EQ(t_.states[3], 2);
  EXPECT_EQ(reinterpret_cast<Elem*>(t_.elements)[3].key, 3);
}

TEST_F(HashTableTest, IterateStopsOnNonZeroLowByte) {
  for (int32_t i = 0; i < 5; ++i) {
    Elem e{i, 0};
    hash_add(&t_, &e);
  }
  int visits = 0;
  // Returns 0x100 on the first visit, whose low byte is zero and lets the walk go on, and 0x101 on
  // the second, which ends it.
  hash_iterate(&t_, [](void*, void* n) { return ++*static_cast<int*>(n) == 2 ? 0x101 : 0x100; }, &visits);
  EXPECT_EQ(visits, 2);
}

TEST_F(HashTableTest, CopyAndGrowKeepElements) {
  for (int32_t i = 0; i < 6; ++i) {
    Elem e{i, -i};
    hash_add(&t_, &e);
  }
  HashTable copy;
  ASSERT_EQ(hash_copy(&copy, &t_), kHashOk);
  EXPECT_EQ(copy.size, t_.size);
  ASSERT_EQ(hash_grow(&copy, 50), kHashOk);
  EXPECT_EQ(copy.size, 53);
  // Six live elements need at least 7 slots, and 7 is prime, so the request for 2 gives 7.
  ASSERT_EQ(hash_grow(&copy, 2), kHashOk);  // never below what the elements need
  EXPECT_GE(copy.size, 7);
  for (int32_t i = 0; i < 6; ++i) {
    void* found = nullptr;
    ASSERT_EQ(hash_lookup(&copy, &i, &found), kHashOk);
    EXPECT_EQ(static_cast<Elem*>(found)->value, -i);
  }
  hash_destroy(&copy);
  EXPECT_EQ(copy.size, 0);
  EXPECT_EQ(copy.count, 0);
}

}  // namespace
