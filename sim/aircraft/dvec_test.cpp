/*
 * Checks the vector helpers with values doubles hold exactly, stressing outputs that share storage
 * with an input and the pointer that each writing helper returns.
 */
#include "aircraft/dvec.h"

#include <gtest/gtest.h>

namespace {

TEST(Dvec, LerpEndsAndMiddleIncludingAliasedOutput) {
  const Dvec a{1.0, -2.0, 1e9};
  const Dvec b{3.0, 6.0, 1e9 + 10.0};
  Dvec out{};
  DvecLerp(&out, &a, &b, 0.0);
  EXPECT_EQ(out.x, a.x); EXPECT_EQ(out.y, a.y); EXPECT_EQ(out.z, a.z);
  DvecLerp(&out, &a, &b, 1.0);
  EXPECT_EQ(out.x, b.x); EXPECT_EQ(out.y, b.y); EXPECT_EQ(out.z, b.z);
  DvecLerp(&out, &a, &b, 0.5);
  EXPECT_DOUBLE_EQ(out.x, 2.0); EXPECT_DOUBLE_EQ(out.y, 2.0);
  // A float steps by 64 at this size, so the 5 would vanish in single precision.
  EXPECT_DOUBLE_EQ(out.z, 1e9 + 5.0);  // metres survive at a thousand kilometres
  Dvec c = a;
  EXPECT_EQ(DvecLerp(&c, &c, &b, 0.25), &c);
  // 1 x 0.75 + 3 x 0.25 = 1.5, and -2 x 0.75 + 6 x 0.25 = 0.
  EXPECT_DOUBLE_EQ(c.x, 1.5); EXPECT_DOUBLE_EQ(c.y, 0.0);
}

TEST(Dvec, LengthScaleAndSub) {
  EXPECT_DOUBLE_EQ(DvecLength(Dvec{3.0, 4.0, 12.0}), 13.0);
  EXPECT_DOUBLE_EQ(DvecLength(Dvec{0.0, 0.0, 0.0}), 0.0);
  Dvec v{1.0, -2.0, 3.0};
  EXPECT_EQ(DvecScale(&v, -2.0), &v);
  EXPECT_DOUBLE_EQ(v.x, -2.0); EXPECT_DOUBLE_EQ(v.y, 4.0); EXPECT_DOUBLE_EQ(v.z, -6.0);
  const Dvec a{5.0, 5.0, 5.0};
  Dvec b{1.0, 2.0, 3.0};
  EXPECT_EQ(DvecSub(&b, &a, &b), &b);  // output aliases the subtrahend
  EXPECT_DOUBLE_EQ(b.x, 4.0); EXPECT_DOUBLE_EQ(b.y, 3.0); EXPECT_DOUBLE_EQ(b.z, 2.0);
}

}  // namespace
