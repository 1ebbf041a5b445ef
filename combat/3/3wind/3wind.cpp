/*
 * Gusts are read from one table of smoothed random levels, which the game tick walks at several
 * periods at once. WindSet derives two cross vectors from the wind, and TurbulenceGet sums all
 * three, each scaled by a product of two table samples. TurbulenceInit also resets the wind, so
 * WindSet has to follow it.
 */
#include "3wind/3wind.h"

#include <cmath>

#include "0task/0task.h"

namespace {

Vec g_wind{1.0, 0.0, 0.0};
Vec g_side{0.0, 0.0, 0.0};
Vec g_lift{0.0, 0.0, 0.0};
double g_table[kTurbulenceEntries] = {};

double At(double tick, double period) {
  const int64_t i = static_cast<int64_t>(tick / period);
  return g_table[((i % kTurbulenceEntries) + kTurbulenceEntries) % kTurbulenceEntries];
}

void AddGust(Vec& out, const Vec& d, double p1, double p2, double scale) {
  const double n = SchedGameTicks;
  const double g = At(n, p1) * At(n, p2);
  // Samples lie in 0..1, so this runs from scale down to -0.25 * scale; two samples of 0.8 give 1
  // - 1.25 * 0.64 = 0.2 of it.
  const double f = (1.0 - 1.25 * g) * scale;
  out.x += d.x * f;
  out.y += d.y * f;
  out.z += d.z * f;
}

}  // namespace

void TurbulenceInit() {
  RandomSeed(2001);
  double prev = 0.0;
  for (double& e : g_table) {
    if (RandomInt() % 16 == 0) {
      double v;
      do v = RandomUnit();
      while (std::fabs(v - prev) < 0.4);
      prev = v;
    }
    e = prev;
  }
  // In place: entry i - 1 is already this pass's value (entry 0 reads the
  // old last entry).
  constexpr int n = kTurbulenceEntries;
  // The weights add up to 32 / 32, so smoothing cannot push an entry outside the range drawn
  // above.
  for (int pass = 0; pass < 50; ++pass)
    for (int i = 0; i < n; ++i)
      g_table[i] = (g_table[(i + n - 1) % n] + g_table[(i + 1) % n] + 30.0 * g_table[i]) / 32.0;
  WindSet(Vec{0.0, 0.0, 0.0});
}

void WindSet(const Vec& wind) {
  g_wind = wind;
  double len = VecLength(g_wind);
  if (len == 0.0) {
    g_wind.x = 1.0;
    len = 1.0;
  }
  VecCross(g_side, g_wind, Vec{0.0, 0.0, 1.0});
  VecSetLength(g_side, len);
  VecCross(g_lift, g_side, g_wind);
  VecSetLength(g_lift, len);
}

void WindGet(Vec& out) { out = g_wind; }

void TurbulenceGet(Vec& out, int32_t nearGroundDamping, double height) {
  const double k = height * 0.0001;
  double s = 1.0;
  out = Vec{0.0, 0.0, 0.0};
  // At 900 units this gives 600 / 1200 = 0.5.
  if (nearGroundDamping && height < 1500.0) s = height < 300.0 ? 0.0 : (height - 300.0) / 1200.0;
  AddGust(out, g_side, k + 10.0, k + 15.0, 0.3 * s);
  AddGust(out, g_lift, k + 11.0, k + 13.0, 0.3 * s);
  AddGust(out, g_wind, k + 14.0, k + 12.0, s);
}

const double* TurbulenceTable() { return g_table; }
