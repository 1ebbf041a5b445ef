/*
 * Checks the allocator layers one by one over small hand-built stacks, then the process-wide Mem*
 * functions and a full stack of layers. CountingLayer often stands in as the bottom layer, so a
 * test can see which requests fall through, whether everything came back, and what happens when
 * memory is refused. Local stacks keep most tests independent of each other. The hook sets, the
 * system query, the callback counters and the allocator behind MemAlloc are shared by the process,
 * so tests touching the first three set or restore them, and the startup test needs a fresh
 * process.
 */
#include <unistd.h>

#include <thread>
#include <mutex>
#include <random>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qmalloc/layers.h"
#include "qmalloc/qmalloc.h"

namespace {

// A bottom layer that counts what it hands out and can be told to fail.
class CountingLayer final : public MallocLayer {
 public:
  // The request is counted and its size noted before the refusal check, so refused requests show
  // up in allocs but not in live.
  void* Alloc(size_t size) override {
    ++allocs;
    lastSize = size;
    if (failNext > 0) {
      --failNext;
      return nullptr;
    }
    ++live;
    // aligned_alloc wants a size that is a multiple of the alignment, so 20 becomes 32. The map
    // keeps the size as asked, which GetSize reports.
    void* p = std::aligned_alloc(16, (size + 15) & ~size_t(15));
    sizes[p] = size;
    return p;
  }
  // Moves the block each time and counts as one allocation and one free. When Alloc refuses, the
  // old block stays valid and its contents are untouched.
  void* Realloc(void* block, size_t size) override {
    void* fresh = Alloc(size);
    if (fresh && block) {
      std::memcpy(fresh, block, std::min(size, sizes[block]));
      Free(block);
    }
    return fresh;
  }
  // Null returns before the counters change, so live stays the exact number of blocks still out.
  void Free(void* block) override {
    if (!block) return;
    ++frees;
    --live;
    sizes.erase(block);
    std::free(block);
  }
  size_t GetSize(void* block) override { return block ? sizes[block] : kMemSizeUnknown; }
  std::map<void*, size_t> sizes;
  int allocs = 0, frees = 0, live = 0, failNext = 0;
  size_t lastSize = 0;
};

// A multiple of 16 has its four low bits clear.
bool Aligned(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

TEST(MultiPool, RequestsGoToTheirPoolOrBelow) {
  struct Case {
    size_t request;
    size_t element;  // 0: served by the layer below
  };
  // Element = the largest request of the pool's classes + the 16-byte header.
  const Case cases[] = {{1, 32}, {8, 32}, {9, 32}, {64, 80}, {65, 96}, {80, 96}, {81, 112},
                        {129, 176}, {257, 336}, {513, 656}, {768, 784}, {769, 1040},
                        {1024, 1040}, {1025, 0}, {5000, 0}};
  CountingLayer below;
  PoolPages pages(1 << 20);
  MultiPoolAllocator pools(&below, &pages);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const FixedPool* pool = pools.PoolFor(c.request);
    EXPECT_EQ(pool ? pool->elementSize : 0u, c.element);
    int before = below.allocs;
    void* p = pools.Alloc(c.request);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned(p));
    EXPECT_EQ(pools.GetSize(p), c.request);
    // A pooled request must not reach the layer below, not even for a page, since pages come from
    // the separate PoolPages. A request of 1025 is past the largest class and must reach it
    // exactly once.
    EXPECT_EQ(below.allocs - before, c.element ? 0 : 1);
    if (!c.element) {
      EXPECT_EQ(below.lastSize, c.request + 16);
    }
    // Writing every requested byte shows that the 16-byte header lies outside the caller's part:
    // Free still has to find it intact.
    std::memset(p, 0xAB, c.request);
    pools.Free(p);
  }
  EXPECT_EQ(below.live, 0);
}

TEST(MultiPool, ReallocKeepsOrMovesAsTheClassesSay) {
  CountingLayer below;
  PoolPages pages(1 << 20);
  MultiPoolAllocator pools(&below, &pages);
  char* p = static_cast<char*>(pools.Alloc(20));
  std::memcpy(p, "0123456789abcdefghij", 20);
  // A smaller request returns the same block and leaves the recorded size at 20, not 5.
  EXPECT_EQ(pools.Realloc(p, 5), p);   // never shrinks
  EXPECT_EQ(pools.GetSize(p), 20u);
  // 20 and 24 both round up to 24, so the block already has the room and only the recorded size
  // changes.
  EXPECT_EQ(pools.Realloc(p, 24), p);  // same 8-byte class
  EXPECT_EQ(pools.GetSize(p), 24u);
  // 300 belongs to a pool with larger elements, so the block has to move and its 20 bytes have to
  // be copied.
  char* q = static_cast<char*>(pools.Realloc(p, 300));
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  EXPECT_EQ(std::memcmp(q, "0123456789abcdefghij", 20), 0);
  char* r = static_cast<char*>(pools.Realloc(q, 4000));  // into the layer below
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::memcmp(r, "0123456789abcdefghij", 20), 0);
  EXPECT_EQ(pools.GetSize(r), 4000u);
  pools.Free(r);
  EXPECT_EQ(below.live, 0);
}

TEST(MultiPool, FailedGrowthKeepsTheOldBlock) {
  CountingLayer below;
  PoolPages pages(1 << 20);
  MultiPoolAllocator pools(&below, &pages);
  char* p = static_cast<char*>(pools.Alloc(100));
  std::memset(p, 7, 100);
  // The 100-byte block came from a pool, so this refusal is still pending when growth to 2000 asks
  // the layer below. The old block must then survive with both its contents and its size.
  below.failNext = 1;
  EXPECT_EQ(pools.Realloc(p, 2000), nullptr);
  EXPECT_EQ(p[99], 7);
  EXPECT_EQ(pools.GetSize(p), 100u);
  pools.Free(p);
}

TEST(FixedPool, ThreadsPagesInOrderAndReusesLastFreed) {
  PoolPages pages(2 * PoolPages::kPageSize);
  FixedPool pool;
  // 1000 is rounded up to a multiple of 16, and the two-page region therefore holds exactly 8
  // elements.
  FixedPoolInit(&pool, 1000, &pages);  // 1008 bytes, 4 per page
  EXPECT_EQ(pool.elementSize, 1008u);
  EXPECT_EQ(pool.perPage, 4u);
  std::vector<char*> got;
  for (int i = 0; i < 8; ++i) got.push_back(static_cast<char*>(FixedPoolAlloc(&pool)));
  // Only neighbours within the first page are compared, because elements of different pages need
  // not be one element apart.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(got[i] - got[i - 1], 1008);
  EXPECT_EQ(FixedPoolAlloc(&pool), nullptr);  // the region is used up
  // Freed elements are reused last in, first out: got[5] went back last, so it is served first.
  // Reuse takes no new page, hence the page count of 2 at the end.
  FixedPoolFree(&pool, got[2]);
  FixedPoolFree(&pool, got[5]);
  EXPECT_EQ(FixedPoolAlloc(&pool), got[5]);
  EXPECT_EQ(FixedPoolAlloc(&pool), got[2]);
  EXPECT_EQ(pages.PagesHandedOut(), 2u);
}

TEST(BlockHeap, BlockSizes) {
  EXPECT_EQ(BlockHeap::BlockSizeFor(0), 32u);
  EXPECT_EQ(BlockHeap::BlockSizeFor(16), 48u);      // 16 + 1 + 16, rounded
  // Below 0x8000 a sixteenth of the request is added as growth room: 0x7FF0 + 0x7FF + 16 is
  // 0x87FF, which rounds up to 0x8800.
  EXPECT_EQ(BlockHeap::BlockSizeFor(0x7FF0), 0x7FF0u + 0x7FFu + 16u + 1u);
  EXPECT_EQ(BlockHeap::BlockSizeFor(0x8000), 0x8010u);  // no growth room from here on
}

TEST(BlockHeap, ChunkSizes) {
  struct Case {
    size_t request;
    size_t chunk;  // asked of the layer below
  };
  // Block size + 16-byte end mark; at least 136 KB, else the next 4 KB
  // boundary above it, one further when it lies on one already.
  const Case cases[] = {{1, 0x22000},
                        {0x21000, 0x22000},
                        {0x30000 - 32, 0x31000},
                        {0x30000 - 31, 0x31000},
                        {0x30001, 0x31000}};
  // For 0x30000 - 32 the block is 0x2FFF0, and the end mark brings it to exactly 0x30000, so the
  // chunk goes one boundary further to 0x31000. One byte more rounds the block up to 0x30000, and
  // the sum 0x30010 gives the same chunk.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    CountingLayer below;
    // Each case needs a new heap, since a chunk kept from an earlier case could serve the request
    // without asking the layer below.
    BlockHeap heap(&below);
    void* p = heap.Alloc(c.request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(below.lastSize, c.chunk);
    EXPECT_GE(heap.GetSize(p), c.request);
    heap.Free(p);
    // Free alone may keep a wholly free chunk for reuse; HeapMinimize gives it back, so live can
    // reach 0.
    heap.HeapMinimize();
    EXPECT_EQ(below.live, 0);
  }
}

TEST(BlockHeap, ChunksComeAndGoAsTheyFreeUp) {
  CountingLayer below;
  {
    BlockHeap heap(&below);
    void* a = heap.Alloc(100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(below.lastSize, BlockHeap::kMinChunk);
    EXPECT_TRUE(Aligned(a));
    EXPECT_GE(heap.GetSize(a), 100u);
    // A request larger than the chunk gets a chunk of its own, on a 4 KB boundary.
    void* big1 = heap.Alloc(200000);
    void* big2 = heap.Alloc(200000);
    void* big3 = heap.Alloc(200000);
    // One chunk for the small block and one for each large block. A chunk for 200000 bytes is
    // 200704 long, which leaves no room for a second such block.
    EXPECT_EQ(below.live, 4);
    EXPECT_EQ(below.lastSize % 4096, 0u);
    heap.Free(big1);
    heap.Free(big2);
    EXPECT_EQ(heap.WhollyFreeChunks(), 2u);
    EXPECT_EQ(below.live, 4);  // two whole chunks are kept
    heap.Free(big3);
    EXPECT_EQ(below.live, 3);  // a third goes back
    heap.Free(a);  // two are kept already: this one goes back too
    EXPECT_EQ(below.live, 2);
    // The result is 1, and the two kept chunks go back to the layer below.
    EXPECT_EQ(heap.HeapMinimize(), 1);
    EXPECT_EQ(heap.WhollyFreeChunks(), 0u);
    EXPECT_EQ(below.live, 0);
  }
}

TEST(BlockHeap, FreedNeighboursMergeAndFirstFitReusesThem) {
  CountingLayer below;
  BlockHeap heap(&below);
  char* a = static_cast<char*>(heap.Alloc(4000));
  char* b = static_cast<char*>(heap.Alloc(4000));
  char* c = static_cast<char*>(heap.Alloc(4000));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(below.live, 1);
  heap.Free(a);
  heap.Free(b);  // merges with a
  // 4000 bytes take a block of 4272, so a and b merged give 8544, while 8000 bytes need 8528.
  // Getting a's address back proves the merge, as neither block alone would do.
  char* d = static_cast<char*>(heap.Alloc(8000));
  EXPECT_EQ(d, a);
  heap.Free(c);
  heap.Free(d);
  // With c and d free as well, all pieces join up and the chunk counts as wholly free, yet it is
  // kept rather than returned.
  EXPECT_EQ(heap.WhollyFreeChunks(), 1u);
  EXPECT_EQ(below.live, 1);
  heap.HeapMinimize();
}

TEST(BlockHeap, ReallocGrowsInPlaceIntoAFreeNeighbour) {
  CountingLayer below;
  BlockHeap heap(&below);
  char* a = static_cast<char*>(heap.Alloc(1000));
  char* b = static_cast<char*>(heap.Alloc(1000));
  std::memset(a, 'x', 1000);
  heap.Free(b);
  // b has been freed and lies next to a, together with the unused rest of the chunk, so there is
  // room for 20000 bytes without moving.
  char* grown = static_cast<char*>(heap.Realloc(a, 20000));
  EXPECT_EQ(grown, a);
  EXPECT_GE(heap.GetSize(grown), 20000u);
  EXPECT_EQ(grown[999], 'x');
  EXPECT_EQ(heap.Realloc(grown, 10), grown);
  char* c = static_cast<char*>(heap.Alloc(300000));  // a new chunk
  std::memset(c, 'y', 300000);
  // 400000 bytes exceed the whole first chunk, so growth in place is impossible and the contents
  // must be copied.
  char* moved = static_cast<char*>(heap.Realloc(grown, 400000));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved[999], 'x');
  heap.Free(moved);
  heap.Free(c);
  heap.HeapMinimize();
  EXPECT_EQ(below.live, 0);
}

TEST(BlockHeap, FailedChunkReleasesWholeChunksAndRetries) {
  CountingLayer below;
  BlockHeap heap(&below);
  void* a = heap.Alloc(100);
  heap.Free(a);  // one wholly free chunk kept
  void* b = heap.Alloc(200000);
  heap.Free(b);  // and a second
  EXPECT_EQ(heap.WhollyFreeChunks(), 2u);
  // The first chunk request is refused. The heap must then give back its two free chunks and ask
  // again, which is why none is left after the successful allocation.
  below.failNext = 1;
  void* c = heap.Alloc(500000);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(heap.WhollyFreeChunks(), 0u);
  heap.Free(c);
  heap.HeapMinimize();
  EXPECT_EQ(below.live, 0);
  // The heap holds no chunk at this point, so even 100 bytes must be asked of the layer below. Two
  // refusals cover the request and its retry, and the failure comes back as null.
  below.failNext = 2;
  EXPECT_EQ(heap.Alloc(100), nullptr);
}

TEST(BlockHeap, ManyBlocksKeepTheirContents) {
  CountingLayer below;
  BlockHeap heap(&below);
  std::vector<std::pair<unsigned char*, size_t>> blocks;
  unsigned seed = 1;
  for (int round = 0; round < 2000; ++round) {
    // A fixed generator makes each run repeat the same sequence. The tests below use shifted
    // values because the low bits of such a generator vary little.
    seed = seed * 1103515245u + 12345u;
    if (!blocks.empty() && (seed >> 16) % 3 == 0) {
      size_t i = (seed >> 8) % blocks.size();
      auto [p, n] = blocks[i];
      // The pattern depends on both the block's size and the offset, so for n = 300 byte 5 holds
      // 305 mod 256 = 49. Overlap with a block of another size would generally show here.
      for (size_t k = 0; k < n; ++k) ASSERT_EQ(p[k], static_cast<unsigned char>(n + k)) << round;
      heap.Free(p);
      blocks.erase(blocks.begin() + static_cast<long>(i));
      continue;
    }
    size_t n = 1 + (seed >> 12) % 30000;
    auto* p = static_cast<unsigned char*>(heap.Alloc(n));
    ASSERT_NE(p, nullptr);
    for (size_t k = 0; k < n; ++k) p[k] = static_cast<unsigned char>(n + k);
    blocks.push_back({p, n});
  }
  for (auto [p, n] : blocks) heap.Free(p);
  heap.HeapMinimize();
  EXPECT_EQ(below.live, 0);
}

// The callback is a plain function pointer without a context argument, so its records have to be
// globals. Tests zero the call count before relying on it.
size_t g_callbackCalls = 0;
size_t g_callbackAsked = 0;
// Returning 0 reports no progress, so the allocator makes one attempt and does not loop.
size_t RefuseToFree(size_t requested, const MemCapStats*) {
  ++g_callbackCalls;
  g_callbackAsked = requested;
  return 0;
}
// Reports progress on the first call after the count was zeroed, though it frees nothing, which
// forces exactly one retry.
size_t FreeOnce(size_t requested, const MemCapStats*) {
  ++g_callbackCalls;
  g_callbackAsked = requested;
  return g_callbackCalls == 1 ? 1 : 0;
}

TEST(PrimaryAllocator, CountsBytesAndAsksForRoomPastTheCap) {
  SystemHeapAllocator system;
  PrimaryAllocator top(&system);
  g_callbackCalls = 0;
  top.SetCallback(RefuseToFree);
  top.SetCap(1000);
  void* a = top.Alloc(0);  // served as one byte
  void* b = top.Alloc(0);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  // The cap is checked before the allocation and against the bytes already in use, so this block
  // may pass the cap unasked; the next request pays for it.
  void* c = top.Alloc(2000);
  EXPECT_EQ(g_callbackCalls, 0u);  // not over the cap before this one
  void* d = top.Alloc(10);
  EXPECT_EQ(g_callbackCalls, 1u);
  EXPECT_EQ(g_callbackAsked, 10u);
  EXPECT_GE(top.Stats().inUse, 2012u);
  // Read before the Realloc, since d may be gone afterwards. The system heap can hand out more
  // than the 10 bytes asked, and the growth is measured from that usable size.
  size_t old = system.GetSize(d);
  void* grown = top.Realloc(d, 50);
  EXPECT_EQ(g_callbackCalls, 2u);
  EXPECT_EQ(g_callbackAsked, 50 - old);  // only the growth is asked for
  EXPECT_EQ(top.Realloc(grown, 0), nullptr);  // frees
  top.Free(a);
  top.Free(b);
  top.Free(c);
  // The count returns to exactly 0 because each block is subtracted with the same size measure
  // that was used to add it.
  EXPECT_EQ(top.Stats().inUse, 0u);
  EXPECT_EQ(top.SetCap(5000), 1000u);
  EXPECT_EQ(top.Stats().baseCap, 5000u);
}

// Small blocks pass through per-thread caches of pool elements: contents stay
// intact, blocks freed on another thread are taken back, the count is exact
// once the threads are done, and a block given back is the next one served.
TEST(PrimaryAllocator, ThreadCachesKeepBlocksAndTheCountExact) {
  SystemHeapAllocator system;
  PoolPages pages(0x400000);
  MultiPoolAllocator pools(&system, &pages);
  // The second argument is what turns on the per-thread caches; with the layer alone, every call
  // takes the lock.
  PrimaryAllocator top(&pools, &pools);
  std::mutex handLock;
  std::vector<std::pair<unsigned char*, size_t>> handed;
  auto worker = [&](int t) {
    std::mt19937 rng(static_cast<unsigned>(t));
    std::vector<std::pair<unsigned char*, size_t>> mine;
    for (int i = 0; i < 8000; ++i) {
      // About one block in eight is 1025 to 4024 bytes, too large for the pools, so cached and
      // locked paths run mixed together.
      const size_t size = rng() % 8 == 0 ? 1025 + rng() % 3000 : 1 + rng() % 1024;
      auto* p = static_cast<unsigned char*>(top.Alloc(size));
      ASSERT_NE(p, nullptr);
      // The fill is t + 1 so that it is never 0: whichever thread receives the block can then tell
      // a live block from a cleared one.
      std::memset(p, t + 1, size);
      mine.emplace_back(p, size);
      if (mine.size() > 40) {
        std::lock_guard<std::mutex> lock(handLock);
        for (int k = 0; k < 20; ++k) {
          handed.push_back(mine.back());
          mine.pop_back();
        }
      }
      // Free two of the blocks others handed over (faster than they come).
      for (int k = 0; k < 2; ++k) {
        std::unique_lock<std::mutex> lock(handLock);
        if (handed.empty()) break;
        auto [q, n] = handed.back();
        handed.pop_back();
        // The lock is dropped before the check and the Free, so that the threads really enter the
        // allocator at the same time.
        lock.unlock();
        for (size_t b = 0; b < n; ++b) ASSERT_NE(q[b], 0) << "a block was overwritten";
        // Cleared before it goes back: if the block were also in another thread's hands, that
        // thread's check would find zeros.
        std::memset(q, 0, n);
        top.Free(q);
      }
    }
    for (auto [q, n] : mine) {
      for (size_t k = 0; k < n; ++k) ASSERT_EQ(q[k], t + 1);
      top.Free(q);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(worker, t);
  // A thread's exit flushes its cached elements and folds its byte delta into the shared count, so
  // the total can be compared exactly after the join.
  for (std::thread& th : threads) th.join();
  for (auto [q, n] : handed) top.Free(q);
  EXPECT_EQ(top.Stats().inUse, 0u);

  // A cache serves one allocator per thread, and the main thread's may already belong to another,
  // so a new thread is used. It is joined while top still exists, because its exit hands the cache
  // back to top.
  std::thread([&] {
    void* a = top.Alloc(40);
    top.Free(a);
    EXPECT_EQ(top.Alloc(40), a);
    // The bytes are still in the thread's own delta, 40 - 40 + 40, and Stats has to add that in
    // for the live thread.
    EXPECT_EQ(top.Stats().inUse, 40u);
    top.Free(a);
  }).join();
  EXPECT_EQ(top.Stats().inUse, 0u);
}

TEST(PrimaryAllocator, RetriesWhileTheCallbackMakesProgress) {
  CountingLayer below;
  PrimaryAllocator top(&below);
  top.SetCap(0);
  void* first = top.Alloc(8);  // in use 0: not over the cap yet
  g_callbackCalls = 0;
  top.SetCallback(FreeOnce);
  below.failNext = 5;
  // The first callback reports progress, so the refused attempt is repeated; the second reports
  // none and ends the loop. With the 8-byte block that makes three requests below, and three of
  // the five refusals stay unused.
  EXPECT_EQ(top.Alloc(64), nullptr);  // progress once, then give up
  EXPECT_EQ(g_callbackCalls, 2u);
  EXPECT_EQ(below.allocs, 3);
  top.Free(first);
}

bool Machine128MB(MemSystemStatus* out) {
  out->totalPhys = 128ull << 20;
  return true;
}
bool Machine12MB(MemSystemStatus* out) {
  out->totalPhys = 12ull << 20;
  return true;
}
bool Machine64GB(MemSystemStatus* out) {
  out->totalPhys = 64ull << 30;
  return true;
}

// Gives each test its own settings file, and takes back the process-wide system query and the file
// afterwards, also when an assertion failed.
class CapTest : public ::testing::Test {
 protected:
  void TearDown() override {
    MemSetSystemQuery(nullptr);
    std::remove(ini_.c_str());
  }
  // One file per test: CTest runs the tests of this fixture side by side.
  std::string ini_ = ::testing::TempDir() + "qmalloc_cap_" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                     std::to_string(getpid()) + ".ini";
};

TEST_F(CapTest, HalfThePhysicalMemoryWithinItsBounds) {
  struct Case {
    MemSystemQueryFn machine;
    size_t cap;
  };
  // Half of 128 MB is 64 MB, cut to 32 MB; half of 12 MB is 6 MB, raised to 8 MB. Half of 64 GB
  // does not fit in 32 bits and must still end at 32 MB.
  const Case cases[] = {{Machine128MB, 0x2000000}, {Machine12MB, 0x800000}, {Machine64GB, 0x2000000}};
  for (const Case& c : cases) {
    MemSetSystemQuery(c.machine);
    // No settings file has been written here, so the cap text is empty, reads as 0, and the
    // machine's memory decides.
    EXPECT_EQ(AllocGetMemoryCap(ini_.c_str()), c.cap);
  }
}

TEST_F(CapTest, TheIniCapStandsUnclamped) {
  // 5000000 lies below the 8 MB floor that applies to the computed cap. The temporary stream
  // closes at the end of the statement, so the text is on file before it is read.
  std::ofstream(ini_) << "[Allocator]\nMemoryCap=5000000\n";
  MemSetSystemQuery(Machine128MB);
  EXPECT_EQ(AllocGetMemoryCap(ini_.c_str()), 5000000u);
  // Opening the stream again replaces the old contents. This value needs more than 32 bits, which
  // an int setting could not carry.
  std::ofstream(ini_) << "[Allocator]\nMemoryCap=6000000000\n";
  EXPECT_EQ(AllocGetMemoryCap(ini_.c_str()), 6000000000u);
}

TEST(MemHooks, PushPopAndTheirLimits) {
  MemHooksReset();
  EXPECT_EQ(MemPopHooks(), -1);
  // The three-argument form stores null as the size hook.
  EXPECT_EQ(MemPushHooks(std::malloc, std::realloc, std::free), 0);
  EXPECT_EQ(MemCurrentHooks().malloc, &std::malloc);
  EXPECT_EQ(MemCurrentHooks().size, nullptr);
  EXPECT_EQ(MemPushHooks(MemAlloc, MemRealloc, MemFree, MemSize), 0);
  EXPECT_EQ(MemPushHooks(MemAlloc, MemRealloc, MemFree, MemSize), 0);
  // The default set and three pushed ones fill the stack. The refused push must leave the depth
  // alone, so exactly three pops lead back to the defaults.
  EXPECT_EQ(MemPushHooks(MemAlloc, MemRealloc, MemFree, MemSize), -1);
  EXPECT_EQ(MemPopHooks(), 0);
  EXPECT_EQ(MemPopHooks(), 0);
  EXPECT_EQ(MemPopHooks(), 0);
  EXPECT_EQ(MemCurrentHooks().malloc, &MemAlloc);
  void* z = MemAllocZeroed(64);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(z)[63], 0);
  MemHookFree(z);
  MemHooksReset();
}

TEST(MemAlloc, ServesAlignedDistinctBlocksAndCountsThem) {
  std::set<void*> seen;
  std::vector<void*> blocks;
  // The sizes straddle the 16-byte alignment and the pool limit of 1024. All blocks are held until
  // the end, so no address may appear twice.
  for (size_t n : {0, 1, 15, 16, 17, 1024, 1025, 70000}) {
    void* p = MemAlloc(n);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Aligned(p));
    EXPECT_GE(MemSize(p), n);
    EXPECT_TRUE(seen.insert(p).second);
    blocks.push_back(p);
  }
  MemCapStats stats;
  EXPECT_EQ(MemGetCapStats(&stats), static_cast<int>(sizeof stats));
  // The sizes add up to 72098. Only a lower bound is checked, as other allocations in the process
  // may count too.
  EXPECT_GE(stats.inUse, 72000u);
  for (void* p : blocks) MemFree(p);
  // The product, 2 to the power 80, wraps to 0 in 64 bits. Without the check in MemCalloc this
  // would succeed with a tiny block.
  EXPECT_EQ(MemCalloc(static_cast<size_t>(1) << 40, static_cast<size_t>(1) << 40), nullptr);
  auto* c = static_cast<unsigned char*>(MemCalloc(10, 10));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c[99], 0);
  MemFree(c);
  EXPECT_EQ(MemSize(nullptr), 0u);
  MemFree(nullptr);
}

TEST(MemAlloc, MissingExternalAllocatorIsFatal) {
  // The stack is built once per process, so a later AllocatorStartup would ignore this file. The
  // threadsafe style runs the test binary anew for the child, where nothing has built the stack
  // yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string ini = ::testing::TempDir() + "qmalloc_external.ini";
  std::ofstream(ini) << "[Allocator]\nUseExternal=1\n";
  EXPECT_EXIT(AllocatorStartup(ini.c_str()), ::testing::ExitedWithCode(1),
              "Failed to load \"qmalloc.dll\"");
  std::remove(ini.c_str());
}

}  // namespace

namespace {

// The whole stack as the program builds it without the sanitizers.
TEST(AllocatorStack, MixedSizesThroughEveryLayer) {
  SystemHeapAllocator system;
  BlockHeap heap(&system);
  PoolPages pages(1 << 22);
  MultiPoolAllocator pools(&heap, &pages);
  // No pool pointer is passed, so there is no thread cache and each block travels through the
  // layers under the lock.
  PrimaryAllocator top(&pools);
  std::vector<std::pair<unsigned char*, size_t>> blocks;
  for (size_t i = 0; i < 600; ++i) {
    // 7919 shares no factor with 5000, so the 600 sizes all differ; they start 0, 2919, 838, 3757.
    size_t n = (i * 7919) % 5000;
    auto* p = static_cast<unsigned char*>(top.Alloc(n));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(Aligned(p));
    std::memset(p, static_cast<int>(i & 0xFF), n);
    // Every third block grows by 700 bytes, for instance from 28 to 728 at i = 12. Only the first
    // n bytes were written, so n is what gets recorded and checked later.
    if (i % 3 == 0) {
      p = static_cast<unsigned char*>(top.Realloc(p, n + 700));
      ASSERT_NE(p, nullptr);
    }
    blocks.push_back({p, n});
  }
  for (size_t i = 0; i < blocks.size(); ++i) {
    auto [p, n] = blocks[i];
    for (size_t k = 0; k < n; ++k) ASSERT_EQ(p[k], i & 0xFF);
    top.Free(p);
  }
  EXPECT_EQ(top.Stats().inUse, 0u);
  heap.HeapMinimize();
}

}  // namespace
