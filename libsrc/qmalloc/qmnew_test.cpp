// The global new and delete of a program that links qmnew: every block is
// counted by the allocator, from any thread, in every form of new.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qmalloc/qmalloc.h"

namespace {

size_t InUse() {
  MemCapStats stats;
  MemGetCapStats(&stats);
  return stats.inUse;
}

TEST(GlobalNew, EveryFormIsCountedAndGivenBack) {
  const size_t before = InUse();
  auto* one = new char[100000];
  EXPECT_GE(InUse(), before + 100000);
  EXPECT_GE(MemSize(one), 100000u);  // the allocator knows the block
  delete[] one;
  EXPECT_EQ(InUse(), before);

  auto* quiet = new (std::nothrow) int[5000];
  ASSERT_NE(quiet, nullptr);
  EXPECT_GE(InUse(), before + 20000);
  delete[] quiet;

  struct alignas(64) Wide {
    char bytes[200];
  };
  auto* wide = new Wide;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 64, 0u);
  EXPECT_GT(InUse(), before);
  delete wide;
  EXPECT_EQ(InUse(), before);
}

TEST(GlobalNew, StandardContainersGoThroughTheAllocator) {
  const size_t before = InUse();
  {
    std::vector<int> v(50000, 7);
    std::string s(30000, 'x');
    auto p = std::make_shared<std::vector<double>>(1000);
    EXPECT_GE(InUse(), before + 50000 * sizeof(int) + 30000 + 8000);
  }
  EXPECT_EQ(InUse(), before);
}

TEST(GlobalNew, ThreadsShareTheAllocatorSafely) {
  // The first round may leave what the run-time keeps for threads; a second
  // round of the same work must come back to where the first ended.
  auto round = [] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([t] {
        std::vector<std::unique_ptr<std::string>> keep;
        for (int i = 0; i < 8000; ++i) {
          keep.push_back(std::make_unique<std::string>(static_cast<size_t>(16 + (i * 7 + t) % 900), 'a'));
          if (keep.size() > 64) keep.erase(keep.begin(), keep.begin() + 32);
        }
      });
    for (std::thread& th : threads) th.join();
  };
  const size_t before = InUse();
  round();
  const size_t first = InUse();
  EXPECT_LT(first - before, 4096u);
  round();
  EXPECT_EQ(InUse(), first);
}

}  // namespace
