/*
 * Checks datum selection, the UTM conversions and the angle texts. The selection is shared state
 * that outlives a test, so the test that converts selects its datum first.
 */
#include "world/datum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The same rounded pi as the code under test; a finer value would shift the expected radians by
// about one part in a billion, far beyond the 1e-12 tolerance.
constexpr double kPi = 3.14159265;

TEST(Datum, SelectsByNameWithoutCaseAndKeepsTheOldOneOnAMiss) {
  ASSERT_TRUE(DatumSelect(nullptr, 10));
  EXPECT_STREQ(DatumCurrent().name, "WGS 84");
  EXPECT_NEAR(DatumCurrent().e2, 0.00669438, 5e-9);
  EXPECT_EQ(DatumCurrent().zone, 10);
  ASSERT_TRUE(DatumSelect("wgs 72", 11));
  EXPECT_STREQ(DatumCurrent().name, "WGS 72");
  EXPECT_DOUBLE_EQ(DatumCurrent().a, 6378135.0);
  EXPECT_FALSE(DatumSelect("Bessel", 12));
  EXPECT_STREQ(DatumCurrent().name, "WGS 72");  // the old datum stays
  EXPECT_EQ(DatumCurrent().zone, 12);            // the zone is new
}

TEST(Datum, ConvertsToUtmAndBack) {
  ASSERT_TRUE(DatumSelect(nullptr, 10));
  double lat = LatLongParse("37:37:08"), lon = LatLongParse("-122:22:30");
  double n = 0, e = 0;
  EXPECT_DOUBLE_EQ(LatLongToUtm(&n, &e, lat, lon), 57.0);  // the central meridian, -123 + 180
  EXPECT_NEAR(n, 4163714.95, 0.01);
  EXPECT_NEAR(e, 555156.37, 0.01);
  // Back again within a few millimetres across the zone.
  const double points[][2] = {{37.6, -122.4}, {45.0, -125.9}, {10.0, -120.1}, {60.0, -123.0}};
  for (const auto& p : points) {
    double la = p[0] * kPi / 180, lo = p[1] * kPi / 180, la2 = 0, lo2 = 0;
    LatLongToUtm(&n, &e, la, lo);
    UtmToLatLong(&la2, &lo2, n, e);
    // Positions are compared in metres after a second projection, so one tolerance of 5 mm serves
    // at every latitude, though a degree of longitude changes in length.
    double n2 = 0, e2 = 0;
    LatLongToUtm(&n2, &e2, la2, lo2);
    EXPECT_NEAR(n2, n, 0.005) << p[0] << "," << p[1];
    EXPECT_NEAR(e2, e, 0.005) << p[0] << "," << p[1];
  }
}

TEST(Datum, ParsesAngleTexts) {
  struct Case {
    const char* text;
    double degrees;
  } cases[] = {
      {"37:37:08", 37.0 + 37.0 / 60 + 8.0 / 3600},
      {"-122:22:30", -122.375},
      {"-0:30:00", -0.5},  // the sign of the text, not of the whole degrees
      {"0:30", 0.5},
      {"12", 12.0},
      {"12.9", 12.0},  // whole degrees only
      {"", 0.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(LatLongParse(c.text), c.degrees * kPi / 180, 1e-12) << c.text;
  EXPECT_NEAR(LatLongParse("37:37:08"), 0.6565735, 5e-8);
  // A text longer than the copy is cut, never overrun.
  std::string longText = "1:" + std::string(200, '0');
  // The copy keeps "1:" and 61 zeros, still one degree.
  EXPECT_NEAR(LatLongParse(longText.c_str()), kPi / 180, 1e-12);
}

TEST(Datum, FormatsDegreesAndMinutes) {
  char out[64];
  int n = LatLongFormat(out, -122.5 * kPi / 180);
  // The literal is split after \x7f because the hex escape would otherwise take in the digits of
  // 30.
  EXPECT_EQ(std::string(out, n), std::string("-123\x7f") + "30.00");
  n = LatLongFormat(out, 37.25 * kPi / 180);
  EXPECT_EQ(std::string(out, n), std::string("37\x7f") + "15.00");
}

}  // namespace
