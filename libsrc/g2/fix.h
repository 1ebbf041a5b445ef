// 16.16 fixed-point helpers of the 2D library.
#pragma once
#include <cstdint>

using fix = int32_t;  // 16.16

constexpr fix FIX_ONE = 0x10000;
constexpr fix fix_from_int(int v) { return static_cast<fix>(static_cast<uint32_t>(v) << 16); }
constexpr int fix_int(fix v) { return v >> 16; }                        // floor
constexpr int fix_round(fix v) { return static_cast<int32_t>(static_cast<uint32_t>(v) + 0x8000u) >> 16; }
constexpr fix fix_ceil(fix v) { return static_cast<fix>((static_cast<uint32_t>(v) + 0xFFFFu) & ~0xFFFFu); }

// (a * b) >> 16 through a 64-bit product.
inline fix fix_mul(fix a, fix b) { return static_cast<fix>((static_cast<int64_t>(a) * b) >> 16); }

// a * b / c, truncated toward zero; saturates to 0x7fffffff or 0x80000001 (by the
// sign of the product against c) when the quotient does not fit; c = 0 saturates.
fix FixMulDiv(fix a, fix b, fix c);

// (a << 16) / b, truncated toward zero, saturating as FixMulDiv; b = 0 saturates.
fix FixDiv(fix a, fix b);

// x to the power g (both 16.16), by binary powers and repeated square roots.
fix FixPow(fix x, fix g);

// Square root of a 16.16 value: isqrt of its pattern, scaled back by 8 bits.
fix FixSqrt(fix x);

// Integer square root; 0 for 0 and for values with the top bit set.
uint32_t isqrt(uint32_t n);
