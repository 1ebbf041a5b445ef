// 3D vector, matrix and angle library.
//
// Single-precision 3-vectors, 3x3 matrices stored as three column vectors,
// rigid transforms (matrix then translation) and 16-bit angles (65536 units
// per turn).  Every routine is a pure function of its arguments: no state,
// no allocation, no failure.  Intermediate values are computed in double and
// rounded once to float when stored.
//
// Aliasing: the element-wise vector operations accept dst == source; the
// cross product, matrix-vector and matrix/transform products do not (use the
// in-place forms, which go through a temporary).
#pragma once

#include <cstdint>

struct m3_vector {
  float x, y, z;
};

// v[0], v[1], v[2] are the columns: M·p = p.x·v[0] + p.y·v[1] + p.z·v[2].
struct m3_matrix {
  m3_vector v[3];
};

// Rigid transform: p -> m·p + t.
struct m3_xform {
  m3_matrix m;
  m3_vector t;
};

using m3_angle = std::uint16_t;  // 65536 units per turn, wraps

struct m3_angvec {
  m3_angle x, y, z;
};

// ---- vectors ----
m3_vector* m3_vec_zero(m3_vector* dst);
m3_vector* m3_vec_copy(m3_vector* dst, const m3_vector* a);
m3_vector* m3_vec_negate(m3_vector* dst, const m3_vector* a);
m3_vector* m3_vec_negate_in_place(m3_vector* a);
m3_vector* m3_vec_add(m3_vector* dst, const m3_vector* a, const m3_vector* b);
m3_vector* m3_vec_add_in_place(m3_vector* a, const m3_vector* b);
m3_vector* m3_vec_sub(m3_vector* dst, const m3_vector* a, const m3_vector* b);
m3_vector* m3_vec_sub_in_place(m3_vector* a, const m3_vector* b);
m3_vector* m3_vec_scale(m3_vector* dst, const m3_vector* a, float s);
m3_vector* m3_vec_scale_in_place(m3_vector* a, float s);
m3_vector* m3_vec_divide_in_place(m3_vector* a, float s);
// dst = a + s·b
m3_vector* m3_vec_scale_add(m3_vector* dst, const m3_vector* a, const m3_vector* b, float s);
m3_vector* m3_vec_scale_add_in_place(m3_vector* a, const m3_vector* b, float s);
// dst = (1 - t)·a + t·b
m3_vector* m3_vec_lerp(m3_vector* dst, const m3_vector* a, const m3_vector* b, float t);
m3_vector* m3_vec_mul_elems_in_place(m3_vector* a, const m3_vector* b);
m3_vector* m3_vec_min(m3_vector* dst, const m3_vector* a, const m3_vector* b);
m3_vector* m3_vec_min_in_place(m3_vector* a, const m3_vector* b);
m3_vector* m3_vec_max(m3_vector* dst, const m3_vector* a, const m3_vector* b);
m3_vector* m3_vec_max_in_place(m3_vector* a, const m3_vector* b);
float m3_vec_dot(const m3_vector* a, const m3_vector* b);
m3_vector* m3_vec_cross(m3_vector* dst, const m3_vector* a, const m3_vector* b);
// dst = (a × b) / |a × b|; returns |a × b| (0 for parallel vectors: test it
// before using dst).
float m3_vec_cross_normalized(m3_vector* dst, const m3_vector* a, const m3_vector* b);
float m3_vec_length(const m3_vector* a);
float m3_vec_length2(const m3_vector* a);
float m3_vec_dist(const m3_vector* a, const m3_vector* b);
float m3_vec_dist2(const m3_vector* a, const m3_vector* b);
// dst = a / |a|; returns |a|.  A zero vector gives non-finite components.
float m3_vec_normalize(m3_vector* dst, const m3_vector* a);
float m3_vec_normalize_in_place(m3_vector* a);
m3_vector* m3_vec_rotate_x(m3_vector* dst, const m3_vector* a, m3_angle angle);
m3_vector* m3_vec_rotate_y(m3_vector* dst, const m3_vector* a, m3_angle angle);
m3_vector* m3_vec_rotate_z(m3_vector* dst, const m3_vector* a, m3_angle angle);

// ---- matrices ----
m3_matrix* m3_mat_identity(m3_matrix* dst);
m3_vector* m3_mat_mul_vec(m3_vector* dst, const m3_matrix* m, const m3_vector* v);
m3_vector* m3_mat_mul_vec_in_place(m3_vector* v, const m3_matrix* m);
// dst = Mᵀ·v: component i is the dot product of column i with v.
m3_vector* m3_mat_tmul_vec(m3_vector* dst, const m3_matrix* m, const m3_vector* v);
m3_vector* m3_mat_tmul_vec_in_place(m3_vector* v, const m3_matrix* m);
m3_matrix* m3_mat_mul(m3_matrix* dst, const m3_matrix* a, const m3_matrix* b);
m3_matrix* m3_mat_mul_in_place(m3_matrix* a, const m3_matrix* b);
// dst = A·Bᵀ
m3_matrix* m3_mat_mul_transposed(m3_matrix* dst, const m3_matrix* a, const m3_matrix* b);
// M = diag(s)·M
m3_matrix* m3_mat_scale_rows(m3_matrix* m, const m3_vector* s);
m3_matrix* m3_mat_make_rot_x(m3_matrix* dst, m3_angle a);
m3_matrix* m3_mat_make_rot_y(m3_matrix* dst, m3_angle a);
m3_matrix* m3_mat_make_rot_z(m3_matrix* dst, m3_angle a);
// dst = src·R(a), rotation in the source's own frame; dst may equal src.
m3_matrix* m3_mat_rotate_x(m3_matrix* dst, const m3_matrix* src, m3_angle a);
m3_matrix* m3_mat_rotate_y(m3_matrix* dst, const m3_matrix* src, m3_angle a);
m3_matrix* m3_mat_rotate_z(m3_matrix* dst, const m3_matrix* src, m3_angle a);
m3_matrix* m3_mat_rotate_x_radians(m3_matrix* dst, const m3_matrix* src, float r);
m3_matrix* m3_mat_rotate_y_radians(m3_matrix* dst, const m3_matrix* src, float r);
// M = Rz(z)·Ry(y)·Rx(x)
m3_matrix* m3_mat_from_angles(m3_matrix* dst, const m3_angvec* a);
m3_matrix* m3_mat_from_radians(m3_matrix* dst, const m3_vector* r);
// Step k (0..2) rotates about axis (flags >> 2k) & 3 (0 x, 1 y, 2 z) by that
// axis's angle; flags 6 (z, y, x) equals m3_mat_from_angles.
m3_matrix* m3_mat_from_angles_ordered(m3_matrix* dst, const m3_angvec* a, int flags);
// Angles of a matrix built as Rz·Ry·Rx.
m3_angvec* m3_mat_to_angles(m3_angvec* dst, const m3_matrix* m);

// ---- rigid transforms ----
m3_xform* m3_xform_identity(m3_xform* dst);
m3_xform* m3_xform_copy(m3_xform* dst, const m3_xform* src);
m3_vector* m3_xform_apply(m3_vector* dst, const m3_xform* x, const m3_vector* p);
// mᵀ·(p - t), assuming m orthonormal.
m3_vector* m3_xform_apply_inverse(m3_vector* dst, const m3_xform* x, const m3_vector* p);
// dst = A∘B
m3_xform* m3_xform_mul(m3_xform* dst, const m3_xform* a, const m3_xform* b);
// dst = A∘B⁻¹ for a rigid B
m3_xform* m3_xform_mul_inverse(m3_xform* dst, const m3_xform* a, const m3_xform* b);

// ---- angles ----
// Sine and cosine with octant reduction.
void m3_angle_sincos(m3_angle a, float* sine, float* cosine);
void m3_angle_sincos_direct(m3_angle a, float* sine, float* cosine);
float m3_angle_sin(m3_angle a);
float m3_angle_cos(m3_angle a);
float m3_angle_to_radians(m3_angle a);
// r·32768/π truncated toward zero; the low 16 bits are the angle.
std::int32_t m3_radians_to_angle(float r);
