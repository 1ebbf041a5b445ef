/*
 * Tests both compression formats by round trips, by short hand-made streams with known results,
 * and by cut, malformed or random input. The LZW streams are built either by the encoder or code
 * by code with PackCodes, then decoded into memory or into a byte sink, and the two decoders are
 * held against each other. The implode tests go through the buffer forms, and the last one through
 * ResExplode, which pulls its input from a read callback. Text and Random supply repeatable data
 * that packs well or badly. Guard bytes of 0xEE show where a decoder stopped writing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "res/rescomp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs 14-bit codes with the highest bit first and fills the last byte with zero bits. At most 7
// bits are left over between codes, so held peaks at 21; older bits stay in acc but the cast to a
// byte drops them. For example 65 and the end code 16383 give 28 bits, stored as 01 07 FF F0.
Bytes PackCodes(const std::vector<uint32_t>& codes) {
  Bytes out;
  uint64_t acc = 0;
  int held = 0;
  for (uint32_t c : codes) {
    acc = acc << 14 | c;
    held += 14;
    while (held >= 8) {
      out.push_back(static_cast<uint8_t>(acc >> (held - 8)));
      held -= 8;
    }
  }
  if (held) out.push_back(static_cast<uint8_t>(acc << (8 - held)));
  return out;
}

// Repeats words in a fixed but shifting order: i * 7 alone would cycle through the eight words,
// and i / 5 moves the pattern on by one after every five words. The last word is cut to give
// exactly n bytes.
Bytes Text(size_t n) {
  static const char* words[] = {"tower ", "runway ", "two ", "seven ", "left ", "cleared ", "to land ", "wind "};
  std::string s;
  for (size_t i = 0; s.size() < n; ++i) s += words[(i * 7 + i / 5) % 8];
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

// The same seed gives the same bytes on every run, so a failure can be repeated.
Bytes Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// Decodes a whole stream; the result is empty with `ok` false on an error.
Bytes LzwDecode(const Bytes& in, size_t room, bool* ok) {
  Bytes out(room + 1);
  int64_t n = ResLzwDecodeMemory(in.data(), in.size(), out.data(), room);
  *ok = n >= 0;
  // A stream with more output than room returns room + 1, although room bytes were written, so the
  // count is cut back before it becomes the size.
  out.resize(n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), room));
  return out;
}

TEST(Lzw, DecodesTheKnownStreams) {
  struct Case {
    const char* what;
    Bytes stream;
    Bytes expected;
  };
  // The second stream holds the codes 65, 256, 257 and the end code. Each of 256 and 257 is used
  // just as it is being defined, so it stands for the previous string plus that string's first
  // byte: A, AA, AAA, six bytes in all. In the third, the reset makes 256 the next free code
  // again, now meaning BB.
  const Case cases[] = {
      {"one byte then the end code", {0x00, 0x07, 0xFF, 0xF0}, {0x01}},
      {"codes equal to the next free code", {0x01, 0x04, 0x10, 0x00, 0x40, 0x7F, 0xFF}, Bytes(6, 65)},
      {"a reset starts with a literal again", PackCodes({65, kLzwResetCode, 66, 256, kLzwEndCode}),
       {'A', 'B', 'B', 'B'}},
      {"an empty stream", PackCodes({kLzwEndCode}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool ok;
    EXPECT_EQ(LzwDecode(c.stream, 64, &ok), c.expected);
    EXPECT_TRUE(ok);
  }
}

TEST(Lzw, SkipAndLimitCutOneWindowOut) {
  Bytes data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  Bytes stream = ResLzwEncode(data.data(), data.size());
  Bytes out(16, 0xEE);
  // Bytes 0 to 9 are dropped and 10 to 14 written; the result is 6, not 5, because the limit ended
  // the decoding.
  EXPECT_EQ(ResLzwDecodeMemory(stream.data(), stream.size(), out.data(), out.size(), 10, 5), 6);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), Bytes({10, 11, 12, 13, 14}));
  EXPECT_EQ(out[5], 0xEE);
  // The destination bounds the output whatever the limit.
  Bytes small(8, 0xEE);
  EXPECT_EQ(ResLzwDecodeMemory(stream.data(), stream.size(), small.data(), 4, 0, 0), 5);
  EXPECT_EQ(small[4], 0xEE);
}

struct Sink {
  std::vector<int> phases;
  Bytes bytes;
};
void SinkControl(void* sink, int phase) { static_cast<Sink*>(sink)->phases.push_back(phase); }
void SinkPut(void* sink, uint8_t byte) {
  auto* s = static_cast<Sink*>(sink);
  s->phases.push_back(-1);  // -1 marks a byte between the two control calls
  s->bytes.push_back(byte);
}
struct Source {
  const Bytes* data;
  size_t at = 0;
};
// Returns 0 once everything has been handed out, which the decoder takes as the end of the input.
// The position lives in the Source, so each decoding needs a fresh one.
int SourceRead(void* context, uint8_t* buffer, int max) {
  auto* s = static_cast<Source*>(context);
  size_t n = std::min(static_cast<size_t>(max), s->data->size() - s->at);
  std::memcpy(buffer, s->data->data() + s->at, n);
  s->at += n;
  return static_cast<int>(n);
}

TEST(Lzw, TheByteSinkFormSeesTheSameWindowBetweenItsControlCalls) {
  Bytes data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3);
  Bytes stream = ResLzwEncode(data.data(), data.size());
  Sink sink;
  Source source{&stream};
  EXPECT_EQ(ResLzwDecodeTo(SourceRead, &source, SinkControl, SinkPut, &sink, 10, 5), 6);
  EXPECT_EQ(sink.bytes, Bytes(data.begin() + 10, data.begin() + 15));
  EXPECT_EQ(sink.phases, (std::vector<int>{0, -1, -1, -1, -1, -1, 1}));

  Sink whole;
  Source again{&stream};
  // Exactly 100 this time: the end code stops the decoder, not a limit, so nothing is added to the
  // count.
  EXPECT_EQ(ResLzwDecodeTo(SourceRead, &again, nullptr, SinkPut, &whole, 0, 0), 100);
  EXPECT_EQ(whole.bytes, data);

  Bytes cut(stream.begin(), stream.begin() + 20);  // no end code
  Sink broken;
  Source short_source{&cut};
  EXPECT_EQ(ResLzwDecodeTo(SourceRead, &short_source, SinkControl, SinkPut, &broken, 0, 0), -1);
  EXPECT_EQ(broken.phases.back(), 1);
}

// Into memory the decoder copies each string from where it was first written;
// the sink form walks the chain byte by byte. Both must give the same bytes
// and the same count (one past the limit when cut), for streams that fill and
// reset the dictionary, define codes as they use them, end early or go wrong.
TEST(Lzw, MemoryDecodeMatchesTheByteSinkForEveryLimit) {
  Bytes mixed = Random(3000, 5);
  mixed.insert(mixed.end(), 5000, 0);  // long strings
  for (int i = 0; i < 40000; ++i) mixed.push_back(static_cast<uint8_t>("tower cleared runway "[i % 21]));
  const Bytes packed = ResLzwEncode(mixed.data(), mixed.size());
  // The third stream gives A, AA, AAA, AAAA, then B, BB, BB after the reset. Limits 2 and 5
  // therefore cut inside a string, while 1 and 3 fall between two. In the fourth, 65 and 66 define
  // just 256, so 300 is out of reach.
  const Bytes streams[] = {
      packed,
      Bytes(packed.begin(), packed.begin() + packed.size() / 2),  // no end code
      PackCodes({65, 256, 257, 258, kLzwResetCode, 66, 256, 256, kLzwEndCode}),
      PackCodes({65, 66, 300, kLzwEndCode}),  // a code not yet defined
      PackCodes({300, kLzwEndCode}),          // a first code that is no byte
  };
  for (size_t k = 0; k < std::size(streams); ++k) {
    for (uint32_t limit : {0u, 1u, 2u, 3u, 5u, 17u, 4097u, 5001u, 8000u, 40000u, 48000u, 0x7FFFFFFFu}) {
      SCOPED_TRACE(testing::Message() << "stream " << k << " limit " << limit);
      Sink sink;
      Source source{&streams[k]};
      const int64_t bySink = ResLzwDecodeTo(SourceRead, &source, nullptr, SinkPut, &sink, 0, limit);
      // The 16 spare bytes keep the destination size from acting as a second limit, which the sink
      // form does not have, and leave room for the guard byte at out[n].
      Bytes out(mixed.size() + 16, 0xEE);
      const int64_t byMemory = ResLzwDecodeMemory(streams[k].data(), streams[k].size(), out.data(), out.size(), 0, limit);
      EXPECT_EQ(byMemory, bySink);
      const size_t n = std::min(sink.bytes.size(), out.size());
      // Compared after errors too: both forms must have delivered the same bytes before they
      // noticed the damage.
      EXPECT_EQ(Bytes(out.begin(), out.begin() + n), sink.bytes);
      EXPECT_EQ(out[n], 0xEE);
    }
  }
}

TEST(Lzw, RoundTrips) {
  struct Case {
    const char* what;
    Bytes data;
  };
  // Zeros make strings thousands of bytes long; random data fills the
  // dictionary and makes the encoder reset it.
  const Case cases[] = {{"one byte", {7}},           {"a pattern", {'A', 'B', 'A', 'B', 'A', 'B', 'A'}},
                        {"text", Text(50000)},       {"zeros", Bytes(300000, 0)},
                        {"random", Random(120000, 1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes stream = ResLzwEncode(c.data.data(), c.data.size());
    bool ok;
    EXPECT_EQ(LzwDecode(stream, c.data.size(), &ok), c.data);
    EXPECT_TRUE(ok);
  }
}

TEST(Lzw, DamagedStreamsAreErrors) {
  Bytes text = Text(5000);
  Bytes stream = ResLzwEncode(text.data(), text.size());
  struct Case {
    const char* what;
    Bytes stream;
  };
  const Case cases[] = {
      {"cut short", Bytes(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2))},
      {"nothing at all", {}},
      {"a code not yet defined", PackCodes({65, 300, kLzwEndCode})},
      {"a first code that is no byte", PackCodes({256, kLzwEndCode})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Larger than the 5000 bytes of text, so that a full destination cannot end the decoding first
    // and return a count instead of -1.
    Bytes out(8000);
    EXPECT_EQ(ResLzwDecodeMemory(c.stream.data(), c.stream.size(), out.data(), out.size()), -1);
  }
  // Noise never writes past the destination.
  std::mt19937 rng(5);
  for (int i = 0; i < 300; ++i) {
    Bytes noise = Random(1 + rng() % 600, static_cast<unsigned>(i));
    Bytes out(257, 0);
    int64_t n = ResLzwDecodeMemory(noise.data(), noise.size(), out.data(), 256);
    // 257 is the 256 bytes of room plus the one added when the output is cut; -1 passes as well.
    EXPECT_LE(n, 257);
  }
}

TEST(Implode, ExplodesTheKnownStream) {
  const Bytes stream = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f};
  Bytes out;
  // The stream holds the literals A and I, then one match of length 11 at distance 2. The match
  // overlaps its own output, so the copy must go byte by byte from the front: 2 + 11 = 13
  // characters.
  EXPECT_EQ(PkExplodeBuffer(stream.data(), stream.size(), &out), kPkNoError);
  EXPECT_EQ(std::string(out.begin(), out.end()), "AIAIAIAIAIAIA");
}

TEST(Implode, RoundTripsInEveryModeAndDictionary) {
  const Bytes inputs[] = {Bytes{}, Bytes{42}, Text(40000), Bytes(20000, 0), Random(30000, 2)};
  for (unsigned type : {kPkBinary, kPkAscii}) {
    for (unsigned dict : {1024u, 2048u, 4096u}) {
      for (const Bytes& data : inputs) {
        SCOPED_TRACE(testing::Message() << type << " " << dict << " " << data.size());
        Bytes packed = PkImplodeBuffer(data.data(), data.size(), type, dict);
        // Even empty input has the two header bytes. This must be an ASSERT, since the next line
        // reads packed[0].
        ASSERT_GE(packed.size(), 2u);
        EXPECT_EQ(packed[0], type);
        Bytes out;
        EXPECT_EQ(PkExplodeBuffer(packed.data(), packed.size(), &out), kPkNoError);
        EXPECT_EQ(out, data);
      }
    }
  }
  Bytes text = Text(40000);
  // A round trip would also pass if the encoder found no matches at all; this bound shows that it
  // does.
  EXPECT_LT(PkImplodeBuffer(text.data(), text.size()).size(), text.size() / 4);
}

TEST(Implode, DamagedStreamsAreErrors) {
  Bytes text = Text(3000);
  Bytes packed = PkImplodeBuffer(text.data(), text.size(), kPkAscii, 4096);
  struct Case {
    const char* what;
    Bytes stream;
    unsigned result;
  };
  const Case cases[] = {
      {"cut short", Bytes(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2)), kPkAbort},
      {"empty", {}, kPkAbort},
      {"bad literal mode", {0x02, 0x06, 0x00}, kPkInvalidMode},
      {"bad dictionary", {0x00, 0x07, 0x00}, kPkInvalidDictSize},
      // A match at once, before any output: it reaches back before the start.
      {"distance before the start", {0x00, 0x04, 0x1F, 0x00, 0x00}, kPkBadData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out;
    EXPECT_EQ(PkExplodeBuffer(c.stream.data(), c.stream.size(), &out), c.result);
  }
  for (int i = 0; i < 300; ++i) {
    Bytes noise = Random(3 + i % 500, static_cast<unsigned>(100 + i));
    // The first two bytes are set to a valid literal mode (0 or 1) and dictionary code (4 to 6),
    // so the noise gets past the header checks and reaches the decoding itself. The result is not
    // compared, because random bits may end in different ways.
    noise[0] = static_cast<uint8_t>(i & 1);
    noise[1] = static_cast<uint8_t>(4 + i % 3);
    Bytes out;
    PkExplodeBuffer(noise.data(), noise.size(), &out);
  }
}

struct MemorySource {
  const uint8_t* data;
  size_t left;
};
int ReadMemory(void* context, uint8_t* buffer, int max) {
  auto* m = static_cast<MemorySource*>(context);
  size_t n = std::min(m->left, static_cast<size_t>(max));
  // Skips the copy at the end of the data, where the source pointer may be null.
  if (n) std::memcpy(buffer, m->data, n);
  m->data += n;
  m->left -= n;
  return static_cast<int>(n);
}

TEST(Implode, ResExplodeTakesOneWindowAndRefusesDamage) {
  Bytes text = Text(20000);
  Bytes packed = PkImplodeBuffer(text.data(), text.size(), kPkBinary, 2048);
  Bytes out(1000, 0);
  MemorySource whole{packed.data(), packed.size()};
  EXPECT_EQ(ResExplode(ReadMemory, &whole, out.data(), out.size(), 5000), 1000u);
  EXPECT_EQ(Bytes(text.begin() + 5000, text.begin() + 6000), out);
  MemorySource cut{packed.data(), packed.size() / 3};
  Bytes all(text.size());
  // The first third of the stream could yield some text, but ResExplode reports 0 and not a
  // partial count when it cannot fill the requested length.
  EXPECT_EQ(ResExplode(ReadMemory, &cut, all.data(), all.size(), 0), 0u);
}

}  // namespace
