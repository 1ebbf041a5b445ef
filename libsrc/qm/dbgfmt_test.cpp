/*
 * Checks the formatter and the debug lock from outside, through their public calls only. Most
 * formatter checks go through a small variadic helper that returns the text and drops the count;
 * the lookup and bounds tests call DbgSprintf, because there the return value matters too. The
 * string lookup and the user count are shared by the whole process, so those tests restore or
 * compare against what they found.
 */
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "qm/dbgfmt.h"

namespace {

std::string Fmt(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  DbgFormat(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

TEST(DbgFormatTest, StandardConversions) {
  EXPECT_EQ(Fmt("%d|%i|%5d|%-5d|%05d", -12, 7, 42, 42, -42), "-12|7|   42|42   |-0042");
  EXPECT_EQ(Fmt("%u|%o|%#o|%x|%X|%#x|%#X", 4000000000u, 8, 8, 255, 255, 255, 255),
            "4000000000|10|010|ff|FF|0xff|0XFF");
  // The h size keeps the low 16 bits: 0x18000 becomes 0x8000, which is -32768 signed and 32768
  // unsigned.
  EXPECT_EQ(Fmt("%hd|%hu", 0x18000, 0x18000), "-32768|32768");
  EXPECT_EQ(Fmt("%ld|%lu", -5L, 7UL), "-5|7");
  EXPECT_EQ(Fmt("%c%c|%3c|%-3c|", 'o', 'k', 'a', 'b'), "ok|  a|b  |");
  EXPECT_EQ(Fmt("%s|%.2s|%6s|%-6s|", "abc", "abc", "abc", "abc"), "abc|ab|   abc|abc   |");
  EXPECT_EQ(Fmt("%s", static_cast<const char*>(nullptr)), "(null)");
  EXPECT_EQ(Fmt("100%%"), "100%");
  EXPECT_EQ(Fmt("%.3d|% d|%+d", 5, 5, 5), "005| 5|+5");
  EXPECT_EQ(Fmt("%12s(%4u): x", "file.cpp", 12u), "    file.cpp(  12): x");
}

TEST(DbgFormatTest, LibraryConversions) {
  EXPECT_EQ(Fmt("%B", 5u), "0b101");
  EXPECT_EQ(Fmt("%B", 0u), "0b0");
  EXPECT_EQ(Fmt("%b|%b|%#b|%#b", 0, 0x100, 1, 0), "FALSE|FALSE|T|F");
  // 0x18000 / 65536 is 1.5; the 24.8 form below divides 0x180 by 256 for the same value.
  EXPECT_EQ(Fmt("%.2f", 0x00018000), "1.50");
  EXPECT_EQ(Fmt("%.2F", 0x180), "1.50");
  EXPECT_EQ(Fmt("%f|%q", 0x00010000, 0x00024000), "1.0000|2.2500");
  EXPECT_EQ(Fmt("%.9f", 0x00018000), "1.5000");  // at most four decimals
  // The rounded fraction carries into the integer part.
  EXPECT_EQ(Fmt("%.2f", 0x0001FFFF), "2.00");
  // 0x1FF / 256 is about 1.996, so one decimal rounds up to 2.0.
  EXPECT_EQ(Fmt("%.1F", 0x1FF), "2.0");
  // Negative values print sign and magnitude.
  EXPECT_EQ(Fmt("%.2f", -0x00018000), "-1.50");
  EXPECT_EQ(Fmt("%8.1f", 0x00018000), "     1.5");
  EXPECT_EQ(Fmt("%g|%G", 3.14159265358979, 1e-20), "3.1415927|1E-20");
}

TEST(DbgFormatTest, PointerAndCount) {
  int n = -1;
  // The count is taken where the conversion stands, before the exclamation mark, hence 3.
  EXPECT_EQ(Fmt("abc%n!", &n), "abc!");
  EXPECT_EQ(n, 3);
  void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(0xABCDu));
  // Pointers print as upper-case hex padded to two digits per byte: 12 zeros before ABCD when
  // pointers have 8 bytes.
  EXPECT_EQ(Fmt("%p", p), std::string(sizeof(void*) * 2 - 4, '0') + "ABCD");
}

const char* LookupName(uint32_t v) { return v == 7 ? "seven" : "other"; }

TEST(DbgFormatTest, StringLookup) {
  char buf[64];
  // Without a lookup the output stops at "S" and the result is -1.
  EXPECT_EQ(DbgSprintf(buf, sizeof buf, "a=%S tail", 7u), -1);
  EXPECT_STREQ(buf, "a=");
  DbgStringLookup previous = DbgSetStringLookup(LookupName);
  // 2 + 5 + 1 + 5 characters: "a=", "seven", a blank and "other".
  EXPECT_EQ(DbgSprintf(buf, sizeof buf, "a=%S %S", 7u, 1u), 13);
  EXPECT_STREQ(buf, "a=seven other");
  DbgSetStringLookup(previous);
}

TEST(DbgFormatTest, OutputIsBoundedAndTerminated) {
  char buf[8];
  std::memset(buf, 'z', sizeof buf);
  // Size 6 leaves room for five characters and the terminator, so buf[6] must keep its filler.
  EXPECT_EQ(DbgSprintf(buf, 6, "%s", "abcdefgh"), 5);
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(buf[6], 'z');
  EXPECT_EQ(DbgSprintf(buf, 0, "%s", "abc"), 0);
}

TEST(DebugLockTest, CountsUsersAndIsRecursive) {
  int before = DebugLockUsers();
  DebugLockAddUser();
  EXPECT_EQ(DebugLockUsers(), before + 1);
  DebugLockEnter();
  // A second enter on the same thread would block here if the lock were not recursive.
  DebugLockEnter();
  DebugLockLeave();
  DebugLockLeave();
  DebugLockRemoveUser();
  EXPECT_EQ(DebugLockUsers(), before);
}

}  // namespace
