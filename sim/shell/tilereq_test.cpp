// The tile read performer: reads, retries a file that does not open until
// the loader aborts or the tries run out, and always ends its request.
#include "shell/tilereq.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "qmalloc/qmalloc.h"

namespace {

// Spins until `ready` holds, at most ten seconds of real time.
template <typename F>
bool Soon(F ready) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

class TileReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tilereq_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    TileReadsPending() = 0;
    TileReadAbort() = false;
    TileReadRetrying() = false;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A request as the loader makes it: a path copy from MemAlloc and a pending word.
  ArqRequestDesc Request(const std::string& name, uint32_t offset, uint32_t count, void* buffer) {
    std::string path = dir_ + "/" + name;
    char* copy = static_cast<char*>(MemAlloc(256));
    std::snprintf(copy, 256, "%s", path.c_str());
    pending_ = 1;
    ++TileReadsPending();
    ArqRequestDesc d;
    TileReadFillDesc(&d, TileReadArgs{copy, offset, count, buffer, &pending_});
    return d;
  }

  std::string dir_;
  std::atomic<int32_t> pending_{0};
};

TEST_F(TileReadTest, FileThatOpensIsReadAndTheRequestEnds) {
  std::ofstream(dir_ + "/tile.bin", std::ios::binary) << "0123456789";
  char buffer[8] = {};
  ArqRequestDesc d = Request("tile.bin", 3, 4, buffer);
  ArqResult result;
  EXPECT_EQ(TileReadCallback()->Fulfill(&d, &result), 0);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.count, 4);
  EXPECT_EQ(pending_.load(), 0);
  EXPECT_EQ(TileReadsPending().load(), 0);
  EXPECT_FALSE(TileReadRetrying().load());

  // Past the end of the file the count says what really arrived.
  d = Request("tile.bin", 8, 4, buffer);
  TileReadCallback()->Fulfill(&d, &result);
  EXPECT_EQ(result.count, 2);
}

TEST_F(TileReadTest, MissingFileRetriesUntilAbortThenEnds) {
  char buffer[4] = {'x', 'x', 'x', 'x'};
  ArqRequestDesc d = Request("absent.bin", 0, 4, buffer);
  ArqResult result;
  std::thread worker([&] { TileReadCallback()->Fulfill(&d, &result); });
  EXPECT_TRUE(Soon([] { return TileReadRetrying().load(); }));
  EXPECT_EQ(pending_.load(), 1) << "still trying";
  TileReadAbort() = true;
  worker.join();
  EXPECT_FALSE(TileReadRetrying().load());
  EXPECT_EQ(pending_.load(), 0);
  EXPECT_EQ(TileReadsPending().load(), 0);
  EXPECT_EQ(result.count, 0);
  EXPECT_EQ(buffer[0], 'x') << "nothing read";
}

// A file that is not there at all is given up after a bounded number of
// tries, named once; later reads of it try once and say nothing more.
TEST_F(TileReadTest, MissingFileIsGivenUpAfterBoundedTriesAndNamedOnce) {
  char buffer[4] = {'x', 'x', 'x', 'x'};
  ArqResult result;
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    ArqRequestDesc d = Request("gone.cpd", 0, 4, buffer);
    EXPECT_EQ(TileReadCallback()->Fulfill(&d, &result), 0);
    EXPECT_EQ(result.count, 0);
    EXPECT_EQ(pending_.load(), 0);
    EXPECT_EQ(TileReadsPending().load(), 0);
    EXPECT_FALSE(TileReadRetrying().load());
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "terrain: \"" + dir_ + "/gone.cpd\" cannot be opened; its read is given up after " +
                      std::to_string(kTileOpenTries) +
                      " tries (the ground there is drawn from a coarser level)\n");
  EXPECT_EQ(buffer[0], 'x') << "nothing read";
}

TEST_F(TileReadTest, FileAppearingDuringRetriesIsRead) {
  char buffer[3] = {};
  ArqRequestDesc d = Request("late.bin", 0, 3, buffer);
  ArqResult result;
  std::thread worker([&] { TileReadCallback()->Fulfill(&d, &result); });
  EXPECT_TRUE(Soon([] { return TileReadRetrying().load(); }));
  std::ofstream(dir_ + "/late.bin", std::ios::binary) << "abc";
  // Should the file never be read, the abort flag ends the request all the same.
  if (!Soon([&] { return pending_.load() == 0; })) TileReadAbort() = true;
  worker.join();
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(TileReadsPending().load(), 0);
}

TEST_F(TileReadTest, KillReadsNothingButEndsTheRequest) {
  std::ofstream(dir_ + "/tile.bin", std::ios::binary) << "0123";
  char buffer[4] = {'x', 'x', 'x', 'x'};
  ArqRequestDesc d = Request("tile.bin", 0, 4, buffer);
  EXPECT_EQ(TileReadCallback()->Kill(&d, 1), 0);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(pending_.load(), 0);
  EXPECT_EQ(TileReadsPending().load(), 0);
}

TEST_F(TileReadTest, AnswersTheCallbackInterfaceAndIsNeverFreed) {
  void* p = nullptr;
  EXPECT_EQ(TileReadCallback()->QueryInterface(&IID_IAsyncReadCallback, &p), S_OK);
  EXPECT_EQ(p, TileReadCallback());
  EXPECT_EQ(TileReadCallback()->QueryInterface(&IID_IAsyncReadRequest, &p), E_NOINTERFACE);
  TileReadCallback()->Release();
  TileReadCallback()->Release();
  TileReadCallback()->AddRef();  // back to where it was
}

}  // namespace
