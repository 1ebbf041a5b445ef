/*
 * Drives the flat 8- and 16-bit canvases through their function tables, compares single pixels
 * with values worked out by hand, and then compares whole scenes with stored images. A test builds
 * a TestCanvas, makes it current with gr_set_canvas and only then fetches the canvas or primitive
 * table, because drawing goes to the current canvas. Tables supplies remap and blend data with
 * predictable results, and set_fill points a canvas at it. Blend, shade and colour tables are
 * global state, so they are registered before the drawing that relies on them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "g2/flat.h"
#include "g2/g2_test_util.h"
#include "g2/ops.h"
#include "g2/palette.h"

namespace {

using g2test::G2Test;
using g2test::TestCanvas;

// Tables shared by the fill-mode cases.
struct Tables {
  uint8_t remap8[256];
  uint8_t blend8[256];
  uint16_t remap16[512];
  uint16_t blend16[512];
  Tables() {
    for (int i = 0; i < 256; ++i) {
      remap8[i] = static_cast<uint8_t>(255 - i);
      blend8[i] = static_cast<uint8_t>(i + 1);
      // A 16-bit table is split by byte: entries 0 to 255 serve the low byte, 256 to 511 the high
      // byte, and the two results are added. For 0x1234 that is 0x0034 + 0x9200 = 0x9234.
      remap16[i] = static_cast<uint16_t>(i);
      remap16[256 + i] = static_cast<uint16_t>((i << 8) ^ 0x8000);  // remap(c) = c ^ 0x8000
      blend16[i] = static_cast<uint16_t>(i);
      // The +1 sits in the high half alone, so one lookup adds it once: 0x0F0F gives 0x000F +
      // 0x0F01 = 0x0F10.
      blend16[256 + i] = static_cast<uint16_t>((i << 8) + 1);  // blend(p) = p + 1
    }
  }
};

// The canvas keeps the bare address of a remap table, so t must outlive the drawing. Blend needs
// no parameter here: its table is found by colour in the global state.
void set_fill(gr_canvas& c, int fill, const Tables& t) {
  c.fill = fill;
  const bool hi = c.bm.type == BMT_FLAT16;
  if (fill == FILL_REMAP) c.fill_param = reinterpret_cast<uintptr_t>(hi ? static_cast<const void*>(t.remap16) : t.remap8);
  else if (fill == FILL_SOLID) c.fill_param = hi ? 0xBEEF : 0x44;
  else c.fill_param = 0;
}

// Draws one pixel at (1, 1) over an old value with each routine of a canvas table.
enum Route { kPlot, kHline, kVline, kLine, kRoutes };

// Expects tc to be the current canvas and 4 pixels wide, since the old value is poked in at index
// 4 + 1, which is (1, 1) only at that width.
uint32_t draw_one(TestCanvas& tc, Route r, uint32_t colour) {
  gr_canvas& c = tc.c;
  const bool hi = c.bm.type == BMT_FLAT16;
  if (hi) {
    // Both bytes are 0x0F, so the old 16-bit pixel is 0x0F0F.
    tc.pixels[2 * (4 + 1)] = 0x0F;
    tc.pixels[2 * (4 + 1) + 1] = 0x0F;
  } else {
    tc.pixels[4 + 1] = 0x0F;
  }
  c.colour = colour;
  const gr_canvas_ops* ops = gr_get_canvas_ops();
  switch (r) {
    case kPlot: ops->plot(colour, 1, 1); break;
    case kHline: ops->hline(1, 1, 1); break;
    case kVline: ops->vline(1, 1, 1); break;
    case kLine: {
      // Both ends are the same point, so the line must still write its single pixel, and write it
      // once, or xor would restore the old value.
      const gr_point_fix p{1 << 16, 1 << 16};
      gr_get_prim_ops()->line(&p, &p);
      break;
    }
    default: break;
  }
  return tc.at(1, 1);
}

using FillModes = G2Test;

// The expected values start from an old pixel of 0x0F or 0x0F0F. Xor, for instance, gives 0x0F ^
// 0x21 = 0x2E and 0x0F0F ^ 0x1234 = 0x1D3B.
TEST_F(FillModes, EveryRouteAppliesTheFillRule) {
  const Tables t;
  gr_set_blend_table(0x21, t.blend8);
  struct Case {
    int fill;
    uint32_t colour, want;
  } cases8[] = {
      {FILL_COPY, 0x21, 0x21},  {FILL_REMAP, 0x21, 0xDE}, {FILL_XOR, 0x21, 0x2E},
      {FILL_BLEND, 0x21, 0x10}, {FILL_BLEND, 0x22, 0x22},  // no blend table: the plain colour
      {FILL_SOLID, 0x21, 0x44},
  };
  TestCanvas c8(BMT_FLAT8, 4, 4);
  gr_set_canvas(&c8.c);
  for (const Case& k : cases8) {
    set_fill(c8.c, k.fill, t);
    for (int r = 0; r < kRoutes; ++r)
      EXPECT_EQ(draw_one(c8, static_cast<Route>(r), k.colour), k.want) << "8-bit fill " << k.fill << " route " << r;
  }

  // The blend slots are untyped pointers read at the canvas depth. The 256-byte table must be
  // replaced here, because a 16-bit blend indexes 512 two-byte entries.
  gr_set_blend_table(0x21, t.blend16);
  Case cases16[] = {
      {FILL_COPY, 0x1234, 0x1234}, {FILL_REMAP, 0x1234, 0x9234}, {FILL_XOR, 0x1234, 0x1D3B},
      {FILL_BLEND, 0x21, 0x0F10},  {FILL_BLEND, 0x1234, 0x1234},  // above 255: stored plain
      {FILL_SOLID, 0x1234, 0xBEEF},
  };
  TestCanvas c16(BMT_FLAT16, 4, 4);
  gr_set_canvas(&c16.c);
  for (const Case& k : cases16) {
    set_fill(c16.c, k.fill, t);
    for (int r = 0; r < kRoutes; ++r)
      EXPECT_EQ(draw_one(c16, static_cast<Route>(r), k.colour), k.want) << "16-bit fill " << k.fill << " route " << r;
  }
}

// 16-bit runs are stored a pixel pair at a time: every start (even and odd
// pixel, and a canvas at an odd byte address) and every length must set
// exactly the run's pixels, the odd pixel at either end included.
TEST_F(FillModes, SixteenBitRunsSetExactlyTheirPixels) {
  constexpr int kW = 48;
  for (int shift = 0; shift < 2; ++shift) {
    // The eight spare bytes leave room for the odd start address and for a guard byte after the
    // row.
    std::vector<uint8_t> bytes(2 * kW + 8, 0);
    gr_canvas c;
    gr_init_canvas(&c, bytes.data() + shift, BMT_FLAT16, kW, 1);
    gr_set_canvas(&c);
    for (int fill : {FILL_COPY, FILL_SOLID}) {
      c.fill = fill;
      // Set for the copy fill as well, which must ignore it and store the colour.
      c.fill_param = 0xBEEF;
      c.colour = 0x1234;
      const uint16_t want = fill == FILL_COPY ? 0x1234 : 0xBEEF;
      // Four starts cover both pixel parities, and each is tried with every length that still fits
      // in the row.
      for (int x0 = 0; x0 < 4; ++x0)
        for (int n = 1; x0 + n <= kW; ++n) {
          // Refilled before each run, with a value that differs from both expected colours, so
          // stray and missing pixels both show.
          std::fill(bytes.begin(), bytes.end(), uint8_t{0xAA});
          gr_get_canvas_ops()->hline(x0, 0, x0 + n - 1);
          for (int x = 0; x < kW; ++x) {
            const uint8_t* p = c.bm.bits + 2 * x;
            // Put together from bytes, because with shift 1 the pixel address is odd and must not
            // be read as a uint16_t.
            const uint16_t got = static_cast<uint16_t>(p[0] | p[1] << 8);
            ASSERT_EQ(got, x >= x0 && x < x0 + n ? want : 0xAAAA)
                << "shift " << shift << " fill " << fill << " x0 " << x0 << " n " << n << " at " << x;
          }
          // Byte 0 lies outside the canvas only when shift is 1; the byte at 2 * kW + shift is the
          // first one after the row in both cases.
          ASSERT_TRUE((shift == 0 || bytes[0] == 0xAA) && bytes[2 * kW + shift] == 0xAA) << "bytes outside the canvas";
        }
    }
  }
}

// Blend tables are looked up by the palette index, not by the converted colour: index 0x21 finds
// its table and gives 0x0F10, whereas its colour 0x1021 is above 255 and could not. The other
// fills work on the converted colour, so xor gives 0x0F0F ^ 0x1021 = 0x1F2E.
TEST_F(FillModes, SixteenBitIndexPlotConvertsThroughTheColourTable) {
  const Tables t;
  uint16_t ctab[256];
  for (int i = 0; i < 256; ++i) ctab[i] = static_cast<uint16_t>(0x1000 + i);
  gr_set_blend_table(0x21, t.blend16);
  TestCanvas c(BMT_FLAT16, 4, 4);
  gr_set_canvas(&c.c);
  // Without a chosen colour table nothing is drawn.
  gr_get_canvas_ops()->plot_index(0x21, 0, 0);
  EXPECT_EQ(c.at(0, 0), 0u);
  gr_select_color_table(ctab);
  struct Case {
    int fill;
    uint32_t index, want;
  } cases[] = {{FILL_COPY, 0x21, 0x1021}, {FILL_REMAP, 0x21, 0x9021}, {FILL_XOR, 0x21, 0x1F2E},
               {FILL_BLEND, 0x21, 0x0F10}, {FILL_BLEND, 0x22, 0x1022}, {FILL_SOLID, 0x21, 0xBEEF}};
  for (const Case& k : cases) {
    set_fill(c.c, k.fill, t);
    c.pixels[0] = 0x0F;
    c.pixels[1] = 0x0F;
    gr_get_canvas_ops()->plot_index(k.index, 0, 0);
    EXPECT_EQ(c.at(0, 0), k.want) << "fill " << k.fill;
  }
}

TEST_F(FillModes, ShadeAndReadBack) {
  // Sixteen rows of 256 entries; each result holds the row in its high nibble and the colour's
  // high nibble in its low one, so a wrong row or column is visible.
  uint8_t shade8[16 * 256];
  for (int l = 0; l < 16; ++l)
    for (int i = 0; i < 256; ++i) shade8[l * 256 + i] = static_cast<uint8_t>(i / 16 + l * 16);
  gr_set_shade_table(shade8, 16);
  TestCanvas c8(BMT_FLAT8, 2, 2);
  gr_set_canvas(&c8.c);
  const gr_canvas_ops* ops = gr_get_canvas_ops();
  // The level is 16.16 fixed point and its fraction is dropped: 0x28000 is 2.5, which picks row 2,
  // and 0x35 / 16 = 3, giving 0x23.
  EXPECT_EQ(ops->shade(0x28000, 0x35), 0x23u);
  EXPECT_EQ(ops->shade(40 << 16, 0x35), 0xF3u);  // rows beyond the table: the last one
  // A negative level is held at row 0.
  EXPECT_EQ(ops->shade(-1, 0x35), 0x03u);
  c8.pixels[3] = 77;
  EXPECT_EQ(ops->read_index(1, 1), 77u);

  std::vector<uint8_t> inv(GR_INVERSE_PAL_SIZE);
  // Each entry returns the low five bits of its own index, so a result shows which colour field
  // the driver placed there.
  for (int i = 0; i < GR_INVERSE_PAL_SIZE; ++i) inv[i] = static_cast<uint8_t>(i & 0x1F);  // the red cell
  gr_set_inverse_pal(inv.data());
  TestCanvas c16(BMT_FLAT16, 2, 2);
  gr_set_canvas(&c16.c);
  // The raw low bits hold 9, so reading back 21 proves that the fields are rearranged before the
  // lookup and that the raw pixel is not used as the index.
  const uint16_t px = (21 << 10) | (3 << 5) | 9;  // 5-5-5: red 21
  c16.pixels[0] = px & 0xFF;
  c16.pixels[1] = px >> 8;
  EXPECT_EQ(gr_get_canvas_ops()->read_raw(0, 0), px);
  EXPECT_EQ(gr_get_canvas_ops()->read_index(0, 0), 21u);
  const uint16_t px565 = 0xFFFF;  // beyond the 32768 entries as a raw value
  c16.pixels[2] = px565 & 0xFF;
  c16.pixels[3] = px565 >> 8;
  // The current mode is given a depth of 16 before the second read. All fields of the pixel are
  // full, so red must come out as 31.
  gr_mode_table()[46].depth = 16;
  g2().cur_mode = 46;
  EXPECT_EQ(gr_get_canvas_ops()->read_index(1, 0), 31u);
}

using Lines = G2Test;

TEST_F(Lines, RoundedEndsAndOnePixelPerMajorStep) {
  TestCanvas c(BMT_FLAT8, 16, 8);
  gr_set_canvas(&c.c);
  c.c.colour = 1;
  // 3.6 rounds to column 4, so the run covers columns 0 to 4; cutting off the fraction would end
  // it at 3.
  const gr_point_fix a{0x6666, 0x6666}, b{0x39999, 0x6666};  // (0.4, 0.4) to (3.6, 0.4)
  gr_get_prim_ops()->line(&a, &b);
  for (int x = 0; x <= 4; ++x) EXPECT_EQ(c.at(x, 0), 1u) << x;
  EXPECT_EQ(c.at(5, 0), 0u);

  TestCanvas d(BMT_FLAT8, 16, 8);
  gr_set_canvas(&d.c);
  d.c.colour = 2;
  d.c.fill = FILL_XOR;  // a pixel written twice would vanish
  const gr_point_fix p{0, 0}, q{10 << 16, 3 << 16};
  gr_get_prim_ops()->line(&p, &q);
  int count = 0;
  for (int x = 0; x <= 10; ++x) {
    int in_column = 0;
    // Over a zero background one xor write leaves 2 and a second returns it to 0, so each of the
    // 11 columns must hold exactly one 2.
    for (int y = 0; y < 8; ++y) in_column += d.at(x, y) == 2;
    EXPECT_EQ(in_column, 1) << x;
    count += in_column;
  }
  EXPECT_EQ(count, 11);
  EXPECT_EQ(d.at(0, 0), 2u);
  EXPECT_EQ(d.at(10, 3), 2u);
}

TEST_F(Lines, SixteenBitRunsMatchTheEightBitWalk) {
  // Endpoints in 16.16 with fractions, every direction and slope.
  std::vector<std::pair<gr_point_fix, gr_point_fix>> lines;
  // A fixed seed makes the same lines come up on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto rnd = [&seed](int n) {
    // The low bits of such a generator repeat after short periods, so the lowest eight are dropped
    // before the modulo.
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
  };
  // Coordinates stay below 30.0, so a rounded end is at most 30 and every line fits in the 32 x 32
  // canvases.
  for (int i = 0; i < 60; ++i)
    lines.push_back({{rnd(30 << 16), rnd(30 << 16)}, {rnd(30 << 16), rnd(30 << 16)}});
  lines.push_back({{2 << 16, 2 << 16}, {12 << 16, 12 << 16}});  // diagonal
  lines.push_back({{20 << 16, 2 << 16}, {10 << 16, 12 << 16}});
  for (const auto& l : lines) {
    TestCanvas c8(BMT_FLAT8, 32, 32), c16(BMT_FLAT16, 32, 32);
    c8.c.colour = 1;
    c16.c.colour = 1;
    // With xor, a pixel that just one of the drivers writes twice turns up as a difference. Colour
    // 1 has the same value at both depths, so the pixels compare directly.
    c8.c.fill = c16.c.fill = FILL_XOR;
    gr_set_canvas(&c8.c);
    gr_get_prim_ops()->line(&l.first, &l.second);
    // The primitive table is fetched again after the switch, so that the line goes through the
    // 16-bit driver.
    gr_set_canvas(&c16.c);
    gr_get_prim_ops()->line(&l.first, &l.second);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) ASSERT_EQ(c8.at(x, y), c16.at(x, y)) << x << "," << y;
  }
}

using Blits = G2Test;

// Source zeros keep the old 9 under the remap fill even without BMF_TRANS; without that rule they
// would become remap8[0] = 255. The others give 255 - 1 = 254 and 255 - 2 = 253.
TEST_F(Blits, RemapLeavesZeroSourcePixelsAlone) {
  const Tables t;
  const uint8_t src[4] = {0, 1, 0, 2};
  for (int flags : {0, static_cast<int>(BMF_TRANS)}) {
    TestCanvas c(BMT_FLAT8, 4, 1);
    std::fill(c.pixels.begin(), c.pixels.end(), 9);
    gr_set_canvas(&c.c);
    set_fill(c.c, FILL_REMAP, t);
    gr_bitmap bm;
    gr_init_bitmap(&bm, const_cast<uint8_t*>(src), BMT_FLAT8, flags, 4, 1);
    EXPECT_EQ(gr_draw_bitmap(&bm, 0, 0), 0);
    EXPECT_EQ(c.pixels, (std::vector<uint8_t>{9, 254, 9, 253})) << flags;
  }
}

TEST_F(Blits, SixteenBitTransparentKey) {
  // Low byte first, the three pixels are 0x0000, 0x1234 and 0x5678.
  const uint8_t src[6] = {0, 0, 0x34, 0x12, 0x78, 0x56};
  TestCanvas c(BMT_FLAT16, 3, 1);
  std::fill(c.pixels.begin(), c.pixels.end(), 0xAA);
  gr_set_canvas(&c.c);
  gr_bitmap bm;
  gr_init_bitmap(&bm, const_cast<uint8_t*>(src), BMT_FLAT16, BMF_TRANS, 3, 1);
  gr_draw_bitmap(&bm, 0, 0);
  EXPECT_EQ(c.at(0, 0), 0xAAAAu);
  EXPECT_EQ(c.at(1, 0), 0x1234u);
  // The key is a single value: once it is 0x1234, zero becomes an ordinary colour and is drawn.
  gr_set_transparent_key16(0x1234);
  std::fill(c.pixels.begin(), c.pixels.end(), 0xAA);
  gr_draw_bitmap(&bm, 0, 0);
  EXPECT_EQ(c.at(0, 0), 0u);
  EXPECT_EQ(c.at(1, 0), 0xAAAAu);
  EXPECT_EQ(c.at(2, 0), 0x5678u);
}

TEST_F(Blits, EightBitSourcesConvertThroughTheirSlot) {
  uint16_t slot3[256];
  for (int i = 0; i < 256; ++i) slot3[i] = static_cast<uint16_t>(0x4000 | i);
  const uint8_t src[3] = {0, 5, 6};
  gr_bitmap bm;
  gr_init_bitmap(&bm, const_cast<uint8_t*>(src), BMT_FLAT8, BMF_TRANS, 3, 1);
  // For an 8-bit source on a 16-bit canvas, align picks the colour table slot.
  bm.align = 3;
  TestCanvas c(BMT_FLAT16, 3, 1);
  gr_set_canvas(&c.c);
  gr_draw_bitmap(&bm, 0, 0);  // empty slot: nothing
  EXPECT_EQ(c.at(1, 0), 0u);
  gr_set_color_table(slot3, 3);
  std::fill(c.pixels.begin(), c.pixels.end(), 0x11);
  gr_draw_bitmap(&bm, 0, 0);
  EXPECT_EQ(c.at(0, 0), 0x1111u);
  EXPECT_EQ(c.at(1, 0), 0x4005u);
  EXPECT_EQ(c.at(2, 0), 0x4006u);
  // After the draw the current colour table is the one from the bitmap's slot.
  EXPECT_EQ(gr_get_cur_color_table(), slot3);
}

TEST_F(Blits, ScaledBlitsMirrorAndClip) {
  const uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  gr_bitmap bm;
  gr_init_bitmap(&bm, const_cast<uint8_t*>(src), BMT_FLAT8, 0, 8, 1);
  TestCanvas c(BMT_FLAT8, 16, 2);
  gr_set_canvas(&c.c);
  // A negative width mirrors the bitmap but x remains the left edge: columns 0 to 7 receive 8 down
  // to 1.
  EXPECT_EQ(gr_get_prim_ops()->scale_bitmap(&bm, 0, 0, -8, 1), 0);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(c.at(x, 0), static_cast<uint32_t>(8 - x));
  // Each texel covers two columns and four columns are cut on the left, so column 0 shows texel 4
  // / 2 = 2, whose value is 3. The last column is -4 + 16 - 1 = 11.
  EXPECT_EQ(gr_get_prim_ops()->scale_bitmap_clipped(&bm, -4, 1, 16, 2), 0);  // twice as wide
  EXPECT_EQ(c.at(0, 1), 3u);
  EXPECT_EQ(c.at(11, 1), 8u);
  EXPECT_EQ(c.at(12, 1), 0u);
  // A blit wholly outside the canvas and one of zero width both return 16 rather than 0.
  EXPECT_EQ(gr_get_prim_ops()->scale_bitmap_clipped(&bm, 16, 0, 8, 1), 16);
  EXPECT_EQ(gr_get_prim_ops()->scale_bitmap_clipped(&bm, 0, 0, 0, 1), 16);
}

// ---- golden scenes ----

const uint8_t kMono[] = {0xF0, 0x0F, 0x81, 0x42, 0x3C, 0xFF, 0x00, 0xA5, 0x5A, 0x18, 0x24, 0x66};  // 12 x 6

// Expects a new canvas whose fill still stores plain colours, because the background is drawn
// before the first set_fill. Each fill then gets a block of its own, 12 rows high, with either
// line and rectangle primitives or blits in it.
void draw_scene(gr_canvas& c, const Tables& t, bool blits) {
  gr_set_canvas(&c);
  const bool hi = c.bm.type == BMT_FLAT16;
  // Background: a gradient so that xor, blend and remap show.
  for (int y = 0; y < 64; ++y) {
    // 0x421 has one bit at the foot of each five-bit field, so every row steps the three fields
    // together; past row 31 they carry into one another.
    c.colour = hi ? static_cast<uint32_t>(y * 0x421) : static_cast<uint32_t>(y * 4);
    gr_draw_hline(0, y, 63);
  }
  std::vector<uint8_t> sprite(10 * 10);
  // Zero texels run in diagonals through the sprite and the rest are 16 to 115, so transparency
  // and the choice of blend table both show.
  for (int i = 0; i < 100; ++i) sprite[i] = (i % 10 + i / 10) % 4 == 0 ? 0 : static_cast<uint8_t>(16 + i);
  for (int fill = 0; fill <= 4; ++fill) {
    set_fill(c, fill, t);
    c.colour = hi ? 0x7C1F : 0xC3;
    c.back_colour = hi ? 0x03E0 : 0x3C;
    // The blocks start at rows 2, 14, 26, 38 and 50, which leaves rows 60 to 63 for the 16-bit
    // source.
    const int y0 = fill * 12 + 2;
    if (!blits) {
      // A shallow line with fractional ends; the next one is steep and runs upwards, so both major
      // axes are used.
      const gr_point_fix p0{0x8000, (y0 << 16) + 0x4000}, p1{(20 << 16) + 0x8000, (y0 + 9) << 16};
      gr_get_prim_ops()->line(&p0, &p1);
      const gr_point_fix q0{24 << 16, (y0 + 10) << 16}, q1{27 << 16, y0 << 16};
      gr_get_prim_ops()->line(&q0, &q1);
      gr_draw_rect(30, y0, 40, y0 + 9);
      gr_fill_rect(42, y0 + 1, 50, y0 + 8);
      gr_draw_hline(52, y0, 70);  // cut on the right
      // In the first block y0 - 3 is -1, so this line is also cut at the top.
      gr_draw_vline(62, y0 - 3, y0 + 6);
      gr_set_pixel(hi ? 5 : 200, 55, y0 + 4);
    } else {
      for (int trans = 0; trans < 2; ++trans) {
        gr_bitmap bm;
        gr_init_bitmap(&bm, sprite.data(), BMT_FLAT8, trans ? BMF_TRANS : 0, 10, 10);
        gr_draw_bitmap(&bm, trans * 11 - 2, y0);  // the opaque one cut on the left
        gr_bitmap mono;
        gr_init_bitmap(&mono, const_cast<uint8_t*>(kMono), BMT_MONO, trans ? BMF_TRANS : 0, 12, 6);
        // Skips the first two bits of each row and draws the remaining ten. The bitmap is set up
        // with its full 12-bit width first and narrowed afterwards.
        mono.align = 2;
        mono.w = 10;
        gr_draw_bitmap(&mono, 22 + trans * 11, y0 + 2);
        // The opaque copy is stretched to 14 columns from x 45; the transparent one is mirrored
        // into 7 columns from x 55 and partly overlaps it, so the order of drawing matters.
        gr_get_prim_ops()->scale_bitmap_clipped(&bm, 45 + trans * 10, y0, trans ? -7 : 14, 7);
      }
    }
  }
  if (blits && hi) {
    // 16-bit source, opaque and transparent, over the bottom rows.
    std::vector<uint8_t> px16(2 * 8 * 4);
    for (int i = 0; i < 32; ++i) {
      const uint16_t v = i % 3 == 0 ? 0 : static_cast<uint16_t>(0x7000 + i * 0x111);
      px16[2 * i] = v & 0xFF;
      px16[2 * i + 1] = v >> 8;
    }
    // The loop leaves the solid fill set, which would hide the source pixels.
    set_fill(c, FILL_COPY, t);
    gr_bitmap bm16;
    gr_init_bitmap(&bm16, px16.data(), BMT_FLAT16, 0, 8, 4);
    gr_draw_bitmap(&bm16, 0, 60);
    bm16.flags |= BMF_TRANS;
    gr_draw_bitmap(&bm16, 60, 60);  // cut on the right and bottom
  }
}

// Holds the tables as members, because the library and the canvases keep pointers into them while
// a scene is drawn.
class Golden : public G2Test {
 protected:
  void SetUp() override {
    G2Test::SetUp();
    for (int i = 0; i < 256; ++i) {
      // The low three bits and the high five bits of i go to separate fields, so no two indices
      // share a colour. Index 18 gives 0x2000 | 0x40 | 0x12 = 0x2052.
      ctab[i] = static_cast<uint16_t>(((i & 7) << 12) | ((i >> 3) << 5) | (i & 0x1F));
      blend8[i] = static_cast<uint8_t>(i / 2);
      blend16[i] = static_cast<uint16_t>((i & 0xDE) >> 1);
      blend16[256 + i] = static_cast<uint16_t>(((i & 0x7B) >> 1) << 8);
    }
    // Slot 0 suits the scene's 8-bit sprites, which leave align as gr_init_bitmap set it.
    gr_set_color_table(ctab, 0);
  }
  uint16_t ctab[256];
  uint8_t blend8[256];
  uint16_t blend16[512];
  const Tables t;
};

TEST_F(Golden, EightBitScenes) {
  gr_set_blend_table(0xC3, blend8);
  gr_set_blend_table(200, blend8);
  // Only every third sprite colour gets a table, so the blend block mixes blended texels with
  // plain ones.
  for (int i = 16; i < 116; i += 3) gr_set_blend_table(i, blend8);
  TestCanvas lines(BMT_FLAT8, 64, 64), blits(BMT_FLAT8, 64, 64);
  draw_scene(lines.c, t, false);
  // Hand-checked: fill 0 row block: rectangle corner in the colour, the fill
  // rectangle inside, the right-cut line up to the last column.
  EXPECT_EQ(lines.at(30, 2), 0xC3u);
  EXPECT_EQ(lines.at(31, 3), 3u * 4);  // rectangle inside untouched
  EXPECT_EQ(lines.at(42, 3), 0xC3u);
  EXPECT_EQ(lines.at(63, 2), 0xC3u);
  // 255 - 0xC3 = 0x3C.
  EXPECT_EQ(lines.at(30, 14), 0x3Cu);              // fill 1 block: remap[colour]
  EXPECT_EQ(lines.at(30, 26), (26u * 4) ^ 0xC3);  // fill 2 block: xor with the background
  EXPECT_EQ(lines.at(30, 38), 38u * 4 / 2);       // fill 3 block: blend[0xC3][old]
  EXPECT_EQ(lines.at(30, 50), 0x44u);             // fill 4 block: solid
  g2test::expect_golden(lines.c, "g2_lines8.bmp");
  draw_scene(blits.c, t, true);
  // The opaque sprite starts at x -2, so its column 2, with value 16 + 2, lands on x 0.
  EXPECT_EQ(blits.at(0, 2), 18u);  // sprite column 2 at x 0
  // The transparent sprite starts at x 9 and its first texel is zero; the opaque one ends at x 7,
  // so the background of row 2 is still there.
  EXPECT_EQ(blits.at(9, 2), 2u * 4);  // transparent sprite's zero texel keeps the background
  g2test::expect_golden(blits.c, "g2_blits8.bmp");
}

TEST_F(Golden, SixteenBitScenes) {
  gr_set_blend_table(200, blend16);
  for (int i = 16; i < 116; i += 3) gr_set_blend_table(i, blend16);
  TestCanvas lines(BMT_FLAT16, 64, 64), blits(BMT_FLAT16, 64, 64);
  draw_scene(lines.c, t, false);
  EXPECT_EQ(lines.at(30, 2), 0x7C1Fu);
  EXPECT_EQ(lines.at(30, 14), 0xFC1Fu);  // remap: c ^ 0x8000
  // Colour and background both have 16 bits here, so the whole pixel is xored, not only its low
  // byte.
  EXPECT_EQ(lines.at(30, 26), (26u * 0x421) ^ 0x7C1F);
  EXPECT_EQ(lines.at(30, 38), 0x7C1Fu);  // blend of a colour above 255: plain
  EXPECT_EQ(lines.at(30, 50), 0xBEEFu);
  g2test::expect_golden(lines.c, "g2_lines16.bmp");
  draw_scene(blits.c, t, true);
  EXPECT_EQ(blits.at(0, 2), ctab[18]);  // converted through slot 0
  g2test::expect_golden(blits.c, "g2_blits16.bmp");
}

}  // namespace
