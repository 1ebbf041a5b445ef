#include "scenery/glow.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/screen.h"

namespace {

TEST(ColorHelpers, WhiteIsAllBitsOfTheScreensLayout) {
  // The tests run with no screen mode set: not 5-6-5.
  ASSERT_NE(ScreenGetDepth(), 16);
  EXPECT_EQ(ColorRgbToPixel(255, 255, 255), 0x7FFF);
  EXPECT_EQ(ColorRgbToPixel(8, 8, 8), 0x0421);
}

TEST(ColorHelpers, ConvertsTo555KeepingTheTransparentColour) {
  // white, pure green, pure blue, 0 (transparent) in 5-6-5
  std::vector<uint16_t> pixels = {0xFFFF, 0x07E0, 0x001F, 0x0000};
  gr_bitmap bm;
  bm.bits = reinterpret_cast<uint8_t*>(pixels.data());
  bm.type = BMT_FLAT16;
  bm.flags = BMF_TRANS;
  bm.w = 4;
  bm.h = 1;
  bm.row = 8;
  ColorConvertPixels555(&bm);
  EXPECT_EQ(pixels, (std::vector<uint16_t>{0x7FFF, 0x03E0, 0x001F, 0x0000}));
  // 8-bit pictures are not touched.
  std::vector<uint8_t> eight = {1, 2};
  gr_bitmap b8;
  b8.bits = eight.data();
  b8.type = BMT_FLAT8;
  b8.w = 2;
  b8.h = 1;
  b8.row = 2;
  ColorConvertPixels555(&b8);
  EXPECT_EQ(eight, (std::vector<uint8_t>{1, 2}));
}

}  // namespace
