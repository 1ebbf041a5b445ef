/*
 * Computes 16-bit hashes by running two 8-bit walks, h and g, through one shuffled table and
 * packing them as h * 256 + g. Strings, integers and 16-byte ids differ in which bytes feed which
 * walk and in what order, so a change to the table or to the order changes the resulting hashes.
 */
#include "cpptools/pearson.h"

#include <array>
#include <cstddef>

namespace {

// Fisher-Yates shuffle of 0..255 driven by a fixed linear congruential sequence.
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) t[i] = i;
  uint32_t s = 0x2F6B1D3Du;
  for (uint32_t i = 255; i > 0; --i) {
    s = s * 1664525u + 1013904223u;
    // Taken modulo i + 1, so j may equal i and the entry then stays where it is.
    uint32_t j = (s >> 8) % (i + 1);
    uint32_t tmp = t[i];
    t[i] = t[j];
    t[j] = tmp;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

inline uint32_t Step(uint32_t x, uint32_t byte) { return kTable[(x ^ byte) & 0xFF]; }

// Maps ASCII a to z only, whatever the locale; bytes from 128 up pass unchanged.
inline uint32_t Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32u : c; }

template <bool NoCase>
int HashString(const char* s) {
  uint32_t h = 0, g = 0;
  if (!s) return 0;
  for (size_t i = 0; s[i]; ++i) {
    uint32_t c = static_cast<unsigned char>(s[i]);
    if (NoCase) c = Upper(static_cast<unsigned char>(c));
    // For "abc", h takes 'a' and 'c' while g takes 'b'; a one-character string leaves g at 0.
    if (i % 2 == 0) h = Step(h, c);
    else g = Step(g, c);
  }
  return static_cast<int>((h << 8) | g);
}

int HashInt(uint32_t v) {
  uint32_t b0 = v & 0xFF, b1 = (v >> 8) & 0xFF, b2 = (v >> 16) & 0xFF, b3 = v >> 24;
  uint32_t h = Step(Step(Step(0, b0), b3), b1);
  uint32_t g = Step(Step(0, b2), b0);
  return static_cast<int>((h << 8) | g);
}

}  // namespace

const uint32_t PearsonTable[256] = {
#define Q(i) kTable[i]
#define R(i) Q(i), Q(i + 1), Q(i + 2), Q(i + 3), Q(i + 4), Q(i + 5), Q(i + 6), Q(i + 7)
#define S(i) R(i), R(i + 8), R(i + 16), R(i + 24)
    S(0), S(32), S(64), S(96), S(128), S(160), S(192), S(224)
#undef S
#undef R
#undef Q
};

int HashPearsonString(const char* string) { return HashString<false>(string); }
int HashPearsonStringNoCase(const char* string) { return HashString<true>(string); }
int HashPearsonInt(uint32_t value) { return HashInt(value); }
int HashPearsonInt2(uint32_t value) { return HashInt(value); }

int HashPearsonGuid(const void* guid) {
  const unsigned char* p = static_cast<const unsigned char*>(guid);
  uint32_t h = 0, g = 0;
  for (int w = 0; w < 4; ++w) {
    const unsigned char* b = p + 4 * w;  // bytes 0..3 of word w, lowest first
    // Only the first word feeds its byte 0 into h; in the later words that byte goes to g alone.
    if (w == 0) {
      h = Step(Step(Step(h, b[0]), b[3]), b[1]);
    } else {
      h = Step(Step(h, b[3]), b[1]);
    }
    g = Step(Step(g, b[2]), b[0]);
  }
  return static_cast<int>((h << 8) | g);
}
