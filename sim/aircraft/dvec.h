// Three-component vectors of 64-bit floats, used by the traffic's path
// segments and conflict checks where single precision loses metres.
#pragma once

struct Dvec {
  double x, y, z;
};

// out = a x (1 - t) + b x t per component; out may alias a or b.
Dvec* DvecLerp(Dvec* out, const Dvec* a, const Dvec* b, double t);
double DvecLength(Dvec v);
Dvec* DvecScale(Dvec* v, double s);
// out = a - b; out may alias a or b.
Dvec* DvecSub(Dvec* out, const Dvec* a, const Dvec* b);
