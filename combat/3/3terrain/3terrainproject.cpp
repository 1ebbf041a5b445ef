// Vertex projection: one vertex at a time (the area's corners, tests) and the
// new vertices of a level eight at a time. Both give the same words: the
// batch does the same double operations in the same order, in lanes, with
// every branch turned into a choice between values.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "3terrain/3terrain.h"
#include "3terrain/3terrainround.h"

namespace {

// Narrows a 64-bit value to 32 bits by clamping, so a sum past the range stops at INT32_MIN or
// INT32_MAX instead of wrapping to the other sign.
int32_t Sat(int64_t q) { return int32_t(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX)); }

// Octagonal distances of a camera-relative position, saturated: horizontal m
// and overall d.
void Octagon(int32_t x, int32_t y, int32_t z, int32_t& m32, int32_t& d32) {
  // Widening comes first because the magnitude of INT32_MIN, 2^31, does not fit in 32 bits.
  const int64_t ax = std::llabs(x), ay = std::llabs(y), az = std::llabs(z);
  // The larger part plus half the smaller stands in for a square root. For (300, -400, 100), m is
  // 400 + 150 = 550 and d is 550 + 50 = 600. The unsaturated m goes into d; both are clamped only
  // at the end.
  const int64_t m = std::max(ax, ay) + std::min(ax, ay) / 2;
  const int64_t d = std::max(m, az) + std::min(m, az) / 2;
  m32 = Sat(m), d32 = Sat(d);
}

}  // namespace

// Fills one vertex from a camera-relative position: fog first, then the rotation into view space,
// the screen position, the detail, and the clip bits with their guard distances. ProjectBatch must
// give the same words, so a change to the arithmetic or its order here has to be repeated in
// ProjectLanes and ProjectFour.
void TerrainVertexProject(int32_t x, int32_t y, int32_t z, TerrainVertex& v) {
  const TerrainView& view = Terrain.view;
  // The position is kept in the vertex because ProjectBatch takes its input from these three
  // fields of the pool.
  v.x = x, v.y = y, v.z = z;
  // Night vision replaces the haze outright with a constant level, which lies above the 991 that
  // the haze lanes cap at.
  if (view.nightVision) {
    v.fog = 0x3FF;
  } else {
    int32_t m, d;
    Octagon(x, y, z, m, d);
    // Both heights are negated: eye is -cameraZ and point is -(cameraZ + z). The work is in 64
    // bits because negating INT32_MIN, or subtracting z, can leave the 32-bit range; Sat brings
    // the results back.
    const int64_t eye = -int64_t(view.cameraZ), point = eye - z;
    // A haze band takes precedence over the fogAmount callback, and with neither the level is 0.
    // ProjectBatch keeps the same precedence.
    v.fog = Terrain.haze        ? HazeLevelOf(*Terrain.haze, Sat(point), Sat(eye), d, m)
            : Terrain.fogAmount ? Terrain.fogAmount(Sat(point), Sat(eye), d, m)
                                : 0;
  }
  const float* r = view.rotation;
  // The factors are widened to double before multiplying, which is exact for both floats and
  // 32-bit integers. The sum runs from left to right, and another grouping could change the last
  // bit and part this from the batch.
  const double vx = double(r[0]) * x + double(r[1]) * y + double(r[2]) * z;
  const double vy = double(r[3]) * x + double(r[4]) * y + double(r[5]) * z;
  const double depth = double(r[6]) * x + double(r[7]) * y + double(r[8]) * z;
  v.depth = TerrainRoundSat(depth);
  double inverse;
  int32_t sx = -1, sy = -1;
  if (depth <= 0) {
    // At or behind the eye this still gives a finite positive value, without dividing by zero:
    // depth 0 gives 0.5 and depth -2 gives 0.25. The detail below needs it, while sx and sy stay
    // -1, which the window tests count as outside.
    inverse = -1.0 / (depth - 2.0);
  } else {
    inverse = 1.0 / depth;
    // Screen positions are in 1/32 of a pixel. The offset is rounded before the centre is added
    // and the sum is rounded again: with centreX 319 and an offset of 10.4 the result is 10208 +
    // 10 = 10218. Both roundings belong to the result the batch must match.
    sx = TerrainRoundSat(double(view.centreX) * 32 + TerrainRoundSat(double(view.scaleX) * vx * 32 * inverse));
    // The sign of vy is flipped because screen y grows downwards, so a positive vy lies towards
    // the top edge.
    sy = TerrainRoundSat(double(view.centreY) * 32 + TerrainRoundSat(-vy * double(view.scaleY) * 32 * inverse));
  }
  const int32_t detail = std::max(1, TerrainRoundSat(inverse * double(Terrain.factor)));
  // The cap joins the shifted values without a jump, since 0x800000 << 7 is exactly 0x40000000. It
  // also keeps the shift from overflowing the signed word.
  v.detail = detail >= 0x800000 ? 0x40000000 : detail << 7;
  uint32_t clip = 0;
  v.guardX = v.guardY = 0;
  // The unsigned comparison tests both edges at once, because a negative sx becomes a huge number.
  // For a width of 640 the limit is 20480: 20479 is inside, while 20480 and -1 are outside.
  if (uint32_t(sx) >= uint32_t(view.width * 32)) {
    if (vx > 0) {
      clip |= kTerrainClipRight;
      // The guard is how far the vertex lies beyond the side plane in view units, not pixels. With
      // tanX 1 and depth 100, a vx of 120 gives 20, and on the left side a vx of -120 gives 20 as
      // well.
      v.guardX = TerrainRoundSat(vx - double(view.tanX) * depth);
    } else {
      clip |= kTerrainClipLeft;
      v.guardX = TerrainRoundSat(-double(view.tanX) * depth - vx);
    }
  }
  if (uint32_t(sy) >= uint32_t(view.height * 32)) {
    if (vy > 0) {
      clip |= kTerrainClipTop;
      v.guardY = TerrainRoundSat(vy - double(view.tanY) * depth);
    } else {
      clip |= kTerrainClipBottom;
      v.guardY = TerrainRoundSat(-double(view.tanY) * depth - vy);
    }
  }
  if (depth <= 4.0) {
    // The near bit is added to any side bits already set. screenX and screenY are not written on
    // this path and keep what they held, so they may be read only when projected is true. For
    // depths above 0 the nearDistance is negative: depth 3 gives -3.
    clip |= kTerrainClipNear;
    v.nearDistance = TerrainRoundSat(-depth);
    v.projected = false;
    v.farOff = false;
  } else {
    v.projected = true;
    v.screenX = sx;
    v.screenY = sy;
    v.nearDistance = 0;
    // Far off the window is not behind the eye: corners far off on opposite
    // sides share no side, and a quad between them covers the window, so this
    // mark stays out of the clip code that rejects quads.
    v.farOff = std::abs(int64_t(sx)) >= 0x7FFE0 || std::abs(int64_t(sy)) >= 0x7FFE0;
  }
  v.clip = clip;
}

// ---- eight at a time ---------------------------------------------------------

namespace {

// The AVX2 code handles a batch as two halves at offsets 0 and 4, so this count cannot change
// without changing ProjectLanesAvx2 and HazeLanesAvx2.
constexpr int kLanes = 8;

// TerrainRoundSat as a choice of values, so that a loop of it vectorises.
inline __attribute__((always_inline)) int32_t RoundLane(double v) {
  // Halves go away from zero: 2.5 becomes 3.0 and -2.5 becomes -3.0 before truncation. Out of
  // range, the sum is computed all the same and then dropped by the next choice.
  const double half = v + (v >= 0 ? 0.5 : -0.5);
  double c = v >= 2147483646.5 ? 2147483647.0 : v <= -2147483647.5 ? -2147483648.0 : half;
  // NaN is replaced before the conversion, because converting NaN to an integer is undefined. By
  // now c is within int32 in every case.
  c = v == v ? c : 0.0;
  return int32_t(c);
}

// |v| in 32 bits without a branch (that of -2^31 is 2^31).
inline __attribute__((always_inline)) uint32_t Magnitude(int32_t v) {
  // The shift gives all ones for a negative value and zero otherwise. For -5 the exclusive or
  // gives 4, and subtracting the all-ones word adds 1, which makes 5.
  const uint32_t sign = uint32_t(v >> 31);
  return (uint32_t(v) ^ sign) - sign;
}

// One array per field, so that a lane loop works on neighbouring words. x, y and z are inputs and
// the rest are results; flags take a full word to match the lane width. The alignment is needed by
// Load4 and Store4, whose aligned access at offset 4 falls on a 16-byte boundary.
struct Batch {
  alignas(32) int32_t x[kLanes], y[kLanes], z[kLanes];
  alignas(32) int32_t depth[kLanes], sx[kLanes], sy[kLanes], detail[kLanes], guardX[kLanes], guardY[kLanes];
  alignas(32) int32_t nearDistance[kLanes], clip[kLanes], projected[kLanes], farOff[kLanes], fog[kLanes];
};

// The projection of one batch's lanes. Inlined into a copy per instruction
// set, where the compiler turns each loop into vector code.
inline __attribute__((always_inline)) void ProjectLanes(Batch& b) {
  const TerrainView& view = Terrain.view;
  const double r0 = view.rotation[0], r1 = view.rotation[1], r2 = view.rotation[2];
  const double r3 = view.rotation[3], r4 = view.rotation[4], r5 = view.rotation[5];
  const double r6 = view.rotation[6], r7 = view.rotation[7], r8 = view.rotation[8];
  const double cx = double(view.centreX) * 32, cy = double(view.centreY) * 32;
  const double scx = view.scaleX, scy = view.scaleY, tx = view.tanX, ty = view.tanY;
  const double factor = Terrain.factor;
  const uint32_t w32 = uint32_t(view.width * 32), h32 = uint32_t(view.height * 32);
  // Short loops, each without a branch (both sides of every choice are
  // worked out and one is kept), so the compiler makes each a vector loop
  // (it gives up on a loop with many choices).
  alignas(32) double vx[kLanes], vy[kLanes], depth[kLanes], inverse[kLanes];
  for (int i = 0; i < kLanes; ++i) {
    const double x = b.x[i], y = b.y[i], z = b.z[i];
    vx[i] = r0 * x + r1 * y + r2 * z;
    vy[i] = r3 * x + r4 * y + r5 * z;
    depth[i] = r6 * x + r7 * y + r8 * z;
  }
  for (int i = 0; i < kLanes; ++i) {
    const bool behind = depth[i] <= 0;
    const double before = depth[i] - 2.0;
    // Numerator and divisor are chosen first, so one division serves both cases and no lane
    // divides by a depth of zero.
    inverse[i] = (behind ? -1.0 : 1.0) / (behind ? before : depth[i]);
  }
  for (int i = 0; i < kLanes; ++i) {
    const bool behind = depth[i] <= 0;
    const double px = cx + RoundLane(scx * vx[i] * 32 * inverse[i]);
    const double py = cy + RoundLane(-vy[i] * scy * 32 * inverse[i]);
    const int32_t sx = RoundLane(px), sy = RoundLane(py);
    // Lanes behind the eye have been through the projection too, and their meaningless result is
    // replaced by the -1 of the one-by-one code. The window tests below rely on it.
    b.sx[i] = behind ? -1 : sx;
    b.sy[i] = behind ? -1 : sy;
  }
  for (int i = 0; i < kLanes; ++i) {
    const int32_t rounded = RoundLane(inverse[i] * factor);
    const int32_t detail = rounded < 1 ? 1 : rounded;
    // The shift is worked out even for lanes that take the cap, so it is done unsigned, where bits
    // lost at the top are harmless.
    b.detail[i] = detail >= 0x800000 ? 0x40000000 : int32_t(uint32_t(detail) << 7);
  }
  for (int i = 0; i < kLanes; ++i) {
    const bool offX = uint32_t(b.sx[i]) >= w32;
    const double right = vx[i] - tx * depth[i], left = -tx * depth[i] - vx[i];
    const int32_t g = RoundLane(vx[i] > 0 ? right : left);
    b.guardX[i] = offX ? g : 0;
    // This loop assigns the clip word and the later ones add bits to it. The batch starts
    // uninitialised, so this loop has to come first.
    b.clip[i] = offX ? (vx[i] > 0 ? int32_t(kTerrainClipRight) : int32_t(kTerrainClipLeft)) : 0;
  }
  for (int i = 0; i < kLanes; ++i) {
    const bool offY = uint32_t(b.sy[i]) >= h32;
    const double top = vy[i] - ty * depth[i], bottom = -ty * depth[i] - vy[i];
    const int32_t g = RoundLane(vy[i] > 0 ? top : bottom);
    b.guardY[i] = offY ? g : 0;
    b.clip[i] |= offY ? (vy[i] > 0 ? int32_t(kTerrainClipTop) : int32_t(kTerrainClipBottom)) : 0;
  }
  for (int i = 0; i < kLanes; ++i) {
    b.depth[i] = RoundLane(depth[i]);
    const bool near = depth[i] <= 4.0;
    b.clip[i] |= near ? int32_t(kTerrainClipNear) : 0;
    const int32_t nearDistance = RoundLane(-depth[i]);
    b.nearDistance[i] = near ? nearDistance : 0;
    b.projected[i] = !near;
    const int32_t sx = b.sx[i], sy = b.sy[i];
    const uint32_t ax = Magnitude(sx), ay = Magnitude(sy);
    // The unsigned magnitudes let a saturated position of -2^31 count as far off. Near lanes are
    // masked out, as the one-by-one code sets farOff to false for them.
    b.farOff[i] = int32_t(!near) & (int32_t(ax >= 0x7FFE0u) | int32_t(ay >= 0x7FFE0u));
  }
}

// The haze of the lanes with the band given, HazeLevelOf's rule in doubles
// and 32-bit words, all of whose values they hold exactly. Only the share of
// the distance inside the band is a quotient the doubles may round across a
// step of 512; the lanes whose quotient lies that close to a step are done
// again one by one.
inline __attribute__((always_inline)) void HazeLanes(Batch& b, const HazeBand& band, int32_t cameraZ) {
  if (band.off) {
    for (int i = 0; i < kLanes; ++i) b.fog[i] = 0;
    return;
  }
  // The clamp matters for one value only: a cameraZ of INT32_MIN negates to 2147483648, one past
  // the range.
  const double eye = std::clamp(-double(cameraZ), -2147483648.0, 2147483647.0);
  const double lo = double(band.centre) - 16384, hi = double(band.centre) + 16384;
  const double f = band.factor;  // with f 0 the level across is 0, as the rule has it
  constexpr uint32_t kMax = 0x7FFFFFFF;
  constexpr double kClose = 1.0 / (1 << 20);
  alignas(32) int32_t redo[kLanes], m32[kLanes], d32[kLanes], point32[kLanes];
  for (int i = 0; i < kLanes; ++i) {
    const uint32_t ax = Magnitude(b.x[i]), ay = Magnitude(b.y[i]), az = Magnitude(b.z[i]);
    const uint32_t m = std::max(ax, ay) + (std::min(ax, ay) >> 1);  // below 2^32
    const uint32_t mc = std::min(m, kMax);
    const uint32_t dmax = std::max(m, az), dmin = std::min(m, az);
    // The test on dmax must come before the sum is trusted, because the sum can wrap: m can reach
    // 3 * 2^30 and az 2^31, and 3 * 2^30 + 2^30 is 2^32, which is 0 in this word. Below the limit
    // the sum stays under 2^32.
    const uint32_t dc = dmax >= kMax ? kMax : std::min(dmax + (dmin >> 1), kMax);
    m32[i] = int32_t(mc), d32[i] = int32_t(dc);
  }
  for (int i = 0; i < kLanes; ++i) {
    const uint32_t mc = uint32_t(m32[i]), dc = uint32_t(d32[i]);
    const double below = -double(cameraZ) - double(b.z[i]);
    const double point = below < -2147483648.0 ? -2147483648.0 : below > 2147483647.0 ? 2147483647.0 : below;
    const double across = std::floor(double(mc >> 10) * f / 2048);
    double level = across;
    const double mn = std::min(point, eye), mx = std::max(point, eye);
    const bool inBand = (mn < hi) & (mx > lo);
    const double len = mx - mn, overlap = std::min(mx, hi) - std::max(mn, lo);
    // Partial means the height span between eye and vertex reaches outside the band. With centre
    // 0, eye 0, point 32768 and dc 40960, overlap is 16384 of 32768, so share is 40 where a span
    // wholly inside would give 80. A span of length zero inside the band counts as wholly inside.
    const bool partial = inBand & (overlap < len) & (len != 0);
    const double share = double(dc) * overlap / len / 512;  // not used when len is 0
    const double steps = std::floor(share);
    // The product dc * overlap is exact, as it stays within 2^46, so only the division by len
    // rounds. The share is below 2^22, where that error is far smaller than kClose. A lane outside
    // this margin on both sides therefore has the right floor already.
    redo[i] = partial & ((share - steps < kClose) | (steps + 1 - share < kClose));
    level += inBand ? (partial ? steps : double(dc >> 9)) : 0.0;
    // Clamping in double before the conversion keeps a large level across from overflowing the
    // word.
    const double kept = level < 0 ? 0.0 : level > 991 ? 991.0 : level;
    b.fog[i] = int32_t(kept);
    point32[i] = int32_t(point);
  }
  // The repeats have a loop of their own so that the calls do not keep the loop above from being
  // vectorised. They use the saturated values saved there, as TerrainVertexProject passes them.
  for (int i = 0; i < kLanes; ++i)
    if (redo[i]) b.fog[i] = HazeLevelOf(band, point32[i], int32_t(eye), d32[i], m32[i]);
}

#if defined(__x86_64__) || defined(__i386__)
#define TERRAIN_X86 1
// The same lanes written for AVX2, four doubles a register: every rounding
// and choice is kept as a double (whole numbers, exactly) and turned into
// words once at the end.
#define AVX2_INLINE inline __attribute__((always_inline, target("avx2")))

// TerrainRoundSat of four lanes, as whole doubles.
AVX2_INLINE __m256d RoundWhole(__m256d v) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d half = _mm256_blendv_pd(_mm256_set1_pd(-0.5), _mm256_set1_pd(0.5), _mm256_cmp_pd(v, zero, _CMP_GE_OQ));
  const __m256d t = _mm256_round_pd(_mm256_add_pd(v, half), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  // Both limits are compared with v itself, not with the sum, and are blended in after the
  // truncation, so they override whatever it gave. The thresholds are those of TerrainRoundSat.
  __m256d c = _mm256_blendv_pd(t, _mm256_set1_pd(2147483647.0), _mm256_cmp_pd(v, _mm256_set1_pd(2147483646.5), _CMP_GE_OQ));
  c = _mm256_blendv_pd(c, _mm256_set1_pd(-2147483648.0), _mm256_cmp_pd(v, _mm256_set1_pd(-2147483647.5), _CMP_LE_OQ));
  return _mm256_and_pd(c, _mm256_cmp_pd(v, v, _CMP_EQ_OQ));  // NaN: 0
}

// The input must be whole and within int32, which RoundWhole and the clamps ensure; the truncation
// then loses nothing.
AVX2_INLINE __m128i Words(__m256d whole) { return _mm256_cvttpd_epi32(whole); }
// (Helpers, not lambdas: a lambda would not take the target.)
AVX2_INLINE __m128i Load4(const int32_t* from) { return _mm_load_si128(reinterpret_cast<const __m128i*>(from)); }
AVX2_INLINE void Store4(int32_t* to, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(to), v); }
// Row k of the rotation applied to (x, y, z), summed in the order of the one-by-one code.
AVX2_INLINE __m256d Row(const float* r, __m256d x, __m256d y, __m256d z) {
  // Multiplication and addition stay separate instructions on purpose of equality: a fused
  // multiply-add rounds once instead of twice and could differ in the last bit.
  const __m256d a = _mm256_mul_pd(_mm256_set1_pd(r[0]), x);
  const __m256d c = _mm256_mul_pd(_mm256_set1_pd(r[1]), y);
  return _mm256_add_pd(_mm256_add_pd(a, c), _mm256_mul_pd(_mm256_set1_pd(r[2]), z));
}

AVX2_INLINE void ProjectFour(Batch& b, int o) {
  const TerrainView& view = Terrain.view;
  const float* r = view.rotation;
  const __m256d x = _mm256_cvtepi32_pd(Load4(b.x + o));
  const __m256d y = _mm256_cvtepi32_pd(Load4(b.y + o));
  const __m256d z = _mm256_cvtepi32_pd(Load4(b.z + o));
  const __m256d vx = Row(r, x, y, z), vy = Row(r + 3, x, y, z), depth = Row(r + 6, x, y, z);
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  const __m256d behind = _mm256_cmp_pd(depth, zero, _CMP_LE_OQ);
  const __m256d inverse = _mm256_div_pd(_mm256_blendv_pd(one, _mm256_set1_pd(-1.0), behind),
                                        _mm256_blendv_pd(depth, _mm256_sub_pd(depth, _mm256_set1_pd(2.0)), behind));
  const __m256d k32 = _mm256_set1_pd(32.0);
  const __m256d ex = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(view.scaleX), vx), k32), inverse);
  // Flipping the sign bit is the exact counterpart of unary minus, zero included; subtracting from
  // zero would give +0 for +0.
  const __m256d negVy = _mm256_xor_pd(vy, _mm256_set1_pd(-0.0));
  const __m256d ey = _mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(negVy, _mm256_set1_pd(view.scaleY)), k32), inverse);
  const __m256d cx = _mm256_set1_pd(double(view.centreX) * 32), cy = _mm256_set1_pd(double(view.centreY) * 32);
  const __m256d minusOne = _mm256_set1_pd(-1.0);
  const __m256d sx = _mm256_blendv_pd(RoundWhole(_mm256_add_pd(cx, RoundWhole(ex))), minusOne, behind);
  const __m256d sy = _mm256_blendv_pd(RoundWhole(_mm256_add_pd(cy, RoundWhole(ey))), minusOne, behind);
  // Detail.
  __m256d detail = _mm256_max_pd(RoundWhole(_mm256_mul_pd(inverse, _mm256_set1_pd(double(Terrain.factor)))), one);
  // Multiplying by 128 is the shift by 7 done in doubles. The comparison reads detail as it was
  // before this assignment, so the cap is tested on the unshifted value.
  detail = _mm256_blendv_pd(_mm256_mul_pd(detail, _mm256_set1_pd(128.0)), _mm256_set1_pd(double(0x40000000)),
                            _mm256_cmp_pd(detail, _mm256_set1_pd(double(0x800000)), _CMP_GE_OQ));
  // Off the window: the unsigned test of the word, -1 included.
  const __m256d offX = _mm256_or_pd(_mm256_cmp_pd(sx, zero, _CMP_LT_OQ),
                                    _mm256_cmp_pd(sx, _mm256_set1_pd(double(uint32_t(view.width * 32))), _CMP_GE_OQ));
  const __m256d offY = _mm256_or_pd(_mm256_cmp_pd(sy, zero, _CMP_LT_OQ),
                                    _mm256_cmp_pd(sy, _mm256_set1_pd(double(uint32_t(view.height * 32))), _CMP_GE_OQ));
  const __m256d tx = _mm256_set1_pd(view.tanX), ty = _mm256_set1_pd(view.tanY);
  const __m256d negTx = _mm256_set1_pd(-double(view.tanX)), negTy = _mm256_set1_pd(-double(view.tanY));
  const __m256d right = _mm256_cmp_pd(vx, zero, _CMP_GT_OQ), top = _mm256_cmp_pd(vy, zero, _CMP_GT_OQ);
  const __m256d gx = RoundWhole(_mm256_blendv_pd(_mm256_sub_pd(_mm256_mul_pd(negTx, depth), vx),
                                                 _mm256_sub_pd(vx, _mm256_mul_pd(tx, depth)), right));
  const __m256d gy = RoundWhole(_mm256_blendv_pd(_mm256_sub_pd(_mm256_mul_pd(negTy, depth), vy),
                                                 _mm256_sub_pd(vy, _mm256_mul_pd(ty, depth)), top));
  const __m256d near = _mm256_cmp_pd(depth, _mm256_set1_pd(4.0), _CMP_LE_OQ);
  // The clip bits are distinct, so their sum is their union.
  __m256d clip = _mm256_and_pd(offX, _mm256_blendv_pd(_mm256_set1_pd(double(kTerrainClipLeft)),
                                                       _mm256_set1_pd(double(kTerrainClipRight)), right));
  clip = _mm256_add_pd(clip, _mm256_and_pd(offY, _mm256_blendv_pd(_mm256_set1_pd(double(kTerrainClipBottom)),
                                                                   _mm256_set1_pd(double(kTerrainClipTop)), top)));
  // The near bit is added as the value 1 and not through kTerrainClipNear, so this path matches
  // the others only while that constant is 1.
  clip = _mm256_add_pd(clip, _mm256_and_pd(near, one));
  const __m256d nearDistance = _mm256_and_pd(near, RoundWhole(_mm256_xor_pd(depth, _mm256_set1_pd(-0.0))));
  const __m256d magnitude = _mm256_set1_pd(double(0x7FFE0));
  const __m256d sign = _mm256_set1_pd(-0.0);
  // Clearing the sign bit gives the magnitude, and the outer and-not drops the near lanes.
  const __m256d far = _mm256_andnot_pd(near, _mm256_or_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, sx), magnitude, _CMP_GE_OQ),
                                                          _mm256_cmp_pd(_mm256_andnot_pd(sign, sy), magnitude, _CMP_GE_OQ)));
  Store4(b.depth + o, Words(RoundWhole(depth)));
  Store4(b.sx + o, Words(sx));
  Store4(b.sy + o, Words(sy));
  Store4(b.detail + o, Words(detail));
  Store4(b.guardX + o, Words(_mm256_and_pd(offX, gx)));
  Store4(b.guardY + o, Words(_mm256_and_pd(offY, gy)));
  Store4(b.clip + o, Words(clip));
  Store4(b.nearDistance + o, Words(nearDistance));
  Store4(b.projected + o, Words(_mm256_andnot_pd(near, one)));
  Store4(b.farOff + o, Words(_mm256_and_pd(far, one)));
}

__attribute__((target("avx2"))) void ProjectLanesAvx2(Batch& b) {
  ProjectFour(b, 0);
  ProjectFour(b, 4);
}

// HazeLanes for four lanes in AVX2.
AVX2_INLINE void HazeFour(Batch& b, int o, const HazeBand& band, int32_t cameraZ, int32_t* redo,
                          int32_t* m32, int32_t* d32, int32_t* point32) {
  const __m128i zi = Load4(b.z + o);
  // The magnitude of INT32_MIN stays 0x80000000 here, which is 2^31 when read as unsigned. That is
  // why the maxima, minima and shifts that follow are the unsigned forms.
  const __m128i ax = _mm_abs_epi32(Load4(b.x + o)), ay = _mm_abs_epi32(Load4(b.y + o)), az = _mm_abs_epi32(zi);
  const __m128i kMax = _mm_set1_epi32(0x7FFFFFFF);
  const __m128i m = _mm_add_epi32(_mm_max_epu32(ax, ay), _mm_srli_epi32(_mm_min_epu32(ax, ay), 1));
  const __m128i mc = _mm_min_epu32(m, kMax);
  const __m128i dmax = _mm_max_epu32(m, az), dmin = _mm_min_epu32(m, az);
  // SSE has no unsigned "greater or equal", so dmax >= kMax is tested by asking whether the
  // minimum of the two is kMax. These lanes take kMax below, whatever their wrapped sum says.
  const __m128i saturated = _mm_cmpeq_epi32(_mm_min_epu32(dmax, kMax), kMax);
  const __m128i dc = _mm_blendv_epi8(_mm_min_epu32(_mm_add_epi32(dmax, _mm_srli_epi32(dmin, 1)), kMax), kMax, saturated);
  Store4(m32 + o, mc);
  Store4(d32 + o, dc);
  const __m256d lo = _mm256_set1_pd(double(band.centre) - 16384), hi = _mm256_set1_pd(double(band.centre) + 16384);
  const __m256d eye = _mm256_set1_pd(std::clamp(-double(cameraZ), -2147483648.0, 2147483647.0));
  const __m256d below = _mm256_sub_pd(_mm256_set1_pd(-double(cameraZ)), _mm256_cvtepi32_pd(zi));
  const __m256d point = _mm256_min_pd(_mm256_max_pd(below, _mm256_set1_pd(-2147483648.0)), _mm256_set1_pd(2147483647.0));
  Store4(point32 + o, _mm256_cvttpd_epi32(point));
  const __m256d across = _mm256_floor_pd(_mm256_div_pd(
      _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_srli_epi32(mc, 10)), _mm256_set1_pd(double(band.factor))), _mm256_set1_pd(2048.0)));
  const __m256d mn = _mm256_min_pd(point, eye), mx = _mm256_max_pd(point, eye);
  const __m256d inBand = _mm256_and_pd(_mm256_cmp_pd(mn, hi, _CMP_LT_OQ), _mm256_cmp_pd(mx, lo, _CMP_GT_OQ));
  const __m256d len = _mm256_sub_pd(mx, mn);
  const __m256d overlap = _mm256_sub_pd(_mm256_min_pd(mx, hi), _mm256_max_pd(mn, lo));
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  const __m256d partial = _mm256_and_pd(_mm256_and_pd(inBand, _mm256_cmp_pd(overlap, len, _CMP_LT_OQ)),
                                        _mm256_cmp_pd(len, zero, _CMP_NEQ_OQ));
  const __m256d d = _mm256_cvtepi32_pd(dc);
  // A len of zero makes this a NaN, which goes no further: partial is false in such a lane, so the
  // blend takes the whole distance and redo stays 0.
  const __m256d share = _mm256_div_pd(_mm256_div_pd(_mm256_mul_pd(d, overlap), len), _mm256_set1_pd(512.0));
  const __m256d steps = _mm256_floor_pd(share);
  const __m256d close = _mm256_set1_pd(1.0 / (1 << 20));
  const __m256d nearStep = _mm256_or_pd(_mm256_cmp_pd(_mm256_sub_pd(share, steps), close, _CMP_LT_OQ),
                                        _mm256_cmp_pd(_mm256_sub_pd(_mm256_add_pd(steps, one), share), close, _CMP_LT_OQ));
  Store4(redo + o, _mm256_cvttpd_epi32(_mm256_and_pd(_mm256_and_pd(partial, nearStep), one)));
  const __m256d whole = _mm256_cvtepi32_pd(_mm_srli_epi32(dc, 9));
  __m256d level = _mm256_add_pd(across, _mm256_and_pd(inBand, _mm256_blendv_pd(whole, steps, partial)));
  level = _mm256_min_pd(_mm256_max_pd(level, zero), _mm256_set1_pd(991.0));
  Store4(b.fog + o, _mm256_cvttpd_epi32(level));
}

__attribute__((target("avx2"))) void HazeLanesAvx2(Batch& b, const HazeBand& band, int32_t cameraZ) {
  if (band.off) {
    for (int i = 0; i < kLanes; ++i) b.fog[i] = 0;
    return;
  }
  // HazeFour fills one half of these arrays per call, so both calls must be done before the repeat
  // loop reads all eight lanes.
  alignas(32) int32_t redo[kLanes], m32[kLanes], d32[kLanes], point32[kLanes];
  HazeFour(b, 0, band, cameraZ, redo, m32, d32, point32);
  HazeFour(b, 4, band, cameraZ, redo, m32, d32, point32);
  const int32_t eye = int32_t(std::clamp(-double(cameraZ), -2147483648.0, 2147483647.0));
  for (int i = 0; i < kLanes; ++i)
    if (redo[i]) b.fog[i] = HazeLevelOf(band, point32[i], eye, d32[i], m32[i]);
}
#endif

// One batch of up to eight vertices, with the lanes' code of the caller's
// instruction set.
template <bool kAvx2>
inline __attribute__((always_inline)) void ProjectBatch(const int32_t* indices, int32_t count) {
  TerrainVertex* pool = Terrain.pool;
  const TerrainView& view = Terrain.view;
  Batch b;
  for (int i = 0; i < kLanes; ++i) {
    // Lanes past count repeat the first vertex, so every lane holds defined values from the pool.
    // With count 3, lanes 3 to 7 copy lane 0 and their results are never written back. The count
    // must be at least 1.
    const TerrainVertex& v = pool[indices[i < count ? i : 0]];
    b.x[i] = v.x, b.y[i] = v.y, b.z[i] = v.z;
  }
#ifdef TERRAIN_X86
  if constexpr (kAvx2) ProjectLanesAvx2(b);
  else
#endif
    ProjectLanes(b);
  if (view.nightVision) {
    for (int i = 0; i < kLanes; ++i) b.fog[i] = 0x3FF;
  } else if (Terrain.haze) {
#ifdef TERRAIN_X86
    if constexpr (kAvx2) HazeLanesAvx2(b, *Terrain.haze, view.cameraZ);
    else
#endif
      HazeLanes(b, *Terrain.haze, view.cameraZ);
  } else {
    // This loop stops at count because the callback is called per vertex, and the padding lanes
    // need no fog.
    for (int i = 0; i < count; ++i) {
      int32_t m, d;
      Octagon(b.x[i], b.y[i], b.z[i], m, d);
      const int64_t eye = -int64_t(view.cameraZ), point = eye - b.z[i];
      b.fog[i] = Terrain.fogAmount ? Terrain.fogAmount(Sat(point), Sat(eye), d, m) : 0;
    }
  }
  // Results reach the pool only here, and x, y and z are left as they were. An index that occurs
  // twice in a batch is simply worked out twice with the same result.
  for (int i = 0; i < count; ++i) {
    TerrainVertex& v = pool[indices[i]];
    v.fog = b.fog[i];
    v.depth = b.depth[i];
    v.detail = b.detail[i];
    v.guardX = b.guardX[i], v.guardY = b.guardY[i];
    v.nearDistance = b.nearDistance[i];
    v.clip = uint32_t(b.clip[i]);
    v.projected = b.projected[i] != 0;
    v.farOff = b.farOff[i] != 0;
    // Behind the near limit the screen position is not the vertex's own.
    if (v.projected) v.screenX = b.sx[i], v.screenY = b.sy[i];
  }
}

void ProjectScalar(const int32_t* indices, int32_t count) {
  // Steps through the indices in eights with a short last batch: a count of 19 gives 8, 8 and 3. A
  // count of zero or less does nothing.
  for (int32_t i = 0; i < count; i += kLanes) ProjectBatch<false>(indices + i, std::min(count - i, kLanes));
}

#ifdef TERRAIN_X86
__attribute__((target("avx2"))) void ProjectAvx2(const int32_t* indices, int32_t count) {
  for (int32_t i = 0; i < count; i += kLanes) ProjectBatch<true>(indices + i, std::min(count - i, kLanes));
}
#endif

bool HasAvx2() {
#ifdef TERRAIN_X86
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}

TerrainKernel g_kernel = HasAvx2() ? TerrainKernel::Avx2 : TerrainKernel::Scalar;

}  // namespace

bool TerrainKernelAvailable(TerrainKernel kernel) {
  return kernel == TerrainKernel::Scalar || HasAvx2();
}

// Returns the kernel in force before the call, so a caller can switch and later restore it. An
// unavailable kernel leaves the choice unchanged, and the return value does not tell;
// TerrainKernelAvailable does.
TerrainKernel TerrainKernelSelect(TerrainKernel kernel) {
  const TerrainKernel before = g_kernel;
  if (TerrainKernelAvailable(kernel)) g_kernel = kernel;
  return before;
}

// The vertices named must already have their x, y and z in Terrain.pool, and Terrain.view, factor
// and the haze or fog source must be set, since all of these are read here. Either kernel gives
// the same words.
void TerrainVerticesProject(const int32_t* indices, int32_t count) {
#ifdef TERRAIN_X86
  if (g_kernel == TerrainKernel::Avx2) {
    ProjectAvx2(indices, count);
    return;
  }
#endif
  ProjectScalar(indices, count);
}
