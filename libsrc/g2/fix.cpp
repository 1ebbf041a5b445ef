#include "g2/fix.h"

#include <cstdlib>

namespace {

constexpr fix kSatPos = 0x7fffffff;
constexpr fix kSatNeg = static_cast<fix>(0x80000001u);

uint64_t abs64(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }

}  // namespace

fix FixMulDiv(fix a, fix b, fix c) {
  const int64_t p = static_cast<int64_t>(a) * b;
  const uint64_t mag = abs64(p);
  // The quotient fits 31 bits only when |c| is above |p| >> 31. The test is made
  // on the magnitude, so small negative products are not taken for overflows.
  const uint64_t limit = mag >> 31;
  const uint64_t cmag = abs64(c);
  if (cmag <= limit) return ((p < 0) == (c < 0)) ? kSatPos : kSatNeg;
  return static_cast<fix>(p / c);
}

fix FixDiv(fix a, fix b) {
  const int64_t sa = a >> 15;
  if (abs64(b) > abs64(sa)) return static_cast<fix>((static_cast<int64_t>(a) * 65536) / b);
  return ((a < 0) == (b < 0)) ? kSatPos : kSatNeg;
}

namespace {

// round(sqrt(b)) for the most significant byte, 1 for 0 and 15 from 241 up.
struct SqrtGuess {
  uint8_t t[256];
  constexpr SqrtGuess() : t{} {
    for (int b = 0; b < 256; ++b) {
      int r = 1;
      while ((r + 1) * (r + 1) <= b) ++r;  // floor
      // round: r + 1 when b >= (r + 0.5)^2, i.e. 4b >= (2r + 1)^2
      if (4 * b >= (2 * r + 1) * (2 * r + 1)) ++r;
      if (b == 0) r = 1;
      if (r > 15) r = 15;
      t[b] = static_cast<uint8_t>(r);
    }
  }
};
constexpr SqrtGuess kGuess;

}  // namespace

uint32_t isqrt(uint32_t n) {
  if (n == 0 || (n & 0x80000000u)) return 0;
  uint32_t g;
  if (n >> 24) g = static_cast<uint32_t>(kGuess.t[n >> 24]) << 12;
  else if (n >> 16) g = static_cast<uint32_t>(kGuess.t[n >> 16]) << 8;
  else if (n >> 8) g = static_cast<uint32_t>(kGuess.t[n >> 8]) << 4;
  else g = kGuess.t[n];
  for (int i = 0; i < 2; ++i) {
    const uint32_t q = (n / g) & 0xFFFF;
    g = ((g + q) & 0x1FFFF) >> 1;
    if (g == 0) g = 1;
  }
  // Newton steps until the estimate settles; on a tie with the quotient or the
  // previous estimate, a remainder rounds the result up.
  // (Newton settles in a few steps; the bound only guards the loop.)
  for (int guard = 0; guard < 64; ++guard) {
    const uint32_t q = n / g;
    const uint32_t r = n % g;
    if (q == g) return g;
    const uint32_t ng = (g + q) >> 1;
    if (ng == q || ng == g) return ng + (r != 0 ? 1 : 0);
    g = ng;
  }
  return g;
}

fix FixSqrt(fix x) { return static_cast<fix>(isqrt(static_cast<uint32_t>(x)) << 8); }

fix FixPow(fix x, fix g) {
  fix result = FIX_ONE;
  fix p = x;
  fix r = x;
  uint32_t ip = static_cast<uint32_t>(g) >> 16;
  uint32_t fp = static_cast<uint32_t>(g) & 0xFFFF;
  for (int step = 0; step < 16; ++step) {
    if (ip & 1) result = fix_mul(result, p);
    if (ip) p = fix_mul(p, p);
    ip >>= 1;
    if (fp) r = FixSqrt(r);
    if (fp & 0x8000) result = fix_mul(result, r);
    fp = (fp << 1) & 0xFFFF;
  }
  return result;
}
