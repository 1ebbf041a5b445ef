/*
 * Tests run-length sprites from raw opcode bytes to canvas pixels. Short hand-written streams are
 * wrapped in a bitmap, drawn or flattened, and compared with pixels worked out by hand, on 8-bit
 * and 16-bit canvases, with clipping, fills and scaling. Some cases need the sprite converted to a
 * flat bitmap in a shared scratch buffer, so they also switch off its growth to see the refusal.
 * That switch and the buffer outlive a test, which is why the fixture puts both back afterwards.
 * The last test takes the encoder's output through conversion and item parsing.
 */
#include "g2/rsd.h"

#include <gtest/gtest.h>

#include "g2/bmitem.h"
#include "g2/flat.h"
#include "g2/g2_test_util.h"

using namespace g2test;

namespace {

class RsdTest : public G2Test {
 protected:
  void TearDown() override {
    // Growth is switched back on because some tests leave it off, and a later test that flattens a
    // sprite would then be refused.
    rsd_set_scratch_grow(true);
    rsd_free_scratch();
    G2Test::TearDown();
  }
  // Wraps the caller's bytes without copying them here, so the vector must stay alive and
  // unresized while the bitmap is in use. A row of 0 stands for a row as wide as the sprite.
  gr_bitmap sprite(std::vector<uint8_t>& stream, int w, int h, int row = 0) {
    gr_bitmap b;
    gr_init_bitmap(&b, stream.data(), BMT_RSPRITE, BMF_TRANS, w, h);
    b.row = static_cast<uint16_t>(row ? row : w);
    return b;
  }
};

// 8-bit canvas rows after drawing `stream` as a w x h sprite at (x, y) on a
// canvas of 0xEE, clipped to the whole canvas.
std::vector<std::string> draw8(std::vector<uint8_t> stream, int w, int h, int x, int y, int cw,
                               int ch) {
  TestCanvas t(BMT_FLAT8, cw, ch);
  // A background of 0xEE rather than 0 lets a skipped pixel be told from one written as 0.
  std::fill(t.pixels.begin(), t.pixels.end(), 0xEE);
  gr_set_canvas(&t.c);
  gr_bitmap b;
  gr_init_bitmap(&b, stream.data(), BMT_RSPRITE, BMF_TRANS, w, h);
  gr_draw_bitmap(&b, x, y);
  std::vector<std::string> rows;
  for (int j = 0; j < ch; ++j) {
    std::string r;
    for (int i = 0; i < cw; ++i) {
      const uint32_t v = t.at(i, j);
      // One character per pixel: 14 becomes 'e', and an untouched 0xEE becomes a dot. Test colours
      // stay below 36 so that they end at 'z'.
      r += v == 0xEE ? '.' : static_cast<char>(v < 10 ? '0' + v : 'a' + v - 10);
    }
    rows.push_back(r);
  }
  return rows;
}

TEST_F(RsdTest, StreamCasesDrawExactlyOnEightBit) {
  using R = std::vector<std::string>;
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    int w, h, x, y, cw, ch;
    R rows;
  } cases[] = {
      {"runs, gap, literal, end",
       {0x00, 5, 7, 0x83, 0x02, 9, 10, 0x80, 0, 0},
       10,
       1,
       0,
       0,
       10,
       1,
       {"77777...9a"}},
      {"run wraps into the next row", {0x00, 6, 4, 0x80, 0, 0}, 4, 2, 0, 0, 4, 2, {"4444", "44.."}},
      {"long transparent form",
       {0x80, 3, 0x00, 0x02, 5, 6, 0x80, 0, 0},
       5,
       1,
       0,
       0,
       5,
       1,
       {"...56"}},
      // The stream runs on past w x h pixels and has no end opcode: only the
      // sprite's own pixels are written.
      {"runs on",
       {0x00, 200, 3, 0x00, 200, 3},
       3,
       2,
       1,
       1,
       6,
       4,
       {"......", ".333..", ".333..", "......"}},
      {"clipped left and top",
       {0x05, 1, 2, 3, 4, 5, 0x05, 6, 7, 8, 9, 10, 0x05, 11, 12, 13, 14, 15, 0x80, 0, 0},
       5,
       3,
       -3,
       -2,
       4,
       2,
       {"ef..", "...."}},
      {"clipped right and bottom",
       {0x05, 1, 2, 3, 4, 5, 0x05, 6, 7, 8, 9, 10, 0x80, 0, 0},
       5,
       2,
       2,
       1,
       4,
       2,
       {"....", "..12"}},
  };
  // In the left and top case the sprite starts at (-3, -2), so its third row lands on canvas row 0
  // and its columns 3 and 4 on columns 0 and 1: values 14 and 15, printed "ef".
  for (auto& k : cases) {
    R got = draw8(k.stream, k.w, k.h, k.x, k.y, k.cw, k.ch);
    EXPECT_EQ(got, k.rows) << k.name;
  }
  // Both long forms: 0x80 0x05 0xC0 0x2A is five of 0x2A, 0x80 0x03 0x80 a literal of three.
  std::vector<uint8_t> s = {0x80, 0x05, 0xC0, 0x2A, 0x80, 0x03, 0x80, 1, 2, 3, 0x80, 0, 0};
  TestCanvas t(BMT_FLAT8, 8, 1);
  gr_set_canvas(&t.c);
  gr_bitmap b = sprite(s, 8, 1);
  gr_draw_bitmap(&b, 0, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(t.at(i, 0), 0x2Au);
  EXPECT_EQ(t.at(5, 0), 1u);
  EXPECT_EQ(t.at(7, 0), 3u);
}

TEST_F(RsdTest, SixteenBitGoesThroughTheSlotColourTableAndBlends) {
  std::vector<uint16_t> slot2(256), blend(512);
  for (int i = 0; i < 256; ++i) slot2[i] = static_cast<uint16_t>(0x1000 + i);
  // Blend table for colour 9: its first half maps a low byte to itself plus one, its second half
  // adds nothing. A background of 0x40 therefore blends to 0x41.
  for (int i = 0; i < 256; ++i) blend[i] = static_cast<uint16_t>(i + 1), blend[256 + i] = 0;
  gr_set_color_table(slot2.data(), 2);
  gr_set_blend_table(9, blend.data());
  std::vector<uint8_t> s = {0x00, 3, 9, 0x81, 0x02, 4, 5, 0x80, 0, 0};
  // Colours 4 and 5 get no blend table here, so both fills must store their slot colours, 0x1004
  // and 0x1005.
  for (int fill : {FILL_COPY, FILL_BLEND}) {
    TestCanvas t(BMT_FLAT16, 7, 2);
    for (size_t i = 0; i < t.pixels.size(); i += 2) t.pixels[i] = 0x40;
    gr_set_canvas(&t.c);
    t.c.fill = fill;
    gr_bitmap b = sprite(s, 6, 1);
    // Selects the colour table that was set in slot 2 above, which turns colour 9 into 0x1009.
    b.align = 2;
    EXPECT_EQ(gr_draw_bitmap(&b, 1, 1), 0);
    EXPECT_EQ(t.at(0, 1), 0x40u);
    for (int i = 1; i <= 3; ++i)
      EXPECT_EQ(t.at(i, 1), fill == FILL_BLEND ? 0x41u : 0x1009u) << fill;
    EXPECT_EQ(t.at(4, 1), 0x40u);  // gap
    EXPECT_EQ(t.at(5, 1), 0x1004u);
    EXPECT_EQ(t.at(6, 1), 0x1005u);
    EXPECT_EQ(t.at(0, 0), 0x40u);
  }
}

TEST_F(RsdTest, ConversionPadsRowsAndRefusesWithoutScratch) {
  std::vector<uint8_t> s = {0x00, 6, 7, 0x82, 0x80, 0, 0};
  gr_bitmap b = sprite(s, 4, 2, 8);
  gr_bitmap flat;
  ASSERT_EQ(rsd_convert(&b, &flat), 0);
  EXPECT_EQ(flat.type, BMT_FLAT8);
  EXPECT_EQ(flat.row, 8);
  const std::vector<uint8_t> got(flat.bits, flat.bits + 16);
  // The run of six fills row 0 and wraps for two pixels into row 1. The gap of two and the four
  // padding bytes of each row come out as 0.
  EXPECT_EQ(got, (std::vector<uint8_t>{7, 7, 7, 7, 0, 0, 0, 0, 7, 7, 0, 0, 0, 0, 0, 0}));
  gr_bitmap other = b;
  other.type = BMT_FLAT8;
  EXPECT_EQ(rsd_convert(&other, &flat), 2);

  // The buffer kept from the first conversion could still hold this sprite, so it is freed before
  // growth is refused.
  rsd_free_scratch();
  rsd_set_scratch_grow(false);
  EXPECT_EQ(rsd_convert(&b, &flat), 1);
  TestCanvas t(BMT_FLAT8, 4, 2);
  gr_set_canvas(&t.c);
  // The XOR fill needs the flattened sprite; with no scratch to be had, the draw must leave the
  // canvas at 0.
  t.c.fill = FILL_XOR;
  gr_draw_bitmap(&b, 0, 0);
  for (uint8_t p : t.pixels) EXPECT_EQ(p, 0);
  rsd_set_scratch_grow(true);
  gr_draw_bitmap(&b, 0, 0);  // now the XOR fill draws the flattened sprite
  EXPECT_EQ(t.at(0, 0), 7u);
  EXPECT_EQ(t.at(2, 1), 0u);
}

TEST_F(RsdTest, ScaledDrawingUsesTheFlattenedSprite) {
  std::vector<uint8_t> s = {0x02, 4, 5, 0x80, 0, 0};
  gr_bitmap b = sprite(s, 2, 1);
  TestCanvas t(BMT_FLAT8, 4, 2);
  gr_set_canvas(&t.c);
  gr_set_prim_ops(&gr_prim_table(GR_PRIM_FLAT8));
  // Doubling a 2 x 1 sprite makes each source pixel a 2 x 2 block, so colour 4 covers columns 0
  // and 1 and colour 5 columns 2 and 3.
  EXPECT_EQ(gr_get_prim_ops()->scale_bitmap_clipped(&b, 0, 0, 4, 2), 0);
  EXPECT_EQ(t.at(0, 0), 4u);
  EXPECT_EQ(t.at(1, 1), 4u);
  EXPECT_EQ(t.at(3, 1), 5u);
  rsd_free_scratch();
  rsd_set_scratch_grow(false);
  EXPECT_EQ(gr_get_prim_ops()->scale_bitmap_clipped(&b, 0, 0, 4, 2), GR_CLIP_NONE);
}

TEST_F(RsdTest, EncoderRoundTripsAndItemsCheckTheirStream) {
  const int w = 300, h = 3;
  std::vector<uint8_t> px(w * h);
  // Four stretches for the encoder: a run of 280, too long for a one-byte count, 220 pixels
  // without equal neighbours, 200 zeros that cross a row end at pixel 600, and a short repeating
  // cycle.
  for (int i = 0; i < w * h; ++i)
    px[i] = static_cast<uint8_t>(i < 280 ? 5 : i < 500 ? (i * 7) % 11 : i < 700 ? 0 : i % 3);
  std::vector<uint8_t> s = rsd_encode(px.data(), w, h, 0);
  gr_bitmap b = sprite(s, w, h);
  gr_bitmap flat;
  ASSERT_EQ(rsd_convert(&b, &flat), 0);
  EXPECT_EQ(std::vector<uint8_t>(flat.bits, flat.bits + w * h), px);
  // The walk stops at w x h pixels, before the end opcode.
  EXPECT_EQ(rsd_stream_size(s.data(), s.size(), w * h), static_cast<long>(s.size()) - 3);

  BitmapItemHeader hdr;
  hdr.type = BMT_RSPRITE;
  hdr.w = w;
  hdr.h = h;
  hdr.row = w;
  std::vector<uint8_t> item = BitmapItemWrite(hdr, s);
  std::string error;
  EXPECT_TRUE(BitmapItemParse(item.data(), item.size(), nullptr, &error)) << error;
  std::vector<uint8_t> cut(item.begin(),
                           item.begin() + 40);  // a stream without an end opcode, cut short
  EXPECT_FALSE(BitmapItemParse(cut.data(), cut.size(), nullptr, &error));
  EXPECT_EQ(error, "run-length stream runs past the end of the item");
}

}  // namespace
