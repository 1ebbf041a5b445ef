// WAVE and VOC headers: rates, frame counts and formats, and damaged images
// refused without reading past their end.
#include "sound/sndhdr.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low 16 bits, low byte first. Put24 and Put32 build on this, so all numbers in the
// test images have the byte order the parser expects.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put24(Bytes& b, uint32_t v) {
  Put16(b, v);
  b.push_back(static_cast<uint8_t>(v >> 16));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v);
  Put16(b, v >> 16);
}
void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// The size field holds the unpadded length, and an odd body gets one zero byte after it, which the
// parser must step over.
void Chunk(Bytes& b, const char* id, const Bytes& body) {
  PutId(b, id);
  Put32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() & 1) b.push_back(0);
}

// The RIFF size counts everything after its own field: the four letters of WAVE and the chunks.
Bytes Riff(const Bytes& chunks) {
  Bytes b;
  PutId(b, "RIFF");
  Put32(b, static_cast<uint32_t>(chunks.size() + 4));
  PutId(b, "WAVE");
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

// Writes the 16 bytes common to both encodings, then whatever the encoding adds. The block size is
// taken as given, so that tests can pass one that contradicts the channels and bits.
Bytes Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t block, uint16_t bits,
          const Bytes& extra = {}) {
  Bytes f;
  Put16(f, tag);
  Put16(f, channels);
  Put32(f, rate);
  Put32(f, rate * block);
  Put16(f, block);
  Put16(f, bits);
  f.insert(f.end(), extra.begin(), extra.end());
  return f;
}

Bytes PcmWave(uint32_t dataBytes, uint16_t channels = 2, uint16_t bits = 16, uint32_t rate = 22050) {
  Bytes chunks;
  Chunk(chunks, "fmt ", Fmt(1, channels, rate, channels * bits / 8, bits));
  Chunk(chunks, "data", Bytes(dataBytes, 0x11));
  return Riff(chunks);
}

// extraSize changes only the number written, not the bytes that follow. With 0 the chunk is still
// 20 bytes long, so the refusal comes from the extra size and not from a short chunk.
Bytes AdpcmWave(uint16_t block, uint16_t perBlock, uint32_t dataBytes, uint32_t factFrames,
                uint16_t extraSize = 2) {
  Bytes extra;
  Put16(extra, extraSize);
  Put16(extra, perBlock);
  Bytes fact;
  Put32(fact, factFrames);
  Bytes chunks;
  Chunk(chunks, "fmt ", Fmt(17, 1, 22050, block, 4, extra));
  Chunk(chunks, "fact", fact);
  Chunk(chunks, "data", Bytes(dataBytes, 0x22));
  return Riff(chunks);
}

// The 20 bytes of the magic and three 16-bit words make 26 bytes, which is also the first block's
// offset stored at byte 20.
Bytes VocHeader() {
  Bytes b;
  const char* magic = "Creative Voice File\x1A";
  b.insert(b.end(), magic, magic + 20);
  Put16(b, 26);      // first block
  Put16(b, 0x010A);  // version
  Put16(b, 0x1129);
  return b;
}

void VocBlock(Bytes& b, uint8_t type, const Bytes& body) {
  b.push_back(type);
  Put24(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
}

// The result starts at -1, which is none of the parser's results, so a value that was never set
// cannot pass for success.
struct Cracked {
  int result = -1;
  const uint8_t* data = nullptr;
  uint32_t bytes = 0;
  uint32_t frames = 0;
  SoundFormat format;
};

// Parses a copy of the image and checks that the returned data lies inside it. Every test goes
// through here, so each accepted image has its bounds checked.
Cracked Crack(const Bytes& image) {
  Cracked c;
  // An exact-size heap copy, so that a read past the end shows.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[image.size() ? image.size() : 1]);
  if (!image.empty()) std::memcpy(copy.get(), image.data(), image.size());
  c.result = SndCrackHeader(copy.get(), static_cast<uint32_t>(image.size()), &c.data, &c.bytes, &c.frames,
                            &c.format);
  if (c.result == 0) {
    EXPECT_GE(c.data, copy.get());
    EXPECT_LE(c.data + c.bytes, copy.get() + image.size());
    // The copy is freed on return, so the pointer is moved to the same offset in the caller's
    // image, where tests can compare it.
    c.data = image.data() + (c.data - copy.get());
  }
  return c;
}

TEST(SndCrackHeader, PcmWaveGivesFramesFromTheDataSize) {
  // 44100 bytes of 4-byte frames make 11025 frames. The data starts at byte 44: 12 for the RIFF
  // head, 8 + 16 for the format chunk and 8 for the data chunk's head.
  Bytes image = PcmWave(44100);
  Cracked c = Crack(image);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.frames, 11025u);
  EXPECT_EQ(c.bytes, 44100u);
  EXPECT_EQ(c.data, image.data() + 44);
  EXPECT_EQ(c.format.encoding, kSoundPcm);
  EXPECT_EQ(c.format.framesPerSecond, 22050);
  EXPECT_EQ(c.format.bitsPerSample, 16);
  EXPECT_EQ(c.format.channels, 2);
  EXPECT_EQ(c.format.blockBytes, 4);
  EXPECT_EQ(c.format.framesPerBlock, 1);
  EXPECT_EQ(c.format.frames, 11025);
}

TEST(SndCrackHeader, ChunksBeforeTheDataAreSkippedWithTheirPadding) {
  Bytes chunks;
  Chunk(chunks, "LIST", Bytes(5, 'x'));  // odd: one pad byte follows
  Chunk(chunks, "fmt ", Fmt(1, 1, 11025, 1, 8));
  // A second odd chunk, now between the format and the data: with its pad byte ignored, the search
  // for the data would start one byte early and miss it.
  Chunk(chunks, "junk", Bytes(3, 'y'));
  Chunk(chunks, "data", Bytes(1000, 0x80));
  Cracked c = Crack(Riff(chunks));
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.frames, 1000u);
  EXPECT_EQ(c.format.bitsPerSample, 8);
  EXPECT_EQ(c.format.channels, 1);
}

TEST(SndCrackHeader, ImaAdpcmCountsBlocksPartialBlockAndFact) {
  struct Case {
    // The size of the data chunk, the count in the fact chunk, and the frames expected from the
    // two.
    uint32_t dataBytes, fact, frames;
  };
  const Case cases[] = {
      {1000, 2000, 1972},  // 3 x 505 + (232 x 2 - 7)
      {1000, 1500, 1500},  // the fact count is smaller
      {771, 5000, 1515},   // a partial block of 3 bytes adds nothing
      {768, 5000, 1515},
  };
  for (const Case& k : cases) {
    // A mono block of 256 bytes holds 4 header bytes and 252 bytes of two samples each, so 505 is
    // the largest count the parser accepts.
    Cracked c = Crack(AdpcmWave(256, 505, k.dataBytes, k.fact));
    ASSERT_EQ(c.result, 0) << k.dataBytes;
    EXPECT_EQ(c.frames, k.frames) << k.dataBytes << " " << k.fact;
    EXPECT_EQ(c.format.encoding, kSoundImaAdpcm);
    EXPECT_EQ(c.format.blockBytes, 256);
    EXPECT_EQ(c.format.framesPerBlock, 505);
    EXPECT_EQ(c.format.bitsPerSample, 4);
  }
}

TEST(SndCrackHeader, DamagedWaveHeadersAreRefused) {
  // Apart from the missing fact chunk this image is well formed, so nothing else can cause the
  // refusal. The images after it likewise each break one rule.
  Bytes noFact;
  {
    Bytes extra;
    Put16(extra, 2);
    Put16(extra, 505);
    Chunk(noFact, "fmt ", Fmt(17, 1, 22050, 256, 4, extra));
    Chunk(noFact, "data", Bytes(256, 0));
  }
  Bytes emptyData;
  Chunk(emptyData, "fmt ", Fmt(1, 1, 11025, 1, 8));
  Chunk(emptyData, "data", {});
  // Two bytes short of the 16 that every format chunk needs.
  Bytes shortFmt;
  Chunk(shortFmt, "fmt ", Bytes(14, 0));
  Chunk(shortFmt, "data", Bytes(4, 0));
  Bytes otherTag;
  Chunk(otherTag, "fmt ", Fmt(2, 1, 11025, 1, 8));
  Chunk(otherTag, "data", Bytes(4, 0));
  Bytes zeroChannels;
  Chunk(zeroChannels, "fmt ", Fmt(1, 0, 11025, 1, 8));
  Chunk(zeroChannels, "data", Bytes(4, 0));
  // Two channels of 16 bits need 4 bytes per frame, not 3.
  Bytes badBlock;
  Chunk(badBlock, "fmt ", Fmt(1, 2, 11025, 3, 16));
  Chunk(badBlock, "data", Bytes(12, 0));

  const Bytes images[] = {
      Riff(noFact),
      Riff(emptyData),
      Riff(shortFmt),
      Riff(otherTag),
      Riff(zeroChannels),
      Riff(badBlock),
      AdpcmWave(256, 505, 1000, 2000, 0),  // extra size below 2
      AdpcmWave(256, 506, 1000, 2000),     // more frames than a block holds
      AdpcmWave(4, 1, 100, 100),           // a block no bigger than its header
  };
  for (const Bytes& image : images) EXPECT_EQ(Crack(image).result, kSndHeaderBadWave);
  EXPECT_STREQ(SndCrackHeaderMessage(kSndHeaderBadWave), "SndCrackWaveHeader returned error\n");
}

TEST(SndCrackHeader, TruncatedImagesAreRefusedAtEveryLength) {
  // Both data sizes are even, so the last byte of each image is sound and not padding. An odd size
  // would let the cut that removes just the pad byte succeed.
  const Bytes images[] = {PcmWave(40, 1, 16), AdpcmWave(64, 121, 100, 190)};
  for (const Bytes& image : images) {
    ASSERT_EQ(Crack(image).result, 0);
    for (size_t n = 0; n < image.size(); ++n) {
      Bytes cut(image.begin(), image.begin() + static_cast<long>(n));
      // Only non-zero is asked for, because the shortest cuts lose the magic and come back as
      // unknown rather than as a bad WAVE.
      EXPECT_NE(Crack(cut).result, 0) << "cut at " << n;
    }
  }
  // A data chunk that claims more than the image holds.
  Bytes chunks;
  // The chunk is written by hand, since the helper always stores the true size. Here 16 bytes
  // follow a size of nearly 2 GB.
  Chunk(chunks, "fmt ", Fmt(1, 1, 11025, 1, 8));
  PutId(chunks, "data");
  Put32(chunks, 0x7FFFFFF0);
  chunks.insert(chunks.end(), 16, 0x80);
  EXPECT_EQ(Crack(Riff(chunks)).result, kSndHeaderBadWave);
}

TEST(SndCrackHeader, VocSoundDataBlock) {
  Bytes b = VocHeader();
  Bytes body = {165, 0};
  body.insert(body.end(), 500, 0x80);
  VocBlock(b, 1, body);
  // An end block after the sound; parsing stops at the sound block and does not reach it.
  b.push_back(0);
  Cracked c = Crack(b);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.format.framesPerSecond, 10989);  // 1,000,000 / 91
  EXPECT_EQ(c.format.bitsPerSample, 8);
  EXPECT_EQ(c.format.channels, 1);
  EXPECT_EQ(c.bytes, 500u);
  EXPECT_EQ(c.frames, 500u);
  // The data follows the 26-byte header, the 4-byte block head and the two format bytes.
  EXPECT_EQ(c.data, b.data() + 26 + 4 + 2);
}

TEST(SndCrackHeader, VocExtendedBlockSetsTheNextBlocksFormat) {
  for (uint8_t mode : {1, 0}) {
    Bytes b = VocHeader();
    VocBlock(b, 5, Bytes{'h', 'i', 0});  // text: skipped
    Bytes ext;
    // 65536 - 0xA2B3 is 23885, the divisor in both expected rates.
    Put16(ext, 0xA2B3);
    ext.push_back(0);     // packing
    ext.push_back(mode);  // stereo when non-zero
    VocBlock(b, 8, ext);
    // A rate byte of 0 would mean 1000000 / 256 = 3906 Hz, so the expected rates show that the
    // extended block's format wins.
    Bytes data = {0, 0};
    data.insert(data.end(), 400, 0x80);
    VocBlock(b, 1, data);
    Cracked c = Crack(b);
    ASSERT_EQ(c.result, 0);
    if (mode) {
      EXPECT_EQ(c.format.framesPerSecond, 5359);  // 128,000,000 / 23885
      EXPECT_EQ(c.format.channels, 2);
      EXPECT_EQ(c.frames, 200u);
    } else {
      EXPECT_EQ(c.format.framesPerSecond, 10718);  // 256,000,000 / 23885
      EXPECT_EQ(c.format.channels, 1);
      EXPECT_EQ(c.frames, 400u);
    }
  }
}

TEST(SndCrackHeader, VocNewFormatBlock) {
  struct Case {
    uint16_t codec;
    uint8_t channels;
    int result, bits;
  };
  // Codec 4 with two channels and codec 0 with one are accepted; an unsupported codec and a third
  // channel are refused.
  const Case cases[] = {{4, 2, 0, 16}, {0, 1, 0, 8}, {1, 1, kSndHeaderBadVoc, 0}, {4, 3, kSndHeaderBadVoc, 0}};
  for (const Case& k : cases) {
    Bytes b = VocHeader();
    Bytes body;
    Put32(body, 44100);
    // The parser takes the sample size from the codec and does not read this byte, so the refused
    // cases can leave it 0.
    body.push_back(static_cast<uint8_t>(k.bits));
    body.push_back(k.channels);
    Put16(body, k.codec);
    Put32(body, 0);
    body.insert(body.end(), 800, 0);
    VocBlock(b, 9, body);
    Cracked c = Crack(b);
    ASSERT_EQ(c.result, k.result) << k.codec;
    if (k.result) continue;
    EXPECT_EQ(c.format.framesPerSecond, 44100);
    EXPECT_EQ(c.format.bitsPerSample, k.bits);
    EXPECT_EQ(c.format.channels, k.channels);
    EXPECT_EQ(c.bytes, 800u);
    // The same 800 bytes are 200 frames of 16-bit stereo but 800 frames of 8-bit mono.
    EXPECT_EQ(c.frames, 800u / (k.bits / 8 * k.channels));
  }
}

TEST(SndCrackHeader, DamagedVocImagesAreRefused) {
  Bytes good = VocHeader();
  Bytes body = {165, 0};
  body.insert(body.end(), 20, 0x80);
  VocBlock(good, 1, body);
  ASSERT_EQ(Crack(good).result, 0);
  // The image has no end block after its sound, so even the cut of one byte shortens the sound
  // block and must be refused.
  for (size_t n = 0; n < good.size(); ++n) {
    Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
    EXPECT_NE(Crack(cut).result, 0) << "cut at " << n;
  }
  Bytes endFirst = VocHeader();
  endFirst.push_back(0);
  EXPECT_EQ(Crack(endFirst).result, kSndHeaderBadVoc);
  // The only block is skipped, which brings the position exactly to the image's end: the walk runs
  // out without having found sound.
  Bytes onlyText = VocHeader();
  VocBlock(onlyText, 5, Bytes(10, 'a'));
  EXPECT_EQ(Crack(onlyText).result, kSndHeaderBadVoc);
  Bytes farOffset = good;
  farOffset[20] = 0xFF;  // first block beyond the image
  farOffset[21] = 0xFF;
  EXPECT_EQ(Crack(farOffset).result, kSndHeaderBadVoc);
  EXPECT_STREQ(SndCrackHeaderMessage(kSndHeaderBadVoc), "SndCrackVocHeader returned error\n");
}

TEST(SndCrackHeader, OtherImagesAreUnrecognised) {
  const std::string texts[] = {"", "RIFF", "RIFF\x10\0\0\0AVI LIST", "just some text here"};
  for (const std::string& t : texts) {
    Bytes b(t.begin(), t.end());
    EXPECT_EQ(Crack(b).result, kSndHeaderUnknown);
  }
  EXPECT_STREQ(SndCrackHeaderMessage(kSndHeaderUnknown), "Unrecognizable sound file type\n");
}

}  // namespace
