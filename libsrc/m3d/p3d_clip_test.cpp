/*
 * Checks polygon and segment clipping on hand-made view-space points with worked-out results, and
 * on 2000 random polygons from a fixed seed. The fixture sets up the library, a small canvas and a
 * context, from which the points take their slopes, near distance and projection. A test must set
 * projection, near distance and user planes before calling View(), which fixes the outcodes from
 * the values current at that moment.
 */
#include "m3d/p3d_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "g2/canvas.h"
#include "g2/state.h"

namespace {

constexpr int kW = 64, kH = 48;

class P3dClipTest : public testing::Test {
 protected:
  void SetUp() override {
    g2_reset();
    p3d_temp_release();
    // Points in plain arrays: the stride of the whole record.
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
    pixels_.assign(kW * kH, 0);
    gr_init_canvas(&canvas_, pixels_.data(), BMT_FLAT8, kW, kH);
    gr_set_canvas(&canvas_);
    // View() reads the current context, so a failure here must stop the test before its body runs.
    ASSERT_NE(p3d_begin_new_context(), nullptr);
  }
  void TearDown() override {
    while (p3d_get_context()) p3d_end_context();
    p3d_temp_release();
    p3d_term();
    g2_reset();
  }

  // View-space point with its outcodes and projection, as the pipeline makes them.
  p3d_point View(float x, float y, float z, float u = 0, float v = 0) {
    p3d_point p{};
    p.x = x;
    p.y = y;
    p.z = z;
    p.sv.u = u;
    p.sv.v = v;
    const double kx = p3d_lib().kx, ky = p3d_lib().ky;
    uint32_t cc = 0;
    // A point behind the eye can get opposite bits: with slope 1, x = 0 and z = -10 it is both
    // left (0 < 10) and right (0 > -10).
    if (x < -z * kx) cc |= P3D_CC_LEFT;
    if (x > z * kx) cc |= P3D_CC_RIGHT;
    if (y < -z * ky) cc |= P3D_CC_TOP;
    if (y > z * ky) cc |= P3D_CC_BOTTOM;
    if (z < p3d_get_near()) cc |= P3D_CC_NEAR;
    // The clipper computes user bits only for points it makes itself.
    p.outcode = cc | p3d_user_bits(p3d_get_context(), &p);
    p3d_lib().project(1, &p);
    return p;
  }

  // Tests the view planes only, not the user planes.
  bool InsideFrustum(const p3d_point* p, float eps = 1e-4f) {
    const float kx = p3d_lib().kx, ky = p3d_lib().ky;
    return p->z >= p3d_get_near() - eps && p->x >= -p->z * kx - eps && p->x <= p->z * kx + eps &&
           p->y >= -p->z * ky - eps && p->y <= p->z * ky + eps;
  }

  std::vector<uint8_t> pixels_;
  gr_canvas canvas_{};
};

TEST_F(P3dClipTest, NearClipOfATriangleGivesAQuadAtTheNearPlane) {
  p3d_set_interp_flags(P3D_INTERP_U | P3D_INTERP_V);
  const float near = 1.0f;
  p3d_set_near(near);
  // Only a is nearer than 1. Edges c-a and a-b each give a new point, a is dropped, and b and c
  // stay, which makes four. One new point has u = 0.2 and v = 0, the other the reverse.
  p3d_point a = View(0, 0, 0.5f, 0, 0), b = View(2, 0, 3, 1, 0), c = View(-2, 0, 3, 0, 1);
  ASSERT_EQ(a.outcode, P3D_CC_NEAR);
  p3d_point* in[3] = {&a, &b, &c};
  p3d_point** out = nullptr;
  ASSERT_EQ(p3d_clip_polygon(3, in, &out), 4);
  int made = 0;
  for (int i = 0; i < 4; ++i) {
    if (out[i] == &b || out[i] == &c) continue;
    ++made;
    EXPECT_EQ(out[i]->z, near);
    EXPECT_EQ(out[i]->outcode, 0u);
    // From b or c (z 3, inside) towards a (z 0.5): t = 0.8.
    EXPECT_FLOAT_EQ(out[i]->sv.u + out[i]->sv.v, 0.2f);
    EXPECT_FLOAT_EQ(out[i]->sv.w, 1.0f);
  }
  EXPECT_EQ(made, 2);
  EXPECT_FLOAT_EQ(p3d_clip_last_t(), 0.8f);
}

TEST_F(P3dClipTest, WhollyOutsideOrNothingToDo) {
  p3d_point a = View(-10, 0, 1), b = View(-12, 1, 2), c = View(-9, -1, 1);
  p3d_point* in[3] = {&a, &b, &c};
  p3d_point** out = nullptr;
  EXPECT_EQ(p3d_clip_polygon(3, in, &out), 0);
  EXPECT_EQ(p3d_clip_and(), P3D_CC_LEFT);

  p3d_point d = View(0, 0, 5), e = View(1, 0, 5), f = View(0, 1, 5);
  p3d_point* inside[3] = {&d, &e, &f};
  EXPECT_EQ(p3d_clip_polygon(3, inside, &out), 3);
  // No plane needs a pass, so the caller's own list comes back.
  EXPECT_EQ(out, inside);

  p3d_set_clip_mode(1);
  EXPECT_EQ(p3d_clip_polygon(3, in, &out), 3);  // clip mode 1: unchanged
  EXPECT_EQ(out, in);
}

TEST_F(P3dClipTest, PolygonClippedAgainstEveryViewPlaneStaysInside) {
  // A big square in front of the eye, larger than the view on every side.
  p3d_point a = View(-20, -20, 5), b = View(20, -20, 5), c = View(20, 20, 5), d = View(-20, 20, 5);
  p3d_point* in[4] = {&a, &b, &c, &d};
  p3d_point** out = nullptr;
  // Each of the four side planes crosses two edges, so eight pool points are made, of which four
  // remain.
  const int n = p3d_clip_polygon(4, in, &out);
  ASSERT_EQ(n, 4);
  for (int i = 0; i < n; ++i) {
    EXPECT_TRUE(InsideFrustum(out[i]));
    EXPECT_NEAR(std::fabs(out[i]->x), 5.0f, 1e-5);
    EXPECT_NEAR(std::fabs(out[i]->y), 5.0f, 1e-5);
  }
}

TEST_F(P3dClipTest, LinesKeepTheirMiddleOrVanish) {
  // The left pass starts from b: t = 30 / 40 = 0.75, so y = 0.25. The right pass runs from that
  // point to b with t = 20 / 30, so y = 0.25 + 0.75 · 2/3 = 0.75.
  p3d_point a = View(-20, 0, 10), b = View(20, 1, 10);
  p3d_point* const pair[2] = {&a, &b};
  p3d_point* res[2];
  ASSERT_TRUE(p3d_clip_line(pair, res));
  EXPECT_NE(res[0], &a);
  EXPECT_NE(res[1], &b);
  EXPECT_FLOAT_EQ(res[0]->x, -10);
  EXPECT_FLOAT_EQ(res[1]->x, 10);
  EXPECT_NEAR(res[0]->y, 0.25f, 1e-6);
  EXPECT_NEAR(res[1]->y, 0.75f, 1e-6);

  p3d_point c = View(-20, 0, 10), d = View(-11, -20, 10);  // passes beside the view
  p3d_point* const outside[2] = {&c, &d};
  EXPECT_FALSE(p3d_clip_line(outside, res));
  p3d_point e = View(0, 0, 10), f = View(0, 0, -10);  // from inside through the eye
  p3d_point* const through[2] = {&e, &f};
  // The left pass moves f to z = 0, where only the near bit remains; the near pass then sets z to
  // the near distance.
  ASSERT_TRUE(p3d_clip_line(through, res));
  EXPECT_EQ(res[0], &e);
  EXPECT_EQ(res[1]->z, p3d_get_near());
}

TEST_F(P3dClipTest, UserPlanesClipAfterTheViewPlanes) {
  p3d_set_projection(2);  // unscaled view space: the user plane reads directly
  // Keep world z <= 0 (view y >= 0): n = (0, 0, -1), d = 0.
  const p3d_plane up = {{0, 0, -1}, 0};
  p3d_push_user_plane(&up);
  p3d_set_interp_flags(P3D_INTERP_I);
  p3d_point a = View(-1, -1, 5), b = View(1, -1, 5), c = View(1, 1, 5), d = View(-1, 1, 5);
  a.sv.i = 0;
  d.sv.i = 1;
  EXPECT_EQ(a.outcode, P3D_CC_USER0);
  p3d_point* in[4] = {&a, &b, &c, &d};
  p3d_point** out = nullptr;
  // Edges b-c and d-a cross y = 0, so two new points join c and d.
  const int n = p3d_clip_polygon(4, in, &out);
  ASSERT_EQ(n, 4);
  for (int i = 0; i < n; ++i) {
    EXPECT_GE(out[i]->y, -1e-6f);
    EXPECT_EQ(out[i]->outcode & P3D_CC_USER0, 0u);
  }
}

TEST_F(P3dClipTest, PolygonsNeedingMoreNewPointsThanThePoolAreRefused) {
  // A 64-point zigzag crossing the left plane on every edge: 64 new points.
  std::vector<p3d_point> pts;
  for (int i = 0; i < 64; ++i) pts.push_back(View(i % 2 ? -30.0f : 0.0f, -8.0f + i * 0.25f, 10));
  std::vector<p3d_point*> in;
  for (auto& p : pts) in.push_back(&p);
  p3d_point** out = nullptr;
  // The 33rd new point finds the pool used up, the pass returns -1 and the call reports 0.
  EXPECT_EQ(p3d_clip_polygon(64, in.data(), &out), 0);
  // A convex 64-gon cut by every view plane fits.
  pts.clear();
  // clear() keeps the vector's capacity, so the new points land at the addresses the pointer list
  // already holds.
  for (int i = 0; i < 64; ++i) {
    const double a = i * 2 * M_PI / 64;
    pts.push_back(View(float(14 * std::cos(a)), float(14 * std::sin(a)), 10));
  }
  EXPECT_GT(p3d_clip_polygon(64, in.data(), &out), 0);
}

TEST_F(P3dClipTest, RandomPolygonsClipIntoTheFrustumWithinBounds) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> xy(-40, 40), z(-5, 30);
  const p3d_plane up = {{0.3f, 0.2f, -1}, 2};
  for (int round = 0; round < 2000; ++round) {
    if (round == 1000) p3d_push_user_plane(&up);
    p3d_set_projection(round % 3);
    p3d_set_interp_flags(7);
    const int n = 3 + int(rng() % 62);
    // Convex: points on an ellipse in a random plane.
    const float cx = xy(rng), cy = xy(rng), cz = z(rng), rx = xy(rng), ry = xy(rng), tilt = xy(rng) / 40;
    std::vector<p3d_point> pts;
    for (int i = 0; i < n; ++i) {
      const double a = i * 2 * M_PI / n;
      const float x = float(cx + rx * std::cos(a)), y = float(cy + ry * std::sin(a));
      pts.push_back(View(x, y, cz + tilt * x, float(i), 1.0f / float(i + 1)));
    }
    std::vector<p3d_point*> in;
    // Pointers are taken only after the last push_back, since growth moves the points.
    for (auto& p : pts) in.push_back(&p);
    p3d_point** out = nullptr;
    const int m = p3d_clip_polygon(n, in.data(), &out);
    // Cutting a convex polygon adds at most one point net per plane, so 64 points and six planes
    // give at most 70.
    ASSERT_LE(m, P3D_CLIP_LIST);
    for (int i = 0; i < m; ++i) {
      // The tolerance grows with depth because the side limits, and their rounding errors, scale
      // with z.
      ASSERT_TRUE(InsideFrustum(out[i], 1e-2f * (1 + std::fabs(out[i]->z)))) << round;
      ASSERT_TRUE(std::isfinite(out[i]->sv.u));
    }
  }
}

}  // namespace
