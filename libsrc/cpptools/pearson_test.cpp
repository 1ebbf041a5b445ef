/*
 * Rebuilds the expected hashes by hand from the exported table and compares them with the
 * functions, so the tests pin the byte order of each walk rather than fixed hash numbers.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "cpptools/pearson.h"

namespace {

uint32_t T(uint32_t i) { return PearsonTable[i & 0xFF]; }

TEST(PearsonTest, TableIsAPermutation) {
  std::vector<uint32_t> v(PearsonTable, PearsonTable + 256);
  std::sort(v.begin(), v.end());
  // After sorting, a permutation of 0..255 has each value at its own index; a duplicate or a gap
  // would shift some entry.
  for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(v[i], i);
}

TEST(PearsonTest, StringWalksEvenAndOddPositions) {
  EXPECT_EQ(HashPearsonString(""), 0);
  EXPECT_EQ(HashPearsonString("A"), static_cast<int>(T('A') << 8));
  // Both walks start at 0, so the first step is a plain table lookup: T('a') for h and T('b') for
  // g.
  uint32_t h = T(T('a') ^ 'c'), g = T('b');
  EXPECT_EQ(HashPearsonString("abc"), static_cast<int>(h << 8 | g));
  EXPECT_NE(HashPearsonString("A"), HashPearsonString("a"));
  EXPECT_EQ(HashPearsonStringNoCase("A"), HashPearsonStringNoCase("a"));
  EXPECT_EQ(HashPearsonStringNoCase("LogFile_9"), HashPearsonStringNoCase("logfile_9"));
  EXPECT_EQ(HashPearsonStringNoCase("ABC"), HashPearsonString("ABC"));
  EXPECT_LE(HashPearsonString("some longer configuration name"), 0xFFFF);
}

TEST(PearsonTest, IntegerByteOrder) {
  uint32_t v = 0x44332211;  // b0 0x11, b1 0x22, b2 0x33, b3 0x44
  uint32_t h = T(T(T(0x11) ^ 0x44) ^ 0x22);
  uint32_t g = T(T(0x33) ^ 0x11);
  EXPECT_EQ(HashPearsonInt(v), static_cast<int>(h << 8 | g));
  EXPECT_EQ(HashPearsonInt2(v), HashPearsonInt(v));
}

TEST(PearsonTest, GuidWords) {
  unsigned char guid[16];
  for (int i = 0; i < 16; ++i) guid[i] = static_cast<unsigned char>(0x10 + i);
  uint32_t h = 0, g = 0;
  h = T(T(T(h ^ guid[0]) ^ guid[3]) ^ guid[1]);
  g = T(T(g ^ guid[2]) ^ guid[0]);
  // The first word is handled apart above because its h walk also takes byte 0.
  for (int w = 1; w < 4; ++w) {
    const unsigned char* b = guid + 4 * w;
    h = T(T(h ^ b[3]) ^ b[1]);
    g = T(T(g ^ b[2]) ^ b[0]);
  }
  EXPECT_EQ(HashPearsonGuid(guid), static_cast<int>(h << 8 | g));
}

}  // namespace
