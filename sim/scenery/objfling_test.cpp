/*
 * Checks the field file format in memory, without any airport: a sample is written and read back,
 * then damaged at known offsets, and each damage must be refused with a message naming its fault.
 */
#include "scenery/objfling.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The smallest mix that covers the format: a point with extra bytes between two without, and an
// element type with upper bits set.
FieldFile Sample() {
  FieldFile f;
  f.header = 7;
  f.headerValues[1] = 2.5f;
  FieldPoint p0, p1, p2;
  p0.position[0] = 100;
  p1.kind = 0x101;  // kind byte 1: 8 bytes more
  p1.position[0] = 200;
  std::memcpy(p1.extra, "ABCDEFGH", 8);
  p2.position[1] = 50;
  f.points = {p0, p1, p2};
  f.elements = {{0, 1, 4}, {1, 2, 0x305}};
  return f;
}

TEST(FieldFile, WritesAndReadsBackByteExact) {
  const FieldFile f = Sample();
  const auto bytes = FieldBytes(f);
  // Header 20, points 16 + 24 + 16, count 4, elements 2 x 12.
  EXPECT_EQ(bytes.size(), 20u + 56u + 4u + 24u);
  FieldFile back;
  std::string why;
  ASSERT_TRUE(FieldParse(bytes.data(), bytes.size(), &back, &why)) << why;
  ASSERT_EQ(back.points.size(), 3u);
  EXPECT_EQ(std::memcmp(back.points[1].extra, "ABCDEFGH", 8), 0);
  EXPECT_FLOAT_EQ(back.points[2].position[1], 50.0f);
  ASSERT_EQ(back.elements.size(), 2u);
  EXPECT_EQ(back.elements[1].type, 0x305);
  // Writing the parsed copy again also covers the fields not compared one by one.
  EXPECT_EQ(FieldBytes(back), bytes);
}

TEST(FieldFile, DamagedFilesAreRefusedWithTheirFault) {
  const auto good = FieldBytes(Sample());
  struct Case {
    const char* name;
    size_t at;      // byte to overwrite (32-bit value), or cut the file there
    int32_t value;  // INT32_MIN: cut
    // Offset 80 is the first element and 96 the second one's `b`. With three points, index 3 is
    // the first bad one. The cut at 100 leaves 20 bytes, room for one element where the count says
    // 2.
    const char* fault;
  } cases[] = {
      {"index past the points", 20 + 56 + 4 + 12 + 4, 3, "names point 3 of 3"},
      {"negative index", 20 + 56 + 4, -1, "names point -1"},
      {"point count too large", 16, 1000, "point count 1000"},
      {"element count too large", 20 + 56, 9, "element count 9"},
      {"cut in the elements", 20 + 56 + 4 + 20, INT32_MIN, "element count 2"},
      {"cut in the header", 10, INT32_MIN, "header"},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    if (c.value == INT32_MIN) {
      bytes.resize(c.at);
    } else {
      // Stored low byte first, as the file's numbers are.
      for (int i = 0; i < 4; ++i) bytes[c.at + size_t(i)] = uint8_t(uint32_t(c.value) >> (8 * i));
    }
    FieldFile f;
    std::string why;
    EXPECT_FALSE(FieldParse(bytes.data(), bytes.size(), &f, &why)) << c.name;
    EXPECT_NE(why.find(c.fault), std::string::npos) << c.name << ": " << why;
  }
}

}  // namespace
