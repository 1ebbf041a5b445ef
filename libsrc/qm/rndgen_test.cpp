#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qm/reclink.h"
#include "qm/rndgen.h"

namespace {

// A recorder that records seeds, or plays one back.
class FakeRecorder : public IRecorderLink {
 public:
  int mode = kRecorderRecord;
  uint32_t playback = 0;
  std::vector<std::pair<std::string, uint32_t>> streamed;

  int GetMode() override { return mode; }
  int Stream(void* data, uint32_t size, const char* type) override {
    EXPECT_EQ(size, 4u);
    uint32_t v;
    std::memcpy(&v, data, 4);
    streamed.emplace_back(type, v);
    if (mode == kRecorderPlayback) std::memcpy(data, &playback, 4);
    return 0;
  }
};

FakeRecorder* g_fake = nullptr;
IRecorderLink* FindFake() { return g_fake; }

TEST(RndGenTest, LibraryGeneratorSequence) {
  RndGen gen;
  RndLcgInit(&gen);
  RndSeed(&gen, 0x12345678);
  EXPECT_EQ(gen.state, 0x1234444Cu);
  EXPECT_EQ(gen.next(&gen), 0xEB950000u);
  EXPECT_EQ(gen.state, 0xFD27EB95u);
  // The next steps follow state * 2053 + 13849.
  uint32_t s = 0xFD27EB95u * 2053u + 13849u;
  EXPECT_EQ(gen.next(&gen), s << 16);
}

TEST(RndGenTest, RangeBounds) {
  RndGen gen;
  RndLcgInit(&gen);
  RndSeed(&gen, 99);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(RndRange(&gen, 5, 5), 5);
    int v = RndRange(&gen, -3, 3);
    EXPECT_GE(v, -3);
    EXPECT_LE(v, 3);
  }
  // Upper 32 bits of next * span: 0xEB950000 * 10 >> 32 is 9.
  RndSeed(&gen, 0x12345678);
  EXPECT_EQ(RndRange(&gen, 0, 9), 9);
  // The full 32-bit range does not overflow.
  RndSeed(&gen, 0x12345678);
  EXPECT_EQ(RndRange(&gen, INT32_MIN, INT32_MAX), static_cast<int32_t>(0xEB950000u - 0x80000000u));
  EXPECT_EQ(RndRange(&gen, 4, 1), 4);
}

TEST(RndGenTest, EveryRangeDrawsOneValue) {
  // A one-value or reversed range still takes its step of the sequence.
  RndGen gen;
  RndLcgInit(&gen);
  RndSeed(&gen, 0x12345678);
  EXPECT_EQ(RndRange(&gen, 5, 5), 5);
  EXPECT_EQ(gen.state, 0xFD27EB95u);
  EXPECT_EQ(RndRange(&gen, 4, 1), 4);
  EXPECT_EQ(gen.state, 0xFD27EB95u * 2053u + 13849u);
}

TEST(RndGenTest, SeedsPassThroughTheRecorder) {
  FakeRecorder fake;
  g_fake = &fake;
  RecorderFinder previous = RecorderSetFinder(FindFake);

  RndGen gen;
  RndLcgInit(&gen);
  RndSeed(&gen, 0x12345678);
  ASSERT_EQ(fake.streamed.size(), 1u);
  EXPECT_EQ(fake.streamed[0].first, "RndSeed");
  EXPECT_EQ(fake.streamed[0].second, 0x12345678u);

  // During a playback the recorded seed, not the given one, seeds the generator.
  fake.mode = kRecorderPlayback;
  fake.playback = 0x12345678;
  RndSeed(&gen, 42);
  EXPECT_EQ(gen.state, 0x1234444Cu);

  RecorderSetFinder(previous);
  g_fake = nullptr;
  EXPECT_EQ(RecorderFind(), nullptr);
}

TEST(RndGenTest, LibraryGeneratorIsShared) {
  EXPECT_EQ(RndLibGenerator(), RndLibGenerator());
  RndSeed(RndLibGenerator(), 0x12345678);
  EXPECT_EQ(RndLibGenerator()->next(RndLibGenerator()), 0xEB950000u);
}

}  // namespace
