// Strings that own their buffer; every empty string shares one static buffer.
#pragma once
#include <cstdint>

extern char StrEmptyBuffer[1];

struct Str {
  char* data;
  int32_t length;
  int32_t capacity;  // characters that fit before the NUL; 0: data is StrEmptyBuffer

  Str();
  Str(const Str& other);
  Str& operator=(const Str& other);
  ~Str();
};

struct StrCounted {
  const char* text;
  int32_t length;
};

void StrInit(Str* s);
void StrInitCStr(Str* s, const char* text);  // null allowed
void StrInitCopy(Str* s, const Str* other);
void StrInitCounted(Str* s, StrCounted counted);
void StrFree(Str* s);                        // back to the empty state
bool StrSetLength(Str* s, int32_t n);
bool StrReserve(Str* s, int32_t n);
void StrAssign(Str* s, int32_t length, const char* text);
void StrAppend(Str* s, int32_t length, const char* text);
void StrCopyTo(const Str* source, Str* destination);
char* StrDetach(Str* s);                     // the caller owns and frees (MemFree) the buffer
void StrAttach(Str* s, char* buffer, int32_t length, int32_t size);
void StrSetBuffer(Str* s, int32_t length, int32_t size);
void StrFormat(Str* s, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes exactly `count` digit characters right to left (no terminator).
void FormatDigits(char* buffer, char firstDigit, int base, int count, int32_t value);
