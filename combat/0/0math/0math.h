// Vectors, 3x3 matrices and the game's random numbers, all in double precision.
// Every function writes to its first argument unless it returns a scalar.
#pragma once
#include <cstdint>

struct Vec {
  double x, y, z;
};

struct Vec2 {
  double x, y;
};

struct IVec {
  int32_t x, y, z;
};

struct FVec {
  float x, y, z;
};

// Rows are the body axes in world coordinates; M v = (row0 . v, row1 . v, row2 . v).
// `count` is the number of products the matrix went through since it was last
// made orthonormal.
struct Matrix {
  double m[3][3];
  int32_t count;
};

// Products after which MatMultiply re-orthonormalises its result.
constexpr int32_t kMatMaxProducts = 1000;

void VecCopy(Vec& dst, const Vec& src);
void VecZero(Vec& v);
void VecAdd(Vec& out, const Vec& a, const Vec& b);
void VecSub(Vec& out, const Vec& a, const Vec& b);
void VecScale(Vec& v, double s);
void VecNegate(Vec& v);
double VecDot(const Vec& a, const Vec& b);
void VecCross(Vec& out, const Vec& a, const Vec& b);
double VecLength(const Vec& v);
double VecLengthSq(const Vec& v);
double VecDistance(const Vec& a, const Vec& b);
void VecNormalize(Vec& v);
void VecSetLength(Vec& v, double length);
double VecAngle(const Vec& a, const Vec& b);
bool VecIsZero(const Vec& v);
bool VecEqual(const Vec& a, const Vec& b);

void MatRotate(Vec& v, const Matrix& m);     // v = M v
void MatRotateInv(Vec& v, const Matrix& m);  // v = transpose(M) v
double MatRotateZ(const Vec& v, const Matrix& m);
void MatIdentity(Matrix& m);
void MatCopy(Matrix& dst, const Matrix& src);
void MatTranspose(Matrix& dst, const Matrix& src);
void MatMultiply(Matrix& out, const Matrix& a, const Matrix& b);  // out = B A
void MatOrthonormalize(Matrix& m);
void MatRotationX(Matrix& m, double a);
void MatRotationY(Matrix& m, double a);
void MatRotationZ(Matrix& m, double a);
void MatFromAngles(Matrix& m, double a, double b, double c);

void Vec2Copy(Vec2& dst, const Vec2& src);
void Vec2Zero(Vec2& v);
void Vec2Add(Vec2& out, const Vec2& a, const Vec2& b);
void Vec2Scale(Vec2& v, double s);
double Vec2Length(const Vec2& v);
void Vec2Normalize(Vec2& v);

void IVecCopy(IVec& dst, const IVec& src);
void IVecZero(IVec& v);
void IVecSub(IVec& out, const IVec& a, const IVec& b);
void VecToIVec(IVec& out, const Vec& v);
void IVecToVec(Vec& out, const IVec& v);
void FVecToVec(Vec& out, const FVec& v);

double MathSin(double a);
double MathCos(double a);
double MathTan(double a);
double MathSqrt(double x);
double MathAtan2(double y, double x);
double MathAtan(double y);
double MathAcos(double x);
double MathPow(double x, double y);
double MathLog(double x);

// The game's generator: three 32-bit words, results 0..32767.
void RandomSeed(uint32_t seed);
int32_t RandomInt();
double RandomUnit();  // RandomInt / 32767, so 0..1 inclusive
// The same generator kept apart for what only the picture uses (draw
// callbacks): what is drawn follows the camera, and must not shift the
// game's own draws.
int32_t ViewRandomInt();
// Puts both generators back into their program-start state.
void RandomReset();

// The run-time library's rand/srand (x = x * 214013 + 2531011 mod 2^32,
// r = (x >> 16) & 0x7FFF), used wherever the game draws from the run-time's
// generator (camera shake among them) instead of RandomInt. Starts as after
// srand(1).
int32_t CRand();
void CSrand(uint32_t seed);
