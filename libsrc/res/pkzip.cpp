// The data-compression library's implode format: a header of two bytes
// (literal mode, dictionary bits) and a stream of bits, least significant
// first. A 0 bit starts a literal (8 plain bits, or a Huffman code in the
// ASCII mode), a 1 bit a match: a length code with extra bits, then a
// distance code with its low bits. Length 519 ends the stream. Huffman codes
// are canonical and sent inverted, first bit first.
#include <algorithm>
#include <cstring>

#include "qm/dynload.h"
#include "qm/message.h"
#include "res/rescomp.h"

namespace {

// Symbol s stands for the lengths from kLengthBase[s] to kLengthBase[s] + 2^kLengthExtra[s] - 1.
// Symbol 9, for example, has base 12 and 2 extra bits and covers 12 to 15. The first two entries
// are out of order: symbol 0 is length 3 and symbol 1 is length 2.
constexpr int kLengthBase[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
constexpr int kLengthExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
// The top of symbol 15's range, 264 + 255, is given up for the end mark, so the longest real match
// is 518.
constexpr int kEndLength = 519;

// Code lengths in runs: each byte is (run - 1) << 4 | length.
constexpr uint8_t kLiteralRuns[] = {
    11, 124, 8,  7,  28, 7,  188, 13, 76, 4,  10, 8,  12, 10, 12, 10, 8,   23,  8,   9,
    7,  6,   7,  8,  7,  6,  55,  8,  23, 24, 12, 11, 7,  9,  11, 12, 6,   7,   22,  5,
    7,  24,  6,  11, 9,  6,  7,   22, 7,  11, 38, 7,  9,  8,  25, 11, 8,   11,  9,   12,
    8,  12,  5,  38, 5,  38, 5,   11, 7,  5,  6,  21, 6,  10, 53, 8,  7,   24,  10,  27,
    44, 253, 253, 253, 252, 252, 252, 13, 12, 45, 12, 45, 12, 61, 12, 45, 44, 173};
constexpr uint8_t kLengthRuns[] = {2, 35, 36, 53, 38, 23};
constexpr uint8_t kDistanceRuns[] = {2, 20, 53, 230, 247, 151, 248};

// The longest code length. Lengths in the run tables must not exceed it, because they index count
// directly.
constexpr int kMaxBits = 13;

// One code in both directions: Exploder::Decode uses count and symbol, BitWriter::Code uses code
// and length.
struct Huffman {
  int count[kMaxBits + 1];  // codes of each length
  int symbol[256];          // symbols in canonical order
  uint16_t code[256];       // each symbol's code, for the encoder
  uint8_t length[256];
  int symbols;
};

// Builds a canonical code from runs of lengths; false when the runs do not
// describe a complete code.
bool Build(Huffman* h, const uint8_t* runs, size_t n) {
  std::memset(h, 0, sizeof *h);
  int s = 0;
  for (size_t i = 0; i < n; ++i) {
    // The byte 0x23, for example, gives three symbols in a row the length 3.
    int len = runs[i] & 15, reps = (runs[i] >> 4) + 1;
    while (reps--) {
      if (s >= 256) return false;
      h->length[s++] = static_cast<uint8_t>(len);
    }
  }
  h->symbols = s;
  for (int i = 0; i < s; ++i) h->count[h->length[i]]++;
  // offsets[len] is where the symbols of that length begin in symbol. The loop writes entry len +
  // 1, hence one element more than count has.
  int offsets[kMaxBits + 2] = {};
  for (int len = 1; len <= kMaxBits; ++len) offsets[len + 1] = offsets[len] + h->count[len];
  // left is the number of codes still free at the current length; each further bit doubles it.
  // Below zero there are too many codes, above zero at the end some bit patterns mean nothing.
  // Lengths 1, 2, 2 give 1, then 2 - 1 = 1, then 2 - 2 = 0: complete.
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left = left * 2 - h->count[len];
    if (left < 0) return false;
  }
  // Going through the symbols in rising order keeps them sorted within each length, which the
  // canonical numbering depends on.
  for (int i = 0; i < s; ++i)
    if (h->length[i]) h->symbol[offsets[h->length[i]]++] = i;
  // Codes count upwards within a length and are shifted left for the next one. Lengths 1, 2, 2 get
  // 0, 10 and 11 in binary.
  int code = 0;
  int index = 0;
  for (int len = 1; len <= kMaxBits; ++len) {
    for (int k = 0; k < h->count[len]; ++k) h->code[h->symbol[index++]] = static_cast<uint16_t>(code++);
    code <<= 1;
  }
  return left == 0;
}

struct Tables {
  Huffman literal, length, distance;
  bool ok;
};
// Builds the tables on the first call; the initialisation of a local static is thread-safe. They
// are never deleted, so they stay usable while the program shuts down.
const Tables& Codes() {
  static const Tables* tables = [] {
    auto* t = new Tables;
    t->ok = Build(&t->literal, kLiteralRuns, sizeof kLiteralRuns) &&
            Build(&t->length, kLengthRuns, sizeof kLengthRuns) &&
            Build(&t->distance, kDistanceRuns, sizeof kDistanceRuns);
    return t;
  }();
  return *tables;
}

// ---- explode ------------------------------------------------------------------

constexpr size_t kWindow = 4096;
// Must hold the 4096 bytes kept for matches plus new output; the larger the rest, the less often
// Flush has to move the window.
constexpr size_t kOutSize = 0x4000;

// The state of one expansion. out holds recent output, of which the bytes before flushed have
// already gone to write; total counts all output since the start and is not reduced when the
// window moves.
struct Exploder {
  PkReadFn read;
  PkWriteFn write;
  void* param;
  char in[2048];
  unsigned inPos = 0, inEnd = 0;
  bool ended = false;
  uint32_t bitBuf = 0;
  int bitCount = 0;
  uint8_t out[kOutSize];
  size_t outPos = 0, flushed = 0;
  uint64_t total = 0;

  // Refills in when it runs out. A count of 0 or one larger than the buffer ends the input for
  // good: ended keeps read from being called again.
  bool Byte(uint32_t* b) {
    if (inPos == inEnd) {
      if (ended) return false;
      unsigned size = sizeof in;
      unsigned got = read(in, &size, param);
      if (got == 0 || got > sizeof in) {
        ended = true;
        return false;
      }
      inPos = 0;
      inEnd = got;
    }
    *b = static_cast<uint8_t>(in[inPos++]);
    return true;
  }
  // False when the input ends first.
  bool Bits(int n, uint32_t* value) {
    // Callers ask for at most 8 bits, so no more than 7 are held before a byte is added and bitBuf
    // cannot overflow. For n = 0 the value is 0 and no input is read, which suits length symbols
    // without extra bits.
    while (bitCount < n) {
      uint32_t b;
      if (!Byte(&b)) return false;
      bitBuf |= b << bitCount;
      bitCount += 8;
    }
    *value = bitBuf & ((1u << n) - 1);
    bitBuf >>= n;
    bitCount -= n;
    return true;
  }
  // Reads bit by bit, keeping first, the lowest code of the current length, and index, that code's
  // place in symbol. With lengths 1, 2, 2 and the stream bits 0, 1: code 1 is not below 0 + 1, so
  // first becomes 2 and index 1; then code 2 is below 2 + 2 and yields symbol[1].
  bool Decode(const Huffman& h, int* symbol) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      uint32_t bit;
      if (!Bits(1, &bit)) return false;
      // Code bits are inverted in the stream; BitWriter::Code does the reverse.
      code |= static_cast<int>(bit ^ 1);
      int count = h.count[len];
      if (code < first + count) {
        *symbol = h.symbol[index + code - first];
        return true;
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    *symbol = -1;  // no such code: only possible with damaged tables
    return true;
  }
  // Sends the output not yet written. Unless all is set, it then moves the last 4096 bytes to the
  // front, where later matches can still reach them.
  void Flush(bool all) {
    if (outPos > flushed) {
      unsigned n = static_cast<unsigned>(outPos - flushed);
      write(reinterpret_cast<char*>(out + flushed), &n, param);
    }
    flushed = outPos;
    if (!all && outPos > kWindow) {
      // The two ranges overlap when outPos is below 8192, so memcpy would not do.
      std::memmove(out, out + outPos - kWindow, kWindow);
      outPos = flushed = kWindow;
    }
  }
};

unsigned Explode(Exploder& e) {
  const Tables& t = Codes();
  uint32_t mode, dictBits;
  if (!e.Bits(8, &mode) || !e.Bits(8, &dictBits)) return kPkAbort;
  if (mode > 1) return kPkInvalidMode;
  if (dictBits < 4 || dictBits > 6) return kPkInvalidDictSize;
  for (;;) {
    // Leaves at least 520 bytes free before each item. The longest match is 518, so neither a
    // literal nor a match can run past out.
    if (e.outPos > kOutSize - 520) e.Flush(false);
    uint32_t flag;
    // Input that ends before the end code gives kPkAbort here and below; ResExplode relies on that
    // value to recognise a deliberate stop.
    if (!e.Bits(1, &flag)) return kPkAbort;
    if (!flag) {
      uint32_t literal;
      if (mode) {
        int symbol;
        if (!e.Decode(t.literal, &symbol)) return kPkAbort;
        if (symbol < 0) return kPkBadData;
        literal = static_cast<uint32_t>(symbol);
      } else if (!e.Bits(8, &literal)) {
        return kPkAbort;
      }
      e.out[e.outPos++] = static_cast<uint8_t>(literal);
      ++e.total;
      continue;
    }
    int symbol;
    uint32_t extra;
    if (!e.Decode(t.length, &symbol)) return kPkAbort;
    if (symbol < 0) return kPkBadData;
    if (!e.Bits(kLengthExtra[symbol], &extra)) return kPkAbort;
    int len = kLengthBase[symbol] + static_cast<int>(extra);
    if (len == kEndLength) break;
    // A match of length 2 has only 2 low distance bits, whatever the dictionary size. High part 3
    // and low bits 1 then give the distance 3 * 4 + 1 + 1 = 14.
    int low = len == 2 ? 2 : static_cast<int>(dictBits);
    int high;
    uint32_t lowBits;
    if (!e.Decode(t.distance, &high)) return kPkAbort;
    if (high < 0) return kPkBadData;
    if (!e.Bits(low, &lowBits)) return kPkAbort;
    uint64_t dist = (static_cast<uint64_t>(high) << low) + lowBits + 1;
    // Compared with total rather than outPos, since outPos falls back to 4096 when the window
    // moves.
    if (dist > e.total) return kPkBadData;  // before the start of the output
    const uint8_t* from = e.out + e.outPos - dist;
    // Must copy forward one byte at a time: distance 1 and length 5 repeats the last byte five
    // times, each copy reading the one before.
    for (int i = 0; i < len; ++i) e.out[e.outPos + i] = from[i];  // may overlap itself
    e.outPos += static_cast<size_t>(len);
    e.total += static_cast<uint64_t>(len);
  }
  // Reached only through the end code. The error returns leave output since the last flush
  // unwritten.
  e.Flush(true);
  return kPkNoError;
}

// ---- implode ------------------------------------------------------------------

struct BitWriter {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int held = 0;
  // The value must not have bits above n, as it is not masked. Fewer than 8 bits remain held after
  // each call.
  void Put(uint32_t value, int n) {
    acc |= value << held;
    held += n;
    while (held >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      held -= 8;
    }
  }
  void Code(const Huffman& h, int symbol) {
    int len = h.length[symbol];
    for (int i = len - 1; i >= 0; --i) Put(((h.code[symbol] >> i) & 1) ^ 1, 1);
  }
  void Finish() {
    if (held) out.push_back(static_cast<uint8_t>(acc));
    acc = 0;
    held = 0;
  }
};

// Finds the symbol whose range holds len, which must be 2 to 519; otherwise nothing is written.
// For 15, base 16 is too large, while symbol 9 fits with 15 - 12 = 3 in its two extra bits.
void PutLength(BitWriter& w, int len) {
  const Tables& t = Codes();
  for (int s = 15; s >= 0; --s) {
    if (len >= kLengthBase[s] && len - kLengthBase[s] < (1 << kLengthExtra[s])) {
      w.Code(t.length, s);
      w.Put(static_cast<uint32_t>(len - kLengthBase[s]), kLengthExtra[s]);
      return;
    }
  }
}

// Greedy packing: at each position it takes the longest match found among earlier positions with
// the same three-byte hash, or else writes a literal.
std::vector<uint8_t> Implode(const uint8_t* data, size_t size, unsigned mode, int dictBits) {
  const Tables& t = Codes();
  BitWriter w;
  w.Put(mode, 8);
  w.Put(static_cast<uint32_t>(dictBits), 8);
  const size_t dict = size_t(64) << dictBits;
  constexpr int kHashBits = 13;
  // head holds the latest position for each hash, chain the previous position with the same hash;
  // -1 ends a chain.
  std::vector<int64_t> head(size_t(1) << kHashBits, -1), chain(size ? size : 1, -1);
  auto hash = [&](size_t i) {
    return ((uint32_t(data[i]) << 8 ^ uint32_t(data[i + 1]) << 4 ^ data[i + 2]) * 2654435761u) >> (32 - kHashBits);
  };
  auto insert = [&](size_t i) {
    // The hash reads three bytes, so the last two positions are never entered.
    if (i + 2 < size) {
      uint32_t h = hash(i);
      chain[i] = head[h];
      head[h] = static_cast<int64_t>(i);
    }
  };
  size_t i = 0;
  while (i < size) {
    int bestLen = 0;
    size_t bestDist = 0;
    if (i + 2 < size) {
      // Bounds the time spent on very repetitive data, at the price of sometimes missing a longer
      // match.
      int tries = 64;
      for (int64_t p = head[hash(i)]; p >= 0 && tries--; p = chain[static_cast<size_t>(p)]) {
        size_t dist = i - static_cast<size_t>(p);
        // A chain runs from newest to oldest, so all further distances would be larger still.
        if (dist > dict) break;
        int len = 0;
        // 519 would be read as the end of the stream.
        size_t most = std::min<size_t>(518, size - i);
        while (static_cast<size_t>(len) < most && data[static_cast<size_t>(p) + len] == data[i + len]) ++len;
        // Only a longer match replaces the best one, so among equal lengths the nearest is kept.
        if (len > bestLen) {
          bestLen = len;
          bestDist = dist;
        }
      }
    }
    // Different bytes can share a hash, so the best match may be shorter than three. Refusing
    // those also means that the special distance form of length 2 never has to be written.
    if (bestLen >= 3) {
      w.Put(1, 1);
      PutLength(w, bestLen);
      // Distances are stored less one. With 4 low bits, distance 100 becomes 99: symbol 6 and low
      // bits 3, which Explode turns back into 6 * 16 + 3 + 1.
      size_t d = bestDist - 1;
      w.Code(t.distance, static_cast<int>(d >> dictBits));
      w.Put(static_cast<uint32_t>(d & ((size_t(1) << dictBits) - 1)), dictBits);
      // Every position inside the match is entered too, so that later matches may start there.
      for (int k = 0; k < bestLen; ++k) insert(i + static_cast<size_t>(k));
      i += static_cast<size_t>(bestLen);
      continue;
    }
    w.Put(0, 1);
    if (mode == kPkAscii) w.Code(t.literal, data[i]);
    else w.Put(data[i], 8);
    insert(i);
    ++i;
  }
  w.Put(1, 1);
  PutLength(w, kEndLength);
  w.Finish();
  // out is a member, so without the move it would be copied.
  return std::move(w.out);
}

struct BufferIo {
  const uint8_t* in;
  size_t left;
  std::vector<uint8_t>* out;
};
// Returns 0 once the data is used up, which both Byte and PkImplode take as the end of input.
unsigned ReadBuffer(char* buffer, unsigned* size, void* param) {
  auto* io = static_cast<BufferIo*>(param);
  size_t n = std::min<size_t>(*size, io->left);
  if (n) std::memcpy(buffer, io->in, n);
  io->in += n;
  io->left -= n;
  return static_cast<unsigned>(n);
}
void WriteBuffer(char* buffer, unsigned* size, void* param) {
  auto* io = static_cast<BufferIo*>(param);
  io->out->insert(io->out->end(), buffer, buffer + *size);
}

}  // namespace

unsigned PkExplode(PkReadFn read, PkWriteFn write, char* work, void* param) {
  (void)work;  // the state is larger than the library's work buffer; it lives here
  if (!Codes().ok) return kPkBadData;
  auto* e = new Exploder;
  e->read = read;
  e->write = write;
  e->param = param;
  unsigned result = Explode(*e);
  delete e;
  return result;
}

unsigned PkImplode(PkReadFn read, PkWriteFn write, char* work, void* param, unsigned* type,
                   unsigned* dictSize) {
  (void)work;
  if (!type || (*type != kPkBinary && *type != kPkAscii)) return kPkInvalidMode;
  if (!dictSize) return kPkInvalidDictSize;
  // The sizes map to 64 << bits: 4, 5 and 6 give 1024, 2048 and 4096.
  int bits = *dictSize == 1024 ? 4 : *dictSize == 2048 ? 5 : *dictSize == 4096 ? 6 : 0;
  if (!bits) return kPkInvalidDictSize;
  // The whole input is gathered before packing starts, so memory use grows with its size.
  std::vector<uint8_t> input;
  char buffer[4096];
  for (;;) {
    unsigned size = sizeof buffer;
    unsigned got = read(buffer, &size, param);
    if (got == 0 || got > sizeof buffer) break;
    input.insert(input.end(), buffer, buffer + got);
  }
  std::vector<uint8_t> packed = Implode(input.data(), input.size(), *type, bits);
  for (size_t at = 0; at < packed.size();) {
    unsigned n = static_cast<unsigned>(std::min<size_t>(4096, packed.size() - at));
    write(reinterpret_cast<char*>(packed.data() + at), &n, param);
    at += n;
  }
  return kPkNoError;
}

// An empty result means a bad type or dictSize; even empty input packs to a header and an end
// code.
std::vector<uint8_t> PkImplodeBuffer(const uint8_t* data, size_t size, unsigned type, unsigned dictSize) {
  std::vector<uint8_t> out;
  BufferIo io{data, size, &out};
  if (PkImplode(ReadBuffer, WriteBuffer, nullptr, &io, &type, &dictSize) != kPkNoError) out.clear();
  return out;
}

// After an error out may still hold the part that was flushed before it.
unsigned PkExplodeBuffer(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  out->clear();
  BufferIo io{data, size, out};
  return PkExplode(ReadBuffer, WriteBuffer, nullptr, &io);
}

// ---- the resource files' use --------------------------------------------------

namespace {

using ExplodeFn = unsigned (*)(PkReadFn, PkWriteFn, char*, void*);

void ResImplodeMissing() {
  CriticalMsg("implode.dll missing", "pkzip", 28);
  FatalExit(1, nullptr);
}

DynLoad& ExplodeBinding() {
  static DynLoad* binding = [] {
    auto* d = new DynLoad;
    d->library = "implode.dll";
    d->entryName = "explode";
    d->fallback = reinterpret_cast<void*>(&ResImplodeMissing);
    return d;
  }();
  return *binding;
}

// The parameter record of one expansion.
struct ExplodeParam {
  ResReadFn source;
  void* context;
  uint8_t* out;
  uint8_t* outEnd;
  // Output bytes still to be dropped before the first one is stored.
  uint32_t skip;
  bool done;
  bool readFailed;
};

// Returning 0 after done is how an expansion is stopped early: Explode runs out of input and
// returns kPkAbort. readFailed tells a source error apart from that.
unsigned ExplodeRead(char* buffer, unsigned* size, void* param) {
  auto* p = static_cast<ExplodeParam*>(param);
  if (p->done || p->readFailed) return 0;
  int n = p->source(p->context, reinterpret_cast<uint8_t*>(buffer), static_cast<int>(*size));
  if (n < 0) {
    p->readFailed = true;
    return 0;
  }
  return static_cast<unsigned>(n);
}

// Drops skip bytes first, then stores what fits and ignores the rest. With skip 100 and room for
// 50, a block of 4096 loses its first 100 bytes, the next 50 are stored and done is set.
void ExplodeWrite(char* buffer, unsigned* size, void* param) {
  auto* p = static_cast<ExplodeParam*>(param);
  const uint8_t* from = reinterpret_cast<const uint8_t*>(buffer);
  size_t n = *size;
  size_t dropped = std::min<size_t>(n, p->skip);
  p->skip -= static_cast<uint32_t>(dropped);
  from += dropped;
  n -= dropped;
  size_t room = static_cast<size_t>(p->outEnd - p->out);
  size_t take = std::min(n, room);
  if (take) std::memcpy(p->out, from, take);
  p->out += take;
  if (p->out >= p->outEnd) p->done = true;
}

}  // namespace

void ResProvideImplode() {
  DynLoadProvide("implode.dll", "explode", reinterpret_cast<void*>(&PkExplode));
  DynLoadProvide("implode.dll", "implode", reinterpret_cast<void*>(&PkImplode));
}

size_t ResExplode(ResReadFn read, void* context, uint8_t* dest, size_t length, uint32_t skip) {
  if (ResDecodeWorkArea() != 0) return 0;
  DynLoad& binding = ExplodeBinding();
  // The built-in functions have to be provided before the first bind, which looks the entry up by
  // library and name.
  if (!binding.tried) ResProvideImplode();
  void* entry = DynLoadBind(&binding);
  if (!entry) entry = binding.fallback;
  if (entry == binding.fallback) ResImplodeMissing();
  ExplodeParam p{read, context, dest, dest + length, skip, false, false};
  unsigned result = reinterpret_cast<ExplodeFn>(entry)(ExplodeRead, ExplodeWrite, nullptr, &p);
  // The write side stops taking bytes at the end of the item; the stream
  // may go on past it (one item of a compound stream).
  bool whole = result == kPkNoError || (result == kPkAbort && p.done);
  if (!whole || p.readFailed || p.out > p.outEnd) {
    CriticalMsg("explode failed", "pkzip", 293);
    return 0;
  }
  // May be less than length when the stream ends early, so callers must compare; a failure returns
  // 0.
  return static_cast<size_t>(p.out - dest);
}
