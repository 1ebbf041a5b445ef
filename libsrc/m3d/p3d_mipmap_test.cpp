/*
 * Checks the choice of level, the clipping and the driver calls made for textured, flat and
 * outlined polygons. The fixture installs a recording driver, a 64 x 64 canvas and a four-level
 * chain; the tests then build points directly in screen space, so no transform takes part. A
 * polygon draw runs the library's pending set-up through a table of 32 recorders, and the tests
 * read back which entry ran and with which source. The records are static, so they are reset
 * before each measured draw.
 */
#include "m3d/p3d_mipmap.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "g2/state.h"

namespace {

// Driver that runs the set-up like the canvas path does and records it.
struct Drv {
  static inline int polys, lines, setup_entry, last_count;
  static inline p3d_source source;
  // setup_entry starts at -1 because 0 is a real table entry: a draw that skips its set-up cannot
  // pass for entry 0.
  static void reset() { polys = lines = last_count = 0, setup_entry = -1, source = 0; }
  // Running the pending set-up just before the draw records the state the polygon is drawn with.
  // The 0 returned means drawn, against 16 for nothing drawn.
  static int poly(int n, p3d_point**) {
    p3d_library& l = p3d_lib();
    if (l.setup_dirty) {
      if (l.setup) l.setup(l.current->source);
      l.setup_dirty = false;
    }
    ++polys;
    last_count = n;
    return 0;
  }
  static int line(p3d_point*, p3d_point*) { return ++lines, 0; }
  static int dot(p3d_point*) { return 0; }
  // Each index makes a function of its own, so the entry the library picks can be told from the
  // others.
  template <int I>
  static void setup(p3d_source s) {
    setup_entry = I;
    source = s;
  }
};
template <std::size_t... I>
constexpr std::array<p3d_setup_fn, 32> Table(std::index_sequence<I...>) {
  return {Drv::setup<int(I)>...};
}
const std::array<p3d_setup_fn, 32> kTable = Table(std::make_index_sequence<32>{});

class MipmapPolyTest : public testing::Test {
 protected:
  void SetUp() override {
    g2_reset();
    p3d_temp_release();
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
    Drv::reset();
    p3d_set_driver_prims(kTable.data(), Drv::poly, Drv::line, Drv::dot);
    pixels_.assign(64 * 64, 0);
    gr_init_canvas(&canvas_, pixels_.data(), BMT_FLAT8, 64, 64);
    gr_set_canvas(&canvas_);
    ASSERT_NE(p3d_begin_new_context(), nullptr);
    // An 8 x 8 chain: 8, 4, 2, 1; each level's first texel names its level.
    for (int i = 0, s = 8; i < 4; ++i, s /= 2) {
      texels_[i].assign(s * s, uint8_t(10 + i));
      gr_init_bitmap(&chain_[i], texels_[i].data(), BMT_FLAT8, 0, s, s);
    }
  }
  void TearDown() override {
    while (p3d_get_context()) p3d_end_context();
    p3d_temp_release();
    p3d_term();
    g2_reset();
  }
  // A point inside the view at pixel (x, y) with texture coordinates (u, v).
  static p3d_point Pt(double x, double y, float u, float v, float z = 1) {
    // Zero-initialised, so outcode is 0 and the clipper takes the point as inside. Pixel 8 becomes
    // 8 * 65536 = 524288 in 16.16.
    p3d_point p{};
    p.z = z;
    p.sv.x = fix(x * 65536), p.sv.y = fix(y * 65536);
    p.sv.w = 1 / z, p.sv.u = u, p.sv.v = v;
    return p;
  }

  std::vector<uint8_t> pixels_;
  gr_canvas canvas_{};
  std::array<std::vector<uint8_t>, 4> texels_;
  gr_bitmap chain_[4]{};
};

TEST_F(MipmapPolyTest, LevelFollowsTexelsPerPixel) {
  // The whole 8 x 8 texture over a right triangle of side s pixels: A = 64 / s².
  const struct {
    // Side 7.9 gives A = 1.03, just over one, so one step is taken. Side 0.9 gives 79, which is
    // still 1.23 after the three steps of an 8 x 8 chain, hence -1.
    double side;
    int level;
  } cases[] = {{8, 0}, {16, 0}, {7.9, 1}, {4, 1}, {2, 2}, {1, 3}, {0.9, -1}, {0.5, -1}};
  for (const auto& c : cases) {
    p3d_point p[3] = {Pt(0, 0, 0, 0), Pt(c.side, 0, 1, 0), Pt(0, c.side, 0, 1)};
    p3d_point* list[3] = {&p[0], &p[1], &p[2]};
    EXPECT_EQ(gr_mipmap_pick_level(3, list, chain_), c.level) << c.side;
  }
}

TEST_F(MipmapPolyTest, ReferenceTripleAroundTheNearestVertex) {
  // A square whose texture is not affine: the triple (3, 0, 1) gives A = 1,
  // the triples (2, 3, 0) and (0, 1, 2) give A = 4.
  const struct {
    // Vertex 0 is the nearest in each case. For {1, 5, 9, 2} the three ratings are 9, 5 and 9, so
    // the middle triple wins; {1, 2, 9, 9} ties at 9 all round and falls to the third.
    float z[4];
    int level;
  } cases[] = {
      {{1, 5, 9, 2}, 0},  // middle triple: its rating is below the third's
      {{1, 9, 2, 3}, 1},  // first triple: rated below both others
      {{1, 2, 9, 9}, 1},  // third triple: not rated above the middle one
  };
  for (const auto& c : cases) {
    p3d_point p[4] = {Pt(0, 0, 0, 0, c.z[0]), Pt(8, 0, 1, 0, c.z[1]), Pt(8, 8, 4, 4, c.z[2]), Pt(0, 8, 0, 1, c.z[3])};
    p3d_point* list[4] = {&p[0], &p[1], &p[2], &p[3]};
    EXPECT_EQ(gr_mipmap_pick_level(4, list, chain_), c.level) << c.z[1];
  }
}

TEST_F(MipmapPolyTest, DrawsTheChosenLevelOrFlatInTheLastTexel) {
  std::uint8_t record[16] = {};
  record[P3D_POLYGON_COUNT_OFFSET] = 3;
  const struct {
    double side;
    int mode;
    // The set-up table index expected: 16 for texture, and 18 when either light bit is set. The
    // colour 99 passed in must not turn up as the source.
    int entry;
    p3d_source source;
  } cases[] = {
      {4, 3, 16, reinterpret_cast<p3d_source>(&chain_[1])},     // perspective texture
      {4, 3 | 0x08, 18, reinterpret_cast<p3d_source>(&chain_[1])},  // lit
      {8, 3 | 0x10, 18, reinterpret_cast<p3d_source>(&chain_[0])},
      {0.5, 3, 0, 13},                                            // flat, first texel of 1 x 1
  };
  for (const auto& c : cases) {
    Drv::reset();
    p3d_point p[3] = {Pt(0, 0, 0, 0), Pt(c.side, 0, 1, 0), Pt(0, c.side, 0, 1)};
    p3d_point* list[3] = {&p[0], &p[1], &p[2]};
    EXPECT_EQ(gr_draw_mipmapped_poly(record, list, chain_, 99, c.mode), 0);
    EXPECT_EQ(Drv::polys, 1);
    EXPECT_EQ(Drv::setup_entry, c.entry) << c.side;
    EXPECT_EQ(Drv::source, c.source) << c.side;
  }
}

TEST_F(MipmapPolyTest, ClipsFirstAndDropsWhatIsOutside) {
  std::uint8_t record[16] = {};
  record[P3D_POLYGON_COUNT_OFFSET] = 3;
  p3d_point p[3] = {Pt(0, 0, 0, 0), Pt(8, 0, 1, 0), Pt(0, 8, 0, 1)};
  // The coordinates stay on the canvas, so it is the shared outcode alone that makes the clipper
  // drop the triangle.
  for (auto& q : p) q.outcode = P3D_CC_LEFT;
  p3d_point* list[3] = {&p[0], &p[1], &p[2]};
  EXPECT_EQ(gr_draw_mipmapped_poly(record, list, chain_, 99, 3), 16);
  EXPECT_EQ(Drv::polys, 0);
}

TEST_F(MipmapPolyTest, WithoutChainModeSelectsFlatOrOutline) {
  std::uint8_t record[16] = {};
  record[P3D_POLYGON_COUNT_OFFSET] = 4;
  p3d_point p[4] = {Pt(0, 0, 0, 0), Pt(8, 0, 0, 0), Pt(8, 8, 0, 0), Pt(0, 8, 0, 0)};
  p3d_point* list[4] = {&p[0], &p[1], &p[2], &p[3]};

  EXPECT_EQ(gr_draw_mipmapped_poly(record, list, nullptr, 77, 1), 0);
  EXPECT_EQ(Drv::polys, 1);
  EXPECT_EQ(Drv::last_count, 4);
  EXPECT_EQ(Drv::setup_entry, 0);
  EXPECT_EQ(Drv::source, p3d_source{77});
  EXPECT_EQ(canvas_.colour, 77u);

  Drv::reset();
  EXPECT_EQ(gr_draw_mipmapped_poly(record, list, nullptr, 77, 2), 0);
  // Four lines for four vertices: the closing edge is included.
  EXPECT_EQ(Drv::lines, 4);
  EXPECT_EQ(Drv::polys, 0);

  Drv::reset();
  EXPECT_EQ(gr_draw_mipmapped_poly(record, list, nullptr, 77, 5), 5);
  EXPECT_EQ(Drv::lines + Drv::polys, 0);
}

}  // namespace
