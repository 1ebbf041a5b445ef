#include "aircraft/dvec.h"

#include <cmath>

Dvec* DvecLerp(Dvec* out, const Dvec* a, const Dvec* b, double t) {
  const double u = 1.0 - t;
  // Read both inputs before writing: out may be a or b.
  const Dvec r{a->x * u + b->x * t, a->y * u + b->y * t, a->z * u + b->z * t};
  *out = r;
  return out;
}

double DvecLength(Dvec v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Dvec* DvecScale(Dvec* v, double s) {
  v->x *= s;
  v->y *= s;
  v->z *= s;
  return v;
}

Dvec* DvecSub(Dvec* out, const Dvec* a, const Dvec* b) {
  const Dvec r{a->x - b->x, a->y - b->y, a->z - b->z};
  *out = r;
  return out;
}
