/*
 * Checks vectors, matrices, integer vectors and random numbers against hand-worked values and the
 * standard library. Results that must match to the last bit are compared exactly, those that pick
 * up rounding within a small tolerance. A matrix carries a count that grows with each product, and
 * several tests follow it up to the limit of 1000, past which the product is made orthonormal
 * again and the count restarts. The random generators keep state between calls, so their tests
 * share a fixture that resets it.
 */
#include "0math/0math.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Multiplies the matrix by its own transpose: the dot product of a row with itself must be 1, and
// with another row 0.
void ExpectOrthonormal(const Matrix& m) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double dot = 0.0;
      for (int k = 0; k < 3; ++k) dot += m.m[i][k] * m.m[j][k];
      EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-12) << "rows " << i << "," << j;
    }
  }
}

Matrix Rows(Vec r0, Vec r1, Vec r2, int32_t count) {
  Matrix m;
  m.m[0][0] = r0.x, m.m[0][1] = r0.y, m.m[0][2] = r0.z;
  m.m[1][0] = r1.x, m.m[1][1] = r1.y, m.m[1][2] = r1.z;
  m.m[2][0] = r2.x, m.m[2][1] = r2.y, m.m[2][2] = r2.z;
  m.count = count;
  return m;
}

TEST(ZfkVecMath, ZeroVectorRules) {
  Vec v = {0, 0, 0};
  VecNormalize(v);
  EXPECT_TRUE(VecEqual(v, Vec{0, 0, 0}));

  Vec w = {3, 4, 0};
  // The length is 5, so a new length of 10 doubles each component.
  VecSetLength(w, 10);
  EXPECT_TRUE(VecEqual(w, Vec{6, 8, 0}));

  Vec z = {0, 0, 0};
  VecSetLength(z, 5);  // length taken as 1: stays zero
  EXPECT_TRUE(VecIsZero(z));

  Vec n = {1, -2, 3};
  VecSetLength(n, -0.0);
  EXPECT_TRUE(VecIsZero(n));
  // Scaling 1 by -0.0 would leave -0.0, which VecIsZero accepts as zero, so the sign needs a check
  // of its own.
  EXPECT_FALSE(std::signbit(n.x));

  EXPECT_TRUE(VecIsZero(Vec{-0.0, 0.0, -0.0}));

  Vec2 v2 = {0, 0};
  Vec2Normalize(v2);
  EXPECT_EQ(v2.x, 0.0);
  EXPECT_EQ(v2.y, 0.0);
}

TEST(ZfkVecMath, Angle) {
  struct Case {
    Vec a, b;
    double angle;
  } cases[] = {
      {{1, 0, 0}, {-1, 0, 0}, 3.1415926536},
      {{2, 3, 4}, {2, 3, 4}, 0.0},
      {{1, 0, 0}, {0, 5, 0}, std::acos(0.0)},
      {{0, 0, 0}, {1, 0, 0}, 0.0},
      {{1, 0, 0}, {0, 0, 0}, 0.0},
  };
  // The comparison is exact: opposite vectors must give the ten-decimal constant itself, not the
  // nearest double to pi. A zero vector on either side gives 0.
  for (const Case& c : cases) EXPECT_EQ(VecAngle(c.a, c.b), c.angle);
}

TEST(ZfkVecMath, CrossDotDistance) {
  Vec out;
  VecCross(out, Vec{1, 0, 0}, Vec{0, 1, 0});
  EXPECT_TRUE(VecEqual(out, Vec{0, 0, 1}));
  Vec a = {1, 2, 3};
  // Writing x = -3 before reading the old x would make y 3*4 - (-3)*6 = 30 instead of 3*4 - 1*6 =
  // 6.
  VecCross(a, a, Vec{4, 5, 6});  // the output may be an argument
  EXPECT_TRUE(VecEqual(a, Vec{-3, 6, -3}));
  EXPECT_EQ(VecDot(Vec{1, 2, 3}, Vec{4, 5, 6}), 32.0);
  EXPECT_EQ(VecDistance(Vec{1, 1, 1}, Vec{4, 5, 1}), 5.0);
}

TEST(ZfkMatrixMath, RotateSidesAndInverse) {
  Matrix m;
  MatRotationZ(m, 0.5);
  // The rows are the body axes: M applied to (1,0,0) gives the first column.
  Vec v = {1, 0, 0};
  MatRotate(v, m);
  EXPECT_DOUBLE_EQ(v.x, std::cos(0.5));
  EXPECT_DOUBLE_EQ(v.y, -std::sin(0.5));
  // A turn about Z leaves z alone, so the 7 comes back exactly.
  EXPECT_EQ(MatRotateZ(Vec{0, 0, 7}, m), 7.0);

  Matrix f;
  MatFromAngles(f, 0.3, -1.1, 2.0);
  ExpectOrthonormal(f);
  Vec p = {12.5, -3.0, 7.25};
  Vec q = p;
  MatRotate(q, f);
  // The inverse undoes the rotation with the same matrix, so the point returns to where it was
  // apart from rounding.
  MatRotateInv(q, f);
  EXPECT_NEAR(q.x, p.x, 1e-12);
  EXPECT_NEAR(q.y, p.y, 1e-12);
  EXPECT_NEAR(q.z, p.z, 1e-12);
}

TEST(ZfkMatrixMath, MultiplyOrderAndCount) {
  Matrix a, b, out;
  MatRotationX(a, 0.4);
  MatRotationY(b, 0.9);
  a.count = 3;
  b.count = 4;
  MatMultiply(out, a, b);
  // The counts of both factors plus one for this product: 3 + 4 + 1.
  EXPECT_EQ(out.count, 8);
  // out = B A: rotating by out equals rotating by A, then by B.
  Vec v = {1, 2, 3}, w = v;
  MatRotate(v, out);
  MatRotate(w, a);
  MatRotate(w, b);
  EXPECT_NEAR(v.x, w.x, 1e-12);
  EXPECT_NEAR(v.y, w.y, 1e-12);
  EXPECT_NEAR(v.z, w.z, 1e-12);

  Matrix t;
  MatTranspose(t, out);
  // Transposing is not a product, so the count is carried over unchanged.
  EXPECT_EQ(t.count, 8);
  EXPECT_EQ(t.m[0][2], out.m[2][0]);
}

TEST(ZfkMatrixMath, MultiplyPastLimitOrthonormalises) {
  // Slightly skewed rows, as many products leave them.
  Matrix a = Rows({1, 0.01, 0}, {0.02, 1, 0}, {0, 0.01, 1.01}, 600);
  Matrix b;
  MatIdentity(b);
  // 600 + 399 + 1 is exactly 1000, still allowed. The factor is the identity, so the skewed rows
  // must come through untouched.
  b.count = 399;
  Matrix out;
  MatMultiply(out, a, b);
  EXPECT_EQ(out.count, 1000);  // not past the limit yet
  EXPECT_EQ(out.m[1][0], 0.02);

  // One more gives 1001, which is past the limit: the rows are rebuilt and the count starts again
  // from 0.
  b.count = 400;
  MatMultiply(out, a, b);
  EXPECT_EQ(out.count, 0);
  ExpectOrthonormal(out);
  // The X axis keeps its direction.
  double len = std::sqrt(1 + 0.01 * 0.01);
  // The first row is only scaled to length 1; the other rows are the ones turned to fit it.
  EXPECT_NEAR(out.m[0][0], 1 / len, 1e-15);
  EXPECT_NEAR(out.m[0][1], 0.01 / len, 1e-15);
}

TEST(ZfkMatrixMath, LongChainStaysOrthonormal) {
  Matrix step, m;
  MatFromAngles(step, 0.013, 0.007, -0.011);
  MatIdentity(m);
  // The output is also the first factor, so the product must not overwrite entries it still has to
  // read. The count rises by at least one a pass, so 5000 passes cross the limit several times.
  for (int i = 0; i < 5000; ++i) MatMultiply(m, m, step);
  EXPECT_LE(m.count, 1000);
  ExpectOrthonormal(m);
}

TEST(ZfkMatrixMath, DamagedCountDoesNotOverflow) {
  Matrix a, b, out;
  MatIdentity(a);
  MatIdentity(b);
  a.count = INT32_MAX;
  b.count = INT32_MAX;
  // In wrapping 32-bit arithmetic the sum plus one would come to -1 and look like a fresh matrix.
  // It must count as past the limit instead.
  MatMultiply(out, a, b);
  EXPECT_EQ(out.count, 0);
}

TEST(ZfkIntVectors, TruncationAndSaturation) {
  IVec iv;
  // Fractions are cut toward zero, so -2.9 gives -2 where rounding down would give -3. Values
  // beyond 32 bits stop at the nearest end of the range.
  VecToIVec(iv, Vec{2.9, -2.9, 1e12});
  EXPECT_EQ(iv.x, 2);
  EXPECT_EQ(iv.y, -2);
  EXPECT_EQ(iv.z, INT32_MAX);
  // NaN has no nearest end and becomes 0.
  VecToIVec(iv, Vec{NAN, -1e12, 0.0});
  EXPECT_EQ(iv.x, 0);
  EXPECT_EQ(iv.y, INT32_MIN);

  IVec d;
  IVecSub(d, IVec{INT32_MIN, 5, 0}, IVec{1, 7, 0});
  EXPECT_EQ(d.x, INT32_MAX);  // wraps as 32-bit arithmetic
  EXPECT_EQ(d.y, -2);
}

TEST(ZfkMathFunctions, AcosAndAtan) {
  for (double x : {-1.0, -0.5, 0.0, 0.25, 1.0}) EXPECT_NEAR(MathAcos(x), std::acos(x), 1e-15);
  EXPECT_EQ(MathAtan(1.0), std::atan2(1.0, 1.0));
}

// The generator state outlives a test, so it is reset on both sides and the tests can run in any
// order.
class ZfkRandomTest : public ::testing::Test {
 protected:
  void SetUp() override { RandomReset(); }
  void TearDown() override { RandomReset(); }
};

TEST_F(ZfkRandomTest, KnownSequenceFromSeed) {
  // Worked by hand from the three-word recurrence.
  RandomSeed(0);
  uint32_t s0 = 0x9114FCBEu, s1 = 0x188A65C1u, s2 = 0;
  for (int i = 0; i < 50; ++i) {
    // The order of the three updates matters: s0 uses the old s1, s1 the old s2, and s2 the new
    // s0. The draw is the low 15 bits of the new s0.
    s0 ^= s1 + 935918481u;
    s1 += s2 ^ 0xC397CDA7u;
    s2 += s0 + 1249849699u;
    ASSERT_EQ(RandomInt(), int32_t(s0 & 0x7FFF)) << i;
  }
  RandomSeed(0);
  EXPECT_EQ(RandomInt(), int32_t((0x9114FCBEu ^ (0x188A65C1u + 935918481u)) & 0x7FFF));
}

TEST_F(ZfkRandomTest, SeedReplaysAndRange) {
  RandomSeed(1911);
  std::vector<int32_t> first;
  for (int i = 0; i < 1000; ++i) first.push_back(RandomInt());
  RandomSeed(1911);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(RandomInt(), first[i]);
  for (int32_t r : first) {
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 32767);
  }
  RandomSeed(2001);
  std::vector<int32_t> other;
  for (int i = 0; i < 8; ++i) other.push_back(RandomInt());
  EXPECT_NE(other, std::vector<int32_t>(first.begin(), first.begin() + 8));
  for (int i = 0; i < 1000; ++i) {
    double u = RandomUnit();
    ASSERT_GE(u, 0.0);
    ASSERT_LE(u, 1.0);
  }
  // The largest draw times this factor is exactly 1.0, so a range scaled this way includes its
  // upper end.
  EXPECT_EQ(32767 * 0.00003051850947599719, 1.0);
}

TEST_F(ZfkRandomTest, StartStateAfterReset) {
  int32_t a = RandomInt();
  RandomSeed(0xE3DF560Cu);  // the start state is seed 0xE3DF560C
  EXPECT_EQ(RandomInt(), a);
}

TEST_F(ZfkRandomTest, RunTimeRandSequence) {
  // The run-time library's generator, as srand(1) leaves it:
  // x = x * 214013 + 2531011, r = (x >> 16) & 0x7FFF.
  EXPECT_EQ(CRand(), 41);
  EXPECT_EQ(CRand(), 18467);
  EXPECT_EQ(CRand(), 6334);
  EXPECT_EQ(CRand(), 26500);
  CSrand(1);
  EXPECT_EQ(CRand(), 41);
  // Worked from the recurrence over a long run and a high seed; the
  // simulation's own generator is not moved by it.
  const int32_t sim = RandomInt();
  // Back to the start state, so the draw after the long run must equal sim again.
  RandomReset();
  CSrand(0xFFFFFFFFu);
  uint32_t x = 0xFFFFFFFFu;
  for (int i = 0; i < 1000; ++i) {
    // Unsigned arithmetic wraps at 32 bits. The first step gives 2531011 - 214013 = 2316998, whose
    // upper half is 35.
    x = x * 214013u + 2531011u;
    ASSERT_EQ(CRand(), static_cast<int32_t>((x >> 16) & 0x7FFF)) << i;
  }
  EXPECT_EQ(RandomInt(), sim);
}

}  // namespace
