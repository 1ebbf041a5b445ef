/*
 * Implements the vector, matrix, rigid transform and 16-bit angle arithmetic on top of a few
 * inline helpers. Products widen to double in dot, mul, tmul and comb and come back to float
 * through f. The angle forms of the rotations take sine and cosine from m3_angle_sincos and pass
 * them to rot_basis, which writes a fresh rotation, or rot_right, which multiplies an existing
 * matrix on its right; the radian forms compute their own pair and join the same two helpers.
 * Transforms then reuse the matrix products for their rotation part. No state is kept between
 * calls, but some products write dst piece by piece, so overlap between dst and a source matters.
 */
#include "m3d/m3.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Marks the places where a double result is narrowed to float; an extra call inside an expression
// would add a rounding step.
inline float f(double v) { return static_cast<float>(v); }

// The product of two floats fits a double exactly, so rounding enters with the additions alone.
inline double dot(const m3_vector& a, const m3_vector& b) {
  return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

// M·v with one rounding per component.
inline m3_vector mul(const m3_matrix& m, const m3_vector& v) {
  // The result is complete before it is returned, which lets m3_mat_mul_vec_in_place assign it
  // over its own operand.
  const m3_vector* c = m.v;
  return {f(double(c[0].x) * v.x + double(c[1].x) * v.y + double(c[2].x) * v.z),
          f(double(c[0].y) * v.x + double(c[1].y) * v.y + double(c[2].y) * v.z),
          f(double(c[0].z) * v.x + double(c[1].z) * v.y + double(c[2].z) * v.z)};
}

// For an orthonormal matrix the transpose is the inverse, so this undoes mul; for other matrices
// it does not.
inline m3_vector tmul(const m3_matrix& m, const m3_vector& v) {
  return {f(dot(m.v[0], v)), f(dot(m.v[1], v)), f(dot(m.v[2], v))};
}

// c·a + s·b, rounded once.
inline m3_vector comb(double c, const m3_vector& a, double s, const m3_vector& b) {
  return {f(c * a.x + s * b.x), f(c * a.y + s * b.y), f(c * a.z + s * b.z)};
}

// Column i is where axis i ends up after the turn. With axis 0 and a quarter turn (c = 0, s = 1)
// column 1 becomes (0, 0, 1), so y goes to z. Values other than 0 and 1 are taken as z.
inline void rot_basis(int axis, double c, double s, m3_matrix* dst) {
  switch (axis) {
    case 0:
      dst->v[0] = {1, 0, 0};
      dst->v[1] = {0, f(c), f(s)};
      dst->v[2] = {0, f(-s), f(c)};
      break;
    case 1:
      dst->v[0] = {f(c), 0, f(-s)};
      dst->v[1] = {0, 1, 0};
      dst->v[2] = {f(s), 0, f(c)};
      break;
    default:
      dst->v[0] = {f(c), f(s), 0};
      dst->v[1] = {f(-s), f(c), 0};
      dst->v[2] = {0, 0, 1};
      break;
  }
}

// dst = src·R(axis); computed into locals first so dst may equal src.
inline void rot_right(int axis, double c, double s, m3_matrix* dst, const m3_matrix* src) {
  const m3_vector a = src->v[0], b = src->v[1], d = src->v[2];
  switch (axis) {
    case 0:
      dst->v[0] = a;
      // Column 1 of the x rotation is (0, c, s), so the product's column 1 is c·b + s·d; the other
      // cases follow from the columns in rot_basis in the same way. The column along the turning
      // axis is carried over without rounding.
      dst->v[1] = comb(c, b, s, d);
      dst->v[2] = comb(-s, b, c, d);
      break;
    case 1:
      dst->v[0] = comb(c, a, -s, d);
      dst->v[1] = b;
      dst->v[2] = comb(c, d, s, a);
      break;
    default:
      dst->v[0] = comb(c, a, s, b);
      dst->v[1] = comb(c, b, -s, a);
      dst->v[2] = d;
      break;
  }
}

// Truncates toward zero.  Values beyond the 32-bit range (never a real angle)
// are reduced modulo 2^32 instead of overflowing the conversion, so the low
// 16 bits still name the angle; NaN gives 0.
inline std::int32_t to_angle_units(double r) {
  // For example 0.5 radians gives 5215.19 and becomes 5215, while -0.5 becomes -5215.
  const double v = std::trunc(r * 32768.0 / kPi);
  // A NaN fails both comparisons and so reaches the isfinite test below, where infinities also end
  // as 0.
  if (v >= -2147483648.0 && v < 2147483648.0) return static_cast<std::int32_t>(v);
  if (!std::isfinite(v)) return 0;
  // fmod keeps the sign of v and leaves a magnitude under 2^32, which fits the 64-bit integer; the
  // mask then wraps negatives. For example -4294967301 leaves -5, which is 0xFFFFFFFB and returns
  // as -5.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(
      static_cast<std::int64_t>(std::fmod(v, 4294967296.0)) & 0xFFFFFFFF));
}

}  // namespace

// ---- vectors ----

m3_vector* m3_vec_zero(m3_vector* dst) {
  *dst = {0, 0, 0};
  return dst;
}
m3_vector* m3_vec_copy(m3_vector* dst, const m3_vector* a) {
  *dst = *a;
  return dst;
}
// The braced value is complete before it is assigned, so dst may be the source. The other
// element-wise operations rely on the same thing, and their in-place forms simply pass a twice.
m3_vector* m3_vec_negate(m3_vector* dst, const m3_vector* a) {
  *dst = {-a->x, -a->y, -a->z};
  return dst;
}
m3_vector* m3_vec_negate_in_place(m3_vector* a) { return m3_vec_negate(a, a); }
m3_vector* m3_vec_add(m3_vector* dst, const m3_vector* a, const m3_vector* b) {
  *dst = {a->x + b->x, a->y + b->y, a->z + b->z};
  return dst;
}
m3_vector* m3_vec_add_in_place(m3_vector* a, const m3_vector* b) { return m3_vec_add(a, a, b); }
m3_vector* m3_vec_sub(m3_vector* dst, const m3_vector* a, const m3_vector* b) {
  *dst = {a->x - b->x, a->y - b->y, a->z - b->z};
  return dst;
}
m3_vector* m3_vec_sub_in_place(m3_vector* a, const m3_vector* b) { return m3_vec_sub(a, a, b); }
m3_vector* m3_vec_scale(m3_vector* dst, const m3_vector* a, float s) {
  *dst = {a->x * s, a->y * s, a->z * s};
  return dst;
}
m3_vector* m3_vec_scale_in_place(m3_vector* a, float s) { return m3_vec_scale(a, a, s); }
// Divides each component directly instead of multiplying by a rounded reciprocal. There is no test
// for s == 0, which yields infinities or NaN.
m3_vector* m3_vec_divide_in_place(m3_vector* a, float s) {
  *a = {a->x / s, a->y / s, a->z / s};
  return a;
}
m3_vector* m3_vec_scale_add(m3_vector* dst, const m3_vector* a, const m3_vector* b, float s) {
  *dst = {f(a->x + double(s) * b->x), f(a->y + double(s) * b->y), f(a->z + double(s) * b->z)};
  return dst;
}
m3_vector* m3_vec_scale_add_in_place(m3_vector* a, const m3_vector* b, float s) {
  return m3_vec_scale_add(a, a, b, s);
}
// t is not clamped, so values outside 0..1 extrapolate. With finite inputs the two-weight form
// returns a exactly at t = 0 and b exactly at t = 1.
m3_vector* m3_vec_lerp(m3_vector* dst, const m3_vector* a, const m3_vector* b, float t) {
  const double u = 1.0 - double(t);
  *dst = {f(u * a->x + double(t) * b->x), f(u * a->y + double(t) * b->y),
          f(u * a->z + double(t) * b->z)};
  return dst;
}
m3_vector* m3_vec_mul_elems_in_place(m3_vector* a, const m3_vector* b) {
  *a = {a->x * b->x, a->y * b->y, a->z * b->z};
  return a;
}
// When a comparison is false the component comes from b, so a NaN on either side selects b's
// value. m3_vec_max behaves the same way.
m3_vector* m3_vec_min(m3_vector* dst, const m3_vector* a, const m3_vector* b) {
  *dst = {a->x < b->x ? a->x : b->x, a->y < b->y ? a->y : b->y, a->z < b->z ? a->z : b->z};
  return dst;
}
m3_vector* m3_vec_min_in_place(m3_vector* a, const m3_vector* b) { return m3_vec_min(a, a, b); }
m3_vector* m3_vec_max(m3_vector* dst, const m3_vector* a, const m3_vector* b) {
  *dst = {a->x > b->x ? a->x : b->x, a->y > b->y ? a->y : b->y, a->z > b->z ? a->z : b->z};
  return dst;
}
m3_vector* m3_vec_max_in_place(m3_vector* a, const m3_vector* b) { return m3_vec_max(a, a, b); }
float m3_vec_dot(const m3_vector* a, const m3_vector* b) { return f(dot(*a, *b)); }
m3_vector* m3_vec_cross(m3_vector* dst, const m3_vector* a, const m3_vector* b) {
  // dst->x is stored before the y and z lines read a->x and b->x, so dst must be neither operand.
  // m3_vec_cross_normalized finishes its three components in locals first.
  dst->x = f(double(a->y) * b->z - double(a->z) * b->y);
  dst->y = f(double(a->z) * b->x - double(a->x) * b->z);
  dst->z = f(double(a->x) * b->y - double(a->y) * b->x);
  return dst;
}
float m3_vec_cross_normalized(m3_vector* dst, const m3_vector* a, const m3_vector* b) {
  const double x = double(a->y) * b->z - double(a->z) * b->y;
  const double y = double(a->z) * b->x - double(a->x) * b->z;
  const double z = double(a->x) * b->y - double(a->y) * b->x;
  // For (2,0,0) and (0,3,0) the raw product is (0,0,6), so len is 6 and dst becomes (0,0,1).
  const double len = std::sqrt(x * x + y * y + z * z);
  const double inv = 1.0 / len;  // parallel inputs: len 0, dst unusable
  *dst = {f(x * inv), f(y * inv), f(z * inv)};
  return f(len);
}
float m3_vec_length(const m3_vector* a) { return f(std::sqrt(dot(*a, *a))); }
// The squared length can leave the float range while m3_vec_length still fits, because that one
// takes the root in double before narrowing. This happens from components of about 1.8e19.
float m3_vec_length2(const m3_vector* a) { return f(dot(*a, *a)); }
float m3_vec_dist2(const m3_vector* a, const m3_vector* b) {
  const m3_vector d = {b->x - a->x, b->y - a->y, b->z - a->z};  // rounded to float first
  return f(dot(d, d));
}
float m3_vec_dist(const m3_vector* a, const m3_vector* b) {
  // Uses the same float-rounded difference as m3_vec_dist2, so both measure the same vector.
  const m3_vector d = {b->x - a->x, b->y - a->y, b->z - a->z};
  return f(std::sqrt(dot(d, d)));
}
float m3_vec_normalize(m3_vector* dst, const m3_vector* a) {
  // The length is fixed before dst is written, so normalizing in place works: (3,4,0) returns 5
  // and leaves (0.6, 0.8, 0).
  const double len = std::sqrt(dot(*a, *a));
  const double inv = 1.0 / len;
  *dst = {f(a->x * inv), f(a->y * inv), f(a->z * inv)};
  return f(len);
}
float m3_vec_normalize_in_place(m3_vector* a) { return m3_vec_normalize(a, a); }

// A positive angle turns y toward z: 16384 units give s = 1 and c = 0, taking (0,1,0) to (0,0,1).
// The x component passes through unchanged.
m3_vector* m3_vec_rotate_x(m3_vector* dst, const m3_vector* a, m3_angle angle) {
  float s, c;
  m3_angle_sincos(angle, &s, &c);
  const m3_vector v = *a;
  *dst = {v.x, f(double(c) * v.y - double(s) * v.z), f(double(s) * v.y + double(c) * v.z)};
  return dst;
}
// A positive angle turns z toward x, which is why the sine signs look swapped compared with the x
// and z versions.
m3_vector* m3_vec_rotate_y(m3_vector* dst, const m3_vector* a, m3_angle angle) {
  float s, c;
  m3_angle_sincos(angle, &s, &c);
  const m3_vector v = *a;
  *dst = {f(double(c) * v.x + double(s) * v.z), v.y, f(double(c) * v.z - double(s) * v.x)};
  return dst;
}
// A positive angle turns x toward y.
m3_vector* m3_vec_rotate_z(m3_vector* dst, const m3_vector* a, m3_angle angle) {
  float s, c;
  m3_angle_sincos(angle, &s, &c);
  const m3_vector v = *a;
  *dst = {f(double(c) * v.x - double(s) * v.y), f(double(s) * v.x + double(c) * v.y), v.z};
  return dst;
}

// ---- matrices ----

m3_matrix* m3_mat_identity(m3_matrix* dst) {
  dst->v[0] = {1, 0, 0};
  dst->v[1] = {0, 1, 0};
  dst->v[2] = {0, 0, 1};
  return dst;
}
m3_vector* m3_mat_mul_vec(m3_vector* dst, const m3_matrix* m, const m3_vector* v) {
  *dst = mul(*m, *v);
  return dst;
}
m3_vector* m3_mat_mul_vec_in_place(m3_vector* v, const m3_matrix* m) {
  *v = mul(*m, *v);
  return v;
}
m3_vector* m3_mat_tmul_vec(m3_vector* dst, const m3_matrix* m, const m3_vector* v) {
  *dst = tmul(*m, *v);
  return dst;
}
m3_vector* m3_mat_tmul_vec_in_place(m3_vector* v, const m3_matrix* m) {
  *v = tmul(*m, *v);
  return v;
}
m3_matrix* m3_mat_mul(m3_matrix* dst, const m3_matrix* a, const m3_matrix* b) {
  // Column i of A·B is A applied to column i of B. With dst == a the first stored column would
  // already corrupt the matrix used for the next one, hence the temporary in m3_mat_mul_in_place.
  for (int i = 0; i < 3; ++i) dst->v[i] = mul(*a, b->v[i]);
  return dst;
}
m3_matrix* m3_mat_mul_in_place(m3_matrix* a, const m3_matrix* b) {
  m3_matrix t;
  m3_mat_mul(&t, a, b);
  *a = t;
  return a;
}
m3_matrix* m3_mat_mul_transposed(m3_matrix* dst, const m3_matrix* a, const m3_matrix* b) {
  // Column j of Bᵀ is row j of B: (b0[j], b1[j], b2[j]).
  for (int j = 0; j < 3; ++j) {
    // Using j as an offset from x relies on m3_vector holding x, y, z in that order without gaps;
    // j = 1 collects the three y components.
    const m3_vector r = {(&b->v[0].x)[j], (&b->v[1].x)[j], (&b->v[2].x)[j]};
    dst->v[j] = mul(*a, r);
  }
  return dst;
}
m3_matrix* m3_mat_scale_rows(m3_matrix* m, const m3_vector* s) {
  // Multiplying each column by s element by element scales row 0 by s.x, row 1 by s.y and row 2 by
  // s.z, so the scale acts after the matrix on a transformed vector.
  for (auto& c : m->v) m3_vec_mul_elems_in_place(&c, s);
  return m;
}
m3_matrix* m3_mat_make_rot_x(m3_matrix* dst, m3_angle a) {
  float s, c;
  m3_angle_sincos(a, &s, &c);
  rot_basis(0, c, s, dst);
  return dst;
}
m3_matrix* m3_mat_make_rot_y(m3_matrix* dst, m3_angle a) {
  float s, c;
  m3_angle_sincos(a, &s, &c);
  rot_basis(1, c, s, dst);
  return dst;
}
m3_matrix* m3_mat_make_rot_z(m3_matrix* dst, m3_angle a) {
  float s, c;
  m3_angle_sincos(a, &s, &c);
  rot_basis(2, c, s, dst);
  return dst;
}
m3_matrix* m3_mat_rotate_x(m3_matrix* dst, const m3_matrix* src, m3_angle a) {
  float s, c;
  m3_angle_sincos(a, &s, &c);
  rot_right(0, c, s, dst, src);
  return dst;
}
m3_matrix* m3_mat_rotate_y(m3_matrix* dst, const m3_matrix* src, m3_angle a) {
  float s, c;
  m3_angle_sincos(a, &s, &c);
  rot_right(1, c, s, dst, src);
  return dst;
}
m3_matrix* m3_mat_rotate_z(m3_matrix* dst, const m3_matrix* src, m3_angle a) {
  float s, c;
  m3_angle_sincos(a, &s, &c);
  rot_right(2, c, s, dst, src);
  return dst;
}
m3_matrix* m3_mat_rotate_x_radians(m3_matrix* dst, const m3_matrix* src, float r) {
  // Sine and cosine are narrowed to float so that rot_right receives the same precision as from
  // m3_angle_sincos.
  rot_right(0, f(std::cos(double(r))), f(std::sin(double(r))), dst, src);
  return dst;
}
m3_matrix* m3_mat_rotate_y_radians(m3_matrix* dst, const m3_matrix* src, float r) {
  rot_right(1, f(std::cos(double(r))), f(std::sin(double(r))), dst, src);
  return dst;
}
m3_matrix* m3_mat_from_angles(m3_matrix* dst, const m3_angvec* a) {
  const m3_angvec ang = *a;
  // Each later factor goes on the right, so building z, y, x gives Rz·Ry·Rx, and a vector
  // multiplied by the result is turned about x first. Changing the order of these calls changes
  // the matrix.
  m3_mat_make_rot_z(dst, ang.z);
  m3_mat_rotate_y(dst, dst, ang.y);
  return m3_mat_rotate_x(dst, dst, ang.x);
}
m3_matrix* m3_mat_from_radians(m3_matrix* dst, const m3_vector* r) {
  const m3_vector ang = *r;
  rot_basis(2, f(std::cos(double(ang.z))), f(std::sin(double(ang.z))), dst);
  m3_mat_rotate_y_radians(dst, dst, ang.y);
  return m3_mat_rotate_x_radians(dst, dst, ang.x);
}
m3_matrix* m3_mat_from_angles_ordered(m3_matrix* dst, const m3_angvec* a, int flags) {
  const m3_angle by_axis[3] = {a->x, a->y, a->z};
  for (int k = 0; k < 3; ++k) {
    // Two bits are consumed per step, lowest first: flags 6 is binary 00 01 10, giving axes 2, 1,
    // 0. An axis may repeat, and then its angle is used again.
    int axis = (flags >> (2 * k)) & 3;
    if (axis > 2) axis = 2;  // 3 is not an axis; treat it as z rather than read past the triple
    float s, c;
    m3_angle_sincos(by_axis[axis], &s, &c);
    // The first step writes dst outright because its old contents must not take part; later steps
    // multiply it in place.
    if (k == 0)
      rot_basis(axis, c, s, dst);
    else
      rot_right(axis, c, s, dst, dst);
  }
  return dst;
}
m3_angvec* m3_mat_to_angles(m3_angvec* dst, const m3_matrix* m) {
  // In Rz·Ry·Rx column 0 is (cos z·cos y, sin z·cos y, -sin y), and the z entries of columns 1 and
  // 2 are sin x·cos y and cos x·cos y. The common factor cos y cancels inside atan2 as long as it
  // is positive.
  const double v = -double(m->v[0].z);
  // The square root is never negative, so y comes back within a quarter turn of zero. A matrix
  // built with a larger y yields a different triple of angles.
  const double y = std::atan2(v, std::sqrt(1.0 - v * v));
  const double z = std::atan2(double(m->v[0].y), double(m->v[0].x));
  const double x = std::atan2(double(m->v[1].z), double(m->v[2].z));
  // Narrowing keeps the low 16 bits, so -16384 becomes 49152. Truncation toward zero can leave an
  // angle one unit off the one the matrix was built from.
  dst->x = static_cast<m3_angle>(to_angle_units(x));
  dst->y = static_cast<m3_angle>(to_angle_units(y));
  dst->z = static_cast<m3_angle>(to_angle_units(z));
  return dst;
}

// ---- rigid transforms ----

m3_xform* m3_xform_identity(m3_xform* dst) {
  m3_mat_identity(&dst->m);
  dst->t = {0, 0, 0};
  return dst;
}
m3_xform* m3_xform_copy(m3_xform* dst, const m3_xform* src) {
  *dst = *src;
  return dst;
}
// The translation joins the sum in double, so rotation and offset together are narrowed once per
// component.
m3_vector* m3_xform_apply(m3_vector* dst, const m3_xform* x, const m3_vector* p) {
  const m3_matrix& m = x->m;
  const m3_vector v = *p;
  *dst = {f(double(m.v[0].x) * v.x + double(m.v[1].x) * v.y + double(m.v[2].x) * v.z + x->t.x),
          f(double(m.v[0].y) * v.x + double(m.v[1].y) * v.y + double(m.v[2].y) * v.z + x->t.y),
          f(double(m.v[0].z) * v.x + double(m.v[1].z) * v.y + double(m.v[2].z) * v.z + x->t.z)};
  return dst;
}
m3_vector* m3_xform_apply_inverse(m3_vector* dst, const m3_xform* x, const m3_vector* p) {
  // The offset is removed in double before the dot products with the columns; narrowing the
  // difference first would lose digits when p and t are large and close together.
  const double dx = double(p->x) - x->t.x, dy = double(p->y) - x->t.y, dz = double(p->z) - x->t.z;
  const m3_vector* c = x->m.v;
  const m3_vector r = {f(c[0].x * dx + c[0].y * dy + c[0].z * dz),
                       f(c[1].x * dx + c[1].y * dy + c[1].z * dz),
                       f(c[2].x * dx + c[2].y * dy + c[2].z * dz)};
  *dst = r;
  return dst;
}
m3_xform* m3_xform_mul(m3_xform* dst, const m3_xform* a, const m3_xform* b) {
  // A(B(p)) is A.m·B.m·p + A(B.t), so the new translation is A applied to B's. The matrix is
  // stored first, and with dst == a the second call would read it instead of A's.
  m3_mat_mul(&dst->m, &a->m, &b->m);
  m3_xform_apply(&dst->t, a, &b->t);
  return dst;
}
m3_xform* m3_xform_mul_inverse(m3_xform* dst, const m3_xform* a, const m3_xform* b) {
  m3_mat_mul_transposed(&dst->m, &a->m, &b->m);
  // Since B⁻¹(p) is B.mᵀ·(p - B.t), the translation is A.t minus the new matrix applied to B.t.
  // This reads dst->m and must follow the product above.
  const m3_vector mt = mul(dst->m, b->t);
  dst->t = {a->t.x - mt.x, a->t.y - mt.y, a->t.z - mt.z};
  return dst;
}

// ---- angles ----

void m3_angle_sincos(m3_angle a, float* sine, float* cosine) {
  // Octant flags: bit 0 sine/cosine not exchanged, bit 1 negate sine,
  // bit 2 negate cosine.
  static constexpr std::uint8_t kOctant[8] = {1, 0, 4, 5, 7, 6, 2, 3};
  // The top three bits pick one of eight 45-degree sectors and the low 13 bits give the position
  // within it.
  const unsigned octant = a >> 13;
  unsigned b = a & 0x1FFFu;
  // Odd sectors are measured back from their far end, so b stays in 0..8192 and the sine argument
  // within 45 degrees. Thus 8193 and 8191 both evaluate at 8191, with sine and cosine exchanged.
  if (octant & 1) b = 8192 - b;
  const float x = f(b * (2.0 * kPi / 65536.0));
  const double sx = std::sin(double(x)), cx = std::cos(double(x));
  const unsigned fl = kOctant[octant];
  // For a = 16384 the octant is 2, b is 0 and the flags are 4: sine takes cos 0 = 1 and cosine
  // takes sin 0 = 0, negated to -0. Quarter turns are therefore exact.
  float s = f((fl & 1) ? sx : cx);
  float c = f((fl & 1) ? cx : sx);
  if (fl & 2) s = -s;
  if (fl & 4) c = -c;
  *sine = s;
  *cosine = c;
}
void m3_angle_sincos_direct(m3_angle a, float* sine, float* cosine) {
  // Without the reduction quarter turns are not exact: 32768 gives a sine near 1.2e-16 instead of
  // 0.
  const double x = a * (2.0 * kPi / 65536.0);
  *sine = f(std::sin(x));
  *cosine = f(std::cos(x));
}
float m3_angle_sin(m3_angle a) { return f(std::sin(a * (2.0 * kPi / 65536.0))); }
float m3_angle_cos(m3_angle a) { return f(std::cos(a * (2.0 * kPi / 65536.0))); }
// The angle is unsigned, so the result lies from 0 up to just under 2π and is never negative;
// 49152 gives 3π/2, not -π/2.
float m3_angle_to_radians(m3_angle a) { return f(a * kPi * (1.0 / 32768.0)); }
std::int32_t m3_radians_to_angle(float r) { return to_angle_units(double(r)); }
