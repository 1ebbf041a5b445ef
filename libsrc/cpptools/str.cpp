/*
 * Keeps text in an owned heap block that grows on demand, with a zero capacity marking the shared
 * static buffer, which must not be freed or grown. Setting a length, assigning and appending all
 * reach Regrow, the one place that resizes a block and records its new capacity. Refused input is
 * reported through CriticalMsg and leaves the string as it was. The StrInit functions overwrite
 * the fields without freeing, so they are for raw or empty strings, while StrFree and StrAttach
 * release an owned block first.
 */
#include "cpptools/str.h"

#include <cstdarg>
#include <cstdio>
#include <cstddef>
#include <cstring>

#include "cpptools/cppmem.h"
#include "qm/message.h"

char StrEmptyBuffer[1] = {'\0'};

namespace {

constexpr int64_t kCapLimit = 0x3FFFFFFF;

// Doubled capacity plus one, capped, or `needed` + 1 when that is larger.
int64_t GrownSize(int64_t capacity, int64_t needed) {
  // With capacity 3 and 4 needed, doubling wins and gives 7 bytes; with capacity 6 and 14 needed,
  // the need wins and gives 15. Sizes are 64-bit so that the additions cannot overflow before
  // Regrow checks the limit.
  int64_t doubled = capacity >= kCapLimit ? 0x7FFFFFFE : capacity * 2;
  return needed < doubled ? doubled + 1 : needed + 1;
}

// Reallocates to `size` bytes; false (string unchanged) when memory fails.
bool Regrow(Str* s, int64_t size) {
  if (size > 0x7FFFFFFF) return false;
  // A zero capacity passes null, so the static buffer never reaches Realloc; the new block then
  // needs its own terminator.
  char* old = s->capacity ? s->data : nullptr;
  char* block = static_cast<char*>(cpptools_mem::Realloc(old, static_cast<size_t>(size)));
  if (!block) return false;
  if (!old) block[0] = '\0';
  s->data = block;
  s->capacity = static_cast<int32_t>(size - 1);
  return true;
}

bool InsideBuffer(const Str* s, const char* p) {
  // The upper bound is inclusive because the terminator's place belongs to the block too.
  return s->capacity && p >= s->data && p <= s->data + s->capacity;
}

}  // namespace

Str::Str() { StrInit(this); }
Str::Str(const Str& other) { StrInitCopy(this, &other); }
Str& Str::operator=(const Str& other) {
  if (this != &other) StrAssign(this, other.length, other.data);
  return *this;
}
Str::~Str() { StrFree(this); }

void StrInit(Str* s) {
  s->data = StrEmptyBuffer;
  s->length = 0;
  s->capacity = 0;
}

void StrInitCStr(Str* s, const char* text) {
  StrInit(s);
  if (text) StrAssign(s, static_cast<int32_t>(strnlen(text, 0x7FFFFFFE)), text);
}

void StrInitCopy(Str* s, const Str* other) {
  // StrAssign reads the old capacity and data, so raw memory must become a valid empty string
  // before it.
  StrInit(s);
  StrAssign(s, other->length, other->data);
}

void StrInitCounted(Str* s, StrCounted counted) {
  StrInit(s);
  if (counted.text) StrAssign(s, counted.length, counted.text);
}

void StrFree(Str* s) {
  if (s->capacity) cpptools_mem::Free(s->data);
  StrInit(s);
}

bool StrSetLength(Str* s, int32_t n) {
  if (n < 0) {
    CriticalMsg("negative length", "str", 0);
    return false;
  }
  if (s->capacity == 0) {
    s->data = StrEmptyBuffer;
    s->length = 0;
    // Returning here keeps an empty string on the shared buffer instead of allocating.
    if (n == 0) return true;
  }
  if (static_cast<int64_t>(n) + 1 > s->capacity) {
    if (!Regrow(s, GrownSize(s->capacity, n))) {
      CriticalMsg("out of memory", "str", 0);
      return false;
    }
  }
  // The characters between the old length and n are left for the caller to fill.
  s->data[n] = '\0';
  s->length = n;
  return true;
}

bool StrReserve(Str* s, int32_t n) {
  // StrSetLength does the growing but also moves the length and terminator to n, so for an n at or
  // beyond the current length both are put back afterwards.
  int32_t keep = s->length;
  if (!StrSetLength(s, n)) return false;
  if (s->capacity) s->data[keep] = '\0';
  s->length = keep;
  return true;
}

void StrAssign(Str* s, int32_t length, const char* text) {
  if (length < 0) {
    CriticalMsg("negative length", "str", 190);
    return;
  }
  if (text == s->data && length > 0 && s->capacity) {
    // The string's own text: only a shorter length changes anything.
    if (length < s->length) {
      s->data[length] = '\0';
      s->length = length;
    }
    return;
  }
  if (length > 0 && !text) {
    CriticalMsg("null text", "str", 190);
    return;
  }
  if (InsideBuffer(s, text)) {
    // A part of its own text: it already fits, move it down.
    std::memmove(s->data, text, static_cast<size_t>(length));
    s->data[length] = '\0';
    s->length = length;
    return;
  }
  // An assignment allocates exactly length + 1 bytes; the doubling is kept for appends and length
  // changes.
  if (length > s->capacity && !Regrow(s, static_cast<int64_t>(length) + 1)) {
    CriticalMsg("out of memory", "str", 213);
    // When memory fails the string ends up empty but keeps its old block.
    if (s->capacity) s->data[0] = '\0';
    s->length = 0;
    return;
  }
  if (length == 0) {
    if (s->capacity) s->data[0] = '\0';
    s->length = 0;
    return;
  }
  std::memcpy(s->data, text, static_cast<size_t>(length));
  s->data[length] = '\0';
  s->length = length;
}

void StrAppend(Str* s, int32_t length, const char* text) {
  if (length < 0) {
    CriticalMsg("negative length", "str", 276);
    return;
  }
  if (length == 0) return;
  if (!text) {
    CriticalMsg("null text", "str", 276);
    return;
  }
  if (s->length == 0) {
    // A first append therefore gets an exact block: "abc" gives capacity 3, not a doubled size.
    StrAssign(s, length, text);
    return;
  }
  int64_t sum = static_cast<int64_t>(s->length) + length;
  if (sum > 0x7FFFFFFE) {
    CriticalMsg("too long", "str", 276);
    return;
  }
  // Appending a part of itself: keep the offset across the reallocation.
  bool own = InsideBuffer(s, text);
  ptrdiff_t offset = own ? text - s->data : 0;
  if (sum > s->capacity) {
    if (!Regrow(s, GrownSize(s->capacity, sum))) {
      CriticalMsg("out of memory", "str", 276);
      return;
    }
  }
  // Regrow may have moved the block, which would leave the caller's pointer dangling.
  if (own) text = s->data + offset;
  std::memmove(s->data + s->length, text, static_cast<size_t>(length));
  s->length = static_cast<int32_t>(sum);
  s->data[s->length] = '\0';
}

void StrCopyTo(const Str* source, Str* destination) {
  if (source != destination) StrAssign(destination, source->length, source->data);
}

char* StrDetach(Str* s) {
  char* buffer;
  if (s->capacity) {
    buffer = s->data;
  } else {
    // An empty string has no block to hand over, so one byte is allocated and the caller can free
    // the result like any other; null comes back if that fails.
    buffer = static_cast<char*>(cpptools_mem::Alloc(1));
    if (buffer) buffer[0] = '\0';
  }
  StrInit(s);
  return buffer;
}

void StrAttach(Str* s, char* buffer, int32_t length, int32_t size) {
  // Reattaching the string's own buffer must not free it.
  if (s->capacity && s->data != buffer) cpptools_mem::Free(s->data);
  StrInit(s);
  if (!buffer) return;
  if (length < 0) length = static_cast<int32_t>(size > 0 ? strnlen(buffer, static_cast<size_t>(size - 1))
                                                         : std::strlen(buffer));
  int32_t capacity = size < 0 ? length : size - 1;
  if (length > capacity) length = capacity;  // never terminate outside the buffer
  // Zero capacity is reserved for the shared buffer, so a block without room for text is freed at
  // once; ownership has passed to this function either way.
  if (capacity <= 0) {
    cpptools_mem::Free(buffer);
    return;
  }
  s->data = buffer;
  s->capacity = capacity;
  s->length = length;
  s->data[length] = '\0';
}

void StrSetBuffer(Str* s, int32_t length, int32_t size) {
  // Brings the length back in step after a caller has written straight into data; the shared
  // buffer has nothing to measure.
  if (!s->capacity) return;
  int32_t limit = s->capacity;
  if (size > 0 && size - 1 < limit) limit = size - 1;
  if (length < 0) length = static_cast<int32_t>(strnlen(s->data, static_cast<size_t>(limit)));
  if (length > limit) length = limit;
  s->data[length] = '\0';
  s->length = length;
}

void StrFormat(Str* s, const char* format, ...) {
  // Reserving may move the block and the output overwrites it, so the arguments must not point
  // into s.
  if (!StrReserve(s, 256)) return;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(s->data, 256, format, args);
  va_end(args);
  if (n < 0) n = 0;
  // vsnprintf returns the untruncated length, so 400 characters of output are recorded as the 255
  // that were stored.
  if (n > 255) n = 255;
  s->length = n;
  s->data[n] = '\0';
}

void FormatDigits(char* buffer, char firstDigit, int base, int count, int32_t value) {
  if (count <= 0 || base == 0) return;
  for (int i = count - 1; i >= 0; --i) {
    // For 27 in base 26 with two places, the remainder 1 gives 'b' and the quotient 1 gives 'b'
    // again. Digits beyond count are dropped, so 676 wraps round to "aa".
    buffer[i] = static_cast<char>(firstDigit + value % base);
    value /= base;
  }
}
