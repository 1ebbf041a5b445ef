/*
 * Takes one item through writing, attaching, look-up and forgetting, then feeds the parser headers
 * that do not fit their pixels. The writer checks nothing, which is what lets the second test
 * build such items. Refusals are told apart by a piece of the fault text.
 */
#include "g2/bmitem.h"

#include <gtest/gtest.h>

namespace {

BitmapItemHeader Header(uint8_t type, int16_t w, int16_t h, uint16_t row) {
  BitmapItemHeader header;
  header.type = type;
  header.w = w;
  header.h = h;
  header.row = row;
  return header;
}

TEST(BitmapItem, WrittenItemReadsBackWithItsHotspotAndPixels) {
  // Three pixels in a row of four bytes: each row ends in one padding byte.
  BitmapItemHeader h = Header(BMT_FLAT8, 3, 2, 4);
  h.hotX = 2;
  h.hotY = -1;
  h.paletteOffset = 0x1234;
  std::vector<uint8_t> pixels = {1, 2, 3, 0, 4, 5, 6, 0};
  std::vector<uint8_t> item = BitmapItemWrite(h, pixels);
  ASSERT_EQ(item.size(), 28u + 8u);
  // Bytes 16-19 the hotspot (x low), 20-23 the palette offset, 24-27 zero.
  EXPECT_EQ(item[16], 2);
  // A y of -1 is stored as 0xFFFF; byte 18 is its low half.
  EXPECT_EQ(item[18], 0xFF);
  EXPECT_EQ(item[20], 0x34);
  EXPECT_EQ(item[24] | item[25] | item[26] | item[27], 0);
  std::string error;
  gr_bitmap* bm = BitmapItemAttach(item.data(), item.size(), &error);
  ASSERT_NE(bm, nullptr) << error;
  EXPECT_EQ(bm->bits, item.data() + 28);
  EXPECT_EQ(bm->w, 3);
  EXPECT_EQ(bm->row, 4);
  // Index 4 is the start of the second row, as the row is 4 bytes.
  EXPECT_EQ(bm->bits[4], 4);
  EXPECT_EQ(BitmapItemBitmap(item.data()), bm);
  int16_t x = 0, y = 0;
  ASSERT_TRUE(BitmapItemHotspot(item.data(), &x, &y));
  EXPECT_EQ(x, 2);
  EXPECT_EQ(y, -1);
  BitmapItemForgetAll();
  EXPECT_EQ(BitmapItemBitmap(item.data()), nullptr);
}

TEST(BitmapItem, HeadersThatDoNotFitTheirItemAreRefused) {
  // Each case breaks one rule: 15 bytes are one short of 4 rows of 4, and a row of 6 is below the
  // 4 * 2 bytes of a FLAT16 row.
  struct Case {
    BitmapItemHeader header;
    size_t pixelBytes;
    const char* fault;
  } cases[] = {
      {Header(BMT_FLAT8, 4, 4, 4), 15, "past the end"},
      {Header(BMT_FLAT16, 4, 4, 6), 32, "narrower than the width"},
      {Header(BMT_FLAT8, 0, 4, 4), 16, "size 0x4"},
      {Header(BMT_FLAT8, 4, -2, 4), 16, "size 4x-2"},
      {Header(7, 4, 4, 4), 16, "type 7"},
      {Header(BMT_FLAT8, 32767, 32767, 65535), 0, "past the end"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> item = BitmapItemWrite(c.header, std::vector<uint8_t>(c.pixelBytes, 1));
    std::string error;
    EXPECT_EQ(BitmapItemAttach(item.data(), item.size(), &error), nullptr) << c.fault;
    EXPECT_NE(error.find(c.fault), std::string::npos) << error;
  }
  std::string error;
  uint8_t shortItem[27] = {};
  // The size is tested before any byte is read, and the output pointer may be null.
  EXPECT_FALSE(BitmapItemParse(shortItem, sizeof shortItem, nullptr, &error));
  EXPECT_NE(error.find("28-byte header"), std::string::npos);
}

}  // namespace
