/*
 * Checks the string functions through their visible state: data pointer, length and capacity.
 * Pointer comparisons tell the shared empty buffer from an owned block, and exact capacities pin
 * the growth rule. Buffers cross the ownership border in both directions with MemAlloc and
 * MemFree.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "cpptools/str.h"
#include "qmalloc/qmalloc.h"

namespace {

TEST(StrTest, EmptyStringsShareOneBuffer) {
  Str a, b;
  EXPECT_EQ(a.data, StrEmptyBuffer);
  EXPECT_EQ(b.data, StrEmptyBuffer);
  EXPECT_EQ(a.capacity, 0);
  // Length 0 on an empty string must not allocate.
  StrSetLength(&a, 0);
  EXPECT_EQ(a.data, StrEmptyBuffer);
  StrInitCStr(&b, nullptr);
  EXPECT_EQ(b.data, StrEmptyBuffer);
}

TEST(StrTest, AppendGrowth) {
  Str s;
  StrAppend(&s, 3, "abc");
  EXPECT_EQ(s.capacity, 3);
  EXPECT_EQ(s.length, 3);
  // Doubling 3 gives 6, which is enough for the 4 characters needed.
  StrAppend(&s, 1, "d");
  EXPECT_EQ(s.capacity, 6);  // a buffer of 7 bytes
  EXPECT_EQ(s.length, 4);
  EXPECT_STREQ(s.data, "abcd");
  // The sum is 14 while doubling 6 gives only 12.
  StrAppend(&s, 10, "0123456789");  // the sum wins over doubling
  EXPECT_EQ(s.capacity, 14);
  EXPECT_STREQ(s.data, "abcd0123456789");
}

TEST(StrTest, SetLengthAndReserve) {
  Str s;
  StrSetLength(&s, 3);
  EXPECT_EQ(s.capacity, 3);
  EXPECT_EQ(s.length, 3);
  std::memcpy(s.data, "xyz", 3);
  // Growing must bring the three characters along and put the length back from 20 to 3.
  StrReserve(&s, 20);
  EXPECT_EQ(s.length, 3);
  EXPECT_GE(s.capacity, 20);
  EXPECT_STREQ(s.data, "xyz");
  // The refusal comes before any field is touched, so the text survives.
  EXPECT_FALSE(StrSetLength(&s, -1));
  EXPECT_STREQ(s.data, "xyz");
}

TEST(StrTest, AssignOwnTextAndParts) {
  Str s;
  StrInitCStr(&s, "hello world");
  char* buffer = s.data;
  StrAssign(&s, s.length, s.data);  // nothing changes
  EXPECT_EQ(s.data, buffer);
  EXPECT_STREQ(s.data, "hello world");
  // Source and target share the block here, so the text has to be moved rather than copied into a
  // new one.
  StrAssign(&s, 5, s.data + 6);  // a part of itself
  EXPECT_STREQ(s.data, "world");
  StrAppend(&s, s.length, s.data);  // appending itself across a reallocation
  EXPECT_STREQ(s.data, "worldworld");
  StrAssign(&s, -1, "x");  // refused
  EXPECT_STREQ(s.data, "worldworld");
  StrAssign(&s, 0, "");
  EXPECT_EQ(s.length, 0);
  EXPECT_STREQ(s.data, "");
}

TEST(StrTest, DetachAndAttach) {
  Str empty;
  char* one = StrDetach(&empty);
  ASSERT_NE(one, nullptr);
  // The shared buffer must not be handed out, because the caller frees what it receives.
  EXPECT_NE(one, StrEmptyBuffer);
  EXPECT_STREQ(one, "");
  MemFree(one);

  Str s;
  StrInitCStr(&s, "abc");
  char* owned = StrDetach(&s);
  EXPECT_STREQ(owned, "abc");
  EXPECT_EQ(s.data, StrEmptyBuffer);
  // The negative length asks for measuring, limited to the 3 characters that fit a 4-byte buffer.
  StrAttach(&s, owned, -1, 4);
  EXPECT_EQ(s.data, owned);
  EXPECT_EQ(s.length, 3);
  EXPECT_EQ(s.capacity, 3);

  char* raw = static_cast<char*>(MemAlloc(16));
  std::strcpy(raw, "0123456789");
  // The old "abc" block is released here. The stated size 8 counts, not the 16 bytes allocated, so
  // the text is cut to 7 characters and a terminator.
  StrAttach(&s, raw, 20, 8);  // a length beyond the buffer is cut to it
  EXPECT_EQ(s.length, 7);
  EXPECT_STREQ(s.data, "0123456");
  std::strcpy(s.data, "ab");
  // The direct write above did not touch the length; both -1 arguments mean measure the text
  // within the present capacity.
  StrSetBuffer(&s, -1, -1);
  EXPECT_EQ(s.length, 2);
  // Attaching null frees the current block and leaves the string empty.
  StrAttach(&s, nullptr, 0, 0);
  EXPECT_EQ(s.data, StrEmptyBuffer);
}

TEST(StrTest, CopyFormatAndCounted) {
  Str a, b;
  StrInitCounted(&a, {"abcdef", 3});
  EXPECT_STREQ(a.data, "abc");
  StrCopyTo(&a, &b);
  EXPECT_STREQ(b.data, "abc");
  Str c(b);
  EXPECT_STREQ(c.data, "abc");
  // Each copy owns its block, or the two destructors would free the same one.
  EXPECT_NE(c.data, b.data);
  StrFormat(&a, "%s-%04d", "rec", 42);
  EXPECT_STREQ(a.data, "rec-0042");
  EXPECT_EQ(a.length, 8);
  std::string big(400, 'q');
  StrFormat(&a, "%s", big.c_str());
  // The formatting buffer holds 256 bytes including the terminator.
  EXPECT_EQ(a.length, 255);
}

TEST(FormatDigitsTest, Cases) {
  struct {
    char first;
    int base, count;
    int32_t value;
    const char* expected;
  } cases[] = {
      {'a', 26, 2, 0, "aa"},   {'a', 26, 2, 27, "bb"}, {'a', 26, 2, 675, "zz"},
      {'a', 26, 2, 676, "aa"}, {'0', 10, 4, 42, "0042"}, {'0', 10, 2, 12345, "45"},
  };
  for (auto c : cases) {
    // The filler shows whether a write runs past the requested count.
    char buf[8] = "#######";
    FormatDigits(buf, c.first, c.base, c.count, c.value);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(c.count)), c.expected) << c.value;
    EXPECT_EQ(buf[c.count], '#');  // no terminator
  }
  char buf[4] = "xyz";
  FormatDigits(buf, 'a', 26, 0, 5);
  EXPECT_STREQ(buf, "xyz");
}

}  // namespace
