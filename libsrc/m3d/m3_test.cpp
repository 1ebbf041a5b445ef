/*
 * Checks the vector, matrix, transform and angle routines against known values, against each other
 * and against the standard sine and cosine. Composite operations are compared with the same result
 * built from simpler ones, for instance a rotation applied on the right with an explicit matrix
 * product. A tolerance of 0 is used where both sides must agree exactly, and a small one where
 * rounding may differ. The tests share the two comparison helpers and one sample transform, and
 * none depends on another having run.
 */
#include "m3d/m3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Repeated here because the library's constant sits in an unnamed namespace inside its own source
// file.
constexpr double kPi = 3.14159265358979323846;

// An eps of 0 demands equal values, though 0 and -0 still match; a NaN component fails at any
// tolerance.
void ExpectVecNear(const m3_vector& a, const m3_vector& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

void ExpectMatNear(const m3_matrix& a, const m3_matrix& b, float eps = 1e-5f) {
  for (int i = 0; i < 3; ++i) {
    // Adds the column index to a failure message, since the nested helper reports only its own
    // lines.
    SCOPED_TRACE(i);
    ExpectVecNear(a.v[i], b.v[i], eps);
  }
}

// The matrix is built from angles, so it is orthonormal up to rounding, as the inverse routines
// need. The angles and offsets are unequal and nonzero so that a swapped axis or dropped
// translation shows up.
m3_xform RigidSample() {
  m3_xform x;
  const m3_angvec a = {1234, 5000, 60000};
  m3_mat_from_angles(&x.m, &a);
  x.t = {3.5f, -2.0f, 10.25f};
  return x;
}

TEST(M3Angle, SinCosAtQuarterTurns) {
  struct Case {
    m3_angle a;
    float s, c;
  } cases[] = {{0, 0, 1}, {16384, 1, 0}, {32768, 0, -1}, {49152, -1, 0}};
  // Exact comparison works because octant reduction evaluates sine and cosine at 0 for these
  // angles; the direct version would leave a tiny residue at 32768.
  for (const auto& k : cases) {
    float s, c;
    m3_angle_sincos(k.a, &s, &c);
    EXPECT_EQ(s, k.s) << k.a;  // exact: -0 compares equal to 0
    EXPECT_EQ(c, k.c) << k.a;
  }
}

TEST(M3Angle, SinCosSymmetricAboutFortyFiveDegrees) {
  float s, c;
  m3_angle_sincos(8192, &s, &c);
  EXPECT_EQ(s, c);
  EXPECT_NEAR(s, std::sqrt(0.5), 1e-7);
  float s_up, c_up, s_dn, c_dn;
  // One unit above 45 degrees is mirrored to 8191, the same argument as one unit below, so the
  // exchanged pair must match bit for bit.
  m3_angle_sincos(8192 + 1, &s_up, &c_up);
  m3_angle_sincos(8192 - 1, &s_dn, &c_dn);
  EXPECT_EQ(s_up, c_dn);
  EXPECT_EQ(c_up, s_dn);
  EXPECT_GT(s_up, s_dn);
}

TEST(M3Angle, SinCosMatchesLibraryEverywhere) {
  // The step is odd, so the low bits vary from sample to sample while the loop crosses all eight
  // octants.
  for (unsigned a = 0; a < 65536; a += 97) {
    float s, c, ds, dc;
    m3_angle_sincos(static_cast<m3_angle>(a), &s, &c);
    m3_angle_sincos_direct(static_cast<m3_angle>(a), &ds, &dc);
    const double r = a * 2.0 * kPi / 65536.0;
    ASSERT_NEAR(s, std::sin(r), 2e-7) << a;
    ASSERT_NEAR(c, std::cos(r), 2e-7) << a;
    ASSERT_NEAR(ds, s, 2e-7) << a;
    ASSERT_NEAR(dc, c, 2e-7) << a;
    // Exact, because the single-value functions evaluate the same expression as the direct pair.
    ASSERT_EQ(m3_angle_sin(static_cast<m3_angle>(a)), ds);
    ASSERT_EQ(m3_angle_cos(static_cast<m3_angle>(a)), dc);
  }
}

TEST(M3Angle, RadianConversions) {
  // The float nearest to π lies slightly above it, so truncation lands on 32768 and not 32767. The
  // result is a 32-bit value, so a half turn stays positive.
  EXPECT_EQ(m3_radians_to_angle(static_cast<float>(kPi)), 32768);
  const std::int32_t q = m3_radians_to_angle(static_cast<float>(-kPi / 2));
  // The signed result is -16384; masking to 16 bits gives the same direction as 49152, which is
  // 65536 - 16384.
  EXPECT_EQ(q, -16384);
  EXPECT_EQ(q & 0xFFFF, 49152);
  EXPECT_EQ(m3_radians_to_angle(0.9999f * static_cast<float>(kPi) / 32768.0f), 0);  // truncates
  EXPECT_FLOAT_EQ(m3_angle_to_radians(16384), static_cast<float>(kPi / 2));
  // Far outside any real angle: no overflow, the low bits still wrap.
  EXPECT_EQ(m3_radians_to_angle(static_cast<float>(kPi) * 1e6f) & 0xFFFF,
            static_cast<std::int64_t>(std::trunc(double(static_cast<float>(kPi) * 1e6f) * 32768.0 / kPi)) & 0xFFFF);
  EXPECT_EQ(m3_radians_to_angle(NAN), 0);
}

TEST(M3Matrix, RotationsTurnAxesAsDocumented) {
  // A quarter turn: about x y goes to z, about y z goes to x, about z x goes to y.
  const m3_vector ex = {1, 0, 0}, ey = {0, 1, 0}, ez = {0, 0, 1};
  struct Case {
    // Each row pairs a matrix builder with the vector rotation about the same axis, so a sign
    // error in one of them breaks either the axis check or the comparison at 5000 units.
    m3_matrix* (*make)(m3_matrix*, m3_angle);
    m3_vector* (*rot)(m3_vector*, const m3_vector*, m3_angle);
    m3_vector from, to;
  } cases[] = {{m3_mat_make_rot_x, m3_vec_rotate_x, ey, ez},
               {m3_mat_make_rot_y, m3_vec_rotate_y, ez, ex},
               {m3_mat_make_rot_z, m3_vec_rotate_z, ex, ey}};
  for (const auto& k : cases) {
    m3_matrix m;
    k.make(&m, 16384);
    m3_vector out;
    ExpectVecNear(*m3_mat_mul_vec(&out, &m, &k.from), k.to);
    ExpectVecNear(*k.rot(&out, &k.from, 16384), k.to);
    // The vector rotation equals the matrix for an arbitrary angle.
    const m3_vector p = {0.3f, -1.7f, 2.2f};
    m3_vector a, b;
    k.make(&m, 5000);
    m3_mat_mul_vec(&a, &m, &p);
    k.rot(&b, &p, 5000);
    ExpectVecNear(a, b);
  }
}

TEST(M3Matrix, RotateOnTheRightEqualsProduct) {
  m3_matrix src;
  const m3_angvec base = {700, 9000, 30000};
  m3_mat_from_angles(&src, &base);
  m3_matrix* (*make[3])(m3_matrix*, m3_angle) = {m3_mat_make_rot_x, m3_mat_make_rot_y,
                                                  m3_mat_make_rot_z};
  m3_matrix* (*rotate[3])(m3_matrix*, const m3_matrix*, m3_angle) = {
      m3_mat_rotate_x, m3_mat_rotate_y, m3_mat_rotate_z};
  for (int axis = 0; axis < 3; ++axis) {
    // in_place starts as a copy of src and is then both source and destination, which fails if
    // rot_right overwrites a column it still needs.
    m3_matrix r, expect, got, in_place = src;
    make[axis](&r, 12345);
    m3_mat_mul(&expect, &src, &r);
    rotate[axis](&got, &src, 12345);
    rotate[axis](&in_place, &in_place, 12345);
    ExpectMatNear(got, expect);
    ExpectMatNear(in_place, expect);
  }
  m3_matrix rad, ang;
  m3_mat_rotate_x_radians(&rad, &src, 0.5f);
  // 0.5 radians is 5215.19 units and truncates to 5215, an error of about 0.00002 radians, so the
  // comparison below needs a wider tolerance than the default.
  m3_mat_rotate_x(&ang, &src, static_cast<m3_angle>(m3_radians_to_angle(0.5f)));
  ExpectMatNear(rad, ang, 1e-4f);
}

TEST(M3Matrix, FromAnglesIsZYXAndRoundTrips) {
  const m3_angvec cases[] = {{0, 0, 0}, {100, 200, 300}, {60000, 16000, 1}, {32767, -16000 & 0xFFFF, 40000},
                             {5, 49153, 65535}};
  // Read as signed values the y angles are 0, 200, 16000, -16000 and -16383, all short of a
  // quarter turn. That is the range m3_mat_to_angles can return, so the round trip below can
  // recover the same triple.
  for (const auto& a : cases) {
    SCOPED_TRACE(testing::Message() << a.x << "," << a.y << "," << a.z);
    m3_matrix m, rx, ry, rz, t, expect;
    m3_mat_from_angles(&m, &a);
    m3_mat_make_rot_x(&rx, a.x);
    m3_mat_make_rot_y(&ry, a.y);
    m3_mat_make_rot_z(&rz, a.z);
    m3_mat_mul(&t, &rz, &ry);
    m3_mat_mul(&expect, &t, &rx);
    ExpectMatNear(m, expect);

    m3_matrix ordered;
    m3_mat_from_angles_ordered(&ordered, &a, 6);
    // Tolerance 0, since flags 6 runs the same helper steps in the same order as
    // m3_mat_from_angles.
    ExpectMatNear(ordered, m, 0);

    const m3_vector rad = {m3_angle_to_radians(a.x), m3_angle_to_radians(a.y), m3_angle_to_radians(a.z)};
    m3_matrix fr;
    m3_mat_from_radians(&fr, &rad);
    ExpectMatNear(fr, m);

    m3_angvec back;
    m3_mat_to_angles(&back, &m);
    // The difference is narrowed to signed 16 bits so that it wraps: 0 against 65535 counts as 1
    // unit, not 65535. One unit is allowed because the conversion back truncates.
    EXPECT_LE(std::abs(static_cast<std::int16_t>(back.x - a.x)), 1);
    EXPECT_LE(std::abs(static_cast<std::int16_t>(back.y - a.y)), 1);
    EXPECT_LE(std::abs(static_cast<std::int16_t>(back.z - a.z)), 1);
  }
}

TEST(M3Matrix, OrderedAnglesFollowTheFlags) {
  const m3_angvec a = {1000, 2000, 3000};
  m3_matrix rx, ry, rz, t, expect, got;
  // The three angles differ, so using the wrong angle for an axis changes the product as surely as
  // a wrong order does.
  m3_mat_make_rot_x(&rx, a.x);
  m3_mat_make_rot_y(&ry, a.y);
  m3_mat_make_rot_z(&rz, a.z);
  // x, then y, then z: flags 0 | 1 << 2 | 2 << 4.
  m3_mat_mul(&t, &rx, &ry);
  m3_mat_mul(&expect, &t, &rz);
  // The flags come to 36, read as axis 0, then 1, then 2. This is the reverse of the order in
  // m3_mat_from_angles and gives a different matrix.
  m3_mat_from_angles_ordered(&got, &a, 0 | (1 << 2) | (2 << 4));
  ExpectMatNear(got, expect);
  // y, x, y: the middle step reuses the x angle.
  m3_mat_mul(&t, &ry, &rx);
  m3_mat_mul(&expect, &t, &ry);
  // The flags come to 17; the z angle is never used.
  m3_mat_from_angles_ordered(&got, &a, 1 | (0 << 2) | (1 << 4));
  ExpectMatNear(got, expect);
}

TEST(M3Matrix, ProductsAndTransposes) {
  m3_matrix a, b;
  const m3_angvec aa = {111, 2222, 33333}, bb = {4444, 555, 6666};
  m3_mat_from_angles(&a, &aa);
  m3_mat_from_angles(&b, &bb);
  a.v[1].x += 0.5f;  // not orthonormal, so transposes really differ
  const m3_vector p = {1.5f, -0.25f, 4.0f};

  m3_vector ab_p, a_bp, bp;
  m3_matrix ab;
  m3_mat_mul(&ab, &a, &b);
  m3_mat_mul_vec(&ab_p, &ab, &p);
  m3_mat_mul_vec(&bp, &b, &p);
  m3_mat_mul_vec(&a_bp, &a, &bp);
  // Applying the product must equal applying b first and then a, which fixes the order of the
  // factors.
  ExpectVecNear(ab_p, a_bp);

  m3_matrix in_place = a;
  m3_mat_mul_in_place(&in_place, &b);
  // Exact, because the in-place form runs the same product into a temporary and copies it back.
  ExpectMatNear(in_place, ab, 0);

  // Mᵀ·v by hand.
  m3_vector t;
  m3_mat_tmul_vec(&t, &a, &p);
  ExpectVecNear(t, {m3_vec_dot(&a.v[0], &p), m3_vec_dot(&a.v[1], &p), m3_vec_dot(&a.v[2], &p)});
  m3_vector tp = p;
  m3_mat_tmul_vec_in_place(&tp, &a);
  // The in-place forms must match the two-operand ones exactly; a component overwritten too early
  // would show here.
  ExpectVecNear(tp, t, 0);
  m3_vector mp = p;
  m3_mat_mul_vec_in_place(&mp, &a);
  m3_vector mp2;
  ExpectVecNear(mp, *m3_mat_mul_vec(&mp2, &a, &p), 0);

  // A·Bᵀ applied to p equals A·(Bᵀ·p).
  m3_matrix abt;
  m3_mat_mul_transposed(&abt, &a, &b);
  m3_vector btp, expect, got;
  m3_mat_tmul_vec(&btp, &b, &p);
  m3_mat_mul_vec(&expect, &a, &btp);
  ExpectVecNear(*m3_mat_mul_vec(&got, &abt, &p), expect);

  // Scaling rows scales the components of every column.
  m3_matrix s = a;
  const m3_vector k = {2, 3, -1};
  // The scale acts on the output side: scaling the rows of a and then applying it equals applying
  // a and scaling the result by (2, 3, -1).
  m3_mat_scale_rows(&s, &k);
  m3_vector sp, ap;
  m3_mat_mul_vec(&sp, &s, &p);
  m3_mat_mul_vec(&ap, &a, &p);
  ExpectVecNear(sp, {2 * ap.x, 3 * ap.y, -ap.z});
}

TEST(M3Xform, RigidIdentities) {
  const m3_xform x = RigidSample();
  m3_xform inv;
  // A transform combined with its own inverse must give the identity matrix and a zero
  // translation.
  m3_xform_mul_inverse(&inv, &x, &x);
  m3_xform id;
  m3_xform_identity(&id);
  ExpectMatNear(inv.m, id.m);
  ExpectVecNear(inv.t, id.t);

  const m3_vector p = {-7.0f, 0.125f, 3.0f};
  m3_vector q, back;
  m3_xform_apply(&q, &x, &p);
  // Undoes the previous call by subtracting the translation and then multiplying by the transpose;
  // the other order would not return p.
  m3_xform_apply_inverse(&back, &x, &q);
  ExpectVecNear(back, p);

  // A∘B applied equals A applied to B applied; A∘B⁻¹∘B is A.
  m3_xform b;
  const m3_angvec bb = {40000, 100, 20000};
  m3_mat_from_angles(&b.m, &bb);
  b.t = {1, 2, 3};
  m3_xform ab, ab_inv, again;
  m3_xform_mul(&ab, &x, &b);
  m3_vector via_ab, via_b, via_a;
  m3_xform_apply(&via_ab, &ab, &p);
  m3_xform_apply(&via_b, &b, &p);
  m3_xform_apply(&via_a, &x, &via_b);
  // The tolerance is wider because the intermediate point is rounded to float on one path and not
  // on the other, with translations of up to about ten units.
  ExpectVecNear(via_ab, via_a, 1e-4f);
  m3_xform_mul_inverse(&ab_inv, &x, &b);
  // Multiplying B back on the right must cancel its inverse and leave the original transform.
  m3_xform_mul(&again, &ab_inv, &b);
  ExpectMatNear(again.m, x.m);
  ExpectVecNear(again.t, x.t, 1e-4f);

  m3_xform copy;
  m3_xform_copy(&copy, &x);
  ExpectMatNear(copy.m, x.m, 0);
  ExpectVecNear(copy.t, x.t, 0);
}

TEST(M3Vector, ElementWiseOperationsAllowAliasing) {
  const m3_vector a = {1, -2, 3}, b = {4, 5, -6};
  // d is reset to a before each check, since the calls overwrite it. The inputs are small values
  // that floats hold exactly, so the expected results can be compared with tolerance 0.
  m3_vector d = a;
  ExpectVecNear(*m3_vec_add(&d, &d, &b), {5, 3, -3}, 0);
  d = a;
  ExpectVecNear(*m3_vec_sub_in_place(&d, &b), {-3, -7, 9}, 0);
  d = a;
  // Worked out: 1 + 0.5·4 = 3, -2 + 0.5·5 = 0.5 and 3 + 0.5·(-6) = 0.
  ExpectVecNear(*m3_vec_scale_add_in_place(&d, &b, 0.5f), {3, 0.5f, 0}, 0);
  d = a;
  // Worked out for x: 0.75·1 + 0.25·4 = 1.75, so t is the weight of the second vector.
  ExpectVecNear(*m3_vec_lerp(&d, &d, &b, 0.25f), {1.75f, -0.25f, 0.75f}, 0);
  d = a;
  ExpectVecNear(*m3_vec_min_in_place(&d, &b), {1, -2, -6}, 0);
  d = a;
  ExpectVecNear(*m3_vec_max(&d, &d, &b), {4, 5, 3}, 0);
  d = a;
  ExpectVecNear(*m3_vec_mul_elems_in_place(&d, &b), {4, -10, -18}, 0);
  d = a;
  ExpectVecNear(*m3_vec_divide_in_place(&d, 2), {0.5f, -1, 1.5f}, 0);
  d = a;
  ExpectVecNear(*m3_vec_negate_in_place(&d), {-1, 2, -3}, 0);
  d = a;
  ExpectVecNear(*m3_vec_scale_in_place(&d, -2), {-2, 4, -6}, 0);
  EXPECT_EQ(m3_vec_dot(&a, &b), 4 - 10 - 18);
  EXPECT_EQ(m3_vec_length2(&a), 14);
  // The differences are 3, 7 and -9, whose squares add up to 139, the value the squared distance
  // must return exactly.
  EXPECT_FLOAT_EQ(m3_vec_dist(&a, &b), std::sqrt(9.0f + 49 + 81));
  EXPECT_EQ(m3_vec_dist2(&a, &b), 139);
}

TEST(M3Vector, CrossAndNormalize) {
  const m3_vector x = {2, 0, 0}, y = {0, 3, 0};
  m3_vector c;
  ExpectVecNear(*m3_vec_cross(&c, &x, &y), {0, 0, 6}, 0);
  // The return value is the length before normalizing, 2·3 = 6, while c holds the unit vector.
  EXPECT_EQ(m3_vec_cross_normalized(&c, &x, &y), 6);
  ExpectVecNear(c, {0, 0, 1}, 0);
  const m3_vector x2 = {-5, 0, 0};
  // Only the returned length is checked, because c was scaled by 1/0 and holds no usable
  // direction.
  EXPECT_EQ(m3_vec_cross_normalized(&c, &x, &x2), 0);  // parallel: callers test the length
  m3_vector n = {3, 4, 0};
  EXPECT_EQ(m3_vec_normalize_in_place(&n), 5);
  // Uses the default tolerance, as 0.6 and 0.8 have no exact float form.
  ExpectVecNear(n, {0.6f, 0.8f, 0});
}

}  // namespace
