/*
 * Checks the light-row plans and line quads as plain numbers, then draws and culls whole renderers
 * on a small 8-bit canvas. The plan tests turn strings back into light places through LightsOf and
 * compare them with distances worked out by hand. The drawing tests share a fixture that sets up
 * the renderer, a camera and an evenly filled canvas. Its Segment helper makes an object with a
 * position and a renderer, and Changed counts the pixels that no longer hold the fill value.
 */
#include "scenery/scenery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "g2/g2_test_util.h"
#include "g2/span.h"
#include "m3d/p3d.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "scenery/irenmode.h"
#include "world/objgrid.h"

namespace {

// Where the lights of a plan's strings stand, rounded to centimetres.
std::set<std::pair<long, long>> LightsOf(const std::vector<RowLights>& plan, std::set<int>* colours = nullptr) {
  // A set, so two lights at one place count once. A test that must notice doubled lights has to
  // add up the strings' own counts as well.
  std::set<std::pair<long, long>> at;
  for (const RowLights& l : plan) {
    const LightString& s = l.s;
    const float dx = s.end[0] - s.start[0], dy = s.end[1] - s.start[1];
    const float len = std::hypot(dx, dy);
    // One light at the start and one for each whole spacing that fits in the length, so a length
    // of exactly k spacings includes the light at k.
    const int n = int(s.length / s.spacing + 1.0f);
    for (int i = 0; i < n; ++i) {
      // The step is measured along the direction from start to end, whose distance can be longer
      // than the string's own length when the row was cut.
      const float f = len > 0 ? float(i) * s.spacing / len : 0.0f;
      at.insert({std::lround((s.start[0] + dx * f) * 100), std::lround((s.start[1] + dy * f) * 100)});
    }
    if (colours) colours->insert(s.colour);
  }
  return at;
}

TEST(LightRowPlan, CuttingWhereTheViewerIsLevelKeepsEveryLightOnce) {
  const float a[3] = {0, 0, 0}, b[3] = {1000, 0, 0};
  // The first viewer stands before end a, outside the row's length, so nothing is cut; the second
  // is level with a point 333 m along.
  const float away[3] = {-500, 30, 2}, beside[3] = {333, 30, 2};
  const auto whole = LightRowPlan(3, a, b, 1.5f, away);
  const auto cut = LightRowPlan(3, a, b, 1.5f, beside);
  ASSERT_EQ(whole.size(), 1u);
  ASSERT_EQ(cut.size(), 2u);
  const auto lights = LightsOf(whole);
  // 1000 / 22.86 = 43.7, which with the light at the start makes 44.
  EXPECT_EQ(lights.size(), size_t(1000 / 22.86f + 1));
  EXPECT_EQ(LightsOf(cut), lights);
  size_t total = 0;
  // The sets above would hide a doubled light, so the parts' counts are summed separately.
  for (const RowLights& l : cut) total += size_t(l.s.length / l.s.spacing + 1.0f);
  EXPECT_EQ(total, lights.size());  // the light at the cut is not drawn twice
}

TEST(LightRowPlan, RunwayEdgeTurnsYellowOnTheFarStretch) {
  const float a[3] = {0, 0, 0}, b[3] = {2000, 0, 0};
  const float nearA[3] = {-100, 40, 2}, pastB[3] = {2100, 40, 2};
  const auto plan = LightRowPlan(4, a, b, 2.0f, nearA);
  ASSERT_EQ(plan.size(), 2u);
  // The far stretch is 609.6 m here, the smallest of that, half the row (1000 m) and the viewer's
  // 2100 m from end b. It is then moved to a whole spacing: 61 * 22.86 = 1394.46 m.
  const float k = std::ceil((2000 - 609.6f) / 22.86f) * 22.86f;
  EXPECT_EQ(plan[0].s.colour, 5);
  // The tolerance takes in the millimetre by which the plan shortens the first string.
  EXPECT_NEAR(plan[0].s.length, k, 0.01f);
  EXPECT_EQ(plan[1].s.colour, 3);
  EXPECT_NEAR(plan[1].s.start[0], k, 0.01f);
  EXPECT_NEAR(plan[1].s.length, 2000 - k, 0.01f);
  // Seen from beyond end b the whole row is white.
  const auto other = LightRowPlan(4, a, b, 2.0f, pastB);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].s.colour, 5);
}

TEST(LightRowPlan, CentreLineEndsInRedAndWhiteThenRed) {
  const float a[3] = {0, 0, 0}, b[3] = {3000, 0, 0}, camera[3] = {-50, 0, 2};
  const auto plan = LightRowPlan(5, a, b, 0.6f, camera);
  ASSERT_EQ(plan.size(), 4u);
  // The starts in whole spacings: 2085.6 / 15.24 = 136.9 and 2695.2 / 15.24 = 176.9, both rounded
  // up.
  const float k1 = 137 * 15.24f, k2 = 177 * 15.24f;
  struct {
    int colour;
    // In plan order: white, then the two interleaved strings at double spacing, then red.
    float start, spacing;
  } want[] = {{5, 0, 15.24f}, {0, k1, 30.48f}, {5, k1 + 15.24f, 30.48f}, {0, k2, 15.24f}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(plan[i].s.colour, want[i].colour) << i;
    EXPECT_NEAR(plan[i].s.start[0], want[i].start, 0.01f) << i;
    EXPECT_FLOAT_EQ(plan[i].s.spacing, want[i].spacing) << i;
  }
  // A short row is red and white from its start.
  const float c[3] = {500, 0, 0};
  const auto shortRow = LightRowPlan(5, a, c, 0.6f, camera);
  ASSERT_FALSE(shortRow.empty());
  // 500 m is less than the 914.4 m of the coloured part, so the white opening string is missing
  // and the first piece is the red one.
  EXPECT_NEAR(shortRow[0].s.start[0], 0.0f, 0.01f);
  EXPECT_EQ(shortRow[0].s.colour, 0);
}

TEST(LightRowPlan, TypesOfTheirOwn) {
  const float a[3] = {0, -30, 0}, b[3] = {0, 30, 0};
  const float west[3] = {-300, 0, 5}, east[3] = {300, 0, 5};
  // A threshold row is green from one side and red from the other.
  std::set<int> w, e;
  // The row runs north along y, so the viewer at negative x is on its left and gets colour 1, the
  // other colour 0. One colour in each set shows that the whole row changes together.
  LightsOf(LightRowPlan(6, a, b, 0.6f, west), &w);
  LightsOf(LightRowPlan(6, a, b, 0.6f, east), &e);
  EXPECT_EQ(w.size(), 1u);
  EXPECT_EQ(e.size(), 1u);
  EXPECT_NE(*w.begin(), *e.begin());
  // Strobes and end lights stand at both ends; the sequenced row is one piece.
  for (auto [type, kind] : {std::pair{7, RowLights::kFlash}, std::pair{8, RowLights::kSingle}}) {
    const auto plan = LightRowPlan(type, a, b, 1.0f, west);
    ASSERT_EQ(plan.size(), 2u) << type;
    EXPECT_EQ(plan[0].kind, kind);
    EXPECT_FLOAT_EQ(plan[0].s.start[1], -30.0f);
    EXPECT_FLOAT_EQ(plan[1].s.start[1], 30.0f);
  }
  const auto seq = LightRowPlan(10, a, b, 5.0f, west);
  ASSERT_EQ(seq.size(), 1u);
  EXPECT_EQ(seq[0].kind, RowLights::kSequence);
  // One past the last type: an unknown type gives an empty plan.
  EXPECT_TRUE(LightRowPlan(11, a, b, 1.0f, west).empty());
}

TEST(LineQuads, SolidOrDashed) {
  const float a[3] = {-5, 0, 0}, b[3] = {5, 0, 0};
  const auto solid = LineQuads(a, b, 0.6f, 0.0f);
  ASSERT_EQ(solid.size(), 12u);
  // Indices 1 and 7 are the y values of the first and third corners, which lie on opposite sides
  // of the line.
  EXPECT_FLOAT_EQ(std::fabs(solid[1] - solid[7]), 0.6f);  // across
  const auto dashed = LineQuads(a, b, 0.4f, 1.3f);
  ASSERT_EQ(dashed.size(), 4u * 12u);  // dashes at 0, 2.6, 5.2 and 7.8 m
  // The fourth dash starts at float 36, three quads of 12 in. Its first two corners hold the
  // dash's start and end along x.
  EXPECT_NEAR(dashed[36 + 0], -5 + 7.8f, 1e-4f);
  EXPECT_NEAR(dashed[36 + 3], -5 + 9.1f, 1e-4f);
  EXPECT_TRUE(LineQuads(a, a, 0.4f, 0.0f).empty());
}

// A 320-pixel-wide view from 2 m above the origin looking along +x.
class SceneryDraw : public ::testing::Test {
 protected:
  // The canvas must be set before the context begins, and the light ramps are made from the
  // palette before the frame set-up. The palette is grey, with each index as its own level.
  void SetUp() override {
    g2test::install_flat_drivers();
    gr_span_reset();
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
    pt_init();
    qmd3d_install_canvas_prims();
    ObjGridCreate();
    gr_set_canvas(&canvas_.c);
    // Changed and the pixel checks count against this value, so a test must not draw in colour 10
    // if it is to be seen.
    std::fill(canvas_.pixels.begin(), canvas_.pixels.end(), uint8_t(10));
    ASSERT_TRUE(p3d_begin_new_context());
    m3_xform camera;
    camera.m.v[0] = {1, 0, 0};
    camera.m.v[1] = {0, 1, 0};
    camera.m.v[2] = {0, 0, 1};
    camera.t = {0, 0, 2};
    p3d_set_view_xform(&camera);
    p3d_set_zoom(1.0f);
    p3d_set_projection(1);
    uint8_t palette[768];
    for (int i = 0; i < 256; ++i) palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = uint8_t(i);
    LightRamps(palette);
    LightFrameSetup();
  }
  void TearDown() override {
    while (p3d_get_context()) p3d_end_context();
    p3d_term();
    pt_reset();
    gr_span_reset();
    g2_reset();
    // Deleting is followed by a flush, and the grid is freed only after that, so that the objects
    // are gone before the grid they were made with.
    for (uint32_t id : made_) ObjectDelete(id);
    ObjectFlushDeleted();
    ObjGridFree();
  }
  // A segment object from a to b with the renderer `make` gives.
  template <typename Make>
  ObjComponent* Segment(const float a[3], const float b[3], Make make) {
    uint32_t id = 0;
    WorldObject* o = ObjectNewId(&id);
    made_.push_back(id);
    ObjPosSegment* p = ObjPosSegmentCreate(o, a, b);
    float mid[3], ra[3], rb[3];
    // The create functions take ends relative to the midpoint, so a line from x = 20 to 60 is
    // passed as -20 and 20 around 40.
    for (int k = 0; k < 3; ++k) mid[k] = (a[k] + b[k]) / 2, ra[k] = a[k] - mid[k], rb[k] = b[k] - mid[k];
    ObjComponent* r = make(o, ra, rb, &p->point);
    // Attached last, as it takes the finished renderer along with the midpoint.
    ObjPosSegmentAttach(p, r, mid, 0);
    return r;
  }
  int Changed() {
    int n = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) n += canvas_.at(x, y) != 10u;
    return n;
  }
  g2test::TestCanvas canvas_{BMT_FLAT8, 320, 240};
  std::vector<uint32_t> made_;
};

TEST_F(SceneryDraw, PaintedLineIsDrawnNearAndCulledWhenNarrowerThanHalfAPixel) {
  const float a[3] = {20, -3, 0}, b[3] = {60, -3, 0};
  ObjComponent* line = Segment(a, b, [](WorldObject* o, const float* ra, const float* rb, ObjPosStatic* p) {
    return ObjRenderLineCreate(o, ra, rb, 15, 0.6f, 0.0f, p);
  });
  ASSERT_TRUE(ObjRenderIsVisible(line));
  ObjRenderOpsOf(line)->ObjRenderDraw(reinterpret_cast<ObjRender*>(line));
  EXPECT_GT(Changed(), 10);
  // At 40 m ahead, 3 m to the right and 2 m below the eye, with 160 pixels to the unit, the point
  // lands 12 pixels right of the centre and 8 below it.
  EXPECT_EQ(canvas_.at(160 + 160 * 3 / 40, 120 + 160 * 2 / 40), 15u);  // under the line 40 m out
  // 0.4 m wide at 2 km covers 0.064 pixels.
  const float c[3] = {2000, -3, 0}, d[3] = {2040, -3, 0};
  ObjComponent* far = Segment(c, d, [](WorldObject* o, const float* ra, const float* rb, ObjPosStatic* p) {
    return ObjRenderLineCreate(o, ra, rb, 15, 0.4f, 0.0f, p);
  });
  EXPECT_FALSE(ObjRenderIsVisible(far));
  // A 1300 m runway line is seen where it passes close, though its middle is far.
  const float e[3] = {10, -3, 0}, f[3] = {1310, -3, 0};
  ObjComponent* runway = Segment(e, f, [](WorldObject* o, const float* ra, const float* rb, ObjPosStatic* p) {
    return ObjRenderLineCreate(o, ra, rb, 15, 0.6f, 0.0f, p);
  });
  EXPECT_TRUE(ObjRenderIsVisible(runway));
}

TEST_F(SceneryDraw, LightRowLightsThePictureAndIsCulledBeyondItsReach) {
  // At 300 m the row is well inside the reach of type 3, whose base size of 1.5 carries about 4900
  // m at full level.
  const float a[3] = {300, -30, 0}, b[3] = {300, 30, 0};
  ObjComponent* row = Segment(a, b, [](WorldObject* o, const float* ra, const float* rb, ObjPosStatic* p) {
    return ObjRenderLightRowCreate(o, ra, rb, 3, p, nullptr);
  });
  ASSERT_TRUE(ObjRenderIsVisible(row));
  ObjRenderOpsOf(row)->ObjRenderDraw(reinterpret_cast<ObjRender*>(row));
  EXPECT_GT(Changed(), 2);
  // A taxiway light (0.15) is out of reach at 2 km: 0.15 x 16e6 < 2000^2.
  const float c[3] = {2000, -30, 0}, d[3] = {2000, 30, 0};
  ObjComponent* far = Segment(c, d, [](WorldObject* o, const float* ra, const float* rb, ObjPosStatic* p) {
    return ObjRenderLightRowCreate(o, ra, rb, 0, p, nullptr);
  });
  EXPECT_FALSE(ObjRenderIsVisible(far));
  // Behind the viewer: both ends beyond the same plane.
  const float e[3] = {-300, -30, 0}, f[3] = {-300, 30, 0};
  ObjComponent* behind = Segment(e, f, [](WorldObject* o, const float* ra, const float* rb, ObjPosStatic* p) {
    return ObjRenderLightRowCreate(o, ra, rb, 3, p, nullptr);
  });
  EXPECT_FALSE(ObjRenderIsVisible(behind));
}

}  // namespace
