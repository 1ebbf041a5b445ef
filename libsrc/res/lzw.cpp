// The resource files' LZW coder: fixed 14-bit codes, most significant bit first.
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "qmalloc/qmalloc.h"
#include "res/rescomp.h"

namespace {

// A string's prefix chain only runs to smaller codes, so no string is longer
// than the dictionary: the stack cannot overflow.
constexpr size_t kStackSize = 16400;
constexpr size_t kInputSize = 0x4000;

struct WorkArea {
  uint8_t stack[kStackSize];
  uint8_t input[kInputSize];
  uint32_t prefix[16384];
  uint8_t suffix[16384];
  // Where each entry's string was written into the destination, and its
  // length: the straight decoder copies strings from there.
  uint32_t start[16384];
  uint32_t length[16384];
};

std::mutex& DecoderLock() {
  static std::mutex* lock = new std::mutex;  // ResDecoderLock
  return *lock;
}
WorkArea* g_work = nullptr;

struct Decoder {
  ResReadFn read;
  void* context;
  WorkArea* w;
  size_t inPos = 0, inEnd = 0;
  bool inputDone = false;
  bool failed = false;
  uint32_t bits = 0;
  int held = 0;
  uint8_t* dest;
  ResLzwPutFn put = nullptr;  // set: bytes go to the sink, not to dest
  void* sink = nullptr;
  uint32_t skip;
  uint64_t limit;
  uint64_t counted = 0;
  bool stopped = false;

  void Refill() {
    while (held <= 24 && !inputDone) {
      if (inPos == inEnd) {
        int n = read(context, w->input, static_cast<int>(kInputSize));
        if (n <= 0) {
          if (n < 0) failed = true;
          inputDone = true;
          break;
        }
        inPos = 0;
        inEnd = static_cast<size_t>(n);
      }
      bits |= uint32_t(w->input[inPos++]) << (24 - held);
      held += 8;
    }
  }

  // -1 when the stream ends inside a code.
  int32_t Code() {
    Refill();
    if (held < 14 || failed) return -1;
    uint32_t c = bits >> 18;
    bits <<= 14;
    held -= 14;
    return static_cast<int32_t>(c);
  }

  // False once the limit is reached.
  bool Put(uint8_t byte) {
    if (skip) {
      --skip;
      return true;
    }
    if (counted++ == limit) {
      stopped = true;
      return false;
    }
    if (put) {
      put(sink, byte);
    } else {
      dest[counted - 1] = byte;
    }
    return true;
  }
};

int64_t Decode(Decoder& d) {
  WorkArea* w = d.w;
  uint32_t next = 256;
  int32_t prev = -1;
  uint8_t prevFirst = 0;
  for (;;) {
    int32_t c = d.Code();
    if (c < 0) return -1;  // truncated: no end code
    if (static_cast<uint32_t>(c) == kLzwEndCode) break;
    if (static_cast<uint32_t>(c) == kLzwResetCode) {
      next = 256;
      prev = -1;
      continue;
    }
    if (prev < 0) {  // the first code, and the first after a reset, is a byte
      if (c >= 256) return -1;
      if (!d.Put(static_cast<uint8_t>(c))) break;
      prev = c;
      prevFirst = static_cast<uint8_t>(c);
      continue;
    }
    size_t sp = 0;
    uint32_t code;
    if (static_cast<uint32_t>(c) < next) {
      code = static_cast<uint32_t>(c);
    } else if (static_cast<uint32_t>(c) == next) {
      w->stack[sp++] = prevFirst;  // the string being defined right now
      code = static_cast<uint32_t>(prev);
    } else {
      return -1;  // a code not yet defined
    }
    while (code >= 256) {
      if (sp >= kStackSize - 1) return -1;
      w->stack[sp++] = w->suffix[code];
      code = w->prefix[code];
    }
    w->stack[sp++] = static_cast<uint8_t>(code);
    uint8_t first = static_cast<uint8_t>(code);
    while (sp) {
      if (!d.Put(w->stack[--sp])) return static_cast<int64_t>(d.counted);
    }
    prevFirst = first;
    if (next <= kLzwLastEntry) {
      w->prefix[next] = static_cast<uint32_t>(prev);
      w->suffix[next] = first;
      ++next;
    }
    prev = c;
  }
  return static_cast<int64_t>(d.counted);
}

// Decode for output that goes straight into dest from its first byte (no
// skip, no sink): every entry's string is already in the destination where it
// was first written, so a code is one copy from there instead of a walk down
// its chain of prefixes through a stack. The output is byte for byte Decode's;
// a code whose string would cross the limit goes the per-byte way, which stops
// at it.
int64_t DecodeStraight(Decoder& d) {
  WorkArea* w = d.w;
  uint8_t* const dest = d.dest;
  const uint64_t limit = d.limit;
  uint32_t next = 256;
  int32_t prev = -1;
  uint32_t prevStart = 0, prevLength = 0;
  for (;;) {
    int32_t c = d.Code();
    if (c < 0) return -1;  // truncated: no end code
    const uint32_t code = static_cast<uint32_t>(c);
    if (code == kLzwEndCode) break;
    if (code == kLzwResetCode) {
      next = 256;
      prev = -1;
      continue;
    }
    if (prev >= 0 && code > next) return -1;  // a code not yet defined
    if (prev < 0 && code >= 256) return -1;   // the first code, and the first after a reset, is a byte
    const uint64_t at = d.counted;
    uint32_t length;
    if (code < 256) {
      length = 1;
      if (at + 1 > limit) {
        d.counted = limit + 1;  // one past the limit, as Decode counts the byte it refused
        d.stopped = true;
        return static_cast<int64_t>(d.counted);
      }
      dest[at] = static_cast<uint8_t>(code);
    } else {
      // Below next an entry's string; next itself is the string being defined
      // right now: the previous one and its own first byte.
      const bool defined = code < next;
      const uint32_t from = defined ? w->start[code] : prevStart;
      length = defined ? w->length[code] : prevLength + 1;
      if (at + length > limit) {
        // The string crosses the limit: its bytes up to it, then stop.
        std::memcpy(dest + at, dest + from, static_cast<size_t>(limit - at));
        d.counted = limit + 1;
        d.stopped = true;
        return static_cast<int64_t>(d.counted);
      }
      if (defined) {
        std::memcpy(dest + at, dest + from, length);
      } else {
        std::memcpy(dest + at, dest + from, prevLength);
        dest[at + prevLength] = dest[from];
      }
    }
    d.counted = at + length;
    if (prev >= 0) {
      if (next <= kLzwLastEntry) {
        w->prefix[next] = static_cast<uint32_t>(prev);
        w->suffix[next] = dest[at];
        w->start[next] = prevStart;
        w->length[next] = prevLength + 1;
        ++next;
      }
    }
    prev = c;
    prevStart = static_cast<uint32_t>(at);
    prevLength = length;
  }
  return static_cast<int64_t>(d.counted);
}

struct MemorySource {
  const uint8_t* data;
  size_t left;
};
int ReadMemory(void* context, uint8_t* buffer, int max) {
  auto* m = static_cast<MemorySource*>(context);
  size_t n = m->left < static_cast<size_t>(max) ? m->left : static_cast<size_t>(max);
  if (n) std::memcpy(buffer, m->data, n);
  m->data += n;
  m->left -= n;
  return static_cast<int>(n);
}

}  // namespace

int ResDecodeWorkArea() {
  std::lock_guard<std::mutex> lock(DecoderLock());
  if (!g_work) g_work = static_cast<WorkArea*>(MemAlloc(sizeof(WorkArea)));
  return g_work ? 0 : -1;
}

void ResDecodeWorkFree() {
  std::lock_guard<std::mutex> lock(DecoderLock());
  MemFree(g_work);
  g_work = nullptr;
}

int64_t ResLzwDecode(ResReadFn read, void* context, uint8_t* dest, size_t destSize, uint32_t skip,
                     uint32_t limit) {
  if (ResDecodeWorkArea() != 0) return -1;
  std::lock_guard<std::mutex> lock(DecoderLock());
  if (!g_work) return -1;
  Decoder d;
  d.read = read;
  d.context = context;
  d.w = g_work;
  d.dest = dest;
  d.skip = skip;
  // The destination bounds the output whatever limit is asked for.
  d.limit = limit ? limit : 0x7FFFFFFF;
  if (d.limit > destSize) d.limit = destSize;
  return d.skip == 0 ? DecodeStraight(d) : Decode(d);
}

int64_t ResLzwDecodeTo(ResReadFn read, void* context, ResLzwOutputFn control, ResLzwPutFn put, void* sink,
                       uint32_t skip, uint32_t limit) {
  if (!put || ResDecodeWorkArea() != 0) return -1;
  std::lock_guard<std::mutex> lock(DecoderLock());
  if (!g_work) return -1;
  Decoder d;
  d.read = read;
  d.context = context;
  d.w = g_work;
  d.dest = nullptr;
  d.put = put;
  d.sink = sink;
  d.skip = skip;
  d.limit = limit ? limit : 0x7FFFFFFF;
  if (control) control(sink, 0);
  int64_t counted = Decode(d);
  if (control) control(sink, 1);
  return counted;
}

int64_t ResLzwDecodeMemory(const uint8_t* source, size_t sourceSize, uint8_t* dest, size_t destSize,
                           uint32_t skip, uint32_t limit) {
  MemorySource m{source, sourceSize};
  return ResLzwDecode(ReadMemory, &m, dest, destSize, skip, limit);
}

std::vector<uint8_t> ResLzwEncode(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int held = 0;
  auto emit = [&](uint32_t code) {
    acc = (acc << 14) | code;
    held += 14;
    while (held >= 8) {
      out.push_back(static_cast<uint8_t>(acc >> (held - 8)));
      held -= 8;
    }
    acc &= (1u << held) - 1;
  };
  if (size) {
    std::unordered_map<uint32_t, uint32_t> dict;
    uint32_t next = 256;
    uint32_t w = data[0];
    for (size_t i = 1; i < size; ++i) {
      uint32_t key = (w << 8) | data[i];
      auto found = dict.find(key);
      if (found != dict.end()) {
        w = found->second;
        continue;
      }
      emit(w);
      if (next <= kLzwLastEntry) {
        dict.emplace(key, next++);
      } else {
        // The dictionary is full: start it again, as the decoder does.
        emit(kLzwResetCode);
        dict.clear();
        next = 256;
      }
      w = data[i];
    }
    emit(w);
  }
  emit(kLzwEndCode);
  if (held) out.push_back(static_cast<uint8_t>(acc << (8 - held)));
  return out;
}
