// Geodetic datums, UTM conversion and angle texts.
#pragma once
#include <cstdint>

struct Datum {
  char name[32];
  double a;  // semi-major axis, metres
  double b;  // semi-minor axis, metres
};

struct CurrentDatum {
  int32_t zone;  // UTM zone, -1 until selected
  char name[32];
  double a, b;
  double e2;              // first eccentricity squared
  double m0, m2, m4, m6;  // meridional-arc coefficients
};

extern const Datum kDatums[];
const CurrentDatum& DatumCurrent();

bool DatumSelect(const char* name, int32_t zone);
void UtmToLatLong(double* latitude, double* longitude, double northing, double easting);
double LatLongToUtm(double* northing, double* easting, double latitude, double longitude);
double LatLongParse(const char* text);
int LatLongFormat(char* out, double radians);
