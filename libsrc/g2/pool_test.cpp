/*
 * Checks the pool's bookkeeping by walking its chunk and free lists directly after allocations and
 * frees. A shared helper sets up chunks of four nodes, so the expected counts follow from the
 * number of nodes taken.
 */
#include "g2/pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

int chunks(const pool& p) {
  int n = 0;
  for (const pool_link* l = p.chunks.next; l != &p.chunks; l = l->next) ++n;
  return n;
}
int free_nodes(const pool& p) {
  int n = 0;
  for (const pool_free* f = p.free_list; f; f = f->next) ++n;
  return n;
}

// Four nodes of 16 bytes per chunk (a 32-byte chunk header on 64-bit).
void fill(pool* p, bool release, std::vector<void*>* nodes, int count) {
  // 96 bytes less the 32-byte header leave 64, which is four nodes of 16.
  pool_init(p, 32 + 4 * 16, 16, release);
  for (int i = 0; i < count; ++i) nodes->push_back(pool_alloc_node(p));
}

TEST(Pool, LastUsedNodeReleasesItsChunkOnlyWithTheFlag) {
  for (bool release : {true, false}) {
    pool p;
    std::vector<void*> n;
    fill(&p, release, &n, 6);  // chunk A full, chunk B with two of four
    ASSERT_EQ(chunks(p), 2);
    ASSERT_EQ(free_nodes(p), 2);
    EXPECT_EQ(pool_free_node(&p, n[4]), n[4]);
    EXPECT_EQ(p.in_use, 5u);
    // This empties chunk B: with the flag its four free nodes vanish, without it they stay
    // available.
    pool_free_node(&p, n[5]);
    EXPECT_EQ(p.in_use, 4u);
    EXPECT_EQ(chunks(p), release ? 1 : 2) << release;
    EXPECT_EQ(free_nodes(p), release ? 0 : 4) << release;  // B's nodes leave the free list with it
    pool_free_all(&p);
  }
}

TEST(Pool, ForeignPointerChangesNothing) {
  pool p;
  std::vector<void*> n;
  fill(&p, true, &n, 3);
  // A stack variable lies in no chunk, so the search finds no owner.
  int outside = 0;
  const pool_free* before = p.free_list;
  EXPECT_EQ(pool_free_node(&p, &outside), &outside);
  EXPECT_EQ(p.in_use, 3u);
  EXPECT_EQ(p.free_list, before);
  EXPECT_EQ(chunks(p), 1);
  pool_free_all(&p);
}

TEST(Pool, FreeAllEmptiesThePool) {
  pool p;
  std::vector<void*> n;
  fill(&p, false, &n, 9);
  // Nine nodes at four per chunk need a third chunk.
  EXPECT_EQ(chunks(p), 3);
  pool_free_all(&p);
  EXPECT_EQ(chunks(p), 0);
  EXPECT_EQ(p.chunks.next, &p.chunks);
  EXPECT_EQ(p.free_list, nullptr);
  EXPECT_EQ(p.in_use, 0u);
  EXPECT_NE(pool_alloc_node(&p), nullptr);  // usable again
  pool_free_all(&p);
}

}  // namespace
