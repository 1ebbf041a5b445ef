// The frame allocator and its samples.
#include "actmovie/allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Stands in for the sink with a 64 x 48 screen of 6144 bytes and a 32 x 24 video format of 1536
// bytes, so the requested size alone decides between direct mode and separate bitmaps. Clearing
// withType makes the connection look untyped.
class Host final : public MovieAllocatorHost {
 public:
  Host() {
    gr_init_canvas(&screen, pixels.data(), BMT_FLAT16, 64, 48);
    header.bmiHeader.biWidth = 32;
    header.bmiHeader.biHeight = 24;
    header.bmiHeader.biBitCount = 16;
    // Points into the same object, so a Host must stay where it was built.
    type.pbFormat = &header;
    type.cbFormat = kVideoInfoHeaderSize;
  }
  const MovieMediaType* ConnectionType() override { return withType ? &type : nullptr; }
  gr_canvas* ScreenCanvas() override { return &screen; }

  std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 48 * 2);
  gr_canvas screen;
  VideoInfoHeader header;
  MovieMediaType type;
  bool withType = true;
};

class Allocator : public ::testing::Test {
 protected:
  // Drops the reference the allocator is born with. A test has to return its samples first, or
  // their references would keep the allocator alive.
  void TearDown() override { allocator->Release(); }
  // The defaults for alignment and prefix are the only values SetProperties accepts, so a test
  // names them just to see them refused.
  HRESULT Set(int32_t count, int32_t size, int32_t align = 1, int32_t prefix = 0) {
    AllocatorProperties want{count, size, align, prefix};
    return allocator->SetProperties(&want, &actual);
  }
  Host host;
  MovieAllocator* allocator = new MovieAllocator(&host);
  AllocatorProperties actual;
};

TEST_F(Allocator, Properties) {
  EXPECT_EQ(Set(2, 100, 1, 4), E_INVALIDARG);
  EXPECT_EQ(Set(2, 100, 4), VFW_E_BADALIGN);
  ASSERT_EQ(Set(5, 1536), S_OK);
  EXPECT_EQ(actual.cBuffers, 2);  // at most two
  EXPECT_FALSE(allocator->Direct());
  // A row of 64 pixels at two bytes is 128 bytes, and 48 such rows match the screen exactly.
  ASSERT_EQ(Set(3, 48 * 128), S_OK);  // exactly the screen: one buffer, the screen itself
  EXPECT_EQ(actual.cBuffers, 1);
  EXPECT_TRUE(allocator->Direct());
  AllocatorProperties got;
  allocator->GetProperties(&got);
  EXPECT_EQ(got.cbBuffer, 48 * 128);
  ASSERT_EQ(allocator->Commit(), S_OK);
  EXPECT_EQ(Set(2, 1536), VFW_E_ALREADY_COMMITTED);
  MovieSample* s = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&s), S_OK);
  uint8_t* p = nullptr;
  s->GetPointer(&p);
  EXPECT_EQ(p, host.pixels.data());
  EXPECT_EQ(s->GetSize(), 48 * 128);
  allocator->Decommit();
  // The refusal has changed its reason: the allocator is no longer committed, but s is still on
  // loan.
  EXPECT_EQ(Set(2, 1536), VFW_E_BUFFERS_OUTSTANDING);
  // This return completes the pending decommit, and only then are new properties accepted.
  s->Release();
  EXPECT_EQ(Set(2, 1536), S_OK);
}

TEST_F(Allocator, Commit) {
  EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
  ASSERT_EQ(Set(2, 1536), S_OK);
  host.withType = false;
  EXPECT_EQ(allocator->Commit(), E_UNEXPECTED);
  MovieSample* s = nullptr;
  // The failed commit left the allocator uncommitted, so the request is refused at once instead of
  // waiting.
  EXPECT_EQ(allocator->GetBuffer(&s), VFW_E_NOT_COMMITTED);
  host.withType = true;
  // Succeeds without another SetProperties because the failed attempt left the properties marked
  // as changed.
  ASSERT_EQ(allocator->Commit(), S_OK);
  MovieSample *a = nullptr, *b = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&a), S_OK);
  ASSERT_EQ(allocator->GetBuffer(&b), S_OK);
  for (MovieSample* x : {a, b}) {
    ASSERT_NE(x->Bitmap(), nullptr);
    EXPECT_EQ(x->Bitmap()->type, BMT_FLAT16);
    EXPECT_EQ(x->Bitmap()->w, 32);
    EXPECT_EQ(x->Bitmap()->h, 24);
    // 32 x 24 pixels at two bytes each are 1536 bytes.
    EXPECT_EQ(x->GetSize(), 1536);
  }
  EXPECT_NE(a->Bitmap(), b->Bitmap());
  // Marks go with the frame: a sample comes back without them.
  int64_t t0 = 5, t1 = 9;
  a->SetTime(&t0, &t1);
  MovieMediaType type;
  a->SetMediaType(&type);
  EXPECT_EQ(a->GetTime(&t0, &t1), S_OK);
  a->Release();
  b->Release();
  ASSERT_EQ(allocator->GetBuffer(&a), S_OK);
  EXPECT_EQ(a->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(a->GetMediaType(&type), S_FALSE);
  a->Release();
  allocator->Decommit();
}

TEST_F(Allocator, GetBufferWaitsForARelease) {
  ASSERT_EQ(Set(2, 1536), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  MovieSample *a = nullptr, *b = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&a), S_OK);
  ASSERT_EQ(allocator->GetBuffer(&b), S_OK);
  std::atomic<MovieSample*> third{nullptr};
  std::thread waiter([&] {
    MovieSample* s = nullptr;
    if (allocator->GetBuffer(&s) == S_OK) third = s;
  });
  while (allocator->Waiting() == 0) std::this_thread::yield();
  // A nonzero Waiting() shows that the other thread has already found the list empty, so it cannot
  // hold a sample yet.
  EXPECT_EQ(third.load(), nullptr);
  b->Release();
  waiter.join();
  // Sample a is still out, so b is the only one the waiter can have received.
  EXPECT_EQ(third.load(), b);
  third.load()->Release();
  a->Release();
  allocator->Decommit();
}

TEST_F(Allocator, DecommitWithSamplesOut) {
  // A single buffer makes the second request block.
  ASSERT_EQ(Set(1, 1536), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);
  MovieSample* a = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&a), S_OK);
  std::atomic<HRESULT> waited{S_OK};
  std::thread waiter([&] {
    MovieSample* s = nullptr;
    waited = allocator->GetBuffer(&s);
  });
  while (allocator->Waiting() == 0) std::this_thread::yield();
  allocator->Decommit();  // the waiter is let go and finds no buffers
  waiter.join();
  EXPECT_EQ(waited.load(), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(allocator->Outstanding(), 1);
  a->Release();  // the last one back: everything is freed
  EXPECT_EQ(allocator->Outstanding(), 0);
  // A commit after a pending decommit that has not finished simply cancels it.
  ASSERT_EQ(allocator->Commit(), S_OK);
  // The finished decommit freed the earlier buffer, so this sample is newly made.
  ASSERT_EQ(allocator->GetBuffer(&a), S_OK);
  allocator->Decommit();
  EXPECT_EQ(allocator->Commit(), S_OK);
  a->Release();
  MovieSample* again = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&again), S_OK);
  // The cancelled decommit kept its one buffer rather than building another, so the same sample
  // has to come back.
  EXPECT_EQ(again, a);
  again->Release();
  allocator->Decommit();
}

}  // namespace
