// Data sources and the IMA ADPCM decoder.
#include "sound/sndsrc.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "res/resacc.h"
#include "sound/adpcm.h"

namespace {

SoundFormat Pcm(int bits, int channels, int frames) {
  SoundFormat f;
  f.encoding = kSoundPcm;
  f.framesPerSecond = 11025;
  f.bitsPerSample = bits;
  f.channels = channels;
  f.blockBytes = bits / 8 * channels;
  f.framesPerBlock = 1;
  f.frames = frames;
  return f;
}

// Uses the host's byte order, while rate doubling reads low byte first, so the doubling tests
// count on a little-endian host.
std::vector<uint8_t> Samples16(const std::vector<int16_t>& v) {
  std::vector<uint8_t> b(v.size() * 2);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// Copies instead of casting, because Read may return an address inside a byte image that is not
// aligned for int16_t.
std::vector<int16_t> As16(const void* p, size_t count) {
  std::vector<int16_t> v(count);
  std::memcpy(v.data(), p, count * 2);
  return v;
}

TEST(SoundMemorySource, HandsOutTheImageAndPadsPastTheEnd) {
  std::vector<uint8_t> image(10, 0xEE);  // a header the source must skip
  std::vector<uint8_t> data = Samples16({1, 2, 3, 4, 5});
  image.insert(image.end(), data.begin(), data.end());
  image.insert(image.end(), 6, 0xEE);  // what follows the sound is never read
  SoundMemorySource src(image.data(), static_cast<uint32_t>(image.size()));
  // The data runs from byte 10 to byte 20. Filler on both sides would show up as wrong samples if
  // either limit slipped.
  ASSERT_TRUE(src.Open(10, Pcm(16, 1, 5), false));
  EXPECT_EQ(src.GetBytesLeft(), 10u);
  uint8_t buffer[16];
  const void* p = src.Read(buffer, 6);
  EXPECT_EQ(p, image.data() + 10);  // no copy
  EXPECT_EQ(As16(p, 3), (std::vector<int16_t>{1, 2, 3}));
  EXPECT_EQ(src.GetBytesLeft(), 4u);
  // Only 4 of the 8 bytes exist, so they must move to the buffer to make room for the silence.
  p = src.Read(buffer, 8);
  EXPECT_EQ(p, buffer);
  EXPECT_EQ(As16(p, 4), (std::vector<int16_t>{4, 5, 0, 0}));
  EXPECT_EQ(src.GetBytesLeft(), 0u);
  // 3 frames from the first read and 4 from the second, padded ones included.
  EXPECT_EQ(src.GetFramesRead(), 7u);

  // Returns from beyond the end: (5 - 3) * 2 bytes are left, and the next read counts on from
  // frame 3.
  src.Seek(3);
  EXPECT_EQ(src.GetBytesLeft(), 4u);
  p = src.Read(buffer, 4);
  EXPECT_EQ(As16(p, 2), (std::vector<int16_t>{4, 5}));
  EXPECT_EQ(src.GetFramesRead(), 5u);
}

TEST(SoundMemorySource, RateDoublingInterpolatesAndMovesOnByWhatItConsumed) {
  std::vector<uint8_t> data = Samples16({100, 200, 300, 400});
  SoundMemorySource src(data.data(), static_cast<uint32_t>(data.size()));
  ASSERT_TRUE(src.Open(0, Pcm(16, 1, 4), true));
  EXPECT_EQ(src.GetBytesLeft(), 16u);
  uint8_t buffer[8];
  // 8 output bytes use up 2 input frames. The second read opens with the mean of 200 and 300,
  // which shows that the carry outlives a call.
  EXPECT_EQ(As16(src.Read(buffer, 8), 4), (std::vector<int16_t>{50, 100, 150, 200}));
  EXPECT_EQ(As16(src.Read(buffer, 8), 4), (std::vector<int16_t>{250, 300, 350, 400}));
  EXPECT_EQ(src.GetBytesLeft(), 0u);

  std::vector<uint8_t> eight = {128 + 10, 128 - 10, 128 + 30};
  SoundMemorySource src8(eight.data(), 3);
  ASSERT_TRUE(src8.Open(0, Pcm(8, 1, 3), true));
  uint8_t out[6];
  const auto* p = static_cast<const uint8_t*>(src8.Read(out, 6));
  // Around 128 the input is 10, -10, 30, so the means are 5, 0 and 10. Without removing the 128
  // first, the first value would be 138 / 2 = 69.
  const uint8_t expected[6] = {128 + 5, 128 + 10, 128, 128 - 10, 128 + 10, 128 + 30};
  EXPECT_EQ(std::memcmp(p, expected, 6), 0);

  // Stereo keeps a carry per channel.
  std::vector<uint8_t> stereo = Samples16({100, -100, 200, -200});
  SoundMemorySource src2(stereo.data(), 8);
  ASSERT_TRUE(src2.Open(0, Pcm(16, 2, 2), true));
  uint8_t out2[16];
  // A carry shared by both channels would make the second value (100 - 100) / 2 = 0 instead of
  // -50.
  EXPECT_EQ(As16(src2.Read(out2, 16), 8), (std::vector<int16_t>{50, -50, 100, -100, 150, -150, 200, -200}));
}

// A small resource file made by the resource writer, open for the test.
class ResourceFile {
 public:
  // ASSERT cannot be used in a constructor, so failures are only recorded here and each test
  // checks slot() before it relies on the file.
  explicit ResourceFile(const std::vector<ResWriteItem>& items) {
    ResSystemInit();
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(ResBuildFile(items, "sound test", &bytes, &error)) << error;
    // CTest runs the tests of this binary in parallel processes: one file each.
    path_ = ::testing::TempDir() + "sndsrc_test_" + std::to_string(getpid()) + ".res";
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    slot_ = ResOpenResFile(path_.c_str(), 0, false);
  }
  ~ResourceFile() {
    // Ends the resource system as a whole, not just this slot, so two of these objects must not
    // overlap.
    ResSystemTerm();
    std::remove(path_.c_str());
  }
  int slot() const { return slot_; }

 private:
  std::string path_;
  int slot_ = -1;
};

// The 4 extra bytes are why the tests below open resources and files at offset 4.
std::vector<uint8_t> WithHead(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> image = {'H', 'E', 'A', 'D'};
  image.insert(image.end(), data.begin(), data.end());
  return image;
}

TEST(SoundSources, FileAndResourceDeliverTheSameData) {
  std::vector<uint8_t> data = Samples16({1, 2, 3, 4});
  std::vector<uint8_t> image = WithHead(data);
  std::string name = ::testing::TempDir() + "sndsrc_test.raw";
  std::FILE* f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
  ResourceFile resources({{42, 0, 0, image}});
  ASSERT_GE(resources.slot(), 0);

  SoundFileSource file(name.c_str());
  ASSERT_TRUE(file.Open(4, Pcm(16, 1, 4), false));
  SoundResourceSource res(42);
  ASSERT_TRUE(res.Open(4, Pcm(16, 1, 4), false));
  uint8_t a[8], b[8];
  EXPECT_EQ(As16(file.Read(a, 4), 2), (std::vector<int16_t>{1, 2}));
  EXPECT_EQ(As16(res.Read(b, 4), 2), (std::vector<int16_t>{1, 2}));
  // Frame 3 starts at byte 4 + 3 * 2 = 10, the last sample of the 12-byte image. The file stands
  // at byte 8 after its first read, so this also exercises a real file seek.
  file.Seek(3);
  res.Seek(3);
  EXPECT_EQ(As16(file.Read(a, 4), 2), (std::vector<int16_t>{4, 0}));
  EXPECT_EQ(As16(res.Read(b, 4), 2), (std::vector<int16_t>{4, 0}));
  std::remove(name.c_str());

  SoundFileSource missing("no such file.raw");
  // Open succeeds because it checks only the format; the missing file shows at the read. The
  // buffer starts with other values to prove that silence was written.
  ASSERT_TRUE(missing.Open(0, Pcm(8, 1, 4), false));
  uint8_t c[4] = {1, 2, 3, 4};
  const auto* p = static_cast<const uint8_t*>(missing.Read(c, 4));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], 128);

  // Compared as differences, since the counters run for the whole process.
  uint32_t created = SoundSource::Created(), destroyed = SoundSource::Destroyed();
  { SoundMemorySource scoped(data.data(), 8); }
  EXPECT_EQ(SoundSource::Created(), created + 1);
  EXPECT_EQ(SoundSource::Destroyed(), destroyed + 1);
}

// What the resource reader cannot hand out in part (compressed or compound
// items, missing ids, bytes past a short item) comes as silence.
TEST(SoundSources, ResourceSourcesReadOnlyWhatThePlainResourceHolds) {
  std::vector<uint8_t> data = Samples16({10, 20, 30, 40});
  std::vector<uint8_t> eight = {118, 138, 148};
  ResourceFile resources({{50, 0, 0, WithHead(data)},
                          {51, 0x01, 0, WithHead(data)},  // LZW
                          {52, 0x02, 0, ResBuildCompound({WithHead(data)})},
                          {53, 0, 0, WithHead(Samples16({7, 8}))},  // shorter than its header says
                          {40000, 0, 0, WithHead(eight)}});
  ASSERT_GE(resources.slot(), 0);
  struct Case {
    int16_t id;
    SoundFormat format;
    std::vector<int16_t> expected16;
    std::vector<uint8_t> expected8;
  };
  // Each read asks for one frame more than the format declares, so even intact data ends in
  // silence. Id 40000 does not fit int16_t and is passed as -25536, which the source turns back.
  const Case cases[] = {
      {50, Pcm(16, 1, 4), {10, 20, 30, 40, 0}, {}},
      {51, Pcm(16, 1, 4), {0, 0, 0, 0, 0}, {}},
      {52, Pcm(16, 1, 4), {0, 0, 0, 0, 0}, {}},
      {53, Pcm(16, 1, 4), {7, 8, 0, 0, 0}, {}},
      {99, Pcm(16, 1, 4), {0, 0, 0, 0, 0}, {}},
      {static_cast<int16_t>(40000 - 65536), Pcm(8, 1, 3), {}, {118, 138, 148, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    SoundResourceSource src(c.id);
    ASSERT_TRUE(src.Open(4, c.format, false));
    uint8_t buffer[10];
    if (!c.expected16.empty()) {
      EXPECT_EQ(As16(src.Read(buffer, 10), 5), c.expected16);
    } else {
      const auto* p = static_cast<const uint8_t*>(src.Read(buffer, 4));
      EXPECT_EQ(std::vector<uint8_t>(p, p + 4), c.expected8);
    }
  }

  // Rate doubling reads the resource in halves and keeps its carry.
  SoundResourceSource doubled(50);
  ASSERT_TRUE(doubled.Open(4, Pcm(16, 1, 4), true));
  uint8_t out[8];
  // Each read takes 4 bytes of the resource, and the second starts from the carry 20: (20 + 30) /
  // 2 = 25.
  EXPECT_EQ(As16(doubled.Read(out, 8), 4), (std::vector<int16_t>{5, 10, 15, 20}));
  EXPECT_EQ(As16(doubled.Read(out, 8), 4), (std::vector<int16_t>{25, 30, 35, 40}));
}

// --- IMA ADPCM -------------------------------------------------------------------

TEST(ImaAdpcm, DecodesLowNibbleFirstFromTheBlockHeader) {
  const uint8_t block[] = {0x00, 0x00, 0, 0, 0xF7};
  int16_t out[4] = {};
  // The header itself gives the first sample, so 5 bytes make 1 + 2 samples although there is room
  // for 4.
  ASSERT_EQ(ImaAdpcmDecodeBlock(block, sizeof block, out, 4), 3u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 11);   // code 7 at step 7: 7 + 3 + 1 + 0
  EXPECT_EQ(out[2], -19);  // code 15 at step 16 (index 8): -(16 + 8 + 4 + 2)

  ImaAdpcmState s;
  s.predictor = 32760;
  s.index = 88;
  // At the top step, code 7 overshoots 16 bits and also pushes the index up, so one call tests
  // both limits.
  EXPECT_EQ(ImaAdpcmDecodeNibble(&s, 7), 32767);  // clamped
  EXPECT_EQ(s.index, 88);
  s.index = 0;
  ImaAdpcmDecodeNibble(&s, 0);
  EXPECT_EQ(s.index, 0);
  EXPECT_EQ(ImaAdpcmDecodeBlock(block, 3, out, 4), 0u);  // shorter than its header
}

// The standard encoder, to make test data.
std::vector<uint8_t> EncodeMono(const std::vector<int16_t>& pcm, uint32_t blockBytes) {
  const uint32_t perBlock = (blockBytes - 4) * 2 + 1;
  std::vector<uint8_t> out;
  for (size_t at = 0; at < pcm.size(); at += perBlock) {
    ImaAdpcmState st;
    st.predictor = pcm[at];
    // Each block starts over at the same index (step 337) and stores it, so it decodes without the
    // blocks before it. Seeking relies on that.
    st.index = 40;
    out.push_back(static_cast<uint8_t>(pcm[at] & 0xFF));
    out.push_back(static_cast<uint8_t>((pcm[at] >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(st.index));
    out.push_back(0);
    uint8_t pending = 0;
    bool high = false;
    for (size_t i = at + 1; i < at + perBlock && i < pcm.size(); ++i) {
      static const int16_t steps[89] = {
          7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
          25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
          88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
          307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
          1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
          3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
          12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
      int step = steps[st.index];
      int diff = pcm[i] - st.predictor;
      uint8_t code = 0;
      if (diff < 0) {
        code = 8;
        diff = -diff;
      }
      // Builds the code from step, step / 2 and step / 4. At step 337 a difference of 500 sets 4
      // and leaves 163, which misses 168 but passes 84: code 5.
      if (diff >= step) { code |= 4; diff -= step; }
      if (diff >= step / 2) { code |= 2; diff -= step / 2; }
      if (diff >= step / 4) code |= 1;
      // Runs the real decoder step, so the next difference is taken from the value the decoder
      // will hold and errors do not pile up.
      ImaAdpcmDecodeNibble(&st, code);
      if (!high) {
        pending = code;
      } else {
        out.push_back(static_cast<uint8_t>(pending | (code << 4)));
      }
      high = !high;
    }
    // An odd number of codes leaves the upper half of the last byte 0. It decodes to one sample
    // too many, which the source's frame total cuts off.
    if (high) out.push_back(pending);
  }
  return out;
}

TEST(ImaAdpcm, SourceDecodesAcrossBlocksAndSeeksInsideOne) {
  const uint32_t blockBytes = 36;  // 65 samples a block
  std::vector<int16_t> pcm(300);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
  std::vector<uint8_t> data = EncodeMono(pcm, blockBytes);
  SoundFormat f;
  f.encoding = kSoundImaAdpcm;
  f.framesPerSecond = 11025;
  f.bitsPerSample = 4;
  f.channels = 1;
  f.blockBytes = blockBytes;
  f.framesPerBlock = 65;
  f.frames = static_cast<int32_t>(pcm.size());

  SoundMemorySource src(data.data(), static_cast<uint32_t>(data.size()));
  ASSERT_TRUE(src.Open(0, f, false));
  // Counts decoded output, 300 samples of 2 bytes, not the encoded size.
  EXPECT_EQ(src.GetBytesLeft(), 600u);
  std::vector<uint8_t> all(600);
  // These 125 samples are block 0 and 60 of block 1, so the next read must first use up the 5
  // samples still decoded.
  src.Read(all.data(), 250);  // a read that stops in the middle of a sample pair
  src.Read(all.data() + 250, 350);
  std::vector<int16_t> decoded = As16(all.data(), pcm.size());
  // The coding is lossy, so the original is matched within a tolerance. The seeks below are
  // compared with `decoded` and must match exactly.
  for (size_t i = 0; i < pcm.size(); ++i) ASSERT_NEAR(decoded[i], pcm[i], 400) << i;

  // The block is decoded anew from its header at byte 72 and must repeat what reading straight
  // through gave.
  src.Seek(140);  // block 2, sample 10
  std::vector<uint8_t> part(40);
  src.Read(part.data(), 40);
  EXPECT_EQ(As16(part.data(), 20), std::vector<int16_t>(decoded.begin() + 140, decoded.begin() + 160));

  // Frame 290 is sample 30 of block 4, so 10 real samples remain and the other 10 are zeros.
  src.Seek(290);  // into the last, partial block, and past the end
  std::vector<uint8_t> tail(40);
  src.Read(tail.data(), 40);
  std::vector<int16_t> expected(decoded.begin() + 290, decoded.end());
  expected.resize(20, 0);
  EXPECT_EQ(As16(tail.data(), 20), expected);

  SoundMemorySource doubled(data.data(), static_cast<uint32_t>(data.size()));
  ASSERT_TRUE(doubled.Open(0, f, true));
  std::vector<uint8_t> d(8);
  // 8 bytes take 2 decoded samples, each preceded by its mean with the one before, or with 0 at
  // the start.
  doubled.Read(d.data(), 8);
  std::vector<int16_t> dv = As16(d.data(), 4);
  EXPECT_EQ(dv[0], decoded[0] / 2);
  EXPECT_EQ(dv[1], decoded[0]);
  EXPECT_EQ(dv[2], (decoded[0] + decoded[1]) / 2);
  EXPECT_EQ(dv[3], decoded[1]);

  // Only the channel count differs from the format that opened above, so it alone causes the
  // refusal.
  SoundFormat stereo = f;
  stereo.channels = 2;
  EXPECT_FALSE(src.Open(0, stereo, false));  // only mono ADPCM is decoded
}

}  // namespace
