#include "qmd3d/tex_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "g2/g2_test_util.h"

namespace {

// A device with a fixed texture memory; a texture costs two bytes a texel.
struct FakeDevice {
  static inline int capacity, used, loads, selected;
  static inline std::vector<int> cost;
  static void reset(int cap) {
    capacity = cap;
    used = loads = 0;
    selected = -9;
    cost.assign(1024, 0);
  }
  static int load(int slot, gr_bitmap* bm) {
    const int c = bm->w * bm->h * 2;
    if (used + c > capacity) return -1;
    used += c;
    cost[std::size_t(slot)] = c;
    ++loads;
    return capacity - used;
  }
  static int release(int slot) {
    used -= cost[std::size_t(slot)];
    cost[std::size_t(slot)] = 0;
    return capacity - used;
  }
  static void select(int slot) { selected = slot; }
  static int bpt() { return 2; }
  static void freed(int) {}
  static void flush() {}
};
const tex_cache_driver kFake = {FakeDevice::load, FakeDevice::release, FakeDevice::select,
                                FakeDevice::bpt, FakeDevice::freed, FakeDevice::flush};

class TexCache : public g2test::G2Test {
 protected:
  void SetUp() override {
    G2Test::SetUp();
    FakeDevice::reset(1 << 20);
    pixels_.assign(256 * 256, 3);
    def_ = Make(16, 16);
    cache_ = std::make_unique<tex_cache>(&kFake);
    cache_->init(def_, 1024);
    FakeDevice::loads = 0;
  }
  void TearDown() override {
    cache_->term();
    G2Test::TearDown();
  }
  gr_bitmap* Make(int w, int h) {
    bitmaps_.push_back(std::make_unique<gr_bitmap>());
    gr_init_bitmap(bitmaps_.back().get(), pixels_.data(), BMT_FLAT8, 0, w, h);
    bitmaps_.back()->cache_slot = -1;
    return bitmaps_.back().get();
  }
  // Uses the bitmap as a polygon set-up and drawing would.
  int Draw(gr_bitmap* bm) {
    if (cache_->use(bm) == -2) cache_->complete_pending();
    return FakeDevice::selected;
  }

  std::vector<uint8_t> pixels_;
  std::vector<std::unique_ptr<gr_bitmap>> bitmaps_;
  gr_bitmap* def_ = nullptr;
  std::unique_ptr<tex_cache> cache_;
};

TEST_F(TexCache, MeasuredCostsAndUnloadableSizes) {
  EXPECT_EQ(cache_->measured_cost(64, 32, false), 64 * 32 * 2);
  EXPECT_EQ(cache_->measured_cost(256, 256, true), 256 * 256 * 2);
  EXPECT_EQ(cache_->measured_cost(48, 48, false), -1);
  gr_bitmap* odd = Make(48, 48);
  cache_->begin_frame(1);
  const int slot = Draw(odd);
  // Flagged as no texture and drawn with the default bitmap.
  EXPECT_TRUE(odd->flags & BMF_NO_TEXTURE);
  EXPECT_EQ(slot, def_->cache_slot);
  EXPECT_EQ(FakeDevice::loads, 1);  // the default bitmap only
}

TEST_F(TexCache, OneBitmapTwiceInAFrameLoadsOnce) {
  gr_bitmap* a = Make(64, 32);
  cache_->begin_frame(1);
  const int before = FakeDevice::loads;
  const int bytes = cache_->bytes_this_frame();
  const int s1 = Draw(a);
  const int s2 = Draw(a);
  EXPECT_EQ(FakeDevice::loads - before, 1);
  EXPECT_EQ(s1, s2);
  EXPECT_TRUE(a->flags & BMF_CACHED);
  EXPECT_EQ(cache_->slot_bitmap(a->cache_slot), a);
  EXPECT_EQ(cache_->bytes_this_frame() - bytes, 64 * 32 * 2);
  // The bits stay the bitmap's own: the slot has a field of its own.
  EXPECT_EQ(a->bits, pixels_.data());
  cache_->drop(a);
  EXPECT_FALSE(a->flags & BMF_CACHED);
  Draw(a);
  EXPECT_EQ(FakeDevice::loads - before, 2);
}

TEST_F(TexCache, FullDeviceEvictsTheOldestSlotOfTheSameCost) {
  FakeDevice::reset(16 * 16 * 2 + 4 * 64 * 64 * 2);  // the default and four 64 x 64 textures
  cache_->term();
  cache_ = std::make_unique<tex_cache>(&kFake);
  cache_->init(def_, 1024);
  std::vector<gr_bitmap*> b;
  for (int i = 0; i < 5; ++i) b.push_back(Make(64, 64));
  cache_->begin_frame(1);
  for (int i = 0; i < 4; ++i) Draw(b[std::size_t(i)]);
  cache_->begin_frame(4);
  for (int i = 1; i < 4; ++i) Draw(b[std::size_t(i)]);  // b[0] not used since frame 1
  const int old_slot = b[0]->cache_slot;
  Draw(b[4]);
  EXPECT_FALSE(b[0]->flags & BMF_CACHED);
  EXPECT_TRUE(b[4]->flags & BMF_CACHED);
  EXPECT_EQ(b[4]->cache_slot, old_slot);
  EXPECT_FALSE(cache_->wrapping());
}

TEST_F(TexCache, NoRoomAndNothingOldStartsAgainFromAnEmptyCache) {
  FakeDevice::reset(16 * 16 * 2 + 3 * 64 * 64 * 2);
  cache_->term();
  cache_ = std::make_unique<tex_cache>(&kFake);
  cache_->init(def_, 1024);
  std::vector<gr_bitmap*> b;
  for (int i = 0; i < 4; ++i) b.push_back(Make(64, 64));
  cache_->begin_frame(1);
  for (int i = 0; i < 3; ++i) Draw(b[std::size_t(i)]);
  cache_->begin_frame(2);
  for (int i = 0; i < 3; ++i) Draw(b[std::size_t(i)]);
  Draw(b[3]);  // no room, and nothing two frames old: wrap mode frees everything
  EXPECT_TRUE(b[3]->flags & BMF_CACHED);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(b[std::size_t(i)]->flags & BMF_CACHED);
  EXPECT_LE(FakeDevice::used, FakeDevice::capacity);
  // Drawing goes on: the others load again as they are used.
  for (int i = 0; i < 2; ++i) Draw(b[std::size_t(i)]);
  EXPECT_TRUE(b[0]->flags & BMF_CACHED);
}

TEST_F(TexCache, AllSlotsUsedInTheFrameWrapAround) {
  cache_->begin_frame(1);
  std::vector<gr_bitmap*> b;
  for (int i = 0; i < 1022; ++i) {
    b.push_back(Make(1, 1));
    Draw(b.back());
  }
  EXPECT_TRUE(cache_->full());
  EXPECT_TRUE(b.front()->flags & BMF_CACHED);
  // Nothing to evict: wrap mode takes the last free slot...
  gr_bitmap* extra = Make(1, 1);
  Draw(extra);
  EXPECT_TRUE(cache_->wrapping());
  EXPECT_TRUE(extra->flags & BMF_CACHED);
  EXPECT_TRUE(b.front()->flags & BMF_CACHED);
  // ... and at the end of the slots everything is freed and loading starts again at 0.
  gr_bitmap* more = Make(1, 1);
  Draw(more);
  EXPECT_TRUE(more->flags & BMF_CACHED);
  EXPECT_FALSE(b.front()->flags & BMF_CACHED);
  EXPECT_FALSE(cache_->full());
  EXPECT_EQ(cache_->average_bytes(), 0);
  cache_->begin_frame(2);
  EXPECT_GT(cache_->average_bytes(), 0);
}

}  // namespace
