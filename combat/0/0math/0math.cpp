/*
 * Does vector and rotation arithmetic on plain structs owned by the caller, and draws
 * pseudo-random numbers from global state. Results are complete before they are stored, so an
 * output may also be one of the inputs. Each matrix carries a count of the products behind it:
 * MatMultiply adds the counts up and has MatOrthonormalize remove the rounding drift once the
 * limit is passed, while the functions that build a rotation start again at 0. The generators are
 * not locked, and their sequences depend on the order of the calls.
 */
#include "0math/0math.h"

#include <cmath>

void VecCopy(Vec& dst, const Vec& src) { dst = src; }
void VecZero(Vec& v) { v = {0.0, 0.0, 0.0}; }

void VecAdd(Vec& out, const Vec& a, const Vec& b) {
  out = {a.x + b.x, a.y + b.y, a.z + b.z};
}

void VecSub(Vec& out, const Vec& a, const Vec& b) {
  out = {a.x - b.x, a.y - b.y, a.z - b.z};
}

void VecScale(Vec& v, double s) {
  v.x *= s;
  v.y *= s;
  v.z *= s;
}

void VecNegate(Vec& v) { v = {-v.x, -v.y, -v.z}; }

double VecDot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void VecCross(Vec& out, const Vec& a, const Vec& b) {
  Vec r = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  out = r;
}

double VecLengthSq(const Vec& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }
double VecLength(const Vec& v) { return std::sqrt(VecLengthSq(v)); }

double VecDistance(const Vec& a, const Vec& b) {
  Vec d;
  VecSub(d, a, b);
  return VecLength(d);
}

void VecNormalize(Vec& v) {
  double len = VecLength(v);
  // Written as a negated test so that a NaN length is caught too. Components so small that their
  // squares underflow to 0 also leave the vector as it was, not at unit length.
  if (!(len > 0.0)) len = 1.0;  // a zero vector stays zero
  VecScale(v, 1.0 / len);
}

// A negative length turns the vector round: (3, 4, 0) with -10 has length 5, is scaled by -2 and
// becomes (-6, -8, 0). A zero vector stays zero whatever length is asked for.
void VecSetLength(Vec& v, double length) {
  if (length == 0.0) {
    VecZero(v);
    return;
  }
  double len = VecLength(v);
  if (!(len > 0.0)) len = 1.0;
  VecScale(v, length / len);
}

// The angle is in radians, 0 to pi. Zero vectors answer 0 because the division below would be 0 /
// 0. Rounding can push the quotient for parallel vectors just beyond 1 or -1, where acos gives
// NaN, so both ends are answered directly.
double VecAngle(const Vec& a, const Vec& b) {
  if (VecIsZero(a) || VecIsZero(b)) return 0.0;
  double c = VecDot(a, b) / (VecLength(a) * VecLength(b));
  if (c >= 1.0) return 0.0;
  if (c <= -1.0) return 3.1415926536;
  return std::acos(c);
}

// An exact comparison without tolerance; -0.0 counts as zero, a tiny remainder does not.
bool VecIsZero(const Vec& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }
bool VecEqual(const Vec& a, const Vec& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

void MatRotate(Vec& v, const Matrix& m) {
  Vec r = {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z,
           m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
           m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
  v = r;
}

// Uses the columns where MatRotate uses the rows. For an orthonormal matrix the transpose is the
// inverse, so this undoes MatRotate.
void MatRotateInv(Vec& v, const Matrix& m) {
  Vec r = {m.m[0][0] * v.x + m.m[1][0] * v.y + m.m[2][0] * v.z,
           m.m[0][1] * v.x + m.m[1][1] * v.y + m.m[2][1] * v.z,
           m.m[0][2] * v.x + m.m[1][2] * v.y + m.m[2][2] * v.z};
  v = r;
}

// Gives just the third component of what MatRotate would produce and leaves v alone.
double MatRotateZ(const Vec& v, const Matrix& m) {
  return m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z;
}

void MatIdentity(Matrix& m) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = i == j ? 1.0 : 0.0;
  m.count = 0;
}

void MatCopy(Matrix& dst, const Matrix& src) { dst = src; }

void MatTranspose(Matrix& dst, const Matrix& src) {
  Matrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i][j] = src.m[j][i];
  // Transposing adds no product, so the accumulated drift and its count carry over.
  r.count = src.count;
  dst = r;
}

// Rotating by the result equals rotating by a first and then by b. Counts of 600 and 399 give 1000
// and are kept; 600 and 400 give 1001, so the result is rebuilt and its count returns to 0.
void MatMultiply(Matrix& out, const Matrix& a, const Matrix& b) {
  Matrix r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.m[i][j] = b.m[i][0] * a.m[0][j] + b.m[i][1] * a.m[1][j] + b.m[i][2] * a.m[2][j];
  // Summed in 64 bits so that a damaged count from a stored record cannot overflow.
  int64_t count = int64_t{a.count} + b.count + 1;
  r.count = count > kMatMaxProducts ? kMatMaxProducts + 1 : static_cast<int32_t>(count);
  out = r;
  if (count > kMatMaxProducts) MatOrthonormalize(out);
}

static Vec Row(const Matrix& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }

static void SetRow(Matrix& m, int i, const Vec& v) {
  m.m[i][0] = v.x;
  m.m[i][1] = v.y;
  m.m[i][2] = v.z;
}

void MatOrthonormalize(Matrix& m) {
  // Row 0 (the X axis) keeps its direction; the other two are rebuilt from it.
  Vec r0 = Row(m, 0), r1, r2 = Row(m, 2);
  // The old row 1 is never read. Row 2 is computed again from the new row 1 because it may have
  // drifted from a right angle to row 0. Rows 0 and 2 must not be zero or parallel, since their
  // cross product would then be zero. Lengths matter only at the end, so normalising comes last.
  VecCross(r1, r2, r0);
  VecCross(r2, r0, r1);
  VecNormalize(r0);
  VecNormalize(r1);
  VecNormalize(r2);
  SetRow(m, 0, r0);
  SetRow(m, 1, r1);
  SetRow(m, 2, r2);
  m.count = 0;
}

// Angles are in radians. With a quarter turn MatRotate takes (0, 1, 0) to (0, 0, -1), and
// MatRotateInv takes it to (0, 0, 1).
void MatRotationX(Matrix& m, double a) {
  double s = std::sin(a), c = std::cos(a);
  SetRow(m, 0, {1.0, 0.0, 0.0});
  SetRow(m, 1, {0.0, c, s});
  SetRow(m, 2, {0.0, -s, c});
  m.count = 0;
}

// With a quarter turn MatRotate takes (1, 0, 0) to (0, 0, 1).
void MatRotationY(Matrix& m, double a) {
  double s = std::sin(a), c = std::cos(a);
  SetRow(m, 0, {c, 0.0, -s});
  SetRow(m, 1, {0.0, 1.0, 0.0});
  SetRow(m, 2, {s, 0.0, c});
  m.count = 0;
}

// With a quarter turn MatRotate takes (1, 0, 0) to (0, -1, 0).
void MatRotationZ(Matrix& m, double a) {
  double s = std::sin(a), c = std::cos(a);
  SetRow(m, 0, {c, s, 0.0});
  SetRow(m, 1, {-s, c, 0.0});
  SetRow(m, 2, {0.0, 0.0, 1.0});
  m.count = 0;
}

// The written-out product of the three single-axis rotations: MatRotate with the result turns by b
// about Y first, then by a about X, then by c about Z. Changing that order changes the matrix
// whenever more than one angle is non-zero.
void MatFromAngles(Matrix& m, double a, double b, double c) {
  double sa = std::sin(a), ca = std::cos(a);
  double sb = std::sin(b), cb = std::cos(b);
  double sc = std::sin(c), cc = std::cos(c);
  SetRow(m, 0, {cc * cb + sc * sb * sa, sc * ca, sa * cb * sc - cc * sb});
  SetRow(m, 1, {sa * cc * sb - cb * sc, cc * ca, sc * sb + cc * cb * sa});
  SetRow(m, 2, {sb * ca, -sa, cb * ca});
  m.count = 0;
}

void Vec2Copy(Vec2& dst, const Vec2& src) { dst = src; }
void Vec2Zero(Vec2& v) { v = {0.0, 0.0}; }
void Vec2Add(Vec2& out, const Vec2& a, const Vec2& b) { out = {a.x + b.x, a.y + b.y}; }

void Vec2Scale(Vec2& v, double s) {
  v.x *= s;
  v.y *= s;
}

double Vec2Length(const Vec2& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

void Vec2Normalize(Vec2& v) {
  double len = Vec2Length(v);
  if (!(len > 0.0)) len = 1.0;
  Vec2Scale(v, 1.0 / len);
}

void IVecCopy(IVec& dst, const IVec& src) { dst = src; }
void IVecZero(IVec& v) { v = {0, 0, 0}; }

void IVecSub(IVec& out, const IVec& a, const IVec& b) {
  // Wrap-around as 32-bit hardware does, without signed overflow.
  out = {static_cast<int32_t>(static_cast<uint32_t>(a.x) - static_cast<uint32_t>(b.x)),
         static_cast<int32_t>(static_cast<uint32_t>(a.y) - static_cast<uint32_t>(b.y)),
         static_cast<int32_t>(static_cast<uint32_t>(a.z) - static_cast<uint32_t>(b.z))};
}

// Truncation toward zero; values outside the 32-bit range (and NaN) would be
// undefined in C++, so they saturate (NaN gives 0).
static int32_t TruncToInt(double d) {
  // NaN must be sorted out first: both range tests below are false for it, and it would reach the
  // cast.
  if (!(d == d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

void VecToIVec(IVec& out, const Vec& v) {
  out = {TruncToInt(v.x), TruncToInt(v.y), TruncToInt(v.z)};
}

void IVecToVec(Vec& out, const IVec& v) { out = {double(v.x), double(v.y), double(v.z)}; }
void FVecToVec(Vec& out, const FVec& v) { out = {double(v.x), double(v.y), double(v.z)}; }

double MathSin(double a) { return std::sin(a); }
double MathCos(double a) { return std::cos(a); }
double MathTan(double a) { return std::tan(a); }
double MathSqrt(double x) { return std::sqrt(x); }
double MathAtan2(double y, double x) { return std::atan2(y, x); }
double MathAtan(double y) { return std::atan2(y, 1.0); }
// The square root is the sine belonging to the cosine x: for 0.5 it is 0.866, giving 1.047. The
// factored form keeps precision near 1 and -1, where 1 - x * x would cancel. Outside -1..1 the
// result is NaN.
double MathAcos(double x) { return std::atan2(std::sqrt((1.0 + x) * (1.0 - x)), x); }
double MathPow(double x, double y) { return std::pow(x, y); }
double MathLog(double x) { return std::log(x); }

namespace {

struct RandomState {
  uint32_t s0, s1, s2;
};

constexpr RandomState kRandomStart = {0x9114FCBEu, 0x188A65C1u, 0xE3DF560Cu};
RandomState g_random = kRandomStart;
// Starts equal to g_random, so both yield the same sequence, but each advances only by its own
// draws.
RandomState g_viewRandom = kRandomStart;
uint32_t g_crand = 1;

// The order of the updates is part of the sequence: s0 and s1 take the old value of their
// neighbour, s2 takes the new s0. Unsigned arithmetic wraps modulo 2^32, and the low 15 bits of s0
// are the result.
int32_t Step(RandomState& r) {
  r.s0 ^= r.s1 + 935918481u;
  r.s1 += r.s2 ^ 0xC397CDA7u;
  r.s2 += r.s0 + 1249849699u;
  return static_cast<int32_t>(r.s0 & 0x7FFFu);
}

}  // namespace

// Only the third word comes from the seed; the other two return to their start values, so equal
// seeds replay equal sequences. The view generator and CRand are untouched.
void RandomSeed(uint32_t seed) { g_random = {0x9114FCBEu, 0x188A65C1u, seed}; }

int32_t RandomInt() { return Step(g_random); }

int32_t ViewRandomInt() { return Step(g_viewRandom); }

double RandomUnit() { return RandomInt() * 0.00003051850947599719; }

void RandomReset() {
  g_random = g_viewRandom = kRandomStart;
  g_crand = 1;
}

// Takes bits 16 to 30 because the low bits of such a generator repeat after short periods. From
// state 1 the next state is 2745024, and the first result is 41.
int32_t CRand() {
  g_crand = g_crand * 214013u + 2531011u;
  return static_cast<int32_t>((g_crand >> 16) & 0x7FFFu);
}

void CSrand(uint32_t seed) { g_crand = seed; }
