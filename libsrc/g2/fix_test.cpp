#include "g2/fix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr fix kSatPos = 0x7fffffff;
constexpr fix kSatNeg = static_cast<fix>(0x80000001u);

TEST(FixMulDiv, ComputesAndSaturates) {
  struct Case {
    fix a, b, c, want;
  } cases[] = {
      {0x40000000, 4, 2, kSatPos},
      {-0x40000000, 4, 2, kSatNeg},
      {6, 7, 0, kSatPos},
      {-6, 7, 0, kSatNeg},
      {6, 7, 2, 21},
      {-7, 3, 2, -10},          // truncated toward zero
      {7, 3, -2, -10},
      {-1, 1, 2, 0},            // a small negative product is not an overflow
      {-3, 1, 2, -1},
      {0x10000, 0x10000, 0x10000, 0x10000},
      {0x7fff0000, 2, 4, 0x3fff8000},
      {0x40000000, 2, 1, kSatPos},  // 2^31 does not fit
      {0x40000000, -2, 1, kSatNeg},
  };
  for (const Case& k : cases)
    EXPECT_EQ(FixMulDiv(k.a, k.b, k.c), k.want) << k.a << " * " << k.b << " / " << k.c;
}

TEST(FixDiv, ComputesAndSaturates) {
  struct Case {
    fix a, b, want;
  } cases[] = {
      {0x10000, 0x20000, 0x8000},
      {1, 0, kSatPos},
      {-1, 0, kSatNeg},
      {0, 0, kSatPos},
      {0x30000, 0x20000, 0x18000},
      {-0x30000, 0x20000, -0x18000},
      {0x10000, 3, 0x55555555},
      {0x10000, 2, kSatPos},       // 2^31 would not fit
      {-0x10000, 2, kSatNeg},
      {static_cast<fix>(0x80000000u), 0x10000, kSatNeg},
  };
  for (const Case& k : cases) EXPECT_EQ(FixDiv(k.a, k.b), k.want) << k.a << " / " << k.b;
}

TEST(Isqrt, DocumentedAndNearTrueRoot) {
  EXPECT_EQ(isqrt(0), 0u);
  EXPECT_EQ(isqrt(0x80000000u), 0u);
  EXPECT_EQ(isqrt(0xFFFFFFFFu), 0u);
  EXPECT_EQ(isqrt(65536), 256u);
  EXPECT_EQ(isqrt(1), 1u);
  EXPECT_EQ(isqrt(16448), 128u);
  // Squares are exact; everything else lies within one of the true root.
  for (uint32_t n = 1; n < 0x7FFFFFFF; n = n * 3 + 7) {
    const double r = std::sqrt(static_cast<double>(n));
    EXPECT_LE(std::fabs(isqrt(n) - r), 1.0) << n;
  }
  for (uint32_t k = 1; k < 46341; k += 97) EXPECT_EQ(isqrt(k * k), k);
}

TEST(FixPow, PowersAndRoots) {
  EXPECT_EQ(FixPow(0x8000, 0x10000), 0x8000);
  EXPECT_EQ(FixPow(0x8000, 0x20000), 0x4000);
  EXPECT_EQ(FixPow(0x10000, 0x28000), 0x10000);
  EXPECT_EQ(FixPow(0x4000, 0x8000), 0x8000);  // sqrt(0.25)
  EXPECT_EQ(FixSqrt(0x10000), 0x10000);
}

}  // namespace
