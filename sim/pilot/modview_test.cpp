#include "pilot/modview.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void Apply(const float m[3][3], const float v[3], float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = m[0][i] * v[0] + m[1][i] * v[1] + m[2][i] * v[2];
}

TEST(ModView, ZoomFollowsTheDragWithinHalfToAHundredSizes) {
  struct Case {
    float start;
    int dy;
    float want;
  };
  const Case cases[] = {
      {10.0f, 0, 10.0f},                       // no movement, no change
      {10.0f, 50, 10.0f * std::exp(1.0f)},     // up: farther
      {10.0f, -50, 10.0f * std::exp(-1.0f)},   // down: nearer
      {10.0f, 1000, 400.0f},                   // stops at 100 sizes
      {10.0f, -1000, 2.0f},                    // stops at half a size
  };
  for (const Case& c : cases) EXPECT_NEAR(ModViewZoomDistance(c.start, c.dy, 4.0f), c.want, 1e-3f * c.want) << c.dy;
}

TEST(ModView, ADragTurnCarriesTheStartPointOntoTheEndPoint) {
  const float p[3] = {0.0f, 1.0f, 0.5f}, q[3] = {0.0f, -0.4f, 1.2f};
  float turn[3][3];
  ASSERT_TRUE(ModViewDragTurn(p, q, turn));
  float moved[3];
  Apply(turn, p, moved);
  const float lp = std::sqrt(1.25f), lq = std::sqrt(0.16f + 1.44f);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(moved[i] / lp, q[i] / lq, 1e-5f) << i;
  // A turn: its columns stay unit length and at right angles.
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      const float dot = turn[a][0] * turn[b][0] + turn[a][1] * turn[b][1] + turn[a][2] * turn[b][2];
      EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f);
    }
}

TEST(ModView, DragsWithoutADirectionDoNotTurn) {
  const float centre[3] = {0, 0, 0}, p[3] = {0, 1, 0}, twice[3] = {0, 2, 0};
  float turn[3][3];
  EXPECT_FALSE(ModViewDragTurn(p, p, turn));
  EXPECT_FALSE(ModViewDragTurn(p, twice, turn));
  EXPECT_FALSE(ModViewDragTurn(centre, p, turn));
}

TEST(ModView, TheFirstLookIsHalfATurnThenTurnedAndTilted) {
  float m[3][3];
  ModViewStartOrientation(0, 0, m);
  const float x[3] = {1, 0, 0};
  float v[3];
  Apply(m, x, v);  // the model's front faces the viewer
  EXPECT_NEAR(v[0], -1.0f, 1e-5f);
  EXPECT_NEAR(v[1], 0.0f, 1e-5f);
  ModViewStartOrientation(3, -1, m);
  Apply(m, x, v);
  // Turned 54 degrees about z from facing the viewer, then tilted 18 degrees about y.
  const float a = 3.14159265f * (1.0f + 0.3f), t = -3.14159265f * 0.1f;
  EXPECT_NEAR(v[0], std::cos(a) * std::cos(t), 1e-4f);
  EXPECT_NEAR(v[1], std::sin(a), 1e-4f);
  EXPECT_NEAR(v[2], -std::cos(a) * std::sin(t), 1e-4f);
}

}  // namespace
