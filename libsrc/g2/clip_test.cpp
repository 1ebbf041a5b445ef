/*
 * Checks the line clipper, the point plot and the edge walker against values worked out by hand.
 * Clipped lines and walked spans are delivered through callbacks, which append copies to global
 * vectors that the tests then inspect. Each test must start with its vector empty: the LineClip
 * fixture clears one, the edge tests clear the other themselves.
 */
#include "g2/clip.h"

#include <gtest/gtest.h>

#include <vector>

#include "g2/g2_test_util.h"

namespace {

using g2test::G2Test;
using g2test::TestCanvas;

// Global because ClipDrawFn is a plain function pointer with no user data argument.
std::vector<std::pair<ClipPointFix, ClipPointFix>> g_drawn;
int record(ClipPointFix* a, ClipPointFix* b, int) {
  g_drawn.push_back({*a, *b});
  return 0;
}

class LineClip : public G2Test {
 protected:
  void SetUp() override {
    G2Test::SetUp();
    g_drawn.clear();
    gr_set_canvas(&canvas.c);
  }
  TestCanvas canvas{BMT_FLAT8, 100, 50};
};

// a2 fills words 2 to 4 and a5 fills word 5, matching the two attribute sets the clipper can move.
ClipPointFix pt(fix x, fix y, int32_t a2 = 0, int32_t a5 = 0) { return {{x, y, a2, a2, a2, a5}}; }

TEST_F(LineClip, WhollyOutsideAndWhollyInside) {
  ClipPointFix a = pt(10 << 16, -5 << 16), b = pt(90 << 16, -5 << 16);
  EXPECT_EQ(ClipLineFix(&a, &b, record, CLIP_ATTR_NONE), 16);
  EXPECT_TRUE(g_drawn.empty());
  a = pt(10 << 16, 10 << 16);
  b = pt(20 << 16, 40 << 16);
  EXPECT_EQ(ClipLineFix(&a, &b, record, CLIP_ATTR_NONE), 0);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].second.w[1], 40 << 16);
}

TEST_F(LineClip, EndsOnTheShrunkLimitsWithAttributesInterpolated) {
  const fix xmin = -0x8000, xmax = (100 << 16) - 0x8001, ymax = (50 << 16) - 0x8001;
  // The cut falls at (-0.5 - 50) / -100 = 0.505 of the way, so y ends near 25.05 and word 5 near
  // 31.68 in 16.16.
  ClipPointFix a = pt(50 << 16, 20 << 16, 1000, 64 << 16), b = pt(-50 << 16, 30 << 16, 2000, 0);
  EXPECT_EQ(ClipLineFix(&a, &b, record, CLIP_ATTR_SIXTH), 0);
  ASSERT_EQ(g_drawn.size(), 1u);
  const ClipPointFix& e = g_drawn[0].second;
  EXPECT_EQ(e.w[0], xmin);
  // Fraction of the way: (xmin - x0) / (x1 - x0).
  const double f = (xmin - (50 << 16)) / static_cast<double>(-100 << 16);
  EXPECT_NEAR(e.w[1], (20 << 16) + f * (10 << 16), 1);
  EXPECT_NEAR(e.w[5], (64 << 16) * (1 - f), 1);
  EXPECT_EQ(e.w[2], 2000);  // not in the attribute set: untouched
  EXPECT_EQ(g_drawn[0].first.w[0], 50 << 16);

  g_drawn.clear();
  a = pt(-20 << 16, -20 << 16, 0);
  b = pt(200 << 16, 100 << 16, 1 << 16);
  EXPECT_EQ(ClipLineFix(&a, &b, record, CLIP_ATTR_345), 0);
  ASSERT_EQ(g_drawn.size(), 1u);
  for (const ClipPointFix& p : {g_drawn[0].first, g_drawn[0].second}) {
    EXPECT_GE(p.w[0], xmin);
    EXPECT_LE(p.w[0], xmax);
    EXPECT_GE(p.w[1], -0x8000);
    EXPECT_LE(p.w[1], ymax);
    EXPECT_EQ(p.w[2], p.w[4]);
  }
  // A segment passing beside a corner is rejected after clipping.
  g_drawn.clear();
  // Along this line x + y is -20, so it cannot meet the canvas. The ends lie beyond different
  // sides, though, so the first outcode test lets it through.
  a = pt(-30 << 16, 10 << 16);
  b = pt(10 << 16, -30 << 16);
  EXPECT_EQ(ClipLineFix(&a, &b, record, CLIP_ATTR_NONE), 16);
  EXPECT_TRUE(g_drawn.empty());
}

TEST_F(LineClip, PlotFixClips) {
  // The fraction is dropped, not rounded: x just under 4 still plots pixel 3.
  ClipPointFix p = pt((3 << 16) + 0xFFFF, 2 << 16);
  EXPECT_EQ(gr_plot_fix(9, &p), 0);
  EXPECT_EQ(canvas.at(3, 2), 9u);
  p = pt(100 << 16, 0);
  EXPECT_EQ(gr_plot_fix(9, &p), 16);
}

struct Row {
  intptr_t row;
  int x, count;
  int32_t a0;
};
std::vector<Row> g_rows;
void collect(const EdgeSpan* s, EdgeWalker*) { g_rows.push_back({s->row, s->x, s->count, s->attr[0]}); }

TEST(EdgeWalker, WalksATriangleEdgeExactly) {
  g_rows.clear();
  // Left edge from (10, 0) to (0, 10), right edge from (10, 0) to (20, 10).
  gr_vertex top{10 << 16, 0, 0, 0, 1.0f, 0, 0, 0}, bl{0, 10 << 16, 0, 0, 0.0f, 0, 0, 0},
      br{20 << 16, 10 << 16, 0, 0, 0, 0, 0, 0};
  EdgeWalker w;
  w.mask = 1;
  w.scale[0] = 1.0f;
  w.dadx[0] = 0;
  w.dady[0] = -0x1999;  // -0.1 per row
  w.row = 100;
  // A stride of 1 turns row into a plain row number, counting up from 100.
  w.stride = 1;
  w.span = collect;
  EdgeSetupLeft(&top, &bl, &w);
  EdgeSetupRight(&top, &br, &w);
  EdgeWalkRows(&w, 10);
  // Row 0 has width 0 and is skipped.
  ASSERT_EQ(g_rows.size(), 9u);
  for (size_t i = 0; i < g_rows.size(); ++i) {
    const int y = static_cast<int>(i) + 1;
    EXPECT_EQ(g_rows[i].row, 100 + y);
    EXPECT_EQ(g_rows[i].x, 10 - y);
    // The left edge is at 10 - y and the right at 10 + y. The right end is exclusive, so the width
    // is 2y.
    EXPECT_EQ(g_rows[i].count, 2 * y);
    EXPECT_EQ(g_rows[i].a0, 0x10000 - 0x1999 * y) << y;
  }
}

TEST(EdgeWalker, RowWhoseRightEdgeRoundsToTheLeftIsSkipped) {
  g_rows.clear();
  // Both edges stand at x = 4.5 and round up to 5, so the width is 0 on all four rows and the
  // callback is not called. The mask stays 0, which takes the path without attributes.
  gr_vertex a{0x48000, 0, 0, 0, 0, 0, 0, 0}, b{0x48000, 4 << 16, 0, 0, 0, 0, 0, 0};
  EdgeWalker w;
  w.span = collect;
  EdgeSetupLeft(&a, &b, &w);
  EdgeSetupRight(&a, &b, &w);
  EdgeWalkRows(&w, 4);
  EXPECT_TRUE(g_rows.empty());
}

}  // namespace
