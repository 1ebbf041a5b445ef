// Rounding shared by the mesh and its projection.
#pragma once
#include <cstdint>

// Rounds to the nearest integer and saturates into int32: positions far off
// the screen or behind the eye must not overflow the conversion.
// Halves go away from zero, as std::round does, without the library call
// (it cost an eighth of a frame).
inline int32_t TerrainRoundSat(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483646.5) return 2147483647;
  if (v <= -2147483647.5) return -2147483647 - 1;
  return int32_t(int64_t(v + (v >= 0 ? 0.5 : -0.5)));
}
