/*
 * Converts between geodetic angles in radians and UTM metres, and between angles and texts.
 * DatumSelect fills one shared set of constants, the ellipsoid, the zone and the meridional-arc
 * coefficients, and both conversions read it, so a selection must have succeeded before either is
 * called. The text functions do not depend on it.
 */
#include "world/datum.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

const Datum kDatums[] = {
    {"Clarke 1866", 6378206.4, 6356583.8},
    {"WGS 84", 6378137.0, 6356752.31414},
    {"GRS 80", 6378137.0, 6356752.31414},
    {"WGS 72", 6378135.0, 6356750.519915},
    {"", 0.0, 0.0},
};

namespace {

// The projection's own rounded value of pi, kept so positions match its tables.
constexpr double kPi = 3.14159265;
constexpr double kK0 = 0.9996;
constexpr double kFalseEasting = 500000.0;

CurrentDatum g_datum = {-1, "", 0, 0, 0, 0, 0, 0, 0};

// In radians: zone 10 gives 60 - 3 - 180 = -123 degrees.
double CentralMeridian() { return (6.0 * g_datum.zone - 3.0 - 180.0) * kPi / 180.0; }

double MeridionalArc(double phi) {
  return g_datum.m0 * phi + g_datum.m2 * std::sin(2 * phi) + g_datum.m4 * std::sin(4 * phi) +
         g_datum.m6 * std::sin(6 * phi);
}

}  // namespace

const CurrentDatum& DatumCurrent() { return g_datum; }

// Null selects WGS 84. The zone is stored before the name is looked up, so it changes even when
// the name is unknown and false is returned; the ellipsoid then stays as it was. The search stops
// at the entry with an empty name, which must remain last.
bool DatumSelect(const char* name, int32_t zone) {
  g_datum.zone = zone;
  if (!name) name = "WGS 84";
  for (const Datum* d = kDatums; d->name[0]; ++d) {
    if (strcasecmp(d->name, name) != 0) continue;
    std::memcpy(g_datum.name, d->name, sizeof g_datum.name);
    g_datum.a = d->a;
    g_datum.b = d->b;
    double a = d->a, e2 = 1.0 - (d->b * d->b) / (d->a * d->a);
    double e4 = e2 * e2, e6 = e4 * e2;
    g_datum.e2 = e2;
    g_datum.m0 = a * (1 - e2 / 4 - 3 * e4 / 64 - 5 * e6 / 256);
    g_datum.m2 = -a * (3 * e2 / 8 + 3 * e4 / 32 + 45 * e6 / 1024);
    g_datum.m4 = a * (15 * e4 / 256 + 45 * e6 / 1024);
    g_datum.m6 = -a * (35 * e6 / 3072);
    return true;
  }
  return false;
}

// Northing is counted from the equator with nothing added, so southern points come out negative.
// The result is the central meridian in degrees plus 180.
double LatLongToUtm(double* northing, double* easting, double phi, double lambda) {
  const double a = g_datum.a, e2 = g_datum.e2, ep2 = e2 / (1 - e2);
  double s = std::sin(phi), c = std::cos(phi), t = std::tan(phi);
  double N = a / std::sqrt(1 - e2 * s * s);
  double T = t * t, C = ep2 * c * c, A = (lambda - CentralMeridian()) * c;
  double A2 = A * A, A3 = A2 * A, A4 = A3 * A, A5 = A4 * A, A6 = A5 * A;
  *easting = kK0 * N * (A + (1 - T + C) * A3 / 6 + (5 - 18 * T + T * T + 72 * C - 58 * ep2) * A5 / 120) +
             kFalseEasting;
  *northing = kK0 * (MeridionalArc(phi) +
                     N * t * (A2 / 2 + (5 - T + 9 * C + 4 * C * C) * A4 / 24 +
                              (61 - 58 * T + T * T + 600 * C - 330 * ep2) * A6 / 720));
  return 6.0 * g_datum.zone - 3.0;
}

// The way back starts from phi1, the latitude whose meridional arc matches the northing, and
// corrects it by series in D, the unscaled distance from the central meridian over N1.
void UtmToLatLong(double* latitude, double* longitude, double northing, double easting) {
  const double a = g_datum.a, e2 = g_datum.e2, ep2 = e2 / (1 - e2);
  double mu = (northing / kK0) / g_datum.m0;
  double r = std::sqrt(1 - e2);
  double e1 = (1 - r) / (1 + r);
  double e1_2 = e1 * e1, e1_3 = e1_2 * e1, e1_4 = e1_3 * e1;
  double phi1 = mu + (3 * e1 / 2 - 27 * e1_3 / 32) * std::sin(2 * mu) +
                (21 * e1_2 / 16 - 55 * e1_4 / 32) * std::sin(4 * mu) + (151 * e1_3 / 96) * std::sin(6 * mu);
  double s = std::sin(phi1), c = std::cos(phi1), t = std::tan(phi1);
  double w = 1 - e2 * s * s;
  double N1 = a / std::sqrt(w);
  double R1 = a * (1 - e2) / std::pow(w, 1.5);
  double T1 = t * t, C1 = ep2 * c * c;
  double D = (easting - kFalseEasting) / (N1 * kK0);
  double D2 = D * D, D3 = D2 * D, D4 = D3 * D, D5 = D4 * D, D6 = D5 * D;
  *latitude = phi1 - (N1 * t / R1) *
                         (D2 / 2 - (5 + 3 * T1 + 10 * C1 - 4 * C1 * C1 - 9 * ep2) * D4 / 24 +
                          (61 + 90 * T1 + 298 * C1 + 45 * T1 * T1 - 252 * ep2 - 3 * C1 * C1) * D6 / 720);
  *longitude = CentralMeridian() +
               (D - (1 + 2 * T1 + C1) * D3 / 6 + (5 - 2 * C1 + 28 * T1 - 3 * C1 * C1 + 8 * ep2 + 24 * T1 * T1) * D5 / 120) /
                   c;
}

// Reads up to three parts split by colons, missing ones counting as 0. Degrees lose their fraction
// while minutes and seconds keep theirs: "0:30.5" is about 0.508 degrees, returned in radians.
double LatLongParse(const char* text) {
  char copy[64] = "";
  // At most 63 characters are copied, so the last byte stays 0 and ends the text.
  if (text) std::strncpy(copy, text, sizeof copy - 1);
  double part[3] = {0, 0, 0};
  char* p = copy;
  for (int i = 0; i < 3 && p; ++i) {
    char* colon = std::strchr(p, ':');
    if (colon) *colon = '\0';
    part[i] = std::atof(p);
    p = colon ? colon + 1 : nullptr;
  }
  // The sign comes from the text, not from the whole degrees: "-0:30:00" is
  // half a degree west, where taking it from the degrees alone would give 0.
  const char* q = copy;
  while (*q == ' ' || *q == '\t') ++q;
  double sign = *q == '-' ? -1.0 : 1.0;
  double d = std::trunc(part[0]);
  return (std::fabs(d) + part[1] / 60.0 + part[2] / 3600.0) * sign * kPi / 180.0;
}

int LatLongFormat(char* out, double radians) {
  double g = radians * 180.0 / kPi;
  // Rounding down, not towards zero, keeps the minutes from being negative: -122.5 becomes -123
  // and 30.00.
  double d = std::floor(g);
  return std::sprintf(out, "%d%c%.2f", static_cast<int>(d), 127, (g - d) * 60.0);
}
