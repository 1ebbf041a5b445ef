// The library's allocator against the run-time's malloc for the sizes the
// program asks for most: hash-set nodes (16 bytes), strings and small
// records (up to 1 KB, the pools' range). Two patterns: a block taken and
// given back at once, and a batch of 512 taken then given back.
#include <benchmark/benchmark.h>

#include "../common/rates.h"

#include <cstdlib>
#include <vector>

#include "qmalloc/qmalloc.h"

namespace {

struct Library {
  static void* Alloc(size_t n) { return MemAlloc(n); }
  static void Free(void* p) { MemFree(p); }
};
struct Runtime {
  static void* Alloc(size_t n) { return std::malloc(n); }
  static void Free(void* p) { std::free(p); }
};

template <class A>
void BM_Pair(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    void* p = A::Alloc(size);
    benchmark::DoNotOptimize(p);
    A::Free(p);
  }
  state.SetItemsProcessed(state.iterations());
}

template <class A>
void BM_Batch(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<void*> blocks(512);
  for (auto _ : state) {
    for (void*& p : blocks) p = A::Alloc(size);
    benchmark::DoNotOptimize(blocks.data());
    for (void* p : blocks) A::Free(p);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

#define SIZES ->Arg(16)->Arg(24)->Arg(48)->Arg(64)->Arg(128)->Arg(256)->Arg(512)->Arg(1024)
BENCHMARK(BM_Pair<Library>) SIZES;
BENCHMARK(BM_Pair<Runtime>) SIZES;
BENCHMARK(BM_Batch<Library>) SIZES;
BENCHMARK(BM_Batch<Runtime>) SIZES;

// The containers' node pool (two-pointer nodes) against malloc of a node.
void BM_NodePoolBatch(benchmark::State& state) {
  FixedPool* pool = FixedPoolCreate(16);
  std::vector<void*> nodes(512);
  for (auto _ : state) {
    for (void*& p : nodes) p = FixedPoolAlloc(pool);
    benchmark::DoNotOptimize(nodes.data());
    for (void* p : nodes) FixedPoolFree(pool, p);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nodes.size()));
  FixedPoolDestroy(pool);
}
BENCHMARK(BM_NodePoolBatch);

void BM_NodeMallocBatch(benchmark::State& state) {
  std::vector<void*> nodes(512);
  for (auto _ : state) {
    for (void*& p : nodes) p = std::malloc(16);
    benchmark::DoNotOptimize(nodes.data());
    for (void* p : nodes) std::free(p);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nodes.size()));
}
BENCHMARK(BM_NodeMallocBatch);

}  // namespace

namespace {
void Print(const bench::Rates& rates) {
  for (const char* size : {"/16", "/24", "/48", "/64"})
    bench::PrintRatio(rates, "allocator pair", std::string("BM_Pair<Library>") + size,
                      std::string("BM_Pair<Runtime>") + size, "items_per_second", "at least 1.0");
}
}  // namespace
BENCH_MAIN_PRINTING(Print)

